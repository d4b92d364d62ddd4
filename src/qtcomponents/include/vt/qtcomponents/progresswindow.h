// The progress window (vt/components/progress.h) on the Qt host: a small
// window centred on the screen, with a title bar but no close, minimize or
// maximize buttons, holding one progress bar.  It shows itself at once when
// asked (setVal(0)), stays open at its maximum and has no Cancel button
// (which the toolkit's stock progress dialog would all do otherwise).  Each
// change is painted before the program goes on with its work.
#pragma once

#include <memory>

#include "vt/components/progress.h"

class QProgressBar;
class QWidget;

namespace vt::qtcomponents {

class QtProgressView : public ProgressView {
 public:
  QtProgressView();
  ~QtProgressView() override;
  void update(const ProgressState& state) override;
  QWidget* window() const;
  QProgressBar* bar() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace vt::qtcomponents

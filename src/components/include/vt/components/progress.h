// The progress window of the legacy programs (`barra`, the form
// barra_de_progreso with its progress bar): five procedures drive it.
//
//   newBar()      creates the window, hidden, in the global `barra`
//   setTitle(t)   its caption
//   setMax(n)     the bar's maximum (0 is taken as 1)
//   setVal(n)     the bar's value (0 is shown as 1); 0 also shows the window
//   hideBar()     hides it
//
// Calls made before newBar() do nothing (a line in the log says so).
//
// The window is a model; what the user sees is a ProgressView made by the
// installed factory: the Qt host's window (vt/qtcomponents/progresswindow.h),
// or by default a progress line through the user interface
// (ui::UserInterface::status_progress: the terminal's status line, the
// scripted interface of the tests).  One window exists at a time: newBar()
// replaces the one before.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vt/value.h"

namespace vt {

struct ProgressState {
  std::string title;
  double max = 100;
  double value = 0;
  bool visible = false;
};

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  // The window's state changed (any part of it).
  virtual void update(const ProgressState& state) = 0;
};

class barra_de_progreso : public Object {
 public:
  explicit barra_de_progreso(std::unique_ptr<ProgressView> view);
  std::string class_name() const override { return "barra_de_progreso"; }
  void setTitle(std::string_view title);
  void setMax(double max);
  void setVal(double value);
  void hideBar();
  const ProgressState& state() const { return state_; }
  ProgressView* view() const { return view_.get(); }

 private:
  void changed();
  ProgressState state_;
  std::unique_ptr<ProgressView> view_;
};

void newBar();
void setTitle(std::string_view title);
void setMax(double max);
void setVal(double value);
void hideBar();
// The global `barra` (null before newBar()).
std::shared_ptr<barra_de_progreso> barra();

// The text of the progress line: the title, a bar of 20 cells and the share
// done ("Importando [########            ] 40%").
std::string progress_line(const ProgressState& state);

// Makes the view of each new window; an empty function restores the default
// (the user interface's progress line).  Answers the previous factory.
using ProgressViewFactory = std::function<std::unique_ptr<ProgressView>()>;
ProgressViewFactory set_progress_view_factory(ProgressViewFactory factory);

}  // namespace vt

// The developer tools' windows on the Qt host (vt/components/prompts.h):
// the browse window (Courier New 9, resizable, with the window manager's
// buttons to zoom and close), the print-format editor with its pick list and
// its one-key question, plus the host services of the kernel's keystroke
// timer (vt/components/kelui.h): keys typed into whatever has the focus when
// they are delivered, and timers.
//
// Text crosses to the widgets as Latin-1.  The editor saves the file whole
// (written beside and renamed) when the user closes it and agrees to keep
// the changes.  Keys bound in the run time's key table (F4 of the pick list)
// run their command inside the editor.
#pragma once

#include <QString>

#include <memory>

#include "vt/components/prompts.h"

class QDialog;
class QPlainTextEdit;

namespace vt::qtcomponents {

class QtToolWindows : public ToolWindows {
 public:
  QtToolWindows();
  ~QtToolWindows() override;
  void browse(lt::Cursor& table, std::string_view title) override;
  void edit(const std::string& path) override;
  void type(std::string_view text) override;
  std::optional<long long> pick(lt::Cursor& table) override;
  char ask_key(std::string_view prompt) override;

  // The editor while edit() runs (null otherwise).
  QPlainTextEdit* editor() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// The text of a cell as the browse window shows it.
QString cell_text(const Value& v);

}  // namespace vt::qtcomponents

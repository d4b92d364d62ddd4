// The forms' windows as a program opens them, without a toolkit.
//
// A host library (the Qt host, or a test's scripted host) installs a
// FormWindows: it makes the window of a form, runs the event loop (the run
// time's READ EVENTS / CLEAR EVENTS), runs work once the loop is idle, shows
// shortcut menus and form toolbars.  On top of it:
//
//   * open_form() takes a form over and shows it, as DO FORM does: the call
//     returns at once, the form lives until it is released, and is deleted
//     (with its window) on the next idle turn;
//   * run_modal() shows a form modally and returns once it is released;
//   * open_forms() lists the forms alive and not released, in the order
//     they were made: the shutdown closes them (vt/menu/vmenu.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vt/forms/host.h"

namespace vt::forms {

class QOForm;
class QOFrmToolBar;

class FormWindows {
 public:
  virtual ~FormWindows() = default;
  // Makes the window of the form: the host is attached, the controls have
  // their views and the form's construction (QOForm::Create) has run.
  virtual std::unique_ptr<FormHost> make_host(QOForm& form) = 0;
  // READ EVENTS: runs the event loop until clear_events().  Loops nest.
  virtual void read_events() = 0;
  // CLEAR EVENTS: ends the innermost loop.
  virtual void clear_events() = 0;
  // Runs fn once the event loop is idle.
  virtual void post(std::function<void()> fn) = 0;
  // Ends the application once the event loop is idle.
  virtual void schedule_exit() = 0;
  // A shortcut menu at the mouse position: the entry chosen, from 0; -1
  // when the user chose nothing.
  virtual int popup_menu(const std::vector<std::string>& entries) = 0;
  // Shows a form toolbar docked at the top of the application window.
  virtual void attach_toolbar(QOFrmToolBar& toolbar) { (void)toolbar; }
};

// The installed windows of the current run (null: none).
FormWindows* form_windows();
void install_form_windows(FormWindows* windows);

// Takes the form over, makes its window and shows it.  Null (with the
// reason shown to the user) when no host library is installed.
QOForm* open_form(std::unique_ptr<QOForm> form);
// Shows the form modally through a window of its own and returns once the
// form is released (the caller keeps the form).  False when no host library
// is installed (the reason shown).
[[nodiscard]] bool run_modal(QOForm& form);
// The forms alive and not released, in the order they were made.
std::vector<QOForm*> open_forms();
// Whether the form is alive (made and not yet destroyed).
bool is_alive(const QOForm* form);
// Deletes the released forms that open_form took over.
void collect_released_forms();

}  // namespace vt::forms

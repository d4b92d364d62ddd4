// The Qt 6 Widgets host of the forms core.
//
// QtFormHost shows one QOForm in a window of its own: every control gets the
// widget of its kind (text boxes with input masks, date and date-time boxes,
// edit box, command and prompt buttons, label, shape, line, image, and any
// widget with a "value" or "text" property for the generic hosted control),
// placed where the control was declared.  An event filter on each widget
// hands the core what the user does:
//
//   * focus arrival -> QOForm::focus_in, which runs the ordered validation
//     and may pull the focus back at once (a focus change made inside a
//     focus-in handler is delivered synchronously by Qt);
//   * key press -> QOForm::key_press with the run time's key code and its
//     modifiers; Tab and Shift+Tab never reach Qt's own focus chain: the core
//     chooses the next control (no-accept controls are skipped);
//   * right click -> QOForm::right_click (calendar, calculator);
//   * edits by the user -> QOForm::user_change; clicks -> QOForm::click.
//
// The window's close box runs QOForm::close_request (the after-level checks)
// and closes only when the form was released; window activation runs
// QOForm::window_activated and, when no control has the focus, the form's
// SetFocus.  Timers are QTimers, the clipboard the system's, and the
// calendar and calculator open as modal dialogs (vt/qtforms/dialogs.h).
//
// Text crosses to Qt as Latin-1 (QString::fromLatin1 / toLatin1); keys that
// would type a character Latin-1 cannot hold are not let through.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "vt/forms/form.h"
#include "vt/forms/host.h"
#include "vt/forms/keys.h"

class QKeyEvent;
class QString;
class QWidget;

namespace vt::qtforms {

class QtDialogs;

class QtFormHost : public forms::FormHost {
 public:
  // The window is a top-level widget (parent only for ownership and centring).
  explicit QtFormHost(forms::QOForm& form, QWidget* parent = nullptr);
  ~QtFormHost() override;
  QtFormHost(const QtFormHost&) = delete;
  QtFormHost& operator=(const QtFormHost&) = delete;

  // A widget of one's own for a generic hosted control (before create()).
  // The host takes it over.
  void host_widget(forms::QOControl& control, QWidget* widget);
  // Makes the window and the widgets, attaches the views, then runs the
  // form's construction (QOForm::Create).
  void create();
  // Shows the window and activates it.
  void show() override;
  // Shows the window and runs an event loop until the form is released;
  // meanwhile the other forms' windows take no input (the application
  // window and its menu bar stay usable).  The window that was active
  // before is activated again.
  void show_modal() override;

  forms::QOForm& form() const { return form_; }
  QWidget* window() const;
  QWidget* widget(const forms::QOControl& control) const;
  forms::QOControl* control_of(const QWidget* widget) const;
  bool is_released() const { return released_; }
  // The last text the wait window showed.
  const std::string& last_wait_text() const { return wait_text_; }
  int help_topic() const { return help_topic_; }

  // ---- FormHost ------------------------------------------------------------------
  void set_focus(forms::QOControl& control) override;
  void focus_form() override;
  void release() override;
  void end_event_loop() override;
  void schedule_exit() override;
  void wait_window(std::string_view text, bool nowait) override;
  void screen_updates(bool on) override;
  void move(int top, int left) override;
  void center() override;
  void resize(int width, int height) override;
  void controls_added() override;
  int top() const override;
  int left() const override;
  std::string active_form_name() const override;
  void set_help_topic(int topic) override { help_topic_ = topic; }
  forms::TimerService* timers() override;
  forms::Clipboard* clipboard() override;
  forms::DialogService* dialogs() override;

 private:
  struct Impl;
  friend struct Impl;
  void centre_window();
  forms::QOForm& form_;
  std::unique_ptr<Impl> d_;
  bool released_ = false;
  std::string wait_text_;
  int help_topic_ = 0;
};

// Widgets for hosted controls by their class name: a library that brings a
// control of its own (the main menu's tree) registers how its widget is
// made, and every host makes that widget for a control of that class that
// was not given one with host_widget().  The widget is the window's child.
using ControlWidgetFactory = std::function<QWidget*(forms::QOControl& control, QWidget* window)>;
void register_control_widget(std::string_view class_name, ControlWidgetFactory factory);

// The run time's READ EVENTS: runs an event loop until clear_events() (or
// the end of the application).  Loops nest; clear_events ends the innermost.
void read_events();
// The run time's CLEAR EVENTS; nothing when no loop runs.
void clear_events();
int event_loop_depth();
// Ends every event loop and the application once the loop is idle.
void schedule_application_exit();

// The run time's key code and modifiers (and label) of a Qt key event; code
// 0 for a key the run time has no code for.
forms::KeyEvent to_runtime_key(const QKeyEvent& ev);

// A run-time input mask as a Qt input mask ("99/99/9999" -> "##/##/####"):
// 9 digits and signs, # digits, blanks and signs, X any character, A
// letters, N letters and digits, ! upper case; anything else is literal.
QString to_qt_mask(std::string_view mask);

// Latin-1 text to and from Qt.
QString qs(std::string_view latin1);
std::string latin1(const QString& s);

}  // namespace vt::qtforms

// What the forms core needs from the toolkit that shows the forms, and from
// the local-table engine.  The core never sees a widget: it talks to
//
//   * ControlView  - one control on the screen: enabled, visible, read-only,
//                    width, position, its value, its text selection;
//   * FormHost     - the form's window: focus moves, release, the event
//                    loop, questions, the wait window, screen updates;
//   * TimerService - timers (the menu timer, timer controls);
//   * Clipboard    - the system clipboard;
//   * DialogService- the modal calendar and calculator;
//   * TableContext - the selected table of the data session.
//
// The Qt host (vt/qtforms) implements them over Qt Widgets; tests use a
// scripted host.  One rule every host must keep: a focus move asked for
// while a focus arrival is being handled (FormHost::set_focus called from
// inside QOForm::focus_in) is delivered at once, before set_focus returns,
// as Qt does for a focus change made inside a focus-in handler.  The
// ordered validation relies on it to pull the focus back.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vt/date.h"
#include "vt/ui.h"
#include "vt/value.h"

namespace vt::forms {

class QOControl;
class QOForm;

// The on-screen side of one control.  The core keeps no copy of this state:
// whatever the user or the host changed is what the core reads.
class ControlView {
 public:
  virtual ~ControlView() = default;

  virtual bool enabled() const = 0;
  virtual void set_enabled(bool on) = 0;
  virtual bool visible() const = 0;
  virtual void set_visible(bool on) = 0;
  // Controls of a kind without a read-only property answer false.
  virtual bool has_read_only() const { return false; }
  virtual bool read_only() const { return false; }
  virtual void set_read_only(bool on) { (void)on; }
  virtual int top() const = 0;
  virtual int left() const = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual void move(int top, int left) = 0;
  virtual void resize(int width, int height) = 0;

  // The control's value (text boxes: text, number, date or datetime as
  // their bound kind; edit boxes: text).
  virtual Value value() const = 0;
  virtual void set_value(const Value& v) = 0;
  // True when the text shown cannot be read as a value of the bound kind
  // (a date typed only in part): value() then gives the empty value.
  virtual bool text_unreadable() const { return false; }
  virtual std::string caption() const { return {}; }
  virtual void set_caption(std::string_view text) { (void)text; }

  // Properties by name for the generic host control ("Value", "Text",
  // "Object.Value"...): nullopt when the control has no such property;
  // set_property answers false then.
  virtual std::optional<Value> property(std::string_view name) const {
    (void)name;
    return std::nullopt;
  }
  virtual bool set_property(std::string_view name, const Value& v) {
    (void)name;
    (void)v;
    return false;
  }

  // Text selection of text and edit boxes, through the widget's own
  // operations (nothing is typed into a keyboard buffer).
  virtual std::string selected_text() const { return {}; }
  virtual void replace_selection(std::string_view text) { (void)text; }
  virtual void cut() {}  // the widget's own cut (selection to the clipboard, then removed)
  virtual void select_all() {}
  virtual void delete_selection() {}

  // Redraw (the run time's Refresh of the control).
  virtual void refresh() {}
  // Colours for a read-only edit box painted as disabled.
  virtual void paint_disabled_colours(bool on) { (void)on; }
};

// A plain state holder: the view of a control that no host shows (yet).
class ModelView : public ControlView {
 public:
  bool enabled() const override { return enabled_; }
  void set_enabled(bool on) override { enabled_ = on; }
  bool visible() const override { return visible_; }
  void set_visible(bool on) override { visible_ = on; }
  bool has_read_only() const override { return has_read_only_; }
  bool read_only() const override { return read_only_; }
  void set_read_only(bool on) override { read_only_ = on; }
  int top() const override { return top_; }
  int left() const override { return left_; }
  int width() const override { return width_; }
  int height() const override { return height_; }
  void move(int top, int left) override {
    top_ = top;
    left_ = left;
  }
  void resize(int width, int height) override {
    width_ = width;
    height_ = height;
  }
  Value value() const override { return value_; }
  void set_value(const Value& v) override { value_ = v; }
  bool text_unreadable() const override { return unreadable_; }
  std::string caption() const override { return caption_; }
  void set_caption(std::string_view text) override { caption_ = std::string(text); }

  bool enabled_ = true, visible_ = true, has_read_only_ = false, read_only_ = false, unreadable_ = false;
  int top_ = 0, left_ = 0, width_ = 100, height_ = 21;
  Value value_;
  std::string caption_;
};

// A timer of the host.  Ticks arrive on the user-interface thread.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void set_interval(int ms) = 0;
  virtual int interval() const = 0;
  virtual void set_enabled(bool on) = 0;
  virtual bool enabled() const = 0;
};

class TimerService {
 public:
  virtual ~TimerService() = default;
  // A new timer, disabled, calling `tick` on every expiry.
  virtual std::unique_ptr<Timer> create(std::function<void()> tick) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::string text() const = 0;
  virtual void set_text(std::string_view text) = 0;
};

// What the calendar dialog hands back (its qoselecteddate / qocalendarerror).
struct CalendarAnswer {
  Date date;      // the date returned (the opening date when nothing was picked)
  int error = 1;  // 1 when a day was picked, 0 when the user cancelled
};
// What the calculator dialog hands back (qocalcobj.result / .valid).
struct CalculatorAnswer {
  double result = 0;
  bool valid = false;
};

class QoCalendar;
class QOCalculator;

// Runs the dialogs modally on their models (vt/forms/calendar.h); they
// return when the user is done, the answer being in the model.
class DialogService {
 public:
  virtual ~DialogService() = default;
  virtual void calendar(QoCalendar& model) = 0;
  virtual void calculator(QOCalculator& model) = 0;
};

// The selected table of the data session, as the forms see it.  Forms use
// the local tables (vt/forms/localtables.h) unless given another one;
// null_tables() is one with no table open anywhere.
class TableContext {
 public:
  virtual ~TableContext() = default;
  // The selected work area and its selection.
  virtual int selected() const = 0;
  virtual void select(int area) = 0;
  // Whether a table is open in the selected work area.
  virtual bool has_table() const = 0;
  // The selected table is at end of file (false when none is open, as the
  // run time's EOF() answers for an empty work area).
  virtual bool eof() const = 0;
  // Moves the record pointer past the last record (go to the last, skip one).
  virtual void go_past_last() = 0;
  // The record number of the first buffered record of the table that another
  // user changed meanwhile, or 0 (engines without buffered edits answer 0).
  virtual long long first_changed_buffered(std::string_view table) {
    (void)table;
    return 0;
  }
  // Forces the table's buffers to disk; the selection is left as it was.
  virtual void flush(std::string_view table) { (void)table; }
};

TableContext& null_tables();

// Re-selects, when destroyed, the work area that was selected when it was
// made.  Every walk that may run code selecting other tables holds one, so
// that every way out restores the selection.
class SelectedTableGuard {
 public:
  explicit SelectedTableGuard(TableContext& t) : t_(t), area_(t.selected()) {}
  ~SelectedTableGuard() { t_.select(area_); }
  SelectedTableGuard(const SelectedTableGuard&) = delete;
  SelectedTableGuard& operator=(const SelectedTableGuard&) = delete;
  int area() const { return area_; }

 private:
  TableContext& t_;
  int area_;
};

// The window of one form.
class FormHost {
 public:
  virtual ~FormHost() = default;

  // Puts the focus on the control's view.  The arrival (QOForm::focus_in)
  // is delivered before this returns whenever the form's window is active.
  virtual void set_focus(QOControl& control) = 0;
  // Gives the focus to the form itself (no control).
  virtual void focus_form() {}
  // Shows the window and activates it.
  virtual void show() {}
  // Shows the window as an application-modal one: the windows of the other
  // forms take no input until this form is released, and the call returns
  // then.  The menu bar stays usable (it belongs to the application window).
  virtual void show_modal() { show(); }
  // Releases the form: its window closes and goes away.
  virtual void release() = 0;
  // Ends the event loop (the run time's CLEAR EVENTS).
  virtual void end_event_loop() = 0;
  // Ends the application once the event loop is idle.
  virtual void schedule_exit() {}
  // A modal question; by default through the installed user interface.
  virtual ui::Answer ask(const ui::MessageBox& box) { return ui::current().message_box(box); }
  // The run time's wait window; `nowait` returns at once.
  virtual void wait_window(std::string_view text, bool nowait) {
    (void)nowait;
    ui::current().status_message(text);
  }
  // Screen updates on or off (the form's LockScreen).
  virtual void screen_updates(bool on) { (void)on; }
  // The window's place.
  virtual void move(int top, int left) {
    (void)top;
    (void)left;
  }
  virtual int top() const { return 0; }
  virtual int left() const { return 0; }
  // Centres the window over the application window (the screen when there
  // is none).
  virtual void center() {}
  // The window's size (the form's Width and Height changed).
  virtual void resize(int width, int height) {
    (void)width;
    (void)height;
  }
  // Controls were added to the form after its window was made: show them.
  virtual void controls_added() {}
  // The name of the active form ("" when none).
  virtual std::string active_form_name() const { return {}; }
  // The run time's help topic of the control that has the focus.
  virtual void set_help_topic(int topic) { (void)topic; }

  virtual TimerService* timers() { return nullptr; }
  virtual Clipboard* clipboard() { return nullptr; }
  virtual DialogService* dialogs() { return nullptr; }
};

}  // namespace vt::forms

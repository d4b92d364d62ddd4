// A scripted host for the forms core: the form's window, its controls'
// views, timers that tick when told, a clipboard, scripted dialogs and a
// selected-table double.  Like Qt, a focus move asked for while an arrival
// is being handled is delivered at once (set_focus calls QOForm::focus_in
// before it returns), and nothing is delivered while the window is not
// active.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vt/forms/calendar.h"
#include "vt/forms/control.h"
#include "vt/forms/form.h"
#include "vt/forms/host.h"
#include "vt/forms/runtime.h"

namespace vt::forms::test {

class FakeClipboard : public Clipboard {
 public:
  std::string text() const override { return text_; }
  void set_text(std::string_view t) override { text_ = std::string(t); }
  std::string text_;
};

// A view with a text selection (text values only).
class FakeView : public ModelView {
 public:
  explicit FakeView(FakeClipboard* cb) : cb_(cb) {}
  std::string text() const { return value_.is_text() ? value_.text() : std::string(); }
  std::string selected_text() const override { return text().substr(sel_start, sel_len); }
  void replace_selection(std::string_view t) override {
    std::string s = text();
    s.replace(sel_start, sel_len, t);
    value_ = Value(s);
    sel_start += t.size();
    sel_len = 0;
  }
  void cut() override {
    if (cb_) cb_->set_text(selected_text());
    delete_selection();
  }
  void select_all() override {
    sel_start = 0;
    sel_len = text().size();
  }
  void delete_selection() override { replace_selection(""); }
  void refresh() override { ++refreshes; }
  void paint_disabled_colours(bool on) override { disabled_colours = on; }
  std::optional<Value> property(std::string_view name) const override {
    auto it = props.find(std::string(name));
    if (it == props.end()) return std::nullopt;
    return it->second;
  }
  bool set_property(std::string_view name, const Value& v) override {
    auto it = props.find(std::string(name));
    if (it == props.end()) return false;
    it->second = v;
    return true;
  }
  // A typed character: under an input mask it fills the next place the
  // mask lets the user fill (as masked line edits do); otherwise it
  // replaces the selection.
  void type_char(char ch) {
    if (mask.empty()) {
      replace_selection(std::string(1, ch));
      return;
    }
    std::string s = text();
    s.resize(mask.size(), ' ');
    std::size_t pos = sel_start;
    while (pos < mask.size() && mask[pos] != '9' && mask[pos] != 'X' && mask[pos] != '#') ++pos;
    if (pos >= mask.size()) return;
    s[pos] = ch;
    value_ = Value(s);
    sel_start = pos + 1;
    sel_len = 0;
  }
  void select(std::size_t start, std::size_t len) {
    sel_start = start;
    sel_len = len;
  }

  std::size_t sel_start = 0, sel_len = 0;
  int refreshes = 0;
  bool disabled_colours = false;
  std::map<std::string, Value> props;  // properties the hosted control has
  std::string mask;

 private:
  FakeClipboard* cb_;
};

class FakeTimer : public Timer {
 public:
  explicit FakeTimer(std::function<void()> t) : tick(std::move(t)) {}
  void set_interval(int ms) override { interval_ = ms; }
  int interval() const override { return interval_; }
  void set_enabled(bool on) override { enabled_ = on; }
  bool enabled() const override { return enabled_; }
  void fire() {
    if (enabled_) tick();
  }
  std::function<void()> tick;
  int interval_ = 0;
  bool enabled_ = false;
};

class FakeTimers : public TimerService {
 public:
  std::unique_ptr<Timer> create(std::function<void()> tick) override {
    auto t = std::make_unique<FakeTimer>(std::move(tick));
    made.push_back(t.get());
    return t;
  }
  std::vector<FakeTimer*> made;
};

// Answers the dialogs from a script: the calendar picks `pick_date` (or
// cancels when it is empty), the calculator confirms `calc_result` when
// `calc_valid`.
class FakeDialogs : public DialogService {
 public:
  void calendar(QoCalendar& cal) override {
    ++calendars;
    global_during = forms_state().qoocalendar.get() == &cal;
    opened_on = cal.qoseldate;
    opened_at_top = cal.Top;
    opened_at_left = cal.Left;
    int b = pick_date.empty() ? 0 : cal.button_of(pick_date);
    if (b) cal.pick(b);
    else cal.cancel();
  }
  void calculator(QOCalculator& calc) override {
    ++calculators;
    global_during = forms_state().qoocalculator.get() == &calc;
    if (calc_valid) {
      calc.qocalcobj.press("C");
      for (char ch : calc_keys) calc.qocalcobj.press(std::string(1, ch));
      calc.qocalcobj.press("OK");
    } else {
      calc.qocalcobj.press("CANCEL");
    }
  }
  Date pick_date;
  std::string calc_keys;
  bool calc_valid = true;
  int calendars = 0, calculators = 0;
  bool global_during = false;  // the dialog object was in its global while open
  Date opened_on;
  int opened_at_top = 0, opened_at_left = 0;
};

// Work areas 1.. with an end-of-file flag each; select() is recorded.
class FakeTables : public TableContext {
 public:
  struct Area {
    bool open = false;
    bool eof = false;
    int past_last_moves = 0;
  };
  int selected() const override { return selected_; }
  void select(int area) override {
    selected_ = area;
    selections.push_back(area);
  }
  bool has_table() const override { return area().open; }
  bool eof() const override { return area().open && area().eof; }
  void go_past_last() override {
    Area& a = areas[selected_];
    ++a.past_last_moves;
    a.eof = true;
  }
  long long first_changed_buffered(std::string_view) override { return changed_record; }
  const Area& area() const {
    static const Area none;
    auto it = areas.find(selected_);
    return it == areas.end() ? none : it->second;
  }
  std::map<int, Area> areas;
  int selected_ = 1;
  std::vector<int> selections;
  long long changed_record = 0;
};

class FakeHost : public FormHost {
 public:
  explicit FakeHost(QOForm& f) : form(f) { f.attach_host(this); }
  // Gives every control a FakeView holding its declared state.
  void bind_views() {
    for (const auto& c : form.controls()) {
      if (views.count(c.get())) continue;
      auto v = std::make_unique<FakeView>(&clip);
      static_cast<ModelView&>(*v) = c->model();
      v->mask = c->InputMask;
      c->attach_view(v.get());
      views[c.get()] = std::move(v);
    }
  }
  FakeView& view(QOControl& c) { return *views.at(&c); }

  void set_focus(QOControl& c) override {
    ++focus_calls;
    if (!active || focus == &c) return;
    focus = &c;
    focus_log.push_back(c.name());
    form.focus_in(c);
  }
  void focus_form() override { focus = nullptr; }
  void release() override { released = true; }
  void end_event_loop() override { loop_ended = true; }
  void schedule_exit() override { exit_scheduled = true; }
  ui::Answer ask(const ui::MessageBox& box) override {
    questions.push_back(box);
    if (during_ask) during_ask();
    if (answers.empty()) return box.default_answer();
    ui::Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  void wait_window(std::string_view text, bool nowait) override {
    waits.push_back(std::string(text) + (nowait ? " (nowait)" : ""));
  }
  void screen_updates(bool on) override { screen_on = on; }
  void move(int t, int l) override {
    top_ = t;
    left_ = l;
  }
  int top() const override { return top_; }
  int left() const override { return left_; }
  void center() override { ++centred; }
  void resize(int w, int h) override {
    width_ = w;
    height_ = h;
  }
  // Controls added after the window was made get their views too.
  void controls_added() override { bind_views(); }
  std::string active_form_name() const override { return active_name; }
  void set_help_topic(int t) override { help_topic = t; }
  TimerService* timers() override { return &timer_service; }
  Clipboard* clipboard() override { return &clip; }
  DialogService* dialogs() override { return &dialog_service; }

  // ---- What the user does ----------------------------------------------------
  void click(QOControl& c) { set_focus(c); }
  // A key on the focused control; returns whether the form consumed it.
  bool key(const KeyEvent& ev) { return form.key_press(focus, ev); }
  // Types text into the focused control where the form lets the key through.
  void type(std::string_view text) {
    for (char ch : text) {
      KeyEvent ev = printable(ch);
      if (key(ev) || !focus) continue;
      FakeView& v = view(*focus);
      v.type_char(ch);
      form.user_change(*focus);
    }
  }

  QOForm& form;
  FakeClipboard clip;
  FakeTimers timer_service;
  FakeDialogs dialog_service;
  std::map<QOControl*, std::unique_ptr<FakeView>> views;
  QOControl* focus = nullptr;
  bool active = true;
  bool released = false, loop_ended = false, exit_scheduled = false, screen_on = true;
  int focus_calls = 0;
  int centred = 0;
  int help_topic = -1;
  int top_ = 100, left_ = 200;
  int width_ = 0, height_ = 0;
  std::string active_name;
  std::vector<std::string> focus_log;
  std::vector<ui::MessageBox> questions;
  std::deque<ui::Answer> answers;
  std::function<void()> during_ask;
  std::vector<std::string> waits;
};

}  // namespace vt::forms::test

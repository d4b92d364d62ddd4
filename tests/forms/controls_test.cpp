// The plain controls on the scripted host: keys (code with modifiers),
// clipboard work, change detection, the date-time box, right clicks, key
// bindings and the controls' differences from the text box.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "fixture.h"
#include "vt/forms/runtime.h"
#include "vt/registry.h"

namespace vt::forms::test {
namespace {

// Exercises the form controls without a real window system. A form holds the controls, and a
// FakeHost gives each one a view, a clipboard, timers and dialogs. Input goes in through click,
// key, right_click or user_change, and the results are read from the views, from flags such as
// qo_field_saved and from the shared forms_state(). Where a host is used, bind_views comes before
// Create, as Create already works on the views. Table tests that change a control's state mostly
// build a new form and host for each row, so no flag carries over.
class BoxForm : public QOForm {
 public:
  // The order of the add calls is the order in which Tab walks the controls: txt, next, memo,
  // fecha. Tests that follow the focus depend on it.
  BoxForm() : QOForm("frmbox") {
    add<CQOTextBox>("txt", Value(std::string("abcdef"))).qo_level = 1;
    add<CQOTextBox>("next", Value(std::string())).qo_level = 1;
    add<CQOEditBox>("memo").qo_level = 1;
    add<CQOTextBox>("fecha", Value(Date::ymd(2024, 3, 15))).qo_level = 1;
    add<CQOTextBox>("importe", Value(10.5)).qo_level = 1;
    add<CQOTextBoxDT>("momento").qo_level = 1;
    add<CQOCommandButton>("ok", "Confirmar");
  }
};

class Controls : public FormsTest {
 protected:
  // Brings the form to the state of an open, active window. Views are bound first, then the form
  // is created, then activated.
  Controls() : h(f) {
    h.bind_views();
    f.Create();
    f.window_activated();
  }
  QOControl& c(const char* n) { return *f.find(n); }
  // What the user sees and edits is in the view, while c gives the control with its flags. Both
  // need a name that BoxForm added, since the result of find is used without a check.
  FakeView& v(const char* n) { return h.view(c(n)); }
  // Declared before h, which is built on a reference to it; members are initialised in declaration
  // order.
  BoxForm f;
  FakeHost h;
};

// Key codes are shared: 24 is both Down and Ctrl+X, 3 both PgDn and Ctrl+C, 22 both Ins and
// Ctrl+V. Each pair is tried with and without Ctrl, because a handler looking at the code alone
// would cut text on an arrow key.
TEST_F(Controls, KeyCodesCountOnlyWithTheirModifiers) {
  struct Row {
    const char* name;
    KeyEvent key;
    const char* value;
    const char* clip;
    bool consumed;
    bool changed;
  } rows[] = {
      {"Ctrl+X cuts", make_key(24, kCtrl), "aef", "bcd", true, true},
      {"Down does not cut", make_key(24, 0), "abcdef", "", false, false},
      {"Ctrl+C copies", make_key(3, kCtrl), "abcdef", "bcd", true, false},
      {"PgDn does not copy", make_key(3, 0), "abcdef", "", false, false},
      {"Ctrl+V pastes", make_key(22, kCtrl), "aZZef", "ZZ", true, true},
      {"Ins does not paste", make_key(22, 0), "abcdef", "ZZ", false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A form of its own for each row, as a cut or paste changes both the text and the changed
    // flag.
    BoxForm g;
    FakeHost gh(g);
    gh.bind_views();
    g.Create();
    QOControl& box = *g.find("txt");
    gh.click(box);
    // Only the paste rows start with a filled clipboard. In the others it starts empty, so "bcd"
    // can have come only from the cut or copy under test.
    gh.clip.text_ = std::string(r.clip) == "ZZ" ? "ZZ" : "";
    // Start 1 and length 3 select "bcd" of "abcdef": cutting leaves "aef", and pasting ZZ gives
    // "aZZef".
    gh.view(box).select(1, 3);
    EXPECT_EQ(gh.key(r.key), r.consumed);
    EXPECT_EQ(gh.view(box).text(), r.value);
    EXPECT_EQ(gh.clip.text_, r.clip);
    // The flag is reversed: qo_field_saved is true as long as the control has no unsaved change.
    EXPECT_EQ(!box.qo_field_saved, r.changed);
    // The form notes the code of the last key even when nothing consumed it.
    EXPECT_EQ(g.qo_ctrreadkey, r.key.code);
  }
}

TEST_F(Controls, PasteCountsAsChangeOnlyWhenValueDiffers) {
  QOControl& box = c("txt");
  h.click(box);
  // Pasting the text the box already holds, over the whole selection, gives the same value. The
  // key is consumed, but neither the control nor the form counts a change.
  h.clip.text_ = "abcdef";
  v("txt").select_all();
  EXPECT_TRUE(h.key(make_key(key::CtrlV, kCtrl)));
  EXPECT_TRUE(box.qo_field_saved);
  EXPECT_FALSE(box.qo_ctrl_modif);
  h.clip.text_ = "xyz";
  v("txt").select_all();
  EXPECT_TRUE(h.key(make_key(key::CtrlV, kCtrl)));
  EXPECT_EQ(v("txt").text(), "xyz");
  EXPECT_FALSE(box.qo_field_saved);
  EXPECT_TRUE(box.qo_ctrl_modif);
  EXPECT_TRUE(f.qo_is_updated);
}

TEST_F(Controls, SelectAllAndDeleteUseTheWidgetsOwnOperations) {
  QOControl& box = c("txt");
  h.click(box);
  box.SelectAll();
  EXPECT_EQ(v("txt").sel_len, 6u);
  box.DelSelected();
  EXPECT_EQ(v("txt").text(), "");
  // Deleting through the method must mark the change itself, since no key event passes by to do
  // it.
  EXPECT_FALSE(box.qo_field_saved);
  // Nothing was typed: no key reached the form.
  EXPECT_EQ(f.qo_ctrreadkey, 0);
}

TEST_F(Controls, KeyThatActsAsTabAndEnter) {
  // Makes Down behave like Tab throughout the form, also in the edit box, where Enter keeps its
  // own meaning.
  f.qo_ctrlkeyexit = key::Down;
  h.click(c("txt"));
  EXPECT_TRUE(h.key(make_key(key::Down)));
  EXPECT_EQ(h.focus->name(), "next");
  EXPECT_TRUE(h.key(make_key(key::Enter)));  // a text box: Enter goes on
  EXPECT_EQ(h.focus->name(), "memo");
  EXPECT_FALSE(h.key(make_key(key::Enter)));  // an edit box: Enter is a new line
  EXPECT_EQ(h.focus->name(), "memo");
  EXPECT_TRUE(h.key(make_key(key::Down)));  // but the exit key still acts as Tab
  EXPECT_EQ(h.focus->name(), "fecha");
}

TEST_F(Controls, EditBoxCopyAndPasteGoToActiveControl) {
  h.click(c("memo"));
  v("memo").set_value(std::string("linea"));
  // Takes the present text as the loaded value, so that later changes are measured from "linea".
  c("memo").LoadObj(0);
  v("memo").select(0, 3);
  EXPECT_TRUE(h.key(make_key(key::CtrlC, kCtrl)));
  EXPECT_EQ(h.clip.text_, "lin");
  // "lin" is pasted over the same three selected letters, so the text stays "linea" on purpose.
  EXPECT_TRUE(h.key(make_key(key::CtrlV, kCtrl)));
  EXPECT_EQ(v("memo").text(), "linea");
  // Every change of an edit box counts, even one that gives the same text.
  EXPECT_FALSE(c("memo").qo_field_saved);
}

TEST_F(Controls, KeyBindingsComeFirstAndNamesAreLookedUp) {
  std::vector<std::string> ran;
  // Logs its first argument, which shows both that the bound command ran and that the values given
  // to bind reached it.
  ScopedHandlers scoped("k.f5", [&](Args& a) {
    ran.push_back("f5:" + a.at(0).text());
    return Value();
  });
  auto& keys = forms_state().keys;
  keys.bind("F5", "k.f5", {Value("refresh")});
  keys.swallow("F3");
  keys.bind("CTRL+X", "k.f5", {Value("cut")});
  keys.bind("F8", "k.none");
  h.click(c("txt"));
  v("txt").select(0, 2);
  EXPECT_TRUE(h.key(fkey(5)));
  EXPECT_TRUE(h.key(fkey(3)));
  EXPECT_TRUE(h.key(make_key(24, kCtrl)));  // bound: the control does not cut
  EXPECT_EQ(v("txt").text(), "abcdef");
  // F3 left no entry although its key was consumed: swallowing stops the key without running a
  // command.
  EXPECT_EQ(ran, (std::vector<std::string>{"f5:refresh", "f5:cut"}));
  EXPECT_TRUE(ui_->boxes.empty());
  EXPECT_TRUE(h.key(fkey(8)));  // an unknown command is shown, nothing runs
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_NE(ui_->boxes[0].text.find("k.none"), std::string::npos);
  EXPECT_FALSE(h.key(fkey(6)));  // not bound
  // Puts the present bindings aside, so F5 is free until pop brings them back.
  keys.push(true);
  EXPECT_FALSE(h.key(fkey(5)));
  EXPECT_TRUE(keys.pop());
  EXPECT_TRUE(h.key(fkey(5)));
  // pop answers false when nothing is left to restore, and && stops at the first false. The single
  // push was already undone above, so three more cannot all succeed.
  EXPECT_FALSE(keys.pop() && keys.pop() && keys.pop());
}

TEST_F(Controls, EnterBindingOfEditBoxAndButton) {
  auto& memo = static_cast<CQOEditBox&>(c("memo"));
  memo.qo_on_key_enter = "frm.enter_cmd";
  h.click(memo);
  // The binding is looked up after the focus has moved on to a text box: it outlasts the visit to
  // the edit box and goes only when a button is reached.
  h.click(c("next"));
  ASSERT_NE(forms_state().keys.find("ENTER"), nullptr);
  EXPECT_EQ(forms_state().keys.find("ENTER")->command, "frm.enter_cmd");
  h.click(c("ok"));  // a command button's arrival unbinds Enter
  EXPECT_EQ(forms_state().keys.find("ENTER"), nullptr);
}

TEST_F(Controls, CommandButtonClicksAndTakesFocusWithoutAsking) {
  auto& ok = static_cast<CQOCommandButton&>(c("ok"));
  int clicks = 0;
  ok.on_click = [&] { ++clicks; };
  EXPECT_FALSE(ok.qo_tab_count);
  // With focus changes forbidden on the form, the button still gets the focus, unlike a control
  // that asks first.
  f.qo_setfocus_allowed = false;
  ok.QOSetFocus();
  EXPECT_EQ(h.focus, &ok);
  EXPECT_EQ(f.qo_newlastvld, ok.qoobjorder - 1);
  f.qo_setfocus_allowed = true;
  EXPECT_TRUE(h.key(make_key(key::Enter)));
  EXPECT_TRUE(h.key(make_key(key::Space)));
  f.click(ok);
  // Enter, Space and the form's own click each count once.
  EXPECT_EQ(clicks, 3);
  EXPECT_TRUE(ok.ValidObj());
}

// The first row meets each condition, and each later row breaks exactly one: enabled, visible, not
// read-only, width above zero.
TEST_F(Controls, IsActiveTable) {
  struct Row {
    bool enabled, visible, read_only;
    int width;
    bool active;
  } rows[] = {
      {true, true, false, 100, true}, {false, true, false, 100, false}, {true, false, false, 100, false},
      {true, true, true, 100, false}, {true, true, false, 0, false},
  };
  for (const Row& r : rows) {
    // The same view serves each row, which works because the four properties are written anew
    // every time.
    ModelView& mv = v("next");
    mv.enabled_ = r.enabled;
    mv.visible_ = r.visible;
    mv.read_only_ = r.read_only;
    mv.width_ = r.width;
    EXPECT_EQ(QOIsActive(c("next")), r.active);
  }
  CQOLabel l("l", "x");
  EXPECT_FALSE(l.IsActive());
  EXPECT_FALSE(l.CanActivate());
  // A button has no read-only property: it does not count for it.
  v("ok").read_only_ = true;
  EXPECT_TRUE(QOIsActive(c("ok")));
}

TEST(DateTimeText, DT_CTOT) {
  // A plain TEST has no fixture to set up the runtime, so this scope provides the context that
  // rt() reads.
  ContextScope ctx;
  rt().set.date_format = DateFormat::British;
  // Two-digit years below 40 fall in this century: "24" gives 2024 and "39", the last one below
  // the limit, gives 2039.
  rt().set.rollover = 40;
  const DateTime def = DateTime::of(2001, 2, 3, 4, 5, 6);
  struct Row {
    const char* text;
    int date_size;
    DateTime expect;
  } rows[] = {
      {"", 10, def},
      {"    ", 10, def},
      {"31/12/2024 15:30:00", 10, DateTime::of(2024, 12, 31, 15, 30, 0)},
      {"31/12/2024x15:30:00", 10, DateTime::of(2024, 12, 31, 15, 30, 0)},  // 11th character skipped
      {"31/12/24 15:30:00", 8, DateTime::of(2024, 12, 31, 15, 30, 0)},
      {"31/12/39 08:00:00", 8, DateTime::of(2039, 12, 31, 8, 0, 0)},
      {"15:30:00", 0, DateTime::of(100, 1, 1, 15, 30, 0)},
      {"99/99/9999 99:99:99", 10, DateTime()},
      {"12/03/       :  :  ", 10, DateTime()},
  };
  // Blank text gives the default, while text that is filled in but is no valid date-time gives an
  // empty value. With a date size of 0 only the time is read, and it is placed on 1 January of the
  // year 100.
  for (const Row& r : rows) EXPECT_EQ(DT_CTOT(r.text, def, r.date_size, 8), r.expect) << r.text;
  // The 9 and X places become blanks and other characters stay, so "XX-99!A" keeps its dash, the
  // exclamation mark and the A. The result is what an untouched box shows.
  EXPECT_EQ(QO_nullMask("99/99/9999 99:99:99"), "  /  /       :  :  ");
  EXPECT_EQ(QO_nullMask("XX-99!A"), "  -  !A");
  EXPECT_EQ(datetime_mask(10, 5), "99/99/9999 99:99");
  // Without a date part the blank between date and time goes too, leaving the time mask alone.
  EXPECT_EQ(datetime_mask(0, 8), "99:99:99");
}

TEST_F(Controls, DateTimeBoxChangeDetectionAndLeave) {
  auto& dt = static_cast<CQOTextBoxDT&>(c("momento"));
  dt.SetValue(DateTime::of(2024, 12, 31, 15, 30, 0), 10, 8);
  EXPECT_EQ(v("momento").text(), "31/12/2024 15:30:00");
  // Loading fixes the value that later edits are compared with; oldvalue then holds a date-time,
  // not the text of the box.
  dt.LoadObj(0);
  EXPECT_EQ(dt.oldvalue(), Value(DateTime::of(2024, 12, 31, 15, 30, 0)));
  // Typing the same moment again is no change. The next step alters the day, from 31 to 30, and
  // the flag drops.
  v("momento").set_value(std::string("31/12/2024 15:30:00"));
  f.user_change(dt);
  EXPECT_TRUE(dt.qo_field_saved);
  v("momento").set_value(std::string("30/12/2024 15:30:00"));
  f.user_change(dt);
  EXPECT_FALSE(dt.qo_field_saved);

  struct Row {
    const char* text;
    bool leaves;
  } rows[] = {
      {"  /  /       :  :  ", true},  {"  /  /", true},  // shorter than the mask: compared over its own length
      {"12/03/       :  :  ", false}, {"31/12/2024 15:30:00", true},
      {"31/02/2024 15:30:00", false},
  };
  for (const Row& r : rows) {
    h.waits.clear();
    v("momento").set_value(std::string(r.text));
    EXPECT_EQ(dt.LeaveFocus(), r.leaves) << r.text;
    // A refusal shows exactly one message and a permitted exit none. Hence the list is cleared at
    // the start of each row.
    EXPECT_EQ(h.waits.size(), r.leaves ? 0u : 1u);
  }
  // A generated binding that holds a date-time lets the box be left.
  class Bound : public CQOTextBoxDT {
   public:
    using CQOTextBoxDT::CQOTextBoxDT;
    DateTime GetGlobalValue() override { return DateTime::of(2020, 1, 1); }
  } bound("b");
  // This control has no host, so its text is put straight into the model that stands in for a
  // view.
  bound.model().set_value(std::string("12/03/       :  :  "));
  EXPECT_TRUE(bound.LeaveFocus());
}

// Notes the state of qo_calendarvalue each time the change handler runs, before passing the call
// on. The flag is up only during the transfer of a picked date, so reading it afterwards would be
// too late.
class CalendarProbe : public CQOTextBox {
 public:
  using CQOTextBox::CQOTextBox;
  void InteractiveChange() override {
    seen.push_back(qo_calendarvalue);
    CQOTextBox::InteractiveChange();
  }
  std::vector<bool> seen;
};

TEST_F(Controls, RightClickOpensCalendarOrCalculatorOnlyWhereAllowed) {
  // The rows are filled in by position, so a new field belongs at the end or needs a change in
  // each row.
  struct Row {
    const char* name;
    Value value;
    bool enabled = true, read_only = false, noacc = false, allow = true;
    Date pick;
    const char* calc_keys = "";
    bool calc_valid = true;
    int calendars = 0, calculators = 0;
    Value after;
    bool changed = false;
  };
  const Date d = Date::ymd(2024, 3, 15);
  const Date pick = Date::ymd(2024, 3, 20);
  std::vector<Row> rows;
  rows.push_back({"date: picked", Value(d), true, false, false, true, pick, "", true, 1, 0, Value(pick), true});
  rows.push_back({"date: cancelled", Value(d), true, false, false, true, Date(), "", true, 1, 0, Value(d), false});
  // Picking the day already shown opens the calendar but counts as no change, so the field stays
  // saved.
  rows.push_back({"date: same day", Value(d), true, false, false, true, d, "", true, 1, 0, Value(d), false});
  rows.push_back({"date: read-only", Value(d), true, true, false, true, pick, "", true, 0, 0, Value(d), false});
  rows.push_back({"date: disabled", Value(d), false, false, false, true, pick, "", true, 0, 0, Value(d), false});
  rows.push_back({"date: no-accept", Value(d), true, false, true, true, pick, "", true, 0, 0, Value(d), false});
  rows.push_back({"date: calendar off", Value(d), true, false, false, false, pick, "", true, 0, 0, Value(d), false});
  rows.push_back(
      {"number: computed", Value(10.5), true, false, false, true, Date(), "12+3", true, 0, 1, Value(15.0), true});
  rows.push_back(
      {"number: cancelled", Value(10.5), true, false, false, true, Date(), "", false, 0, 1, Value(10.5), false});
  rows.push_back(
      {"number: calculator off", Value(10.5), true, false, false, false, Date(), "1", true, 0, 0, Value(10.5), false});
  rows.push_back({"text: nothing", Value(std::string("x")), true, false, false, true, pick, "1", true, 0, 0,
                  Value(std::string("x")), false});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QOForm g("frmrc");
    auto& box = g.add<CalendarProbe>("b", r.value);
    box.model().move(40, 60);
    FakeHost gh(g);
    gh.bind_views();
    g.Create();
    // One column switches both helpers, as each row's value can call for only one: a date the
    // calendar, a number the calculator.
    g.qo_allow_calendar = g.qo_allow_calc = r.allow;
    // Set after Create and on the view, where the right click finds the state the user would see.
    gh.view(box).enabled_ = r.enabled;
    gh.view(box).read_only_ = r.read_only;
    box.qo_noacc_cond = r.noacc;
    gh.dialog_service.pick_date = r.pick;
    gh.dialog_service.calc_keys = r.calc_keys;
    gh.dialog_service.calc_valid = r.calc_valid;
    g.right_click(box);
    EXPECT_EQ(gh.dialog_service.calendars, r.calendars);
    EXPECT_EQ(gh.dialog_service.calculators, r.calculators);
    EXPECT_EQ(gh.view(box).value(), r.after);
    EXPECT_EQ(!box.qo_field_saved, r.changed);
    if (r.calendars) {
      // The calendar starts at the date in the box, not at today's.
      EXPECT_EQ(gh.dialog_service.opened_on, d);
      EXPECT_EQ(gh.dialog_service.opened_at_top, 100 + 40);  // form top + control top
      EXPECT_EQ(gh.dialog_service.opened_at_left, 200 + 60);
      // The change handler ran before and after; the second time with the
      // calendar's value being taken when it changed the date.
      ASSERT_EQ(box.seen.size(), 2u);
      EXPECT_FALSE(box.seen[0]);
      EXPECT_EQ(box.seen[1], r.changed);
      EXPECT_FALSE(box.qo_calendarvalue);
    }
    if (r.calendars || r.calculators) {
      // The dialog is reachable through forms_state() while it is open; afterwards both pointers
      // must be null so that nothing uses a closed dialog.
      EXPECT_TRUE(gh.dialog_service.global_during);
      EXPECT_EQ(forms_state().qoocalendar, nullptr);
      EXPECT_EQ(forms_state().qoocalculator, nullptr);
    }
  }
}

TEST_F(Controls, EditBoxLoadsEmptyAsTextAndPaintsReadOnly) {
  QOForm g("g");
  auto& e = g.add<CQOEditBox>("e");
  e.model().set_value(Value());
  FakeHost gh(g);
  gh.bind_views();
  g.Create();
  // An empty value turns into an empty string on loading, so the edit box deals with text from the
  // start.
  EXPECT_EQ(gh.view(e).value(), Value(std::string()));
  gh.view(e).read_only_ = true;
  e.Refresh();
  EXPECT_TRUE(gh.view(e).disabled_colours);
  EXPECT_EQ(gh.view(e).refreshes, 1);
}

TEST_F(Controls, PromptButtonFollowsItsControl) {
  QOForm g("g");
  auto& src = g.add<CQOTextBox>("cliente");
  src.model().move(50, 80);
  src.model().resize(120, 21);
  auto& pb = g.add<CQOPromptButton>("pb");
  // Upper case on purpose: the control was added as "cliente", so the lookup ignores case.
  pb.qocontrolsource = "CLIENTE";
  pb.qodeltax = 2;
  pb.qodeltay = 1;
  FakeHost gh(g);
  gh.bind_views();
  g.Create();
  gh.view(src).visible_ = false;
  pb.Refresh();
  // The button sits beside its control: top 50 + 1 = 51, left 80 + 120 + 2 = 202, that is position
  // plus width plus the offset. It also hides together with the control.
  EXPECT_EQ(gh.view(pb).top(), 51);
  EXPECT_EQ(gh.view(pb).left(), 80 + 120 + 2);
  EXPECT_FALSE(gh.view(pb).visible());
  // Without a control to follow, Refresh leaves the button where it was put.
  pb.qocontrolsource = "";
  gh.view(pb).move(0, 0);
  pb.Refresh();
  EXPECT_EQ(gh.view(pb).top(), 0);
}

TEST_F(Controls, TimerImageAndHostedControls) {
  QOForm g("g");
  auto& t = g.add<CQOTimer>("tmr");
  int ticks = 0;
  t.on_tick = [&] { ++ticks; };
  auto& img1 = g.add<CQOImage1>("logo", "/tmp/logo.png", 3);
  auto& ax = g.add<CQOActiveX>("ax");
  FakeHost gh(g);
  gh.bind_views();
  // The properties are given between bind_views and Create, because creation already reads and
  // writes them: the picture's path is filled in there and the old value taken.
  gh.view(img1).props = {{"PictureSizeMode", Value(0)}, {"Picture", Value(std::string())}};
  gh.view(ax).props = {{"Object.Value", Value(1)}, {"Text", Value(std::string("1"))}};
  g.Create();
  EXPECT_FALSE(t.IsActive());
  EXPECT_TRUE(t.ValidObj());
  t.SetTimer(250);
  ASSERT_EQ(gh.timer_service.made.size(), 1u);
  EXPECT_EQ(t.timer()->interval(), 250);
  EXPECT_TRUE(t.timer()->enabled());
  EXPECT_TRUE(t.firsttime);
  gh.timer_service.made[0]->fire();
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(t.firsttime);
  // An interval of 0 stops the ticking: even when the fake timer is fired again, the count stays
  // at 1.
  t.SetTimer(0);
  gh.timer_service.made[0]->fire();
  EXPECT_EQ(ticks, 1);

  // Stretch 3 becomes size mode 2; the picture's path also reached the property that was empty
  // before.
  EXPECT_EQ(img1.picture_size_mode, 2);
  EXPECT_EQ(*gh.view(img1).property("Picture"), Value(std::string("/tmp/logo.png")));
  gh.view(img1).visible_ = false;
  img1.Refresh();
  EXPECT_FALSE(gh.view(img1).visible());

  // Object.Value comes before Text when the control has no Value.
  EXPECT_EQ(ax.oldvalue(), Value(1));
  // Writing goes to the same property that reading found first, so Text keeps its old content.
  EXPECT_TRUE(ax.SetValue(Value(7)));
  EXPECT_EQ(*gh.view(ax).property("Object.Value"), Value(7));
  EXPECT_EQ(*gh.view(ax).property("Text"), Value(std::string("1")));
  g.user_change(ax);
  EXPECT_FALSE(ax.qo_field_saved);
  // With no usable property left, both directions report failure, and GetValue leaves the caller's
  // variable as it was.
  gh.view(ax).props.clear();
  EXPECT_FALSE(ax.SetValue(Value(8)));
  Value out(std::string("unchanged"));
  EXPECT_FALSE(ax.GetValue(out));
  EXPECT_EQ(out, Value(std::string("unchanged")));
}

TEST(ImageStretch, PictureSizeModeFromStretch) {
  ContextScope ctx;
  // Stretch values 0 and 1 share mode 0, and from there the mode is one less than the stretch.
  for (auto [stretch, mode] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 2}}) {
    CQOImage1 img("i", "", stretch);
    img.Construct();
    EXPECT_EQ(img.picture_size_mode, mode) << stretch;
  }
}

// Stands in for the grid that owns a column and records what the column asks of it. The form's
// qo_exit_gotfocus has to be read inside restore_focus, as the flag is raised only for that call
// and is down again when LeaveFocus returns.
class FakeGrid : public GridColumnHost {
 public:
  void restore_focus() override {
    ++restores;
    exit_flag_seen = form && form->qo_exit_gotfocus;
  }
  void reload(int type) override { reloads.push_back(type); }
  QOForm* form = nullptr;
  int restores = 0;
  bool exit_flag_seen = false;
  std::vector<int> reloads;
};

TEST_F(Controls, GridColumnVariants) {
  QOForm g("g");
  auto& col = g.add<CQOTextBoxSf>("col");
  auto& dts = g.add<CQOTextBoxDTSf>("dts");
  col.HelpContextID = 4711;
  FakeGrid grid;
  grid.form = &g;
  // Both columns share one grid, so the recorded calls can come from either.
  col.grid = dts.grid = &grid;
  FakeHost gh(g);
  gh.bind_views();
  g.Create();
  EXPECT_EQ(col.qo_ctrl_frmno, 0);  // no tab order: the grid is the tab stop
  gh.click(col);
  EXPECT_EQ(gh.help_topic, 4711);
  EXPECT_EQ(g.qo_lastvld, 0);  // no validation on arrival
  gh.click(dts);
  EXPECT_EQ(gh.help_topic, 0);

  col.qo_mouse = true;
  g.qo_mode = "INS";
  // With the mouse flag up, the argument is kept in qo_ret and passed on as the kind of reload.
  // Without it, qo_ret is 0.
  col.GotMouseDown(3);
  EXPECT_EQ(col.qo_ret, 3);
  EXPECT_EQ(grid.reloads, std::vector<int>{3});
  col.qo_mouse = false;
  col.GotMouseDown(3);
  EXPECT_EQ(col.qo_ret, 0);

  // A half-filled date is refused, and the column has the grid take the focus back.
  gh.view(dts).set_value(std::string("12/03/       :  :  "));
  EXPECT_FALSE(dts.LeaveFocus());
  EXPECT_EQ(grid.restores, 1);
  EXPECT_TRUE(grid.exit_flag_seen);
  EXPECT_FALSE(g.qo_exit_gotfocus);
  g.qo_usercancel = true;  // Esc: the check is skipped
  EXPECT_TRUE(dts.LeaveFocus());
}

TEST_F(Controls, EscRefusedClearsTheCancelFlag) {
  class Refuse : public BoxForm {
   public:
    // Vetoes the exit from the levels, which is what both Esc and a request to close must respect.
    bool AfterAllLevels(int) override { return false; }
  } g;
  FakeHost gh(g);
  gh.bind_views();
  g.Create();
  g.qo_curr_level = 1;
  gh.click(*g.find("txt"));
  EXPECT_TRUE(gh.key(make_key(key::Esc)));
  EXPECT_FALSE(gh.released);
  // The flag has to drop when the exit is refused: while it is up, checks on leaving a control are
  // skipped, as the grid column test shows.
  EXPECT_FALSE(g.qo_usercancel);
  EXPECT_FALSE(g.close_request());
}

TEST_F(Controls, FormKeysRunNavigationHooks) {
  class Nav : public BoxForm {
   public:
    void DoFirst() override { done += "F"; }
    void DoPrevious() override { done += "P"; }
    void DoNext() override { done += "N"; }
    void DoLast() override { done += "L"; }
    std::string done;
  } g;
  FakeHost gh(g);
  gh.bind_views();
  g.Create();
  gh.click(*g.find("txt"));
  for (int code : {key::CtrlHome, key::CtrlPgUp, key::CtrlPgDn, key::CtrlEnd})
    EXPECT_TRUE(gh.key(make_key(code, kCtrl)));
  // The letters come in the order of the keys pressed, so each key ran its own hook exactly once.
  EXPECT_EQ(g.done, "FPNL");
  EXPECT_FALSE(gh.key(make_key(key::End)));  // End alone moves the cursor
  EXPECT_EQ(g.done, "FPNL");
}

TEST(KeyLabels, FromCodeAndModifiers) {
  struct Row {
    int code, mods;
    const char* label;
  } rows[] = {
      {24, 0, "DNARROW"},  {24, kCtrl, "CTRL+X"},   {3, 0, "PGDN"},           {3, kCtrl, "CTRL+C"},
      {22, 0, "INS"},      {22, kCtrl, "CTRL+V"},   {13, 0, "ENTER"},         {9, kShift, "BACKTAB"},
      {-4, 0, "F5"},       {28, 0, "F1"},           {134, 0, "F12"},          {46, kAlt, "ALT+C"},
      {30, kAlt, "ALT+A"}, {23, kCtrl, "CTRL+END"}, {148, kCtrl, "CTRL+TAB"}, {97, 0, "A"},
  };
  // Labels depend on the code together with the modifiers: 24 alone is DNARROW, with Ctrl it is
  // CTRL+X. A small letter, as code 97, is labelled with its capital.
  for (const Row& r : rows) EXPECT_EQ(key_label(r.code, r.mods), r.label) << r.code << "/" << r.mods;
  EXPECT_EQ(fkey(5).code, -4);
  // A small letter gives the same key as a capital, so bindings need only the one label ALT+C.
  EXPECT_EQ(alt_letter('c').code, 46);
  EXPECT_EQ(alt_letter('c').label, "ALT+C");
}

}  // namespace
}  // namespace vt::forms::test

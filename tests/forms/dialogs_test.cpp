// The calendar and calculator models, the starter form, the system menu
// model and the tool buttons' mouse-out watcher.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "fixture.h"
#include "vt/forms/calendar.h"
#include "vt/forms/menu.h"
#include "vt/forms/runtime.h"
#include "vt/forms/toolbutton.h"
#include "vt/registry.h"

namespace vt::forms::test {
namespace {

// Drives the dialog models directly, with no real window. Calendars are built from an opening date
// and a fixed today, then browsed, picked from or cancelled, and their outcome is read from
// answer() and from runtime variables. Calculators take key names one at a time, or run through
// showcalc with a scripted dialog service that presses the keys. The starter form is attached to a
// fake host whose flags show whether it was released and its loop ended. Most tests loop over a
// table of rows, some sharing one object, so row order can matter.
class Calendar : public FormsTest {
 protected:
  const Date today = Date::ymd(2025, 6, 15);
};

TEST_F(Calendar, FirstCellIsTheSundayBeforeTheFirst) {
  struct Row {
    Date date, first;
    // Buttons count from 1 while days counts from 0. For July 2025 the grid opens on 29 June, so 1
    // July is days[2] and button 3.
    int button_of_first;
  } rows[] = {
      {Date::ymd(2025, 6, 15), Date::ymd(2025, 5, 25), 8},  // 1 June is a Sunday: a whole week before
      {Date::ymd(2025, 7, 10), Date::ymd(2025, 6, 29), 3}, {Date::ymd(2024, 2, 29), Date::ymd(2024, 1, 28), 5},
      {Date::ymd(2023, 10, 1), Date::ymd(2023, 9, 24), 8}, {Date::ymd(2023, 10, 31), Date::ymd(2023, 9, 24), 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.date.iso());
    EXPECT_EQ(QoCalendar::first_cell(r.date), r.first);
    QoCalendar cal(0, 0, r.date, today);
    EXPECT_EQ(cal.days[0].qodate, r.first);
    // The grid holds 42 cells, six weeks of seven, so the last one lies 41 days after the first
    // whatever the month.
    EXPECT_EQ(cal.days[41].qodate, r.first.add_days(41));
    const Date first_of_month = Date::ymd(r.date.year(), r.date.month(), 1);
    EXPECT_EQ(cal.button_of(first_of_month), r.button_of_first);
    EXPECT_EQ(cal.days[0].qodate.dow(), 1);  // every row starts on a Sunday
  }
}

// Today only fills the displayed and selected dates. The date to be returned stays empty, so a
// cancel hands back the empty date the caller passed in.
TEST_F(Calendar, OpeningOnEmptyDateShowsTodayAndReturnsEmpty) {
  QoCalendar cal(10, 20, Date(), today);
  EXPECT_EQ(cal.qocurrdate, today);
  EXPECT_EQ(cal.qoseldate, today);
  EXPECT_TRUE(cal.qoretdate.empty());
  // The error value is 1 from the moment the calendar opens. Cancelling turns it to 0 and picking
  // leaves it at 1, so 1 is the success value here.
  EXPECT_EQ(cal.qocalendarerror, 1);
  cal.cancel();
  EXPECT_TRUE(cal.answer().date.empty());
  EXPECT_EQ(cal.answer().error, 0);
}

TEST_F(Calendar, EscLeavesTheCallersDate) {
  QoCalendar cal(0, 0, Date::ymd(2024, 3, 15), today);
  // Browsing moves the selected date on to April, which cancel must ignore in favour of the
  // opening date.
  cal.month_forward();
  cal.cancel();
  EXPECT_EQ(cal.answer().date, Date::ymd(2024, 3, 15));
  EXPECT_EQ(cal.answer().error, 0);
  EXPECT_TRUE(cal.released);
}

TEST_F(Calendar, CallersVariablesWhenDeclared) {
  struct Row {
    bool pick;
    int error_after;
    Date date_after;
  } rows[] = {{true, 1, Date::ymd(2024, 3, 20)}, {false, 0, Date::ymd(2024, 3, 15)}};
  for (const Row& r : rows) {
    // Each row gets its own scope, so variables set for one row are gone in the next. The last
    // block relies on this when it expects qocalendarerror not to exist.
    ContextScope fresh;
    // 7 is neither of the values the calendar writes, so both the 1 at opening and the 0 on cancel
    // show up as real writes.
    rt().set_var("qocalendarerror", Value(7));
    rt().set_var("qoselecteddate", Value(Date()));
    QoCalendar cal(0, 0, Date::ymd(2024, 3, 15), today);
    EXPECT_EQ(*rt().get_var("qocalendarerror"), Value(1));
    if (r.pick) cal.pick(cal.button_of(Date::ymd(2024, 3, 20)));
    else cal.cancel();
    EXPECT_EQ(*rt().get_var("qocalendarerror"), Value(r.error_after));
    // Cancelling also writes the variable: it started empty and ends up holding the opening date.
    EXPECT_EQ(*rt().get_var("qoselecteddate"), Value(r.date_after));
  }
  // Not declared, or declared as another kind: left alone.
  ContextScope fresh;
  // A text value under the expected name. The calendar writes only over a date, so "x" must
  // survive the cancel.
  rt().set_var("qoselecteddate", Value(std::string("x")));
  QoCalendar cal(0, 0, Date::ymd(2024, 3, 15), today);
  cal.cancel();
  EXPECT_FALSE(rt().has_var("qocalendarerror"));
  EXPECT_EQ(*rt().get_var("qoselecteddate"), Value(std::string("x")));
}

TEST_F(Calendar, OpeningDateStaysRedWhileBrowsing) {
  QoCalendar cal(0, 0, Date::ymd(2025, 6, 15), today);
  auto red = [&] {
    std::vector<std::string> names;
    for (const auto& b : cal.days)
      if (b.forecolor == ui::Rgb{255, 0, 0}) names.push_back(b.name + "=" + b.qodate.iso());
    return names;
  };
  // The grid opens on 25 May and 15 June is 21 days later, which is days[21], named QOB22 because
  // names count from 1.
  EXPECT_EQ(red(), std::vector<std::string>{"QOB22=2025-06-15"});
  EXPECT_EQ(cal.qodatefocus, "QOB22");
  cal.month_forward();
  // July's grid starts on 29 June, so the opening date has no cell in it and nothing may be red.
  EXPECT_TRUE(red().empty());
  EXPECT_EQ(cal.qoseldatec, "Julio");
  // The year steps cancel out and the month step undoes the earlier one, so the same cell must
  // turn red again after four redraws.
  cal.year_forward();
  cal.year_back();
  cal.month_back();
  EXPECT_EQ(red(), std::vector<std::string>{"QOB22=2025-06-15"});
  EXPECT_EQ(cal.qoseldatec, "Junio");
  EXPECT_EQ(cal.qoselyearc, "2025");
}

TEST_F(Calendar, WeekdayHeadersComeFromWeekdayNumbers) {
  // Under the two-digit-year rule "01/01/79" is 1979, whose first of January
  // is a Monday; the headers must start on Sunday all the same.
  rt().set.century = 19;
  rt().set.rollover = 80;
  struct Row {
    const char* lang;
    std::vector<std::string> names;
  } rows[] = {
      {"spa", {"Dom", "Lun", "Mar", "Mi\xE9", "Jue", "Vie", "Sab"}},
      {"ita", {"Dom", "Lun", "Mar", "Mer", "Gio", "Ven", "Sab"}},
      {"eng", {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
  };
  for (const Row& r : rows) {
    // The language is set before the calendar is built, because the captions are read straight
    // after construction.
    rt().qo_msgl = r.lang;
    QoCalendar cal(0, 0, Date::ymd(2025, 6, 15), today);
    std::vector<std::string> got;
    for (const auto& l : cal.weekdays) got.push_back(l.caption);
    EXPECT_EQ(got, r.names) << r.lang;
    EXPECT_EQ(cal.weekdays[0].name, "QOL1");
    // Seven columns share the width of 210, 30 each, so the seventh header starts at 6 * 30 = 180.
    EXPECT_EQ(cal.weekdays[6].rect.left, 180);
  }
}

TEST_F(Calendar, LayoutHeaderAndNames) {
  rt().qo_msgl = "spa";
  QoCalendar cal(5, 6, Date::ymd(2025, 6, 15), today);
  EXPECT_EQ(cal.Width, 210);
  // The header takes 51, five rows of 20 follow, and the last 20 is the sixth row, 171 in all.
  EXPECT_EQ(cal.Height, 51 + 5 * 20 + 20);
  // Cell positions are relative to the calendar itself: the opening position 5, 6 does not shift
  // them.
  EXPECT_EQ(cal.days[0].rect.top, 51);
  EXPECT_EQ(cal.days[41].rect.left, 180);
  EXPECT_EQ(cal.days[0].name, "QOB1");
  EXPECT_EQ(cal.month_box.left, 12);
  EXPECT_EQ(cal.month_box.width, 111);
  // The header parts adjoin: the month box starts at 12 and is 111 wide, so its arrow begins at
  // 123.
  EXPECT_EQ(cal.month_up.left, 123);
  EXPECT_EQ(cal.year_box.left, 147);
  EXPECT_EQ(cal.year_box.width, 51);
  EXPECT_EQ(cal.year_up.left + cal.year_up.width, 210);
  EXPECT_EQ(cal.line_top, 29);
  EXPECT_EQ(cal.DateToMY(Date::ymd(2025, 6, 15)), "Sunday, Junio 15, 2025");
  EXPECT_EQ(cal.DateToM(Date::ymd(2025, 9, 1)), "Setiembre");  // trimmed
}

// One calendar serves all rows, so each press starts from the date the row before left. The right
// flag steps forward and its absence steps back; x 50 falls in the month box and x 150 in the year
// box.
TEST_F(Calendar, HeaderPressesAndPicking) {
  QoCalendar cal(0, 0, Date::ymd(2025, 6, 15), today);
  struct Row {
    int x, y;
    bool right;
    bool changes;
    Date after;
  } rows[] = {
      {50, 10, true, true, Date::ymd(2025, 7, 15)},  {50, 10, false, true, Date::ymd(2025, 6, 15)},
      {150, 10, true, true, Date::ymd(2026, 6, 15)}, {150, 10, false, true, Date::ymd(2025, 6, 15)},
      {50, 40, true, false, Date::ymd(2025, 6, 15)},  // below the header
  };
  for (const Row& r : rows) {
    // The return value tells whether the press moved the date. At y 40 the press is under the
    // header line at 29, so it returns false and the date stays.
    EXPECT_EQ(cal.header_press(r.x, r.y, r.right), r.changes);
    EXPECT_EQ(cal.qoseldate, r.after);
  }
  cal.pick(cal.button_of(Date::ymd(2025, 6, 20)));
  EXPECT_TRUE(cal.released);
  EXPECT_EQ(cal.answer().date, Date::ymd(2025, 6, 20));
  EXPECT_EQ(cal.answer().error, 1);
}

// A percentage is taken of the first operand, so 50 + 10 % adds 5 and gives 55. CE drops only the
// current entry, OK finishes a pending sum before confirming, and OK on an error confirms nothing
// until C has cleared it.
TEST(Calculator, Keys) {
  struct Row {
    std::vector<const char*> keys;
    const char* display;
    bool valid;
    double result;
  } rows[] = {
      {{"1", "2", "+", "3", "="}, "15", false, 0},
      {{"2", "*", "3", "+", "4", "="}, "10", false, 0},
      {{"1", ".", "5", "+/-"}, "-1.5", false, 0},
      {{"5", "0", "+", "1", "0", "%", "="}, "55", false, 0},
      {{"1", "2", "3", "BS"}, "12", false, 0},
      {{"7", "CE", "3", "+", "1", "="}, "4", false, 0},
      {{"2", "+", "2", "OK"}, "4", true, 4},
      {{"1", "0", "/", "0", "=", "OK"}, "Error", false, 0},
      {{"9", "CANCEL"}, "9", false, 0},
      {{"1", "0", "/", "0", "C", "6", "OK"}, "6", true, 6},
  };
  for (const Row& r : rows) {
    QoCalc c;
    std::string seq;
    for (const char* k : r.keys) {
      c.press(k);
      seq += k;
    }
    EXPECT_EQ(c.display(), r.display) << seq;
    EXPECT_EQ(c.valid, r.valid) << seq;
    // The result is compared only for confirmed rows; the 0 in the others is a filler.
    if (r.valid) {
      EXPECT_EQ(c.result, r.result) << seq;
    }
  }
  QoCalc start(10.5);
  EXPECT_EQ(start.display(), "10.5");
  // An unknown key is reported by a false return.
  EXPECT_FALSE(start.press("?"));
}

// showcalc runs the dialog that holds the control and returns with the
// user's answer in result and valid.
TEST(Calculator, ShowcalcReturnsTheUsersAnswer) {
  // A dialog that closes without the user pressing anything.
  struct Closed : DialogService {
    void calendar(QoCalendar&) override {}
    // Counts the showing but presses no key, so showcalc itself has to settle the outcome.
    void calculator(QOCalculator&) override { ++shown; }
    int shown = 0;
  };
  struct Row {
    const char* what;
    bool with_service, confirm;
    std::string keys;
    bool valid;
    // Without a confirmation the result must still be the starting 7.5, whether the user cancelled
    // or there was no dialog at all.
    double result;
    int dialogs;
  } rows[] = {
      {"confirmed", true, true, "12+3", true, 15, 1},
      {"cancelled", true, false, "", false, 7.5, 1},
      {"no dialog to show it in", false, true, "9", false, 7.5, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FakeDialogs d;
    d.calc_valid = r.confirm;
    // The fake dialog presses C, then these characters one by one, then OK, so "12+3" confirms 15.
    d.calc_keys = r.keys;
    QOCalculator calc(7.5);
    calc.qocalcobj.showcalc(r.with_service ? &d : nullptr);
    EXPECT_EQ(d.calculators, r.dialogs);
    EXPECT_TRUE(calc.qocalcobj.done);
    EXPECT_EQ(calc.qocalcobj.valid, r.valid);
    EXPECT_EQ(calc.qocalcobj.result, r.result);
  }
  // Shown again, a confirmed calculator starts a new session.
  FakeDialogs d;
  d.calc_keys = "2*4";
  QOCalculator calc(1);
  calc.qocalcobj.showcalc(&d);
  ASSERT_TRUE(calc.qocalcobj.valid);
  // The second showing is cancelled on a control still marked valid, which proves that the old
  // confirmation is dropped.
  d.calc_valid = false;
  calc.qocalcobj.showcalc(&d);
  EXPECT_EQ(d.calculators, 2);
  EXPECT_FALSE(calc.qocalcobj.valid);
  // Closed with no answer: a cancel, never the previous confirmation.
  Closed closed;
  QOCalculator other(3);
  other.qocalcobj.showcalc(&closed);
  EXPECT_EQ(closed.shown, 1);
  EXPECT_TRUE(other.qocalcobj.done);
  EXPECT_FALSE(other.qocalcobj.valid);
  // A control outside a calculator dialog has nothing to be shown in.
  QoCalc bare(4);
  bare.showcalc(&d);
  // The count is still 2: a bare control never reaches the service, even when given one.
  EXPECT_EQ(d.calculators, 2);
  EXPECT_FALSE(bare.valid);
}

// Member order matters. The form d comes before h, whose constructor attaches itself to it, and
// handlers_ comes last so that it is destroyed while the counter its lambdas increment still
// exists.
class Dummy : public FormsTest {
 protected:
  Dummy() : h(d) {
    handlers_.add("prog.proc", [this](Args&) {
      ++ran;
      return Value();
    });
    // Registered with no program prefix, to exercise the lookup by procedure name alone.
    handlers_.add("solo", [this](Args&) {
      ++ran;
      return Value();
    });
  }
  QoDummyForm d;
  FakeHost h;
  int ran = 0;
  ScopedHandlers handlers_;
};

// The first focus runs the procedure and keeps the form open. Focus coming back means the
// procedure is over, so the second one runs nothing, releases the form, ends the loop and puts the
// default menu back.
TEST_F(Dummy, RunsItsProcedureOnceThenEndsTheLoop) {
  // Gives the menu a pad, so the return to the default at the end has something to undo.
  forms_state().menu.define_pad("X", "x");
  d.Init("proc", "prog");
  d.GotFocus();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(d.qocallcount, 0);
  EXPECT_FALSE(h.released);
  d.GotFocus();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(h.released);
  EXPECT_TRUE(h.loop_ended);
  EXPECT_TRUE(forms_state().menu.is_default());
  EXPECT_EQ(QoDummyForm::kLeft, 63000);
  EXPECT_EQ(d.Width, 1);
}

TEST_F(Dummy, ProcedureFoundByItsOwnName) {
  d.Init("solo", "anyprog");
  d.GotFocus();
  EXPECT_EQ(ran, 1);
}

// A blank name, even a single space, gives a wait message, while a well-formed name that matches
// no handler gives a message box. Either way the loop must end, or the program would hang with
// nothing to show.
TEST_F(Dummy, MissingOrUnknownNamesEndTheLoopVisibly) {
  struct Row {
    const char* proc;
    const char* prog;
    bool wait_message;
    bool box;
  } rows[] = {
      {"", "prog", true, false},
      {"proc", " ", true, false},
      {"nothere", "prog", false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.proc);
    QoDummyForm g;
    FakeHost gh(g);
    // The recorder of boxes outlives a row, so it is emptied for the count below to cover this row
    // alone.
    ui_->boxes.clear();
    g.Init(r.proc, r.prog);
    g.GotFocus();
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(gh.released);
    EXPECT_TRUE(gh.loop_ended);
    if (r.wait_message) {
      ASSERT_EQ(gh.waits.size(), 1u);
      // The fake host appends " (nowait)" to messages that do not pause, so this exact match also
      // proves that the message waits for the user.
      EXPECT_EQ(gh.waits[0], "GError: QoCall or QoCallSource empty - could not start");
    }
    EXPECT_EQ(ui_->boxes.size(), r.box ? 1u : 0u);
  }
}

TEST(SystemMenuModel, ChoicesStackAndDefault) {
  SystemMenu m;
  int changes = 0;
  m.on_change = [&] { ++changes; };
  m.define_pad("pad1", "Archivo");
  m.define_popup("pop1");
  // Pad and popup names are matched without regard to case, hence the mixed spellings here and
  // below.
  m.pad_opens("PAD1", "pop1");
  int ran = 0;
  MenuBar b1;
  b1.number = 1;
  b1.prompt = "Abrir";
  b1.action = [&] { ++ran; };
  m.define_bar("pop1", b1);
  MenuBar b2;
  b2.number = 2;
  b2.prompt = "Cerrar";
  b2.enabled = false;
  b2.action = [&] { ++ran; };
  m.define_bar("POP1", b2);
  EXPECT_TRUE(m.choose("Pop1", 1));
  EXPECT_FALSE(m.choose("pop1", 2));  // disabled
  EXPECT_FALSE(m.choose("pop1", 3));
  EXPECT_FALSE(m.choose("nopop", 1));
  // Of the four choices only the enabled bar ran its action; a disabled bar, an unknown number and
  // an unknown popup just return false.
  EXPECT_EQ(ran, 1);
  EXPECT_GT(changes, 0);
  m.push();
  m.clear();
  EXPECT_TRUE(m.pads().empty());
  EXPECT_TRUE(m.pop());
  EXPECT_EQ(m.pads().size(), 1u);
  // The one saved menu was used up by the first pop, so a second finds nothing and says so.
  EXPECT_FALSE(m.pop());
  m.set_default();
  EXPECT_TRUE(m.is_default());
}

class Target : public MouseOutTarget {
 public:
  explicit Target(std::string n) : name(std::move(n)) {}
  std::string watch_name() const override { return name; }
  void OnMouseOut() override { ++outs; }
  std::string name;
  int outs = 0;
};

// The watcher holds one target at a time. Its tick argument says whether the mouse is still over
// that target; false calls OnMouseOut, forgets the target and turns the timer off.
TEST(MouseOut, OneWatcherForEveryButton) {
  ismouseout w;
  std::vector<bool> timer;
  w.on_enabled = [&](bool on) { timer.push_back(on); };
  Target a("btn1"), b("btn2");
  w.CheckForMe(&a);
  EXPECT_TRUE(w.enabled());
  EXPECT_EQ(w.ToCheck(), &a);
  w.CheckForMe(&a);  // the same object again: nothing
  EXPECT_EQ(a.outs, 0);
  w.CheckForMe(&b);  // straight onto another: the first flattens at once
  EXPECT_EQ(a.outs, 1);
  EXPECT_EQ(w.ToCheck(), &b);
  w.tick(true);
  EXPECT_EQ(b.outs, 0);
  w.tick(false);
  EXPECT_EQ(b.outs, 1);
  EXPECT_FALSE(w.enabled());
  EXPECT_EQ(w.ToCheck(), nullptr);
  w.tick(false);  // disabled: nothing more
  EXPECT_EQ(b.outs, 1);
  // Moving from the first button to the second keeps the timer running, so only one start and one
  // stop are reported.
  EXPECT_EQ(timer, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace vt::forms::test

// The calendar dialog's model (qoCalendar) and the calculator's (the qocalc
// control of the calculator dialog QOCalculator).  The hosts draw them and
// feed them the user's presses; everything they show comes from here.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "vt/date.h"
#include "vt/forms/host.h"
#include "vt/ui.h"
#include "vt/value.h"

namespace vt::forms {

// A month calendar from which a day is picked.  Layout in pixels: a header
// (month box with "-"/"+" at its edges, year box likewise), seven weekday
// labels at qobuttonstop, then six rows of seven day buttons.
class QoCalendar : public Object {
 public:
  // Opens on `date` at (top, left); an empty date opens on `today` with an
  // empty return date.
  QoCalendar(int top, int left, Date date, Date today = Date::today());
  std::string class_name() const override { return "qoCalendar"; }

  Date qocurrdate;
  Date qoseldate;
  Date qoretdate;
  std::string qoseldatec, qoselyearc;  // header texts (trimmed)
  std::string qodatefocus;             // name of the opening date's day button
  std::string qoidiom;
  int qodaysperrow = 7;
  int qobuttonstop = 31;
  int qobwidth = 12;
  int qoyearrightpos = 75;
  int qotbheight = 30;
  ui::Rgb qotbcolor{192, 192, 192};
  int Top = 0, Left = 0, Width = 210, Height = 0;
  int qocalendarerror = 1;
  bool released = false;

  struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
  };
  // The header's parts.
  Rect month_box, month_down, month_up, year_box, year_down, year_up;
  int line_top = 0;

  struct DayButton {
    std::string name;  // "QOB1".."QOB42"
    Date qodate;
    std::string caption;
    Rect rect;
    ui::Rgb forecolor;
  };
  std::array<DayButton, 42> days;

  struct WeekdayLabel {
    std::string name;  // "QOL1".."QOL7"
    std::string caption;
    Rect rect;
  };
  std::array<WeekdayLabel, 7> weekdays;

  // Shows the month of qoseldate.
  void RebuildCalendar();
  // Places the weekday labels at `top`: the first three letters of the
  // message language's weekday names, Sunday first, taken from the weekday
  // numbers.
  void CreateDays(int top);
  // The run time's weekday name, ", ", the month name, " ", the day, ", ", the year.
  std::string DateToMY(Date d) const;
  std::string DateToM(Date d) const;
  std::string DateToY(Date d) const;
  // The first day shown for the month of `d`: the Sunday before its 1st, a
  // whole week before when the 1st is a Sunday.
  static Date first_cell(Date d);

  // Navigation.
  void month_back();
  void month_forward();
  void year_back();
  void year_forward();
  // A mouse press at (x, y) on the form; only the header above qobuttonstop
  // reacts.  True when it changed the month or year.
  bool header_press(int x, int y, bool right_button);
  // Picks day button i (1..42): click, Enter or Space.
  void pick(int button);
  // Esc or the window's close box.
  void cancel();
  // The caller's variables, when it declared them: qocalendarerror (a
  // number) is 1 while the dialog is open and after a pick, 0 after a
  // cancel; qoselecteddate (a date) receives qoretdate when the dialog goes.
  // Index (1..42) of the button whose date is `d`, 0 when not shown.
  int button_of(Date d) const;
  CalendarAnswer answer() const { return CalendarAnswer{qoretdate, qocalendarerror}; }

 private:
  void layout_header();
  void fill_days();
};

// The calculator control: a display, digits, the four operations, percent,
// sign change, clear, and OK/Cancel.  `valid` is true once the user
// confirmed a number.
class QOCalculator;

class QoCalc : public Object {
 public:
  explicit QoCalc(double start = 0);
  std::string class_name() const override { return "qocalc"; }

  double result = 0;
  bool valid = false;
  bool done = false;

  // Keys: "0".."9", ".", "+", "-", "*", "/", "=", "%", "+/-", "C" (clear),
  // "CE" (clear entry), "BS" (last digit), "OK" (Enter), "CANCEL" (Esc).
  // Unknown keys are ignored (false).
  bool press(std::string_view key);
  // The display text.
  const std::string& display() const { return display_; }
  bool error() const { return error_; }

  // Shows the calculator dialog that holds this control (QOCalculator)
  // through `dialogs` and returns when the user is done: then `result` and
  // `valid` hold the answer.  A control shown again starts a new session
  // on what it displays.  Without a dialog to show it in (no service, or a
  // control outside a QOCalculator) nothing is asked and `valid` is false.
  void showcalc(DialogService* dialogs);

 private:
  friend class QOCalculator;
  double entry() const;
  void apply();
  QOCalculator* owner_ = nullptr;  // the dialog that holds the control
  std::string display_ = "0";
  double acc_ = 0;
  char op_ = 0;
  bool fresh_ = true;  // the next digit starts a new entry
  bool error_ = false;
};

// The calculator dialog: shows qocalcobj (qocalcobj.showcalc) and hands
// back result and valid.
//
//     auto calc = std::make_shared<QOCalculator>(12.5);
//     calc->qocalcobj.showcalc(dialogs);
//     if (calc->qocalcobj.valid) use(calc->qocalcobj.result);
class QOCalculator : public Object {
 public:
  explicit QOCalculator(double start) : qocalcobj(start) { qocalcobj.owner_ = this; }
  QOCalculator(const QOCalculator&) = delete;
  QOCalculator& operator=(const QOCalculator&) = delete;
  std::string class_name() const override { return "QOCalculator"; }
  QoCalc qocalcobj;
  CalculatorAnswer answer() const { return CalculatorAnswer{qocalcobj.result, qocalcobj.valid}; }
};

// Number text for the calculator's display (the run time's plain format).
std::string calc_text(double x);

}  // namespace vt::forms

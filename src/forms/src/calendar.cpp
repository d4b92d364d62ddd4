/*
 * Keeps the state behind a month calendar and a push-button calculator. In the calendar, qoseldate
 * drives the grid: a header press moves it by a month or a year and the 42 cells are computed
 * again, while a pick or a cancel sets released and hands the outcome to variables the caller
 * declared. The calculator is a small state machine fed one key at a time; its steps share the
 * display text, an accumulator and a pending operator until OK or CANCEL sets done.
 */
#include "vt/forms/calendar.h"

#include <cmath>
#include <cstdlib>

#include "vt/context.h"
#include "vt/latin1.h"
#include "vt/messages/dates.h"
#include "vt/numfmt.h"

namespace vt::forms {

namespace {

constexpr ui::Rgb kRed{255, 0, 0};

// Sets a variable the caller declared, only when it holds a value of that kind.
void set_declared(const char* name, const Value& v) {
  Context& c = rt();
  if (!c.has_var(name)) return;
  auto now = c.get_var(name);
  if (now && now->type() == v.type()) (void)c.set_var(name, v);
}
constexpr ui::Rgb kBlack{0, 0, 0};

// A Sunday: the weekday names are taken from the days of its week, by their
// weekday numbers, not from a date text read under the two-digit-year rule.
Date reference_sunday() { return Date::ymd(2000, 1, 2); }

}  // namespace

// ---- QoCalendar ---------------------------------------------------------------

QoCalendar::QoCalendar(int top, int left, Date date, Date today) {
  qoidiom = rt().qo_msgl;
  Date d = date;
  if (d.empty()) {
    d = today;
    // With no starting date the grid opens on today, but the answer stays empty, so a cancel hands
    // back an empty date rather than today.
    qoretdate = Date();
  } else {
    qoretdate = date;
  }
  Top = top;
  Left = left;
  qocurrdate = d;
  qoseldate = d;
  qocalendarerror = 1;
  set_declared("qocalendarerror", Value(1));
  if (qobuttonstop > 20) layout_header();
  CreateDays(qobuttonstop);
  fill_days();
  qoseldatec = DateToM(qoseldate);
  qoselyearc = DateToY(qoseldate);
}

void QoCalendar::layout_header() {
  // The month group and the year group each put two arrows around a box. They meet at Width -
  // qoyearrightpos, the same x at which header_press splits the header, so the two must change
  // together.
  line_top = qotbheight - 1;
  month_box = Rect{qobwidth, 0, Width - qoyearrightpos - 2 * qobwidth, qotbheight};
  month_down = Rect{0, 1, qobwidth, qotbheight - 2};
  month_up = Rect{month_box.left + month_box.width, 1, qobwidth, qotbheight - 2};
  year_box = Rect{month_box.width + 3 * qobwidth, 0, qoyearrightpos - 2 * qobwidth, qotbheight};
  year_down = Rect{year_box.left - qobwidth, 1, qobwidth, qotbheight - 2};
  year_up = Rect{year_box.left + year_box.width, 1, qobwidth, qotbheight - 2};
}

void QoCalendar::CreateDays(int top) {
  const int w = Width / 7;
  const Date sunday = reference_sunday();
  for (int i = 1; i <= 7; ++i) {
    WeekdayLabel& l = weekdays[static_cast<std::size_t>(i - 1)];
    l.name = "QOL" + std::to_string(i);
    l.caption = vt::alltrim(qofcdow(sunday.add_days(i - 1), qoidiom)).substr(0, 3);
    l.rect = Rect{(i - 1) * w, top, w, 20};
  }
}

Date QoCalendar::first_cell(Date d) {
  if (d.empty()) return Date();
  // n is the weekday number of the previous month's last day, 1 to 7 with Sunday as 1. For Friday
  // 15 March 2024 it is 6 - 15 % 7 = 5, a Thursday, and 29 February plus 1 - 5 days gives Sunday
  // 25 February. The grid thus opens with one to seven days of the previous month, and 7 + 31 days
  // still fit in 42 cells.
  int n = d.dow() - d.day() % 7;
  if (n < 1) n += 7;
  return qofeom(qofaddmt(d, -1)).add_days(1 - n);
}

void QoCalendar::fill_days() {
  const Date first = first_cell(qoseldate);
  const int bw = Width / 7;
  const int bh = 20;
  qodatefocus.clear();
  for (int i = 1; i <= 42; ++i) {
    DayButton& b = days[static_cast<std::size_t>(i - 1)];
    b.name = "QOB" + std::to_string(i);
    b.qodate = first.add_days(i - 1);
    b.caption = b.qodate.empty() ? std::string() : std::to_string(b.qodate.day());
    b.rect = Rect{((i - 1) % 7) * bw, ((i - 1) / 7) * bh + qobuttonstop + 20, bw, bh};
    // Red marks the date the calendar opened on, not the current selection: qocurrdate stays put
    // while the user browses, and qodatefocus stays empty when that date is off the grid.
    if (!b.qodate.empty() && b.qodate == qocurrdate) {
      b.forecolor = kRed;
      qodatefocus = b.name;
    } else {
      b.forecolor = kBlack;
    }
  }
  const Rect& last = days.back().rect;
  Height = last.top + last.height;
  Width = 7 * bw;
}

void QoCalendar::RebuildCalendar() {
  fill_days();
  qoseldatec = DateToM(qoseldate);
  qoselyearc = DateToY(qoseldate);
}

std::string QoCalendar::DateToMY(Date d) const {
  return vt::alltrim(qofcdow(d, "eng")) + ", " + DateToM(d) + " " + std::to_string(d.day()) + ", " + DateToY(d);
}

std::string QoCalendar::DateToM(Date d) const { return vt::alltrim(qofcmnth(d, qoidiom)); }

std::string QoCalendar::DateToY(Date d) const { return d.empty() ? std::string() : std::to_string(d.year()); }

void QoCalendar::month_back() {
  Date d = qofaddmt(qoseldate, -1);
  if (d.empty()) return;
  qoseldate = d;
  RebuildCalendar();
}

void QoCalendar::month_forward() {
  Date d = qofaddmt(qoseldate, 1);
  if (d.empty()) return;
  qoseldate = d;
  RebuildCalendar();
}

void QoCalendar::year_back() {
  Date d = qofaddyr(qoseldate, -1);
  if (d.empty()) return;
  qoseldate = d;
  RebuildCalendar();
}

void QoCalendar::year_forward() {
  Date d = qofaddyr(qoseldate, 1);
  if (d.empty()) return;
  qoseldate = d;
  RebuildCalendar();
}

bool QoCalendar::header_press(int x, int y, bool right_button) {
  if (y < 0 || y >= qobuttonstop) return false;
  const Date before = qoseldate;
  // Left presses step back and right presses step forward; the whole part on each side of the
  // split reacts, not just the arrow boxes.
  if (x < Width - qoyearrightpos) right_button ? month_forward() : month_back();
  else right_button ? year_forward() : year_back();
  return qoseldate != before;
}

void QoCalendar::pick(int button) {
  if (button < 1 || button > 42) return;
  const Date d = days[static_cast<std::size_t>(button - 1)].qodate;
  if (d.empty()) return;
  qoseldate = d;
  // Browsing moves qoseldate alone; qoretdate, the answer, changes here.
  qoretdate = d;
  qoseldatec = DateToM(d);
  qoselyearc = DateToY(d);
  released = true;
  set_declared("qoselecteddate", Value(qoretdate));
}

void QoCalendar::cancel() {
  // 0 stands for a cancel; a pick leaves the constructor's 1 in place.
  qocalendarerror = 0;
  released = true;
  set_declared("qocalendarerror", Value(0));
  set_declared("qoselecteddate", Value(qoretdate));
}

int QoCalendar::button_of(Date d) const {
  for (int i = 0; i < 42; ++i)
    if (days[static_cast<std::size_t>(i)].qodate == d) return i + 1;
  return 0;
}

// ---- QoCalc -------------------------------------------------------------------------

std::string calc_text(double x) {
  // Negative zero lands here too, so the display holds exactly the 0 that press compares with.
  if (x == 0) return "0";
  return vt::format_plain(x, '.');
}

QoCalc::QoCalc(double start) {
  display_ = calc_text(start);
  result = start;
}

void QoCalc::showcalc(DialogService* dialogs) {
  // A new session: the user starts from what the display shows.
  if (done) {
    done = false;
    fresh_ = true;
  }
  valid = false;
  if (!dialogs || !owner_) {
    done = true;
    return;
  }
  dialogs->calculator(*owner_);
  // A dialog closed without an answer is a cancel.
  if (!done) (void)press("CANCEL");
}

double QoCalc::entry() const { return std::strtod(display_.c_str(), nullptr); }

void QoCalc::apply() {
  const double b = entry();
  double r = acc_;
  switch (op_) {
    case '+': r = acc_ + b; break;
    case '-': r = acc_ - b; break;
    case '*': r = acc_ * b; break;
    case '/':
      if (b == 0) {
        error_ = true;
        display_ = "Error";
        return;
      }
      r = acc_ / b;
      break;
    default: r = b; break;
  }
  if (!std::isfinite(r)) {
    error_ = true;
    display_ = "Error";
    return;
  }
  acc_ = r;
  display_ = calc_text(r);
}

bool QoCalc::press(std::string_view k) {
  if (done) return false;
  if (k == "C") {
    display_ = "0";
    acc_ = 0;
    op_ = 0;
    fresh_ = true;
    error_ = false;
    return true;
  }
  if (k == "CANCEL") {
    valid = false;
    done = true;
    return true;
  }
  // C and CANCEL are handled above, so they still work in the error state; OK closes without a
  // valid answer and other keys are refused.
  if (error_) return k == "OK" ? (valid = false, done = true, true) : false;
  if (k.size() == 1 && k[0] >= '0' && k[0] <= '9') {
    if (fresh_ || display_ == "0") display_ = std::string(k);
    else if (display_.size() < 20) display_ += k;
    fresh_ = false;
    return true;
  }
  if (k == ".") {
    if (fresh_) display_ = "0.";
    else if (display_.find('.') == std::string::npos) display_ += '.';
    fresh_ = false;
    return true;
  }
  if (k == "+" || k == "-" || k == "*" || k == "/") {
    // Operators run left to right without precedence: 2 + 3 * 4 = shows 5 at the * and 20 at the
    // end. A second operator typed straight after the first just replaces it.
    if (op_ && !fresh_) apply();
    else if (!op_) acc_ = entry();
    if (error_) return true;
    op_ = k[0];
    fresh_ = true;
    return true;
  }
  if (k == "=") {
    if (op_) {
      // With no second operand the accumulator serves as one: 5 + = gives 10.
      if (fresh_) display_ = calc_text(acc_);
      apply();
      op_ = 0;
    }
    fresh_ = true;
    return true;
  }
  if (k == "%") {
    const double e = entry();
    // With an operator pending, the percentage is taken of the accumulator: 200 + 10 % shows 20,
    // and = then gives 220. Alone, 50 % becomes 0.5.
    display_ = calc_text(op_ ? acc_ * e / 100 : e / 100);
    fresh_ = false;
    return true;
  }
  if (k == "+/-") {
    if (display_ != "0") display_ = display_[0] == '-' ? display_.substr(1) : "-" + display_;
    return true;
  }
  if (k == "CE") {
    display_ = "0";
    fresh_ = true;
    return true;
  }
  if (k == "BS") {
    if (fresh_) return true;
    display_.pop_back();
    if (display_.empty() || display_ == "-") display_ = "0";
    return true;
  }
  if (k == "OK") {
    // OK completes a pending operation first, so 2 + 3 OK answers 5.
    if (op_) {
      apply();
      op_ = 0;
    }
    if (error_) {
      valid = false;
    } else {
      result = entry();
      valid = true;
    }
    done = true;
    return true;
  }
  return false;
}

}  // namespace vt::forms

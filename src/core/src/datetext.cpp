/*
 * Converts dates and times to text and back under the run-time settings for order, mark, century
 * and clock. Reading splits the text into groups of digits, assigns them by the order in force and
 * leaves the calendar check to Date and DateTime. Text that does not fit yields an empty value,
 * not an error.
 */
#include "vt/datetext.h"

#include <cstdio>
#include <vector>

#include "vt/latin1.h"

namespace vt {
namespace {

std::string two(int n) {
  // The remainder cuts a year to its last two digits: 2003 gives "03".
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n % 100);
  return b;
}

std::string four(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%04d", n % 10000);
  return b;
}

struct Groups {
  std::vector<std::string> g;
  std::size_t end = 0;  // offset after the last digit consumed
};

// Up to `want` groups of digits from the start of the text.
Groups digit_groups(std::string_view t, std::size_t want) {
  // Any run of characters other than letters and digits separates, so "5/7/2003" and "5-7-2003"
  // read alike whatever mark is set. "05072003" is a single group and so no date.
  Groups r;
  std::size_t i = 0;
  while (i < t.size() && r.g.size() < want) {
    while (i < t.size() && !is_digit(t[i])) {
      if (is_alpha(t[i])) return r;  // letters are not separators
      ++i;
    }
    std::size_t b = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i > b) {
      r.g.emplace_back(t.substr(b, i - b));
      r.end = i;
    }
  }
  return r;
}

int to_int(const std::string& s) {
  // Six digits at most keep stoi within range; -1 tells the caller to give up. The text must be
  // digits and not empty, as digit_groups() delivers it.
  if (s.size() > 6) return -1;
  return std::stoi(s);
}

}  // namespace

int expand_two_digit_year(int yy, const RuntimeSettings& s) {
  // With century 19 and rollover 50, 50 becomes 1950 and 49 becomes 2049.
  return yy >= s.rollover ? s.century * 100 + yy : (s.century + 1) * 100 + yy;
}

std::string dtoc(Date d, const RuntimeSettings& s) {
  const char m = s.effective_mark();
  const bool empty = d.empty();
  // An empty date keeps its marks and has blanks for digits, so the text is as wide as that of a
  // real date.
  const std::string dd = empty ? "  " : two(d.day());
  const std::string mm = empty ? "  " : two(d.month());
  const std::string yy =
      empty ? std::string(s.century_on ? 4 : 2, ' ') : (s.century_on ? four(d.year()) : two(d.year()));
  switch (s.order()) {
    case DateOrder::MDY: return mm + m + dd + m + yy;
    case DateOrder::DMY: return dd + m + mm + m + yy;
    case DateOrder::YMD: return yy + m + mm + m + dd;
  }
  return {};
}

std::string time_text(int hour, int minute, int second, const RuntimeSettings& s) {
  std::string suffix;
  int h = hour;
  if (s.hours == 12) {
    suffix = hour < 12 ? " AM" : " PM";
    // Hour 0 shows as 12 AM, 12 as 12 PM and 13 as 01 PM.
    h = hour % 12;
    if (h == 0) h = 12;
  }
  std::string r = two(h) + ":" + two(minute);
  if (s.seconds_on) r += ":" + two(second);
  return r + suffix;
}

std::string ttoc(DateTime t, const RuntimeSettings& s) {
  // Unlike dtoc(), an empty value gives no text at all, not even the marks.
  if (t.empty()) return {};
  return dtoc(t.date(), s) + " " + time_text(t.hour(), t.minute(), t.second(), s);
}

Date ctod(std::string_view text, const RuntimeSettings& s) {
  const std::string t = alltrim(text);
  if (t.empty()) return {};
  Groups gr = digit_groups(t, 3);
  if (gr.g.size() != 3) return {};
  // Only blanks may follow the date.
  for (std::size_t i = gr.end; i < t.size(); ++i)
    if (t[i] != ' ') return {};
  int y, m, d;
  std::string ys;
  switch (s.order()) {
    case DateOrder::MDY:
      m = to_int(gr.g[0]);
      d = to_int(gr.g[1]);
      ys = gr.g[2];
      break;
    case DateOrder::DMY:
      d = to_int(gr.g[0]);
      m = to_int(gr.g[1]);
      ys = gr.g[2];
      break;
    case DateOrder::YMD:
    default:
      ys = gr.g[0];
      m = to_int(gr.g[1]);
      d = to_int(gr.g[2]);
      break;
  }
  y = to_int(ys);
  if (y < 0 || m < 0 || d < 0) return {};
  // The number of digits typed decides, not the value: "03" gets a century, "0003" stays year 3.
  if (ys.size() <= 2) y = expand_two_digit_year(y, s);
  return Date::ymd(y, m, d);
}

DateTime ctot(std::string_view text, const RuntimeSettings& s) {
  const std::string t = alltrim(text);
  if (t.empty()) return {};
  Groups gr = digit_groups(t, 3);
  if (gr.g.size() != 3) return {};
  // Passes only the text up to the third group, since ctod() refuses anything but blanks after the
  // date.
  const Date d = ctod(t.substr(0, gr.end), s);
  if (d.empty()) return {};
  std::string rest = alltrim(std::string_view(t).substr(gr.end));
  int h = 0, mi = 0, se = 0;
  if (!rest.empty()) {
    std::string up = upper(rest);
    bool am = false, pm = false;
    // The suffix is accepted whichever clock the settings choose.
    if (up.size() >= 2 && (up.ends_with("AM") || up.ends_with("PM"))) {
      am = up.ends_with("AM");
      pm = !am;
      up = alltrim(up.substr(0, up.size() - 2));
    }
    std::vector<int> parts;
    std::size_t i = 0;
    while (i < up.size()) {
      std::size_t b = i;
      while (i < up.size() && is_digit(up[i])) ++i;
      // Each part needs one or two digits, which also keeps stoi in range.
      if (i == b || i - b > 2) return {};
      parts.push_back(std::stoi(up.substr(b, i - b)));
      if (i < up.size()) {
        if (up[i] != ':') return {};
        ++i;
        // A colon must be followed by another part, so "10:" is refused.
        if (i == up.size()) return {};
      }
    }
    if (parts.empty() || parts.size() > 3) return {};
    h = parts[0];
    if (parts.size() > 1) mi = parts[1];
    if (parts.size() > 2) se = parts[2];
    if (am || pm) {
      if (h < 1 || h > 12) return {};
      // 12 AM is hour 0, and 12 PM stays 12.
      if (am && h == 12) h = 0;
      if (pm && h != 12) h += 12;
    }
  }
  // Without a time the result is midnight. Values such as minute 75 are turned away here.
  return DateTime::of(d, h, mi, se);
}

}  // namespace vt

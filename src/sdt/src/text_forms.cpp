/*
 * Writes dates and date-times as text and reads dates, date-times and numbers back. The writers
 * give year-first text, with slashes or in ISO form, and turn an empty value into a blank mask or
 * empty text. The readers drop surrounding or leading blanks, check characters by fixed position
 * or one by one, and answer with an empty value or 0, not an error, when the text does not fit.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vt/sdt/xsdt.h"

namespace vt::sdt {

namespace {
std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}
std::string four(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04d", v);
  return b;
}
// Sets out only when all n characters at position at are digits, so after a failed call the
// caller's initial 0 still stands.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}
}  // namespace

bool is_blank_text(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

std::string sdt_date_text(Date d) {
  if (d.empty()) return "    /  /  ";
  return four(d.year()) + "/" + two(d.month()) + "/" + two(d.day());
}

std::string sdt_datetime_text(DateTime t) {
  if (t.empty()) return "    /  /     :  ";
  return sdt_date_text(t.date()) + " " + two(t.hour()) + ":" + two(t.minute());
}

std::string iso_date(Date d) {
  if (d.empty()) return {};
  return four(d.year()) + "-" + two(d.month()) + "-" + two(d.day());
}

std::string iso_datetime(DateTime t, std::string_view zone) {
  if (t.empty()) return {};
  return iso_date(t.date()) + "T" + two(t.hour()) + ":" + two(t.minute()) + ":" + two(t.second()) + std::string(zone);
}

Date read_year_first_date(std::string_view s) {
  s = trim(s);
  int y = 0, m = 0, d = 0;
  // The blank mask of sdt_date_text trims to four characters, so it reads back as an empty date.
  if (s.size() < 10 || !digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d)) return {};
  // Both separators must be alike: "2024/03-05" gives an empty date.
  if (!((s[4] == '/' && s[7] == '/') || (s[4] == '-' && s[7] == '-'))) return {};
  return Date::ymd(y, m, d);
}

DateTime read_year_first_datetime(std::string_view s) {
  s = trim(s);
  Date d = read_year_first_date(s.substr(0, std::min<std::size_t>(10, s.size())));
  if (d.empty()) return {};
  int h = 0, mi = 0, se = 0;
  if (s.size() > 10 && (s[10] == ' ' || s[10] == 'T')) {
    // A malformed time costs only the time: "2024-03-05 14:7" has 15 characters and gives the date
    // alone, while "2024-03-05T14:07:09Z" gives 14, 7 and 9, the suffix ignored.
    if (!digits(s, 11, 2, h) || s.size() < 16 || s[13] != ':' || !digits(s, 14, 2, mi)) return DateTime::of(d);
    if (s.size() >= 19 && s[16] == ':') (void)digits(s, 17, 2, se);
  }
  return DateTime::of(d, h, mi, se);
}

double read_leading_number(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  std::string num;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) num.push_back(s[i++]);
  bool any = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    num.push_back(s[i++]);
    any = true;
  }
  if (i < s.size() && s[i] == '.') {
    num.push_back(s[i++]);
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      num.push_back(s[i++]);
      any = true;
    }
  }
  if (!any) return 0;
  if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    std::string ex = "e";
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ex.push_back(s[j++]);
    bool exd = false;
    // The size counts the "e" and a sign, so at most five exponent digits are taken, or four after
    // a sign.
    while (j < s.size() && s[j] >= '0' && s[j] <= '9' && ex.size() < 6) {
      ex.push_back(s[j++]);
      exd = true;
    }
    if (exd) num += ex;
  }
  // from_chars ignores the process locale: the point is always the separator.
  const char* b = num.c_str();
  // from_chars does not accept a leading plus sign.
  if (*b == '+') ++b;
  double v = 0;
  auto res = std::from_chars(b, num.c_str() + num.size(), v);
  // Out of range counts as unreadable: "1e999" gives 0.
  if (res.ec != std::errc() || !std::isfinite(v)) return 0;
  return v;
}

}  // namespace vt::sdt

/*
 * Does calendar arithmetic on day serials, with a time of day in seconds beside them for DateTime.
 * Calendar dates pass through a day count based on 1970-01-01 and are shifted to the serial by a
 * constant offset. Bad input or a result outside the supported years gives the empty value instead
 * of an error, and the empty value carries through later steps, so callers test for it at the end.
 */
#include "vt/date.h"

#include <cstdio>
#include <ctime>

namespace vt {
namespace {

// Days from civil, after H. Hinnant's public-domain algorithm; day 1 is 0001-01-01.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps the month lengths regular.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March becomes month 0 and February 11; the -3 relies on unsigned wrap-around. (153 * mp + 2) /
  // 5 gives the days before a month: for April, 155 / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;  // 1970-01-01 = 0
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days so that 365 divides evenly. The last day of an era, 146096, becomes
  // 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Undoes the shift of the year for January and February.
  y = static_cast<int>(yy + (m <= 2));
}

// The offset is -719163, so 1970-01-01 has the serial 719163.
constexpr std::int64_t kEpochOffset = days_from_civil(1, 1, 1) - 1;  // serial = unix days - offset
constexpr std::int32_t kMinSerial = static_cast<std::int32_t>(days_from_civil(kMinYear, 1, 1) - kEpochOffset);
constexpr std::int32_t kMaxSerial = static_cast<std::int32_t>(days_from_civil(kMaxYear, 12, 31) - kEpochOffset);

}  // namespace

bool is_leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Keeps the table index in range; the 0 also makes any day invalid for such a month.
  if (m < 1 || m > 12) return 0;
  return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

bool is_valid_ymd(int y, int m, int d) {
  return y >= kMinYear && y <= kMaxYear && m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m);
}

// Does not roll over: 29 February 2003 gives the empty date, not 1 March.
Date Date::ymd(int y, int m, int d) {
  if (!is_valid_ymd(y, m, d)) return {};
  return Date(
      static_cast<std::int32_t>(days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kEpochOffset));
}

Date Date::from_serial(std::int32_t s) {
  if (s < kMinSerial || s > kMaxSerial) return {};
  return Date(s);
}

Date Date::today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0.
  return ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

void Date::split(int& y, int& m, int& d) const {
  if (empty()) {
    // The zeros are what year(), month() and day() return for an empty date.
    y = m = d = 0;
    return;
  }
  civil_from_days(serial_ + kEpochOffset, y, m, d);
}

int Date::year() const {
  int y, m, d;
  split(y, m, d);
  return y;
}
int Date::month() const {
  int y, m, d;
  split(y, m, d);
  return m;
}
int Date::day() const {
  int y, m, d;
  split(y, m, d);
  return d;
}

int Date::dow() const {
  if (empty()) return 0;
  // 1970-01-01 (unix day 0) was a Thursday (5).
  const std::int64_t z = serial_ + kEpochOffset;
  // % keeps the sign, so dates before 1970 need the + 7. Unix day -1 gives (-1 + 7 + 4) % 7 = 3,
  // returned as 4, a Wednesday.
  const std::int64_t w = ((z % 7) + 7 + 4) % 7;  // 0 = Sunday
  return static_cast<int>(w) + 1;
}

int Date::doy() const {
  if (empty()) return 0;
  return static_cast<int>(serial_ - ymd(year(), 1, 1).serial_ + 1);
}

Date Date::add_days(std::int64_t days) const {
  if (empty()) return {};
  // Added in 64 bits, so that the range test sees the true sum and not one wrapped to 32 bits.
  const std::int64_t s = std::int64_t(serial_) + days;
  if (s < kMinSerial || s > kMaxSerial) return {};
  return Date(static_cast<std::int32_t>(s));
}

std::string Date::iso() const {
  if (empty()) return {};
  int y, m, d;
  split(y, m, d);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

DateTime DateTime::of(Date d, int h, int mi, int s) {
  if (d.empty() || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return {};
  DateTime t;
  t.date_ = d;
  t.secs_ = h * 3600 + mi * 60 + s;
  return t;
}

DateTime DateTime::of(int y, int mo, int d, int h, int mi, int s) { return of(Date::ymd(y, mo, d), h, mi, s); }

DateTime DateTime::now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return of(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

DateTime DateTime::add_seconds(std::int64_t seconds) const {
  if (empty()) return {};
  std::int64_t total = std::int64_t(secs_) + seconds;
  std::int64_t days = total / 86400;
  std::int64_t rest = total % 86400;
  // Division rounds toward zero, so a negative rest borrows a day: 00:00:10 less 20 seconds gives
  // rest -10, which becomes 86390, or 23:59:50 the day before.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  Date d = date_.add_days(days);
  if (d.empty()) return {};
  DateTime r;
  r.date_ = d;
  r.secs_ = static_cast<std::int32_t>(rest);
  return r;
}

// The seconds part may be negative: 00:00:10 minus 23:59:50 of the day before is 86400 + (10 -
// 86390) = 20.
std::int64_t DateTime::minus(DateTime other) const { return date_.minus(other.date_) * 86400 + (secs_ - other.secs_); }

std::string DateTime::iso() const {
  if (empty()) return {};
  char buf[48];
  std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", hour(), minute(), second());
  return date_.iso() + buf;
}

}  // namespace vt

// The run time's date and datetime values.
//
// A Date is either empty (the run time's blank date, written {} by generated
// code) or a day of the proleptic Gregorian calendar between 1 January 100 and
// 31 December 9999.  The empty date is distinct from the minimum date
// 0100-01-01.  A DateTime is a Date plus seconds of the day; it is empty when
// its date is empty.  A DateTime on the minimum date with another time stands
// for a time of day without a date (see the data adapters).
//
// Arithmetic that would leave the range gives the empty value, never a wrapped
// or undefined one.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace vt {

inline constexpr int kMinYear = 100;
inline constexpr int kMaxYear = 9999;

bool is_leap_year(int year);
int days_in_month(int year, int month);  // 0 for a month outside 1..12
// Whether year/month/day is a day the run time can hold (years 100..9999).
bool is_valid_ymd(int year, int month, int day);

class Date {
 public:
  constexpr Date() = default;  // the empty date

  // The date of year/month/day, or the empty date when it is not a valid day
  // in 100..9999.
  static Date ymd(int year, int month, int day);
  // From a serial day number (days since 0001-01-01 plus one); empty outside range.
  static Date from_serial(std::int32_t serial);
  static Date min() { return ymd(kMinYear, 1, 1); }
  static Date max() { return ymd(kMaxYear, 12, 31); }
  // Today in the local time zone.
  static Date today();

  bool empty() const { return serial_ == 0; }
  // Days since 0001-01-01 plus one (so 0001-01-01 is 1); 0 for the empty date.
  std::int32_t serial() const { return serial_; }

  int year() const;   // 0 for the empty date
  int month() const;  // 0 for the empty date
  int day() const;    // 0 for the empty date
  void split(int& y, int& m, int& d) const;
  // Day of the week, 1 = Sunday .. 7 = Saturday (0 for the empty date).
  int dow() const;
  // Day of the year, 1..366 (0 for empty).
  int doy() const;

  // Adds days; the empty date stays empty and a result outside range is empty.
  Date add_days(std::int64_t days) const;
  // Days from `other` to this date (this - other); both must be non-empty.
  std::int64_t minus(Date other) const { return std::int64_t(serial_) - other.serial_; }

  bool is_min() const { return serial_ == min().serial_; }

  // Order: the empty date sorts before every date.
  auto operator<=>(const Date&) const = default;
  bool operator==(const Date&) const = default;

  // "YYYY-MM-DD" (or "" for the empty date); for logs and tests.
  std::string iso() const;

 private:
  explicit constexpr Date(std::int32_t s) : serial_(s) {}
  std::int32_t serial_ = 0;
};

class DateTime {
 public:
  constexpr DateTime() = default;  // the empty datetime

  // From a date and a time; empty when the date is empty or the time invalid.
  static DateTime of(Date d, int hour = 0, int minute = 0, int second = 0);
  static DateTime of(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  static DateTime min() { return of(Date::min()); }
  // Now in the local time zone, whole seconds.
  static DateTime now();

  bool empty() const { return date_.empty(); }
  Date date() const { return date_; }
  int hour() const { return secs_ / 3600; }
  int minute() const { return secs_ / 60 % 60; }
  int second() const { return secs_ % 60; }
  int seconds_of_day() const { return secs_; }

  // Adds seconds, carrying into the date; out of range gives empty.
  DateTime add_seconds(std::int64_t seconds) const;
  // Seconds from `other` to this.
  std::int64_t minus(DateTime other) const;

  bool is_min() const { return date_.is_min() && secs_ == 0; }

  auto operator<=>(const DateTime&) const = default;
  bool operator==(const DateTime&) const = default;

  // "YYYY-MM-DD hh:mm:ss" (or ""); for logs and tests.
  std::string iso() const;

 private:
  Date date_;
  std::int32_t secs_ = 0;
};

}  // namespace vt

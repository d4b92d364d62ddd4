/*
 * Checks calendar arithmetic and the text forms of dates and times against literal expected
 * values. The Date tests build days from year, month and day and step through them, and the
 * DateTime test carries seconds across midnight. The DateText tests pass a settings object to the
 * reading and writing functions, so format, century, separator and clock rules travel with each
 * call and are changed between calls. Impossible or malformed input is expected to give an empty
 * value.
 */
#include <gtest/gtest.h>

#include "vt/date.h"
#include "vt/datetext.h"

using vt::Date;
using vt::DateTime;

TEST(Date, EveryDayOfTheRangeRoundTripsAndWeekdaysAdvance) {
  Date d = Date::min();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.year(), 100);
  int prev_dow = d.dow();
  int count = 0;
  // Two independent paths walk the same calendar: d moves only by add_days, while x is built
  // afresh from year, month and day. A wrong leap year in either one shows up as a mismatch on the
  // next day.
  for (int y = 100; y <= 9999; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int day = 1; day <= vt::days_in_month(y, m); ++day) {
        Date x = Date::ymd(y, m, day);
        ASSERT_EQ(x, d) << y << "-" << m << "-" << day;
        int yy, mm, dd;
        x.split(yy, mm, dd);
        ASSERT_TRUE(yy == y && mm == m && dd == day);
        if (count++ > 0) {
          // Weekdays run from 1 (Sunday) to 7 (Saturday), so 3 becomes 4 and 7 % 7 + 1 wraps to 1.
          ASSERT_EQ(x.dow(), prev_dow % 7 + 1);
        }
        prev_dow = x.dow();
        d = d.add_days(1);
      }
  EXPECT_TRUE(d.empty()) << "one day past 9999-12-31 leaves the range";
}

TEST(Date, KnownWeekdaysAndLimits) {
  EXPECT_EQ(Date::ymd(2003, 7, 5).dow(), 7);  // Saturday
  EXPECT_EQ(Date::ymd(2000, 3, 1).dow(), 4);  // Wednesday
  EXPECT_EQ(Date::ymd(1970, 1, 1).dow(), 5);  // Thursday
  EXPECT_TRUE(Date::ymd(99, 12, 31).empty());
  EXPECT_TRUE(Date::ymd(2001, 2, 29).empty());
  EXPECT_FALSE(Date::ymd(2000, 2, 29).empty());
  EXPECT_TRUE(Date::ymd(1900, 2, 29).empty());
  EXPECT_TRUE(Date::min().add_days(-1).empty());
  EXPECT_TRUE(Date().add_days(1).empty());
  EXPECT_LT(Date(), Date::min()) << "the empty date sorts first and differs from the minimum";
  EXPECT_NE(Date(), Date::min());
}

TEST(DateTime, SecondsCarryIntoTheDate) {
  DateTime t = DateTime::of(2022, 12, 31, 23, 59, 59);
  EXPECT_EQ(t.add_seconds(1).iso(), "2023-01-01 00:00:00");
  EXPECT_EQ(t.add_seconds(-86400).iso(), "2022-12-30 23:59:59");
  EXPECT_TRUE(DateTime::of(9999, 12, 31, 23, 59, 59).add_seconds(1).empty());
  EXPECT_TRUE(DateTime::of(2022, 1, 1, 24, 0, 0).empty());
  // Time fields left out mean midnight, so this is noon to the next midnight: 12 * 3600 = 43200
  // seconds.
  EXPECT_EQ(DateTime::of(2022, 1, 2).minus(DateTime::of(2022, 1, 1, 12)), 43200);
}

namespace {
vt::RuntimeSettings start_up() {
  vt::RuntimeSettings s;
  s.date_format = vt::DateFormat::British;
  s.century = 19;
  // Two-digit years below 40 fall in the century after 19 and the others in 19 itself: 39 reads as
  // 2039, 40 as 1940.
  s.rollover = 40;
  s.hours = 24;
  return s;
}
}  // namespace

TEST(DateText, ReadsUnderOrderAndCenturyRule) {
  vt::RuntimeSettings s = start_up();
  struct Case {
    vt::DateFormat f;
    const char* text;
    const char* iso;
  };
  const Case cases[] = {
      {vt::DateFormat::British, "01/03/00", "2000-03-01"}, {vt::DateFormat::British, "31/12/39", "2039-12-31"},
      {vt::DateFormat::British, "31/12/40", "1940-12-31"}, {vt::DateFormat::British, "01/03/1900", "1900-03-01"},
      {vt::DateFormat::British, "1.3.2000", "2000-03-01"}, {vt::DateFormat::American, "12/31/05", "2005-12-31"},
      {vt::DateFormat::Ansi, "05.12.31", "2005-12-31"},    {vt::DateFormat::British, "31/02/05", ""},
      {vt::DateFormat::British, "  /  /  ", ""},           {vt::DateFormat::British, "31/12", ""},
      {vt::DateFormat::British, "3l/12/05", ""},           {vt::DateFormat::British, "31/12/05 x", ""},
  };
  for (const auto& c : cases) {
    s.date_format = c.f;
    EXPECT_EQ(vt::ctod(c.text, s).iso(), c.iso) << c.text;
  }
}

TEST(DateText, WritesInOrderWithSeparatorAndCentury) {
  vt::RuntimeSettings s = start_up();
  const Date d = Date::ymd(2003, 7, 5);
  EXPECT_EQ(vt::dtoc(d, s), "05/07/03");
  s.century_on = true;
  EXPECT_EQ(vt::dtoc(d, s), "05/07/2003");
  s.date_format = vt::DateFormat::German;
  EXPECT_EQ(vt::dtoc(d, s), "05.07.2003");
  // An explicit mark replaces the separator that the format brings, and it stays in force for the
  // Ymd format below.
  s.mark = '-';
  EXPECT_EQ(vt::dtoc(d, s), "05-07-2003");
  s.date_format = vt::DateFormat::Ymd;
  EXPECT_EQ(vt::dtoc(d, s), "2003-07-05");
  // An empty date keeps the width of its format: four blanks for the year, two each for month and
  // day.
  EXPECT_EQ(vt::dtoc(Date(), s), "    -  -  ");
}

TEST(DateText, TwelveHourClockRoundTripsNoonAndMidnight) {
  vt::RuntimeSettings s = start_up();
  s.hours = 12;
  s.century_on = true;
  struct Case {
    int h;
    const char* text;
  };
  // Hours 0 and 12 are both written as 12 and differ only in AM or PM; 13 becomes 01 PM.
  const Case cases[] = {
      {0, "12:00:00 AM"}, {12, "12:00:00 PM"}, {1, "01:00:00 AM"}, {13, "01:00:00 PM"}, {23, "11:00:00 PM"}};
  for (const auto& c : cases) {
    const DateTime t = DateTime::of(2020, 5, 17, c.h, 0, 0);
    const std::string text = vt::ttoc(t, s);
    EXPECT_EQ(text, std::string("17/05/2020 ") + c.text);
    EXPECT_EQ(vt::ctot(text, s), t) << text;
  }
  s.hours = 24;
  EXPECT_EQ(vt::ttoc(DateTime::of(2020, 5, 17, 13, 4, 5), s), "17/05/2020 13:04:05");
  EXPECT_EQ(vt::ctot("17/05/2020 13:04", s), DateTime::of(2020, 5, 17, 13, 4, 0));
  EXPECT_TRUE(vt::ctot("17/05/2020 25:00", s).empty());
  EXPECT_TRUE(vt::ctot("17/05/2020 13 PM", s).empty());
  EXPECT_EQ(vt::ctot("17/05/2020", s), DateTime::of(2020, 5, 17));
}

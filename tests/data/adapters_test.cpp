// The value adapters' text rules, without a driver (the round trip through
// every real driver is in library_test.cpp).
#include <gtest/gtest.h>

#include "vt/data/adapters.h"

namespace vt {
namespace {

// The empty date and Date::min() share the text 0001-01-01, so the written form cannot tell them
// apart. Years are padded to four digits: 100 gives 0100.
TEST(Adapters, DatesAreWrittenInTheDatabaseForm) {
  struct Case {
    Date in;
    const char* want;
  } cases[] = {
      {Date(), "0001-01-01"},
      {Date::min(), "0001-01-01"},
      {Date::ymd(100, 1, 2), "0100-01-02"},
      {Date::ymd(2003, 7, 5), "2003-07-05"},
      {Date::ymd(9999, 12, 31), "9999-12-31"},
  };
  for (const auto& c : cases) EXPECT_EQ(qo_date_to_Str(c.in), c.want) << c.in.iso();
}

// A time of day survives beside the minimum date, so 10:30 without a date gets a text that differs
// from the one of the empty value.
TEST(Adapters, DatetimesAreWrittenInTheDatabaseForm) {
  struct Case {
    DateTime in;
    const char* want;
  } cases[] = {
      {DateTime(), "0001-01-01 00:00:00"},
      {DateTime::min(), "0001-01-01 00:00:00"},
      {DateTime::of(Date::min(), 10, 30, 0), "0001-01-01 10:30:00"},  // a time of day without a date
      {DateTime::of(2005, 1, 1, 8, 0, 0), "2005-01-01 08:00:00"},
      {DateTime::of(2022, 12, 31, 23, 59, 59), "2022-12-31 23:59:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(qo_datetime_to_Str(c.in), c.want) << c.in.iso();
}

// The rows 0099-12-31 and 0100-01-01 stand on the two sides of a limit: the first reads as empty,
// the second as Date::min(). As Date::min() is written with year 1, it comes back from its own
// text as the empty date.
TEST(Adapters, DateTextsAreReadByTheEmptyAndMinimumRules) {
  struct Case {
    std::string in;
    Date want;
  } cases[] = {
      {"0001-01-01", Date()},
      {"0099-12-31", Date()},
      {"0100-01-01", Date::min()},
      {"2003-07-05", Date::ymd(2003, 7, 5)},
      {"2003-07-05 10:00:00", Date::ymd(2003, 7, 5)},  // only the date part counts
      {"", Date()},
      {"          ", Date()},
      {std::string("\0\0\0\0\0\0\0\0\0\0", 10), Date()},  // NUL counts as blank
      {std::string(24, ' '), Date()},                     // the untouched read buffer
      {"2005-02-30", Date()},                             // no such day
  };
  for (const auto& c : cases) EXPECT_EQ(qo_str_to_date(c.in), c.want) << '"' << c.in << '"';
}

// On the date 0001-01-01 the time decides: midnight makes the whole value empty, 10:30:00 is kept
// on the minimum date. A text without a time reads as midnight of its day.
TEST(Adapters, DatetimeTextsAreReadByTheEmptyAndMinimumRules) {
  struct Case {
    std::string in;
    DateTime want;
  } cases[] = {
      {"0001-01-01 00:00:00", DateTime()},
      {"0050-06-01 00:00:00", DateTime()},
      {"0001-01-01 10:30:00", DateTime::of(Date::min(), 10, 30, 0)},
      {"2005-00-00 08:00:00", DateTime::of(2005, 1, 1, 8, 0, 0)},  // month and day raised to 1
      {"2005-07-05 23:59:59", DateTime::of(2005, 7, 5, 23, 59, 59)},
      {"2005-07-05", DateTime::of(2005, 7, 5)},
      {"", DateTime()},
      {std::string("\0\0\0", 3), DateTime()},
  };
  for (const auto& c : cases) EXPECT_EQ(qo_str_to_datetime(c.in), c.want) << '"' << c.in << '"';
}

// The minimum datetime needs both parts at their minimum, so 10:30 on the minimum date does not
// count as one. The empty date is not the minimum date either, though both are written alike.
TEST(Adapters, TimeOfDayRoundTripsThroughTheText) {
  const DateTime t = qo_str_to_datetime("0001-01-01 10:30:00");
  EXPECT_TRUE(t.date().is_min());
  EXPECT_FALSE(qo_is_mindatetime(t));
  EXPECT_EQ(qo_datetime_to_Str(t), "0001-01-01 10:30:00");
  EXPECT_TRUE(qo_is_mindate(Date::min()));
  EXPECT_FALSE(qo_is_mindate(Date()));
  EXPECT_TRUE(qo_is_mindatetime(DateTime::min()));
}

// No text passes both checks: a bare date is no datetime, and a date with a time is no date. The
// form is strict, with two-digit months and days and nothing after the end. The calendar counts
// too: 2000 is a leap year, 1900 is not. Year 1 must pass, since the empty date is written with
// it.
TEST(Adapters, DateParametersMustBeRealDays) {
  struct Case {
    const char* text;
    bool date, datetime;
  } cases[] = {
      {"0001-01-01", true, false},
      {"2000-02-29", true, false},
      {"1900-02-29", false, false},
      {"2003-13-01", false, false},
      {"2003-7-5", false, false},
      {"2003-07-05x", false, false},
      {"03/07/2005", false, false},
      {"0000-01-01", false, false},
      {"2003-07-05 23:59:59", false, true},
      {"2003-07-05 24:00:00", false, false},
      {"2003-07-05T10:00:00", false, false},
      {"0001-01-01 00:00:00", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(data::is_db_date_text(c.text), c.date) << c.text;
    EXPECT_EQ(data::is_db_datetime_text(c.text), c.datetime) << c.text;
  }
}

// An empty value counts as readable; false is for a text with content that yields no value. The
// two checks can differ on one text: 2005-00-00 08:00:00 fails as a date but passes as a datetime,
// whose reader raises month and day to 1, while 2005-07-05 25:00:00 passes as a date because the
// hour is not looked at.
TEST(Adapters, TextsFromTheDatabaseThatGiveNoDateAreTold) {
  struct Case {
    std::string text;
    bool date, datetime;
  } cases[] = {
      {"", true, true},
      {std::string(24, ' '), true, true},
      {"0001-01-01", true, true},
      {"0000-00-00 00:00:00", true, true},  // a server's zero date: the empty value
      {"2005-00-00 08:00:00", false, true},
      {"2005-07-05 10:00:00.250", true, true},
      {"2005-02-30", false, false},
      {"garbage", false, false},
      {"20a5-01-01", false, false},
      {"2005-07-05 25:00:00", true, false},
      {"0001-01-01 10:61:00", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(data::is_readable_date_text(c.text), c.date) << '"' << c.text << '"';
    EXPECT_EQ(data::is_readable_datetime_text(c.text), c.datetime) << '"' << c.text << '"';
  }
}

TEST(Adapters, NumbersAreFilledWithZeros) {
  EXPECT_EQ(qo_str_fill(7, 2), "07");
  EXPECT_EQ(qo_str_fill(2005, 4), "2005");
  EXPECT_EQ(qo_str_fill(3.6, 3), "004");  // rounded as the fixed-width conversion rounds
  // Five digits do not fit in three places, so the field shows asterisks and not a shortened,
  // wrong number.
  EXPECT_EQ(qo_str_fill(12345, 3), "***");
}

TEST(Adapters, TextEndsAtItsFirstNul) {
  // The explicit length is needed: built from the bare literal, the string would already end at
  // the NUL and the test would prove nothing.
  EXPECT_EQ(qo_lvchar_to_char(std::string("abc\0def", 7)), "abc");
  EXPECT_EQ(qo_lvchar_to_char(""), "");
  EXPECT_EQ(qo_lvchar_to_char("no nul"), "no nul");
  EXPECT_EQ(qo_lvchar_to_char(std::string("\0x", 2)), "");
}

TEST(Adapters, SetClosableLeavesNegativeHandlesAlone) {
  // Without an initialised library every call with a handle fails; a
  // negative handle is answered 0 before the library is asked.
  EXPECT_EQ(QO_DB_SetClosable(-1), kOk);
  // Zero is a possible handle, so this call does reach the library and gets its failure.
  EXPECT_NE(QO_DB_SetClosable(0), kOk);
  Handle16 out = 42;
  EXPECT_FALSE(QO_DB_StmtIsDef(0, "P1", out));
  EXPECT_EQ(out, 42);  // untouched when not declared
  EXPECT_FALSE(QO_DB_StmtIsBound(0));
}

}  // namespace
}  // namespace vt

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "vt/datetext.h"
#include "vt/messages/dates.h"

using vt::Date;
using vt::DateTime;
using vt::Value;

using Dates = MessagesTest;

TEST_F(Dates, QoctodReadsEachOrderAndCenturyRule) {
  struct Case {
    const char* format;
    const char* text;
    Date want;
  } cases[] = {
      {"DMY", "01/03/00", Date::ymd(2000, 3, 1)},
      {"DMY4", "01/03/1900", Date::ymd(1900, 3, 1)},
      {"DMY", "31/12/05", Date::ymd(2005, 12, 31)},
      {"DMY", "31/12/39", Date::ymd(2039, 12, 31)},
      {"DMY", "01/01/40", Date::ymd(1940, 1, 1)},
      {"DMY", "31/12/22", Date::ymd(2022, 12, 31)},
      {"MDY", "12/31/05", Date::ymd(2005, 12, 31)},
      {"YMD", "05/12/31", Date::ymd(2005, 12, 31)},
      {"ymd4", "2005.12.31", Date::ymd(2005, 12, 31)},
      {"XYZ", "31/12/05", Date::ymd(2005, 12, 31)},  // keeps the current (British) order
      {"", "31/12/05", Date::ymd(2005, 12, 31)},
      {"DMY", "31/02/05", Date()},
      {"DMY", "", Date()},
      {"DMY", "not a date", Date()},
      {"DMY4", "01/03/00", Date()},  // four-digit years: year 0 is no date
      {"DMY4", "01/03/0150", Date::ymd(150, 3, 1)},
      {"DMY4", "31/12/9999", Date::ymd(9999, 12, 31)},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::qoctod(c.format, c.text), c.want) << c.format << " " << c.text;
}

TEST_F(Dates, QoctodLeavesOrderAndCenturyDisplayAsTheyWere) {
  auto& s = vt::rt().set;
  s.date_format = vt::DateFormat::American;
  s.century_on = true;
  EXPECT_EQ(vt::qoctod("DMY", "01/03/00"), Date::ymd(2000, 3, 1));
  EXPECT_EQ(s.date_format, vt::DateFormat::American);
  EXPECT_TRUE(s.century_on);
  EXPECT_EQ(vt::qoctod("MDY4", "03/01/2000"), Date::ymd(2000, 3, 1));
  EXPECT_EQ(s.date_format, vt::DateFormat::American);
}

TEST_F(Dates, QoYrlmtMovesTheTwoDigitYearRule) {
  vt::qo_yrlmt(19, 50);
  EXPECT_EQ(vt::qoctod("DMY", "01/01/45"), Date::ymd(2045, 1, 1));
  EXPECT_EQ(vt::qoctod("DMY", "01/01/50"), Date::ymd(1950, 1, 1));
  vt::qo_yrlmt(20, 0);
  EXPECT_EQ(vt::qoctod("DMY", "01/01/45"), Date::ymd(2045, 1, 1));
  EXPECT_EQ(vt::qoctod("DMY", "01/01/00"), Date::ymd(2000, 1, 1));
  vt::qo_yrlmt(19, 40);
  EXPECT_EQ(vt::rt().set.century, 19);
  EXPECT_EQ(vt::rt().set.rollover, 40);
}

TEST_F(Dates, QodtocLayouts) {
  const Date d = Date::ymd(2003, 7, 5);
  struct Case {
    Value type;
    Value sep;
    const char* want;
  } cases[] = {
      {0, Value(), "2003/07/05"}, {1, Value(), "07/05/03"}, {2, Value(), "05/07/03"},
      {3, Value(), "07/05/2003"}, {4, "-", "05-07-2003"},   {5, ".", "03.07.05"},
      {6, "", "20030705"},        {4, 7, "05/07/2003"},  // a separator that is not a text
      {Value(), "-", "05/07/03"},                        // no type: the run time's text, two-digit year
      {"4", Value(), "05/07/03"}, {7, Value(), "05/07/03"}, {-1, Value(), "05/07/03"},
      {2.5, Value(), "05/07/03"},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::qodtoc(d, c.type, c.sep), c.want) << c.type.debug();

  EXPECT_EQ(vt::qodtoc(Date()), "  /  /  ");
  EXPECT_EQ(vt::qodtoc(Date(), 0), "0000/00/00");
  EXPECT_EQ(vt::qodtoc(Date(), 2), "00/00/00");
  EXPECT_EQ(vt::qodtoc(Date::ymd(150, 1, 2), 4), "02/01/0150");
  EXPECT_EQ(vt::qodtoc(Date::ymd(150, 1, 2), 2), "02/01/50");
  EXPECT_EQ(vt::qodtoc(DateTime::of(2003, 7, 5, 10, 0, 0)), "05/07/03");
  EXPECT_EQ(vt::qodtoc(Value("05/07/03")), "  /  /  ");
}

TEST_F(Dates, QodtocWithoutTypeFollowsOrderButNotCenturyDisplay) {
  auto& s = vt::rt().set;
  s.century_on = true;
  s.date_format = vt::DateFormat::German;
  EXPECT_EQ(vt::qodtoc(Date::ymd(2003, 7, 5)), "05.07.03");
  EXPECT_TRUE(s.century_on);
  s.date_format = vt::DateFormat::American;
  EXPECT_EQ(vt::qodtoc(Date::ymd(2003, 7, 5)), "07/05/03");
}

TEST_F(Dates, QodtttocDigitsFormatsAndSeparator) {
  const DateTime t = DateTime::of(2003, 7, 5, 9, 4, 7);
  struct Case {
    Value dd, td, ampm, fmt, sep;
    const char* want;
  } cases[] = {
      {Value(), Value(), Value(), Value(), Value(), "05/07/2003 09:04:07"},
      {Value(), 5, Value(), Value(), Value(), "05/07/2003 09:04"},
      {0, Value(), Value(), Value(), Value(), "09:04:07"},
      {0, 0, Value(), Value(), Value(), "05/07/2003 09:04:07"},
      {8, 2, Value(), Value(), Value(), "05/07/03 09"},
      {10, 0, Value(), Value(), Value(), "05/07/2003 "},
      {9, 8, Value(), Value(), Value(), "09:04:07"},  // no date text for 9 digits
      {10, 8, Value(), 0, "-", "2003-07-05 09:04:07"},
      {10, 8, Value(), 1, Value(), "2003/07/05 09:04:07"},
      {8, 8, Value(), 2, Value(), "07/05/03 09:04:07"},
      {6, 8, Value(), 3, ".", "05.07.2003 09:04:07"},  // any count but 8 has 4-digit years
      {10, 8, Value(), 4, Value(), "09:04:07"},
      {0, 5, Value(), 3, Value(), "09:04"},
      {10, 8, 1, Value(), Value(), "05/07/2003 09:04:07AM"},
      {10, 8, 2, Value(), Value(), "05/07/2003 09:04:07"},
      {10, 8, "x", Value(), Value(), "05/07/2003 09:04:07"},  // not a number: the clock setting (24)
  };
  for (const auto& c : cases)
    EXPECT_EQ(vt::qodtttoc(t, c.dd, c.td, c.ampm, c.fmt, c.sep), c.want)
        << c.dd.debug() << " " << c.td.debug() << " " << c.ampm.debug() << " " << c.fmt.debug();
}

TEST_F(Dates, QodtttocEmptyOrNonDateGivesEmptyText) {
  EXPECT_EQ(vt::qodtttoc(DateTime()), "");
  EXPECT_EQ(vt::qodtttoc(Date()), "");
  EXPECT_EQ(vt::qodtttoc(Value("05/07/2003")), "");
  EXPECT_EQ(vt::qodtttoc(Value(12)), "");
  EXPECT_EQ(vt::qodtttoc(Date::ymd(2003, 7, 5)), "05/07/2003 00:00:00");
}

TEST_F(Dates, QodtttocAmericanOrderPutsMonthFirst) {
  vt::rt().set.date_format = vt::DateFormat::American;
  EXPECT_EQ(vt::qodtttoc(DateTime::of(2003, 7, 5, 9, 4, 7)), "07/05/2003 09:04:07");
}

// Under the 12-hour clock each hour must read back to itself: 12 AM is
// midnight and 12 PM noon, so 0 h and 12 h must not both be "12 AM".
TEST_F(Dates, QodtttocTwelveHourClockReadsBackToTheSameTime) {
  vt::rt().set.hours = 12;
  for (int h = 0; h < 24; ++h) {
    const DateTime t = DateTime::of(2003, 7, 5, h, 30, 15);
    const std::string text = vt::qodtttoc(t);
    EXPECT_EQ(vt::ctot(text, vt::rt().set), t) << text;
  }
  EXPECT_EQ(vt::qodtttoc(DateTime::of(2003, 7, 5, 0, 0, 0)), "05/07/2003 12:00:00AM");
  EXPECT_EQ(vt::qodtttoc(DateTime::of(2003, 7, 5, 12, 0, 0)), "05/07/2003 12:00:00PM");
  EXPECT_EQ(vt::qodtttoc(DateTime::of(2003, 7, 5, 23, 59, 0), 0, 5), "11:59PM");
  EXPECT_EQ(vt::qodtttoc(DateTime::of(2003, 7, 5, 11, 0, 0), 0, 2), "11AM");
}

TEST_F(Dates, QofeomLastDayOfMonth) {
  EXPECT_EQ(vt::qofeom(Date::ymd(2000, 2, 10)), Date::ymd(2000, 2, 29));
  EXPECT_EQ(vt::qofeom(Date::ymd(1900, 2, 1)), Date::ymd(1900, 2, 28));
  EXPECT_EQ(vt::qofeom(Date::ymd(2005, 4, 30)), Date::ymd(2005, 4, 30));
  EXPECT_EQ(vt::qofeom(Date::ymd(9999, 12, 15)), Date::ymd(9999, 12, 31));
  EXPECT_EQ(vt::qofeom(Date::ymd(9999, 12, 31)), Date::ymd(9999, 12, 31));
  EXPECT_EQ(vt::qofeom(Date::ymd(100, 1, 1)), Date::ymd(100, 1, 31));
  EXPECT_TRUE(vt::qofeom(Date()).empty());
}

TEST_F(Dates, QofaddmtCarriesAndClamps) {
  struct Case {
    Date from;
    long long months;
    Date want;
  } cases[] = {
      {Date::ymd(2005, 11, 15), 3, Date::ymd(2006, 2, 15)},
      {Date::ymd(2005, 5, 31), 1, Date::ymd(2005, 6, 30)},
      {Date::ymd(2005, 1, 15), -13, Date::ymd(2003, 12, 15)},
      {Date::ymd(2004, 1, 31), 1, Date::ymd(2004, 2, 29)},
      {Date::ymd(2005, 1, 31), 1, Date::ymd(2005, 2, 28)},
      {Date::ymd(2005, 3, 31), -1, Date::ymd(2005, 2, 28)},
      {Date::ymd(2005, 12, 31), 0, Date::ymd(2005, 12, 31)},
      {Date::ymd(2005, 12, 31), 12, Date::ymd(2006, 12, 31)},
      {Date::ymd(2005, 1, 1), -1, Date::ymd(2004, 12, 1)},
      {Date::ymd(2005, 1, 1), -12, Date::ymd(2004, 1, 1)},
      {Date::ymd(9999, 11, 30), 1, Date::ymd(9999, 12, 30)},
      // Leaving the years 100..9999 gives the empty date (and must not loop).
      {Date::ymd(9999, 12, 1), 1, Date()},
      {Date::ymd(100, 1, 31), -1, Date()},
      {Date::ymd(2000, 1, 1), 100000, Date()},
      {Date::ymd(2000, 1, 1), -100000, Date()},
      {Date::ymd(2000, 1, 1), 9'000'000'000'000'000'000LL, Date()},
      {Date(), 1, Date()},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::qofaddmt(c.from, c.months), c.want) << c.from.iso() << " " << c.months;
}

TEST_F(Dates, QofaddyrClampsLeapDayAndStaysInRange) {
  EXPECT_EQ(vt::qofaddyr(Date::ymd(2004, 2, 29), 1), Date::ymd(2005, 2, 28));
  EXPECT_EQ(vt::qofaddyr(Date::ymd(2004, 2, 29), 4), Date::ymd(2008, 2, 29));
  EXPECT_EQ(vt::qofaddyr(Date::ymd(2004, 2, 29), -104), Date::ymd(1900, 2, 28));
  EXPECT_EQ(vt::qofaddyr(Date::ymd(2005, 7, 5), -5), Date::ymd(2000, 7, 5));
  EXPECT_TRUE(vt::qofaddyr(Date::ymd(9999, 1, 1), 1).empty());
  EXPECT_TRUE(vt::qofaddyr(Date::ymd(100, 6, 1), -1).empty());
  EXPECT_TRUE(vt::qofaddyr(Date::ymd(2000, 1, 1), -9'000'000'000'000'000'000LL).empty());
  EXPECT_TRUE(vt::qofaddyr(Date(), 1).empty());
}

TEST_F(Dates, DayAndMonthNamesByLanguage) {
  const Date wednesday = Date::ymd(2003, 7, 2);
  EXPECT_EQ(vt::qofcdow(wednesday, "spa"), "Mi\xE9rcoles");
  EXPECT_EQ(vt::qofcdow(wednesday, "SPA "), "Mi\xE9rcoles");  // trimmed and lower-cased
  EXPECT_EQ(vt::qofcdow(wednesday, " spa"), "Mi\xE9rcoles");
  EXPECT_EQ(vt::qofcdow(wednesday, "spanish"), "Mi\xE9rcoles");  // matched by its beginning
  EXPECT_EQ(vt::qofcdow(wednesday, "por"), "Quarta   ");
  EXPECT_EQ(vt::qofcdow(wednesday, "ita"), "Mercoled\xED");
  EXPECT_EQ(vt::qofcdow(wednesday, "eng"), "Wednesday");
  EXPECT_EQ(vt::qofcdow(wednesday, ""), "Wednesday");
  EXPECT_EQ(vt::qofcdow(Date::ymd(2003, 7, 5), "spa"), "Sabado   ");
  EXPECT_EQ(vt::qofcdow(Date::ymd(2003, 7, 6), "ita"), "Domenica ");
  EXPECT_EQ(vt::qofcdow(Date::ymd(2003, 7, 7), "ita"), "Luned\xED   ");
  EXPECT_EQ(vt::qofcdow(Date::ymd(2003, 7, 8), "por"), "Terca    ");

  EXPECT_EQ(vt::qofcmnth(Date::ymd(2003, 9, 1), "spa"), "Setiembre");
  EXPECT_EQ(vt::qofcmnth(Date::ymd(2003, 3, 1), "por"), "Mar\xE7o    ");
  EXPECT_EQ(vt::qofcmnth(Date::ymd(2003, 2, 1), "ita"), "Febbraio ");
  EXPECT_EQ(vt::qofcmnth(Date::ymd(2003, 12, 1), "xx"), "December ");
  EXPECT_EQ(vt::qofcmnth(Date::ymd(2003, 5, 1), "SPA "), "Mayo     ");  // "spa " begins with "spa"
  EXPECT_EQ(vt::qofcmnth(Date::ymd(2003, 5, 1), " spa"), "May      ");  // month codes are not trimmed

  EXPECT_EQ(vt::qofcdow(Date(), "spa"), std::string(9, ' '));
  EXPECT_EQ(vt::qofcmnth(Date(), "spa"), std::string(9, ' '));
  for (int m = 1; m <= 12; ++m)
    for (const char* l : {"spa", "por", "ita", "eng"}) EXPECT_EQ(vt::qofcmnth(Date::ymd(2003, m, 1), l).size(), 9u);
}

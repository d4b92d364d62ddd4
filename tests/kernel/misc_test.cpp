#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "vt/context.h"
#include "vt/kernel/misc.h"

namespace {

// Sets TZ for the test's duration.
class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneScope() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

std::time_t utc(int y, int mo, int d, int h, int mi) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  return timegm(&tm);
}

TEST(IsoDateString, RealOffsetWithItsSign) {
  struct Case {
    const char* tz;
    std::time_t when;
    const char* want;
  } cases[] = {
      {"America/Montevideo", utc(2024, 7, 1, 15, 0), "2024-07-01T12:00:00-03:00"},
      {"Asia/Kolkata", utc(2024, 7, 1, 15, 0), "2024-07-01T20:30:00+05:30"},
      {"UTC", utc(2024, 7, 1, 15, 0), "2024-07-01T15:00:00+00:00"},
      // daylight saving time is applied at that instant
      {"Europe/Madrid", utc(2024, 1, 15, 12, 0), "2024-01-15T13:00:00+01:00"},
      {"Europe/Madrid", utc(2024, 7, 15, 12, 0), "2024-07-15T14:00:00+02:00"},
      {"America/New_York", utc(2024, 7, 15, 12, 0), "2024-07-15T08:00:00-04:00"},
  };
  for (const auto& c : cases) {
    ZoneScope z(c.tz);
    EXPECT_EQ(vt::Iso_DateString(c.when), c.want) << c.tz;
  }
  EXPECT_TRUE(std::regex_match(vt::Iso_DateString(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")));
}

TEST(Buffers, LittleEndianIntegers) {
  EXPECT_EQ(vt::buf2dword(std::string("\x4C\xFF\xFF\xFF", 4)), 0xFFFFFF4Cu);
  EXPECT_EQ(vt::buf2dword(std::string("\x01\x02\x03\x04\x05", 5)), 0x04030201u);
  EXPECT_EQ(vt::buf2word(std::string("\x34\x12", 2)), 0x1234);
  EXPECT_EQ(vt::buf2word("\x7f"), 0x7f);
  EXPECT_EQ(vt::buf2dword(""), 0u);
}

TEST(Scramble, ReversibleOverEveryByteAndPaddedToTen) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string s = vt::xencripta(all);
  ASSERT_EQ(s.size(), 256u);
  std::vector<bool> seen(256, false);
  for (std::size_t i = 0; i < s.size(); ++i) {
    EXPECT_NE(s[i], all[i]) << "every byte changes";
    seen[static_cast<unsigned char>(s[i])] = true;
  }
  for (bool b : seen) EXPECT_TRUE(b) << "a map of all 256 values onto themselves";
  EXPECT_EQ(vt::xencripta(s), all);
  // fixed constants: a key file written today must read back tomorrow
  EXPECT_EQ(vt::xencripta("Ab1"), "\xC1\xE2\xB1");
  EXPECT_EQ(vt::encripta("123456789012"), vt::xencripta("1234567890"));
  EXPECT_EQ(vt::encripta("abc"), vt::xencripta("abc       "));
  EXPECT_EQ(vt::xencripta(""), "");
}

TEST(Numbers, RoundAndTruncateOnTheDecimalValue) {
  struct Case {
    double in;
    double want;
  } trunc_cases[] = {{1.13, 1.13},     {19.99, 19.99},          {2.675, 2.67}, {-1.139, -1.13},
                     {0.1 + 0.2, 0.3}, {123456.789, 123456.78}, {5, 5}},
    round_cases[] = {{1.00005, 1.0001}, {2.00004, 2.0}, {-1.00005, -1.0001}, {0.12345678, 0.1235}};
  for (const auto& c : trunc_cases) EXPECT_EQ(vt::xtrunc(c.in), c.want) << c.in;
  for (const auto& c : round_cases) EXPECT_EQ(vt::xround(c.in), c.want) << c.in;
  EXPECT_EQ(vt::xround(1.00005, 4), 1.0001);
  EXPECT_EQ(vt::xround(1.25, 1), 1.3);
}

TEST(Numbers, StrxAndTruncx) {
  struct S {
    double n;
    int len, dec;
    const char* want;
  } cases[] = {{100, 10, 2, "100"}, {0.5, 10, 2, "0.5"}, {12.25, 10, 2, "12.25"}, {12.50, 10, 2, "12.5"},
               {12, 10, 0, "12"},   {120, 10, 2, "120"}, {-3.10, 10, 2, "-3.1"},  {123456, 3, 0, "***"}};
  for (const auto& c : cases) EXPECT_EQ(vt::strx(c.n, c.len, c.dec), c.want) << c.n;
  const std::string twenty = "abcdefghijklmnopqrst";
  EXPECT_EQ(vt::truncx(twenty, 8), "abcde...");
  EXPECT_EQ(vt::truncx(twenty, 4), "abcd");
  EXPECT_EQ(vt::truncx("  short  ", 8), "short");
  EXPECT_EQ(vt::truncx(twenty, 20), twenty);
}

TEST(Numbers, TransformPictures) {
  struct Case {
    double n;
    const char* picture;
    const char* plain;
    const char* swapped;
  } cases[] = {
      {1234.5, "9,999.99", "1,234.50", "1.234,50"}, {1234.5, "999,999.99", "  1,234.50", "  1.234,50"},
      {12.345, "999.99", " 12.35", " 12,35"},       {-12.3, "9,999.99", "  -12.30", "  -12,30"},
      {0, "@Z 9,999.99", "        ", "        "},   {42, "@L 99999", "00042", "00042"},
      {123456, "9,999", "*,***", "*.***"},          {7, "$ 999", "$   7", "$   7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vt::transform_number(c.n, c.picture), c.plain) << c.picture;
    EXPECT_EQ(vt::xtransform(c.n, c.picture), c.swapped) << c.picture;
  }
}

TEST(Values, MinPadTypeAndNull) {
  vt::ContextScope scope;
  EXPECT_EQ(vt::xmin(3, 2), vt::Value(2));
  EXPECT_EQ(vt::xmin("b", "ab"), vt::Value("ab"));
  EXPECT_EQ(vt::xmin(vt::Date::ymd(2002, 1, 1), vt::Date::ymd(2001, 1, 1)), vt::Value(vt::Date::ymd(2001, 1, 1)));
  EXPECT_EQ(vt::xmin(1, "a"), vt::Value(1));
  EXPECT_EQ(vt::xPadL(5, 3, '0'), "005");
  EXPECT_EQ(vt::xPadL("abc", 5), "  abc");
  EXPECT_EQ(vt::xPadL(1.5, 2), "1.");
  EXPECT_EQ(vt::xtype(vt::Value("x")), "C");
  EXPECT_EQ(vt::xtype(vt::Value(vt::DateTime::of(2002, 1, 1))), "T");
  EXPECT_EQ(vt::xtype(vt::rt().get_var("no_such_variable")), "U");
  EXPECT_EQ(vt::xtype(vt::rt().get_var("qo_msgl")), "C");
  EXPECT_TRUE(vt::xisNull(vt::Value()));
  EXPECT_FALSE(vt::xisNull(vt::Value("")));
}

TEST(WordWrap, LinesOfAtMostTheWidth) {
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> want;
  } cases[] = {
      {"abcdefghij klm", 4, {"abcd", "efgh", "ij", "klm"}},
      {"  one two three  ", 7, {"one two", "three"}},
      {"one two three", 8, {"one two", "three"}},
      {"ab  cd", 3, {"ab ", "cd"}},  // the blank that ended the line stays
      {"", 5, {}},
      {"abc", 0, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    EXPECT_EQ(vt::applyWordWrap(c.text, c.width, lines), static_cast<int>(c.want.size())) << c.text;
    EXPECT_EQ(lines, c.want) << c.text;
  }
  std::vector<std::string> held{"x", "y", "z", "kept"};
  EXPECT_EQ(vt::applyWordWrap("aa bb", 2, held), 2);
  EXPECT_EQ(held, (std::vector<std::string>{"aa", "bb", "z", "kept"}));
}

TEST(Ean, CheckDigits) {
  struct Case {
    const char* digits;
    int want;
  } cases[] = {{"123456789012", 8}, {"000000000000", 0}, {"400638133393", 1},
               {"590123412345", 7}, {"12345678901a", 4}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(vt::xEAN13B(c.digits), c.want) << c.digits;
}

}  // namespace

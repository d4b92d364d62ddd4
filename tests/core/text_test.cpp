/*
 * Checks the Latin-1 text helpers and the number formatting against fixed expectations, mostly by
 * tables of input and wanted output that one loop walks. The Latin-1 tests convert to UTF-8 and
 * back, then go through rejection, case mapping, comparison and padding. The number tests first
 * pin exact texts, then hold round_decimal and fixed_length against the text of format_fixed, over
 * chosen edge values and 20000 generated ones. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "vt/latin1.h"
#include "vt/numfmt.h"

TEST(Latin1, Utf8RoundTripOfEveryByte) {
  std::string all;
  // Starts at 1, so the NUL byte stays out of the round trip and the string holds the other 255
  // byte values.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string u = vt::latin1_to_utf8(all);
  EXPECT_TRUE(vt::is_valid_utf8(u));
  auto back = vt::utf8_to_latin1(u);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, all);
  // F1 becomes C3 B1: its top two bits go into the first byte and its low six bits, 31, into the
  // second as 80 + 31. The literals are split because a hex escape would take the following a as
  // one more digit.
  EXPECT_EQ(vt::latin1_to_utf8("Pe\xF1"
                               "a"),
            "Pe\xC3\xB1"
            "a");
}

TEST(Latin1, RejectsWhatLatin1CannotHold) {
  // A start value that differs from the wanted one, so the 2 below shows that the position was
  // written: a and b come before the euro sign.
  std::size_t at = 99;
  EXPECT_FALSE(vt::utf8_to_latin1("ab\xE2\x82\xAC", &at).has_value());  // euro sign
  EXPECT_EQ(at, 2u);
  EXPECT_FALSE(vt::utf8_to_latin1("\xC3").has_value());          // truncated
  EXPECT_FALSE(vt::utf8_to_latin1("\xC0\xA1").has_value());      // overlong
  EXPECT_FALSE(vt::utf8_to_latin1("\xED\xA0\x80").has_value());  // surrogate
  // One question mark stands for the whole three-byte character, not one for each byte.
  EXPECT_EQ(vt::utf8_to_latin1_lossy("a\xE2\x82\xAC"
                                     "b"),
            "a?b");
}

TEST(Latin1, CaseAndComparison) {
  // DF and FF stay as they are because Latin-1 has no capital for them; F7 is the division sign,
  // which lies among the small letters.
  EXPECT_EQ(vt::upper("pe\xF1"
                      "a \xE9t\xE9 \xDF\xFF \xF7"),
            "PE\xD1"
            "A \xC9T\xC9 \xDF\xFF \xF7");
  // D7, the multiplication sign, lies among the capitals and must not move by 0x20 as C1 and DE
  // do.
  EXPECT_EQ(vt::lower("\xC1\xD7\xDE"), "\xE1\xD7\xFE");
  EXPECT_TRUE(vt::iequals("Default", "DEFAULT"));
  struct Case {
    const char* l;
    const char* r;
    bool exact;
    bool eq;
  };
  // Without exact, the right text need only be the start of the left one, so the order of the
  // operands matters: abc against ab holds, ab against abc does not. With exact, trailing blanks
  // still do not count, but the c of abc does.
  const Case cases[] = {
      {"abc", "ab", false, true},  {"abc", "", false, true},   {"ab", "abc", false, false},
      {"ab", "ab  ", false, true}, {"abc", "ab", true, false}, {"ab  ", "ab", true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::rt_text_equal(c.l, c.r, c.exact), c.eq) << c.l << "|" << c.r;
  EXPECT_EQ(vt::alltrim("\t a b \r\n"), "a b");
  EXPECT_EQ(vt::padr("abc", 5, '.'), "abc..");
  EXPECT_EQ(vt::padl("abc", 5), "  abc");
  EXPECT_EQ(vt::replace_all("a&b&c", "&", "&amp;"), "a&amp;b&amp;c");
}

TEST(NumberText, FixedWidthAndDecimalRounding) {
  struct Case {
    double x;
    int w;
    int d;
    const char* out;
  };
  // 1.005 and 2.675 lie just below the half as doubles, yet round up as their decimal text does. A
  // text too wide first gives up decimals (123.46 needs six places, so width 5 gets 123.5), then
  // turns into asterisks. A result of zero loses its minus sign.
  const Case cases[] = {
      {5, 10, 2, "      5.00"},
      {1234.5, 10, 2, "   1234.50"},
      {1.005, 10, 2, "      1.01"},
      {2.675, 6, 2, "  2.68"},
      {-0.004, 6, 2, "  0.00"},
      {-1.5, 5, 0, "   -2"},
      {-10000, 5, 0, "*****"},
      {123.456, 5, 2, "123.5"},
      {123456, 3, 0, "***"},
      {999.999, 7, 2, "1000.00"},
      {7, 2, 0, " 7"},
      {0, 1, 0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::str_fixed(c.x, c.w, c.d), c.out) << c.x;
  EXPECT_DOUBLE_EQ(vt::round_decimal(1.00005, 4), 1.0001);
  // Negative places round to the left of the point, here to hundreds, and the half goes up to
  // 1300.
  EXPECT_DOUBLE_EQ(vt::round_decimal(1250, -2), 1300);
  EXPECT_EQ(vt::format_plain(1.5), "1.5");
  EXPECT_EQ(vt::format_plain(100), "100");
  EXPECT_EQ(vt::format_plain(-0.25), "-0.25");
  EXPECT_EQ(vt::format_plain(0.1 + 0.2), "0.3");
  EXPECT_EQ(vt::format_plain(1e20), "100000000000000000000");
  EXPECT_EQ(vt::format_plain(1.5e-7), "0.00000015");
  // 2.5 and 2.25 are exact in binary, so these are true ties; rounding half to even would give 2
  // and 2,2.
  EXPECT_EQ(vt::format_fixed(2.5, 0, ','), "3");
  EXPECT_EQ(vt::format_fixed(2.25, 1, ','), "2,3");
}

// Rounding and the length of the fixed text are worked out without text
// where that is safe; they must agree, bit for bit, with reading back the
// decimal text, around halves, sums that print shorter than they are, tiny
// and huge magnitudes.
TEST(NumberText, RoundingWithoutTextAgreesWithTheDecimalText) {
  std::vector<double> xs = {0.1 + 0.2,
                            1.005,
                            2.675,
                            -2.5,
                            0.5,
                            -0.5,
                            1.00005,
                            -1.00005,
                            123456789.12345,
                            99999999.99995,
                            99999999.99994,
                            -0.00004,
                            -0.0,
                            0.0,
                            5e-324,
                            1e12 + 0.5,
                            1e13 - 0.5,
                            4503599627370495.5,
                            9.999999999999e12,
                            1e300,
                            -1e-300,
                            0.30000000000000004};
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937_64 gen(20261222);
  std::uniform_int_distribution<long long> whole(0, 999999999999LL);
  std::uniform_int_distribution<int> places(0, 8), sign(0, 1), exponent(-30, 30);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 5000; ++i) {
    const double p = std::pow(10.0, places(gen));
    // The remainder keeps k below 1e11, so k + 0.5 is still exact and only the division by p
    // rounds.
    const double k = double(whole(gen) % 100000000000LL), s = sign(gen) ? -1 : 1;
    xs.push_back(s * k / p);                                      // a decimal of few places
    xs.push_back(s * (k + 0.5) / p);                              // a half, as near as a double gets
    xs.push_back(std::nextafter(s * (k + 0.5) / p, 0.0));         // just inside a half
    xs.push_back(s * unit(gen) * std::pow(10.0, exponent(gen)));  // anything
  }
  int failures = 0;
  for (double x : xs) {
    for (int d : {0, 1, 2, 4, 6, 9, 15}) {
      const std::string text = vt::format_fixed(x, d);
      const double want = std::strtod(text.c_str(), nullptr);
      const double got = vt::round_decimal(x, d);
      // Compares bit patterns because == takes -0.0 and 0.0 as equal. The counter rises only on a
      // mismatch, and the first ten of both kinds together are printed.
      if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(want) && failures++ < 10)
        ADD_FAILURE() << "round_decimal(" << x << ", " << d << ") = " << got << ", text " << text;
      if (vt::fixed_length(x, d) != text.size() && failures++ < 10)
        ADD_FAILURE() << "fixed_length(" << x << ", " << d << ") = " << vt::fixed_length(x, d) << ", text " << text;
    }
  }
  EXPECT_EQ(failures, 0);
}

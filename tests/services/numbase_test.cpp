/*
 * Checks the writing of whole numbers in bases 2 to 16, the refusal of other numbers and bases,
 * and the symbol of a single digit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vt/services/numbase.h"

using namespace vt;
using namespace vt::services;

TEST(NumberBase, DigitsOfWholeNumbers) {
  // Zero has no digits and gives an empty string. 35 is 2 * 16 + 3, hence "23".
  struct Case {
    double number, base;
    const char* digits;
  } cases[] = {
      {255, 16, "FF"},
      {15, 15, "10"},
      {14, 15, "E"},
      {0, 10, ""},
      {1, 2, "1"},
      {10, 2, "1010"},
      {65535, 16, "FFFF"},
      {4095, 8, "7777"},
      {35, 16, "23"},
      {9007199254740992.0, 16, "20000000000000"},  // 2^53, the largest accepted
      {251658240 + 12345, 15, "171640E0"},
  };
  for (const auto& c : cases) {
    auto r = GetBaseFromNumber(c.number, c.base);
    ASSERT_TRUE(r) << c.number << " base " << c.base << ": " << r.error().message;
    EXPECT_EQ(*r, c.digits) << c.number << " base " << c.base;
  }
  // Hex counts in base 15, so 14 is the last number with one digit and 15 already gives "10".
  EXPECT_EQ(*Hex(15), "10");
  EXPECT_EQ(*Hex(14), "E");
}

TEST(NumberBase, RefusesWhatItCannotWriteExactly) {
  // 9007199254740994 is 2^53 + 2, the next double above the limit.
  struct Case {
    double number, base;
    int code;
  } cases[] = {
      {10, 1, kErrBadBase},          {10, 17, kErrBadBase},
      {10, 0, kErrBadBase},          {10, 2.5, kErrBadBase},
      {10, NAN, kErrBadBase},        {1.5, 10, kErrBadNumber},
      {-1, 10, kErrBadNumber},       {9007199254740994.0, 10, kErrBadNumber},
      {INFINITY, 10, kErrBadNumber}, {NAN, 16, kErrBadNumber},
  };
  for (const auto& c : cases) {
    auto r = GetBaseFromNumber(c.number, c.base);
    ASSERT_FALSE(r) << c.number << " base " << c.base;
    EXPECT_EQ(r.error().code, c.code) << c.number << " base " << c.base;
  }
}

TEST(NumberBase, SymbolOfADigit) {
  EXPECT_EQ(GetSymbolFromDigit(0), Value("0"));
  EXPECT_EQ(GetSymbolFromDigit(9), Value("9"));
  EXPECT_EQ(GetSymbolFromDigit(10), Value("A"));
  EXPECT_EQ(GetSymbolFromDigit(15), Value("F"));
  // A bad digit gives the number 0, not a character.
  for (double bad : {16.0, -1.0, 2.5}) EXPECT_EQ(GetSymbolFromDigit(bad), Value(0)) << bad;
}

#include <gtest/gtest.h>

#include <string>

#include "vt/kernel/letra.h"

namespace {

TEST(XLetra, WordsAndCents) {
  struct Case {
    double amount;
    const char* want;
  } cases[] = {
      {0, "cero con  0/100."},
      {1, "uno con  0/100."},
      {1.05, "uno con  5/100."},
      {21, "veintiuno con  0/100."},
      {22, "veintidos con  0/100."},
      {16, "dieciseis con  0/100."},
      {10, "diez con  0/100."},
      {20, "veinte con  0/100."},
      {31, "treinta y uno con  0/100."},
      {100, "cien con  0/100."},
      {101, "ciento uno con  0/100."},
      {115, "ciento quince con  0/100."},
      {121, "ciento veintiuno con  0/100."},
      {1000, "un mil con  0/100."},
      {21000, "veintiun mil con  0/100."},
      {31000, "treinta y un mil con  0/100."},
      {101000, "ciento un mil con  0/100."},
      {1000000, "un millon, con  0/100."},
      {1500000, "un millon, quinientos mil con  0/100."},
      {2000000, "dos millones, con  0/100."},
      {1000000000, "un mil millones, con  0/100."},
      {1001000000, "un mil un millones, con  0/100."},
      {5001000000, "cinco mil un millones, con  0/100."},
      {2500000000000, "dos billones, quinientos mil millones, con  0/100."},
      {1000000000000, "un billon, con  0/100."},
      {1234.56, "un mil doscientos treinta y cuatro con 56/100."},
      {123456789.99,
       "ciento veintitres millones, cuatrocientos cincuenta y seis mil setecientos ochenta y nueve con 99/100."},
      // amounts below 1 write cero before their cents
      {0.50, "cero con 50/100."},
      {0.07, "cero con  7/100."},
      // rounded to whole cents first, carrying into the integer part
      {1.999, "dos con  0/100."},
      {0.995, "uno con  0/100."},
      {1.005, "uno con  1/100."},
      {2.675, "dos con 68/100."},
      {0.1 + 0.2, "cero con 30/100."},
      {12345678901234.56,
       "doce billones, trescientos cuarenta y cinco mil seiscientos setenta y ocho millones, "
       "novecientos un mil doscientos treinta y cuatro con 56/100."},
      {999999999999999,
       "novecientos noventa y nueve billones, novecientos noventa y nueve mil novecientos "
       "noventa y nueve millones, novecientos noventa y nueve mil novecientos noventa y nueve con  0/100."},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::xLetra(c.amount), c.want) << c.amount;
}

TEST(XLetra, DecimalTextIsExactBeyondWhatADoubleHolds) {
  EXPECT_EQ(vt::xLetra("99999999999999.99"),
            "noventa y nueve billones, novecientos noventa y nueve mil novecientos noventa y nueve millones, "
            "novecientos noventa y nueve mil novecientos noventa y nueve con 99/100.");
  EXPECT_EQ(vt::amount_cents("99999999999999.99"), 9999999999999999LL);
  EXPECT_EQ(vt::amount_cents(" 12,5 "), 1250);
  EXPECT_EQ(vt::amount_cents("0.005"), 1);
  EXPECT_EQ(vt::amount_cents(".5"), 50);
  EXPECT_EQ(vt::xLetra(vt::Value("1000.10")), "un mil con 10/100.");
  EXPECT_EQ(vt::xLetra(vt::Value(7)), "siete con  0/100.");
}

TEST(XLetra, OutsideTheDomainGivesEmptyText) {
  for (const char* t : {"-1", "1e5", "abc", "", "1.2.3", "1000000000000000", "999999999999999.995"})
    EXPECT_EQ(vt::xLetra(t), "") << t;
  for (double d : {-0.01, 1e15, 1e300}) EXPECT_EQ(vt::xLetra(d), "") << d;
  EXPECT_EQ(vt::xLetra(vt::Value(true)), "");
}

TEST(XLetter, ByReferenceFormsAndUpperCase) {
  std::string s = "old";
  vt::xLetter(31, s);
  EXPECT_EQ(s, "treinta y uno con  0/100.");
  vt::xUpperLetter(31, s);
  EXPECT_EQ(s, "TREINTA y UNO con  0/100.");
  vt::xUpperLetter(vt::Value(0), s);
  EXPECT_EQ(s, "CERO con  0/100.");
  vt::xUpperLetter(2001000.5, s);
  EXPECT_EQ(s, "DOS MILLONES, UN MIL con 50/100.");
  vt::xUpperLetter(22, s);
  EXPECT_EQ(s, "VEINTIDOS con  0/100.");
  vt::xLetter(vt::Value("-5"), s);
  EXPECT_EQ(s, "");
}

}  // namespace

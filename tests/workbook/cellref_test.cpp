// Cell references, R1C1 formulas and serial dates.
#include <gtest/gtest.h>

#include "helpers.h"
#include "vt/workbook/cellref.h"

using namespace vt::wb;

TEST(CellRef, LettersAndReferencesBothWays) {
  struct Case {
    int row, col;
    const char* ref;
  } cases[] = {{1, 1, "A1"},      {10, 26, "Z10"}, {3, 27, "AA3"},
               {7, 52, "AZ7"},    {1, 53, "BA1"},  {1048576, 16384, "XFD1048576"},
               {99, 702, "ZZ99"}, {5, 703, "AAA5"}};
  for (const Case& c : cases) {
    EXPECT_EQ(cell_ref(c.row, c.col), c.ref);
    auto p = parse_cell_ref(c.ref);
    ASSERT_TRUE(p) << c.ref;
    EXPECT_EQ(p->row, c.row);
    EXPECT_EQ(p->col, c.col);
  }
  EXPECT_EQ(cell_ref(3, 2, true), "$B$3");
  EXPECT_EQ(parse_cell_ref("$b$3")->col, 2);
  for (const char* bad : {"", "A", "1", "A0", "XFE1", "A1048577", "A1:B2", "AB", "A-1", "ABCD1"})
    EXPECT_FALSE(parse_cell_ref(bad)) << bad;
  EXPECT_EQ(cell_ref(0, 1), "");
  EXPECT_EQ(range_ref(Range{1, 1, 10, 3}, true), "$A$1:$C$10");
  EXPECT_EQ(range_ref(Range{2, 2, 2, 2}), "B2");
  auto r = parse_range_ref("C10:A1");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Range{1, 1, 10, 3}));
}

TEST(CellRef, SheetNamesAreQuotedWhenFormulasNeedIt) {
  EXPECT_EQ(sheet_range_ref("Datos", Range{1, 1, 2, 2}), "Datos!$A$1:$B$2");
  EXPECT_EQ(sheet_range_ref("Mis datos", Range{1, 1, 2, 2}), "'Mis datos'!$A$1:$B$2");
  EXPECT_EQ(quote_sheet_name("O'Neil"), "'O''Neil'");
  EXPECT_EQ(quote_sheet_name("A1"), "'A1'");      // reads as a cell
  EXPECT_EQ(quote_sheet_name("2024"), "'2024'");  // starts with a digit
  EXPECT_EQ(quote_sheet_name("exportaci\xF3n"), "exportaci\xF3n");
}

TEST(CellRef, R1C1FormulasBecomeA1AsSeenFromTheirCell) {
  struct Case {
    const char* r1c1;
    int row, col;
    const char* a1;
  } cases[] = {
      // A totals row above a ten-record table: T=5, data 8..17.
      {"= subtotal(9, R[3]C:R[12]C)", 5, 3, "SUBTOTAL(9, C8:C17)"},
      // Totals below: negative offsets.
      {"=SUBTOTAL(1,R[-11]C:R[-2]C)", 20, 1, "SUBTOTAL(1,A9:A18)"},
      {"=IF(ISNUMBER(RC[2]),RC[2],RC[1])", 4, 5, "IF(ISNUMBER(G4),G4,F4)"},
      {"=R2C3+RC", 7, 4, "$C$2+D7"},
      {"=\"RC[1]\"&R[1]C", 2, 2, "\"RC[1]\"&B3"},  // text stays
      {"=ROUND(RC[-1],2)", 1, 2, "ROUND(A1,2)"},   // ROUND is no reference
  };
  for (const Case& c : cases) {
    auto a1 = formula_r1c1_to_a1(c.r1c1, c.row, c.col);
    ASSERT_TRUE(a1) << c.r1c1;
    EXPECT_EQ(*a1, c.a1) << c.r1c1;
  }
  EXPECT_FALSE(formula_r1c1_to_a1("=R[-5]C", 2, 1));  // above row 1
  EXPECT_FALSE(formula_r1c1_to_a1("=RC[-1]", 2, 1));  // left of column A
}

TEST(CellRef, SerialDatesOfThe1900System) {
  struct Case {
    int y, m, d;
    double serial;
  } cases[] = {{1900, 1, 1, 1},     {1900, 2, 28, 59},    {1900, 3, 1, 61},       {1999, 12, 31, 36525},
               {2002, 2, 1, 37288}, {2024, 2, 29, 45351}, {9999, 12, 31, 2958465}};
  for (const Case& c : cases) {
    auto s = date_serial(vt::Date::ymd(c.y, c.m, c.d));
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, c.serial) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(serial_date(c.serial), vt::Date::ymd(c.y, c.m, c.d));
  }
  EXPECT_EQ(serial_date(60), vt::Date::ymd(1900, 2, 28));  // the phantom 29 February
  EXPECT_FALSE(date_serial(vt::Date()));
  EXPECT_FALSE(date_serial(vt::Date::ymd(1899, 12, 31)));
  EXPECT_TRUE(serial_date(0).empty());
  auto t = datetime_serial(vt::DateTime::of(2002, 2, 1, 18, 0, 0));
  ASSERT_TRUE(t);
  EXPECT_DOUBLE_EQ(*t, 37288.75);
  EXPECT_EQ(serial_datetime(37288.75), vt::DateTime::of(2002, 2, 1, 18, 0, 0));
}

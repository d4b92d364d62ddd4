// The object model: sheet names, defined names, styles, streaming order.
#include <gtest/gtest.h>

#include "helpers.h"
#include "vt/workbook/workbook.h"

using namespace vt::wb;

TEST(SheetNames, CheckedAsASpreadsheetChecksThem) {
  Workbook wb;
  ASSERT_EQ(wb.add_sheet("Datos"), Status::Ok);
  struct Case {
    const char* name;
    Status want;
  } cases[] = {
      {"exportaci\xF3n", Status::Ok},
      {"1234567890123456789012345678901", Status::Ok},  // 31
      {"12345678901234567890123456789012", Status::SheetNameTooLong},
      {"", Status::SheetNameEmpty},
      {"   ", Status::SheetNameEmpty},
      {"a[b", Status::SheetNameBadChar},
      {"a]b", Status::SheetNameBadChar},
      {"a:b", Status::SheetNameBadChar},
      {"a*b", Status::SheetNameBadChar},
      {"a?b", Status::SheetNameBadChar},
      {"a/b", Status::SheetNameBadChar},
      {"a\\b", Status::SheetNameBadChar},
      {"'ab", Status::SheetNameBadChar},
      {"ab'", Status::SheetNameBadChar},
      {"a\tb", Status::SheetNameBadChar},
      {"DATOS", Status::SheetNameDuplicate},
      {"datos", Status::SheetNameDuplicate},
  };
  for (const Case& c : cases) EXPECT_EQ(wb.check_sheet_name(c.name), c.want) << c.name;
  // A refused name adds nothing; the caller's default name goes in.
  EXPECT_EQ(wb.add_sheet("Ventas: 2024"), Status::SheetNameBadChar);
  EXPECT_EQ(wb.sheet_count(), 1u);
  // Latin-1 letter case counts for duplicates too.
  ASSERT_EQ(wb.add_sheet("A\xF1o"), Status::Ok);
  EXPECT_EQ(wb.add_sheet("A\xD1O"), Status::SheetNameDuplicate);
  // Renaming a sheet to its own name in another case is fine.
  EXPECT_EQ(wb.rename_sheet(0, "DATOS"), Status::Ok);
  EXPECT_EQ(wb.rename_sheet(0, "a\xF1o"), Status::SheetNameDuplicate);
}

TEST(SheetNames, InsertKeepsOrderAndRenameFollowsNames) {
  Workbook wb;
  ASSERT_EQ(wb.add_sheet("Datos"), Status::Ok);
  ASSERT_EQ(wb.insert_sheet(0, "T2"), Status::Ok);
  ASSERT_EQ(wb.insert_sheet(0, "T1"), Status::Ok);
  EXPECT_EQ(wb.sheet(0).name(), "T1");
  EXPECT_EQ(wb.sheet(2).name(), "Datos");
  ASSERT_EQ(wb.define_name("rango_tabla", "Datos", Range{1, 1, 5, 3}, true), Status::Ok);
  ASSERT_EQ(wb.rename_sheet(2, "Mis datos"), Status::Ok);
  auto r = wb.name_range("rango_tabla", "Mis datos");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, "Mis datos");
  EXPECT_EQ(r->second, (Range{1, 1, 5, 3}));
  EXPECT_EQ(wb.find_name("rango_tabla", "Mis datos")->refers_to, "'Mis datos'!$A$1:$C$5");
}

TEST(DefinedNames, ScopesAndValidity) {
  Workbook wb;
  ASSERT_EQ(wb.add_sheet("Datos"), Status::Ok);
  ASSERT_EQ(wb.add_sheet("Otra"), Status::Ok);
  EXPECT_EQ(wb.define_name("rango_tabla", "Datos", Range{1, 1, 3, 2}, true), Status::Ok);
  EXPECT_EQ(wb.define_name("rango_tabla", "Otra", Range{1, 1, 9, 9}, true), Status::Ok);  // other scope
  EXPECT_EQ(wb.define_name("RANGO_TABLA", "Datos", Range{1, 1, 3, 2}, true), Status::DefinedNameDuplicate);
  EXPECT_EQ(wb.define_name("total", "Datos", Range{1, 1, 3, 2}, false), Status::Ok);
  for (const char* bad : {"A1", "r1c1", "R", "1abc", "a b", ""})
    EXPECT_EQ(wb.define_name(bad, "Datos", Range{1, 1, 1, 1}, false), Status::BadDefinedName) << bad;
  EXPECT_EQ(wb.define_name("x", "Nada", Range{1, 1, 1, 1}, false), Status::NoSuchSheet);
  EXPECT_EQ(wb.find_name("rango_tabla", "Otra")->refers_to, "Otra!$A$1:$I$9");
  EXPECT_EQ(wb.find_name("total", "Otra")->sheet, "");  // workbook-level seen from any sheet
  EXPECT_EQ(wb.find_name("rango_tabla"), nullptr);      // no workbook-level one
}

TEST(Styles, EqualStylesShareOneId) {
  Workbook wb;
  Style a;
  a.font.bold = true;
  a.number_format = "#,##0.00";
  StyleId x = wb.add_style(a);
  StyleId y = wb.add_style(a);
  EXPECT_EQ(x, y);
  EXPECT_NE(x, kDefaultStyle);
  a.font.color = Color::white();
  EXPECT_NE(wb.add_style(a), x);
  EXPECT_EQ(wb.add_style(Style{}), kDefaultStyle);
  Style d;
  d.number_format = "dd/mm/yyyy";
  EXPECT_TRUE(wb.is_date_style(wb.add_style(d)));
  EXPECT_FALSE(wb.is_date_style(x));
  ASSERT_EQ(wb.add_sheet("S"), Status::Ok);
  EXPECT_EQ(wb.sheet(0).set_number(1, 1, 1, 999), Status::BadStyle);
}

TEST(DateFormats, ToldFromNumberFormats) {
  for (const char* f : {"dd/mm/yyyy", "d-mmm-yy", "yyyy-mm-dd hh:mm:ss", "[h]:mm", "mm:ss", "[$-409]d/m/yy",
                        "h:mm AM/PM", "DD/MM/YYYY"})
    EXPECT_TRUE(is_date_format(f)) << f;
  for (const char* f : {"", "General", "#,##0.00", "0%", "0.00E+00", "\"days\" 0", "@", "[Red]#,##0", "\\d0"})
    EXPECT_FALSE(is_date_format(f)) << f;
}

TEST(Streaming, RowsMustComeInOrder) {
  Workbook wb;
  Worksheet* ws = nullptr;
  ASSERT_EQ(wb.add_sheet("S", SheetMode::Streaming, &ws), Status::Ok);
  EXPECT_EQ(ws->set_text(1, 1, "a"), Status::Ok);
  EXPECT_EQ(ws->set_text(1, 3, "c"), Status::Ok);  // same row, any column order
  EXPECT_EQ(ws->set_text(1, 2, "b"), Status::Ok);
  EXPECT_EQ(ws->set_number(3, 1, 3), Status::Ok);  // row 1 goes out
  EXPECT_EQ(ws->cell(1, 1), nullptr);
  ASSERT_NE(ws->cell(3, 1), nullptr);
  EXPECT_EQ(ws->set_number(2, 1, 2), Status::Ok);  // row 3 is not out yet: rows 2 and 3 wait
  EXPECT_EQ(ws->set_row_outline_level(1, 1), Status::RowOutOfOrder);
  EXPECT_EQ(ws->set_row_outline_level(3, 2), Status::Ok);
  EXPECT_EQ(ws->set_number(4, 1, 4), Status::Ok);  // rows 2 and 3 go out
  EXPECT_EQ(ws->set_number(3, 2, 3), Status::RowOutOfOrder);
  EXPECT_EQ(ws->rows_in_memory().size(), 1u);
  EXPECT_EQ(ws->set_row_outline_level(4, 8), Status::BadOutlineLevel);
  EXPECT_EQ(ws->used_range(), (Range{1, 1, 4, 3}));
  EXPECT_EQ(ws->set_number(0, 1, 1), Status::BadCellReference);
  EXPECT_EQ(ws->set_number(1, kMaxCols + 1, 1), Status::BadCellReference);
}

TEST(Sheet, MergesMayNotOverlapAndAutofitMeasuresText) {
  Workbook wb;
  Worksheet* ws = nullptr;
  ASSERT_EQ(wb.add_sheet("S", SheetMode::InMemory, &ws), Status::Ok);
  EXPECT_EQ(ws->merge(Range{1, 1, 2, 3}), Status::Ok);
  EXPECT_EQ(ws->merge(Range{2, 3, 4, 4}), Status::BadRange);
  EXPECT_EQ(ws->merge(Range{3, 1, 2, 1}), Status::BadRange);
  ASSERT_EQ(ws->set_text(5, 2, "corto"), Status::Ok);
  ASSERT_EQ(ws->set_text(6, 2, "un texto bastante m\xE1s largo"), Status::Ok);
  ASSERT_EQ(ws->set_text(5, 4, "x"), Status::Ok);
  ASSERT_EQ(ws->autofit_columns(1, 5), Status::Ok);
  EXPECT_GT(ws->column_props(2).width, ws->column_props(4).width);
  EXPECT_GE(ws->column_props(2).width, 27);
  EXPECT_EQ(ws->column_props(3).width, 0);  // nothing there
  // Only the rows asked for count: a long title above the table does not
  // widen its column.
  ASSERT_EQ(ws->set_text(1, 4, "un título muy largo encima de la tabla"), Status::Ok);
  ASSERT_EQ(ws->autofit_columns(4, 4, 5, 6), Status::Ok);
  EXPECT_LT(ws->column_props(4).width, 5);
  ASSERT_EQ(ws->autofit_columns(4, 4), Status::Ok);
  EXPECT_GT(ws->column_props(4).width, 30);
}

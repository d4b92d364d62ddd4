// The formatted workbook ("MSE"), read back by openpyxl.
#include <functional>
#include <tuple>

#include "helpers.h"
#include "vt/localtable/table.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

namespace xt {
namespace {

using namespace vt;
using namespace vt::xp;

// micursor: CODIGO C(6), CANT N(8,2), FECHA D, UNIDADES I with n records
// (CODIGO "C1".., CANT 1.5 * i, FECHA 2024-01-i, UNIDADES i).
void cursor_with(int n, const char* cant_op = "S", const char* freeze_at_cant = "") {
  ASSERT_TRUE(xnewatt("CODIGO", "C", 6));
  ASSERT_TRUE(xnewatt("CANT", "N", 8, 2, cant_op, freeze_at_cant));
  ASSERT_TRUE(xnewatt("FECHA", "D", 8));
  ASSERT_TRUE(xnewatt("UNIDADES", "I", 4));
  ASSERT_TRUE(xend());
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= n; ++i)
    rows.push_back({Value("C" + std::to_string(i)), Value(1.5 * i), Value(Date::ymd(2024, 1, i)), Value(i)});
  ASSERT_TRUE(xAppendFrom(rows));
}

struct Want {
  std::string cell;  // without the sheet
  std::string attr;
  std::string value;
};

struct LayoutCase {
  const char* what;
  bool cell_path;
  std::function<void()> describe;  // after xbegin, before the columns
  const char* totals;
  int records;
  std::vector<Want> want;
  std::vector<std::string> absent;
  bool has_range;
};

class Layout : public ExportTest {};

TEST_F(Layout, BlocksTotalsAndFooterLandWhereTheRunTimePutsThem) {
  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const std::vector<LayoutCase> cases = {
      {"heading and title",
       false,
       [] {
         (void)xheader("Cabezal");
         (void)xtitle("Titulo");
       },
       "",
       2,
       {{"A1", "v", "Cabezal"},
        {"A1", "sz", "10"},
        {"A1", "b", "0"},
        {"A3", "v", "Titulo"},
        {"A3", "b", "1"},
        {"A3", "sz", "11"},
        {"A5", "v", "CODIGO"},
        {"A6", "v", "C1"}},
       {"A2", "A4"},
       true},
      {"heading and title, cell by cell",
       true,
       [] {
         (void)xheader("Cabezal");
         (void)xtitle("Titulo");
       },
       "",
       2,
       {{"A1", "v", "Cabezal"}, {"A3", "v", "Titulo"}, {"A5", "v", "CODIGO"}, {"A6", "v", "C1"}},
       {"A2", "A4"},
       true},
      {"comment lines trimmed",
       false,
       [] { (void)xcomment("  uno \r\ndos\nfin  "); },
       "",
       1,
       {{"A1", "v", "uno"}, {"A1", "sz", "9"}, {"A2", "v", "dos"}, {"A3", "v", "fin"}, {"A5", "v", "CODIGO"}},
       {"A4"},
       true},
      {"cell comment at row 2",
       false,
       [] { (void)xcommentOnCell("uno\r\ndos", 2, 3); },
       "",
       1,
       {{"C2", "v", "uno"},
        {"C2", "b", "1"},
        {"C2", "sz", "9"},
        {"C3", "v", "dos"},
        {"A4", "v", "CODIGO"},
        {"A5", "v", "C1"}},
       {},
       true},
      {"cell comment at row 2, cell by cell",
       true,
       [] { (void)xcommentOnCell("uno\r\ndos", 2, 3); },
       "",
       1,
       {{"C2", "v", "uno"}, {"C3", "v", "dos"}, {"A4", "v", "CODIGO"}, {"A5", "v", "C1"}},
       {},
       true},
      {"cell comment sharing the title's row",
       false,
       [] {
         (void)xtitle("T");
         (void)xcommentOnCell("al lado", 1, 4);
       },
       "",
       1,
       {{"A1", "v", "T"}, {"D1", "v", "al lado"}, {"A3", "v", "CODIGO"}},
       {},
       true},
      {"totals above ten records",
       false,
       [] {},
       "c",
       10,
       {{"B1", "f", "SUBTOTAL(9, B4:B13)"},
        {"B1", "v", ""},
        {"B1", "fill", "000000"},
        {"A1", "fill", "000000"},
        {"A3", "v", "CODIGO"},
        {"A4", "v", "C1"},
        {"A13", "v", "C10"},
        {"A13", "bb", "medium"}},
       {"A2"},
       true},
      {"totals below with footer",
       false,
       [] { (void)xfoot("Pie"); },
       "P",
       3,
       {{"A1", "v", "CODIGO"},
        {"B6", "f", "SUBTOTAL(9, B2:B4)"},
        {"B6", "nf", "#,##0.00"},
        {"B6", "ha", "right"},
        {"C6", "fill", "000000"},
        {"A8", "v", "Pie"},
        {"A8", "sz", "10"}},
       {"B5", "A7"},
       true},
      {"totals below with footer, cell by cell",
       true,
       [] { (void)xfoot("Pie"); },
       "P",
       3,
       {{"B5", "f", "SUBTOTAL(9, B2:B4)"}, {"A7", "v", "Pie"}},
       {"A6"},
       true},
      {"average", false, [] {}, "P", 2, {{"B5", "f", "SUBTOTAL(1, B2:B3)"}}, {}, true},
      {"no records",
       false,
       [] { (void)xfoot("Pie"); },
       "P",
       0,
       {{"A1", "v", "CODIGO"},
        {"A2", "bb", "medium"},
        {"D2", "bb", "medium"},
        {"B4", "f", "SUBTOTAL(9, B2:B2)"},
        {"A6", "v", "Pie"}},
       {"A3"},
       false},
      {"no records, cell by cell",
       true,
       [] { (void)xfoot("Pie"); },
       "P",
       0,
       {{"A1", "v", "CODIGO"}, {"A4", "v", "Pie"}},
       {"A2", "B2", "B3"},
       false},
      {"a totals letter that is neither C nor P",
       false,
       [] { (void)xfoot("Pie"); },
       "X",
       3,
       {{"A6", "v", "Pie"}},
       {"B5", "B6", "B7"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    (void)xuse();
    xbegin("", c.totals);
    c.describe();
    if (c.what == std::string("average")) {
      cursor_with(c.records, "P");
    } else {
      cursor_with(c.records);
    }
    auto r = c.cell_path ? toExcelOld("") : toExcel("");
    ASSERT_TRUE(r) << r.error().message;
    const Dump d = read_xlsx(r->path);
    ASSERT_TRUE(d.error.empty()) << d.error;
    ASSERT_EQ(d.sheets.size(), 1u);
    const std::string s = d.sheets[0] + "!";
    for (const auto& w : c.want) EXPECT_EQ(d.at(s + w.cell, w.attr), w.value) << w.cell << " " << w.attr;
    for (const auto& a : c.absent) EXPECT_FALSE(d.has(s + a)) << a << " holds " << d.at(s + a);
    EXPECT_EQ(d.names.count(d.sheets[0] + "/rango_tabla") == 1, c.has_range);
    EXPECT_EQ(d.filter.count(d.sheets[0]) == 1, c.has_range);
  }
}

TEST_F(Layout, HeaderFormatsFreezeRangeAndFilter) {
  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  xbegin("", "C");
  (void)xtitle("Ventas");
  cursor_with(4, "S", "S");  // frozen up to CANT: the scrolling part starts at column C
  auto r = toExcel("Ventas de enero");
  ASSERT_TRUE(r) << r.error().message;
  const Dump d = read_xlsx(r->path);
  ASSERT_TRUE(d.error.empty()) << d.error;
  ASSERT_EQ(d.sheets, std::vector<std::string>{"Ventas de enero"});
  const std::string s = "Ventas de enero!";
  // Title row 1, totals row 3, header row 5, data 6..9.
  EXPECT_EQ(d.at(s + "B3", "f"), "SUBTOTAL(9, B6:B9)");
  for (const char* h : {"A5", "B5", "C5", "D5"}) {
    EXPECT_EQ(d.at(s + h, "b"), "1") << h;
    EXPECT_EQ(d.at(s + h, "fc"), "FFFFFF") << h;
    EXPECT_EQ(d.at(s + h, "fill"), "000000") << h;
    EXPECT_EQ(d.at(s + h, "bt"), "medium") << h;
    EXPECT_EQ(d.at(s + h, "bb"), "thin") << h;
    EXPECT_EQ(d.at(s + h, "ha"), "left") << h;
  }
  EXPECT_EQ(d.at(s + "B5", "v"), "CANT");
  EXPECT_EQ(d.at(s + "B6", "v"), "1.5");
  EXPECT_EQ(d.at(s + "B6", "nf"), "#,##0.00");
  EXPECT_EQ(d.at(s + "B6", "ha"), "right");
  EXPECT_EQ(d.at(s + "A6", "ha"), "left");
  EXPECT_EQ(d.at(s + "C6", "v"), "2024-01-01 00:00:00");  // a real date
  EXPECT_EQ(d.at(s + "C6", "nf"), "dd/mm/yyyy");
  EXPECT_EQ(d.at(s + "D6", "v"), "1");
  EXPECT_EQ(d.at(s + "D6", "ha"), "left");  // an integer column is not of type N
  EXPECT_EQ(d.at(s + "D6", "nf"), "General");
  EXPECT_EQ(d.at(s + "A9", "bb"), "medium");  // under the last record
  EXPECT_EQ(d.at(s + "A8", "bb"), "");
  EXPECT_EQ(d.freeze.at("Ventas de enero"), "C6");
  EXPECT_EQ(d.filter.at("Ventas de enero"), "A5:D9");
  EXPECT_EQ(d.names.at("Ventas de enero/rango_tabla"), "'Ventas de enero'!$A$5:$D$9");
}

TEST_F(Layout, ValueColumnMode) {
  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  for (bool cell_path : {false, true}) {
    SCOPED_TRACE(cell_path ? "cell by cell" : "text import");
    (void)xuse();
    xbegin("S", "P");
    ASSERT_TRUE(xnewatt("CODIGO", "C", 4));
    ASSERT_TRUE(xnewatt("TEXTO", "C", 6, {}, "S"));
    ASSERT_TRUE(xnewatt("NUMERO", "N", 6, 0, "S"));
    ASSERT_TRUE(xend());
    ASSERT_TRUE(xAppendFrom({{Value("a"), Value(" alto "), Value(7)}, {Value("b"), Value(""), Value(5)}}));
    auto r = cell_path ? toExcelOld("") : toExcel("");
    ASSERT_TRUE(r) << r.error().message;
    const Dump d = read_xlsx(r->path);
    ASSERT_TRUE(d.error.empty()) << d.error;
    const std::string s = d.sheets[0] + "!";
    if (!cell_path) {
      EXPECT_EQ(d.at(s + "B1", "v"), "valor");
      EXPECT_EQ(d.at(s + "C1", "v"), "TEXTO");
      EXPECT_EQ(d.at(s + "B2", "f"), "IF(ISNUMBER(D2),D2,C2)");
      EXPECT_EQ(d.at(s + "D2", "v"), "7");
      EXPECT_EQ(d.hidden, (std::vector<std::string>{d.sheets[0] + "!C", d.sheets[0] + "!D"}));
      EXPECT_EQ(d.names.at(d.sheets[0] + "/rango_tabla").substr(d.names.at(d.sheets[0] + "/rango_tabla").find('!')),
                "!$A$1:$B$3");
      EXPECT_EQ(d.at(s + "B5", "f"), "");           // no totals in this mode
      EXPECT_EQ(d.at(s + "A5", "fill"), "000000");  // the row itself is there
    } else {
      EXPECT_EQ(d.at(s + "B1", "v"), "Valor");
      EXPECT_EQ(d.at(s + "B2", "v"), "alto");  // the second-to-last field, trimmed
      EXPECT_EQ(d.at(s + "B3", "v"), "5");     // empty text: the last field
      EXPECT_FALSE(d.has(s + "C1"));
      EXPECT_FALSE(d.has(s + "B4"));
      EXPECT_TRUE(d.hidden.empty());
    }
  }
}

TEST_F(Layout, SheetNamesOfBothPaths) {
  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const std::string forty(40, 'x');
  struct Case {
    std::string given;
    bool cell_path;
    std::string sheet;
  } cases[] = {
      {"", false, kDefaultSheetName},
      {forty, false, std::string(30, 'x')},
      {"a/b", false, kDefaultSheetName},
      {"Ventas", false, "Ventas"},
      {"", true, "Hoja1"},
      {forty, true, "Hoja1"},
      {"Ventas", true, "Ventas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given + (c.cell_path ? " (cell by cell)" : ""));
    (void)xuse();
    xbegin();
    cursor_with(1);
    auto r = c.cell_path ? toExcelOld(c.given) : toExcel(c.given);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->sheet, c.sheet);
    const Dump d = read_xlsx(r->path);
    ASSERT_TRUE(d.error.empty()) << d.error;
    EXPECT_EQ(d.sheets, std::vector<std::string>{utf8(c.sheet)});
  }
}

TEST_F(Layout, MessagesViewerAndWhereTheFileGoes) {
  xbegin();
  cursor_with(2);
  // A field list changes nothing for "MSE".
  ASSERT_TRUE(xexport("", "mse", "CODIGO"));
  const auto m = messages();
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(m.front(), "Guardando archivo temporal...");
  EXPECT_EQ(m[1], "Dando formato a exportaci\xF3n...");
  EXPECT_EQ(m.back(), "");
  const auto calls = viewer_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind(dir_ + "/", 0), 0u) << calls[0];
  if (have_openpyxl()) {
    const Dump d = read_xlsx(calls[0]);
    EXPECT_EQ(d.at(d.sheets.at(0) + "!D1", "v"), "UNIDADES");
  }
  // A second export makes a new file; the first stays.
  ASSERT_TRUE(xexport("", "MSE"));
  const auto again = viewer_calls(2);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NE(again[0], again[1]);

  // Without an export folder the workbook goes to the private temporary
  // folder, never to the shared one.
  Settings st;
  st.use_environment(false);
  st.set("export.viewer", "none");
  set_settings(st);
  auto r = toExcel("");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path.rfind(private_temp_dir().value() + "/", 0), 0u) << r->path;
  EXPECT_FALSE(r->viewer_started);
}

TEST_F(Layout, AFolderThatCannotBeWrittenIsReportedNotHidden) {
  xbegin();
  cursor_with(1);
  Settings st;
  st.use_environment(false);
  st.set("export.folder", dir_ + "/missing/folder");
  st.set("export.viewer", "none");
  set_settings(st);
  auto r = toExcel("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, kErrWrite);
  // The cell-by-cell path fails the same way, and the user is told once.
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].title, "Error en exportaci\xF3n");
  EXPECT_EQ(ui_->boxes[0].icon, ui::Icon::Stop);
}

TEST_F(Layout, NoWorkCursorIsAnError) {
  xbegin();
  auto o = xexport("", "MSE");
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().code, kErrNoCursor);
}

TEST_F(Layout, TheSelectedWorkAreaStaysSelected) {
  auto other = lt::session().create("otra", {*lt::make_field("X", 'C', 1)});
  ASSERT_TRUE(other);
  const int area = (*other)->area();
  xbegin();
  cursor_with(1);
  EXPECT_EQ(lt::session().selected(), area);  // xend keeps it
  ASSERT_TRUE(xexport("", "MSE"));
  EXPECT_EQ(lt::session().selected(), area);
  ASSERT_TRUE(lt::session().close("otra"));
}

}  // namespace
}  // namespace xt

// Pivot-table definitions and the sheets they give, read by openpyxl.
#include "helpers.h"
#include "vt/localtable/table.h"

namespace xt {
namespace {

using namespace vt;
using namespace vt::xp;

class Pivots : public ExportTest {
 protected:
  // REGION, VENDEDOR, MES, IMPORTE: 12 sales.
  void sales() {
    xbegin();
    ASSERT_TRUE(xnewatt("REGION", "C", 6));
    ASSERT_TRUE(xnewatt("VENDEDOR", "C", 8));
    ASSERT_TRUE(xnewatt("MES", "N", 2, 0));
    ASSERT_TRUE(xnewatt("IMPORTE", "N", 10, 2));
    ASSERT_TRUE(xend());
    const char* regions[] = {"Norte", "Sur", "Este"};
    const char* people[] = {"Ana", "Luis", "Eva", "Juan"};
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < 12; ++i)
      rows.push_back({Value(regions[i % 3]), Value(people[i % 4]), Value(1 + i % 2), Value(100.25 * (i + 1))});
    ASSERT_TRUE(xAppendFrom(rows));
    total_ = 0;
    for (int i = 0; i < 12; ++i) total_ += 100.25 * (i + 1);
  }
  // The value right of "Total general" in column A of a sheet (the drawn table).
  static std::string grand_total(const Dump& d, const std::string& sheet) {
    for (int r = 1; r < 60; ++r)
      if (d.at(sheet + "!A" + std::to_string(r)) == "Total general") return d.at(sheet + "!B" + std::to_string(r));
    return "";
  }
  double total_ = 0;
};

TEST_F(Pivots, ThreeTablesInDeclarationOrderBeforeTheDataSheet) {
  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  sales();
  xBeginTable("Por region", {}, 3);
  ASSERT_TRUE(xRowField("REGION"));
  ASSERT_TRUE(xDataField("IMPORTE"));
  xBeginTable("Cuentas");  // no grand totals argument: none
  ASSERT_TRUE(xRowField("VENDEDOR"));
  ASSERT_TRUE(xColField("MES", {}, 2));
  ASSERT_TRUE(xDataField("IMPORTE", 2));
  ASSERT_TRUE(xItemHidden("VENDEDOR", "Zoe"));  // absent: changes nothing
  ASSERT_TRUE(xItemHidden("VENDEDOR", "Juan"));
  ASSERT_TRUE(xRowField("NOEXISTE"));  // left out, the rest is built
  xBeginTable("Paginas", {}, 1);
  ASSERT_TRUE(xPageField("REGION"));
  ASSERT_TRUE(xRowField("VENDEDOR"));
  ASSERT_TRUE(xDataField("IMPORTE", 3));
  ASSERT_TRUE(xNumberFormat("data", "#,##0.0", 1));
  ASSERT_EQ(pivot_tables().size(), 3u);

  auto r = toExcel("");
  ASSERT_TRUE(r) << r.error().message;
  std::vector<std::string> progress;
  for (const auto& m : messages())
    if (m.rfind("Creando tabla din\xE1mica ", 0) == 0) progress.push_back(m.substr(m.size() - 3));
  EXPECT_EQ(progress, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
  EXPECT_NE(std::find(messages().begin(), messages().end(), "Creando tablas din\xE1micas..."), messages().end());

  const Dump d = read_xlsx(r->path);
  ASSERT_TRUE(d.error.empty()) << d.error;
  EXPECT_EQ(d.sheets, (std::vector<std::string>{"Por region", "Cuentas", "Paginas", utf8(kDefaultSheetName)}));
  EXPECT_EQ(d.active, "Por region");
  ASSERT_EQ(d.pivots.size(), 3u);
  std::map<std::string, std::map<std::string, std::string>> by;
  for (const auto& p : d.pivots) by[p.at("sheet")] = p;
  EXPECT_EQ(by["Por region"]["rows"], "REGION");
  EXPECT_EQ(by["Por region"]["data"], "IMPORTE:sum");
  EXPECT_EQ(by["Por region"]["rowgrand"], "1");
  EXPECT_EQ(by["Por region"]["colgrand"], "1");
  EXPECT_EQ(by["Cuentas"]["rows"], "VENDEDOR");
  EXPECT_EQ(by["Cuentas"]["cols"], "MES");
  EXPECT_EQ(by["Cuentas"]["data"], "IMPORTE:count");
  EXPECT_EQ(by["Cuentas"]["rowgrand"], "0");
  EXPECT_EQ(by["Cuentas"]["colgrand"], "0");
  EXPECT_NE(by["Cuentas"]["hidden"].find("VENDEDOR:"), std::string::npos);
  EXPECT_EQ(by["Cuentas"]["hidden"].find(','), std::string::npos);  // one item hidden
  EXPECT_EQ(by["Paginas"]["pages"], "REGION");
  EXPECT_EQ(by["Paginas"]["data"], "IMPORTE:max");
  // Code 1, column grand totals only: the total row under the table.
  EXPECT_EQ(by["Paginas"]["rowgrand"], "1");
  EXPECT_EQ(by["Paginas"]["colgrand"], "0");
  // The drawn values already hold the totals.
  EXPECT_NEAR(std::stod(grand_total(d, "Por region")), total_, 1e-6);
  // Frozen at the data body (one row field); the data area's format.
  EXPECT_TRUE(d.freeze.count("Por region"));
  bool formatted = false;
  for (const auto& [cell, attrs] : d.cells)
    if (cell.rfind("Paginas!", 0) == 0 && attrs.count("nf") && attrs.at("nf") == "#,##0.0") formatted = true;
  EXPECT_TRUE(formatted);
}

TEST_F(Pivots, HeadingRowsGroupingFreezeAndSheetNameFallbacks) {
  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  sales();
  (void)xheader("Empresa");
  (void)xtitle("Ventas");
  xBeginTable("");  // no name: heading, empty, title, empty
  ASSERT_TRUE(xRowField("REGION"));
  ASSERT_TRUE(xDataField("IMPORTE"));
  xBeginTable(kDefaultSheetName);  // the data sheet's name: the default name instead
  ASSERT_TRUE(xRowField("REGION"));
  ASSERT_TRUE(xRowField("VENDEDOR"));
  ASSERT_TRUE(xRowField("MES"));
  ASSERT_TRUE(xRowField("IMPORTE"));  // four row fields: not frozen
  ASSERT_TRUE(xDataField("IMPORTE", 2));
  xBeginTable(std::string(40, 'p'));  // too long: the default name
  ASSERT_TRUE(xRowField("MES"));
  ASSERT_TRUE(xDataField("IMPORTE"));
  auto r = toExcel("");
  ASSERT_TRUE(r) << r.error().message;
  const Dump d = read_xlsx(r->path);
  ASSERT_TRUE(d.error.empty()) << d.error;
  ASSERT_EQ(d.sheets.size(), 4u);
  EXPECT_EQ(d.sheets[3], utf8(kDefaultSheetName));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(d.sheets[static_cast<std::size_t>(i)].rfind("Hoja", 0), 0u) << d.sheets[static_cast<std::size_t>(i)];
  const std::string s0 = d.sheets[0] + "!";
  EXPECT_EQ(d.at(s0 + "A1"), "Empresa");
  EXPECT_EQ(d.at(s0 + "A3"), "Ventas");
  EXPECT_EQ(d.at(s0 + "A3", "b"), "1");
  EXPECT_FALSE(d.has(s0 + "A2"));
  EXPECT_FALSE(d.has(s0 + "A4"));
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(d.outline.count(d.sheets[0] + "!" + std::to_string(row)), 1u) << row;
  EXPECT_EQ(d.outline.count(d.sheets[0] + "!4"), 0u);
  EXPECT_TRUE(d.freeze.count(d.sheets[0]));
  EXPECT_FALSE(d.freeze.count(d.sheets[1]));  // four row fields
  // A named table with a title: its name in the row after the title, bold italic.
  (void)xuse();
  sales();
  (void)xtitle("Ventas");
  xBeginTable("Resumen");
  ASSERT_TRUE(xRowField("REGION"));
  ASSERT_TRUE(xDataField("IMPORTE"));
  auto r2 = toExcel("");
  ASSERT_TRUE(r2);
  const Dump d2 = read_xlsx(r2->path);
  EXPECT_EQ(d2.at("Resumen!A1"), "Ventas");
  EXPECT_EQ(d2.at("Resumen!A2"), "Resumen");
  EXPECT_EQ(d2.at("Resumen!A2", "i"), "1");
  EXPECT_EQ(d2.at("Resumen!A1", "i"), "0");
  EXPECT_FALSE(d2.has("Resumen!A3"));
}

TEST_F(Pivots, NoTablesWithoutRecordsAndListClearedByXuse) {
  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  xbegin();
  ASSERT_TRUE(xnewatt("A", "C", 3));
  ASSERT_TRUE(xend());
  xBeginTable("T");
  ASSERT_TRUE(xRowField("A"));
  auto r = toExcel("");
  ASSERT_TRUE(r);
  EXPECT_EQ(read_xlsx(r->path).sheets.size(), 1u);
  xbegin();  // leaves the list alone
  EXPECT_EQ(pivot_tables().size(), 1u);
  ASSERT_TRUE(xuse());
  EXPECT_TRUE(pivot_tables().empty());
  EXPECT_FALSE(xRowField("A"));  // no table begun
}

TEST_F(Pivots, DataFieldFunctionCodes) {
  xBeginTable("t");
  struct Case {
    Value op;
    int code;
  } cases[] = {{Value(), kSum},  {Value(1), kAverage}, {Value(2), kCount},
               {Value(3), kMax}, {Value(4), kMin},     {Value(-4149), -4149}};
  for (const auto& c : cases) ASSERT_TRUE(xDataField("X", c.op));
  const auto& dirs = pivot_tables().back().directives;
  ASSERT_EQ(dirs.size(), std::size(cases));
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    EXPECT_EQ(dirs[i].orientation, kDataField);
    EXPECT_EQ(dirs[i].function_or_text, Value(cases[i].code)) << i;
  }
  ASSERT_TRUE(xColField("C", "x", 2));
  EXPECT_TRUE(pivot_tables().back().directives.back().subtotals);
  EXPECT_EQ(pivot_tables().back().directives.back().sort_or_kind, 2);
  ASSERT_TRUE(xFieldBlankLine("C", true));
  EXPECT_EQ(pivot_tables().back().directives.back().sort_or_kind, kFieldBlankLine);
  EXPECT_TRUE(pivot_tables().back().directives.back().flag);
  clear_pivot_tables();
}

}  // namespace
}  // namespace xt

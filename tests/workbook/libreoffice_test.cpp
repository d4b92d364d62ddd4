// LibreOffice, as an independent spreadsheet program, opens the produced
// workbooks, rebuilds every pivot table from its source range and
// recalculates the formulas: what it computes must equal what the library
// drew and cached.  Slow (one LibreOffice start per test): few, grouped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "helpers.h"
#include "legacy_fixture.h"
#include "pivot_fixture.h"
#include "vt/workbook/legacyformats.h"
#include "vt/workbook/xlsx.h"

using namespace vt::wb;

namespace {

std::map<std::string, std::string> lo_refresh(const std::string& path, std::string* log) {
  std::string profile = wbtest::temp_path("lo-profile");
  ::mkdir(profile.c_str(), 0700);
  std::string out;
  int rc = wbtest::run(std::string(wbtest::python()) + " " + wbtest::script_dir() + "/lo_refresh.py '" + path + "' '" +
                           profile + "' 2>&1",
                       &out);
  std::map<std::string, std::string> m;
  if (log) *log = out;
  if (rc != 0) return m;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return m;
}

// The numbers LibreOffice shows in a pivot output are the numbers drawn
// (as multisets).  Where both lay the table out alike (tables with column
// fields), each number also sits in the same cell.  Without column fields
// LibreOffice leaves out the data-caption row of the classic layout, so
// there its table sits one row higher.
void expect_same_numbers(const Workbook& wb, const std::map<std::string, std::string>& lo, const std::string& sheet,
                         bool positional) {
  const Worksheet& ws = *wb.find_sheet(sheet);
  std::vector<double> lo_numbers, drawn;
  for (const auto& [k, v] : lo) {
    if (k.compare(0, sheet.size() + 1, sheet + "!") != 0 || v.compare(0, 2, "n:") != 0) continue;
    double want = std::stod(v.substr(2));
    lo_numbers.push_back(want);
    if (!positional) continue;
    auto pos = parse_cell_ref(k.substr(sheet.size() + 1));
    ASSERT_TRUE(pos) << k;
    const Cell* c = ws.cell(pos->row, pos->col);
    ASSERT_NE(c, nullptr) << k << " is empty in the drawn table, LibreOffice has " << v;
    ASSERT_EQ(c->value.type, CellType::Number) << k;
    EXPECT_NEAR(c->value.number, want, 1e-9 * std::max(1.0, std::fabs(want))) << k;
  }
  ws.for_each_cell([&](int, int, const Cell& c) {
    if (c.value.type == CellType::Number) drawn.push_back(c.value.number);
  });
  EXPECT_GT(lo_numbers.size(), 3u) << "LibreOffice built no table on " << sheet;
  ASSERT_EQ(lo_numbers.size(), drawn.size()) << sheet;
  std::sort(lo_numbers.begin(), lo_numbers.end());
  std::sort(drawn.begin(), drawn.end());
  for (std::size_t i = 0; i < drawn.size(); ++i)
    EXPECT_NEAR(drawn[i], lo_numbers[i], 1e-9 * std::max(1.0, std::fabs(lo_numbers[i])));
}

}  // namespace

TEST(LibreOffice, RebuiltPivotTablesEqualTheDrawnOnesAndFormulasTheirCache) {
  if (!wbtest::have_soffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  Workbook wb;
  wbtest::write_sales(wb);
  // A SUBTOTAL row under the data, as the export's totals below.
  Worksheet& data = *wb.find_sheet("Datos");
  double total = 0, qty = 0;
  for (const wbtest::Sale& s : wbtest::sales()) total += s.amount, qty += s.qty;
  ASSERT_EQ(data.set_formula(63, 4, *formula_r1c1_to_a1("= subtotal(9, R[-62]C:R[-2]C)", 63, 4), CellValue::of(total)),
            Status::Ok);
  ASSERT_EQ(
      data.set_formula(63, 5, *formula_r1c1_to_a1("= subtotal(1, R[-62]C:R[-2]C)", 63, 5), CellValue::of(qty / 60)),
      Status::Ok);
  PivotSource src;
  src.sheet = "Datos";
  src.name = "rango_tabla";
  int cache = 0;
  ASSERT_EQ(wb.add_pivot_cache(src, &cache), Status::Ok);

  struct Def {
    const char* sheet;
    PivotTableDef def;
  };
  std::vector<Def> defs;
  {
    PivotTableDef d;
    d.rows = {PivotAxisField{"REGION"}};
    d.columns = {PivotAxisField{"PRODUCTO"}};
    d.data = {PivotDataField{"IMPORTE"}};
    d.row_grand_totals = d.column_grand_totals = true;
    defs.push_back({"Suma", d});
  }
  {
    PivotTableDef d;
    PivotAxisField region{"REGION"};
    region.hidden_items = {"Sur"};
    PivotAxisField month{"MES"};
    month.descending = true;
    d.rows = {region};
    d.columns = {month};
    d.data = {PivotDataField{"IMPORTE", PivotFunction::Average}};
    d.column_grand_totals = true;
    defs.push_back({"Promedio", d});
  }
  {
    PivotTableDef d;
    d.rows = {PivotAxisField{"PRODUCTO"}, PivotAxisField{"MES"}};
    d.data = {PivotDataField{"CANTIDAD", PivotFunction::Max}};
    d.row_grand_totals = true;
    defs.push_back({"Maximo", d});
  }
  {
    PivotTableDef d;
    PivotAxisField product{"PRODUCTO"};
    d.pages = {PivotAxisField{"REGION"}};
    d.rows = {product};
    d.data = {PivotDataField{"CANTIDAD", PivotFunction::StdDev}};
    d.row_grand_totals = true;
    defs.push_back({"Desvio", d});
  }
  {
    PivotTableDef d;
    d.rows = {PivotAxisField{"REGION"}};
    d.columns = {PivotAxisField{"MES"}};
    d.data = {PivotDataField{"IMPORTE"}, PivotDataField{"CANTIDAD", PivotFunction::Count}};
    d.row_grand_totals = d.column_grand_totals = true;
    defs.push_back({"Varios", d});
  }
  for (std::size_t i = 0; i < defs.size(); ++i) {
    ASSERT_EQ(wb.insert_sheet(i, defs[i].sheet), Status::Ok);
    defs[i].def.name = std::string("T_") + defs[i].sheet;
    defs[i].def.sheet = defs[i].sheet;
    ASSERT_EQ(wb.add_pivot_table(cache, defs[i].def), Status::Ok) << defs[i].sheet;
  }
  std::string path = wbtest::temp_path("lo-pivots.xlsx");
  ASSERT_EQ(write_xlsx(wb, path), Status::Ok);
  if (const char* keep = std::getenv("WBTEST_KEEP")) wbtest::run("cp '" + path + "' '" + keep + "'");
  std::string log;
  auto lo = lo_refresh(path, &log);
  ASSERT_FALSE(lo.empty()) << log;
  for (const Def& d : defs) {
    SCOPED_TRACE(d.sheet);
    EXPECT_EQ(lo["dp." + std::string(d.sheet) + ".0"].substr(0, d.def.name.size()), d.def.name);
    expect_same_numbers(wb, lo, d.sheet, !d.def.columns.empty());
  }
  EXPECT_NEAR(std::stod(lo["calc.Datos!D63"].substr(2)), total, 1e-9);
  EXPECT_NEAR(std::stod(lo["calc.Datos!E63"].substr(2)), qty / 60, 1e-9);
}

TEST(LibreOffice, FileSavedByLibreOfficeReadsBack) {
  if (!wbtest::have_soffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  Workbook wb;
  Worksheet* ws = nullptr;
  ASSERT_EQ(wb.add_sheet("Hoja de c\xE1lculo", SheetMode::InMemory, &ws), Status::Ok);
  Style d;
  d.number_format = "dd/mm/yyyy";
  StyleId sd = wb.add_style(d);
  Style t;
  t.number_format = "dd/mm/yyyy hh:mm";
  StyleId st = wb.add_style(t);
  ASSERT_EQ(ws->set_text(1, 1, "Se\xF1or \xC1lvarez"), Status::Ok);
  ASSERT_EQ(ws->set_text(2, 1, "Se\xF1or \xC1lvarez"), Status::Ok);
  ASSERT_EQ(ws->set_number(1, 2, 1234.5678), Status::Ok);
  ASSERT_EQ(ws->set_date(1, 3, vt::Date::ymd(2002, 2, 1), sd), Status::Ok);
  ASSERT_EQ(ws->set_datetime(1, 4, vt::DateTime::of(2023, 12, 31, 23, 59, 0), st), Status::Ok);
  ASSERT_EQ(ws->set_bool(1, 5, false), Status::Ok);
  ASSERT_EQ(ws->set_formula(2, 2, "B1*2", CellValue::of(2469.1356)), Status::Ok);
  ASSERT_EQ(wb.define_name("rango_tabla", "Hoja de c\xE1lculo", Range{1, 1, 2, 5}, true), Status::Ok);
  std::string ours = wbtest::temp_path("ours.xlsx");
  ASSERT_EQ(write_xlsx(wb, ours), Status::Ok);

  std::string outdir = wbtest::temp_path("resaved");
  ::mkdir(outdir.c_str(), 0700);
  std::string profile = wbtest::temp_path("lo-profile");
  std::string log;
  wbtest::run("HOME=" + outdir + " soffice -env:UserInstallation=file://" + profile +
                  " --headless --norestore --convert-to 'xlsx:Calc MS Excel 2007 XML' --outdir '" + outdir + "' '" +
                  ours + "' 2>&1",
              &log);
  std::string saved = outdir + "/" + ours.substr(ours.rfind('/') + 1);
  Workbook in;
  std::string detail;
  ASSERT_EQ(read_xlsx(saved, in, {}, &detail), Status::Ok) << detail << "\n" << log;
  ASSERT_GE(in.sheet_count(), 1u);
  const Worksheet& s = in.sheet(0);
  EXPECT_EQ(s.name(), "Hoja de c\xE1lculo");
  ASSERT_NE(s.cell(1, 1), nullptr);
  EXPECT_EQ(s.cell(1, 1)->value, CellValue::of_text("Se\xF1or \xC1lvarez"));
  EXPECT_EQ(s.cell(2, 1)->value, CellValue::of_text("Se\xF1or \xC1lvarez"));
  EXPECT_EQ(s.cell(1, 2)->value, CellValue::of(1234.5678));
  const Cell* date = s.cell(1, 3);
  ASSERT_NE(date, nullptr);
  EXPECT_TRUE(in.is_date_style(date->style)) << in.style(date->style).number_format;
  EXPECT_EQ(serial_date(date->value.number), vt::Date::ymd(2002, 2, 1));
  const Cell* when = s.cell(1, 4);
  ASSERT_NE(when, nullptr);
  EXPECT_TRUE(in.is_date_style(when->style));
  EXPECT_EQ(serial_datetime(when->value.number), vt::DateTime::of(2023, 12, 31, 23, 59, 0));
  ASSERT_NE(s.cell(1, 5), nullptr);
  EXPECT_EQ(s.cell(1, 5)->value, CellValue::of_bool(false));
  ASSERT_NE(s.cell(2, 2), nullptr);
  EXPECT_EQ(s.cell(2, 2)->formula, "B1*2");
  EXPECT_DOUBLE_EQ(s.cell(2, 2)->value.number, 2469.1356);
  // (LibreOffice converting without a window saves no view settings, so
  // frozen panes are not part of this comparison.)
  auto r = in.name_range("rango_tabla", "Hoja de c\xE1lculo");
  ASSERT_TRUE(r) << "LibreOffice keeps the sheet-level name";
  EXPECT_EQ(r->second, (Range{1, 1, 2, 5}));
}

TEST(LibreOffice, LegacyFormatsOpenWithTheirValues) {
  if (!wbtest::have_soffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  Workbook wb;
  wbtest::write_legacy_sheet(wb);
  // Lotus files hold the PC character set: accented capitals it lacks lose
  // their accent, the rest arrive whole.
  struct Case {
    LegacyFormat f;
    const char* ext;
    const char* date;
    const char* name2;
  } cases[] = {
      {LegacyFormat::Xls, "xls", "01/02/2002",
       "Pe\xC3\xB1"
       "a \xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA"},
      {LegacyFormat::Xl5, "xls", "01/02/2002",
       "Pe\xC3\xB1"
       "a \xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA"},
      {LegacyFormat::Wk1, "wk1", "",
       "Pe\xC3\xB1"
       "a \xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA"},
      {LegacyFormat::Wks, "wks", "",
       "Pe\xC3\xB1"
       "a \xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext + std::string(c.f == LegacyFormat::Xl5 ? " (BIFF5)" : ""));
    std::string path = wbtest::temp_path(std::string("legacy.") + c.ext);
    ASSERT_EQ(write_legacy(wb, 0, path, c.f), Status::Ok);
    std::string err;
    auto rows = wbtest::soffice_csv(path, &err);
    ASSERT_EQ(rows.size(), 5u) << err;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"NOMBRE", "IMPORTE", "FECHA", "ACTIVO"}));
    EXPECT_EQ(rows[1][0], "Mu\xC3\xB1oz");
    EXPECT_EQ(rows[2][0], c.name2);
    EXPECT_EQ(rows[3][0], "O'Brien \"Jr\"");
    // Numbers and dates as shown: the number format travels along.
    EXPECT_EQ(rows[1][1], "-999.50");
    EXPECT_EQ(rows[4][1], "2,001.25");
    if (*c.date) EXPECT_EQ(rows[1][2], c.date);
    else EXPECT_FALSE(rows[1][2].empty());
  }
}

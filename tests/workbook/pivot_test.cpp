// Pivot tables: the values drawn into the sheet, the layout, and the
// definition as an independent reader (openpyxl) sees it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "helpers.h"
#include "pivot_fixture.h"
#include "vt/workbook/xlsx.h"

using namespace vt::wb;
using wbtest::Sale;

namespace {

// Gives NAN when the cell is absent or holds something other than a number. NAN compares unequal
// to everything and fails EXPECT_NEAR, so a value that was not drawn cannot pass as a zero.
// Callers that accept gaps must test with isnan first.
double num_at(const Worksheet& ws, int r, int c) {
  const Cell* cell = ws.cell(r, c);
  if (!cell || cell->value.type != CellType::Number) return NAN;
  return cell->value.number;
}

// The bracketed results match none of the expected captions, so a comparison fails with a message
// telling an absent cell from one of another type. An error cell gives its error text.
std::string text_at(const Worksheet& ws, int r, int c) {
  const Cell* cell = ws.cell(r, c);
  if (!cell) return "<empty>";
  if (cell->value.type == CellType::Text) return cell->value.text;
  if (cell->value.type == CellType::Error) return cell->value.text;
  return "<not text>";
}

// Starting point of each test here: the sale records on sheet Datos, a cache over the defined name
// rango_tabla, and an empty sheet Tabla to draw into. Tabla is inserted at index 0 after the cache
// exists, so Datos moves back one place and the cache must still find its source. The checks are
// EXPECT because the ASSERT macros return from the function and cannot be used in a constructor.
struct PivotBook {
  Workbook wb;
  int cache = 0;
  PivotBook() {
    wbtest::write_sales(wb);
    PivotSource src;
    src.sheet = "Datos";
    src.name = "rango_tabla";
    EXPECT_EQ(wb.add_pivot_cache(src, &cache), Status::Ok);
    EXPECT_EQ(wb.insert_sheet(0, "Tabla"), Status::Ok);
  }
};

}  // namespace

// Draws a cross table with both totals, then adds up the same records independently by pair, by
// region and by product, and compares cell by cell.
TEST(Pivot, RegionByProductSumsMatchTheRecords) {
  PivotBook b;
  PivotTableDef d;
  d.name = "Ventas";
  d.sheet = "Tabla";
  d.rows = {PivotAxisField{"region"}};  // field names regardless of case
  d.columns = {PivotAxisField{"PRODUCTO"}};
  d.data = {PivotDataField{"IMPORTE"}};
  d.row_grand_totals = d.column_grand_totals = true;
  d.data_number_format = "#,##0.00";
  PivotLayout lay;
  ASSERT_EQ(b.wb.add_pivot_table(b.cache, d, &lay), Status::Ok);
  const Worksheet& ws = *b.wb.find_sheet("Tabla");
  // Layout: label row 1, header row 2 (row field name, product items), body from 3.
  EXPECT_EQ(lay.data_label_row, 1);
  // The row labels take column 1, so the body starts at column 2, under the two rows of headings.
  EXPECT_EQ(lay.data_first_row, 3);
  EXPECT_EQ(lay.data_first_col, 2);
  EXPECT_EQ(text_at(ws, 1, 1), "Suma de IMPORTE");
  EXPECT_EQ(text_at(ws, 1, 2), "PRODUCTO");
  EXPECT_EQ(text_at(ws, 2, 1), "REGION");
  // Items ascending: Arandelas, Tornillos, Tuercas; Este, Norte, Oeste, Sur.
  const char* products[] = {"Arandelas", "Tornillos", "Tuercas"};
  const char* regions[] = {"Este", "Norte", "Oeste", "Sur"};
  for (int p = 0; p < 3; ++p) EXPECT_EQ(text_at(ws, 2, 2 + p), products[p]);
  EXPECT_EQ(text_at(ws, 2, 5), "Total general");
  // Only pairs that occur in the records get an entry here. That lets the loop below tell a pair
  // without sales, which must leave no cell at all, from a pair whose sum is zero.
  std::map<std::pair<std::string, std::string>, double> cellsum;
  std::map<std::string, double> bycol, byrow;
  double all = 0;
  for (const Sale& s : wbtest::sales()) {
    cellsum[{s.region, s.product}] += s.amount;
    byrow[s.region] += s.amount;
    bycol[s.product] += s.amount;
    all += s.amount;
  }
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(text_at(ws, 3 + r, 1), regions[r]);
    for (int p = 0; p < 3; ++p) {
      auto it = cellsum.find({regions[r], products[p]});
      // The lookup uses find because operator[] would insert a zero for an absent pair and hide
      // the difference between no cell and 0.
      if (it == cellsum.end()) EXPECT_EQ(ws.cell(3 + r, 2 + p), nullptr);
      else EXPECT_NEAR(num_at(ws, 3 + r, 2 + p), it->second, 1e-9) << regions[r] << "/" << products[p];
    }
    EXPECT_NEAR(num_at(ws, 3 + r, 5), byrow[regions[r]], 1e-9);
  }
  EXPECT_EQ(text_at(ws, 7, 1), "Total general");
  for (int p = 0; p < 3; ++p) EXPECT_NEAR(num_at(ws, 7, 2 + p), bycol[products[p]], 1e-9);
  EXPECT_NEAR(num_at(ws, 7, 5), all, 1e-9);
  // Two heading rows, four regions and the total row make 7. One label column, three products and
  // the total column make 5.
  EXPECT_EQ(lay.last_row, 7);
  EXPECT_EQ(lay.last_col, 5);
  EXPECT_EQ(b.wb.style(ws.cell(3, 2)->style).number_format, "#,##0.00");
}

// Runs each function code through a table of its own and compares the caption, one region and the
// grand total with values worked out by the stats lambda.
TEST(Pivot, EveryFunctionOfTheExportCodes) {
  // Expected values by region "Norte" and over all records, computed here.
  auto stats = [](const std::vector<double>& v, int code) -> double {
    // The minimum starts at plus infinity and the maximum at minus infinity, so the first value
    // replaces both.
    double n = double(v.size()), sum = 0, prod = 1, mn = INFINITY, mx = -INFINITY;
    for (double x : v) {
      sum += x;
      prod *= x;
      mn = std::min(mn, x);
      mx = std::max(mx, x);
    }
    double mean = sum / n, ss = 0;
    for (double x : v) ss += (x - mean) * (x - mean);
    switch (code) {
      case -4157: return sum;
      // Both counting codes expect n because the quantities are all numbers; only their captions
      // differ.
      case -4112:
      case -4113: return n;
      case -4106: return mean;
      case -4136: return mx;
      case -4139: return mn;
      case -4149: return prod;
      // The first and third of these four divide by n - 1 (a sample), the others by n (a whole
      // population). For 2 and 4 the mean is 3 and ss is 2, so the variances are 2 and 1. The
      // sample forms need at least two values, since one value gives 0/0.
      case -4155: return std::sqrt(ss / (n - 1));
      case -4156: return std::sqrt(ss / n);
      case -4164: return ss / (n - 1);
      case -4165: return ss / n;
    }
    return NAN;
  };
  std::vector<double> norte, every;
  for (const Sale& s : wbtest::sales()) {
    every.push_back(s.qty);
    if (s.region == "Norte") norte.push_back(s.qty);
  }
  // Captions are in a single-byte encoding, with E1, ED and FA for the accented letters, and not
  // in UTF-8.
  struct Case {
    int code;
    const char* caption;
  } cases[] = {{-4157, "Suma de CANTIDAD"},
               {-4112, "Cuenta de CANTIDAD"},
               {-4106, "Promedio de CANTIDAD"},
               {-4136, "M\xE1x. de CANTIDAD"},
               {-4139, "M\xEDn. de CANTIDAD"},
               {-4149, "Producto de CANTIDAD"},
               {-4113, "Contar n\xFAmeros de CANTIDAD"},
               {-4155, "Desvest de CANTIDAD"},
               {-4156, "Desvestp de CANTIDAD"},
               {-4164, "Var de CANTIDAD"},
               {-4165, "Varp de CANTIDAD"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A new book for each code: the table name T and the sheet Tabla are reused, and a second
    // table of the same name would be refused.
    PivotBook b;
    auto fn = pivot_function_from_code(c.code);
    ASSERT_TRUE(fn);
    PivotTableDef d;
    d.name = "T";
    d.sheet = "Tabla";
    d.rows = {PivotAxisField{"REGION"}};
    d.data = {PivotDataField{"CANTIDAD", *fn}};
    d.row_grand_totals = true;
    PivotLayout lay;
    ASSERT_EQ(b.wb.add_pivot_table(b.cache, d, &lay), Status::Ok);
    const Worksheet& ws = *b.wb.find_sheet("Tabla");
    EXPECT_EQ(text_at(ws, 1, 1), c.caption);
    EXPECT_EQ(text_at(ws, 2, 2), "Total");  // the single data column's header
    // Regions ascend from row 3, so Este is in row 3 and Norte in row 4.
    EXPECT_EQ(text_at(ws, 4, 1), "Norte");
    double want_norte = stats(norte, c.code), want_all = stats(every, c.code);
    // The tolerance grows with the expected value because the product of many quantities can be
    // huge: 1e15 allows a difference of about 1000. The added 1e-9 keeps it above zero when the
    // expected value is 0.
    EXPECT_NEAR(num_at(ws, 4, 2), want_norte, std::fabs(want_norte) * 1e-12 + 1e-9);
    EXPECT_EQ(text_at(ws, lay.last_row, 1), "Total general");
    // The total must come from the records themselves. An average of the regional averages, or a
    // deviation of deviations, would generally differ from the value computed over all of them.
    EXPECT_NEAR(num_at(ws, lay.last_row, 2), want_all, std::fabs(want_all) * 1e-12 + 1e-9);
  }
  EXPECT_FALSE(pivot_function_from_code(5));
}

TEST(Pivot, HiddenItemsSortPagesCaptionsAndSeveralDataFields) {
  PivotBook b;
  PivotTableDef d;
  d.name = "Detalle";
  d.sheet = "Tabla";
  // Row 3, column 2. Every position checked below is shifted by this anchor.
  d.anchor = {3, 2};
  PivotAxisField region{"REGION"};
  // The lower-case sur has to hide the item Sur, so item names match regardless of case, as field
  // names do.
  region.hidden_items = {"sur", "No existe"};  // an absent item changes nothing
  // A caption changes what is shown and not the order: the row stays between Este and Oeste, where
  // Norte sorts, although Zona norte would come last.
  region.item_captions = {{"Norte", "Zona norte"}};
  PivotAxisField month{"MES"};
  month.descending = true;
  d.rows = {region};
  d.columns = {month};
  d.pages = {PivotAxisField{"PRODUCTO"}};
  // With two data fields each month takes two adjacent columns, one per field, which is what adds
  // the second heading row.
  d.data = {PivotDataField{"IMPORTE"}, PivotDataField{"CANTIDAD", PivotFunction::Count}};
  d.row_grand_totals = true;
  PivotLayout lay;
  ASSERT_EQ(b.wb.add_pivot_table(b.cache, d, &lay), Status::Ok);
  const Worksheet& ws = *b.wb.find_sheet("Tabla");
  // Page field at the anchor, an empty row, then the table.
  EXPECT_EQ(text_at(ws, 3, 2), "PRODUCTO");
  EXPECT_EQ(text_at(ws, 3, 3), "(Todas)");
  EXPECT_EQ(lay.with_pages.first_row, 3);
  // The page field is in row 3, row 4 is empty, the label is in row 5, months in row 6, captions
  // in row 7 and the body from row 8.
  EXPECT_EQ(lay.data_label_row, 5);
  // Two header rows: months (descending), then the data captions.
  EXPECT_EQ(lay.data_first_row, 8);
  // Month items are numbers and stay numbers in the heading. Each is written over the first of its
  // two columns, hence columns 3, 5 and 7.
  EXPECT_EQ(num_at(ws, 6, 3), 3);
  EXPECT_EQ(num_at(ws, 6, 5), 2);
  EXPECT_EQ(num_at(ws, 6, 7), 1);
  EXPECT_EQ(text_at(ws, 7, 3), "Suma de IMPORTE");
  EXPECT_EQ(text_at(ws, 7, 4), "Cuenta de CANTIDAD");
  EXPECT_EQ(text_at(ws, 7, 2), "REGION");
  // Rows: Este, Zona norte, Oeste (Sur hidden), then the grand total.
  EXPECT_EQ(text_at(ws, 8, 2), "Este");
  EXPECT_EQ(text_at(ws, 9, 2), "Zona norte");
  EXPECT_EQ(text_at(ws, 10, 2), "Oeste");
  EXPECT_EQ(text_at(ws, 11, 2), "Total general");
  double sum3 = 0, count_all = 0;
  for (const Sale& s : wbtest::sales()) {
    if (s.region == "Norte" && s.month == 3) sum3 += s.amount;
    if (s.region != "Sur") ++count_all;
  }
  EXPECT_NEAR(num_at(ws, 9, 3), sum3, 1e-9);
  double counted = 0;
  // There is no total column here, so the count over all months is gathered across the total row.
  // A month without a count has no number and adds 0, which keeps NAN out of the sum.
  for (int c : lay.data_columns["CANTIDAD"]) counted += std::isnan(num_at(ws, 11, c)) ? 0 : num_at(ws, 11, c);
  EXPECT_EQ(counted, count_all) << "hidden items are left out of the totals";
  EXPECT_EQ(lay.data_columns["IMPORTE"], (std::vector<int>{3, 5, 7}));
}

TEST(Pivot, SubtotalsOfOuterRowFields) {
  PivotBook b;
  PivotTableDef d;
  d.name = "Sub";
  d.sheet = "Tabla";
  PivotAxisField outer{"REGION"};
  outer.subtotals = true;
  d.rows = {outer, PivotAxisField{"PRODUCTO"}};
  d.data = {PivotDataField{"CANTIDAD"}};
  PivotLayout lay;
  ASSERT_EQ(b.wb.add_pivot_table(b.cache, d, &lay), Status::Ok);
  const Worksheet& ws = *b.wb.find_sheet("Tabla");
  // Este's products, then "Total Este" with their sum.
  double este = 0;
  int products = 0;
  std::map<std::string, bool> seen;
  for (const Sale& s : wbtest::sales())
    if (s.region == "Este") {
      este += s.qty;
      // Counts a product the first time it is seen, since the table has one row per distinct
      // product and not one per record.
      if (!seen[s.product]) ++products, seen[s.product] = true;
    }
  EXPECT_EQ(text_at(ws, 3, 1), "Este");
  EXPECT_EQ(ws.cell(4, 1), nullptr) << "the outer item shows once per group";
  // The body starts at row 3 with one row per product of Este, so the subtotal follows directly:
  // with three products it is in row 6.
  int sub = 3 + products;
  EXPECT_EQ(text_at(ws, sub, 1), "Total Este");
  // Two row fields take columns 1 and 2, so the values are in column 3.
  EXPECT_NEAR(num_at(ws, sub, 3), este, 1e-9);
  EXPECT_EQ(text_at(ws, sub + 1, 1), "Norte");

  // With a blank line after each item of the outer field, an empty row
  // follows each group's subtotal.
  ASSERT_EQ(b.wb.add_sheet("Blancos"), Status::Ok);
  // The same definition is drawn again under another name and sheet, because a workbook refuses a
  // repeated table name. The call also overwrites lay, so last_col below belongs to this second
  // table.
  d.name = "Blancos";
  d.sheet = "Blancos";
  d.rows[0].blank_line = true;
  ASSERT_EQ(b.wb.add_pivot_table(b.cache, d, &lay), Status::Ok);
  const Worksheet& wsb = *b.wb.find_sheet("Blancos");
  EXPECT_EQ(text_at(wsb, sub, 1), "Total Este");
  for (int c = 1; c <= lay.last_col; ++c) EXPECT_EQ(wsb.cell(sub + 1, c), nullptr) << c;
  EXPECT_EQ(text_at(wsb, sub + 2, 1), "Norte");
}

// The definition has one fault at a time, so each status can have only one cause.
TEST(Pivot, RefusedDefinitionsAndSources) {
  PivotBook b;
  PivotTableDef d;
  d.name = "Mala";
  d.sheet = "Tabla";
  d.rows = {PivotAxisField{"NO_EXISTE"}};
  d.data = {PivotDataField{"IMPORTE"}};
  EXPECT_EQ(b.wb.add_pivot_table(b.cache, d), Status::PivotFieldMissing);
  d.rows = {PivotAxisField{"REGION"}};
  // A field may be on one axis only; REGION is on both here.
  d.columns = {PivotAxisField{"REGION"}};
  EXPECT_EQ(b.wb.add_pivot_table(b.cache, d), Status::PivotInvalid);
  d.columns.clear();
  d.sheet = "Nada";
  EXPECT_EQ(b.wb.add_pivot_table(b.cache, d), Status::NoSuchSheet);
  d.sheet = "Tabla";
  // The name Mala was used in the refused attempts and is still free, so a refusal leaves nothing
  // registered. The count of 1 below confirms it.
  EXPECT_EQ(b.wb.add_pivot_table(b.cache, d), Status::Ok);
  EXPECT_EQ(b.wb.add_pivot_table(b.cache, d), Status::PivotInvalid) << "table names are unique";
  EXPECT_EQ(b.wb.pivot_table_count(), 1u);

  PivotSource none;
  none.sheet = "Datos";
  none.name = "no_definido";
  int id = 0;
  EXPECT_EQ(b.wb.add_pivot_cache(none, &id), Status::PivotSourceMissing);

  // A streamed source sheet needs the rows from the caller.
  Workbook wb;
  wbtest::write_sales(wb, SheetMode::Streaming);
  PivotSource src;
  src.sheet = "Datos";
  src.name = "rango_tabla";
  EXPECT_EQ(wb.add_pivot_cache(src, &id), Status::PivotSourceUnavailable);
  // The names must be in the order in which the callback gives the cells of a record, since the
  // cells carry no names of their own.
  src.field_names = {"REGION", "PRODUCTO", "MES", "IMPORTE", "CANTIDAD"};
  src.rows = [](const PivotSource::RowSink& sink) {
    for (const Sale& s : wbtest::sales())
      sink({CellValue::of_text(s.region), CellValue::of_text(s.product), CellValue::of(s.month),
            CellValue::of(s.amount), CellValue::of(s.qty)});
    return Status::Ok;
  };
  ASSERT_EQ(wb.add_pivot_cache(src, &id), Status::Ok);
  // The accepted cache is at index 0, so the refused attempt before it took no place.
  EXPECT_EQ(wb.pivot_cache(0).record_count, wbtest::sales().size());
}

TEST(Pivot, DefinitionReadBackByOpenpyxl) {
  PivotBook b;
  PivotTableDef d;
  d.name = "Ventas por zona";
  d.sheet = "Tabla";
  PivotAxisField region{"REGION"};
  region.hidden_items = {"Oeste"};
  PivotAxisField product{"PRODUCTO"};
  product.descending = true;
  d.rows = {region};
  d.columns = {product};
  d.pages = {PivotAxisField{"MES"}};
  d.data = {PivotDataField{"IMPORTE", PivotFunction::Average}};
  d.row_grand_totals = true;      // the total row under the table
  d.column_grand_totals = false;  // no total column
  ASSERT_EQ(b.wb.add_pivot_table(b.cache, d), Status::Ok);
  // A sheet is put between the table's sheet and its source after the table was drawn, so the
  // written file must still tie each table to the right sheets.
  ASSERT_EQ(b.wb.insert_sheet(1, "Cuentas"), Status::Ok);
  PivotTableDef e;
  e.name = "Cuentas";
  e.sheet = "Cuentas";
  e.rows = {PivotAxisField{"PRODUCTO"}};
  e.data = {PivotDataField{"CANTIDAD", PivotFunction::Count}};
  e.column_grand_totals = true;
  ASSERT_EQ(b.wb.add_pivot_table(b.cache, e), Status::Ok);
  std::string path = wbtest::temp_path("pivot.xlsx");
  std::string detail;
  ASSERT_EQ(write_xlsx(b.wb, path, {}, &detail), Status::Ok) << detail;
  std::string err;
  auto m = wbtest::openpyxl_dump(path, &err);
  ASSERT_FALSE(m.empty()) << err;
  EXPECT_EQ(m["sheets"], "Tabla|Cuentas|Datos");
  // One heading row and 60 records make 61 rows, and five fields make columns A to E.
  EXPECT_EQ(m["name.Datos.rango_tabla"], "Datos!$A$1:$E$61");
  const std::string k = "pivot.Tabla.0.";
  EXPECT_EQ(m[k + "name"], "Ventas por zona");
  EXPECT_EQ(m[k + "refreshOnLoad"], "1");
  EXPECT_EQ(m[k + "source"], "Datos|rango_tabla");
  EXPECT_EQ(m[k + "records"], "60");
  EXPECT_EQ(m[k + "rows"], "REGION");
  EXPECT_EQ(m[k + "cols"], "PRODUCTO");
  EXPECT_EQ(m[k + "pages"], "MES");
  EXPECT_EQ(m[k + "data"], "IMPORTE:average:Promedio de IMPORTE");
  EXPECT_EQ(m[k + "colGrandTotals"], "0");
  EXPECT_EQ(m[k + "rowGrandTotals"], "1");
  EXPECT_EQ(m[k + "sort.PRODUCTO"], "descending");
  // A plus marks a shown item and a minus a hidden one. The hidden item stays in the definition
  // although the sheet has no row for it.
  EXPECT_EQ(m[k + "items.REGION"], "+Este|+Norte|-Oeste|+Sur");
  EXPECT_EQ(m[k + "items.PRODUCTO"], "+Tuercas|+Tornillos|+Arandelas");
  // Row 3 is the label, row 4 the products, rows 5 to 7 the three shown regions and row 8 the
  // total. Column A has the regions and B to D the products, with no total column.
  EXPECT_EQ(m[k + "location"], "A3:D8");  // pages in rows 1-2; Oeste hidden
  EXPECT_EQ(m["pivot.Cuentas.0.data"], "CANTIDAD:count:Cuenta de CANTIDAD");
  EXPECT_EQ(m["pivot.Cuentas.0.rowGrandTotals"], "0");
  EXPECT_EQ(m["pivot.Cuentas.0.colGrandTotals"], "1");
  // The drawn values are in the cells for readers that do not compute.
  EXPECT_EQ(m["Tabla!A3"], "s:Promedio de IMPORTE");
  EXPECT_EQ(m["Tabla!A1"], "s:MES");
  EXPECT_EQ(m["Tabla!B1"], "s:(Todas)");
}

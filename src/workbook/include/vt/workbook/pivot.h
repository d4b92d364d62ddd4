// Pivot caches and pivot tables of the workbook library.
//
// A pivot cache holds a copy of the source records (a range with a header
// row of field names, named by a defined name).  A pivot table over a cache
// puts fields on rows, columns and pages, and aggregates data fields.  The
// library computes the table itself and draws it into its sheet in the
// classic tabular layout (field buttons in the grid, one column per row
// field, no compact or outline form), so that a reader that does not
// compute pivot tables still shows every value; the file also carries the
// cache, its records and the table's definition with "refresh on load" set,
// so that a spreadsheet program rebuilds it from the source when it opens
// the file.
//
// The drawn layout, for row fields R1..Rn, column field C and data field D
// at anchor (r, c), with page fields P1..Pk above it:
//
//   r        P1          (Todas)            <- one row per page field
//   ...
//   r+k      (empty row)
//   L        <D caption>  C                  <- the data label row
//   L+1      R1 ... Rn    c-item1 c-item2 ... Total general
//   L+2 ...  row items    values ...         <- the data body starts at D = L+2
//   last     Total general   totals
//
// Without column fields the row L+1 holds the row field names and the data
// captions; with several data fields they go side by side for every column
// item.  Without page fields the table starts at the anchor (L = r).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vt/workbook/cellref.h"
#include "vt/workbook/status.h"

namespace vt::wb {

struct CellValue;

enum class PivotFunction : std::uint8_t {
  Sum,
  Count,
  Average,
  Max,
  Min,
  Product,
  CountNums,
  StdDev,
  StdDevP,
  Var,
  VarP
};

// The function of a spreadsheet automation consolidation code (-4157 sum,
// -4112 count, -4106 average, -4136 max, -4139 min, -4149 product, -4113
// count numbers, -4155 stddev, -4156 stddevp, -4164 var, -4165 varp);
// nullopt for any other code.
std::optional<PivotFunction> pivot_function_from_code(int code);
// The name the .xlsx format uses ("sum", "count", "average", ...).
const char* pivot_function_name(PivotFunction f);

// Where the source records come from.
struct PivotSource {
  std::string sheet;  // the sheet that holds the range, Latin-1
  std::string name;   // the defined name over the range, e.g. "rango_tabla"
  // Optional: every data row of the range (without the header row), in
  // order, handed to `sink`; answers Ok or the failure.  Each row holds one
  // value per field (missing trailing values are empty).  May be called
  // more than once.  When absent the rows are read from the sheet.
  using RowSink = std::function<void(const std::vector<CellValue>& row)>;
  std::function<Status(const RowSink& sink)> rows;
  // Optional: the field names (the range's header row) and each field's
  // number format code (how its items are shown, e.g. dates).  Needed when
  // the source sheet is streamed; otherwise read from the sheet's cells.
  std::vector<std::string> field_names;
  std::vector<std::string> number_formats;
};

// A field placed on rows, columns or pages.
struct PivotAxisField {
  PivotAxisField() = default;
  explicit PivotAxisField(std::string name) : field(std::move(name)) {}
  std::string field;                                 // source field name (compared regardless of case)
  std::string caption;                               // shown instead of the field name; empty: the name
  bool subtotals = false;                            // a subtotal row/column after each item (outer fields)
  bool descending = false;                           // items sorted descending (ascending otherwise)
  bool page_break = false;                           // row fields: a page break after each item (recorded)
  bool blank_line = false;                           // row fields: an empty row after each item
  bool hide_data_columns = false;                    // recorded: the caller hides the sheet columns
  std::vector<std::string> hidden_items;             // items left out (values' shown text)
  std::map<std::string, std::string> item_captions;  // item text -> caption
};

struct PivotDataField {
  PivotDataField() = default;
  explicit PivotDataField(std::string name, PivotFunction fn = PivotFunction::Sum)
      : field(std::move(name)), function(fn) {}
  std::string field;
  PivotFunction function = PivotFunction::Sum;
  std::string caption;        // empty: "<function label> de <field>"
  std::string number_format;  // code for the values; empty: General
};

// Texts the drawn table shows (Latin-1); the defaults are those of a
// Spanish spreadsheet program.  "%s" stands for the field name.
struct PivotLabels {
  std::string grand_total = "Total general";
  std::string total = "Total";        // header of the single data column
  std::string all_items = "(Todas)";  // page field value
  std::string blank = "(en blanco)";  // an empty source value
  std::string data = "Datos";         // header of the data pseudo-field
  std::string subtotal = "Total %s";  // %s: the item
  std::string sum = "Suma de %s", count = "Cuenta de %s", average = "Promedio de %s", max = "M\xE1x. de %s",
              min = "M\xEDn. de %s", product = "Producto de %s", count_nums = "Contar n\xFAmeros de %s",
              stddev = "Desvest de %s", stddevp = "Desvestp de %s", var = "Var de %s", varp = "Varp de %s";
};

struct PivotTableDef {
  std::string name;      // the table's name, Latin-1 (unique in the workbook)
  std::string sheet;     // the sheet it is drawn on (must exist, held in memory)
  CellPos anchor{1, 1};  // top-left cell of the table (page fields included)
  std::vector<PivotAxisField> rows, columns, pages;
  std::vector<PivotDataField> data;
  // Grand totals as the file names them (rowGrandTotals, colGrandTotals):
  // the row grand totals are the "Total general" row under the table (the
  // totals of the row area), the column grand totals the "Total general"
  // column at its right (the totals of the column area; only drawn when
  // the table has column fields).  The spreadsheet program's automation
  // names them the other way round: its ColumnGrand is the row under the
  // table, its RowGrand the column at the right.
  bool row_grand_totals = false;
  bool column_grand_totals = false;
  int auto_format = 0;             // recorded as the table's format id (0: none)
  std::string data_caption;        // caption of the data label cell; empty: see above
  std::string data_number_format;  // for every data field without its own
  PivotLabels labels;
};

// Where the drawn table's parts lie on its sheet (1-based sheet rows/cols).
struct PivotLayout {
  Range table;             // the table without page fields
  Range with_pages;        // including the page fields above
  int data_label_row = 0;  // L: the row of the data caption
  int data_first_row = 0;  // D: first row of the data body
  int data_first_col = 0;  // C1: first column of the data body
  int last_col = 0;        // C2
  int last_row = 0;        // last row of the table
  // Sheet columns that hold the values of each data field (for hiding).
  std::map<std::string, std::vector<int>> data_columns;
};

// Read-only views for the writer and for tests.
struct PivotCacheField {
  std::string name;
  std::vector<CellValue> items;  // distinct values in first-seen order
  bool has_blank = false, has_text = false, has_number = false, has_bool = false;
  bool all_integer = true;
  double min = 0, max = 0;
  std::string number_format;  // the source column's first cell format, if any
};

struct PivotCache {
  int id = 0;
  PivotSource source;
  Range range;  // the source range on its sheet (header row included)
  std::vector<PivotCacheField> fields;
  // One row per record: the index of each field's value in fields[f].items.
  std::vector<std::uint32_t> records;  // row-major, fields.size() per record
  std::size_t record_count = 0;
};

struct PivotTable {
  PivotTableDef def;
  int cache_id = 0;
  PivotLayout layout;
  // Per source field: its items in display order (indices into the cache
  // field's items), and which of them are hidden.
  std::vector<std::vector<std::uint32_t>> item_order;
  std::vector<std::vector<bool>> item_hidden;
  // Row and column lines of the drawn table in the file format's terms:
  // per line, its kind (0 data, 1 subtotal, 2 grand total), how many
  // leading members repeat the line above, and the members (indices into
  // the field's display order; for several data fields the last member is
  // the data field index).
  struct Line {
    int kind = 0;
    int repeat = 0;
    std::vector<int> members;
    int data_index = 0;
  };
  std::vector<Line> row_lines, col_lines;
  std::vector<int> field_of_row_axis, field_of_col_axis, field_of_page_axis;  // cache field indices
  std::vector<int> field_of_data;
};

}  // namespace vt::wb

// Pivot-table definitions for the formatted export.  A program declares
// tables before xexport(..., "MSE"); when the data sheet holds at least one
// record, every declared table is built on a sheet of its own over the
// sheet-level name "rango_tabla" of the data sheet, the sheets in
// declaration order before the data sheet.  The list lives until xuse().
//
// Every directive applies to the table declared last.  Nothing here fails
// loudly: a directive for a field that micursor lacks, or for an item absent
// from the data, leaves that one thing out and the rest is still built.
#pragma once

#include <string>
#include <vector>

#include "vt/status.h"
#include "vt/value.h"

namespace vt::wb {
class Workbook;
struct PivotSource;
}  // namespace vt::wb

namespace vt::xp {

// Orientations and formatting kinds of a directive.
inline constexpr int kRowField = 1, kColField = 2, kPageField = 3, kDataField = 4;
inline constexpr int kNumberFormat = 1, kFieldText = 2, kFieldAlign = 3, kItemText = 20, kItemHidden = 21,
                     kFieldHidden = 22, kFieldBlankLine = 23;

// Consolidation codes of data fields.
inline constexpr int kSum = -4157, kAverage = -4106, kCount = -4112, kMax = -4136, kMin = -4139;

struct Directive {
  std::string field;       // a field of micursor; "data" for the whole data area
  int orientation = 0;     // 1..4, or 0 for a formatting directive
  Value function_or_text;  // data field: the function code; formatting: its text or code
  bool subtotals = false;
  bool flag = false;     // row field: page break; kind 23: the blank-line value
  int sort_or_kind = 1;  // column field: sort code (2 descending); formatting: its kind
  Value item;            // item directives: the item; number formats: the scope (0 when not given)
};

struct TableDef {
  std::string name;
  int auto_format = 21;  // 21: no automatic format
  std::vector<Directive> directives;
  int grand_totals = 0;  // 0 none, 1 column grand totals, 2 row grand totals, 3 both
  std::string freeze;    // "S", "N" or "" (decided from the row fields)
  int autofit_depth = 2;
  int heading_col = 1;
};

// The declared tables (_keltablas), in declaration order; empty before the
// first xBeginTable and after xuse.
const std::vector<TableDef>& pivot_tables();
void clear_pivot_tables();

void xBeginTable(const Value& name, const Value& auto_format = {}, const Value& grand_totals = {},
                 const Value& freeze = {}, const Value& autofit_depth = {}, const Value& heading_col = {});
// The general form: empty subtotals and flag are false, other values true.
// Errors only when no table was begun (kErrNoDescription).
[[nodiscard]] Outcome xNewField(const Value& field, const Value& orientation, const Value& function_or_text = {},
                                const Value& subtotals = {}, const Value& flag = {}, const Value& sort_or_kind = {},
                                const Value& item = {});
[[nodiscard]] Outcome xRowField(const Value& field, const Value& subtotals = {}, const Value& page_break = {});
[[nodiscard]] Outcome xColField(const Value& field, const Value& subtotals = {}, const Value& sort = {});
[[nodiscard]] Outcome xPageField(const Value& field);
// Operation: empty sum, 1 average, 2 count, 3 maximum, 4 minimum, any other
// value is the function code itself.
[[nodiscard]] Outcome xDataField(const Value& field, const Value& operation = {});
[[nodiscard]] Outcome xNumberFormat(const Value& field, const Value& code, const Value& scope = {});
[[nodiscard]] Outcome xFieldText(const Value& field, const Value& caption);
[[nodiscard]] Outcome xFieldAlign(const Value& field, const Value& letter);
[[nodiscard]] Outcome xItemText(const Value& field, const Value& item, const Value& caption);
[[nodiscard]] Outcome xItemHidden(const Value& field, const Value& item);
[[nodiscard]] Outcome xFieldHidden(const Value& field);
[[nodiscard]] Outcome xFieldBlankLine(const Value& field, const Value& value);

// The data sheet the tables are built over.
struct DataSheet {
  wb::Workbook* workbook = nullptr;
  std::string sheet;                        // its name (holds "rango_tabla")
  const wb::PivotSource* source = nullptr;  // the rows of "rango_tabla"
};

// Builds every declared table (last to first, each sheet inserted before
// the previous one), showing "Creando tabla dinámica i/n" for each.  Steps
// that fail are skipped, as described above; the answer is the number of
// tables built.
int createPivotTables(const DataSheet& data);

}  // namespace vt::xp

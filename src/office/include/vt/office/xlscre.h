// Writing the rows of a local table into a workbook file, the way the run
// time's Office module did it through the spreadsheet program:
//
//     QOXlsCre("ventas.xlsx", 1, 1, {Value("Código"), Value("Nombre")}, 0);
//
// writes a bold header row and then one row per record of the source table
// from the start row and column on.  The source is the cursor named by
// `alias`, else the table file `table`, else the subfile grid's cursor named
// by the run-time variable `qosubf`.  A new file is created (".XLS", the
// default, in the Excel 97-2003 format; any other name as an .xlsx
// package); an existing .xlsx is written in place, keeping every other
// cell, sheet, style and part (see vt/workbook/package_editor.h).  The
// rows go to the sheet that opens first (the active one).  The selected
// work area is the same afterwards, and a table file the procedure opened
// is closed again.
//
// Failures are shown in a plain message box (no title) and returned; the
// run time's own texts are kept: "Subfile does not exist", "Subfile
// variable does not exist", "File does not exist".
#pragma once

#include <string>
#include <vector>

#include "vt/localtable/table.h"
#include "vt/status.h"
#include "vt/value.h"

namespace vt::office {

// Where qoSheetLoad writes: a sheet of a new workbook, or of an existing
// package.  Values are the run time's (see put()).
class SheetTarget {
 public:
  virtual ~SheetTarget() = default;
  // Writes the value as it is: text as text (trailing blanks of character
  // fields dropped; a leading "=" stays text), numbers, logical values,
  // dates and datetimes as dates (an empty one leaves the cell blank),
  // null as a blank cell.
  [[nodiscard]] virtual Outcome put(int row, int col, const Value& v) = 0;
  [[nodiscard]] virtual Outcome bold(int row, int col) = 0;
};

// The header row at (row, col) (titles when `titles` holds text, else the
// field names) in bold, then one row per record of the cursor from its
// current record to the last, field i in column col + i - 1.  `fields`
// names the fields to write (empty: every field of the cursor; `count`
// limits the number taken from the list, 0 or less: all of it).
[[nodiscard]] Outcome qoSheetLoad(SheetTarget& sheet, lt::Cursor& cursor, int row, int col,
                                  const std::vector<Value>& titles, int count = 0,
                                  const std::vector<std::string>& fields = {});

// Absolute path of a workbook name: ".XLS" appended when its last path
// component has no point, the current folder in front of a relative name.
std::string workbook_file_name(const std::string& name, const char* default_ext = ".XLS");

[[nodiscard]] Outcome QOXlsCre(const Value& file, const Value& start_row = {}, const Value& start_col = {},
                               const std::vector<Value>& titles = {}, const Value& visible = Value(1),
                               const Value& table = {}, const Value& alias = {});

}  // namespace vt::office

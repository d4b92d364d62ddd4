// The run time's spreadsheet and file export of the work cursor "micursor".
//
// Programs describe an export (heading, title, comments, footer, totals and
// column declarations), fill the work cursor and call xexport() with a
// target and a format code:
//
//     xbegin("", "P");                     // no value-column mode, totals below
//     xtitle("Ventas del mes");
//     xnewatt("CLICOD", "N", 6, 0, "", "S");   // frozen up to this column
//     xnewatt("IMPORTE", "N", 12, 2, "S", "");  // summed in the totals row
//     xend();                              // creates micursor, empty
//     ... fill micursor (workcursor.h) ...
//     (void)xexport("", "MSE");            // formatted sheet, opened for the user
//     (void)xuse();                        // closes micursor, drops the description
//
// "MSE" builds an .xlsx workbook with our own workbook library (no
// spreadsheet program runs): the header row, number formats, the totals row
// of SUBTOTAL formulas, frozen panes, the sheet-level name "rango_tabla",
// the AutoFilter and the pivot tables declared with pivot.h.  The file goes
// to the folder of the setting "export.folder" (default: the process's
// private temporary folder) and the viewer of the setting "export.viewer"
// opens it (default "xdg-open"; "none" or an empty value: no viewer, and none
// is started either when there is no display).  The sheet is laid out as
// the text-import path of the run time lays it out: the data are streamed
// to the sheet row by row, so memory does not grow with the rows.  When that
// path fails before the data are written (no spool file can be made), the
// cell-by-cell path builds the sheet in memory instead, with its own layout
// (see toExcelOld()).
//
// Progress and failures reach the user through the run time's message line
// and message boxes, with the run time's own texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/status.h"
#include "vt/value.h"

namespace vt::xp {

// Error codes (Error::code) of the export engine.
enum : int {
  kErrNoDescription = 300,  // xbegin was not called (or xuse removed it)
  kErrNoCursor = 301,       // micursor is not open
  kErrUnknownFormat = 302,  // a format code the export does not know
  kErrField = 303,          // a field list names a field micursor lacks
  kErrWrite = 304,          // the target file could not be written
  kErrViewer = 305,         // the viewer or print command could not be started
  kErrTable = 306,          // a local-table failure (message from the engine)
};

// One declared column (_miarray and _miarrayx of the description).
struct ColumnDecl {
  std::string name;  // field name as given
  char type = 'C';   // type letter, upper case
  int width = 0;
  int decimals = 0;  // 0 when not given
  bool decimals_given = false;
  std::string operation;      // "S" sum, "P" average, other non-empty: sum; empty: no total
  std::string freeze;         // non-empty: freeze the columns up to this one
  std::string number_format;  // for type N: "#,##0", "#,##0.00"..., "0"; else empty
};

// The export description: the run time's public values _micab ... _miarrayx.
struct Description {
  std::string heading;              // _micab
  std::string title;                // _mitit
  std::string comment;              // _mitxt, may hold several lines
  std::string cell_comment;         // _mitxtcell
  int cell_row = 0;                 // _mirow
  int cell_col = 0;                 // _micol
  std::string footer;               // _mipie
  std::string totals;               // _mitot: "C" above, "P" below (first letter, either case)
  bool magic = false;               // _magic: value-column mode
  std::vector<ColumnDecl> columns;  // _miarray/_miarrayx; _mitope is columns.size()

  // 'C', 'P' or 0 (no totals row).
  char totals_place() const;
};

// The current description, or null before xbegin / after xuse.
const Description* description();

// The name of the work cursor.
inline constexpr const char* kWorkCursor = "micursor";
// The default sheet name of the formatted export ("exportación").
inline constexpr const char* kDefaultSheetName = "exportaci\xF3n";

// ---- The export description --------------------------------------------
// Empty Values stand for arguments the caller left out.

// Creates the description: no columns, all texts empty, the cell comment at
// row 0 and column 0; value-column mode on when `magic` is not empty; the
// totals letter.  Leaves the pivot-table list alone.
void xbegin(const Value& magic = {}, const Value& totals = {});
[[nodiscard]] Outcome xheader(const Value& text);
[[nodiscard]] Outcome xtitle(const Value& text);
[[nodiscard]] Outcome xcomment(const Value& text);
[[nodiscard]] Outcome xfoot(const Value& text);
[[nodiscard]] Outcome xcommentOnCell(const Value& text, const Value& row, const Value& col);
// Appends a column declaration.  The number format is set for type N only.
[[nodiscard]] Outcome xnewatt(const Value& name, const Value& type, const Value& width = {}, const Value& decimals = {},
                              const Value& operation = {}, const Value& freeze = {});
// Adds the field to the open micursor (with its width, and decimals when
// given), then declares it.
[[nodiscard]] Outcome xaddatt(const Value& name, const Value& type, const Value& width = {}, const Value& decimals = {},
                              const Value& operation = {}, const Value& freeze = {});
// With at least one column declared: creates micursor with the declared
// fields, empty.  The selected work area stays selected.
[[nodiscard]] Outcome xend();
// With a table name: opens that table file (".dbf" added when the name has
// no extension) as micursor; without: closes micursor when open.  Then
// removes the description and the pivot-table list.
[[nodiscard]] Outcome xuse(const Value& table = {});

// ---- Export ---------------------------------------------------------------
// Writes micursor in the format (upper-cased; default "XL5"):
//   "TXT"  tab-separated text: text values in double quotes (quotes inside
//          doubled), numbers with their decimals, dates YYYYMMDD, datetimes
//          YYYYMMDDhhmmss, logicals T/F; tabs and line ends inside a text
//          become blanks, so no value can shift a column or a line.  Lines
//          end in CR LF.  ".txt" is added when the target has no extension.
//   "TXB"  the same with blanks between the fields.
//   "DAT"  fixed-width text (each field in its width, memo fields left out).
//   "DBF"  a dBASE III table file (".dbf" added when there is no extension).
//   "PRN"  a listing with the field names as column headings, handed to the
//          print handler "vt.print_listing" when one is registered, else to
//          the command of the setting "export.print_command" (default "lp").
//   "SCR"  a read-only browse window "Reporte": the handler
//          "vt.browse_cursor" when registered, else the run time's text
//          window of that name.
//   "MSE"  the formatted workbook (toExcel); the target is the sheet name.
//   "XLS", "XL5", "WK1", "WKS"  the workbook library's legacy writers.
// `fields`: a comma-separated field list (empty: every field); not applied
// by "MSE".  The selected work area stays selected.  Errors: kErrNoCursor,
// kErrUnknownFormat, kErrField, kErrWrite, kErrViewer.
[[nodiscard]] Outcome xexport(const Value& target, const Value& format = Value("XL5"), const Value& fields = {});

// ---- The formatted workbook ("MSE") -----------------------------------------
// The file and what happened, for callers and tests.
struct SheetExport {
  std::string path;           // the workbook written
  std::string sheet;          // the data sheet's name
  bool cell_by_cell = false;  // built by the cell-by-cell path
  bool viewer_started = false;
};

// The sheet of micursor through the text-import layout (falling back to the
// cell-by-cell layout), saved and shown.  The field list is not applied.
[[nodiscard]] Result<SheetExport> toExcel(const Value& sheet_name, const Value& fields = {});
// Builds the sheet with the cell-by-cell layout only (its own rules for the
// sheet name: the given name unchanged when valid, else "Hoja1").
[[nodiscard]] Result<SheetExport> toExcelOld(const Value& sheet_name, const Value& fields = {});

// Opens a file with the program of the setting "export.viewer" (the
// desktop opener by default, started only when a display is reachable;
// "none" or an empty value: no viewer), without waiting for it.  True when
// a viewer was started, false when none is set; kErrViewer when it could
// not be started.  The workbook procedures of the Office wrappers show
// their files through it too.
[[nodiscard]] Result<bool> open_in_viewer(const std::string& path);

// The regional parameters the run time once read from the spreadsheet
// program.  The workbook holds numbers and dates as values, never as text to
// be parsed, so they do not change any cell; they are fixed to what makes
// the file right for every reader: "." decimal mark, "," thousands, and the
// day.month.year order.
struct ExcelParams {
  std::string decimal = ".";
  std::string thousands = ",";
  std::string date_order = "DMY";
};
const ExcelParams& getExcelParams();

}  // namespace vt::xp

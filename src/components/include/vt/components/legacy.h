// The legacy data routines that the ERP's older programs call by name:
// rebuilding indexes through the generated reorganisation programs, the
// time-clock and payroll imports, month movements, the legacy ODBC
// connection and the two-file import format.
//
// Files named by drive letter are found through the drive settings and
// whatever their letter case (vt/components/legacypaths.h); the routines'
// own local tables (xtabind, xstr24, reloj, vmes) live in the legacy folder.
// Values read from files are literals: numbers are read the way the run
// time's VAL reads them, texts are taken as they are; nothing read is ever
// evaluated.  Two-digit years follow the application's two-digit-year rule
// (RuntimeSettings: century and rollover, the start-up's 40).
//
// Whether the application works on local tables or over the legacy
// connection is isdbf() of the kernel: local tables while the variable
// `xhandler` does not exist.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vt/date.h"
#include "vt/value.h"

namespace vt {

class array;

// ---- Indexes ------------------------------------------------------------------
// Local tables only.  When the table is not open: looks up in xtabind the
// first row whose foxname begins with the name (letter case aside; an empty
// name matches nothing), runs the program its qoname names (a handler of
// the named-handler registry, with the argument false) under the wait
// window, and closes the table the program left open.  An unknown program
// name is shown to the user.
void xIndex(std::string_view table);
// The same with xtabind open and the table's work area selected while the
// program runs (when the table is open); the selection comes back after.
void xPaIndex(std::string_view table);

// ---- Imports ------------------------------------------------------------------
// Clock punches of the period (bounds included) from
// <drive>:\synel\comm\sintdata.trn into the local table reloj, the raw lines
// into xstr24.  Nothing happens when the file is missing.  The file is read
// and checked first: the tables are emptied and filled only when it could
// be read and both tables opened.
void xRImport(const Date& from, const Date& to, std::string_view drive);
// <drive>:\hliq.txt into a new array of 500 x 4 rows (date, person,
// concept, hours) for the persons between the bounds.  A missing file is
// shown ("No existe el archivo ...") and sets `error` to 1, leaving `out`
// as it was; otherwise `error` is 0.
void xintrlj(const Date& date, double person_from, double person_to, std::string_view drive,
             std::shared_ptr<array>& out, int& count, int& error);
// The local table <drive>:BertR.dbf into a new array of 500 x 4: for every
// record of the period and of a person between the bounds, a row
// (fchdesde, person, 4, h_4) when h_4 > 0 and (fchdesde, person, 5, h_5)
// when h_5 > 0.  A missing (or unreadable) table sets `error` to 1.
void xIntHRl(const Date& from, const Date& to, double person_from, double person_to, std::string_view drive,
             std::shared_ptr<array>& out, int& count, int& error);
// Empties vmes: the local table, or "delete from vmes" over the legacy
// connection.  False (after a message) when it could not.
bool xzapvmes();

// ---- Legacy connection ----------------------------------------------------------
// Opens the legacy connection from the settings (see the README):
//   legacy.dsn                 the data source, or
//   legacy.driver, legacy.options   a driver and its attributes;
//   legacy.user, legacy.password    the login (each quoted as a connection
//                                   attribute; never logged or shown).
// Keeps the handle (negative on failure) in `xhandler` and answers it.  A
// failure shows the driver's diagnostic; nothing prompts.
int xconnect();
// Closes the legacy connection when its handle is positive.
void xdisconn();

// ---- Two-file import format ------------------------------------------------------
// Reads base.TXT (the field table) and base.CSV (the key table), whatever
// their letter case.  `keys` becomes rows (key, text) and `fields` rows of
// 7 columns: four literal fields, the rest of the line without its quotes,
// the key's text for the field's key, and the continuation of a following
// "**" line.  A row with 0 in column 1 follows the last row of each.
// Answers 1, or 0 after a message (missing file, unreadable, empty).
int xestruct(std::string_view base, array& keys, array& fields);

// ---- The parsers behind the routines (on text already read) -------------------------
// The lines of a data file, without their ends (LF or CR LF); an end-of-file
// mark (Ctrl+Z) alone on the last line is not a line.
std::vector<std::string> data_lines(std::string_view text);
struct ClockPunch {
  Date day;
  std::string key;
  double time = 0, person = 0, authorization = 0;
};
// The punches of a clock file that fall in the period (bounds included).
std::vector<ClockPunch> parse_clock_punches(std::string_view text, const Date& from, const Date& to);
// The two tables of the two-file format from the texts of the field table
// (TXT) and the key table (CSV), as xestruct() fills them.
void parse_format_tables(std::string_view field_text, std::string_view key_text, array& keys, array& fields);

// ---- Literals ----------------------------------------------------------------------
// The number at the start of a text, as the run time's VAL reads it (blanks,
// a sign, digits, a decimal point and digits, an exponent); 0 when none.
double literal_number(std::string_view text);
// A literal of a data file: a quoted text ("..", '..' or [..]) without its
// quotes, a number, .T./.F., or else the trimmed text itself.
Value literal_value(std::string_view text);

}  // namespace vt

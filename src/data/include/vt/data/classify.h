// Error classification and retry.  Every status of the data-access library
// (vt/data/qodata.h) goes to Qo_odbc_mrc, which turns a failure into an error
// class according to the DBMS behind the connection, decides whether the
// caller repeats the call, carries on or ends the program, shows the error
// where needed, and returns the class.  Set-up calls whose failure needs no
// diagnosis go to Qo_odbc_rc.
//
// Shared variables (vt::rt(), vt/context.h): qo_eop (0 carry on, 1 repeat the
// call, 2 end the program, 3 not decided yet), qo_dbe (native number of the
// last failure, 0 after success), qo_dbt (its text), qocserh (the error hook
// by name, "" for none).
//
// Classes: 0 success (or a non-fatal failure on a DBMS without a map),
// 1 duplicate key, 101 no (more) rows, 103 row or table locked, 105 object
// not found, 106 object name already used, 107 name already defined,
// 500 foreign-key value without a parent row, 999 any other failure.
//
// Mask tokens (searched in the error mask, letter case significant): "UDK"
// silences class 1, "ULCK" class 103, "FNF" class 105, "DAE" classes 106 and
// 107.  A silenced class is returned with qo_eop 0: no message, no repeat.
//
// The maps of SQL Server, Oracle, Informix, DB2 and DB2/400 are the
// application's own.  PostgreSQL, MySQL/MariaDB and SQLite are classified by
// what their drivers really report:
//   PostgreSQL (psqlODBC gives native 1 for every server error): the texts of
//     the application's map for natives -1 and 110, then by SQLSTATE: 23505
//     -> 1; 55P03, 40P01, 40001 -> 103; 42P01, 42704 -> 105; 42P07 -> 106;
//     23503 -> 500; any other -> 999.
//   MySQL/MariaDB: the application's map plus 1205, 1213, 3572 -> 103;
//     1050 -> 106; 1452 -> 500.
//   SQLite (primary result codes, SQLSTATE HY000): 19 with "UNIQUE
//     constraint failed" -> 1, 19 with "FOREIGN KEY constraint failed" -> 500,
//     5 and 6 -> 103, 1 with "no such table/index/view" -> 105, 1 with
//     "already exists" -> 106, any other -> 999 (extended result codes count
//     by their primary code).
// Every DBMS: native 0 -> 0, native 100 -> 101.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vt/context.h"
#include "vt/status.h"

namespace vt {

inline constexpr int kClassOk = 0;
inline constexpr int kClassDuplicateKey = 1;
inline constexpr int kClassNoRows = 101;
inline constexpr int kClassLocked = 103;
inline constexpr int kClassNotFound = 105;
inline constexpr int kClassNameUsed = 106;
inline constexpr int kClassNameDefined = 107;
inline constexpr int kClassForeignKey = 500;
inline constexpr int kClassOther = 999;

inline constexpr int kEopCarryOn = 0;
inline constexpr int kEopRepeat = 1;
inline constexpr int kEopEnd = 2;
inline constexpr int kEopUndecided = 3;

// The exit status of a program ended by qo_csabn.
inline constexpr int kExitDataAbort = 3;

// Classifies a library status.  Only the status is required: a missing
// connection handle means hconn_default, a missing mask "", a missing lock
// action 1.  The module name and the DBMS number are accepted for the
// generated calls and do not influence the result.  Sets qo_eop, qo_dbe,
// qo_dbt; runs the error hook; shows the error or ends the program through
// qo_csabn as decided; returns the class.  Never repeats anything itself.
//
// The error hook qocserh is looked up in the named-handler registry
// (vt/registry.h), never evaluated: a text containing "ErrorHandler" (e.g.
// "frmDocs.ErrorHandler") is a form's error handler, run when registered
// under that name (a released form is simply absent); any other text names a
// routine, and an unknown one is shown as an error.  A trailing "()" is
// dropped.  The handler receives the class as its first argument and may
// change qo_err, qo_dbe, qo_dbt and qo_eop.
int Qo_odbc_mrc(Status16 status, std::optional<Handle16> conn = std::nullopt, std::string_view mask = "",
                std::string_view module = "", int dbms = 4, int lock_action = 1);

// When the status is not 0, ends the library (QO_DB_End) without a word to
// the user (the log keeps the diagnostic); later calls then fail and are
// classified by Qo_odbc_mrc.  The source name is not used otherwise.
void Qo_odbc_rc(Status16 status, std::string_view source = "");

// When qoconnected is true ends the library; then qoconnected is false.
void qo_odbc_end();
// The normal end of data access: the same as qo_odbc_end.
void qo_csend();

// The first diagnostic of the connection (read with buffers of 200) as
// qo_bld_errstr builds it.
void QOSQLRETD(Handle16 conn, std::string& out);
// message + " SQLState:" + state, joined as they are passed.
std::string qo_bld_errstr(std::string_view message, std::string_view state);

// Ends the program in an orderly way: shows the message followed by
// " Aborting." through qo_errmw (vt/messages/messages.h) when it is not empty, ends data access (qo_csend), sends
// output to the screen, runs the shutdown hooks (local tables, menus...)
// and exits with kExitDataAbort.
[[noreturn]] void qo_csabn(std::string_view message);

// The calling pattern for a call that may meet locks, qo_repeat, is in
// vt/data/repeat.h.

namespace data {

// What the map of a DBMS kind makes of one failure: its class and qo_eop
// before the decision (0, 2 or 3).  `text` is qo_dbt as Qo_odbc_mrc built it,
// `native` the native number (-10000 when the driver gave 0 with a text).
struct Classified {
  int cls = 0;
  int eop = kEopUndecided;
  bool operator==(const Classified&) const = default;
};
Classified classify(int kind, std::int32_t native, std::string_view sqlstate, std::string_view text,
                    std::string_view mask);

}  // namespace data
}  // namespace vt

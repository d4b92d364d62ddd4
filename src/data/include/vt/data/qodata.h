// The data-access library: named connections and named, reusable statements,
// with the 16-bit status and handle conventions that generated programs rely
// on.  Generated programs call these functions by their names;
// the same-named adapters of vt/data/adapters.h stand in front of a few of
// them.  Statuses are handed to Qo_odbc_mrc or Qo_odbc_rc (vt/data/classify.h).
//
// STATUSES.  0 is success unless a function says otherwise.  The others:
//   kDbNoData (100)    a fetch found no (more) rows; a getter was called with
//                      no current row.  The library records a diagnostic with
//                      native code 100 and SQLSTATE 02000 (the drivers give
//                      none at the end of data).
//   kDbError (-1)      the driver or the library refused; the diagnostic is
//                      recorded for QO_DB_GetFirstConnError.
//   kDbBadHandle (-2)  unknown handle or name, or the library is not
//                      initialised (or has been ended).
// Every non-zero status leaves a diagnostic behind: on the statement's
// connection, or, when no connection can be named (a bad statement handle,
// an unknown connection name), as a library-wide diagnostic that
// QO_DB_GetFirstConnError gives for any handle while it is the newest one.
// An UPDATE or DELETE that matches no row is a success (status 0), whatever
// the driver answers.
//
// HANDLES are 16-bit, -1 for none.  Connections are numbered from 0 in the
// order of declaration; statements from 0 in the order of declaration.
//
// BACKENDS.  A connection is served by one backend, and a program cannot tell
// them apart except by speed: the same statuses, diagnostics (SQLSTATE and
// native numbers as the drivers give them), conversions and dialect rules.
//   ODBC        any driver through unixODBC (MariaDB/MySQL and the DBMS
//               without a native backend always).
//   SQLite      the sqlite3 C API: each statement one prepared sqlite3_stmt,
//               reset and bound again for each run.
//   PostgreSQL  libpq: each statement prepared on the server once and run in
//               one round trip (pipeline mode); statement groups
//               (vt/data/group.h) sent without waiting.
// A connection whose driver is the SQLite or the PostgreSQL driver (declared
// by the program, named by db.driver, or the driver of its odbc.ini data
// source) is served by the native backend, which reads the data source's
// attributes (Database, Servername/Server, Port, Username, Password, SSLmode)
// through the driver manager's profile functions; a file data source always
// goes through ODBC.  The setting db.backend (auto, odbc, native), or the
// attribute Backend=auto|odbc|native in the connection data or db.options,
// overrides the choice.  data::backend_of() tells which one serves a
// connection.
//
// CONNECTING.  The connection string is built from what the program declared
// (file data source, else driver, else data source name), its connection
// data, and these settings (vt/settings.h), never from built-in values:
//   db.user, db.password   user and password when the program gave none
//                          (VELTRANA_DB_USER / VELTRANA_DB_PASSWORD)
//   db.connect_timeout     seconds to wait for the server (default 15)
//   db.driver              the ODBC driver that serves a data source name
//                          instead of its odbc.ini entry (e.g. "SQLite3")
//   db.database, db.server, db.port
//                          attributes added for db.driver (Database=, Server=,
//                          Port=)
//   db.options             further attributes added to every connection
//                          ("Key=value;Key=value")
//   db.sqlite_timeout      milliseconds SQLite waits for a lock before it
//                          reports it (default 100)
// The prompt mode is kept but never honoured: on Linux the library always
// connects with SQL_DRIVER_NOPROMPT.  Connection strings and passwords are
// never logged or shown; a password that a driver echoes in a diagnostic is
// masked before anyone sees it.
//
// DIALECTS.  SQL reaches the library exactly as generated (Informix SQL);
// the library adapts it to the DBMS behind the connection:
//   "SET LOCK MODE TO NOT WAIT" / "... TO WAIT [n]": PostgreSQL lock_timeout
//       (1 ms for NOT WAIT, set so that it survives rollbacks), MariaDB/MySQL
//       innodb_lock_wait_timeout (0 for NOT WAIT), SQLite nothing (the lock
//       wait is the driver's Timeout, db.sqlite_timeout).
//   a trailing "FOR UPDATE [OF columns]": "FOR UPDATE NOWAIT" on PostgreSQL
//       and MariaDB/MySQL ("FOR UPDATE" after SET LOCK MODE TO WAIT), removed
//       on SQLite.
//   SQLite: the connection runs in autocommit mode and the library begins each
//       unit of work with BEGIN IMMEDIATE (transaction mode 1); CREATE TABLE
//       gives CHAR(n) columns COLLATE RTRIM; foreign keys are enforced; the
//       file keeps a write-ahead journal with synchronous=FULL, so that a
//       committed unit of work survives a power loss and readers never wait
//       for the writer.  A cursor left open from an earlier unit of work has
//       its remaining rows read before the next unit begins.
//   PostgreSQL: a failed statement never loses the unit of work.  Through
//       ODBC the driver's statement-level rollback (Protocol=7.4-2) is always
//       used; natively, once the unit of work holds work (a statement that
//       writes or reads for update, or SQL run at connect, has passed), each
//       statement goes behind a savepoint sent in its own round trip and a
//       failure rolls back to it (before that a failure rolls back the unit,
//       which loses nothing); a group goes behind a savepoint of its own.
//       The session's client encoding is UTF-8, dates come in the ISO form.
//   MariaDB/MySQL: the connection's character set is utf8mb4.
// CHAR(n) results are padded with blanks to n characters on every driver.
// Text is Latin-1 in the application and UTF-8 in the database: SQL text,
// parameters and results are converted at the driver edge, and a result
// character that Latin-1 cannot hold is an error (SQLSTATE 22021), never a
// silent substitute.  Date and datetime parameters are checked before they
// are sent ("YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss"; blank text sends NULL).
//
// TRANSACTIONS.  Transaction mode (QO_DB_ConnSetTrnInt) 1 runs units of work
// committed by QO_DB_ConnCommit; 0 commits every statement.  Isolation
// (QO_DB_ConnSetIsolation): 0 the driver's default, 1 read committed,
// 2 repeatable read, 3 serializable (SQLite is always serializable).
// Closing a connection rolls back what was not committed.
//
// LOST CONNECTIONS.  After a failure on a server connection the library asks
// the driver whether the connection is dead (SQL_ATTR_CONNECTION_DEAD; on
// PostgreSQL also after every commit, which psqlODBC may answer with success
// on a lost connection).  A lost connection answers every later call with
// kDbError, SQLSTATE 08S01 "The connection to the database server was lost"
// first and the driver's own records after it; a commit on it never answers
// 0.  QO_DB_OpenConnection (or QO_DB_Connect) opens it anew.
//
// FETCHING.  A query's rows are handed out one by one; getters read the
// current row and never call the driver after the end of data.  Through
// ODBC, rows are fetched in blocks of the statement's fetch size into bound
// buffers, and long columns (unknown size or more than 4000 characters) are
// read whole with SQLGetData, one row per fetch.
//
// Everything runs on the user-interface thread; the library is not meant to
// be called from several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vt/data/odbc.h"
#include "vt/status.h"

namespace vt {

// DBMS kinds answered by QO_DB_GetDBMS.
inline constexpr int kDbmsSqlServer = 1;
inline constexpr int kDbmsOracle = 2;
inline constexpr int kDbmsDb2 = 3;
inline constexpr int kDbmsDb2400 = 4;
inline constexpr int kDbmsInformix = 5;
inline constexpr int kDbmsPostgreSQL = 7;
inline constexpr int kDbmsMySQL = 8;   // MySQL and MariaDB
inline constexpr int kDbmsSQLite = 9;  // this runtime's own kind for the embedded database

inline constexpr Status16 kDbNoData = 100;
inline constexpr Status16 kDbError = -1;
inline constexpr Status16 kDbBadHandle = -2;

// ---- Library ---------------------------------------------------------------

// Initialises the library (the argument is kept for the caller; 0 is usual).
// A second call while initialised does nothing and answers 0.
[[nodiscard]] Status16 QO_DB_Init(int flags = 0);
// Ends all library work: closes every cursor and statement, rolls back and
// disconnects every connection, forgets every declaration.  Later calls
// answer kDbBadHandle until QO_DB_Init runs again.  Answers 0.
Status16 QO_DB_End();

// ---- Connections -----------------------------------------------------------

// Declares a connection by name (letter case does not count).  Declaring a
// name again keeps its attributes and answers 0.  The flag (1 in the
// generated calls) is kept and has no effect.
[[nodiscard]] Status16 QO_DB_Declare_Conn(std::string_view name, int flag = 1);

// Attributes kept for connecting (a change reaches the driver at the next
// connect or open).  Non-zero when the name is not declared.
[[nodiscard]] Status16 QO_DB_ConnSetDSName(std::string_view name, std::string_view value);
[[nodiscard]] Status16 QO_DB_ConnSetFileDSName(std::string_view name, std::string_view value);
[[nodiscard]] Status16 QO_DB_ConnSetDriverName(std::string_view name, std::string_view value);
[[nodiscard]] Status16 QO_DB_ConnSetConnData(std::string_view name, std::string_view value);
[[nodiscard]] Status16 QO_DB_ConnSetUserId(std::string_view name, std::string_view value);
[[nodiscard]] Status16 QO_DB_ConnSetPassword(std::string_view name, std::string_view value);
[[nodiscard]] Status16 QO_DB_ConnSetPrompt(std::string_view name, double value);
[[nodiscard]] Status16 QO_DB_ConnSetIsolation(std::string_view name, double value);
// Transaction mode; applied at once to a connected connection.
[[nodiscard]] Status16 QO_DB_ConnSetTrnInt(std::string_view name, double value);

// Attribute getters: `out` receives at most size - 1 characters (the
// caller's buffer of `size`).  Non-zero when the name is not declared.
[[nodiscard]] Status16 QO_DB_ConnGetDSName(std::string_view name, std::string& out, int size = 100);
[[nodiscard]] Status16 QO_DB_ConnGetFileDSName(std::string_view name, std::string& out, int size = 100);
[[nodiscard]] Status16 QO_DB_ConnGetDriverName(std::string_view name, std::string& out, int size = 100);
[[nodiscard]] Status16 QO_DB_ConnGetConnData(std::string_view name, std::string& out, int size = 100);
[[nodiscard]] Status16 QO_DB_ConnGetUserId(std::string_view name, std::string& out, int size = 100);
[[nodiscard]] Status16 QO_DB_ConnGetPassword(std::string_view name, std::string& out, int size = 100);
[[nodiscard]] Status16 QO_DB_ConnGetPrompt(std::string_view name, double& out);

// The handle of a connected connection: 0 and the handle, or non-zero and -1
// when the name is unknown or not connected.
[[nodiscard]] Status16 QO_DB_GetConnId(std::string_view name, Handle16& out);
// Connects the named connection (nothing to do when it is connected) and
// writes its handle, also when the connect fails, so that the failure can be
// classified on it.  An undeclared name writes -1.
[[nodiscard]] Status16 QO_DB_Connect(std::string_view name, Handle16& out);
// Runs SQL on the connection now.  A "SET LOCK MODE" becomes the
// connection's lock mode, which lasts across rollbacks and is put into effect
// again each time the connection is re-opened; other SQL is part of the unit
// of work.
[[nodiscard]] Status16 QO_DB_ExecAtConnect(Handle16 conn, std::string_view sql);
// Re-opens a closed connection with its attributes (0 when it is open).
[[nodiscard]] Status16 QO_DB_OpenConnection(Handle16 conn);
// Closes the connection: cursors closed, uncommitted work rolled back,
// disconnected.  Its declarations and statements stay; they are prepared
// again after the next open.
[[nodiscard]] Status16 QO_DB_CloseConnection(Handle16 conn);
[[nodiscard]] Status16 QO_DB_ConnCommit(Handle16 conn);
[[nodiscard]] Status16 QO_DB_ConnRollback(Handle16 conn);

// The first diagnostic record of the connection's last failure (a record
// that is only a warning is passed over when an error follows it): message
// and SQL state cut to size - 1 characters, Latin-1.  Non-zero, with empty
// texts and native 0, when there is none.
[[nodiscard]] Status16 QO_DB_GetFirstConnError(Handle16 conn, int msg_size, std::string& message, int state_size,
                                               std::string& state, std::int32_t& native);
// The DBMS kind behind the connection (kDbms...), from the server's own name
// once connected, else from the driver named for it.  NON-ZERO on success;
// 0 when the kind cannot be told (writes 0).
[[nodiscard]] Status16 QO_DB_GetDBMS(Handle16 conn, int& kind);

// ---- Statements ------------------------------------------------------------

// Declares a statement of a program on a connection and writes its handle.
// Statements are known by name on their connection (letter case does not
// count); declaring a name again resets that statement (text, values,
// binds) under the same handle.  The flag is kept with the statement and has
// no effect.  `reserved` is passed as "".
[[nodiscard]] Status16 QO_DB_Declare_StmtEx(Handle16 conn, std::string_view program, std::string_view stmt_name,
                                            std::string_view reserved, int flag, Handle16& out);
// SQL text with ? markers numbered from 1 (Informix SQL, adapted as above).
[[nodiscard]] Status16 QO_DB_Set_StmtCmdText(Handle16 stmt, std::string_view sql);
// Rows per fetch (1 and up).
[[nodiscard]] Status16 QO_DB_Set_StmtFetchSize(Handle16 stmt, double rows);

namespace data::detail {
enum class Kind : std::uint8_t { Unset, Str, Long, Int, Double, Date, DateTime };
Status16 bind_col(Handle16 stmt, int number, Kind kind);
Status16 bind_parm(Handle16 stmt, int number, Kind kind);
}  // namespace data::detail

// Binds: the kind in which the program reads column `number` or passes
// parameter `number` (from 1).  The numbers after it describe the value for
// the program's own reference (e.g. 0, 7, 0 for a character column); the
// library takes the kind from the function and sizes from the value and the
// driver, so they never change what is sent.  Once per statement.
// Reading a column that was not bound works too (its kind then comes from
// its SQL type).
template <typename... D>
[[nodiscard]] Status16 QO_DB_BindColStr(Handle16 s, int n, D...) {
  return data::detail::bind_col(s, n, data::detail::Kind::Str);
}
template <typename... D>
[[nodiscard]] Status16 QO_DB_BindColLong(Handle16 s, int n, D...) {
  return data::detail::bind_col(s, n, data::detail::Kind::Long);
}
template <typename... D>
[[nodiscard]] Status16 QO_DB_BindColInt(Handle16 s, int n, D...) {
  return data::detail::bind_col(s, n, data::detail::Kind::Int);
}
template <typename... D>
[[nodiscard]] Status16 QO_DB_BindColDouble(Handle16 s, int n, D...) {
  return data::detail::bind_col(s, n, data::detail::Kind::Double);
}
template <typename... D>
[[nodiscard]] Status16 QO_DB_BindColDate(Handle16 s, int n, D...) {
  return data::detail::bind_col(s, n, data::detail::Kind::Date);
}
template <typename... D>
[[nodiscard]] Status16 QO_DB_BindColDateTime(Handle16 s, int n, D...) {
  return data::detail::bind_col(s, n, data::detail::Kind::DateTime);
}
template <typename... D>
[[nodiscard]] Status16 QO_DB_BindParmStr(Handle16 s, int n, D...) {
  return data::detail::bind_parm(s, n, data::detail::Kind::Str);
}
template <typename... D>
[[nodiscard]] Status16 QO_DB_BindParmLong(Handle16 s, int n, D...) {
  return data::detail::bind_parm(s, n, data::detail::Kind::Long);
}
template <typename... D>
[[nodiscard]] Status16 QO_DB_BindParmInt(Handle16 s, int n, D...) {
  return data::detail::bind_parm(s, n, data::detail::Kind::Int);
}
template <typename... D>
[[nodiscard]] Status16 QO_DB_BindParmDouble(Handle16 s, int n, D...) {
  return data::detail::bind_parm(s, n, data::detail::Kind::Double);
}
// Date parameters take "YYYY-MM-DD" text, datetime ones "YYYY-MM-DD hh:mm:ss"
// (QO_DB_SetDate / QO_DB_SetDateTime of vt/data/adapters.h write them).
template <typename... D>
[[nodiscard]] Status16 QO_DB_BindParmDate(Handle16 s, int n, D...) {
  return data::detail::bind_parm(s, n, data::detail::Kind::Date);
}
template <typename... D>
[[nodiscard]] Status16 QO_DB_BindParmDateTime(Handle16 s, int n, D...) {
  return data::detail::bind_parm(s, n, data::detail::Kind::DateTime);
}

// Values for the next run.  A non-zero null flag sends NULL.  Text is cut to
// `length` characters when length is positive and the text longer.
// A number that is not a whole number in range of the parameter's kind is
// refused (kDbError, SQLSTATE 22003) rather than sent wrong.  Setting a
// value on a date parameter checks the date text.
[[nodiscard]] Status16 QO_DB_SetStr(Handle16 stmt, int parm, std::string_view text, int length, int null_flag = 0);
[[nodiscard]] Status16 QO_DB_SetLong(Handle16 stmt, int parm, double value, int null_flag = 0);
[[nodiscard]] Status16 QO_DB_SetInt(Handle16 stmt, int parm, double value, int null_flag = 0);
[[nodiscard]] Status16 QO_DB_SetDouble(Handle16 stmt, int parm, double value, int null_flag = 0);

// Runs the query with the current values (closing a cursor left open) and
// moves to its first row: 0 with a row, kDbNoData without.  When a run
// fails, a later fetch without a cursor (SQLSTATE 24000) quotes why.
[[nodiscard]] Status16 QO_DB_StmtFetchFirst(Handle16 stmt);
// The next row: 0 with a row, kDbNoData at the end (and after it).
[[nodiscard]] Status16 QO_DB_StmtFetchNext(Handle16 stmt);
// Runs a statement that gives no rows (a query run this way leaves its
// cursor open for QO_DB_StmtFetchNext).
[[nodiscard]] Status16 QO_DB_StmtExecute(Handle16 stmt);
// Closes the cursor; the statement stays declared and prepared.
[[nodiscard]] Status16 QO_DB_StmtClose(Handle16 stmt);

// Getters of the current row.  Text: Latin-1, CHAR(n) padded to n, dates as
// "YYYY-MM-DD", datetimes as "YYYY-MM-DD hh:mm:ss", numbers as their shortest
// text; NULL gives "" (0 for numbers) with null flag 1.  With no current row
// they answer kDbNoData and leave their out values alone.
[[nodiscard]] Status16 QO_DB_GetColStr(Handle16 stmt, int col, std::string& buffer, int& null_flag);
[[nodiscard]] Status16 QO_DB_GetColLong(Handle16 stmt, int col, std::int32_t& value, int& null_flag);
[[nodiscard]] Status16 QO_DB_GetColLong(Handle16 stmt, int col, double& value, int& null_flag);
[[nodiscard]] Status16 QO_DB_GetColInt(Handle16 stmt, int col, std::int16_t& value, int& null_flag);
[[nodiscard]] Status16 QO_DB_GetColInt(Handle16 stmt, int col, double& value, int& null_flag);
[[nodiscard]] Status16 QO_DB_GetColDouble(Handle16 stmt, int col, double& value, int& null_flag);
// The current value of a parameter, as set.
[[nodiscard]] Status16 QO_DB_GetParmStr(Handle16 stmt, int parm, std::string& buffer, int& null_flag);
[[nodiscard]] Status16 QO_DB_GetParmDouble(Handle16 stmt, int parm, double& value, int& null_flag);

// The raw library answers behind the same-named adapters of
// vt/data/adapters.h, which generated programs call instead.
namespace dblib {
// Non-zero when the statement name is declared on the connection (and then
// `out` is its handle); 0 and -1 otherwise.
[[nodiscard]] Status16 QO_DB_StmtIsDef(Handle16 conn, std::string_view stmt_name, Handle16& out);
// Non-zero once a column or parameter of the statement has been bound.
[[nodiscard]] Status16 QO_DB_StmtIsBound(Handle16 stmt);
// The cursor may close: it is closed now (locks and server resources go)
// and the next fetch-first runs the query again.
[[nodiscard]] Status16 QO_DB_SetClosable(Handle16 stmt);
}  // namespace dblib

// ---- Beyond the generated programs' interface ------------------------------

namespace data {

// Every diagnostic record of the connection's last failure (Latin-1), the
// first as QO_DB_GetFirstConnError gives it.
std::vector<odbc::DiagRecord> last_diagnostics(Handle16 conn);

// The embedded database's file: the setting db.sqlite_file, else
// $XDG_DATA_HOME/veltrana/veltrana.db (~/.local/share/veltrana/veltrana.db).
std::string embedded_database_path();

// The handle of a declared connection, connected or not (-1 when unknown).
Handle16 connection_handle(std::string_view name);

// The backend serving a connected connection: "odbc", "sqlite" (the sqlite3
// C API) or "postgresql" (libpq); "" when not connected.
std::string backend_of(Handle16 conn);

// Whether the DBMS rolled the connection's unit of work back on its own
// after a failure (SQLite on a full disk and the like; MariaDB/MySQL on a
// deadlock): every statement then fails until the program rolls back.
bool unit_was_lost(Handle16 conn);

// Whether the connection's last failure was a deadlock (or a serialization
// failure): a lock conflict that only a new start of the unit of work ends.
bool last_failure_is_deadlock(Handle16 conn);

// Whether the connection's unit of work holds locks until it ends: a
// statement other than a plain query ran in it (on SQLite: the unit holds
// the database's write lock).  False for an unknown handle.
bool unit_holds_locks(Handle16 conn);

// Records a failure on a connection as if one of its calls had failed (for
// routines that run SQL of their own and for tests of the classification):
// QO_DB_GetFirstConnError and Qo_odbc_mrc then see these records (texts as
// the drivers give them, UTF-8).  Answers
// kDbError, or kDbBadHandle for an unknown handle.
Status16 record_failure(Handle16 conn, std::vector<odbc::DiagRecord> records);

// The DBMS kind for a driver name or file ("PostgreSQL ANSI",
// "/usr/lib/.../libmaodbc.so", "SQLite3" ...); 0 when unknown.
int kind_of_driver(std::string_view driver);

}  // namespace data
}  // namespace vt

// SQL pass-through: statements sent as text over an ODBC connection of
// their own (the run time's SQLSTRINGCONNECT / SQLPREPARE /
// SQLEXEC), with the rows of a query kept in a named result cursor, and the
// kernel's procedures over the legacy connection whose handle is the
// run-time variable `xhandler` (see isdbf).
//
// Result cursors are cursors of the local tables (vt/localtable/table.h) in
// the current data session, made the way the run time makes them: one field
// per column, named after it (upper case; a name the tables cannot take
// becomes EXP_<n>), typed from the column (integers I, decimals N with their
// precision, other numbers B, character C of the column's size or M beyond
// 254, dates D, datetimes T, bits L), every field accepting null.  A query
// replaces the cursor of its name; the selected work area stays selected.
// The rows are read whole before the cursor is replaced, so a failure leaves
// the old cursor as it was.
//
// Statuses follow the run time's pass-through: positive for success (1),
// negative for failure (-1 the statement or connection failed, -2 an unknown
// handle or nothing prepared).  The diagnostic of the last failure is kept
// for sql_last_error(); connection strings and passwords are never logged or
// kept.
//
// Text is Latin-1 in the application and UTF-8 on the connection: statement
// text is converted before it is sent, and result text after it is read; a
// result character that Latin-1 cannot hold fails the statement rather than
// being replaced.
//
// Dialect: statements go as written, except the transaction statements of
// beginWork and commitWork, which are written for the DBMS behind the
// connection (SQLite has no "begin work" or isolation levels; PostgreSQL
// takes the isolation level with the "begin work"; MySQL and MariaDB set it
// before the transaction starts).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vt/value.h"

namespace vt::lt {
class Cursor;
}

namespace vt {

// Opens a pass-through connection with an ODBC connection string; the handle
// (1 and up), or -1 when the connection failed.
[[nodiscard]] int sqlstringconnect(std::string_view connection_string);
// Closes it (uncommitted work is rolled back): 1, or -2 for an unknown handle.
int sqldisconnect(int handle);
// Prepares a statement on the connection for later sqlexec() calls whose
// rows go to the cursor of that name.
[[nodiscard]] int sqlprepare(int handle, std::string_view sql, std::string_view cursor = "sqlresult");
// Runs the given statement, or without one the prepared statement; a query's
// rows replace the content of the cursor (the prepared statement's cursor
// when it runs).
[[nodiscard]] int sqlexec(int handle, std::optional<std::string_view> sql = std::nullopt,
                          std::string_view cursor = "sqlresult");
// The cursor of that name in the current data session, or null when it is
// not open.
lt::Cursor* sql_cursor(std::string_view name);
// The message of the last failure ("[SQLSTATE] message"), "" after a success.
std::string sql_last_error();

// True when the run-time variable `xhandler` does not exist: the application
// then works on local tables rather than over the legacy connection.
bool isdbf();
// Prepares the statement on the legacy connection with `micursor` as its
// result cursor.
[[nodiscard]] int prepareSQL(std::string_view statement);
// Without a statement runs the prepared one, otherwise runs the given
// statement, with its rows into `micursor`.
[[nodiscard]] int execSQL(std::optional<std::string_view> statement = std::nullopt);
// Starts a unit of work on the legacy connection: "begin work", then "set
// transaction isolation level read uncommitted" when the flag is empty, or
// "read committed" otherwise.  Answers 1 when every statement succeeded, else
// the status of the first that failed (the ones after it are not sent).
[[nodiscard]] int beginWork(const Value& read_committed = Value());
// "commit work" on the legacy connection; its status.
[[nodiscard]] int commitWork();

}  // namespace vt

// The inner state of the data-access library (not installed): the
// connections and statements behind the handles, their look-up, and the
// helpers that every concept of the library shares (diagnostics, text at the
// driver edge).  The backends are reached through dbbackend.h only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbbackend.h"
#include "vt/data/dialect.h"
#include "vt/data/odbc.h"
#include "vt/data/qodata.h"

namespace vt::data::detail {

inline constexpr const char* kPrefix = "[vt-data]";

// The diagnostics of one failure, Latin-1, secrets masked.
struct Failure {
  odbc::Diagnostics records;
  std::uint64_t serial = 0;  // 0: none yet
};

struct Param {
  Kind kind = Kind::Unset;  // from the bind, else from the first setter
  bool has_value = false;
  bool is_null = false;
  std::vector<char> text;  // UTF-8 bytes of a text value, NUL-terminated
  std::size_t text_len = 0;
  std::int32_t l = 0;
  std::int16_t i = 0;
  double d = 0;
};

struct Column {
  Kind kind = Kind::Unset;  // as bound by the program
  backend::ColumnInfo info;
  backend::Repr repr = backend::Repr::Text;
};

enum class BackendKind : std::uint8_t { Odbc, SQLite, PostgreSQL };
const char* backend_name(BackendKind b);  // "odbc", "sqlite", "postgresql"

struct Statement {
  Handle16 id = -1;
  Handle16 conn = -1;
  std::string program;
  std::string name;
  int flag = 0;
  std::string sql;  // as the program gave it (Latin-1)
  bool has_text = false;
  std::uint64_t adapted_gen = 0;
  std::optional<LockMode> lock_request;  // the text is a SET LOCK MODE
  bool takes_locks = false;              // not a plain query: running it holds locks until the unit ends
  odbc::Diagnostics run_failure;         // why the last run failed (empty after a run that passed)
  std::unique_ptr<backend::Statement> b;
  bool described = false;  // result columns described and their reading chosen
  int result_cols = -1;
  int markers = 0;
  bool cursor_open = false;
  bool has_row = false;
  bool at_end = false;
  bool bound_any = false;
  int fetch_size = 1;
  std::vector<std::unique_ptr<Param>> params;  // parameter n at n - 1
  std::vector<backend::ParamValue> values;     // what the last run was given
  std::vector<Kind> col_kinds;                 // bound kinds, column n at n - 1
  std::vector<Column> cols;
};

struct Connection {
  Handle16 id = -1;
  std::string name;
  int flag = 0;
  std::string dsn, filedsn, driver, conndata, user, password;
  double prompt = 0, isolation = 0, trnint = 0;
  std::unique_ptr<backend::Session> session;
  BackendKind backend = BackendKind::Odbc;
  bool connected = false;
  int kind = 0;              // once connected: from the server's name
  bool in_unit = false;      // statements run since the last commit/rollback
  bool unit_lost = false;    // the DBMS rolled the unit of work back on its own
  bool manual = false;       // autocommit is off at the driver
  bool holds_locks = false;  // the unit of work wrote, read for update or (SQLite) holds the write lock
  bool dead = false;         // the connection to the server was lost
  odbc::Diagnostics lost;    // what every call on a lost connection reports
  LockMode lock;
  bool lock_set = false;
  std::uint64_t dialect_gen = 1;
  std::string used_password;  // for masking echoes in diagnostics
  Failure last;
  std::vector<Handle16> stmts;
  std::unordered_map<std::string, Handle16> by_name;  // upper-case statement name
};

struct Library {
  bool initialized = false;
  int init_flags = 0;
  std::vector<std::unique_ptr<Connection>> conns;
  std::vector<std::unique_ptr<Statement>> stmts;
  Failure orphan;
  std::uint64_t serial = 0;
};

Library& lib();

// ---- Look-ups (handles.cpp) ---------------------------------------------
// The object behind a handle or name, or nullptr with `st` set to the
// status of the failure (recorded as a diagnostic).
Connection* find_conn(Handle16 h, Status16& st);
Connection* find_named(std::string_view name, Status16& st);
Statement* find_stmt(Handle16 h, Status16& st);
// Without recording anything: nullptr when there is none.
Connection* conn_or_null(Handle16 h);
Connection* named_or_null(std::string_view name);
inline Connection& conn_of(const Statement& s) { return *lib().conns[static_cast<std::size_t>(s.conn)]; }

// The one way the entry points reach their object: `f` runs on it, or the
// look-up's failure is answered.
template <typename F>
Status16 with_stmt(Handle16 h, F&& f) {
  Status16 st = kOk;
  Statement* s = find_stmt(h, st);
  return s ? f(*s) : st;
}
template <typename F>
Status16 with_conn(Handle16 h, F&& f) {
  Status16 st = kOk;
  Connection* c = find_conn(h, st);
  return c ? f(*c) : st;
}
template <typename F>
Status16 with_named(std::string_view name, F&& f) {
  Status16 st = kOk;
  Connection* c = find_named(name, st);
  return c ? f(*c) : st;
}

// ---- Diagnostics (diagnostics.cpp) --------------------------------------
// Records a failure on the connection: the records (UTF-8 as the drivers
// give them) converted to Latin-1 with secrets masked.  Answers `st`.
Status16 fail_conn(Connection& c, odbc::Diagnostics d, Status16 st = kDbError);
// A failure the library found itself (Latin-1 message, prefixed).
Status16 fail_conn(Connection& c, std::string state, const std::string& msg, std::int32_t native = 0,
                   Status16 st = kDbError);
// A failure the driver reported: recorded, then the connection's death asked.
Status16 fail_driver(Connection& c, odbc::Diagnostics d);
// The connection is lost: records 08S01 first, then what the driver said.
Status16 mark_lost(Connection& c, std::string_view what);
// What every call on a lost connection answers.
Status16 fail_lost(Connection& c);
// A failure that no connection can be named for.
Status16 fail_orphan(std::string state, const std::string& msg, Status16 st = kDbBadHandle);
Status16 not_initialized();
// A statement's failures, on its connection.
Status16 fail_stmt(Statement& s, odbc::Diagnostics d);
Status16 fail_stmt(Statement& s, std::string state, const std::string& msg, std::int32_t native = 0,
                   Status16 st = kDbError);
Status16 no_data(Statement& s);
std::string where(const Statement& s);
// The newest failure that a handle's diagnostics give (nullptr: none).
const Failure* newest_failure(Handle16 h);
// Secrets masked out of a diagnostic text.
std::string mask_secrets(std::string msg, std::string_view password);

// ---- Text at the driver edge (drivertext.cpp) --------------------------------
void latin1_to_utf8_into(std::string_view latin1, std::vector<char>& out, std::size_t& len);
// Strict UTF-8 -> Latin-1; false when the text holds a character Latin-1
// cannot hold (or is not UTF-8).
bool utf8_to_latin1_into(const char* p, std::size_t n, std::string& out);
std::string cut(std::string_view s, int size);
void wipe(std::string& s);

// ---- Units of work and sessions (connections.cpp) ----------------------
Status16 exec_direct(Connection& c, const std::string& utf8_sql);
Status16 begin_unit(Connection& c);
// SQLite ends the transaction itself on some errors: noted after a failure.
void note_statement_error(Connection& c);
Status16 apply_lock_mode(Connection& c);
Status16 connect(Connection& c);
void disconnect(Connection& c);

// ---- Statements (statements.cpp) ---------------------------------------
void close_cursor(Statement& s);
// The backend's statement for the current text and dialect.
Status16 ensure_prepared(Statement& s, Connection& c);
// The values of the next run, in marker order (s.values), or why not.
Status16 gather_values(Statement& s);
// The result columns described and their reading chosen.
Status16 describe(Statement& s);
// The next row of the open cursor.
Status16 fetch_row(Statement& s);
Param* param_of(Statement& s, int n, Status16& st);

// Records a failure found by the adapters on a statement's connection and
// answers kDbError (the message is Latin-1 and complete).
Status16 report_statement_error(Handle16 stmt, std::string state, std::string message);

// ---- Backend choice (choose.cpp) ----------------------------------------
// "k=v;k={v;w};..." -> attributes (blank pieces dropped; a piece without "="
// is a key with no value).
struct Attr {
  std::string key, value;
};
std::vector<Attr> parse_attributes(std::string_view s);
std::string setting(std::string_view key);

// The spec of a connection for the backend that serves it, or an error
// message (then the backend stays unknown).
struct Choice {
  BackendKind backend = BackendKind::Odbc;
  backend::ConnectSpec spec;
  std::string password;  // the one used (Latin-1), for masking its echoes
  std::string error;
};
Choice choose_backend(const Connection& c);
// The driver that will serve a connection (for the kind before connecting).
std::string driver_for(const Connection& c);
int kind_of_dbms_name(std::string_view name);

// ---- The ODBC backend's connection string (odbc/odbc_connstring.cpp) -----
// Built from what the program declared and the settings, never from
// built-in values; empty with `error` when the connection names nothing to
// connect to.  `password` receives the password used (Latin-1).
std::string odbc_connection_string(const Connection& c, int kind, std::string& password, std::string& error);

}  // namespace vt::data::detail

// Inner state of the data-access library (not installed).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vt/data/dialect.h"
#include "vt/data/odbc.h"
#include "vt/data/qodata.h"

namespace vt::data::detail {

// The diagnostics of one failure, Latin-1, secrets masked.
struct Failure {
  std::vector<odbc::DiagRecord> records;
  std::uint64_t serial = 0;  // 0: none yet
};

struct Param {
  Kind kind = Kind::Unset;  // from the bind, else from the first setter
  bool has_value = false;
  bool is_null = false;
  std::vector<char> text;  // UTF-8 bytes of a text value (capacity = text.size())
  SQLLEN text_len = 0;
  std::int32_t l = 0;
  std::int16_t i = 0;
  double d = 0;
  SQLLEN ind = 0;
  // What was last handed to SQLBindParameter (to bind again only on change).
  SQLSMALLINT bound_ctype = 0;
  SQLSMALLINT bound_sqltype = 0;
  SQLPOINTER bound_ptr = nullptr;
  SQLLEN bound_cap = -1;
};

struct Column {
  Kind kind = Kind::Unset;  // as bound by the program
  SQLSMALLINT sqltype = 0;
  SQLULEN size = 0;
  bool pad_char = false;     // CHAR(n): padded to n characters
  bool is_long = false;      // read with SQLGetData
  bool is_datetime = false;  // cut fractions of seconds
  SQLSMALLINT ctype = SQL_C_CHAR;
  SQLLEN width = 0;         // bytes per row in buf
  std::vector<char> buf;    // rows x width (bound columns)
  std::vector<SQLLEN> ind;  // one per row
  std::string long_value;   // long columns: the current row's value
  SQLLEN long_ind = 0;
};

struct Statement {
  Handle16 id = -1;
  Handle16 conn = -1;
  std::string program;
  std::string name;
  int flag = 0;
  std::string sql;  // as the program gave it (Latin-1)
  bool has_text = false;
  std::string driver_sql;  // adapted and UTF-8
  std::uint64_t adapted_gen = 0;
  std::optional<LockMode> lock_request;  // the text is a SET LOCK MODE
  bool takes_locks = false;              // not a plain SELECT: running it holds locks until the unit ends
  odbc::Diagnostics run_failure;         // why the last run failed (empty after a run that passed)
  odbc::StmtHandle h;
  bool prepared = false;
  bool described = false;  // result columns described and bound
  SQLSMALLINT result_cols = -1;
  SQLSMALLINT markers = 0;
  bool cursor_open = false;
  bool has_row = false;
  bool at_end = false;
  bool bound_any = false;
  int fetch_size = 1;
  SQLULEN block = 1;
  SQLULEN rows_in_block = 0;
  SQLULEN pos = 0;
  std::vector<SQLUSMALLINT> row_status;
  bool has_long = false;
  std::vector<std::unique_ptr<Param>> params;  // parameter n at n - 1
  std::vector<Kind> col_kinds;                 // bound kinds, column n at n - 1
  std::vector<Column> cols;
};

struct Connection {
  Handle16 id = -1;
  std::string name;
  int flag = 0;
  std::string dsn, filedsn, driver, conndata, user, password;
  double prompt = 0, isolation = 0, trnint = 0;
  odbc::DbcHandle dbc;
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
  SQLUSMALLINT commit_behavior = SQL_CB_PRESERVE;
  std::string used_password;  // for masking echoes in diagnostics
  Failure last;
  std::vector<Handle16> stmts;
  std::unordered_map<std::string, Handle16> by_name;  // upper-case statement name
};

struct Library {
  bool initialized = false;
  int init_flags = 0;
  odbc::EnvHandle env;
  std::vector<std::unique_ptr<Connection>> conns;
  std::vector<std::unique_ptr<Statement>> stmts;
  Failure orphan;
  std::uint64_t serial = 0;
};

Library& lib();

// Text at the driver edge.
void latin1_to_utf8_into(std::string_view latin1, std::vector<char>& out, SQLLEN& len);
// Strict UTF-8 -> Latin-1; false when the text holds a character Latin-1
// cannot hold (or is not UTF-8).
bool utf8_to_latin1_into(const char* p, std::size_t n, std::string& out);

// Records a failure found by the adapters on a statement's connection and
// answers kDbError (the message is Latin-1 and complete).
Status16 report_statement_error(Handle16 stmt, std::string state, std::string message);

}  // namespace vt::data::detail

/*
 * Runs SQL text that the program passes straight to an ODBC driver and puts query results into
 * named local cursors. sqlstringconnect opens a connection and returns a small integer handle,
 * which the other sql* calls look up in one process-wide state. Direct and prepared runs both end
 * in fill_cursor, which describes the columns, fetches all rows as text, converts them and then
 * creates the cursor. Failures return a negative code, and most leave their text in last_error,
 * which a later success clears. prepareSQL, execSQL, beginWork and commitWork are wrappers that
 * take their handle from the program variable xhandler and use the cursor micursor.
 */
#include "vt/data/passthrough.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>

#include "vt/context.h"
#include "vt/data/odbc.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/log.h"

namespace vt {
namespace {

// kFail means that ODBC or the local cursor reported an error; kBadHandle means that the handle,
// or the prepared statement it should have, does not exist. Both are negative, so callers can test
// for a result below zero.
constexpr int kFail = -1;
constexpr int kBadHandle = -2;

enum class Dbms { Other, SQLite, PostgreSQL, MySQL };

// Members are destroyed in reverse order, so the prepared statement goes before the connection it
// belongs to, as ODBC requires. Keep dbc declared first.
struct Connection {
  odbc::DbcHandle dbc;
  odbc::StmtHandle prepared;
  // Set by sqlprepare together with the statement; a prepared run fills this cursor, not the one
  // named in the sqlexec call.
  std::string prepared_cursor;
  Dbms dbms = Dbms::Other;
};

// The environment is declared before the connections so that it outlives them at shutdown.
struct State {
  odbc::EnvHandle env;
  std::map<int, std::unique_ptr<Connection>> conns;
  std::string last_error;
  // Starts at 1 and only grows, so 0 can stand for no connection and the number of a closed
  // connection is not given out again.
  int next = 1;
};

State& state() {
  static State s;
  return s;
}

// Only the first diagnostic record is kept, as "[SQLSTATE] message"; the fallback text serves when
// the driver gave no record. Driver text is UTF-8 and becomes Latin-1 here, with a lossy
// conversion so that an odd character cannot hide the error.
void fail_with(const odbc::Diagnostics& d, std::string_view what) {
  std::string m;
  if (!d.empty()) m = "[" + d.front().sqlstate + "] " + utf8_to_latin1_lossy(d.front().message);
  else m = std::string(what);
  state().last_error = m;
  log::warn("SQL pass-through: " + m);
}

void fail_with(std::string_view message) { fail_with({}, message); }

// The map keeps ownership: the returned pointer is valid until sqldisconnect erases the handle. An
// unknown handle is also recorded as the last error.
Connection* find(int handle) {
  auto& c = state().conns;
  const auto it = c.find(handle);
  if (it == c.end()) {
    fail_with("unknown connection handle " + std::to_string(handle));
    return nullptr;
  }
  return it->second.get();
}

// Decides which transaction statements beginWork and commitWork send. A driver that does not
// answer counts as Other, so the connection still opens; MariaDB is handled as MySQL.
Dbms dbms_of(const odbc::DbcHandle& dbc) {
  char name[128] = {};
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc.get(), SQL_DBMS_NAME, name, sizeof name, &len))) return Dbms::Other;
  const std::string n = lower(name);
  if (n.find("sqlite") != std::string::npos) return Dbms::SQLite;
  if (n.find("postgres") != std::string::npos) return Dbms::PostgreSQL;
  if (n.find("mysql") != std::string::npos || n.find("mariadb") != std::string::npos) return Dbms::MySQL;
  return Dbms::Other;
}

// Selects the columns whose text goes through strtod. SQL_BIT is left out because fill_cursor
// turns it into a logical value.
bool is_numeric(SQLSMALLINT t) {
  switch (t) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_TINYINT:
    case SQL_BIGINT: return true;
    default: return false;
  }
}

// Reads one column of the current row as text (the driver's own text form).
bool get_text(const odbc::StmtHandle& st, SQLUSMALLINT col, std::string& out, bool& null, odbc::Diagnostics& d) {
  out.clear();
  null = false;
  char buf[4096];
  // SQLGetData hands out a long value in pieces, each ended by a zero byte. For 5000 bytes the
  // first call reports 5000 and yields 4095, and the second reports the remaining 905, which fit
  // and end the loop.
  for (;;) {
    SQLLEN ind = 0;
    const SQLRETURN rc = SQLGetData(st.get(), col, SQL_C_CHAR, buf, sizeof buf, &ind);
    if (rc == SQL_NO_DATA) return true;
    if (odbc::check(st, rc, &d) == odbc::CallStatus::Error) return false;
    // Tested before the length is used: the null marker is a negative number, not a byte count.
    if (ind == SQL_NULL_DATA) {
      null = true;
      return true;
    }
    if (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf)) {
      out.append(buf, sizeof buf - 1);
      continue;
    }
    out.append(buf, static_cast<std::size_t>(ind));
    return true;
  }
}

// The local-table field for a result column.
lt::Field field_for(std::string name, SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits, bool text_decimal) {
  lt::Field f;
  f.name = std::move(name);
  f.nullable = true;
  f.decimals = 0;
  if (text_decimal) {
    f.type = 'B';  // digits unknown: a double keeps them
    f.width = 8;
    return f;
  }
  switch (type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
      f.type = 'I';
      f.width = 4;
      break;
    case SQL_BIGINT:
      f.type = 'N';
      // The longest 64-bit value, -9223372036854775808, takes 20 characters.
      f.width = 20;
      break;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      // The width is the precision plus two, room for a sign and a decimal point: DECIMAL(10,2)
      // becomes width 12 with 2 decimals. Precision 18 gives the widest field, 20; a larger or
      // unknown precision becomes a double.
      if (size > 0 && size + 2 <= 20) {
        f.type = 'N';
        f.width = static_cast<int>(size) + 2;
        f.decimals = std::max<int>(0, std::min<int>(digits, f.width - 2));
      } else {
        f.type = 'B';
        f.width = 8;
      }
      break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      f.type = 'B';
      f.width = 8;
      break;
    case SQL_BIT:
      f.type = 'L';
      f.width = 1;
      break;
    case SQL_TYPE_DATE:
      f.type = 'D';
      f.width = 8;
      break;
    case SQL_TYPE_TIMESTAMP:
      f.type = 'T';
      f.width = 8;
      break;
    default:
      // Text of 1 to 254 characters gets a fixed-width field; longer, unsized or LONG types become
      // a memo. Types not listed above also end here.
      if (size >= 1 && size <= 254 && type != SQL_LONGVARCHAR && type != SQL_WLONGVARCHAR) {
        f.type = 'C';
        f.width = static_cast<int>(size);
      } else {
        f.type = 'M';
        f.width = 4;
      }
      break;
  }
  return f;
}

// A field name the local tables accept: letters, digits and "_", not
// beginning with a digit, unique in the structure.
std::string field_name(std::string_view column, int number, const lt::Structure& s) {
  // Each run of other characters becomes one "_", and none is put at the start: "unit price" gives
  // UNIT_PRICE. The casts to unsigned char matter because isalnum and toupper are undefined for
  // negative values.
  std::string n;
  for (char c : column) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '_') n.push_back(static_cast<char>(std::toupper(u)));
    else if (!n.empty() && n.back() != '_') n.push_back('_');
  }
  while (!n.empty() && n.back() == '_') n.pop_back();
  // A name with nothing usable, or one such as "2nd", takes its column number instead: EXP_3 for
  // the third column.
  if (n.empty() || std::isdigit(static_cast<unsigned char>(n[0]))) n = "EXP_" + std::to_string(number);
  if (n.size() > 120) n.resize(120);
  // Suffixes are added to the base and not to the last attempt, so three columns called id become
  // ID, ID_2 and ID_3.
  const std::string base = n;
  for (int k = 2; lt::field_index(s, n) >= 0; ++k) n = base + "_" + std::to_string(k);
  return n;
}

// Reads every row of the statement's result, then makes them the content of
// the local cursor of that name (replacing it).  A failure on the way leaves
// the cursor as it was.
bool fill_cursor(const odbc::StmtHandle& st, const std::string& cursor_name) {
  odbc::Diagnostics d;
  SQLSMALLINT ncols = 0;
  if (odbc::check(st, SQLNumResultCols(st.get(), &ncols), &d) == odbc::CallStatus::Error) {
    fail_with(d, "cannot read the result");
    return false;
  }
  if (ncols <= 0) return true;  // not a query: the cursor keeps what it had
  lt::Structure structure;
  std::vector<SQLSMALLINT> types;
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(ncols); ++c) {
    char name[256] = {};
    SQLSMALLINT nlen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (odbc::check(st,
                    SQLDescribeCol(st.get(), c, reinterpret_cast<SQLCHAR*>(name), sizeof name, &nlen, &type, &size,
                                   &digits, &nullable),
                    &d) == odbc::CallStatus::Error) {
      fail_with(d, "cannot describe the result");
      return false;
    }
    // Some drivers (SQLite's) describe DECIMAL and NUMERIC columns as text
    // to keep their digits; their type name still says what they hold.
    bool text_decimal = false;
    char tname[64] = {};
    SQLSMALLINT tlen = 0;
    if (!is_numeric(type) &&
        SQL_SUCCEEDED(SQLColAttribute(st.get(), c, SQL_DESC_TYPE_NAME, tname, sizeof tname, &tlen, nullptr))) {
      const std::string tn = lower(tname);
      text_decimal = tn.rfind("decimal", 0) == 0 || tn.rfind("numeric", 0) == 0;
    }
    structure.push_back(
        field_for(field_name(utf8_to_latin1_lossy(name), c, structure), type, size, digits, text_decimal));
    // Recording a double here sends the text through strtod below, to match the 'B' field that
    // field_for made for it.
    types.push_back(text_decimal ? SQL_DOUBLE : type);
  }
  std::vector<std::vector<Value>> rows;
  for (;;) {
    const SQLRETURN rc = SQLFetch(st.get());
    if (rc == SQL_NO_DATA) break;
    if (odbc::check(st, rc, &d) == odbc::CallStatus::Error) {
      fail_with(d, "cannot fetch");
      return false;
    }
    std::vector<Value> row;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(ncols); ++c) {
      const SQLSMALLINT t = types[c - 1];
      std::string text;
      bool null = false;
      if (!get_text(st, c, text, null, d)) {
        fail_with(d, "cannot read a column");
        return false;
      }
      if (null) {
        row.emplace_back();
      } else if (is_numeric(t)) {
        row.emplace_back(std::strtod(text.c_str(), nullptr));
      } else if (t == SQL_BIT) {
        row.emplace_back(text == "1");
      } else if (t == SQL_TYPE_DATE && text.size() >= 10) {
        // Relies on the form YYYY-MM-DD: atoi stops at each separator, so offsets 0, 5 and 8 give
        // year, month and day. The timestamp branch adds hour, minute and second at 11, 14 and 17
        // and drops any fraction.
        row.emplace_back(Date::ymd(std::atoi(text.c_str()), std::atoi(text.c_str() + 5), std::atoi(text.c_str() + 8)));
      } else if (t == SQL_TYPE_TIMESTAMP && text.size() >= 19) {
        const char* s = text.c_str();
        row.emplace_back(DateTime::of(std::atoi(s), std::atoi(s + 5), std::atoi(s + 8), std::atoi(s + 11),
                                      std::atoi(s + 14), std::atoi(s + 17)));
      } else {
        // Strict, unlike the conversion of column names: data that Latin-1 cannot hold fails the
        // whole fill instead of being altered.
        auto latin1 = utf8_to_latin1(text);
        if (!latin1) {
          fail_with("[22021] column " + structure[c - 1].name + " holds a character that Latin-1 cannot hold");
          return false;
        }
        row.emplace_back(std::move(*latin1));
      }
    }
    rows.push_back(std::move(row));
  }
  lt::SelectionGuard keep;
  auto cur = lt::session().create(cursor_name, structure);
  if (!cur) {
    fail_with("cannot make the cursor " + cursor_name + ": " + cur.error().message);
    return false;
  }
  for (const auto& row : rows) {
    if (auto o = (*cur)->append(row); !o) {
      fail_with("cannot store a row in " + cursor_name + ": " + o.error().message);
      return false;
    }
  }
  (void)(*cur)->go_top();
  return true;
}

// Uses a statement of its own, so whatever sqlprepare left on the connection stays ready to run.
int run_direct(Connection& c, std::string_view sql, std::string_view cursor) {
  odbc::Diagnostics d;
  odbc::StmtHandle st = odbc::alloc_stmt(c.dbc, &d);
  if (!st) {
    fail_with(d, "cannot allocate a statement");
    return kFail;
  }
  const std::string utf8 = latin1_to_utf8(sql);
  const SQLRETURN rc = SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(utf8.c_str())),
                                     static_cast<SQLINTEGER>(utf8.size()));
  if (odbc::check(st, rc, &d) == odbc::CallStatus::Error) {
    fail_with(d, "the statement failed");
    return kFail;
  }
  if (!fill_cursor(st, std::string(cursor))) return kFail;
  state().last_error.clear();
  return 1;
}

// Returns 0 when the variable is missing or not a number. The callers also refuse negative values,
// such as the -1 of a failed connect stored there.
int legacy_handle() {
  const auto v = rt().get_var("xhandler");
  if (!v || !v->is_number()) {
    fail_with("no legacy connection (xhandler)");
    return 0;
  }
  return static_cast<int>(v->number());
}

}  // namespace

int sqlstringconnect(std::string_view connection_string) {
  State& s = state();
  odbc::Diagnostics d;
  // One environment serves all connections; it is made at the first connect and then kept.
  if (!s.env) {
    s.env = odbc::alloc_env(&d);
    if (!s.env) {
      fail_with(d, "cannot start ODBC");
      return kFail;
    }
  }
  auto c = std::make_unique<Connection>();
  c->dbc = odbc::alloc_dbc(s.env, &d);
  if (!c->dbc) {
    fail_with(d, "cannot allocate a connection");
    return kFail;
  }
  const std::string cs = latin1_to_utf8(connection_string);
  SQLCHAR out[1024];
  SQLSMALLINT outlen = 0;
  // With SQL_DRIVER_NOPROMPT the driver fails on an incomplete string and does not open a dialog.
  const SQLRETURN rc =
      SQLDriverConnect(c->dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(cs.c_str())),
                       static_cast<SQLSMALLINT>(cs.size()), out, sizeof out, &outlen, SQL_DRIVER_NOPROMPT);
  if (odbc::check(c->dbc, rc, &d) == odbc::CallStatus::Error) {
    fail_with(d, "cannot connect");
    return kFail;
  }
  c->dbms = dbms_of(c->dbc);
  // The number is taken only once connected, so failed attempts use up no handles.
  const int h = s.next++;
  s.conns[h] = std::move(c);
  s.last_error.clear();
  return h;
}

int sqldisconnect(int handle) {
  auto& conns = state().conns;
  const auto it = conns.find(handle);
  if (it == conns.end()) return kBadHandle;
  Connection& c = *it->second;
  // The statement must go before its connection. The rollback's result is ignored, so the handle
  // is removed either way.
  c.prepared.reset();
  (void)SQLEndTran(SQL_HANDLE_DBC, c.dbc.get(), SQL_ROLLBACK);
  conns.erase(it);
  return 1;
}

int sqlprepare(int handle, std::string_view sql, std::string_view cursor) {
  Connection* c = find(handle);
  if (!c) return kBadHandle;
  odbc::Diagnostics d;
  // The old statement is dropped first: after a failed prepare nothing is prepared, and sqlexec
  // without SQL then reports that instead of running the earlier statement.
  c->prepared.reset();
  odbc::StmtHandle st = odbc::alloc_stmt(c->dbc, &d);
  if (!st) {
    fail_with(d, "cannot allocate a statement");
    return kFail;
  }
  const std::string utf8 = latin1_to_utf8(sql);
  const SQLRETURN rc = SQLPrepare(st.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(utf8.c_str())),
                                  static_cast<SQLINTEGER>(utf8.size()));
  if (odbc::check(st, rc, &d) == odbc::CallStatus::Error) {
    fail_with(d, "the statement cannot be prepared");
    return kFail;
  }
  c->prepared = std::move(st);
  c->prepared_cursor = std::string(cursor);
  state().last_error.clear();
  return 1;
}

// With SQL text it runs that text at once; without it, it runs the prepared statement again and
// ignores the cursor argument.
int sqlexec(int handle, std::optional<std::string_view> sql, std::string_view cursor) {
  Connection* c = find(handle);
  if (!c) return kBadHandle;
  if (sql) return run_direct(*c, *sql, cursor);
  if (!c->prepared) {
    fail_with("nothing prepared on the connection");
    return kBadHandle;
  }
  // The close below discards the result of the previous run but keeps the statement prepared; ODBC
  // refuses to execute again while a cursor is open on it.
  odbc::Diagnostics d;
  (void)SQLFreeStmt(c->prepared.get(), SQL_CLOSE);
  if (odbc::check(c->prepared, SQLExecute(c->prepared.get()), &d) == odbc::CallStatus::Error) {
    fail_with(d, "the statement failed");
    return kFail;
  }
  if (!fill_cursor(c->prepared, c->prepared_cursor)) return kFail;
  state().last_error.clear();
  return 1;
}

lt::Cursor* sql_cursor(std::string_view name) { return lt::session().cursor(name); }

std::string sql_last_error() { return state().last_error; }

// Tests only that the variable exists; legacy_handle also wants a number in it.
bool isdbf() { return !rt().has_var("xhandler"); }

int prepareSQL(std::string_view statement) {
  const int h = legacy_handle();
  return h > 0 ? sqlprepare(h, statement, "micursor") : kBadHandle;
}

int execSQL(std::optional<std::string_view> statement) {
  const int h = legacy_handle();
  return h > 0 ? sqlexec(h, statement, "micursor") : kBadHandle;
}

int beginWork(const Value& read_committed) {
  const int h = legacy_handle();
  if (h <= 0) return kBadHandle;
  Connection* c = find(h);
  if (!c) return kBadHandle;
  // An empty argument asks for read uncommitted, any other for read committed.
  const bool committed = !read_committed.is_empty();
  std::vector<std::string> stmts;
  switch (c->dbms) {
    case Dbms::SQLite:
      // One isolation only (serializable); dirty reads exist only between
      // connections of one shared cache.
      stmts = {"BEGIN", committed ? "PRAGMA read_uncommitted = 0" : "PRAGMA read_uncommitted = 1"};
      break;
    case Dbms::PostgreSQL:
      // One statement: the driver runs each statement in a savepoint of its
      // own, and the isolation level cannot be set inside one.
      stmts = {committed ? "begin work isolation level read committed" : "begin work isolation level read uncommitted"};
      break;
    case Dbms::MySQL:
      // MySQL applies this setting to the next transaction and refuses it inside an open one, so
      // it must come before "begin work".
      stmts = {committed ? "set transaction isolation level read committed"
                         : "set transaction isolation level read uncommitted",
               "begin work"};
      break;
    default:
      stmts = {"begin work", committed ? "set transaction isolation level read committed"
                                       : "set transaction isolation level read uncommitted"};
      break;
  }
  // Runs in order and stops at the first failure, passing on its code.
  for (const auto& s : stmts) {
    const int st = sqlexec(h, s, "micursor");
    if (st < 0) return st;
  }
  return 1;
}

int commitWork() {
  const int h = legacy_handle();
  if (h <= 0) return kBadHandle;
  Connection* c = find(h);
  if (!c) return kBadHandle;
  // SQLite's grammar has no WORK keyword, hence the plain COMMIT.
  return sqlexec(h, c->dbms == Dbms::SQLite ? "COMMIT" : "commit work", "micursor");
}

}  // namespace vt

// Connections, statements and diagnostics of the data-access library.
#include "library.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "vt/data/adapters.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/numfmt.h"
#include "vt/settings.h"

namespace vt {
namespace data::detail {

namespace {
Library g_library;  // nothing calls the library before main
}  // namespace

Library& lib() { return g_library; }

// One extra byte is counted for each character from 0x80 up, so the buffer is sized before
// writing: 0xE9 becomes 0xC3 0xA9. len leaves out the closing NUL that is written after the text.
void latin1_to_utf8_into(std::string_view s, std::vector<char>& out, SQLLEN& len) {
  std::size_t need = s.size();
  for (unsigned char c : s)
    if (c >= 0x80) ++need;
  // Doubling with a floor of 32 keeps the buffer's address steady for later texts that fit, which
  // lets bind_params() skip a new bind. A text of 40 bytes against a buffer of 32 makes it 64.
  if (out.size() < need + 1) out.resize(std::max<std::size_t>(need + 1, std::max<std::size_t>(32, out.size() * 2)));
  char* p = out.data();
  for (unsigned char c : s) {
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
    } else {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  *p = '\0';
  len = static_cast<SQLLEN>(need);
}

// The output cannot be longer than the input, so out is sized to n once and cut at the end. On a
// character above U+00FF or on broken UTF-8, out is emptied and false returned.
bool utf8_to_latin1_into(const char* p, std::size_t n, std::string& out) {
  out.resize(n);
  char* o = out.data();
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      ++i;
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      *o++ = static_cast<char>(((c & 0x03) << 6) | (s[i + 1] & 0x3F));
      i += 2;
    } else {
      out.clear();
      return false;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

}  // namespace data::detail

using namespace data::detail;
using data::LockMode;

namespace {

constexpr const char* kPrefix = "[vt-data]";
constexpr SQLLEN kLongLimit = 4000;  // characters: longer (or unknown) columns are read with SQLGetData

// Statements are stored and looked up by this upper-case key, so "Stmt1" and "STMT1" are one
// statement.
std::string key_of(std::string_view name) { return upper(name); }

// size is the caller's buffer size with room for a closing NUL: 6 keeps 5 characters, 1 keeps
// none, and 0 or less gives an empty string.
std::string cut(std::string_view s, int size) {
  if (size <= 0) return {};
  return std::string(s.substr(0, std::min<std::size_t>(s.size(), static_cast<std::size_t>(size - 1))));
}

// Masks what must never be seen in a diagnostic.
std::string mask_secrets(std::string msg, std::string_view password) {
  // Replacing a one-letter password would turn every such letter of the message into stars, so
  // masking by value starts at two characters.
  if (password.size() >= 2) msg = replace_all(msg, password, "********");
  // "PWD=..." echoed by a driver that repeats its connection string.
  for (std::string_view key : {"PWD=", "pwd=", "Pwd=", "PASSWORD=", "password=", "Password="}) {
    std::size_t at = 0;
    // The search goes on behind the mask just written, so it ends even though the key stays in the
    // text. The value reaches to the next ";" or to the end of the message.
    while ((at = msg.find(key, at)) != std::string::npos) {
      std::size_t v = at + key.size();
      std::size_t e = msg.find(';', v);
      if (e == std::string::npos) e = msg.size();
      msg.replace(v, e - v, "********");
      at = v + 8;
    }
  }
  return msg;
}

// Turns the messages, which must come in as UTF-8, into masked Latin-1 and stores them over the
// failure kept before. The serial grows with each failure, which lets newest_failure() tell
// whether the connection's or the library's own is the later one.
Status16 record(Failure& f, odbc::Diagnostics d, std::string_view password, Status16 st) {
  auto& L = lib();
  for (auto& r : d) r.message = mask_secrets(utf8_to_latin1_lossy(r.message), password);
  f.records = std::move(d);
  f.serial = ++L.serial;
  return st;
}

// Masks with the password that the last connect used, which may come from the settings; before
// that, with the one set by the program.
Status16 fail_conn(Connection& c, odbc::Diagnostics d, Status16 st = kDbError) {
  return record(c.last, std::move(d), c.used_password.empty() ? std::string_view(c.password) : c.used_password, st);
}

// For failures found by the library itself: one record, marked by the prefix, with native code 0
// unless the caller gives one.
Status16 fail_conn(Connection& c, std::string state, std::string msg, std::int32_t native = 0, Status16 st = kDbError) {
  return fail_conn(c, {{std::move(state), native, std::string(kPrefix) + msg}}, st);
}

// Whether the driver says that the connection to the server is gone (asked
// only after a failure, and after a commit on drivers that answer a commit on
// a lost connection with success).
bool driver_says_dead(const Connection& c) {
  // SQLite is left out as it has no server to lose. A driver that cannot answer counts as alive,
  // so that its own error stays the one reported.
  if (!c.connected || !c.dbc || c.kind == kDbmsSQLite) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (odbc::check(c.dbc, SQLGetConnectAttr(c.dbc.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), nullptr) !=
      odbc::CallStatus::Ok)
    return false;
  return dead == SQL_CD_TRUE;
}

Status16 fail_lost(Connection& c);

// The connection is lost: from now on every call on it reports the loss,
// SQLSTATE 08S01 first, then what the driver said when it happened.
Status16 mark_lost(Connection& c, std::string_view what) {
  c.dead = true;
  odbc::Diagnostics d;
  std::int32_t native = 0;
  // The first native code other than 0 is carried to the new record, so that a caller that reads
  // only the first record still sees the server's code.
  for (const auto& r : c.last.records)
    if (r.native != 0) {
      native = r.native;
      break;
    }
  d.push_back(
      {"08S01", native, std::string(kPrefix) + "The connection to the database server was lost" + std::string(what)});
  // The library's own loss record is skipped here, so that a loss noted twice does not pile up.
  for (auto& r : c.last.records)
    if (r.sqlstate != "08S01" || r.message.rfind(kPrefix, 0) != 0) d.push_back(r);
  // Kept apart from last, which later failures overwrite; fail_lost() copies it back for each
  // later call.
  c.lost = d;
  return fail_lost(c);
}

// Goes around record(), since a second conversion from UTF-8 would spoil text that is already
// Latin-1. The serial still has to grow so that this failure counts as the newest.
Status16 fail_lost(Connection& c) {
  c.last.records = c.lost;  // already Latin-1 and masked
  c.last.serial = ++lib().serial;
  return kDbError;
}

// A failure the driver reported: recorded, then the connection's death asked.
Status16 fail_driver(Connection& c, odbc::Diagnostics d) {
  // Recording comes first because mark_lost() takes the driver's records from last and puts them
  // behind its own.
  Status16 st = fail_conn(c, std::move(d));
  if (!c.dead && driver_says_dead(c)) return mark_lost(c, "");
  return st;
}

// For failures with no connection to keep them, such as a bad handle. They share one slot of the
// library, and newest_failure() returns them as long as the connection has no later failure.
Status16 fail_orphan(std::string state, std::string msg, Status16 st = kDbBadHandle) {
  return record(lib().orphan, {{std::move(state), 0, std::string(kPrefix) + msg}}, "", st);
}

Status16 not_initialized() {
  return fail_orphan("HY010", "The data-access library is not initialised (QO_DB_Init) or has been ended");
}

Connection* conn_by_name(std::string_view name) {
  for (auto& c : lib().conns)
    if (c && iequals(c->name, name)) return c.get();
  return nullptr;
}

// Handles are positions in conns, and entries are not removed before QO_DB_End(), so a handle
// keeps its meaning until then.
Connection* conn_by_handle(Handle16 h) {
  auto& L = lib();
  if (h < 0 || static_cast<std::size_t>(h) >= L.conns.size()) return nullptr;
  return L.conns[static_cast<std::size_t>(h)].get();
}

// Looks a connection up by name for the attribute calls, recording why not.
Connection* named(std::string_view name, Status16& st) {
  if (!lib().initialized) {
    st = not_initialized();
    return nullptr;
  }
  Connection* c = conn_by_name(name);
  if (!c) st = fail_orphan("08003", "No connection is declared with the name \"" + std::string(name) + "\"");
  return c;
}

// The same as named(), but by handle. st is written only on failure, so callers set it to kOk
// beforehand.
Connection* handled(Handle16 h, Status16& st) {
  if (!lib().initialized) {
    st = not_initialized();
    return nullptr;
  }
  Connection* c = conn_by_handle(h);
  if (!c) st = fail_orphan("08003", "Invalid connection handle " + std::to_string(h));
  return c;
}

// Kept out of line so that the building of messages does not weigh on the path that each column
// read takes.
[[gnu::noinline]] Statement* stmt_by_handle_slow(Handle16 h, Status16& st) {
  auto& L = lib();
  if (!L.initialized) {
    st = not_initialized();
    return nullptr;
  }
  if (h < 0 || static_cast<std::size_t>(h) >= L.stmts.size() || !L.stmts[static_cast<std::size_t>(h)]) {
    st = fail_orphan("HY009", "Invalid statement handle " + std::to_string(h));
    return nullptr;
  }
  return L.stmts[static_cast<std::size_t>(h)].get();
}

// The hit path reads g_library directly and builds no text. On a miss the slow version repeats the
// tests to find the reason and records it.
inline Statement* stmt_by_handle(Handle16 h, Status16& st) {
  auto& L = g_library;
  if (L.initialized && h >= 0 && static_cast<std::size_t>(h) < L.stmts.size()) [[likely]] {
    if (Statement* s = L.stmts[static_cast<std::size_t>(h)].get()) [[likely]]
      return s;
  }
  return stmt_by_handle_slow(h, st);
}

// Makes no range check: s.conn is set from a valid connection in QO_DB_Declare_StmtEx(), and
// QO_DB_End() clears the statements before the connections.
Connection& conn_of(const Statement& s) { return *lib().conns[static_cast<std::size_t>(s.conn)]; }

// The order matters: a name that starts with "DB2/400" must be caught before the plain "DB2"
// prefix, which would claim it too. An unknown name gives 0.
int kind_of_dbms_name(std::string_view name) {
  const std::string n = upper(name);
  if (n.find("SQL SERVER") != std::string::npos) return kDbmsSqlServer;
  if (n.find("ORACLE") != std::string::npos) return kDbmsOracle;
  if (n.rfind("DB2/400", 0) == 0 || n.find("AS/400") != std::string::npos || n.find("DB2 FOR I") != std::string::npos)
    return kDbmsDb2400;
  if (n.rfind("DB2", 0) == 0) return kDbmsDb2;
  if (n.find("INFORMIX") != std::string::npos || n == "IDS") return kDbmsInformix;
  if (n.find("POSTGRES") != std::string::npos) return kDbmsPostgreSQL;
  if (n.find("MYSQL") != std::string::npos || n.find("MARIADB") != std::string::npos) return kDbmsMySQL;
  if (n.find("SQLITE") != std::string::npos) return kDbmsSQLite;
  return 0;
}

// The driver behind a data source name, from the driver manager's list.
std::string driver_of_dsn(std::string_view dsn) {
  auto& L = lib();
  if (!L.env || dsn.empty()) return {};
  SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
  SQLCHAR desc[512];
  SQLSMALLINT nl = 0, dl = 0;
  SQLUSMALLINT dir = SQL_FETCH_FIRST;
  // The first call asks for the first entry and the later ones for the next. The bound ends the
  // loop even if a driver manager never reports the end of its list.
  for (int guard = 0; guard < 10000; ++guard) {
    SQLRETURN rc = SQLDataSources(L.env.get(), dir, name, sizeof name, &nl, desc, sizeof desc, &dl);
    if (odbc::check(L.env, rc, nullptr) != odbc::CallStatus::Ok) break;
    dir = SQL_FETCH_NEXT;
    // The description in this list names the driver, and that is the text kind_of_driver() then
    // searches.
    if (iequals(reinterpret_cast<const char*>(name), dsn)) return reinterpret_cast<const char*>(desc);
  }
  return {};
}

std::string setting(std::string_view key) { return vt::settings().get_or(key, ""); }

// The driver that will serve a connection (for the kind before connecting).
std::string driver_for(const Connection& c) {
  // As in build_connection_string(), the setting db.driver comes before the data source name. A
  // file data source does not tell its driver here, so the guessed kind is 0 until the server has
  // been asked.
  if (!c.driver.empty()) return c.driver;
  if (!c.filedsn.empty()) return {};
  if (!setting("db.driver").empty()) return setting("db.driver");
  return driver_of_dsn(c.dsn);
}

struct Attr {
  std::string key, value;
};

// "k=v;k={v;w};..." -> attributes (blank pieces dropped).
std::vector<Attr> parse_attributes(std::string_view s) {
  std::vector<Attr> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ';' || s[i] == ' ')) ++i;
    if (i >= s.size()) break;
    // The "=" must lie before the next ";" to belong to this piece: in "A;B=1" the first "=" is at
    // 3 and the ";" at 1, so A stands alone.
    std::size_t eq = s.find('=', i);
    std::size_t semi = s.find(';', i);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // A piece without "=": kept as a key with no value.
      std::size_t e = semi == std::string_view::npos ? s.size() : semi;
      out.push_back({alltrim(s.substr(i, e - i)), ""});
      i = e;
      continue;
    }
    Attr a;
    a.key = alltrim(s.substr(i, eq - i));
    std::size_t v = eq + 1;
    // Braces protect a ";", and a doubled "}}" stands for one: "{a;b}}c}" gives "a;b}c". Without a
    // closing brace the value takes the rest of the string.
    if (v < s.size() && s[v] == '{') {
      std::size_t k = v + 1;
      std::string val;
      while (k < s.size()) {
        if (s[k] == '}') {
          if (k + 1 < s.size() && s[k + 1] == '}') {
            val += '}';
            k += 2;
            continue;
          }
          ++k;
          break;
        }
        val += s[k++];
      }
      a.value = val;
      i = k;
      // Whatever stands between the closing brace and the next ";" is dropped.
      std::size_t e = s.find(';', i);
      i = e == std::string_view::npos ? s.size() : e;
    } else {
      std::size_t e = s.find(';', v);
      if (e == std::string_view::npos) e = s.size();
      // Unlike the key, the value is not trimmed: "A = x" gives the key "A" and the value " x".
      a.value = std::string(s.substr(v, e - v));
      i = e;
    }
    out.push_back(std::move(a));
  }
  return out;
}

// These keys are refused in free connection data. Most of the fixed ones are filled in by the
// library from the program's calls or the settings and would otherwise stand in the string twice;
// the rest depend on the kind because drivers have keywords of their own.
bool reserved_key(std::string_view key, int kind) {
  for (std::string_view k : {"UID", "PWD", "USER", "PASSWORD", "DSN", "DRIVER", "FILEDSN", "SAVEFILE"})
    if (iequals(key, k)) return true;
  if (kind == kDbmsPostgreSQL && (iequals(key, "Protocol") || iequals(key, "A1"))) return true;
  if (kind == kDbmsMySQL && (iequals(key, "CHARSET") || iequals(key, "CSET"))) return true;
  if (kind == kDbmsSQLite && (iequals(key, "JDConv") || iequals(key, "Timeout"))) return true;
  return false;
}

// The first source given wins: file data source, the program's driver, the setting db.driver, then
// the data source name. password_used comes back in Latin-1 for masking later messages. An empty
// result means that no source was named, and error says so.
std::string build_connection_string(const Connection& c, int kind, std::string& password_used, std::string& error) {
  std::string cs;
  auto add = [&cs](std::string_view k, std::string_view v) {
    cs.append(k);
    cs += '=';
    cs.append(odbc::quote_attribute(v));
    cs += ';';
  };
  // The program's texts are Latin-1 and need converting; the settings are already UTF-8 and go in
  // as they are.
  auto utf8 = [](std::string_view latin1) { return latin1_to_utf8(latin1); };
  const std::string site_driver = setting("db.driver");
  if (!c.filedsn.empty()) {
    add("FILEDSN", utf8(c.filedsn));
  } else if (!c.driver.empty()) {
    cs += "DRIVER={" + utf8(c.driver) + "};";
  } else if (!site_driver.empty()) {
    cs += "DRIVER={" + site_driver + "};";
    // The database, server and port settings go with the site driver alone; with the other sources
    // they are not read.
    if (!setting("db.database").empty()) add("Database", setting("db.database"));
    if (!setting("db.server").empty()) add("Server", setting("db.server"));
    if (!setting("db.port").empty()) add("Port", setting("db.port"));
  } else if (!c.dsn.empty()) {
    add("DSN", utf8(c.dsn));
  } else {
    error = "The connection \"" + c.name + "\" names no data source, file data source or driver";
    return {};
  }
  for (const auto& a : parse_attributes(c.conndata)) {
    if (reserved_key(a.key, kind) || a.key.empty()) continue;
    // Tells "k=", which is sent with an empty value, from a bare "k", which is dropped;
    // parse_attributes() returns both with an empty value.
    if (a.value.empty() && c.conndata.find(a.key + "=") == std::string::npos) continue;
    add(utf8(a.key), utf8(a.value));
  }
  for (const auto& a : parse_attributes(setting("db.options"))) {
    if (reserved_key(a.key, kind) || a.key.empty()) continue;
    add(a.key, a.value);
  }
  const std::string user = !c.user.empty() ? utf8(c.user) : setting("db.user");
  // The password from the settings is turned into Latin-1 here because mask_secrets() compares it
  // with messages that are already converted.
  password_used = !c.password.empty() ? c.password : utf8_to_latin1_lossy(setting("db.password"));
  const std::string pw = !c.password.empty() ? utf8(c.password) : setting("db.password");
  if (!user.empty()) add("UID", user);
  if (!pw.empty()) add("PWD", pw);
  // What the library itself needs from each driver comes last; reserved_key() has kept these
  // keywords out of the free data above.
  switch (kind) {
    case kDbmsPostgreSQL:
      add("Protocol", "7.4-2");  // statement-level rollback: a failed statement keeps the unit of work
      break;
    case kDbmsMySQL: add("CHARSET", "utf8mb4"); break;
    case kDbmsSQLite:
      add("JDConv", "0");
      add("Timeout", std::to_string(std::max<long long>(0, vt::settings().get_int("db.sqlite_timeout", 100))));
      break;
    default: break;
  }
  return cs;
}

// clear() only sets the length to 0, so the characters are overwritten before it. connect() uses
// this on the string that holds the password.
void wipe(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

// Runs one statement text (UTF-8) directly on a connection.
Status16 exec_direct(Connection& c, const std::string& utf8_sql) {
  odbc::Diagnostics d;
  if (c.dead) return fail_lost(c);
  // Runs on a statement handle of its own, so the program's prepared statements are not touched.
  odbc::StmtHandle h = odbc::alloc_stmt(c.dbc, &d);
  if (!h) return fail_driver(c, std::move(d));
  auto st = odbc::check(h,
                        SQLExecDirect(h.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(utf8_sql.c_str())),
                                      static_cast<SQLINTEGER>(utf8_sql.size())),
                        &d);
  // Only Error counts as a failure: an update that touches no row answers SQL_NO_DATA, which is a
  // success here.
  if (st == odbc::CallStatus::Error) return fail_driver(c, std::move(d));
  return kOk;
}

// ODBC takes this whole-number option in its pointer argument. manual changes only after the
// driver has agreed, so it mirrors the driver's state; end_unit() and disconnect() depend on that
// to know whether a transaction must be ended.
Status16 set_autocommit(Connection& c, bool on) {
  odbc::Diagnostics d;
  auto st = odbc::check(
      c.dbc,
      SQLSetConnectAttr(c.dbc.get(), SQL_ATTR_AUTOCOMMIT,
                        reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
      &d);
  if (st == odbc::CallStatus::Error) return fail_driver(c, std::move(d));
  c.manual = !on;
  return kOk;
}

// This is the program's wish, whereas c.manual is what the driver has been told. The two differ
// while connect() sets up the session, and on SQLite manual stays false.
bool wants_manual(const Connection& c) { return c.trnint == 1; }

// Puts the connection's lock mode into effect.  On PostgreSQL the setting is
// made outside any unit of work when none is open, so that no rollback can
// undo it; inside one, it is made again after a rollback.
Status16 apply_lock_mode(Connection& c) {
  auto stmts = data::lock_mode_statements(c.kind, c.lock);
  if (!stmts) return kOk;  // other kinds: the program's statement was sent as it is
  for (const auto& sql : *stmts) {
    Status16 st;
    // Autocommit is on only for this one statement and is switched back even if the statement
    // failed, since later work would otherwise commit by itself. The statement's own failure is
    // reported before one of the switch.
    if (c.kind == kDbmsPostgreSQL && c.manual && !c.in_unit) {
      st = set_autocommit(c, true);
      if (st != kOk) return st;
      st = exec_direct(c, sql);
      Status16 back = set_autocommit(c, false);
      if (st == kOk) st = back;
    } else {
      st = exec_direct(c, sql);
    }
    if (st != kOk) return st;
  }
  return kOk;
}

// Only the library's flags change here: the driver has dealt with the cursors itself at the end of
// the unit. With unprepare the prepared form is gone as well, so ensure_prepared() has to prepare
// again.
void forget_cursors(Connection& c, bool unprepare) {
  auto& L = lib();
  for (Handle16 sh : c.stmts) {
    Statement& s = *L.stmts[static_cast<std::size_t>(sh)];
    s.cursor_open = false;
    s.has_row = false;
    s.at_end = false;
    if (unprepare) {
      s.prepared = false;
      s.described = false;
    }
  }
}

// Drops the driver's statement handles but keeps SQL text, parameter values and column kinds, so a
// statement can run again after a new connect. It has to come before the connection handle goes,
// on which the statement handles depend.
void close_statements(Connection& c) {
  auto& L = lib();
  for (Handle16 sh : c.stmts) {
    Statement& s = *L.stmts[static_cast<std::size_t>(sh)];
    s.h.reset();
    s.prepared = false;
    s.described = false;
    s.cursor_open = false;
    s.has_row = false;
    s.at_end = false;
    // -1 stands for "not asked yet"; run_now() then asks the driver again.
    s.result_cols = -1;
    for (auto& p : s.params)
      if (p) p->bound_ptr = nullptr, p->bound_cap = -1;
  }
}

// SQLite gets COMMIT or ROLLBACK as text, the other kinds SQLEndTran. A failed commit returns with
// the unit still marked open, so the program can roll back; a failed rollback goes on to clear the
// unit's state.
Status16 end_unit(Connection& c, bool commit) {
  if (!c.connected) return fail_conn(c, "08003", "The connection is not open");
  if (c.dead) return fail_lost(c);
  Status16 st = kOk;
  if (c.kind == kDbmsSQLite) {
    if (c.in_unit) {
      st = exec_direct(c, commit ? "COMMIT" : "ROLLBACK");
      if (st != kOk && commit) return st;    // still in the unit: nothing was lost
      if (!commit && c.unit_lost) st = kOk;  // SQLite had rolled it back already
    }
  } else if (c.manual) {
    odbc::Diagnostics d;
    auto r = odbc::check(c.dbc, SQLEndTran(SQL_HANDLE_DBC, c.dbc.get(), commit ? SQL_COMMIT : SQL_ROLLBACK), &d);
    if (r == odbc::CallStatus::Error) st = fail_driver(c, std::move(d));
    else if (commit && c.kind == kDbmsPostgreSQL && driver_says_dead(c))
      st = mark_lost(c, "; the unit of work was not committed");  // psqlODBC answers such a commit with success
    if (st != kOk && commit) return st;
  }
  // in_unit is cleared on the next line, but the lock mode step below must still know whether
  // there was a unit to roll back.
  const bool was_in_unit = c.in_unit;
  c.in_unit = false;
  c.unit_lost = false;
  c.holds_locks = false;
  // The driver told at connect what a commit does to cursors: SQL_CB_DELETE drops prepared
  // statements too, SQL_CB_CLOSE the cursors alone, and with SQL_CB_PRESERVE nothing is forgotten.
  if (c.commit_behavior == SQL_CB_DELETE) forget_cursors(c, true);
  else if (c.commit_behavior == SQL_CB_CLOSE) forget_cursors(c, false);
  // PostgreSQL undoes a SET made in a unit that is rolled back. This step must follow the clearing
  // of in_unit, as apply_lock_mode() then sets the mode outside a unit.
  if (!commit && was_in_unit && c.lock_set && c.kind == kDbmsPostgreSQL) {
    Status16 l = apply_lock_mode(c);
    if (st == kOk) st = l;
  }
  return st;
}

// Before a program statement: the unit of work is open (SQLite: BEGIN
// IMMEDIATE), or the reason why it cannot be.
Status16 begin_unit(Connection& c) {
  // Tested before in_unit, which is still true after SQLite has rolled back by itself; otherwise
  // later statements would run as if the unit were still there.
  if (c.unit_lost)
    return fail_conn(c, "40000",
                     "The database rolled back the unit of work after an earlier error; roll back to go on");
  if (c.in_unit) return kOk;
  // BEGIN IMMEDIATE asks for the write lock at once, so a busy database shows up here, before the
  // unit has done any work.
  if (c.kind == kDbmsSQLite && wants_manual(c)) {
    Status16 st = exec_direct(c, "BEGIN IMMEDIATE");
    if (st != kOk) return st;
    c.holds_locks = true;  // the database's write lock, until the unit ends
  }
  // For the other kinds nothing is sent: with autocommit off the driver opens the transaction
  // itself at the first statement.
  c.in_unit = true;
  return kOk;
}

// SQLite ends the transaction itself on some errors; the unit of work is
// then gone, and the library says so instead of committing half of it.
void note_statement_error(Connection& c) {
  if (c.kind != kDbmsSQLite || !c.in_unit || !wants_manual(c) || c.last.records.empty()) return;
  // SQLite's extended codes carry the primary code in the low byte: 266 & 0xFF is 10, which is in
  // the list below.
  const int code = c.last.records.front().native & 0xFF;
  if (code == 7 || code == 9 || code == 10 || code == 11 || code == 13 || code == 26) c.unit_lost = true;
}

void disconnect(Connection& c);

// On an open connection this does nothing. The handle stays local until the driver has connected,
// so an early failure leaves c unconnected; if a later set-up step fails, the connection is
// dropped again.
Status16 connect(Connection& c) {
  auto& L = lib();
  if (c.connected && c.dead) disconnect(c);  // a lost connection is opened anew
  if (c.connected) return kOk;
  odbc::Diagnostics d;
  odbc::DbcHandle dbc = odbc::alloc_dbc(L.env, &d);
  if (!dbc) return fail_conn(c, std::move(d));
  // A negative setting counts as 0, which in ODBC means to wait without a limit.
  const long long timeout = std::max<long long>(0, vt::settings().get_int("db.connect_timeout", 15));
  (void)odbc::check(dbc,
                    SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), SQL_IS_UINTEGER),
                    nullptr);  // a driver without a login timeout still connects
  // The string needs the kind before the server can be asked for it, so it is guessed from the
  // driver's name; the server's own answer is read after connecting.
  const int guess = data::kind_of_driver(driver_for(c));
  std::string error;
  // used_password is filled before the driver is called, so that the message of a failed connect
  // is already masked with it.
  std::string cs = build_connection_string(c, guess, c.used_password, error);
  if (cs.empty()) return fail_conn(c, "IM002", error);
  SQLRETURN rc = SQLDriverConnect(dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(cs.data()),
                                  static_cast<SQLSMALLINT>(cs.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  // The string holds the password and is overwritten before the result is looked at, so neither
  // way out skips it.
  wipe(cs);
  if (odbc::check(dbc, rc, &d) != odbc::CallStatus::Ok) {
    // No server has told its name, so the guess is the best kind to leave with the failure.
    c.kind = guess;
    return fail_conn(c, std::move(d));
  }
  c.dbc = std::move(dbc);
  c.connected = true;
  c.in_unit = false;
  c.unit_lost = false;
  c.manual = false;
  char name[256] = {};
  SQLSMALLINT nl = 0;
  // The server's own name goes before the guess, which is used only when the driver cannot tell. A
  // name that is not known gives 0, not the guess.
  if (odbc::check(c.dbc, SQLGetInfo(c.dbc.get(), SQL_DBMS_NAME, name, sizeof name, &nl), &d) == odbc::CallStatus::Ok)
    c.kind = kind_of_dbms_name(name);
  else c.kind = guess;
  SQLUSMALLINT cb = SQL_CB_PRESERVE;
  // If the driver does not answer, commit_behavior keeps the value it had.
  if (odbc::check(c.dbc, SQLGetInfo(c.dbc.get(), SQL_CURSOR_COMMIT_BEHAVIOR, &cb, sizeof cb, nullptr), nullptr) ==
      odbc::CallStatus::Ok)
    c.commit_behavior = cb;
  // A new session may speak another dialect, so each statement's adapted text is now out of date
  // and ensure_prepared() makes it anew.
  ++c.dialect_gen;
  // Session set-up, in autocommit mode so that it opens no unit of work.
  Status16 st = kOk;
  if (c.kind == kDbmsPostgreSQL) st = exec_direct(c, "SET client_encoding TO 'UTF8'");
  if (st == kOk && c.kind == kDbmsSQLite) st = exec_direct(c, "PRAGMA foreign_keys = ON");
  // isolation is a number set by the program: 1 to 3 pick the level from the table, so 2 gives
  // SQL_TXN_REPEATABLE_READ. Other values leave the driver's default.
  if (st == kOk && c.kind != kDbmsSQLite && c.isolation >= 1 && c.isolation <= 3) {
    const SQLULEN levels[] = {0, SQL_TXN_READ_COMMITTED, SQL_TXN_REPEATABLE_READ, SQL_TXN_SERIALIZABLE};
    auto r = odbc::check(
        c.dbc,
        SQLSetConnectAttr(c.dbc.get(), SQL_ATTR_TXN_ISOLATION,
                          reinterpret_cast<SQLPOINTER>(levels[static_cast<int>(c.isolation)]), SQL_IS_UINTEGER),
        &d);
    if (r == odbc::CallStatus::Error) st = fail_driver(c, std::move(d));
  }
  // The lock mode is set while autocommit is still on, so a later rollback cannot undo it.
  // Autocommit goes off as the last step for the same reason.
  if (st == kOk && c.lock_set) st = apply_lock_mode(c);
  if (st == kOk && c.kind != kDbmsSQLite && wants_manual(c)) st = set_autocommit(c, false);
  // A session that is not fully set up is closed, so that the program does not work on one with
  // the wrong encoding, isolation or lock mode.
  if (st != kOk) {
    c.dbc.reset();
    c.connected = false;
    return st;
  }
  return kOk;
}

// Open work is rolled back, not committed, and the result is ignored since the handle goes either
// way. ODBC refuses to disconnect inside a transaction, so the rollback comes before the reset,
// and the statements are closed before both.
void disconnect(Connection& c) {
  close_statements(c);
  if (c.connected) {
    if (c.kind == kDbmsSQLite) {
      if (c.in_unit) (void)exec_direct(c, "ROLLBACK");
    } else if (c.manual) {
      (void)odbc::check(c.dbc, SQLEndTran(SQL_HANDLE_DBC, c.dbc.get(), SQL_ROLLBACK), nullptr);
    }
  }
  c.dbc.reset();  // disconnects
  c.connected = false;
  c.in_unit = false;
  c.unit_lost = false;
  c.manual = false;
  // Clearing dead and lost is what lets connect() open a lost connection again.
  c.dead = false;
  c.lost.clear();
  c.holds_locks = false;
}

// ---- Statements --------------------------------------------------------------

Status16 fail_stmt(Statement& s, odbc::Diagnostics d) {
  Connection& c = conn_of(s);
  Status16 st = fail_driver(c, std::move(d));
  // Must follow fail_driver(), as it reads the code from the first record in c.last.
  note_statement_error(c);
  return st;
}

// For failures that the library finds by itself; here the driver is not asked whether the
// connection is still alive.
Status16 fail_stmt(Statement& s, std::string state, std::string msg, std::int32_t native = 0, Status16 st = kDbError) {
  return fail_conn(conn_of(s), std::move(state), std::move(msg), native, st);
}

// The end of the data is recorded like a failure, with SQLSTATE 02000 and code 100, but has a
// status of its own, so callers can tell it from an error.
Status16 no_data(Statement& s) { return fail_stmt(s, "02000", "No data found", 100, kDbNoData); }

std::string where(const Statement& s) { return " (statement " + s.name + ")"; }

// SQL_CLOSE drops the pending rows but keeps the prepared text and the bound buffers, so the next
// run needs neither prepare nor describe. With no cursor open only the flags are reset.
void close_cursor(Statement& s) {
  if (s.cursor_open && s.h) (void)odbc::check(s.h, SQLFreeStmt(s.h.get(), SQL_CLOSE), nullptr);
  s.cursor_open = false;
  s.has_row = false;
  s.at_end = false;
  s.rows_in_block = 0;
  s.pos = 0;
}

Status16 ensure_prepared(Statement& s, Connection& c) {
  if (!s.has_text) return fail_stmt(s, "HY010", "The statement has no SQL text" + where(s));
  // The generation grows on connect and on a change of lock mode, since kind and lock mode both go
  // into adapt_sql(). An equal number means that the prepared form is still right.
  if (s.prepared && s.adapted_gen == c.dialect_gen) return kOk;
  odbc::Diagnostics d;
  if (!s.h) {
    s.h = odbc::alloc_stmt(c.dbc, &d);
    if (!s.h) return fail_stmt(s, std::move(d));
  } else {
    (void)odbc::check(s.h, SQLFreeStmt(s.h.get(), SQL_UNBIND), nullptr);
    (void)odbc::check(s.h, SQLFreeStmt(s.h.get(), SQL_RESET_PARAMS), nullptr);
    // The driver has just forgotten the parameter buffers, so the note of what is bound is wiped
    // too; otherwise bind_params() would take them for bound and skip them.
    for (auto& p : s.params)
      if (p) p->bound_ptr = nullptr, p->bound_cap = -1;
  }
  s.driver_sql = latin1_to_utf8(data::adapt_sql(s.sql, c.kind, c.lock));
  s.adapted_gen = c.dialect_gen;
  // Description and column count belong to the text prepared before; kept, they would make the
  // fetch use buffers laid out for other columns.
  s.described = false;
  s.result_cols = -1;
  auto st = odbc::check(s.h,
                        SQLPrepare(s.h.get(), reinterpret_cast<SQLCHAR*>(s.driver_sql.data()),
                                   static_cast<SQLINTEGER>(s.driver_sql.size())),
                        &d);
  if (st == odbc::CallStatus::Error) return fail_stmt(s, std::move(d));
  SQLSMALLINT n = 0;
  if (odbc::check(s.h, SQLNumParams(s.h.get(), &n), &d) == odbc::CallStatus::Error) return fail_stmt(s, std::move(d));
  s.markers = n;
  s.prepared = true;
  return kOk;
}

Status16 bind_params(Statement& s) {
  // A slot beyond the last marker may exist, for instance from bind_parm(), but must hold no
  // value: a value there would be lost without a word.
  if (static_cast<SQLSMALLINT>(s.params.size()) > s.markers) {
    for (std::size_t i = static_cast<std::size_t>(s.markers); i < s.params.size(); ++i)
      if (s.params[i] && s.params[i]->has_value)
        return fail_stmt(s, "07009",
                         "Parameter " + std::to_string(i + 1) + " was set but the statement has only " +
                             std::to_string(s.markers) + " markers" + where(s));
  }
  // Each marker needs a slot with a value. The driver keeps the addresses of the value and of ind
  // and reads them at SQLExecute, so a new value needs no new bind as long as its address stays
  // the same.
  for (SQLSMALLINT n = 1; n <= s.markers; ++n) {
    Param* p =
        static_cast<std::size_t>(n) <= s.params.size() ? s.params[static_cast<std::size_t>(n - 1)].get() : nullptr;
    if (!p || !p->has_value)
      return fail_stmt(s, "07002", "Parameter " + std::to_string(n) + " has no value" + where(s));
    SQLSMALLINT ctype, sqltype;
    SQLPOINTER ptr;
    SQLLEN cap = 0;
    SQLULEN colsize = 0;
    SQLSMALLINT digits = 0;
    switch (p->kind) {
      case Kind::Long: ctype = SQL_C_SLONG, sqltype = SQL_INTEGER, ptr = &p->l, colsize = 10; break;
      case Kind::Int: ctype = SQL_C_SSHORT, sqltype = SQL_SMALLINT, ptr = &p->i, colsize = 5; break;
      case Kind::Double: ctype = SQL_C_DOUBLE, sqltype = SQL_DOUBLE, ptr = &p->d, colsize = 15; break;
      case Kind::Date:
        ctype = SQL_C_CHAR, sqltype = SQL_TYPE_DATE, ptr = p->text.data(), cap = static_cast<SQLLEN>(p->text.size()),
        colsize = 10;
        break;
      case Kind::DateTime:
        ctype = SQL_C_CHAR, sqltype = SQL_TYPE_TIMESTAMP, ptr = p->text.data(),
        cap = static_cast<SQLLEN>(p->text.size()), colsize = 19;
        break;
      default:
        // cap is the size of the buffer with the NUL, and the column size leaves it out: a buffer
        // of 32 is declared as 31 characters. Taking it from the buffer and not from the text
        // keeps the binding steady while lengths vary.
        ctype = SQL_C_CHAR, sqltype = SQL_CHAR, ptr = p->text.data(), cap = static_cast<SQLLEN>(p->text.size()),
        colsize = static_cast<SQLULEN>(std::max<SQLLEN>(cap - 1, 1));
        break;
    }
    // Binding is skipped when nothing has changed. A text that outgrew its buffer changes cap and
    // a new kind changes the types, so both bind again.
    if (p->bound_ptr == ptr && p->bound_cap == cap && p->bound_ctype == ctype && p->bound_sqltype == sqltype) continue;
    odbc::Diagnostics d;
    auto st = odbc::check(s.h,
                          SQLBindParameter(s.h.get(), static_cast<SQLUSMALLINT>(n), SQL_PARAM_INPUT, ctype, sqltype,
                                           colsize, digits, ptr, cap, &p->ind),
                          &d);
    if (st == odbc::CallStatus::Error) return fail_stmt(s, std::move(d));
    p->bound_ptr = ptr;
    p->bound_cap = cap;
    p->bound_ctype = ctype;
    p->bound_sqltype = sqltype;
  }
  return kOk;
}

bool is_integer_type(SQLSMALLINT t) {
  return t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_TINYINT || t == SQL_BIGINT || t == SQL_BIT;
}
bool is_float_type(SQLSMALLINT t) { return t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE; }
// Only the fixed-length types: text_of_cell() pads these to their declared length, which would be
// wrong for VARCHAR.
bool is_char_type(SQLSMALLINT t) { return t == SQL_CHAR || t == SQL_WCHAR; }
bool is_text_type(SQLSMALLINT t) { return t == SQL_CHAR || t == SQL_WCHAR || t == SQL_VARCHAR || t == SQL_WVARCHAR; }

// Asks for the type and size of each column, picks how it is read, and binds one buffer per column
// that holds a whole block of rows. result_cols must be set and above 0, which run_now() sees to.
Status16 describe(Statement& s, Connection& c) {
  odbc::Diagnostics d;
  SQLSMALLINT n = s.result_cols;
  s.cols.clear();
  s.cols.resize(static_cast<std::size_t>(n));
  s.has_long = false;
  for (SQLSMALLINT k = 1; k <= n; ++k) {
    Column& col = s.cols[static_cast<std::size_t>(k - 1)];
    SQLSMALLINT nl = 0, nullable = 0;
    // The column's name is not wanted, so two bytes will do; a name cut short is only a warning.
    SQLCHAR cname[2];
    if (odbc::check(s.h,
                    SQLDescribeCol(s.h.get(), static_cast<SQLUSMALLINT>(k), cname, sizeof cname, &nl, &col.sqltype,
                                   &col.size, nullptr, &nullable),
                    &d) == odbc::CallStatus::Error)
      return fail_stmt(s, std::move(d));
    // A kind declared through bind_col() goes before the driver's type; a column without one is
    // Unset and follows the driver.
    col.kind =
        static_cast<std::size_t>(k) <= s.col_kinds.size() ? s.col_kinds[static_cast<std::size_t>(k - 1)] : Kind::Unset;
    bool char_type = is_char_type(col.sqltype);
    if (!char_type && c.kind == kDbmsSQLite && col.sqltype == SQL_VARCHAR) {
      // The SQLite driver reports CHAR(n) as VARCHAR; its declared type tells.
      char tn[64] = {};
      SQLSMALLINT tl = 0;
      if (odbc::check(
              s.h,
              SQLColAttribute(s.h.get(), static_cast<SQLUSMALLINT>(k), SQL_DESC_TYPE_NAME, tn, sizeof tn, &tl, nullptr),
              nullptr) == odbc::CallStatus::Ok) {
        const std::string t = upper(tn);
        char_type = t == "CHAR" || t == "CHARACTER" || t == "NCHAR";
      }
    }
    col.is_datetime = col.sqltype == SQL_TYPE_TIMESTAMP || col.sqltype == SQL_TIMESTAMP;
    const bool text_like = is_text_type(col.sqltype);
    // Text of unknown size (0) or of more than 4000 characters is read in pieces, as its buffer
    // would have to be guessed or be large for every row of the block.
    col.is_long = col.sqltype == SQL_LONGVARCHAR || col.sqltype == SQL_WLONGVARCHAR ||
                  col.sqltype == SQL_LONGVARBINARY || (text_like && (col.size == 0 || col.size > kLongLimit));
    col.pad_char = char_type && !col.is_long && col.size > 0;
    Kind k2 = col.kind;
    // Long and Int are both fetched as 64 bits, so that a value too large for them arrives whole
    // and the getters can report it with 22003.
    if (k2 == Kind::Long || k2 == Kind::Int) col.ctype = SQL_C_SBIGINT;
    else if (k2 == Kind::Double) col.ctype = SQL_C_DOUBLE;
    else if (k2 == Kind::Unset && is_integer_type(col.sqltype)) col.ctype = SQL_C_SBIGINT;
    else if (k2 == Kind::Unset && is_float_type(col.sqltype)) col.ctype = SQL_C_DOUBLE;
    else col.ctype = SQL_C_CHAR;
    // Numbers have a fixed size, so a long text column that was declared as a number can be bound
    // after all.
    if (col.ctype != SQL_C_CHAR) col.is_long = false;
    if (col.is_long) {
      s.has_long = true;
      continue;
    }
    // Text may need 4 UTF-8 bytes a character plus the NUL, so a CHAR(10) gets 41. Other types
    // that arrive as text get 64 bytes on top of their size: a DECIMAL(10) gets 74.
    if (col.ctype == SQL_C_SBIGINT) col.width = sizeof(std::int64_t);
    else if (col.ctype == SQL_C_DOUBLE) col.width = sizeof(double);
    else if (text_like) col.width = static_cast<SQLLEN>(col.size) * 4 + 1;
    else col.width = 64 + static_cast<SQLLEN>(std::min<SQLULEN>(col.size, 4000));
    // SQLite does not hold values to their declared size: some room more, but
    // not much (the driver fills the whole buffer on every row).
    if (c.kind == kDbmsSQLite && col.ctype == SQL_C_CHAR && text_like) col.width = std::max<SQLLEN>(col.width, 256);
  }
  // With long columns the block is one row, because SQLGetData reads from the current row and
  // read_long_columns() runs once per fetch.
  s.block = s.has_long ? 1 : static_cast<SQLULEN>(std::max(1, s.fetch_size));
  s.row_status.assign(s.block, SQL_ROW_SUCCESS);
  auto attr = [&](SQLINTEGER a, SQLPOINTER v) {
    return odbc::check(s.h, SQLSetStmtAttr(s.h.get(), a, v, 0), &d) != odbc::CallStatus::Error;
  };
  // The driver writes to these addresses on each fetch: the number of rows to rows_in_block and
  // the state of each row to row_status. Neither may move while they are in use.
  if (!attr(SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN)) ||
      !attr(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(s.block)) ||
      !attr(SQL_ATTR_ROWS_FETCHED_PTR, &s.rows_in_block) || !attr(SQL_ATTR_ROW_STATUS_PTR, s.row_status.data()))
    return fail_stmt(s, std::move(d));
  for (SQLSMALLINT k = 1; k <= n; ++k) {
    Column& col = s.cols[static_cast<std::size_t>(k - 1)];
    if (col.is_long) continue;
    // Holds the whole block: a width of 41 and 50 rows make 2050 bytes. cell_of() finds row pos at
    // width * pos.
    col.buf.assign(static_cast<std::size_t>(col.width) * s.block, '\0');
    col.ind.assign(s.block, 0);
    if (odbc::check(
            s.h,
            SQLBindCol(s.h.get(), static_cast<SQLUSMALLINT>(k), col.ctype, col.buf.data(), col.width, col.ind.data()),
            &d) == odbc::CallStatus::Error)
      return fail_stmt(s, std::move(d));
  }
  // Set last, so that a failure on the way makes the next run describe the columns again.
  s.described = true;
  return kOk;
}

// Runs the statement with the current values.
Status16 run_now(Statement& s) {
  Connection& c = conn_of(s);
  if (!c.connected) return fail_stmt(s, "08003", "The connection is not open" + where(s));
  if (c.dead) return fail_lost(c);
  // A lock mode statement does not run like the others. The mode is kept in the connection so that
  // it can be set again after a rollback or a new connect, and the generation grows so that other
  // statements are adapted to it.
  if (s.lock_request) {
    c.lock = *s.lock_request;
    c.lock_set = true;
    ++c.dialect_gen;
    // A kind with no statements for the mode gets the program's own text, as part of the unit of
    // work.
    if (!data::lock_mode_statements(c.kind, c.lock)) {
      Status16 st = begin_unit(c);
      if (st != kOk) return st;
      return exec_direct(c, latin1_to_utf8(s.sql));
    }
    return apply_lock_mode(c);
  }
  Status16 st = begin_unit(c);
  if (st != kOk) return st;
  // The cursor of the last run must be closed first, as ODBC refuses to prepare or execute a
  // statement that still has one open.
  close_cursor(s);
  st = ensure_prepared(s, c);
  if (st != kOk) return st;
  st = bind_params(s);
  if (st != kOk) return st;
  odbc::Diagnostics d;
  auto r = odbc::check(s.h, SQLExecute(s.h.get()), &d);
  if (r == odbc::CallStatus::Error) return fail_stmt(s, std::move(d));
  if (s.takes_locks && c.in_unit) c.holds_locks = true;
  // The count is asked once for each prepared text. 0 marks a statement without rows, for which no
  // cursor is opened.
  if (s.result_cols < 0) {
    SQLSMALLINT n = 0;
    if (odbc::check(s.h, SQLNumResultCols(s.h.get(), &n), &d) == odbc::CallStatus::Error)
      return fail_stmt(s, std::move(d));
    s.result_cols = n;
  }
  if (s.result_cols > 0) {
    // Later runs reuse the buffers until a new text, fetch size or column kind clears described.
    if (!s.described) {
      st = describe(s, c);
      if (st != kOk) {
        (void)odbc::check(s.h, SQLFreeStmt(s.h.get(), SQL_CLOSE), nullptr);
        return st;
      }
    }
    s.cursor_open = true;
    s.rows_in_block = 0;
    s.pos = 0;
  }
  return kOk;
}

// The same, keeping why a run failed for the calls that come after it.
Status16 run(Statement& s) {
  // The records are copied because other calls may overwrite c.last before QO_DB_StmtFetchNext()
  // needs them to explain a missing cursor.
  const Status16 st = run_now(s);
  if (st == kOk) s.run_failure.clear();
  else s.run_failure = conn_of(s).last.records;
  return st;
}

Status16 read_long_columns(Statement& s) {
  for (std::size_t k = 0; k < s.cols.size(); ++k) {
    Column& col = s.cols[k];
    if (!col.is_long) continue;
    col.long_value.clear();
    col.long_ind = 0;
    char chunk[4096];
    // Each pass brings up to 4095 bytes plus a NUL, and ind tells how much was left before it:
    // 10000 bytes come as 4095, 4095 and 1810.
    for (;;) {
      SQLLEN ind = 0;
      odbc::Diagnostics d;
      SQLRETURN rc = SQLGetData(s.h.get(), static_cast<SQLUSMALLINT>(k + 1), SQL_C_CHAR, chunk, sizeof chunk, &ind);
      auto r = odbc::check(s.h, rc, &d);
      if (r == odbc::CallStatus::NoData) break;
      if (r == odbc::CallStatus::Error) return fail_stmt(s, std::move(d));
      if (ind == SQL_NULL_DATA) {
        col.long_ind = SQL_NULL_DATA;
        break;
      }
      // A length of 4096 or more, or an unknown one, means that the chunk is full and its last
      // byte is the NUL.
      const std::size_t got = (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof chunk))
                                  ? sizeof chunk - 1
                                  : static_cast<std::size_t>(ind);
      col.long_value.append(chunk, got);
      // SQL_SUCCESS means that the rest has been read; a cut piece answers SQL_SUCCESS_WITH_INFO
      // and the loop goes on.
      if (rc == SQL_SUCCESS) break;
    }
    // From here on long_ind reads like the indicator of a bound column: null, or the length in
    // bytes.
    if (col.long_ind != SQL_NULL_DATA) col.long_ind = static_cast<SQLLEN>(col.long_value.size());
  }
  return kOk;
}

Status16 row_error(Statement& s) {
  odbc::Diagnostics d = odbc::read_diagnostics(SQL_HANDLE_STMT, s.h.get());
  // Warnings are removed so that the first record is the row's real error. If nothing is left, a
  // general record is made, so that the failure has a text.
  std::erase_if(d, [](const odbc::DiagRecord& r) { return r.sqlstate.rfind("01", 0) == 0; });
  if (d.empty()) d.push_back({"HY000", 0, std::string(kPrefix) + "The driver could not give the row" + where(s)});
  return fail_stmt(s, std::move(d));
}

Status16 fetch_block(Statement& s) {
  // Cleared before the fetch, so that a failure leaves no row that the getters could read.
  s.has_row = false;
  s.rows_in_block = 0;
  s.pos = 0;
  odbc::Diagnostics d;
  SQLRETURN rc = SQLFetch(s.h.get());
  auto r = odbc::check(s.h, rc, &d);
  if (r == odbc::CallStatus::NoData) {
    s.at_end = true;
    return no_data(s);
  }
  if (r == odbc::CallStatus::Error) return fail_stmt(s, std::move(d));
  // The driver fills rows_in_block through the address given in describe(). A fetch that succeeds
  // with 0 rows is treated as the end of the data.
  if (s.rows_in_block == 0) {
    s.at_end = true;
    return no_data(s);
  }
  // Only the first row is checked here. QO_DB_StmtFetchNext() checks each other row when it gets
  // there, so good rows before a bad one are still delivered.
  if (s.row_status[0] == SQL_ROW_ERROR) return row_error(s);
  if (s.has_long) {
    Status16 st = read_long_columns(s);
    if (st != kOk) return st;
  }
  s.has_row = true;
  return kOk;
}

// The common start of the column getters. The usual case passes one combined test; only when that
// fails are its parts tried one by one to name the cause. Having no current row gives kDbNoData,
// not an error.
inline Statement* current_row(Handle16 h, int col, Status16& st, Column*& out) {
  Statement* s = stmt_by_handle(h, st);
  if (s && s->has_row && col >= 1 && static_cast<std::size_t>(col) <= s->cols.size()) [[likely]] {
    out = &s->cols[static_cast<std::size_t>(col - 1)];
    return s;
  }
  if (!s) return nullptr;
  if (!s->has_row) {
    st = no_data(*s);
    return nullptr;
  }
  if (col < 1 || static_cast<std::size_t>(col) > s->cols.size()) {
    st = fail_stmt(*s, "07009", "Column " + std::to_string(col) + " does not exist" + where(*s));
    return nullptr;
  }
  out = &s->cols[static_cast<std::size_t>(col - 1)];
  return s;
}

// The current row's value of a column: null, or its bytes / number.
struct Cell {
  bool null = false;
  // Points into the column's own buffer and is not a copy, so it is good only until the next
  // fetch.
  const char* text = nullptr;
  std::size_t len = 0;
  std::int64_t i = 0;
  double d = 0;
};

Status16 cell_of(Statement& s, int col, Column& c, Cell& out) {
  if (c.is_long) {
    if (c.long_ind == SQL_NULL_DATA) {
      out.null = true;
      return kOk;
    }
    out.text = c.long_value.data();
    out.len = c.long_value.size();
    return kOk;
  }
  const SQLLEN ind = c.ind[s.pos];
  if (ind == SQL_NULL_DATA) {
    out.null = true;
    return kOk;
  }
  const char* p = c.buf.data() + static_cast<std::size_t>(c.width) * s.pos;
  if (c.ctype == SQL_C_SBIGINT) {
    // Copied with memcpy because a char buffer promises neither the type nor the alignment of the
    // number.
    std::memcpy(&out.i, p, sizeof out.i);
  } else if (c.ctype == SQL_C_DOUBLE) {
    std::memcpy(&out.d, p, sizeof out.d);
  } else {
    // ind counts the full length without the NUL, so a length of 41 in a width of 41 means that
    // the driver has already cut the text. That is reported, and no shortened value is given back.
    if (ind == SQL_NO_TOTAL || ind >= c.width)
      return fail_stmt(
          s, "22001",
          "The value of column " + std::to_string(col) + " is longer than the column's declared size" + where(s));
    out.text = p;
    out.len = static_cast<std::size_t>(ind);
  }
  return kOk;
}

// Joins the bytes with OR, eight at a time, and looks at the top bits once at the end: a single
// byte from 0x80 up leaves a bit in the mask. memcpy makes the reads work at odd addresses.
bool is_ascii(const char* p, std::size_t n) {
  std::uint64_t acc = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    acc |= w;
  }
  for (; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
  return (acc & 0x8080808080808080ULL) == 0;
}

// The text of a cell into `out`.  On failure `out` is left as it was.
Status16 text_of_cell(Statement& s, int col, const Column& c, const Cell& cell, std::string& out) {
  if (c.ctype == SQL_C_SBIGINT) {
    char b[24];
    auto [e, ec] = std::to_chars(b, b + sizeof b, cell.i);
    (void)ec;
    out.assign(b, e);
    return kOk;
  }
  if (c.ctype == SQL_C_DOUBLE) {
    out = format_plain(cell.d);
    return kOk;
  }
  // ASCII is the same in UTF-8 and Latin-1, so it is copied with no conversion.
  if (is_ascii(cell.text, cell.len)) {
    out.assign(cell.text, cell.len);
  } else {
    // Converting into a scratch string is what keeps out unchanged on failure. The swap then hands
    // the text over without a copy and leaves the old buffer for the next call.
    static thread_local std::string scratch;
    if (!utf8_to_latin1_into(cell.text, cell.len, scratch))
      return fail_stmt(s, "22021",
                       "Column " + std::to_string(col) + " holds a character that Latin-1 cannot hold" + where(s));
    out.swap(scratch);
  }
  // Drops the fraction of a second: "2024-01-31 10:20:30.000" keeps its first 19 characters.
  if (c.is_datetime && out.size() > 19 && out[19] == '.') out.resize(19);
  // Padding comes after the conversion, when one byte is one character: "abc" in a CHAR(5) gets
  // two spaces.
  if (c.pad_char && out.size() < c.size) out.append(c.size - out.size(), ' ');
  return kOk;
}

Status16 number_of_text(Statement& s, int col, std::string_view t, double& v) {
  std::string_view x = t;
  while (!x.empty() && x.front() == ' ') x.remove_prefix(1);
  while (!x.empty() && x.back() == ' ') x.remove_suffix(1);
  // Blank or empty text counts as 0 and not as an error.
  if (x.empty()) {
    v = 0;
    return kOk;
  }
  // from_chars accepts no leading "+", so it is taken off.
  if (x.front() == '+') x.remove_prefix(1);
  auto [p, ec] = std::from_chars(x.data(), x.data() + x.size(), v);
  // The whole text must be used up: "12.5" passes, while "12a" stops at the "a" and fails.
  if (ec != std::errc() || p != x.data() + x.size())
    return fail_stmt(s, "22018", "Column " + std::to_string(col) + " does not hold a number" + where(s));
  return kOk;
}

// On success value is filled, and exact, if wanted, gets the whole part as 64 bits, which a double
// cannot hold exactly beyond 2^53. For a null both are 0 and null_flag is 1.
Status16 get_number(Handle16 h, int col, double& value, std::int64_t* exact, int& null_flag) {
  Status16 st = kOk;
  Column* c = nullptr;
  Statement* s = current_row(h, col, st, c);
  if (!s) return st;
  Cell cell;
  st = cell_of(*s, col, *c, cell);
  if (st != kOk) return st;
  if (cell.null) {
    value = 0;
    if (exact) *exact = 0;
    null_flag = 1;
    return kOk;
  }
  if (c->ctype == SQL_C_SBIGINT) {
    value = static_cast<double>(cell.i);
    if (exact) *exact = cell.i;
  } else if (c->ctype == SQL_C_DOUBLE) {
    value = cell.d;
    // Casting a double outside the 64-bit range is undefined, so from 9.2e18 up exact is 0.
    // Callers that check a range must therefore look at value too.
    if (exact) *exact = std::isfinite(cell.d) && std::fabs(cell.d) < 9.2e18 ? static_cast<std::int64_t>(cell.d) : 0;
  } else {
    std::string t(cell.text, cell.len);
    st = number_of_text(*s, col, t, value);
    if (st != kOk) return st;
    if (exact) *exact = std::isfinite(value) && std::fabs(value) < 9.2e18 ? static_cast<std::int64_t>(value) : 0;
  }
  null_flag = 0;
  return kOk;
}

// Creates the slot on first use. Slots are held by pointer, so growing the vector does not move a
// Param whose addresses the driver has been given.
Param* param_of(Statement& s, int n, Status16& st) {
  if (n < 1 || n > 32767) {
    st = fail_stmt(s, "07009", "Parameter " + std::to_string(n) + " does not exist" + where(s));
    return nullptr;
  }
  if (s.params.size() < static_cast<std::size_t>(n)) s.params.resize(static_cast<std::size_t>(n));
  auto& p = s.params[static_cast<std::size_t>(n - 1)];
  if (!p) p = std::make_unique<Param>();
  return p.get();
}

Status16 set_number(Handle16 h, int n, double value, int null_flag, Kind kind) {
  Status16 st = kOk;
  Statement* s = stmt_by_handle(h, st);
  if (!s) return st;
  Param* p = param_of(*s, n, st);
  if (!p) return st;
  // A kind declared by bind_parm() stays: QO_DB_SetDouble() on a Long parameter stores a long.
  // Unset and text parameters take the caller's kind.
  if (p->kind == Kind::Unset || p->kind == Kind::Str) p->kind = kind;
  // Null is carried by ind alone; the number stored before is not touched.
  if (null_flag != 0) {
    p->is_null = true;
    p->has_value = true;
    p->ind = SQL_NULL_DATA;
    return kOk;
  }
  if (p->kind == Kind::Double) {
    p->d = value;
  } else {
    const double lo = p->kind == Kind::Int ? -32768.0 : -2147483648.0;
    const double hi = p->kind == Kind::Int ? 32767.0 : 2147483647.0;
    // The range is tested after the fraction is cut off: for an Int, 32767.9 passes as 32767 and
    // 32768 fails.
    const double t = std::trunc(value);
    if (!std::isfinite(value) || t < lo || t > hi)
      return fail_stmt(*s, "22003",
                       "The value " + format_plain(value) + " does not fit parameter " + std::to_string(n) + where(*s));
    if (p->kind == Kind::Int) p->i = static_cast<std::int16_t>(t);
    else p->l = static_cast<std::int32_t>(t);
    if (p->kind != Kind::Int && p->kind != Kind::Long) p->kind = kind;  // a number on a date parameter
  }
  p->is_null = false;
  p->has_value = true;
  // ind may still hold SQL_NULL_DATA from an earlier null, which would send a null again.
  p->ind = 0;
  return kOk;
}

}  // namespace

// ---- Library -----------------------------------------------------------------

Status16 QO_DB_Init(int flags) {
  auto& L = lib();
  // A second call succeeds and changes nothing, the flags included.
  if (L.initialized) return kOk;
  odbc::Diagnostics d;
  L.env = odbc::alloc_env(&d);
  if (!L.env) return record(L.orphan, std::move(d), "", kDbError);
  L.initialized = true;
  L.init_flags = flags;
  return kOk;
}

Status16 QO_DB_End() {
  auto& L = lib();
  // disconnect() reaches the statements through L.stmts, so it runs before the lists are cleared.
  // Then statements go before connections and those before the environment, since ODBC handles
  // depend on their parents.
  for (auto& c : L.conns)
    if (c) disconnect(*c);
  L.stmts.clear();
  L.conns.clear();
  L.env.reset();
  L.initialized = false;
  return kOk;
}

// ---- Connections ---------------------------------------------------------------

Status16 QO_DB_Declare_Conn(std::string_view name, int flag) {
  auto& L = lib();
  if (!L.initialized) return not_initialized();
  if (alltrim(name).empty()) return fail_orphan("HY090", "A connection needs a name");
  // Declaring a known name again succeeds and leaves its settings and flag as they were.
  if (conn_by_name(name)) return kOk;
  // The id is the position in the list and has to fit a signed 16-bit handle.
  if (L.conns.size() >= 32767) return fail_orphan("HY014", "Too many connections");
  auto c = std::make_unique<Connection>();
  c->id = static_cast<Handle16>(L.conns.size());
  c->name = std::string(name);
  c->flag = flag;
  L.conns.push_back(std::move(c));
  return kOk;
}

// Each setter only stores a text that connect() reads later; an open connection goes on with what
// it was opened with. An empty text counts as not set when the connection string is built.
#define VT_CONN_SET_TEXT(fn, member)                           \
  Status16 fn(std::string_view name, std::string_view value) { \
    Status16 st = kOk;                                         \
    Connection* c = named(name, st);                           \
    if (!c) return st;                                         \
    c->member = std::string(value);                            \
    return kOk;                                                \
  }
VT_CONN_SET_TEXT(QO_DB_ConnSetDSName, dsn)
VT_CONN_SET_TEXT(QO_DB_ConnSetFileDSName, filedsn)
VT_CONN_SET_TEXT(QO_DB_ConnSetDriverName, driver)
VT_CONN_SET_TEXT(QO_DB_ConnSetConnData, conndata)
VT_CONN_SET_TEXT(QO_DB_ConnSetUserId, user)
VT_CONN_SET_TEXT(QO_DB_ConnSetPassword, password)
#undef VT_CONN_SET_TEXT

Status16 QO_DB_ConnSetPrompt(std::string_view name, double value) {
  Status16 st = kOk;
  Connection* c = named(name, st);
  if (!c) return st;
  c->prompt = value;
  return kOk;
}

Status16 QO_DB_ConnSetIsolation(std::string_view name, double value) {
  Status16 st = kOk;
  Connection* c = named(name, st);
  if (!c) return st;
  // Only connect() reads this, so a change takes effect the next time the connection is opened.
  c->isolation = value;
  return kOk;
}

Status16 QO_DB_ConnSetTrnInt(std::string_view name, double value) {
  Status16 st = kOk;
  Connection* c = named(name, st);
  if (!c) return st;
  const bool was_manual = wants_manual(*c);
  c->trnint = value;
  // Only a value of exactly 1 asks for units of work, so a change from 0 to 2 needs nothing from
  // the driver.
  if (!c->connected || was_manual == wants_manual(*c)) return kOk;
  if (c->kind == kDbmsSQLite) {
    // Leaving units of work commits the open one, as the drivers do.
    if (!wants_manual(*c) && c->in_unit) return end_unit(*c, true);
    return kOk;
  }
  st = set_autocommit(*c, !wants_manual(*c));
  // In ODBC, switching autocommit on commits the open transaction, so no unit is left.
  if (st == kOk && !wants_manual(*c)) c->in_unit = false;
  return st;
}

// Gives back what the program set; a value that connect() took from the settings does not show
// here.
#define VT_CONN_GET_TEXT(fn, member)                               \
  Status16 fn(std::string_view name, std::string& out, int size) { \
    Status16 st = kOk;                                             \
    Connection* c = named(name, st);                               \
    if (!c) return st;                                             \
    out = cut(c->member, size);                                    \
    return kOk;                                                    \
  }
VT_CONN_GET_TEXT(QO_DB_ConnGetDSName, dsn)
VT_CONN_GET_TEXT(QO_DB_ConnGetFileDSName, filedsn)
VT_CONN_GET_TEXT(QO_DB_ConnGetDriverName, driver)
VT_CONN_GET_TEXT(QO_DB_ConnGetConnData, conndata)
VT_CONN_GET_TEXT(QO_DB_ConnGetUserId, user)
VT_CONN_GET_TEXT(QO_DB_ConnGetPassword, password)
#undef VT_CONN_GET_TEXT

Status16 QO_DB_ConnGetPrompt(std::string_view name, double& out) {
  Status16 st = kOk;
  Connection* c = named(name, st);
  if (!c) return st;
  out = c->prompt;
  return kOk;
}

Status16 QO_DB_GetConnId(std::string_view name, Handle16& out) {
  out = kNoHandle;
  Status16 st = kOk;
  Connection* c = named(name, st);
  if (!c) return st;
  if (!c->connected)
    return fail_conn(*c, "08003", "The connection \"" + c->name + "\" is not connected", 0, kDbBadHandle);
  out = c->id;
  return kOk;
}

Status16 QO_DB_Connect(std::string_view name, Handle16& out) {
  out = kNoHandle;
  Status16 st = kOk;
  Connection* c = named(name, st);
  if (!c) return st;
  // The handle is given before the attempt, so that after a failed connect the program can use it
  // to ask for the error.
  out = c->id;
  return connect(*c);
}

Status16 QO_DB_ExecAtConnect(Handle16 h, std::string_view sql) {
  Status16 st = kOk;
  Connection* c = handled(h, st);
  if (!c) return st;
  if (!c->connected) return fail_conn(*c, "08003", "The connection \"" + c->name + "\" is not connected");
  // A lock mode is remembered and put into effect by the library. If the kind has no statements
  // for it, the text goes on below like other SQL.
  if (auto mode = data::parse_lock_mode(sql)) {
    c->lock = *mode;
    c->lock_set = true;
    ++c->dialect_gen;
    if (data::lock_mode_statements(c->kind, *mode)) return apply_lock_mode(*c);
  }
  // Anything else is work of the unit (the driver would open a transaction
  // for it anyway; the library must know, or a later autocommit switch would
  // commit it unasked).
  Status16 st2 = begin_unit(*c);
  if (st2 != kOk) return st2;
  st2 = exec_direct(*c, latin1_to_utf8(data::adapt_sql(sql, c->kind, c->lock)));
  // Whatever is not a plain query is taken to hold locks until the unit ends.
  if (st2 == kOk && !data::is_plain_query(sql)) c->holds_locks = true;
  return st2;
}

Status16 QO_DB_OpenConnection(Handle16 h) {
  Status16 st = kOk;
  Connection* c = handled(h, st);
  if (!c) return st;
  return connect(*c);
}

Status16 QO_DB_CloseConnection(Handle16 h) {
  Status16 st = kOk;
  Connection* c = handled(h, st);
  if (!c) return st;
  disconnect(*c);
  return kOk;
}

Status16 QO_DB_ConnCommit(Handle16 h) {
  Status16 st = kOk;
  Connection* c = handled(h, st);
  if (!c) return st;
  // Refused until a rollback clears the mark, so that the program learns that its work is gone.
  if (c->unit_lost)
    return fail_conn(*c, "40000",
                     "The database rolled back the unit of work after an earlier error; nothing to commit");
  return end_unit(*c, true);
}

Status16 QO_DB_ConnRollback(Handle16 h) {
  Status16 st = kOk;
  Connection* c = handled(h, st);
  if (!c) return st;
  return end_unit(*c, false);
}

namespace {
// Serial 0 means that nothing has failed yet. The library's own failure is chosen only if it is
// later than the connection's, so an old bad-handle error does not hide a newer driver error.
const Failure* newest_failure(Handle16 h) {
  auto& L = lib();
  const Failure* f = nullptr;
  if (Connection* c = conn_by_handle(h); c && L.initialized) f = &c->last;
  if (!f || L.orphan.serial > f->serial) f = &L.orphan;
  return f->serial ? f : nullptr;
}
}  // namespace

Status16 QO_DB_GetFirstConnError(Handle16 h, int msg_size, std::string& message, int state_size, std::string& state,
                                 std::int32_t& native) {
  message.clear();
  state.clear();
  native = 0;
  const Failure* f = newest_failure(h);
  if (!f || f->records.empty()) return kDbNoData;
  const odbc::DiagRecord* r = &f->records.front();
  // Warnings may come first in the list. The first record outside class 01 is given, or the very
  // first one if all are warnings.
  for (const auto& x : f->records)
    if (x.sqlstate.rfind("01", 0) != 0) {
      r = &x;
      break;
    }
  message = cut(r->message, msg_size);
  state = cut(r->sqlstate, state_size);
  native = r->native;
  return kOk;
}

Status16 QO_DB_GetDBMS(Handle16 h, int& kind) {
  kind = 0;
  // Answers 1 for a known kind and 0 for an unknown one, and records no failure. Before a connect
  // the kind is guessed from the driver's name, without opening the connection.
  if (!lib().initialized) return 0;
  Connection* c = conn_by_handle(h);
  if (!c) return 0;
  if (c->connected) {
    kind = c->kind;
    return 1;
  }
  kind = data::kind_of_driver(driver_for(*c));
  return kind != 0 ? 1 : 0;
}

// ---- Statements ------------------------------------------------------------------

Status16 dblib::QO_DB_StmtIsDef(Handle16 h, std::string_view name, Handle16& out) {
  out = kNoHandle;
  // Like QO_DB_GetDBMS(), this answers 1 or 0 and records nothing, not even for a bad handle.
  if (!lib().initialized) return 0;
  Connection* c = conn_by_handle(h);
  if (!c) return 0;
  auto it = c->by_name.find(key_of(name));
  if (it == c->by_name.end()) return 0;
  out = it->second;
  return 1;
}

Status16 QO_DB_Declare_StmtEx(Handle16 h, std::string_view program, std::string_view name, std::string_view reserved,
                              int flag, Handle16& out) {
  (void)reserved;
  out = kNoHandle;
  Status16 st = kOk;
  Connection* c = handled(h, st);
  if (!c) return st;
  if (alltrim(name).empty()) return fail_conn(*c, "HY090", "A statement needs a name");
  auto& L = lib();
  const std::string key = key_of(name);
  auto it = c->by_name.find(key);
  Statement* s;
  if (it != c->by_name.end()) {
    // A statement declared again under its name is reset in place: the handle stays the same and
    // the lists need no change, but text, parameters and column kinds start empty.
    s = L.stmts[static_cast<std::size_t>(it->second)].get();
    const Handle16 id = s->id;
    *s = Statement();
    s->id = id;
  } else {
    // The limit counts the statements of all connections together, since a handle is an index into
    // one shared list.
    if (L.stmts.size() >= 32767) return fail_conn(*c, "HY014", "Too many statements");
    auto ns = std::make_unique<Statement>();
    ns->id = static_cast<Handle16>(L.stmts.size());
    s = ns.get();
    L.stmts.push_back(std::move(ns));
    c->by_name[key] = s->id;
    c->stmts.push_back(s->id);
  }
  s->conn = c->id;
  s->program = std::string(program);
  s->name = std::string(name);
  s->flag = flag;
  out = s->id;
  return kOk;
}

Status16 QO_DB_Set_StmtCmdText(Handle16 h, std::string_view sql) {
  Status16 st = kOk;
  Statement* s = stmt_by_handle(h, st);
  if (!s) return st;
  // The text is only stored and classified here; preparing waits for the first run, when the
  // connection's kind is known. Parameter values and column kinds stay.
  close_cursor(*s);
  s->sql = std::string(sql);
  s->has_text = true;
  s->prepared = false;
  s->described = false;
  s->lock_request = data::parse_lock_mode(sql);
  s->takes_locks = !data::is_plain_query(sql);
  s->run_failure.clear();
  return kOk;
}

Status16 QO_DB_Set_StmtFetchSize(Handle16 h, double rows) {
  Status16 st = kOk;
  Statement* s = stmt_by_handle(h, st);
  if (!s) return st;
  // Written as !(rows >= 1) so that NaN is refused too.
  if (!(rows >= 1) || rows > 10000) return fail_stmt(*s, "HY024", "A fetch size must be 1 to 10000 rows" + where(*s));
  const int n = static_cast<int>(rows);
  // A new size needs buffers of another length, so the cursor is closed and the columns are
  // described again at the next run. The same size leaves an open cursor alone.
  if (n != s->fetch_size) {
    close_cursor(*s);
    s->fetch_size = n;
    s->described = false;
  }
  return kOk;
}

namespace data::detail {

Status16 bind_col(Handle16 h, int number, Kind kind) {
  Status16 st = kOk;
  Statement* s = stmt_by_handle(h, st);
  if (!s) return st;
  if (number < 1 || number > 32767)
    return fail_stmt(*s, "07009", "Column " + std::to_string(number) + " does not exist" + where(*s));
  if (s->col_kinds.size() < static_cast<std::size_t>(number)) s->col_kinds.resize(static_cast<std::size_t>(number));
  // Before the columns are described the kind is just noted. Afterwards their buffers are laid out
  // for the old kind, so a change closes the cursor and has them described anew; the same kind
  // again changes nothing.
  if (s->col_kinds[static_cast<std::size_t>(number - 1)] != kind) {
    s->col_kinds[static_cast<std::size_t>(number - 1)] = kind;
    if (s->described) {
      close_cursor(*s);
      s->described = false;
    }
  }
  s->bound_any = true;
  return kOk;
}

Status16 bind_parm(Handle16 h, int number, Kind kind) {
  Status16 st = kOk;
  Statement* s = stmt_by_handle(h, st);
  if (!s) return st;
  Param* p = param_of(*s, number, st);
  if (!p) return st;
  p->kind = kind;
  s->bound_any = true;
  return kOk;
}

}  // namespace data::detail

Status16 dblib::QO_DB_StmtIsBound(Handle16 h) {
  Status16 st = kOk;
  Statement* s = stmt_by_handle(h, st);
  // A bad handle answers 0 as well, though stmt_by_handle() has recorded the failure.
  if (!s) return 0;
  return s->bound_any ? 1 : 0;
}

Status16 QO_DB_SetStr(Handle16 h, int n, std::string_view text, int length, int null_flag) {
  Status16 st = kOk;
  Statement* s = stmt_by_handle(h, st);
  if (!s) return st;
  Param* p = param_of(*s, n, st);
  if (!p) return st;
  if (p->kind == Kind::Unset) p->kind = Kind::Str;
  // length counts Latin-1 characters, so the cut comes before the conversion to UTF-8, where it
  // could split a character. 0 or less means no cut.
  if (length > 0 && text.size() > static_cast<std::size_t>(length))
    text = text.substr(0, static_cast<std::size_t>(length));
  if (null_flag != 0) {
    p->is_null = true;
    p->has_value = true;
    p->ind = SQL_NULL_DATA;
    // Gives SQLBindParameter a real buffer even when no text has been set yet.
    if (p->text.empty()) p->text.resize(32);
    return kOk;
  }
  if (p->kind == Kind::Date || p->kind == Kind::DateTime) {
    const bool dt = p->kind == Kind::DateTime;
    // A blank or empty text on a date parameter is sent as null.
    if (text.find_first_not_of(' ') == std::string_view::npos) {
      p->is_null = true;
      p->has_value = true;
      p->ind = SQL_NULL_DATA;
      if (p->text.empty()) p->text.resize(32);
      return kOk;
    }
    if (!(dt ? data::is_db_datetime_text(text) : data::is_db_date_text(text))) {
      // The value set before is withdrawn, so a run after this error stops with 07002 and does not
      // send the old date.
      p->has_value = false;
      return fail_stmt(*s, "22007",
                       std::string("Parameter ") + std::to_string(n) + " needs " +
                           (dt ? "a datetime as YYYY-MM-DD hh:mm:ss" : "a date as YYYY-MM-DD") + ", not \"" +
                           std::string(text) + "\"" + where(*s));
    }
  } else if (p->kind != Kind::Str) {
    // Text on a number parameter: sent as text, the DBMS converts it.
    p->kind = Kind::Str;
  }
  latin1_to_utf8_into(text, p->text, p->text_len);
  // The driver takes the length from ind, so remains of a longer earlier text in the buffer do no
  // harm.
  p->ind = p->text_len;
  p->is_null = false;
  p->has_value = true;
  return kOk;
}

Status16 QO_DB_SetLong(Handle16 h, int n, double value, int null_flag) {
  return set_number(h, n, value, null_flag, Kind::Long);
}
Status16 QO_DB_SetInt(Handle16 h, int n, double value, int null_flag) {
  return set_number(h, n, value, null_flag, Kind::Int);
}
Status16 QO_DB_SetDouble(Handle16 h, int n, double value, int null_flag) {
  return set_number(h, n, value, null_flag, Kind::Double);
}

Status16 QO_DB_StmtFetchFirst(Handle16 h) {
  Status16 st = kOk;
  Statement* s = stmt_by_handle(h, st);
  if (!s) return st;
  // Runs the statement afresh with the current values on each call, so a cursor that was open
  // starts over.
  st = run(*s);
  if (st != kOk) return st;
  if (!s->cursor_open) return fail_stmt(*s, "24000", "The statement gives no rows" + where(*s));
  return fetch_block(*s);
}

Status16 QO_DB_StmtFetchNext(Handle16 h) {
  Status16 st = kOk;
  Statement* s = stmt_by_handle(h, st);
  if (!s) return st;
  if (!s->cursor_open) {
    // Most often the run before failed and its class was passed over: the
    // cause is what the user must read.
    std::string why;
    for (const auto& r : s->run_failure)
      if (r.sqlstate.rfind("01", 0) != 0) {
        // The stored message is Latin-1 and is turned back into UTF-8, because record() will
        // convert the new text from UTF-8 again.
        why = ": its last run failed with \"" + latin1_to_utf8(r.message) + "\" (SQLSTATE " + r.sqlstate + ", native " +
              std::to_string(r.native) + ")";
        break;
      }
    return fail_stmt(*s, "24000", "The statement has no open cursor" + where(*s) + why);
  }
  if (s->at_end) return no_data(*s);
  // With a block of 50, rows 2 to 50 come from memory and row 51 needs the next SQLFetch. After
  // QO_DB_StmtExecute() has_row is false, so the first call here fetches the first row.
  if (s->has_row && s->pos + 1 < s->rows_in_block) {
    ++s->pos;
    if (s->row_status[s->pos] == SQL_ROW_ERROR) {
      s->has_row = false;
      return row_error(*s);
    }
    return kOk;
  }
  return fetch_block(*s);
}

Status16 QO_DB_StmtExecute(Handle16 h) {
  Status16 st = kOk;
  Statement* s = stmt_by_handle(h, st);
  if (!s) return st;
  // For a query this leaves the cursor open before its first row, ready for QO_DB_StmtFetchNext().
  return run(*s);
}

Status16 QO_DB_StmtClose(Handle16 h) {
  Status16 st = kOk;
  Statement* s = stmt_by_handle(h, st);
  if (!s) return st;
  close_cursor(*s);
  return kOk;
}

// Closes the cursor at once, just as QO_DB_StmtClose() does.
Status16 dblib::QO_DB_SetClosable(Handle16 h) {
  Status16 st = kOk;
  Statement* s = stmt_by_handle(h, st);
  if (!s) return st;
  close_cursor(*s);
  return kOk;
}

Status16 QO_DB_GetColStr(Handle16 h, int col, std::string& buffer, int& null_flag) {
  Status16 st = kOk;
  Column* c = nullptr;
  Statement* s = current_row(h, col, st, c);
  if (!s) return st;
  Cell cell;
  st = cell_of(*s, col, *c, cell);
  if (st != kOk) return st;
  if (cell.null) {
    buffer.clear();
    null_flag = 1;
    return kOk;
  }
  // On failure buffer and null_flag keep what they held before.
  st = text_of_cell(*s, col, *c, cell, buffer);
  if (st != kOk) {
    // text_of_cell() has just recorded its failure, so there is a first record to log.
    log::error(s->name + ": " + conn_of(*s).last.records.front().message);
    return st;
  }
  null_flag = 0;
  return kOk;
}

// Goes through the 32-bit version, and value is written only on success.
Status16 QO_DB_GetColLong(Handle16 h, int col, double& value, int& null_flag) {
  std::int32_t v = 0;
  Status16 st = QO_DB_GetColLong(h, col, v, null_flag);
  if (st == kOk) value = v;
  return st;
}

Status16 QO_DB_GetColLong(Handle16 h, int col, std::int32_t& value, int& null_flag) {
  double d = 0;
  std::int64_t e = 0;
  int nf = 0;
  Status16 st = get_number(h, col, d, &e, nf);
  if (st != kOk) return st;
  // The double is tested as well because get_number() gives 0 as the exact value beyond 64 bits:
  // 1e30 would pass the first two tests as 0.
  if (e < std::numeric_limits<std::int32_t>::min() || e > std::numeric_limits<std::int32_t>::max() ||
      std::fabs(d) >= 2147483648.5) {
    // get_number() has succeeded with this handle, so it needs no second check.
    Statement* s = lib().stmts[static_cast<std::size_t>(h)].get();
    return fail_stmt(*s, "22003", "The value of column " + std::to_string(col) + " does not fit a long" + where(*s));
  }
  value = static_cast<std::int32_t>(e);
  null_flag = nf;
  return kOk;
}

Status16 QO_DB_GetColInt(Handle16 h, int col, double& value, int& null_flag) {
  std::int16_t v = 0;
  Status16 st = QO_DB_GetColInt(h, col, v, null_flag);
  if (st == kOk) value = v;
  return st;
}

Status16 QO_DB_GetColInt(Handle16 h, int col, std::int16_t& value, int& null_flag) {
  double d = 0;
  std::int64_t e = 0;
  int nf = 0;
  Status16 st = get_number(h, col, d, &e, nf);
  if (st != kOk) return st;
  // The limits apply to the value without its fraction: 32767.9 gives 32767, while 32768 fails.
  if (e < -32768 || e > 32767 || std::fabs(d) >= 32768.5) {
    Statement* s = lib().stmts[static_cast<std::size_t>(h)].get();
    return fail_stmt(*s, "22003", "The value of column " + std::to_string(col) + " does not fit a short" + where(*s));
  }
  value = static_cast<std::int16_t>(e);
  null_flag = nf;
  return kOk;
}

Status16 QO_DB_GetColDouble(Handle16 h, int col, double& value, int& null_flag) {
  double d = 0;
  int nf = 0;
  // A double has no range to check, so the exact value is not asked for.
  Status16 st = get_number(h, col, d, nullptr, nf);
  if (st != kOk) return st;
  value = d;
  null_flag = nf;
  return kOk;
}

Status16 QO_DB_GetParmStr(Handle16 h, int n, std::string& buffer, int& null_flag) {
  Status16 st = kOk;
  Statement* s = stmt_by_handle(h, st);
  if (!s) return st;
  // Only looks for a value that was set; unlike param_of() it creates no slot.
  if (n < 1 || static_cast<std::size_t>(n) > s->params.size() || !s->params[static_cast<std::size_t>(n - 1)] ||
      !s->params[static_cast<std::size_t>(n - 1)]->has_value)
    return fail_stmt(*s, "07009", "Parameter " + std::to_string(n) + " has no value" + where(*s));
  const Param& p = *s->params[static_cast<std::size_t>(n - 1)];
  if (p.is_null) {
    buffer.clear();
    null_flag = 1;
    return kOk;
  }
  switch (p.kind) {
    case Kind::Long: buffer = std::to_string(p.l); break;
    case Kind::Int: buffer = std::to_string(p.i); break;
    case Kind::Double: buffer = format_plain(p.d); break;
    default:
      // The buffer may be longer than the text, so text_len sets the end.
      buffer = utf8_to_latin1_lossy(std::string_view(p.text.data(), static_cast<std::size_t>(p.text_len)));
      break;
  }
  null_flag = 0;
  return kOk;
}

Status16 QO_DB_GetParmDouble(Handle16 h, int n, double& value, int& null_flag) {
  std::string t;
  int nf = 0;
  Status16 st = QO_DB_GetParmStr(h, n, t, nf);
  if (st != kOk) return st;
  Statement* s = lib().stmts[static_cast<std::size_t>(h)].get();
  double v = 0;
  // A null gives 0 with null_flag 1. Otherwise the text is parsed, so a text parameter "12" gives
  // 12.
  if (nf == 0) {
    st = number_of_text(*s, n, t, v);
    if (st != kOk) return st;
  }
  value = v;
  null_flag = nf;
  return kOk;
}

namespace data::detail {
Status16 report_statement_error(Handle16 h, std::string state, std::string message) {
  Status16 st = kOk;
  Statement* s = stmt_by_handle(h, st);
  if (!s) return st;
  // The message goes in without the library's prefix, and the driver is not asked about the
  // connection.
  return fail_conn(conn_of(*s), {{std::move(state), 0, std::move(message)}});
}
}  // namespace data::detail

// ---- Beyond the generated programs' interface --------------------------------------

namespace data {

// Gives a copy, so the caller may keep it while later calls record new failures.
std::vector<odbc::DiagRecord> last_diagnostics(Handle16 h) {
  const Failure* f = newest_failure(h);
  return f ? f->records : std::vector<odbc::DiagRecord>{};
}

Handle16 connection_handle(std::string_view name) {
  // Unlike QO_DB_GetConnId(), this gives the handle of an unconnected connection too and records
  // no failure.
  if (!lib().initialized) return kNoHandle;
  Connection* c = conn_by_name(name);
  return c ? c->id : kNoHandle;
}

bool unit_holds_locks(Handle16 h) {
  if (!lib().initialized) return false;
  const Connection* c = conn_by_handle(h);
  // Answers from the library's own notes; the server is not asked.
  return c && c->connected && c->in_unit && c->holds_locks;
}

Status16 record_failure(Handle16 h, std::vector<odbc::DiagRecord> records) {
  Status16 st = kOk;
  Connection* c = handled(h, st);
  if (!c) return st;
  // A failure without records would read as "no data" in QO_DB_GetFirstConnError(), so one record
  // with an empty text stands in.
  if (records.empty()) records.push_back({"HY000", 0, ""});
  return fail_conn(*c, std::move(records));
}

std::string embedded_database_path() {
  // Tries the setting, then XDG_DATA_HOME, then HOME, and falls back to the current directory; an
  // empty one counts as not set. Only the path is built, and no directory is created.
  if (auto f = vt::settings().get("db.sqlite_file"); f && !f->empty()) return *f;
  std::string base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) base = x;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.local/share";
  else base = ".";
  return base + "/veltrana/veltrana.db";
}

int kind_of_driver(std::string_view driver) {
  // Looks for parts of the name in lower case, so "PostgreSQL Unicode" and "libpsqlodbcw.so" both
  // match; 0 means unknown. DB2 variants are not told apart here; kind_of_dbms_name() does that
  // once connected.
  const std::string d = lower(driver);
  if (d.empty()) return 0;
  if (d.find("psql") != std::string::npos || d.find("postgres") != std::string::npos) return kDbmsPostgreSQL;
  if (d.find("maodbc") != std::string::npos || d.find("mariadb") != std::string::npos ||
      d.find("mysql") != std::string::npos || d.find("myodbc") != std::string::npos)
    return kDbmsMySQL;
  if (d.find("sqlite") != std::string::npos) return kDbmsSQLite;
  if (d.find("informix") != std::string::npos || d.find("iclit") != std::string::npos) return kDbmsInformix;
  if (d.find("sql server") != std::string::npos || d.find("msodbcsql") != std::string::npos) return kDbmsSqlServer;
  if (d.find("oracle") != std::string::npos || d.find("sqora") != std::string::npos) return kDbmsOracle;
  if (d.find("db2") != std::string::npos) return kDbmsDb2;
  return 0;
}

}  // namespace data
}  // namespace vt

// Connections of the data-access library: declaration and attributes,
// connecting through the chosen backend, units of work, the lock mode.
#include <algorithm>
#include <cstdlib>

#include "state.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/settings.h"

namespace vt {
namespace data::detail {

namespace {

bool wants_manual(const Connection& c) { return c.trnint == 1; }

Status16 set_autocommit(Connection& c, bool on) {
  backend::Diagnostics d;
  if (c.session->set_autocommit(on, d) == backend::Result::Error) return fail_driver(c, std::move(d));
  c.manual = !on && c.kind != kDbmsSQLite;
  return kOk;
}

void forget_cursors(Connection& c, bool unprepare) {
  auto& L = lib();
  for (Handle16 sh : c.stmts) {
    Statement& s = *L.stmts[static_cast<std::size_t>(sh)];
    s.cursor_open = false;
    s.has_row = false;
    s.at_end = false;
    if (unprepare) {
      s.b.reset();
      s.described = false;
      s.result_cols = -1;
    }
  }
}

void close_statements(Connection& c) {
  auto& L = lib();
  for (Handle16 sh : c.stmts) {
    Statement& s = *L.stmts[static_cast<std::size_t>(sh)];
    s.b.reset();
    s.described = false;
    s.cursor_open = false;
    s.has_row = false;
    s.at_end = false;
    s.result_cols = -1;
  }
}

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
    backend::Diagnostics d;
    if (c.session->end_unit(commit, d) == backend::Result::Error) st = fail_driver(c, std::move(d));
    else if (commit && c.session->commit_may_lie() && c.session->dead())
      st = mark_lost(c, "; the unit of work was not committed");
    if (st != kOk && commit) return st;
  }
  const bool was_in_unit = c.in_unit;
  c.in_unit = false;
  c.unit_lost = false;
  c.holds_locks = false;
  switch (c.session->commit_effect()) {
    case backend::CommitEffect::Delete: forget_cursors(c, true); break;
    case backend::CommitEffect::Close: forget_cursors(c, false); break;
    case backend::CommitEffect::Preserve: break;
  }
  if (!commit && was_in_unit && c.lock_set && c.kind == kDbmsPostgreSQL) {
    Status16 l = apply_lock_mode(c);
    if (st == kOk) st = l;
  }
  return st;
}

// The SQL that every session of a kind runs first, in autocommit mode so
// that it opens no unit of work.
Status16 session_setup(Connection& c) {
  if (c.kind != kDbmsSQLite) return kOk;
  Status16 st = exec_direct(c, "PRAGMA foreign_keys = ON");
  if (st != kOk) return st;
  // A page cache of 32 MB: a year's updates find their pages in memory
  // instead of asking the file again for each statement.
  st = exec_direct(c, "PRAGMA cache_size = -32768");
  if (st != kOk) return st;
  // A committed unit of work survives a power loss; readers never wait for
  // the writer.  A file that cannot take the journal keeps its own (the
  // failure shows at its first statement when the file is no database).
  backend::Diagnostics d;
  if (c.session->exec("PRAGMA journal_mode = WAL", d) == backend::Result::Error ||
      c.session->exec("PRAGMA synchronous = FULL", d) == backend::Result::Error)
    log::warn("data: " + c.name + ": the write-ahead journal could not be set: " +
              (d.empty() ? std::string("?") : utf8_to_latin1_lossy(d.front().message)));
  return kOk;
}

}  // namespace

Status16 exec_direct(Connection& c, const std::string& utf8_sql) {
  if (c.dead) return fail_lost(c);
  backend::Diagnostics d;
  if (c.session->exec(utf8_sql, d) == backend::Result::Error) return fail_driver(c, std::move(d));
  return kOk;
}

// Puts the connection's lock mode into effect.  On PostgreSQL the setting is
// made outside any unit of work when none is open, so that no rollback can
// undo it; inside one, it is made again after a rollback.
Status16 apply_lock_mode(Connection& c) {
  auto stmts = data::lock_mode_statements(c.kind, c.lock);
  if (!stmts) return kOk;  // other kinds: the program's statement was sent as it is
  for (const auto& sql : *stmts) {
    Status16 st;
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

// Before a program statement: the unit of work is open (SQLite: BEGIN
// IMMEDIATE), or the reason why it cannot be.
Status16 begin_unit(Connection& c) {
  if (c.unit_lost)
    return fail_conn(c, "40000",
                     "The database rolled back the unit of work after an earlier error; roll back to go on");
  if (c.in_unit) return kOk;
  if (c.kind == kDbmsSQLite && wants_manual(c)) {
    // A cursor left open from before reads an older state of the file,
    // which would keep this connection from writing: its rows are taken now.
    auto& L = lib();
    for (Handle16 sh : c.stmts)
      if (Statement& s = *L.stmts[static_cast<std::size_t>(sh)]; s.cursor_open && s.b) s.b->hold_rows();
    Status16 st = exec_direct(c, "BEGIN IMMEDIATE");
    if (st != kOk) return st;
    c.holds_locks = true;  // the database's write lock, until the unit ends
  }
  c.in_unit = true;
  return kOk;
}

// SQLite ends the transaction itself on some errors, and MariaDB/MySQL on a
// deadlock (1213: the whole transaction of the victim is rolled back); the
// unit of work is then gone, and the library says so instead of committing
// half of it.
void note_statement_error(Connection& c) {
  if (!c.in_unit || !wants_manual(c) || c.last.records.empty()) return;
  const std::int32_t native = c.last.records.front().native;
  if (c.kind == kDbmsMySQL && native == 1213) c.unit_lost = true;
  if (c.kind != kDbmsSQLite) return;
  const int code = native & 0xFF;
  if (code == 7 || code == 9 || code == 10 || code == 11 || code == 13 || code == 26) c.unit_lost = true;
}

Status16 connect(Connection& c) {
  if (c.connected && c.dead) disconnect(c);  // a lost connection is opened anew
  if (c.connected) return kOk;
  Choice choice = choose_backend(c);
  const int guess = choice.spec.kind_guess;
  if (!choice.error.empty()) {
    c.kind = guess;
    return fail_conn(c, "IM002", choice.error);
  }
  c.used_password = choice.password;
  backend::Diagnostics d;
  std::unique_ptr<backend::Session> session;
  switch (choice.backend) {
    case BackendKind::Odbc: session = backend::connect_odbc(choice.spec, d); break;
    case BackendKind::SQLite: session = backend::connect_sqlite(choice.spec, d); break;
    case BackendKind::PostgreSQL: session = backend::connect_postgresql(choice.spec, d); break;
  }
  wipe(choice.spec.odbc_connection_string);
  wipe(choice.spec.password);
  wipe(choice.password);
  if (!session) {
    c.kind = guess;
    return fail_conn(c, std::move(d));
  }
  c.session = std::move(session);
  c.connected = true;
  c.in_unit = false;
  c.unit_lost = false;
  c.manual = false;
  c.kind = c.session->kind();
  ++c.dialect_gen;
  Status16 st = session_setup(c);
  if (st == kOk && c.kind != kDbmsSQLite && c.isolation >= 1 && c.isolation <= 3) {
    if (c.session->set_isolation(static_cast<int>(c.isolation), d) == backend::Result::Error)
      st = fail_driver(c, std::move(d));
  }
  if (st == kOk && c.lock_set) st = apply_lock_mode(c);
  if (st == kOk && c.kind != kDbmsSQLite && wants_manual(c)) st = set_autocommit(c, false);
  if (st != kOk) {
    c.session.reset();
    c.connected = false;
    return st;
  }
  log::debug("data: " + c.name + " connected through the " + std::string(backend_name(choice.backend)) + " backend");
  c.backend = choice.backend;
  return kOk;
}

void disconnect(Connection& c) {
  close_statements(c);
  if (c.connected && !c.dead) {
    backend::Diagnostics d;
    if (c.kind == kDbmsSQLite) {
      if (c.in_unit) (void)c.session->exec("ROLLBACK", d);
    } else if (c.manual) {
      (void)c.session->end_unit(false, d);
    }
  }
  c.session.reset();  // disconnects
  c.connected = false;
  c.in_unit = false;
  c.unit_lost = false;
  c.manual = false;
  c.dead = false;
  c.lost.clear();
  c.holds_locks = false;
}

}  // namespace data::detail

using namespace data::detail;

// ---- Library -----------------------------------------------------------------

Status16 QO_DB_Init(int flags) {
  auto& L = lib();
  if (L.initialized) return kOk;
  L.initialized = true;
  L.init_flags = flags;
  return kOk;
}

Status16 QO_DB_End() {
  auto& L = lib();
  for (auto& c : L.conns)
    if (c) disconnect(*c);
  L.stmts.clear();
  L.conns.clear();
  backend::release_odbc_environment();
  L.initialized = false;
  return kOk;
}

// ---- Connections ---------------------------------------------------------------

Status16 QO_DB_Declare_Conn(std::string_view name, int flag) {
  auto& L = lib();
  if (!L.initialized) return not_initialized();
  if (alltrim(name).empty()) return fail_orphan("HY090", "A connection needs a name");
  if (named_or_null(name)) return kOk;
  if (L.conns.size() >= 32767) return fail_orphan("HY014", "Too many connections");
  auto c = std::make_unique<Connection>();
  c->id = static_cast<Handle16>(L.conns.size());
  c->name = std::string(name);
  c->flag = flag;
  L.conns.push_back(std::move(c));
  return kOk;
}

namespace {

// The attributes kept for connecting, by name.
Status16 set_text(std::string_view name, std::string Connection::*member, std::string_view value) {
  return with_named(name, [&](Connection& c) {
    c.*member = std::string(value);
    return kOk;
  });
}

Status16 get_text(std::string_view name, std::string Connection::*member, std::string& out, int size) {
  return with_named(name, [&](Connection& c) {
    out = cut(c.*member, size);
    return kOk;
  });
}

Status16 set_number(std::string_view name, double Connection::*member, double value) {
  return with_named(name, [&](Connection& c) {
    c.*member = value;
    return kOk;
  });
}

}  // namespace

Status16 QO_DB_ConnSetDSName(std::string_view n, std::string_view v) { return set_text(n, &Connection::dsn, v); }
Status16 QO_DB_ConnSetFileDSName(std::string_view n, std::string_view v) {
  return set_text(n, &Connection::filedsn, v);
}
Status16 QO_DB_ConnSetDriverName(std::string_view n, std::string_view v) { return set_text(n, &Connection::driver, v); }
Status16 QO_DB_ConnSetConnData(std::string_view n, std::string_view v) { return set_text(n, &Connection::conndata, v); }
Status16 QO_DB_ConnSetUserId(std::string_view n, std::string_view v) { return set_text(n, &Connection::user, v); }
Status16 QO_DB_ConnSetPassword(std::string_view n, std::string_view v) { return set_text(n, &Connection::password, v); }
Status16 QO_DB_ConnSetPrompt(std::string_view n, double v) { return set_number(n, &Connection::prompt, v); }
Status16 QO_DB_ConnSetIsolation(std::string_view n, double v) { return set_number(n, &Connection::isolation, v); }

Status16 QO_DB_ConnGetDSName(std::string_view n, std::string& out, int size) {
  return get_text(n, &Connection::dsn, out, size);
}
Status16 QO_DB_ConnGetFileDSName(std::string_view n, std::string& out, int size) {
  return get_text(n, &Connection::filedsn, out, size);
}
Status16 QO_DB_ConnGetDriverName(std::string_view n, std::string& out, int size) {
  return get_text(n, &Connection::driver, out, size);
}
Status16 QO_DB_ConnGetConnData(std::string_view n, std::string& out, int size) {
  return get_text(n, &Connection::conndata, out, size);
}
Status16 QO_DB_ConnGetUserId(std::string_view n, std::string& out, int size) {
  return get_text(n, &Connection::user, out, size);
}
Status16 QO_DB_ConnGetPassword(std::string_view n, std::string& out, int size) {
  return get_text(n, &Connection::password, out, size);
}
Status16 QO_DB_ConnGetPrompt(std::string_view n, double& out) {
  return with_named(n, [&](Connection& c) {
    out = c.prompt;
    return kOk;
  });
}

Status16 QO_DB_ConnSetTrnInt(std::string_view name, double value) {
  return with_named(name, [&](Connection& c) -> Status16 {
    const bool was_manual = wants_manual(c);
    c.trnint = value;
    if (!c.connected || was_manual == wants_manual(c)) return kOk;
    if (c.kind == kDbmsSQLite) {
      // Leaving units of work commits the open one, as the drivers do.
      if (!wants_manual(c) && c.in_unit) return end_unit(c, true);
      return kOk;
    }
    Status16 st = set_autocommit(c, !wants_manual(c));
    if (st == kOk && !wants_manual(c)) c.in_unit = false;
    return st;
  });
}

Status16 QO_DB_GetConnId(std::string_view name, Handle16& out) {
  out = kNoHandle;
  return with_named(name, [&](Connection& c) {
    if (!c.connected)
      return fail_conn(c, "08003", "The connection \"" + c.name + "\" is not connected", 0, kDbBadHandle);
    out = c.id;
    return kOk;
  });
}

Status16 QO_DB_Connect(std::string_view name, Handle16& out) {
  out = kNoHandle;
  return with_named(name, [&](Connection& c) {
    out = c.id;
    return connect(c);
  });
}

Status16 QO_DB_ExecAtConnect(Handle16 h, std::string_view sql) {
  return with_conn(h, [&](Connection& c) {
    if (!c.connected) return fail_conn(c, "08003", "The connection \"" + c.name + "\" is not connected");
    if (auto mode = data::parse_lock_mode(sql)) {
      c.lock = *mode;
      c.lock_set = true;
      ++c.dialect_gen;
      if (data::lock_mode_statements(c.kind, *mode)) return apply_lock_mode(c);
    }
    // Anything else is work of the unit (the driver would open a transaction
    // for it anyway; the library must know, or a later autocommit switch
    // would commit it unasked).
    Status16 st = begin_unit(c);
    if (st != kOk) return st;
    st = exec_direct(c, latin1_to_utf8(data::adapt_sql(sql, c.kind, c.lock)));
    if (st == kOk && !data::is_plain_query(sql)) c.holds_locks = true;
    return st;
  });
}

Status16 QO_DB_OpenConnection(Handle16 h) {
  return with_conn(h, [](Connection& c) { return connect(c); });
}

Status16 QO_DB_CloseConnection(Handle16 h) {
  return with_conn(h, [](Connection& c) {
    disconnect(c);
    return kOk;
  });
}

Status16 QO_DB_ConnCommit(Handle16 h) {
  return with_conn(h, [](Connection& c) {
    if (c.unit_lost)
      return fail_conn(c, "40000",
                       "The database rolled back the unit of work after an earlier error; nothing to commit");
    return end_unit(c, true);
  });
}

Status16 QO_DB_ConnRollback(Handle16 h) {
  return with_conn(h, [](Connection& c) { return end_unit(c, false); });
}

Status16 QO_DB_GetDBMS(Handle16 h, int& kind) {
  kind = 0;
  Connection* c = conn_or_null(h);
  if (!c) return 0;
  if (c->connected) {
    kind = c->kind;
    return 1;
  }
  kind = data::kind_of_driver(driver_for(*c));
  return kind != 0 ? 1 : 0;
}

// ---- Beyond the generated programs' interface --------------------------------------

namespace data {

Handle16 connection_handle(std::string_view name) {
  Connection* c = named_or_null(name);
  return c ? c->id : kNoHandle;
}

bool unit_was_lost(Handle16 h) {
  const Connection* c = conn_or_null(h);
  return c && c->connected && c->unit_lost;
}

bool last_failure_is_deadlock(Handle16 h) {
  const Connection* c = conn_or_null(h);
  if (!c) return false;
  for (const auto& r : c->last.records) {
    if (r.sqlstate.rfind("01", 0) == 0) continue;
    if (c->kind == kDbmsPostgreSQL) return r.sqlstate == "40P01" || r.sqlstate == "40001";
    if (c->kind == kDbmsMySQL) return r.native == 1213;
    return false;
  }
  return false;
}

bool unit_holds_locks(Handle16 h) {
  const Connection* c = conn_or_null(h);
  return c && c->connected && c->in_unit && c->holds_locks;
}

std::string backend_of(Handle16 h) {
  const Connection* c = conn_or_null(h);
  if (!c || !c->connected) return {};
  return backend_name(c->backend);
}

std::string embedded_database_path() {
  if (auto f = vt::settings().get("db.sqlite_file"); f && !f->empty()) return *f;
  std::string base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) base = x;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.local/share";
  else base = ".";
  return base + "/veltrana/veltrana.db";
}

int kind_of_driver(std::string_view driver) {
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

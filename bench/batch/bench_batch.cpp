// The log-date repair batch on the bars' fixture (by default 39,910
// documents in the windows with 0 to 7 lines each, about 139,000 lines to
// set, plus documents outside the windows and with a negative status), on
// every backend, next to:
//
//   * one set-based UPDATE doing the same work;
//   * a plain ODBC loop written here that sends the batch's statements itself
//     (what the driver costs without the runtime);
//   * the native backends' statements written directly against their C API
//     here (sqlite3; libpq in pipeline mode with the groups and savepoints
//     the library sends), so that the library's own cost shows.
//
// Every measured pass runs on a fresh copy of the fixture (a second pass on
// the same SQLite file writes nothing, and on PostgreSQL it meets the dead
// rows of the first): a copy of the file, or a database made from the
// fixture's as its template.  Each figure is the median of --rounds passes
// (the ODBC ones: one pass unless --rounds-odbc says otherwise).
//
//   bench_batch [sqlite] [postgresql] [--documents N] [--lines N] [--rounds N] [--rounds-odbc N]
//               [--only set,native,direct,odbc,plain] [--fixture FILE-OR-DATABASE]
//
// --fixture keeps the fixture (an SQLite file, or a PostgreSQL database of
// that name) for later runs, which take it as it is: for timing one pass
// per process.
//
// PostgreSQL: the test server of scripts/testdb.sh when one runs (or the
// VT_TEST_PG_* variables); otherwise one is started for the run and stopped.
#include <libpq-fe.h>
#include <poll.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "batch.h"
#include "demo.h"
#include "vt/context.h"
#include "vt/data/odbc.h"
#include "vt/data/qodata.h"
#include "vt/settings.h"
#include "vt/startup/environment.h"
#include "vt/termui/terminal.h"
#include "vt/testdb.h"
#include "vt/ui.h"

namespace {

using Clock = std::chrono::steady_clock;
using vt::testdb::Driver;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// std::exit does not unwind the stack, so objects held by the callers are not destroyed. Since the
// call never returns, code after a check can use the checked value straight away.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_batch: %s\n", what.c_str());
  std::exit(1);
}

// The EXISTS part keeps lines without a document in the windows out of the UPDATE; without it the
// subquery would give NULL for a line with no document and overwrite its date. The range is the
// union of the 23 yearly windows the loops below walk.
const char* kSetBased =
    "UPDATE CDOCUL SET CLogFecha = (SELECT d.CDocuFchEm FROM CDOCUM d WHERE d.CDocuTip = CDOCUL.CDocuTip AND "
    "d.CDocuNro = CDOCUL.CDocuNro AND d.Nro_acreed = CDOCUL.Nro_acreed) WHERE EXISTS (SELECT 1 FROM CDOCUM d "
    "WHERE d.CDocuTip = CDOCUL.CDocuTip AND d.CDocuNro = CDOCUL.CDocuNro AND d.Nro_acreed = CDOCUL.Nro_acreed "
    "AND d.CDocuStatu >= 0 AND d.CDocuFchEm >= '2000-03-01' AND d.CDocuFchEm <= '2022-12-31')";

// The batch's statements as the library sends them ($n markers for libpq).
const char* kDocs =
    "SELECT Nro_acreed, CDocuNro, CDocuTip, CDocuStatu, CDocuFchEm FROM CDOCUM WHERE (CDocuFchEm >= ?) AND "
    "(CDocuStatu >= 0) AND (CDocuFchEm <= ?) ORDER BY CDocuFchEm ";
// The same three key values are asked for twice, so this takes six parameters and every caller
// binds the key two times. The loops only need the last column, the line number.
const char* kLines =
    "SELECT CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi FROM CDOCUL WHERE (CDocuTip = ? AND CDocuNro = ? AND "
    "Nro_acreed = ?) AND (CDocuTip = ? and CDocuNro = ? and Nro_acreed = ?) ORDER BY CDocuTip, CDocuNro, "
    "Nro_acreed, CDocuNroLi ";
// SQLite gets this text as it stands; for PostgreSQL the callers append "FOR UPDATE NOWAIT", which
// locks the row or fails at once instead of waiting.
const char* kLockHead =
    "SELECT CDocuTip, CDocuNro, Nro_acreed, CLogFecha, CDocuNroLi FROM CDOCUL WHERE CDocuTip = ? AND CDocuNro = ? "
    "AND Nro_acreed = ? AND CDocuNroLi = ?";
// The date comes first, so each key value sits one position later than in kLockHead.
const char* kUpdate =
    "UPDATE CDOCUL SET CLogFecha=?  WHERE CDocuTip = ? AND CDocuNro = ? AND Nro_acreed = ? AND CDocuNroLi = ?";

// Numbers the markers from left to right: "a = ? AND b = ?" becomes "a = $1 AND b = $2". Every
// question mark is replaced, even one inside a literal, so the statements passed here must not
// hold one there.
std::string dollars(std::string_view sql) {
  std::string out;
  int n = 0;
  for (char c : sql) {
    if (c == '?') out += "$" + std::to_string(++n);
    else out += c;
  }
  return out;
}

// Window i is the year 2000 + i: 0 gives 2000-12-31 and 22 gives 2022-12-31. The buffer holds the
// ten characters and the terminator.
std::string window_end(int i) {
  char b[11];
  std::snprintf(b, sizeof b, "%04d-12-31", 2000 + i);
  return b;
}
// The first window begins in March, the others on January 1 (5 gives 2005-01-01). Each starts the
// day after the one before ends, so no document falls into two windows.
std::string window_start(int i) {
  if (i == 0) return "2000-03-01";
  char b[11];
  std::snprintf(b, sizeof b, "%04d-01-01", 2000 + i);
  return b;
}

// ---- Fixtures and fresh copies -------------------------------------------

struct Fixture {
  // The passes are never run on the fixture itself, only on copies made by fresh_copy, so it stays
  // unchanged from one pass to the next.
  Driver dbms = Driver::SQLite;
  std::unique_ptr<vt::testdb::Database> db;  // the fixture itself
  // The count measure() expects to find after every pass.
  long lines_in_range = 0;
  // Gives each copy its own suffix; it only grows, so a name is not used twice in a run.
  int copies = 0;
};

// A fresh copy of the fixture: the file copied, or a database made from it.
struct Copy {
  // Empty for PostgreSQL. Every function taking a Copy tells the two systems apart by this, so an
  // SQLite copy must have it set.
  std::string path;  // SQLite file
  std::string name;  // PostgreSQL database
  // Filled in for PostgreSQL only.
  vt::testdb::Server server;
  std::string odbc_string() const {
    if (!path.empty()) return "DRIVER={SQLite3};Database=" + path + ";Timeout=100;";
    return "DRIVER={PostgreSQL ANSI};Server=" + server.host + ";Port=" + server.port + ";Database=" + name +
           ";UID=" + server.user + ";PWD=" + vt::odbc::quote_attribute(server.password) + ";";
  }
  std::string libpq_string() const {
    return "host=" + server.host + " port=" + server.port + " dbname=" + name + " user=" + server.user +
           " password=" + server.password;
  }
};

// The caller owns the copy and has to pass it to drop() when done, since Copy has no destructor of
// its own.
Copy fresh_copy(Fixture& f) {
  Copy c;
  const int n = ++f.copies;
  if (vt::testdb::is_sqlite(f.dbms)) {
    c.path = f.db->name() + ".copy" + std::to_string(n);
    // Overwriting lets a file left by an earlier run with the same kept fixture be replaced
    // instead of stopping the copy.
    std::filesystem::copy_file(f.db->name(), c.path, std::filesystem::copy_options::overwrite_existing);
    return c;
  }
  c.server = *vt::testdb::server(Driver::PostgreSQL);
  c.name = f.db->name() + "_c" + std::to_string(n);
  // The connection goes to the database "postgres" because PostgreSQL refuses to use a database as
  // a template while another session is connected to it.
  const std::string admin = "DRIVER={PostgreSQL ANSI};Server=" + c.server.host + ";Port=" + c.server.port +
                            ";Database=postgres;UID=" + c.server.user +
                            ";PWD=" + vt::odbc::quote_attribute(c.server.password) + ";";
  const std::string err = vt::testdb::exec_plain(admin, "CREATE DATABASE " + c.name + " TEMPLATE " + f.db->name());
  if (!err.empty()) die("copy: " + err);
  // Planner statistics are gathered here, before the pass starts its clock, so that their cost is
  // not counted in the figure.
  const std::string an = vt::testdb::exec_plain(c.odbc_string(), "ANALYZE");
  if (!an.empty()) die("analyze: " + an);
  return c;
}

// Takes either kind of copy, and must run after the pass has closed its own connection to an
// SQLite file.
void drop(const Copy& c) {
  if (!c.path.empty()) {
    // A pass may switch the file to WAL mode, which can leave side files next to it. Those that do
    // not exist are simply passed over, as the result of remove is not looked at.
    for (const char* ext : {"", "-wal", "-shm", "-journal"}) std::remove((c.path + ext).c_str());
    return;
  }
  // A session cannot drop the database it is connected to, hence "postgres" again. FORCE ends
  // sessions still open on the copy, which would otherwise block the drop.
  const std::string admin = "DRIVER={PostgreSQL ANSI};Server=" + c.server.host + ";Port=" + c.server.port +
                            ";Database=postgres;UID=" + c.server.user +
                            ";PWD=" + vt::odbc::quote_attribute(c.server.password) + ";";
  (void)vt::testdb::exec_plain(admin, "DROP DATABASE IF EXISTS " + c.name + " WITH (FORCE)");
}

// Counts the lines whose log date equals the date of their document. For a line whose document is
// outside the windows or has a negative status the subquery is NULL, the comparison is not true
// and the line is not counted.
long lines_set(const Copy& c) {
  auto r = vt::testdb::query_plain(c.odbc_string(),
                                   "SELECT COUNT(*) FROM CDOCUL l WHERE l.CLogFecha = (SELECT d.CDocuFchEm FROM CDOCUM "
                                   "d WHERE d.CDocuTip = l.CDocuTip AND d.CDocuNro = l.CDocuNro AND d.Nro_acreed = "
                                   "l.Nro_acreed AND d.CDocuStatu >= 0 AND d.CDocuFchEm >= '2000-03-01' AND "
                                   "d.CDocuFchEm <= '2022-12-31')");
  // -1 stands for a query that gave no single value; it can never equal an expected count, so
  // measure() stops on it.
  return r.size() == 1 ? std::atol(r[0].c_str()) : -1;
}

// ---- The batch through the library ----------------------------------------

double batch(const Copy& c, bool native) {
  // Each pass gets its own runtime context, opened and closed here, so that nothing of the
  // connection setup carries over to the next pass. Only the backend named in the connection data
  // differs between the native and the ODBC figure.
  vt::ContextScope ctx;
  if (vt::QO_DB_Init(0) != 0 || vt::QO_DB_Declare_Conn("Default", 1) != 0) die("library");
  std::string data;
  if (!c.path.empty()) {
    (void)vt::QO_DB_ConnSetDriverName("Default", "SQLite3");
    data = "Database=" + c.path + ";";
  } else {
    (void)vt::QO_DB_ConnSetDriverName("Default", "PostgreSQL ANSI");
    data = "Server=" + c.server.host + ";Port=" + c.server.port + ";Database=" + c.name + ";";
    (void)vt::QO_DB_ConnSetUserId("Default", c.server.user);
    (void)vt::QO_DB_ConnSetPassword("Default", c.server.password);
  }
  (void)vt::QO_DB_ConnSetConnData("Default", data + (native ? "Backend=native;" : "Backend=odbc;"));
  (void)vt::QO_DB_ConnSetTrnInt("Default", 1);
  vt::Handle16 h = vt::kNoHandle;
  if (vt::QO_DB_Connect("Default", h) != 0) die("connect " + vt::data::last_diagnostics(h).front().message);
  if (vt::QO_DB_ExecAtConnect(h, "SET LOCK MODE TO NOT WAIT") != 0) die("lock mode");
  // The terminal's status line, to /dev/null: the throttled repaint is part of the cost.
  std::FILE* null = std::fopen("/dev/null", "w");
  // Held by pointer so that it can be taken down before the stream it writes to is closed.
  auto ui = std::make_unique<vt::ui::UiScope>(std::make_unique<vt::term::TerminalUi>(null, 0));
  // The batch is called without a handle, so the connection is placed in the runtime's state
  // before it starts.
  vt::rt().hconn_default = h;
  vt::rt().qoconnected = true;
  vt::apply_environment_conventions();
  // Connecting and setting up are left out of the time, and so is the teardown after the second
  // reading.
  const auto t = Clock::now();
  (void)vt::batch::kkclogfecha();
  const double s = seconds_since(t);
  ui.reset();
  std::fclose(null);
  (void)vt::QO_DB_End();
  return s;
}

// ---- Set-based -------------------------------------------------------------

double set_based(const Copy& c) {
  // Both branches run kSetBased in one explicit transaction, and the commit is inside the measured
  // time, as it is in the loops.
  if (!c.path.empty()) {
    sqlite3* db = nullptr;
    if (sqlite3_open(c.path.c_str(), &db) != SQLITE_OK) die("sqlite open");
    (void)sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    const auto t = Clock::now();
    // BEGIN IMMEDIATE takes the write lock at the start. The || chain stops at the first failure,
    // so COMMIT is not reached after a failed UPDATE.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, kSetBased, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      die(std::string("set-based: ") + sqlite3_errmsg(db));
    const double s = seconds_since(t);
    sqlite3_close(db);
    return s;
  }
  PGconn* pg = PQconnectdb(c.libpq_string().c_str());
  if (PQstatus(pg) != CONNECTION_OK) die(PQerrorMessage(pg));
  const auto t = Clock::now();
  // PQexec runs the three commands from one string and returns only the last result. If one fails
  // the rest are skipped and its error is what comes back, so a single status check covers them
  // all.
  PGresult* r = PQexec(pg, (std::string("BEGIN; ") + kSetBased + "; COMMIT").c_str());
  if (PQresultStatus(r) != PGRES_COMMAND_OK) die(PQresultErrorMessage(r));
  PQclear(r);
  const double s = seconds_since(t);
  PQfinish(pg);
  return s;
}

// ---- The batch's statements directly on sqlite3 -----------------------------

double direct_sqlite(const Copy& c) {
  // Nested loops over one connection: for each yearly window the documents, for each document its
  // lines, and for each line a read of the row followed by its update, with one transaction per
  // window.
  sqlite3* db = nullptr;
  // NOMUTEX drops SQLite's own locking of the connection, which requires that only one thread uses
  // it at a time.
  if (sqlite3_open_v2(c.path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    die("sqlite open");
  sqlite3_busy_timeout(db, 100);
  // The session the library sets up.
  for (const char* p : {"PRAGMA foreign_keys = ON", "PRAGMA cache_size = -32768", "PRAGMA journal_mode = WAL",
                        "PRAGMA synchronous = FULL"})
    (void)sqlite3_exec(db, p, nullptr, nullptr, nullptr);
  // -1 lets SQLite read the text up to its terminator. The PERSISTENT flag tells it that the
  // statement will be kept and reused many times.
  auto prep = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    return s;
  };
  // Prepared once, before the clock starts, then reset and bound anew for each use, so parsing is
  // not part of the time.
  sqlite3_stmt* docs = prep(kDocs);
  sqlite3_stmt* lines = prep(kLines);
  sqlite3_stmt* lock = prep(kLockHead);
  sqlite3_stmt* upd = prep(kUpdate);
  // Lets through the three codes that are not errors and hands the code back, so a step can be
  // checked and tested in the same condition.
  auto must = [&](int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) die(sqlite3_errmsg(db));
    return rc;
  };
  // Every column of a row read, as the batch reads them all (numbers as
  // numbers, the rest as text).
  std::string sink;
  // A NULL column matches neither branch and is skipped. The length is asked for after the text,
  // because fetching the text may convert the value and change its size.
  auto read_row = [&](sqlite3_stmt* st) {
    for (int k = 0; k < sqlite3_column_count(st); ++k) {
      if (sqlite3_column_type(st, k) == SQLITE_INTEGER) {
        sink.assign(1, static_cast<char>(sqlite3_column_int(st, k)));
      } else if (const auto* t = sqlite3_column_text(st, k)) {
        sink.assign(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(st, k)));
      }
    }
  };
  const auto t = Clock::now();
  // 0 to 22 are the 23 years from 2000 to 2022.
  for (int i = 0; i <= 22; ++i) {
    must(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    const std::string from = window_start(i), to = window_end(i);
    // A statement that has been stepped must be reset before new values are bound; otherwise the
    // bind is refused.
    sqlite3_reset(docs);
    sqlite3_bind_text(docs, 1, from.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(docs, 2, to.c_str(), -1, SQLITE_TRANSIENT);
    while (must(sqlite3_step(docs)) == SQLITE_ROW) {
      read_row(docs);
      const int acreed = sqlite3_column_int(docs, 0), nro = sqlite3_column_int(docs, 1);
      // Copied into strings because SQLite's pointers are valid only until the statement is
      // stepped or reset again, while the values are needed for all the lines of the document.
      const std::string tip(reinterpret_cast<const char*>(sqlite3_column_text(docs, 2)));
      const std::string fch(reinterpret_cast<const char*>(sqlite3_column_text(docs, 4)));
      sqlite3_reset(lines);
      // k = 0 binds parameters 1 to 3 and k = 3 binds 4 to 6, the two copies of the key in kLines.
      for (int k : {0, 3}) {
        sqlite3_bind_text(lines, k + 1, tip.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(lines, k + 2, nro);
        sqlite3_bind_int(lines, k + 3, acreed);
      }
      while (must(sqlite3_step(lines)) == SQLITE_ROW) {
        read_row(lines);
        const int li = sqlite3_column_int(lines, 3);
        sqlite3_reset(lock);
        sqlite3_bind_text(lock, 1, tip.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(lock, 2, nro);
        sqlite3_bind_int(lock, 3, acreed);
        sqlite3_bind_int(lock, 4, li);
        // A line that can no longer be found is skipped without an update.
        if (must(sqlite3_step(lock)) == SQLITE_ROW) {
          read_row(lock);
          sqlite3_reset(upd);
          sqlite3_bind_text(upd, 1, fch.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(upd, 2, tip.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int(upd, 3, nro);
          sqlite3_bind_int(upd, 4, acreed);
          sqlite3_bind_int(upd, 5, li);
          // The lines cursor is still open here. The update touches only CLogFecha, which that
          // query neither selects, filters on nor orders by, so the walk is not disturbed.
          must(sqlite3_step(upd));
        }
        // Ends the read of the single row, which was stepped once and not run to its end.
        sqlite3_reset(lock);
      }
    }
    sqlite3_reset(docs);
    // By now the reading statements have run to their end or been reset, so no open cursor reaches
    // past the commit.
    must(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
  }
  const double s = seconds_since(t);
  // The statements have to go first: sqlite3_close refuses to close a connection that still has
  // some.
  for (sqlite3_stmt* st : {docs, lines, lock, upd}) sqlite3_finalize(st);
  sqlite3_close(db);
  return s;
}

// ---- The batch's statements directly on libpq, in groups ---------------------

struct Pipe {
  // Borrowed: the caller opens and closes the connection. Commands are queued with query() and
  // prepared(), then go() sends them in one trip and leaves their answers in results.
  PGconn* c;
  struct Cmd {
    std::string name;  // prepared statement, or "" for a query
    std::string sql;
    // Sent in text form, in the order of the $n markers.
    std::vector<std::string> values;
  };
  std::vector<Cmd> cmds;
  // Entry i answers the i-th command queued before the last go(). The entries stay valid until the
  // next go() clears them; the last set is cleared by the caller.
  std::vector<PGresult*> results;
  // Waits without a time limit. Reading is watched even while writing: the server may be stuck
  // sending answers, and if neither side read, both would wait forever.
  void wait(bool write) {
    pollfd p{PQsocket(c), static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0};
    (void)::poll(&p, 1, -1);
  }
  // Reads from the socket until PQgetResult can answer without blocking. A null result is not an
  // error here; it marks the end of one command's results.
  PGresult* next() {
    while (PQisBusy(c)) {
      wait(false);
      if (PQconsumeInput(c) != 1) die(PQerrorMessage(c));
    }
    return PQgetResult(c);
  }
  // Sends the commands and a Sync; every result kept in order.
  void go() {
    // In blocking mode a large group could hang in a send while the server waits for its answers
    // to be read; nonblocking sends let the flush loop below do both.
    PQsetnonblocking(c, 1);
    PQenterPipelineMode(c);
    for (const auto& x : cmds) {
      // Only pointers into x.values, which stays unchanged while the call copies them into the
      // output buffer.
      std::vector<const char*> v;
      for (const auto& s : x.values) v.push_back(s.c_str());
      const int ok = x.name.empty() ? PQsendQueryParams(c, x.sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)
                                    : PQsendQueryPrepared(c, x.name.c_str(), static_cast<int>(v.size()), v.data(),
                                                          nullptr, nullptr, 0);
      if (ok != 1) die(PQerrorMessage(c));
    }
    // Marks the end of the group; the server answers it with a result of its own, which is read
    // last.
    PQpipelineSync(c);
    // PQflush returns 1 as long as output is left. Taking in the answers meanwhile keeps the
    // server free to accept more.
    while (PQflush(c) == 1) {
      wait(true);
      PQconsumeInput(c);
    }
    // The old answers are freed only now, so that callers can read them between two calls.
    for (auto* r : results) PQclear(r);
    results.clear();
    std::size_t k = 0;
    while (k < cmds.size()) {
      PGresult* r = next();
      // The null that closes each command's results. Each command yields one result, so k advances
      // once per command and the indexes match those of cmds.
      if (!r) continue;
      if (PQresultStatus(r) == PGRES_FATAL_ERROR) die(PQresultErrorMessage(r));
      results.push_back(r);
      ++k;
    }
    // After the last command comes its closing null, then the answer to the sync. Both must be
    // read before the connection can leave pipeline mode.
    PGresult* sync = next();
    while (!sync) sync = next();
    PQclear(sync);
    PQexitPipelineMode(c);
    PQsetnonblocking(c, 0);
    cmds.clear();
  }
  // Goes out through the extended protocol, which takes a single command per string, so BEGIN,
  // SAVEPOINT and the like are queued one at a time.
  void query(std::string sql) { cmds.push_back({"", std::move(sql), {}}); }
  // The name must be one already prepared on this connection.
  void prepared(const char* name, std::vector<std::string> v) { cmds.push_back({name, "", std::move(v)}); }
};

double direct_postgresql(const Copy& c, std::size_t group) {
  // The ISO date style returns dates as year-month-day, the form in which they are bound again in
  // the update.
  PGconn* pg = PQconnectdb((c.libpq_string() + " client_encoding=UTF8 options='-c DateStyle=ISO,MDY'").c_str());
  if (PQstatus(pg) != CONNECTION_OK) die(PQerrorMessage(pg));
  auto exec = [&](const std::string& sql) {
    PGresult* r = PQexec(pg, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) die(PQresultErrorMessage(r));
    PQclear(r);
  };
  // In milliseconds: a wait for a lock ends almost at once with an error.
  exec("SET lock_timeout = 1");
  const std::string lock_sql = std::string(kLockHead) + "  FOR UPDATE NOWAIT";
  for (auto [name, sql] :
       {std::pair<const char*, std::string>{"d", kDocs}, {"l", kLines}, {"k", lock_sql}, {"u", kUpdate}}) {
    // No parameter types are given, so the server derives them from the columns each marker is
    // compared with or assigned to.
    PGresult* r = PQprepare(pg, name, dollars(sql).c_str(), 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) die(PQresultErrorMessage(r));
    PQclear(r);
  }
  Pipe p{pg, {}, {}};
  // All values stay text, as they arrive from libpq and as they are sent back.
  struct Doc {
    std::string tip, nro, acreed, fch;
    // Only the line numbers; filled in the round that lists the document and used for updates in
    // the round after.
    std::vector<std::string> lines;
  };
  const auto t = Clock::now();
  for (int i = 0; i <= 22; ++i) {
    // BEGIN and the document query share one trip, so the rows are in results[1] and results[0] is
    // the answer to BEGIN.
    p.query("BEGIN");
    p.prepared("d", {window_start(i), window_end(i)});
    p.go();
    PGresult* d = p.results[1];
    // The rows are copied out because the next go() frees the result they come from.
    std::vector<Doc> docs;
    for (int r = 0; r < PQntuples(d); ++r)
      docs.push_back({PQgetvalue(d, r, 2), PQgetvalue(d, r, 1), PQgetvalue(d, r, 0), PQgetvalue(d, r, 4), {}});
    std::size_t listed_from = 0, listed_to = 0;  // documents whose lines are known
    std::size_t next = 0;
    // Each round updates the lines listed by the round before and lists the next group, in a
    // single trip. With 120 documents and groups of 50, round 1 lists 0-49, round 2 updates those
    // and lists 50-99, round 3 updates those and lists 100-119, and round 4 updates the last 20
    // and lists nothing. A window without documents makes no round.
    while (listed_from < docs.size()) {
      p.query("SAVEPOINT vt_g");
      for (std::size_t k = listed_from; k < listed_to; ++k)
        for (const auto& li : docs[k].lines) {
          // The locking read goes before the update of the same line. Its row is not looked at; if
          // the line is gone, the update simply matches nothing.
          p.prepared("k", {docs[k].tip, docs[k].nro, docs[k].acreed, li});
          p.prepared("u", {docs[k].fch, docs[k].tip, docs[k].nro, docs[k].acreed, li});
        }
      const std::size_t list_from = next, list_to = std::min(docs.size(), next + group);
      for (std::size_t k = list_from; k < list_to; ++k)
        p.prepared("l", {docs[k].tip, docs[k].nro, docs[k].acreed, docs[k].tip, docs[k].nro, docs[k].acreed});
      p.query("RELEASE SAVEPOINT vt_g");
      p.go();
      // Finds where the listings begin: one result for SAVEPOINT, two for each updated line, then
      // one per listed document. With 3 lines updated, the first listing is results[7].
      std::size_t at = 1;
      for (std::size_t k = listed_from; k < listed_to; ++k) at += 2 * docs[k].lines.size();
      for (std::size_t k = list_from; k < list_to; ++k, ++at)
        for (int r = 0; r < PQntuples(p.results[at]); ++r) docs[k].lines.push_back(PQgetvalue(p.results[at], r, 3));
      listed_from = list_from;
      listed_to = list_to;
      next = list_to;
      // Nothing was listed, so this round only updated the final group and the window is done.
      if (list_from == list_to) break;
    }
    p.query("COMMIT");
    p.go();
  }
  const double s = seconds_since(t);
  // The answers of the last COMMIT, which no further go() would free.
  for (auto* r : p.results) PQclear(r);
  PQfinish(pg);
  return s;
}

// ---- The batch's statements through plain ODBC calls ------------------------

namespace odbc = vt::odbc;

// Only an Error status ends the run; the other statuses pass. The message shows the first
// diagnostic, or "?" when the driver gave none.
void must(odbc::CallStatus st, const odbc::Diagnostics& d, const char* what) {
  if (st == odbc::CallStatus::Error) die(std::string(what) + ": " + (d.empty() ? "?" : d.front().message));
}

struct PlainStmt {
  // Belongs to this object and goes with it, which is why the statements must be gone before the
  // connection is closed.
  odbc::StmtHandle h;
  // The SQL text doubles as the label of the error message.
  void prepare(const odbc::DbcHandle& dbc, const std::string& sql) {
    odbc::Diagnostics d;
    h = odbc::alloc_stmt(dbc, &d);
    if (!h) die("alloc");
    must(odbc::check(h, SQLPrepare(h.get(), (SQLCHAR*)sql.c_str(), SQL_NTS), &d), d, sql.c_str());
  }
  // ODBC keeps the addresses and reads the buffer and indicator at each execution, so both must
  // stay in place as long as the statement is used. New values are passed by changing the buffer,
  // with no new bind.
  void param_text(SQLUSMALLINT n, char* buf, SQLLEN* ind, SQLULEN size) {
    odbc::Diagnostics d;
    must(odbc::check(h, SQLBindParameter(h.get(), n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, size, 0, buf, 0, ind), &d),
         d, "bind parameter");
  }
  // Bound by address like the text; without an indicator the value is never NULL.
  void param_long(SQLUSMALLINT n, SQLINTEGER* v) {
    odbc::Diagnostics d;
    must(odbc::check(h, SQLBindParameter(h.get(), n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, v, 0, nullptr),
                     &d),
         d, "bind parameter");
  }
  // Every fetch writes into this variable, so its former value is lost with the next row.
  void col_long(SQLUSMALLINT n, SQLINTEGER* v, SQLLEN* ind) {
    odbc::Diagnostics d;
    must(odbc::check(h, SQLBindCol(h.get(), n, SQL_C_SLONG, v, 0, ind), &d), d, "bind column");
  }
  // cap is the whole buffer, terminator included; a longer value would be cut to fit.
  void col_text(SQLUSMALLINT n, char* buf, SQLLEN cap, SQLLEN* ind) {
    odbc::Diagnostics d;
    must(odbc::check(h, SQLBindCol(h.get(), n, SQL_C_CHAR, buf, cap, ind), &d), d, "bind column");
  }
  void execute() {
    odbc::Diagnostics d;
    SQLRETURN rc = SQLExecute(h.get());
    // For an UPDATE this means that no row matched, which is not an error.
    if (rc == SQL_NO_DATA) return;
    must(odbc::check(h, rc, &d), d, "execute");
  }
  // False at the end of the rows; an error ends the program and never looks like an end.
  bool fetch() {
    odbc::Diagnostics d;
    SQLRETURN rc = SQLFetch(h.get());
    if (rc == SQL_NO_DATA) return false;
    must(odbc::check(h, rc, &d), d, "fetch");
    return true;
  }
  // Closes the cursor but keeps the prepared statement and its bindings. It is needed before the
  // statement can be executed again.
  void close() { (void)SQLFreeStmt(h.get(), SQL_CLOSE); }
};

// The same walk as the batch through plain ODBC: yearly windows, the
// documents of each window, their lines, each line read again (for update
// where the DBMS has it) and updated, one commit per year.
double plain_odbc(const Copy& c) {
  odbc::Diagnostics d;
  odbc::EnvHandle env = odbc::alloc_env(&d);
  odbc::DbcHandle dbc = odbc::alloc_dbc(env, &d);
  if (!dbc) die("alloc");
  std::string cs = c.odbc_string();
  const bool pg = c.path.empty();
  if (pg) cs += "Protocol=7.4-2;";
  must(odbc::check(dbc,
                   SQLDriverConnect(dbc.get(), nullptr, (SQLCHAR*)cs.data(), (SQLSMALLINT)cs.size(), nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT),
                   &d),
       d, "connect");
  // Without this each update would commit by itself; now a window's updates wait for the
  // SQLEndTran at its end.
  must(odbc::check(
           dbc, SQLSetConnectAttr(dbc.get(), SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, SQL_IS_UINTEGER), &d),
       d, "autocommit off");
  // Declared outside the block so that the time outlives the statements, which are freed before
  // the disconnect.
  double elapsed = 0;
  {  // the statements go before the connection does
    PlainStmt docs, lines, lock, upd;
    docs.prepare(dbc, kDocs);
    lines.prepare(dbc, kLines);
    lock.prepare(dbc, std::string(kLockHead) + (pg ? "  FOR UPDATE NOWAIT" : ""));
    upd.prepare(dbc, kUpdate);
    // Dates take ten characters and the document type seven, plus the terminator.
    char from[11] = "2000-03-01", to[11] = {}, tip[8] = {}, fch[11] = {}, logd[11] = {}, ltip[8] = {}, ktip[8] = {};
    SQLINTEGER acreed = 0, nro = 0, li = 0, statu = 0, lnro = 0, lacreed = 0, knro = 0, kacreed = 0, kli = 0;
    // nts is shared by all text parameters and says that they end at their terminator; every
    // output column has its own slot in ind.
    SQLLEN nts = SQL_NTS, ind[16] = {};
    docs.param_text(1, from, &nts, 10);
    docs.param_text(2, to, &nts, 10);
    // The document's columns land in the very variables bound as parameters of the other
    // statements. Fetching a document therefore hands its key and date to lines, lock and upd
    // without copying.
    docs.col_long(1, &acreed, &ind[0]);
    docs.col_long(2, &nro, &ind[1]);
    docs.col_text(3, tip, sizeof tip, &ind[2]);
    docs.col_long(4, &statu, &ind[3]);
    docs.col_text(5, fch, sizeof fch, &ind[4]);
    // k = 0 binds parameters 1 to 3 and k = 1 binds 4 to 6, the key given twice as in kLines.
    for (SQLUSMALLINT k = 0; k < 2; ++k) {
      lines.param_text(static_cast<SQLUSMALLINT>(1 + 3 * k), tip, &nts, 7);
      lines.param_long(static_cast<SQLUSMALLINT>(2 + 3 * k), &nro);
      lines.param_long(static_cast<SQLUSMALLINT>(3 + 3 * k), &acreed);
    }
    // The key columns go to variables of their own so as not to overwrite the parameters in use;
    // only li feeds the next two statements.
    lines.col_text(1, ltip, sizeof ltip, &ind[5]);
    lines.col_long(2, &lnro, &ind[6]);
    lines.col_long(3, &lacreed, &ind[7]);
    lines.col_long(4, &li, &ind[8]);
    lock.param_text(1, tip, &nts, 7);
    lock.param_long(2, &nro);
    lock.param_long(3, &acreed);
    lock.param_long(4, &li);
    // Read to match the work of the batch; the values are not used further.
    lock.col_text(1, ktip, sizeof ktip, &ind[9]);
    lock.col_long(2, &knro, &ind[10]);
    lock.col_long(3, &kacreed, &ind[11]);
    lock.col_text(4, logd, sizeof logd, &ind[12]);
    lock.col_long(5, &kli, &ind[13]);
    upd.param_text(1, fch, &nts, 10);
    upd.param_text(2, tip, &nts, 7);
    upd.param_long(3, &nro);
    upd.param_long(4, &acreed);
    upd.param_long(5, &li);
    auto t = Clock::now();
    for (int i = 0; i <= 22; ++i) {
      // The windows change by writing into the bound buffers, which has to happen before execute.
      std::snprintf(to, sizeof to, "%s", window_end(i).c_str());
      std::snprintf(from, sizeof from, "%s", window_start(i).c_str());
      docs.execute();
      while (docs.fetch()) {
        lines.execute();
        while (lines.fetch()) {
          lock.execute();
          if (lock.fetch()) upd.execute();
          // Closed whether or not a row was found, as the next line executes the same statement
          // again.
          lock.close();
        }
        lines.close();
      }
      // The cursor is closed before the commit and opened anew for the next window.
      docs.close();
      must(odbc::check(dbc, SQLEndTran(SQL_HANDLE_DBC, dbc.get(), SQL_COMMIT), &d), d, "commit");
    }
    elapsed = seconds_since(t);
  }
  (void)SQLDisconnect(dbc.get());
  return elapsed;
}

// ---- Running ---------------------------------------------------------------

struct Options {
  // The number of documents within the windows; the fixture gets further ones that the batch must
  // leave alone.
  long documents = 39910;
  int lines = 4;
  int rounds = 3;
  // One by default.
  int rounds_odbc = 1;
  // Documents per round trip in direct_postgresql; it has to be at least 1 for the rounds to move
  // forward. main() takes it from the settings.
  std::size_t group = 50;
  std::string only;     // the passes to make: set,native,direct,odbc,plain (all when empty)
  std::string fixture;  // an SQLite file (or PostgreSQL database) kept between runs: made when missing
  // Commas are put around both sides so that only whole names match: "native,odbc" becomes
  // ",native,odbc,", which holds ",odbc," but not ",nat,".
  bool wants(const char* what) const {
    return only.empty() || ("," + only + ",").find(std::string(",") + what + ",") != std::string::npos;
  }
};

// Either takes over a kept fixture and counts its lines, or fills a new one and uses the counts
// reported by the filling.
Fixture make_fixture(Driver dbms, const Options& o) {
  Fixture f;
  f.dbms = dbms;
  std::string why;
  f.db = vt::testdb::Database::create(dbms, &why, o.fixture);
  if (!f.db) die("no " + vt::testdb::name_of(dbms) + ": " + why);
  if (!o.fixture.empty() && f.db->existed()) {
    // The count is made on a throwaway copy, so this query does not open the fixture itself.
    Copy probe = fresh_copy(f);
    auto r = vt::testdb::query_plain(probe.odbc_string(),
                                     "SELECT COUNT(*) FROM CDOCUL l, CDOCUM d WHERE d.CDocuTip = l.CDocuTip AND "
                                     "d.CDocuNro = l.CDocuNro AND d.Nro_acreed = l.Nro_acreed AND d.CDocuStatu >= 0 "
                                     "AND d.CDocuFchEm >= '2000-03-01' AND d.CDocuFchEm <= '2022-12-31'");
    drop(probe);
    // 0 when the count could not be read; a pass that sets lines then fails the check in
    // measure().
    f.lines_in_range = r.size() == 1 ? std::atol(r[0].c_str()) : 0;
    return f;
  }
  vt::ContextScope ctx;
  if (vt::QO_DB_Init(0) != 0 || f.db->declare("Fill") != 0) die("library");
  vt::Handle16 h = vt::kNoHandle;
  if (vt::QO_DB_Connect("Fill", h) != 0) die("connect");
  vt::demo::Options d;
  // The documents outside the windows and those with a negative status come on top, a tenth each:
  // 39910 gives 3991 of either.
  d.in_range = o.documents;
  d.outside = o.documents / 10;
  d.negative = o.documents / 10;
  d.lines_per_document = o.lines;
  d.commit_every = 2000;
  if (auto r = vt::demo::create_schema(h, false); !r) die(r.error().message);
  auto counts = vt::demo::fill(h, d);
  if (!counts) die(counts.error().message);
  (void)vt::QO_DB_ConnCommit(h);
  (void)vt::QO_DB_End();
  // Taken from the filling and not from --lines, as the number of lines varies between documents.
  f.lines_in_range = counts->lines_in_range;
  std::printf("%-10s  fixture: %ld documents, %ld lines, %ld lines in the windows\n",
              vt::testdb::is_sqlite(dbms) ? "sqlite" : "postgresql", counts->documents, counts->lines,
              counts->lines_in_range);
  return f;
}

// Works on its own copy, so the caller's order is kept. With an even number it takes the upper of
// the two middle values: of four, the third smallest. No values give 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Median of passes, each on a fresh copy; the lines set are checked.
double measure(Fixture& f, int rounds, const std::function<double(const Copy&)>& pass, const char* what) {
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    Copy c = fresh_copy(f);
    t.push_back(pass(c));
    // Counted after the clock has stopped. A pass that missed lines would look faster than it is,
    // so a wrong count ends the run instead of giving a figure.
    const long set = lines_set(c);
    drop(c);
    if (set != f.lines_in_range)
      die(std::string(what) + ": " + std::to_string(set) + " lines set, not " + std::to_string(f.lines_in_range));
  }
  return median(t);
}

void run(Driver dbms, const Options& o) {
  Fixture f = make_fixture(dbms, o);
  const bool lite = vt::testdb::is_sqlite(dbms);
  const char* name = lite ? "sqlite" : "postgresql";
  struct Row {
    std::string what;
    double s;
  };
  std::vector<Row> rows;
  // 0 means the pass was not made; the ratios at the end are printed only when both of their
  // figures are above 0.
  double set = 0, native = 0, direct = 0;
  // The assignment inside the braces both adds the row and keeps the median for the ratios.
  if (o.wants("set")) rows.push_back({"set-based UPDATE", set = measure(f, o.rounds, set_based, "set-based")});
  if (o.wants("native"))
    rows.push_back({lite ? "batch, native" : "batch, native (groups)",
                    native = measure(
                        f, o.rounds, [](const Copy& c) { return batch(c, true); }, "batch native")});
  if (o.wants("direct"))
    rows.push_back(
        {lite ? "same statements on sqlite3" : "same statements on libpq",
         direct = measure(
             f, o.rounds, [&](const Copy& c) { return lite ? direct_sqlite(c) : direct_postgresql(c, o.group); },
             "direct")});
  if (o.wants("odbc"))
    rows.push_back({"batch, ODBC", measure(
                                       f, o.rounds_odbc, [](const Copy& c) { return batch(c, false); }, "batch odbc")});
  if (o.wants("plain")) rows.push_back({"plain ODBC loop", measure(f, o.rounds_odbc, plain_odbc, "plain ODBC")});
  // Every pass sets the same number of lines, so one count turns all the times into lines per
  // second.
  const double n = static_cast<double>(f.lines_in_range);
  for (const auto& r : rows)
    std::printf("%-10s  %-28s %8.2f s  %9.0f lines/s  %6.2fx set-based\n", name, r.what.c_str(), r.s, n / r.s,
                set > 0 ? r.s / set : 0.0);
  if (set > 0 && native > 0)
    std::printf("%-10s  native batch / set-based   %6.2fx (target %s)\n", name, native / set, lite ? "2x" : "6x");
  if (direct > 0 && native > 0)
    std::printf("%-10s  native batch / same on C API %5.2fx (target 1.1x)\n", name, native / direct);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<Driver> dbms;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option. Text
    // that is not a number gives 0, which the round counts raise to 1 so that at least one pass is
    // made.
    auto value = [&]() -> long {
      if (i + 1 >= argc) die("missing value for " + a);
      return std::atol(argv[++i]);
    };
    if (a == "sqlite") dbms.push_back(Driver::SQLite);
    else if (a == "postgresql") dbms.push_back(Driver::PostgreSQL);
    else if (a == "--documents") o.documents = value();
    else if (a == "--lines") o.lines = static_cast<int>(value());
    else if (a == "--rounds") o.rounds = static_cast<int>(std::max(1L, value()));
    else if (a == "--rounds-odbc") o.rounds_odbc = static_cast<int>(std::max(1L, value()));
    else if (a == "--only" && i + 1 < argc) o.only = argv[++i];
    else if (a == "--fixture" && i + 1 < argc) o.fixture = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: bench_batch [sqlite] [postgresql] [--documents N] [--lines N] [--rounds N] "
                   "[--rounds-odbc N]\n");
      return 2;
    }
  }
  // Naming no system means both.
  if (dbms.empty()) dbms = {Driver::SQLite, Driver::PostgreSQL};
  o.group = static_cast<std::size_t>(vt::settings().get_int("batch.group_documents", 50));

  // Remembers whether this run started the server, so that one that was already running is not
  // stopped at the end.
  bool started = false;
  for (auto d : dbms) {
    // Nothing to start for SQLite, nor when a server is already found.
    if (!vt::testdb::is_postgresql(d) || vt::testdb::server(d)) continue;
    const std::string cmd = std::string(VT_SOURCE_DIR) + "/scripts/testdb.sh start " + VT_TESTDB_STATE + " pg";
    started = std::system(cmd.c_str()) == 0;
  }
  for (auto d : dbms) run(d, o);
  // Comes after all the runs, since the copies and their removal need the server.
  if (started) {
    const std::string cmd = std::string(VT_SOURCE_DIR) + "/scripts/testdb.sh stop " + VT_TESTDB_STATE;
    (void)std::system(cmd.c_str());
  }
  return 0;
}

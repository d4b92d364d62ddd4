// The log-date repair batch on 20,000 documents with 200,000 lines in its
// windows (plus documents outside them and with a negative status), on the
// SQLite file and on PostgreSQL over loopback, next to the same work done by
// one set-based UPDATE in the same database in the same run, and next to a
// plain ODBC loop written here that sends the batch's statements itself
// (what the driver and the database cost without the runtime).
//
//   bench_batch [sqlite] [postgresql] [--documents N] [--lines N]
//
// PostgreSQL: the test server of scripts/testdb.sh when one runs (or the
// VT_TEST_PG_* variables); otherwise one is started for the run and stopped.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "batch.h"
#include "demo.h"
#include "vt/context.h"
#include "vt/data/odbc.h"
#include "vt/data/qodata.h"
#include "vt/startup/environment.h"
#include "vt/termui/terminal.h"
#include "vt/testdb.h"
#include "vt/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

vt::Status16 exec(vt::Handle16 conn, const std::string& name, const std::string& sql) {
  vt::Handle16 s = vt::kNoHandle;
  vt::Status16 st = vt::QO_DB_Declare_StmtEx(conn, "BENCH", name, "", 1, s);
  if (st == 0) st = vt::QO_DB_Set_StmtCmdText(s, sql);
  if (st == 0) st = vt::QO_DB_StmtExecute(s);
  return st;
}

std::string error_of(vt::Handle16 conn) {
  std::string m, s;
  std::int32_t n = 0;
  (void)vt::QO_DB_GetFirstConnError(conn, 400, m, 10, s, n);
  return s + " " + m;
}

const char* kSetBased =
    "UPDATE CDOCUL SET CLogFecha = (SELECT d.CDocuFchEm FROM CDOCUM d WHERE d.CDocuTip = CDOCUL.CDocuTip AND "
    "d.CDocuNro = CDOCUL.CDocuNro AND d.Nro_acreed = CDOCUL.Nro_acreed) WHERE EXISTS (SELECT 1 FROM CDOCUM d "
    "WHERE d.CDocuTip = CDOCUL.CDocuTip AND d.CDocuNro = CDOCUL.CDocuNro AND d.Nro_acreed = CDOCUL.Nro_acreed "
    "AND d.CDocuStatu >= 0 AND d.CDocuFchEm >= '2000-03-01' AND d.CDocuFchEm <= '2022-12-31')";

// ---- The batch's statements through plain ODBC calls ------------------------

namespace odbc = vt::odbc;

[[noreturn]] void die(const std::string& what, const odbc::Diagnostics& d) {
  std::fprintf(stderr, "plain loop: %s: %s\n", what.c_str(),
               d.empty() ? "?" : (d.front().sqlstate + " " + d.front().message).c_str());
  std::exit(1);
}

void must(odbc::CallStatus st, const odbc::Diagnostics& d, const char* what) {
  if (st == odbc::CallStatus::Error) die(what, d);
}

struct PlainStmt {
  odbc::StmtHandle h;
  void prepare(const odbc::DbcHandle& dbc, const std::string& sql) {
    odbc::Diagnostics d;
    h = odbc::alloc_stmt(dbc, &d);
    if (!h) die("alloc", d);
    must(odbc::check(h, SQLPrepare(h.get(), (SQLCHAR*)sql.c_str(), SQL_NTS), &d), d, sql.c_str());
  }
  void param_text(SQLUSMALLINT n, char* buf, SQLLEN* ind, SQLULEN size) {
    odbc::Diagnostics d;
    must(odbc::check(h, SQLBindParameter(h.get(), n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, size, 0, buf, 0, ind), &d),
         d, "bind parameter");
  }
  void param_long(SQLUSMALLINT n, SQLINTEGER* v) {
    odbc::Diagnostics d;
    must(odbc::check(h, SQLBindParameter(h.get(), n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, v, 0, nullptr),
                     &d),
         d, "bind parameter");
  }
  void col_long(SQLUSMALLINT n, SQLINTEGER* v, SQLLEN* ind) {
    odbc::Diagnostics d;
    must(odbc::check(h, SQLBindCol(h.get(), n, SQL_C_SLONG, v, 0, ind), &d), d, "bind column");
  }
  void col_text(SQLUSMALLINT n, char* buf, SQLLEN cap, SQLLEN* ind) {
    odbc::Diagnostics d;
    must(odbc::check(h, SQLBindCol(h.get(), n, SQL_C_CHAR, buf, cap, ind), &d), d, "bind column");
  }
  void execute() {
    odbc::Diagnostics d;
    SQLRETURN rc = SQLExecute(h.get());
    if (rc == SQL_NO_DATA) return;
    must(odbc::check(h, rc, &d), d, "execute");
  }
  bool fetch() {
    odbc::Diagnostics d;
    SQLRETURN rc = SQLFetch(h.get());
    if (rc == SQL_NO_DATA) return false;
    must(odbc::check(h, rc, &d), d, "fetch");
    return true;
  }
  void close() { (void)SQLFreeStmt(h.get(), SQL_CLOSE); }
};

// The same walk as the batch: yearly windows, the documents of each window,
// their lines, each line read again (for update where the DBMS has it) and
// updated, one commit per year.
double plain_batch(const vt::testdb::Database& db, vt::testdb::Driver driver) {
  odbc::Diagnostics d;
  odbc::EnvHandle env = odbc::alloc_env(&d);
  odbc::DbcHandle dbc = odbc::alloc_dbc(env, &d);
  if (!dbc) die("alloc", d);
  std::string cs = db.connection_string();
  must(odbc::check(dbc,
                   SQLDriverConnect(dbc.get(), nullptr, (SQLCHAR*)cs.data(), (SQLSMALLINT)cs.size(), nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT),
                   &d),
       d, "connect");
  must(odbc::check(
           dbc, SQLSetConnectAttr(dbc.get(), SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, SQL_IS_UINTEGER), &d),
       d, "autocommit off");
  const bool pg = driver == vt::testdb::Driver::PostgreSQL;
  double elapsed = 0;
  {  // the statements go before the connection does
    PlainStmt docs, lines, lock, upd;
    // The batch's own texts, adapted as the runtime adapts them (no FOR UPDATE
    // on SQLite, NOWAIT on PostgreSQL).
    docs.prepare(dbc,
                 "SELECT Nro_acreed, CDocuNro, CDocuTip, CDocuStatu, CDocuFchEm FROM CDOCUM WHERE (CDocuFchEm >= ?) "
                 "AND (CDocuStatu >= 0) AND (CDocuFchEm <= ?) ORDER BY CDocuFchEm ");
    lines.prepare(
        dbc,
        "SELECT CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi FROM CDOCUL WHERE (CDocuTip = ? AND CDocuNro = ? AND "
        "Nro_acreed = ?) AND (CDocuTip = ? and CDocuNro = ? and Nro_acreed = ?) ORDER BY CDocuTip, CDocuNro, "
        "Nro_acreed, CDocuNroLi ");
    lock.prepare(
        dbc, std::string("SELECT CDocuTip, CDocuNro, Nro_acreed, CLogFecha, CDocuNroLi FROM CDOCUL WHERE CDocuTip = ? "
                         "AND CDocuNro = ? AND Nro_acreed = ? AND CDocuNroLi = ?  ") +
                 (pg ? "FOR UPDATE NOWAIT" : ""));
    upd.prepare(
        dbc,
        "UPDATE CDOCUL SET CLogFecha=?  WHERE CDocuTip = ? AND CDocuNro = ? AND Nro_acreed = ? AND CDocuNroLi = ?");
    char from[11] = "2000-03-01", to[11] = {}, tip[8] = {}, fch[11] = {}, logd[11] = {}, ltip[8] = {}, ktip[8] = {};
    SQLINTEGER acreed = 0, nro = 0, li = 0, statu = 0, lnro = 0, lacreed = 0, knro = 0, kacreed = 0, kli = 0;
    SQLLEN nts = SQL_NTS, ind[16] = {};
    docs.param_text(1, from, &nts, 10);
    docs.param_text(2, to, &nts, 10);
    docs.col_long(1, &acreed, &ind[0]);
    docs.col_long(2, &nro, &ind[1]);
    docs.col_text(3, tip, sizeof tip, &ind[2]);
    docs.col_long(4, &statu, &ind[3]);
    docs.col_text(5, fch, sizeof fch, &ind[4]);
    for (SQLUSMALLINT k = 0; k < 2; ++k) {
      lines.param_text(static_cast<SQLUSMALLINT>(1 + 3 * k), tip, &nts, 7);
      lines.param_long(static_cast<SQLUSMALLINT>(2 + 3 * k), &nro);
      lines.param_long(static_cast<SQLUSMALLINT>(3 + 3 * k), &acreed);
    }
    lines.col_text(1, ltip, sizeof ltip, &ind[5]);
    lines.col_long(2, &lnro, &ind[6]);
    lines.col_long(3, &lacreed, &ind[7]);
    lines.col_long(4, &li, &ind[8]);
    lock.param_text(1, tip, &nts, 7);
    lock.param_long(2, &nro);
    lock.param_long(3, &acreed);
    lock.param_long(4, &li);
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
      std::snprintf(to, sizeof to, "%04d-12-31", 2000 + i);
      docs.execute();
      while (docs.fetch()) {
        lines.execute();
        while (lines.fetch()) {
          lock.execute();
          if (lock.fetch()) upd.execute();
          lock.close();
        }
        lines.close();
      }
      docs.close();
      std::snprintf(from, sizeof from, "%04d-01-01", 2001 + i);
      must(odbc::check(dbc, SQLEndTran(SQL_HANDLE_DBC, dbc.get(), SQL_COMMIT), &d), d, "commit");
    }
    elapsed = seconds_since(t);
  }
  (void)SQLDisconnect(dbc.get());
  return elapsed;
}

bool run(vt::testdb::Driver driver, long documents, int lines) {
  const std::string name = vt::testdb::name_of(driver);
  std::string why;
  auto db = vt::testdb::Database::create(driver, &why);
  if (!db) {
    std::printf("%-10s  not run: %s\n", name.c_str(), why.c_str());
    return false;
  }
  vt::ContextScope ctx;
  if (vt::QO_DB_Init(0) != 0 || db->declare("Default") != 0) return false;
  vt::Handle16 h = vt::kNoHandle;
  if (vt::QO_DB_Connect("Default", h) != 0) {
    std::printf("%-10s  cannot connect: %s\n", name.c_str(), error_of(h).c_str());
    return false;
  }
  vt::demo::Options o;
  o.in_range = documents;
  o.outside = documents / 10;
  o.negative = documents / 10;
  o.lines_per_document = lines;
  o.exact_lines = true;
  o.commit_every = 2000;
  auto t = Clock::now();
  if (auto r = vt::demo::create_schema(h, false); !r) {
    std::printf("%s: %s\n", name.c_str(), r.error().message.c_str());
    return false;
  }
  auto counts = vt::demo::fill(h, o);
  if (!counts) {
    std::printf("%s: %s\n", name.c_str(), counts.error().message.c_str());
    return false;
  }
  if (driver == vt::testdb::Driver::PostgreSQL) (void)exec(h, "ANALYZE", "ANALYZE");
  (void)vt::QO_DB_ConnCommit(h);
  std::printf("%-10s  filled %ld documents, %ld lines (%ld in the windows) in %.1f s\n", name.c_str(),
              counts->documents, counts->lines, counts->lines_in_range, seconds_since(t));

  // The batch, with the terminal's status line (to /dev/null: the throttled
  // repaint is part of the cost).
  std::FILE* null = std::fopen("/dev/null", "w");
  auto ui = std::make_unique<vt::ui::UiScope>(std::make_unique<vt::term::TerminalUi>(null, 0));
  vt::rt().hconn_default = h;
  vt::rt().qoconnected = true;
  vt::apply_environment_conventions();
  if (exec(h, "RESET1", "UPDATE CDOCUL SET CLogFecha = NULL") != 0 || vt::QO_DB_ConnCommit(h) != 0) {
    std::printf("%s: reset failed: %s\n", name.c_str(), error_of(h).c_str());
    return false;
  }
  t = Clock::now();
  vt::batch::kkclogfecha();
  const double batch_s = seconds_since(t);

  if (exec(h, "RESET2", "UPDATE CDOCUL SET CLogFecha = NULL") != 0 || vt::QO_DB_ConnCommit(h) != 0) return false;
  t = Clock::now();
  if (exec(h, "SETBASED", kSetBased) != 0 || vt::QO_DB_ConnCommit(h) != 0) {
    std::printf("%s: set-based update failed: %s\n", name.c_str(), error_of(h).c_str());
    return false;
  }
  const double set_s = seconds_since(t);
  if (exec(h, "RESET3", "UPDATE CDOCUL SET CLogFecha = NULL") != 0 || vt::QO_DB_ConnCommit(h) != 0) return false;
  const double plain_s = plain_batch(*db, driver);
  ui.reset();  // the interface writes its last status text before its file goes
  std::fclose(null);
  (void)vt::QO_DB_End();

  const double n = static_cast<double>(counts->lines_in_range);
  std::printf("%-10s  batch      %8.2f s  %9.0f lines/s\n", name.c_str(), batch_s, n / batch_s);
  std::printf("%-10s  set-based  %8.2f s  %9.0f lines/s\n", name.c_str(), set_s, n / set_s);
  std::printf("%-10s  plain ODBC %8.2f s  %9.0f lines/s  (%.1fx the set-based update)\n", name.c_str(), plain_s,
              n / plain_s, plain_s / set_s);
  std::printf("%-10s  ratio      %8.1fx (target %s)\n", name.c_str(), batch_s / set_s,
              driver == vt::testdb::Driver::SQLite ? "4x" : "40x");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long documents = 20000;
  int lines = 10;
  std::vector<vt::testdb::Driver> drivers;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "sqlite") drivers.push_back(vt::testdb::Driver::SQLite);
    else if (a == "postgresql") drivers.push_back(vt::testdb::Driver::PostgreSQL);
    else if (a == "--documents" && i + 1 < argc) documents = std::atol(argv[++i]);
    else if (a == "--lines" && i + 1 < argc) lines = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: bench_batch [sqlite] [postgresql] [--documents N] [--lines N]\n");
      return 2;
    }
  }
  if (drivers.empty()) drivers = {vt::testdb::Driver::SQLite, vt::testdb::Driver::PostgreSQL};

  bool started = false;
  for (auto d : drivers) {
    if (d != vt::testdb::Driver::PostgreSQL || vt::testdb::server(d)) continue;
    const std::string cmd = std::string(VT_SOURCE_DIR) + "/scripts/testdb.sh start " + VT_TESTDB_STATE + " pg";
    started = std::system(cmd.c_str()) == 0;
  }
  for (auto d : drivers) run(d, documents, lines);
  if (started) {
    const std::string cmd = std::string(VT_SOURCE_DIR) + "/scripts/testdb.sh stop " + VT_TESTDB_STATE;
    (void)std::system(cmd.c_str());
  }
  return 0;
}

// A work panel grid (the document list CW50200 over CDOCUM) opened on a
// table of 10,000 and of 1,000,000 documents, then 200 presses of PgDn.
// The grid loads a screenful at a time, each read as one query by key
// ranges, so its time and memory follow the rows it shows, not the rows in
// the table: the ratio between the two sizes should stay near 1.
//
//   bench_grids [sqlite] [sqlite_odbc] [postgresql] [postgresql_odbc] [mariadb]
//               [--rows N,M] [--presses N]
//
// (every backend when none is named: the native SQLite and PostgreSQL ones
// and the three ODBC drivers).  Each size runs in a process of its own (so
// that memory given back by one run does not hide the next one's), on a
// fresh database: SQLite on a file of the private folder; PostgreSQL and
// MariaDB the test servers of scripts/testdb.sh (started for the run when
// none runs, and stopped after).  Reported per size: the time to open the
// grid and the time of the presses (the fastest of five runs on fresh
// forms), the resident memory the first run added (from /proc), the rows
// the grid holds and the queries it sent.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cdoclist.h"
#include "demo.h"
#include "vt/context.h"
#include "vt/data/qodata.h"
#include "vt/forms/keys.h"
#include "vt/localtable/table.h"
#include "vt/testdb.h"
#include "vt/ui.h"

namespace {

using Clock = std::chrono::steady_clock;
using vt::testdb::Driver;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Resident memory of the process in kilobytes.
long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

vt::Status16 exec(vt::Handle16 conn, const std::string& sql) {
  vt::Handle16 s = vt::kNoHandle;
  vt::Status16 st = vt::QO_DB_Declare_StmtEx(conn, "BENCH", "BENCHSQL", "", 1, s);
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

// The documents, written by the database itself (one statement).
std::string fill_sql(Driver d, long rows) {
  const std::string n = std::to_string(rows);
  const std::string cols = "INSERT INTO CDOCUM (Nro_acreed, CDocuNro, CDocuTip, CDocuStatu, CDocuFchEm) ";
  if (vt::testdb::is_postgresql(d))
    return cols + "SELECT (i % 60) + 1, i, 'FAC', i % 4, DATE '2010-01-01' + (i % 4000) FROM generate_series(1, " + n +
           ") AS g(i)";
  if (vt::testdb::is_mariadb(d))
    // The sequence engine's table of the numbers 1 to N.
    return cols +
           "SELECT (seq % 60) + 1, seq, 'FAC', seq % 4, DATE_ADD('2010-01-01', INTERVAL (seq % 4000) DAY) "
           "FROM seq_1_to_" +
           n;
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ") " + cols +
         "SELECT (i % 60) + 1, i, 'FAC', i % 4, date('2010-01-01', '+' || (i % 4000) || ' days') FROM n";
}

std::optional<Driver> driver_named(const std::string& name) {
  for (Driver d : vt::testdb::all_drivers())
    if (vt::testdb::name_of(d) == name) return d;
  return std::nullopt;
}

struct Figures {
  double open_s = 0, presses_s = 0;
  long rss_kb = 0;
  int rows = 0;
  long queries = 0;
  bool ok = false;
};

// One size in this process: the figures on one line of stdout.
int run_one(Driver driver, long rows, int presses) {
  std::string why;
  auto db = vt::testdb::Database::create(driver, &why);
  if (!db) {
    std::printf("skip %s\n", why.c_str());
    return 0;
  }
  vt::ContextScope ctx;
  vt::ui::UiScope quiet(std::make_unique<vt::ui::ScriptedUi>());
  // The library ends (rolling back what is open) before the database is
  // dropped, whichever way this returns.
  struct End {
    ~End() {
      vt::lt::session().close_all();
      (void)vt::QO_DB_End();
    }
  } end;
  if (vt::QO_DB_Init(0) != 0 || db->declare("Default") != 0) return 1;
  vt::Handle16 h = vt::kNoHandle;
  if (vt::QO_DB_Connect("Default", h) != 0) {
    std::printf("skip cannot connect: %s\n", error_of(h).c_str());
    return 0;
  }
  vt::rt().hconn_default = h;
  if (auto r = vt::demo::create_schema(h, false); !r) {
    std::printf("skip %s\n", r.error().message.c_str());
    return 0;
  }
  if (exec(h, fill_sql(driver, rows)) != 0 || vt::QO_DB_ConnCommit(h) != 0) {
    std::printf("skip filling: %s\n", error_of(h).c_str());
    (void)vt::QO_DB_ConnRollback(h);
    return 0;
  }
  if (vt::testdb::is_postgresql(driver)) (void)exec(h, "ANALYZE CDOCUM");
  (void)vt::QO_DB_ConnCommit(h);

  // Five runs on fresh forms: the fastest counts (the machine may be busy),
  // the memory is the first run's.
  Figures f;
  for (int run = 0; run < 5; ++run) {
    const long rss0 = rss_kb();
    auto t = Clock::now();
    vt::example::CW50200 form;
    form.Create();
    form.window_activated();  // the start event loads the first screenful
    form.SetFocus();
    const double open_s = seconds_since(t);
    t = Clock::now();
    for (int i = 0; i < presses; ++i) (void)form.grddocs->MoveKey(vt::forms::key::PgDn);
    const double presses_s = seconds_since(t);
    if (run == 0) {
      f.rss_kb = rss_kb() - rss0;
      f.open_s = open_s;
      f.presses_s = presses_s;
      f.rows = form.grddocs->RowCount();
      f.queries = form.grddocs->reader().queries();
      f.ok = form.grddocs->ActiveRow() > presses;
    }
    f.open_s = std::min(f.open_s, open_s);
    f.presses_s = std::min(f.presses_s, presses_s);
  }
  std::printf("figures %.4f %.4f %ld %d %ld %d\n", f.open_s, f.presses_s, f.rss_kb, f.rows, f.queries, f.ok ? 1 : 0);
  return 0;
}

bool measure(const char* self, Driver d, long rows, int presses, Figures& out, std::string& note) {
  const std::string cmd = std::string(self) + " --one " + vt::testdb::name_of(d) + " " + std::to_string(rows) + " " +
                          std::to_string(presses);
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[512];
  bool got = false;
  while (std::fgets(buf, sizeof buf, p)) {
    std::istringstream in(buf);
    std::string tag;
    in >> tag;
    if (tag == "figures") {
      int ok = 0;
      in >> out.open_s >> out.presses_s >> out.rss_kb >> out.rows >> out.queries >> ok;
      out.ok = ok == 1;
      got = true;
    } else if (tag == "skip") {
      note = std::string(buf).substr(5);
      if (!note.empty() && note.back() == '\n') note.pop_back();
    }
  }
  return ::pclose(p) == 0 && got;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--one") {
    const auto driver = driver_named(argv[2]);
    if (!driver) return 2;
    return run_one(*driver, std::atol(argv[3]), std::atoi(argv[4]));
  }
  std::vector<long> sizes = {10000, 1000000};
  int presses = 200;
  std::vector<Driver> drivers;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (auto d = driver_named(a)) drivers.push_back(*d);
    else if (a == "--rows" && i + 1 < argc) {
      sizes.clear();
      std::stringstream in(argv[++i]);
      std::string n;
      while (std::getline(in, n, ',')) sizes.push_back(std::atol(n.c_str()));
    } else if (a == "--presses" && i + 1 < argc) {
      presses = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: bench_grids [sqlite] [sqlite_odbc] [postgresql] [postgresql_odbc] [mariadb] "
                   "[--rows N,M] [--presses N]\n");
      return 2;
    }
  }
  if (drivers.empty()) drivers = vt::testdb::all_drivers();

  bool started = false;
  bool servers = false;
  for (auto d : drivers) servers = servers || (!vt::testdb::is_sqlite(d) && !vt::testdb::server(d));
  if (servers) {
    const std::string cmd = std::string(VT_SOURCE_DIR) + "/scripts/testdb.sh start " + VT_TESTDB_STATE;
    started = std::system(cmd.c_str()) == 0;
  }
  std::printf("work panel grid, open and %d x PgDn (a screenful is 16 rows; 64 rows a query)\n", presses);
  std::printf("%-10s %9s %9s %10s %9s %6s %7s\n", "driver", "rows", "open s", "PgDn s", "RSS +KB", "shown", "queries");
  std::fflush(stdout);
  int status = 0;
  for (auto d : drivers) {
    std::vector<Figures> got;
    for (long n : sizes) {
      Figures f;
      std::string note;
      if (!measure(argv[0], d, n, presses, f, note)) {
        std::printf("%-10s %9ld  not run%s%s\n", vt::testdb::name_of(d).c_str(), n, note.empty() ? "" : ": ",
                    note.c_str());
        continue;
      }
      if (!f.ok) status = 1;
      std::fflush(stdout);
      std::printf("%-10s %9ld %9.3f %10.3f %9ld %6d %7ld\n", vt::testdb::name_of(d).c_str(), n, f.open_s, f.presses_s,
                  f.rss_kb, f.rows, f.queries);
      got.push_back(f);
    }
    if (got.size() >= 2) {
      const Figures& a = got.front();
      const Figures& b = got.back();
      std::printf("%-10s ratio largest/smallest: time %.2f, memory %.2f\n", vt::testdb::name_of(d).c_str(),
                  (b.open_s + b.presses_s) / std::max(1e-6, a.open_s + a.presses_s),
                  static_cast<double>(std::max(1L, b.rss_kb)) / std::max(1L, a.rss_kb));
    }
  }
  if (started) {
    const std::string cmd = std::string(VT_SOURCE_DIR) + "/scripts/testdb.sh stop " + VT_TESTDB_STATE;
    (void)std::system(cmd.c_str());
  }
  return status;
}

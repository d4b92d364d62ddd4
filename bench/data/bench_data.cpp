// The data road's cost over the driver's: the same work through the
// data-access library and through plain ODBC calls written here, on the
// SQLite driver and on PostgreSQL, in the same run.
//
//   1. 200,000 executions of a prepared UPDATE with five parameters (a date,
//      a CHAR(7), two longs and a short), as the log-date batch runs them;
//   2. a fetch of 200,000 rows with a fetch size of 10, every column read
//      into the program's own values (text, numbers, a date).
//
// PostgreSQL is the server of VT_TEST_PG_HOST/_PORT/_DB/_USER/_PASSWORD, or
// one this program starts for itself with scripts/testdb.sh.  VT_BENCH_ROWS
// changes the number of rows (default 200000).  Each measurement is made
// three times (fetches nine times), alternating the two sides, and the best
// time counts
// (VT_BENCH_ROUNDS changes that; VT_BENCH_DRIVERS=sqlite or postgresql
// measures one driver only, VT_BENCH_WORK=update or fetch one kind of work).
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vt/data/adapters.h"
#include "vt/data/odbc.h"
#include "vt/data/qodata.h"
#include "vt/date.h"
#include "vt/tempdir.h"

#ifndef VT_TESTDB_SCRIPT
// Default path is relative, so it resolves against the working directory unless the build defines
// the macro.
#define VT_TESTDB_SCRIPT "scripts/testdb.sh"
#endif

namespace {

using namespace vt;
using Clock = std::chrono::steady_clock;

// Sets the table size, the number of updates and the row count both fetches must reach, so it must
// not change once create_table has run.
int g_rows = 200000;
// Rounds for the updates; measure runs three times as many for the fetches.
int g_rounds = 3;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_data: %s\n", what.c_str());
  std::exit(1);
}

// One database described in two forms: lib_connect uses the separate parts, plain_connect only the
// complete string.
struct Target {
  std::string name;       // "sqlite", "postgresql"
  std::string driver;     // ODBC driver name
  // Must end with a semicolon, because main appends further attributes directly to it to build the
  // plain string.
  std::string conn_data;  // attributes without login
  std::string user, password;
  std::string plain;  // full connection string for the plain side
};

// ---- Plain ODBC helpers --------------------------------------------------------

struct Plain {
  // Members are destroyed in reverse order, so the connection goes before its environment, the
  // order ODBC requires.
  odbc::EnvHandle env;
  odbc::DbcHandle dbc;
};

// Ends the program on Error only; other statuses, such as end of data, pass. The diagnostics come
// in by reference, so they are read after the check in the same call has filled them, whatever
// order the arguments are evaluated in.
void ok(odbc::CallStatus st, const odbc::Diagnostics& d, const char* what) {
  if (st == odbc::CallStatus::Error)
    die(std::string(what) + ": " + (d.empty() ? "?" : d.front().sqlstate + " " + d.front().message));
}

Plain plain_connect(const Target& t, bool manual) {
  Plain p;
  odbc::Diagnostics d;
  p.env = odbc::alloc_env(&d);
  p.dbc = odbc::alloc_dbc(p.env, &d);
  // A local copy, because SQLDriverConnect takes a non-const buffer.
  std::string cs = t.plain;
  ok(odbc::check(p.dbc,
                 SQLDriverConnect(p.dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(cs.data()),
                                  static_cast<SQLSMALLINT>(cs.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                 &d),
     d, "plain connect");
  // With autocommit off, the work stays in one transaction until plain_commit, so the cost of
  // commits is spread over many rows.
  if (manual)
    ok(odbc::check(p.dbc,
                   SQLSetConnectAttr(p.dbc.get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                     SQL_IS_UINTEGER),
                   &d),
       d, "autocommit off");
  return p;
}

void plain_commit(Plain& p) {
  odbc::Diagnostics d;
  ok(odbc::check(p.dbc, SQLEndTran(SQL_HANDLE_DBC, p.dbc.get(), SQL_COMMIT), &d), d, "commit");
}

// Writes YYYY-MM-DD and a terminator, so out needs 11 bytes. Each digit is cut out by division,
// without printf's cost in the timed loop: 2008 gives 2008/1000 = 2, 2008/100%10 = 0, 2008/10%10 =
// 0 and 2008%10 = 8. It holds for years 0 to 9999 and for months and days of at most two digits.
void write_date(char* out, int y, int m, int dd) {
  out[0] = static_cast<char>('0' + y / 1000);
  out[1] = static_cast<char>('0' + y / 100 % 10);
  out[2] = static_cast<char>('0' + y / 10 % 10);
  out[3] = static_cast<char>('0' + y % 10);
  out[4] = '-';
  out[5] = static_cast<char>('0' + m / 10);
  out[6] = static_cast<char>('0' + m % 10);
  out[7] = '-';
  out[8] = static_cast<char>('0' + dd / 10);
  out[9] = static_cast<char>('0' + dd % 10);
  out[10] = 0;
}

// Shared by both update loops, so that both sides commit at the same points.
constexpr int kCommitEvery = 20000;
const char* kUpdate =
    "UPDATE CDOCUL SET CLogFecha=?  WHERE CDocuTip = ? AND CDocuNro = ? AND Nro_acreed = ? AND CDocuNroLi = ?";
// The column order is a contract with the numbered binds in plain_fetch and lib_fetch.
const char* kSelect = "SELECT CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi, CLogFecha FROM CDOCUL ORDER BY CDocuNro";

// Spreads the rows over valid dates: the day stops at 28, so it exists in each month. For i = 100
// the remainders are 8, 4 and 16, which gives 2008-05-17.
Date date_of(int i) { return Date::ymd(2000 + i % 23, 1 + i % 12, 1 + i % 28); }

// Prepares and binds once, before the clock starts, and then times only the executions and
// commits. lib_updates draws the same line, so a step moved across it must move on both sides.
double plain_updates(const Target& t) {
  Plain p = plain_connect(t, true);
  odbc::Diagnostics d;
  auto s = odbc::alloc_stmt(p.dbc, &d);
  ok(odbc::check(s, SQLPrepare(s.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(kUpdate)), SQL_NTS), &d), d,
     "prepare");
  // The text is two characters long although the parameter is declared as CHAR(7); type_len tells
  // the driver to read just those two.
  char date[11], type[8] = "FC";
  SQLINTEGER number = 0, creditor = 10;
  SQLSMALLINT line = 1;
  // Bound by address like the values, so these must outlive the last SQLExecute. The three numeric
  // parameters share one zero indicator, which marks them as not NULL.
  SQLLEN date_len = 10, type_len = 2, zero = 0;
  // ODBC keeps the buffer's address and reads it at each SQLExecute. That is why the loop only
  // rewrites date and number and never binds again.
  ok(odbc::check(
         s, SQLBindParameter(s.get(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, date, 11, &date_len), &d),
     d, "bind");
  ok(odbc::check(s, SQLBindParameter(s.get(), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 7, 0, type, 8, &type_len), &d),
     d, "bind");
  ok(odbc::check(s, SQLBindParameter(s.get(), 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &number, 0, &zero),
                 &d),
     d, "bind");
  ok(odbc::check(s, SQLBindParameter(s.get(), 4, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &creditor, 0, &zero),
                 &d),
     d, "bind");
  ok(odbc::check(s, SQLBindParameter(s.get(), 5, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 5, 0, &line, 0, &zero),
                 &d),
     d, "bind");
  const auto t0 = Clock::now();
  for (int i = 0; i < g_rows; ++i) {
    const Date dt = date_of(i);
    write_date(date, dt.year(), dt.month(), dt.day());
    // Selects one row per execution, as create_table numbers them from 0 to g_rows - 1; the other
    // key values are the same in each row.
    number = i;
    if (odbc::check(s, SQLExecute(s.get()), &d) == odbc::CallStatus::Error) ok(odbc::CallStatus::Error, d, "execute");
    if ((i + 1) % kCommitEvery == 0) plain_commit(p);
  }
  // Commits what is left after the last full batch: with 50,000 rows the loop commits at 20,000
  // and 40,000, and this covers the final 10,000.
  plain_commit(p);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Reads the table in blocks into column arrays and converts each row to the program's own values.
// The clock starts before the prepare, as lib_fetch starts it before declaring its statement. The
// sum goes back through check for measure to compare.
double plain_fetch(const Target& t, long long& check) {
  Plain p = plain_connect(t, true);
  odbc::Diagnostics d;
  auto s = odbc::alloc_stmt(p.dbc, &d);
  // Must equal the fetch size lib_fetch sets, or the two sides make a different number of block
  // fetches.
  constexpr SQLULEN kRows = 10;
  // Column-wise binding: each column has its own array with one element per row of the block, and
  // the 32 given to SQLBindCol is also the step between text elements.
  char type[kRows][32], date[kRows][32];
  SQLBIGINT number[kRows], creditor[kRows], line[kRows];
  SQLLEN ind[5][kRows];
  SQLULEN fetched = 0;
  const auto t0 = Clock::now();
  ok(odbc::check(s, SQLSetStmtAttr(s.get(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0), &d), d,
     "rows");
  // The last block may be short: 25 rows arrive as 10, 10 and 5. Without this count the loop would
  // read leftovers of the previous block again.
  ok(odbc::check(s, SQLSetStmtAttr(s.get(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), &d), d, "fetched");
  ok(odbc::check(s, SQLPrepare(s.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(kSelect)), SQL_NTS), &d), d,
     "prepare");
  ok(odbc::check(s, SQLExecute(s.get()), &d), d, "execute");
  ok(odbc::check(s, SQLBindCol(s.get(), 1, SQL_C_CHAR, type, 32, ind[0]), &d), d, "bind");
  ok(odbc::check(s, SQLBindCol(s.get(), 2, SQL_C_SBIGINT, number, 0, ind[1]), &d), d, "bind");
  ok(odbc::check(s, SQLBindCol(s.get(), 3, SQL_C_SBIGINT, creditor, 0, ind[2]), &d), d, "bind");
  ok(odbc::check(s, SQLBindCol(s.get(), 4, SQL_C_SBIGINT, line, 0, ind[3]), &d), d, "bind");
  ok(odbc::check(s, SQLBindCol(s.get(), 5, SQL_C_CHAR, date, 32, ind[4]), &d), d, "bind");
  long long n = 0, sum = 0;
  std::string t_text;
  // A failed fetch ends the loop just as the end of the data does; the row count check below tells
  // the two apart.
  while (odbc::check(s, SQLFetch(s.get()), &d) == odbc::CallStatus::Ok) {
    for (SQLULEN r = 0; r < fetched; ++r) {
      t_text.assign(type[r], static_cast<std::size_t>(ind[0][r]));
      // Pads to the column's width, so "FC" gains five spaces and counts as 7 in the sum whether
      // or not the driver returns the blanks.
      if (t_text.size() < 7) t_text.append(7 - t_text.size(), ' ');
      const char* x = date[r];
      // Reads digits at fixed positions, so it depends on the driver returning YYYY-MM-DD, with
      // the dashes at 4 and 7.
      const Date dt = Date::ymd((x[0] - '0') * 1000 + (x[1] - '0') * 100 + (x[2] - '0') * 10 + (x[3] - '0'),
                                (x[5] - '0') * 10 + (x[6] - '0'), (x[8] - '0') * 10 + (x[9] - '0'));
      // Using each column keeps the conversions from being optimised away and gives a figure that
      // must match the library's.
      sum += number[r] + creditor[r] + line[r] + dt.serial() + static_cast<long long>(t_text.size());
      ++n;
    }
  }
  plain_commit(p);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  if (n != g_rows) die("plain fetch read " + std::to_string(n) + " rows");
  check = sum;
  return secs;
}

// ---- The library --------------------------------------------------------------------

Handle16 lib_connect(const Target& t) {
  // Both timed functions and create_table finish with QO_DB_End, so each call here sets the
  // library up again. The connection's settings are made under its name before QO_DB_Connect uses
  // them.
  if (QO_DB_Init(0) != kOk) die("QO_DB_Init");
  (void)QO_DB_Declare_Conn("Default", 1);
  (void)QO_DB_ConnSetDriverName("Default", t.driver);
  (void)QO_DB_ConnSetConnData("Default", t.conn_data);
  (void)QO_DB_ConnSetUserId("Default", t.user);
  (void)QO_DB_ConnSetPassword("Default", t.password);
  (void)QO_DB_ConnSetTrnInt("Default", 1);
  Handle16 h = kNoHandle;
  if (QO_DB_Connect("Default", h) != kOk) {
    std::string m, st;
    std::int32_t n = 0;
    (void)QO_DB_GetFirstConnError(h, 400, m, 10, st, n);
    die("library connect: " + m);
  }
  return h;
}

// Reports the connection's first error, so it must run before QO_DB_End. It does not return, since
// die exits; callers rely on that.
void lib_die(Handle16 h, const char* what) {
  std::string m, st;
  std::int32_t n = 0;
  (void)QO_DB_GetFirstConnError(h, 400, m, 10, st, n);
  die(std::string(what) + ": " + st + " " + m);
}

// Counterpart of plain_updates: same statement, values, commit points and clock limits, with the
// parameters passed through setters instead of bound memory.
double lib_updates(const Target& t) {
  const Handle16 h = lib_connect(t);
  Handle16 s = kNoHandle;
  (void)QO_DB_Declare_StmtEx(h, "PBENCH", "P36145", "", 1, s);
  (void)QO_DB_Set_StmtCmdText(s, kUpdate);
  (void)QO_DB_BindParmDate(s, 1, 5, 9, 1, 0, 0);
  (void)QO_DB_BindParmStr(s, 2, 3, 1, 1, 0, 7, 0);
  (void)QO_DB_BindParmLong(s, 3, 1, 2, 7, 1, 0, 0);
  (void)QO_DB_BindParmLong(s, 4, 1, 2, 6, 1, 0, 0);
  (void)QO_DB_BindParmInt(s, 5, 2, 2, 3, 1, 0, 0);
  const std::string type = "FC";
  const auto t0 = Clock::now();
  for (int i = 0; i < g_rows; ++i) {
    // The statuses are ORed so that one test covers five setters, which needs kOk to be zero.
    Status16 st = QO_DB_SetDate(s, 1, date_of(i), 0);
    st |= QO_DB_SetStr(s, 2, type, 7, 0);
    st |= QO_DB_SetLong(s, 3, i, 0);
    // These constants must match the key values create_table inserts, or the WHERE clause finds no
    // row.
    st |= QO_DB_SetLong(s, 4, 10, 0);
    st |= QO_DB_SetInt(s, 5, 1, 0);
    if (st != kOk || QO_DB_StmtExecute(s) != kOk) lib_die(h, "library execute");
    if ((i + 1) % kCommitEvery == 0 && QO_DB_ConnCommit(h) != kOk) lib_die(h, "commit");
  }
  if (QO_DB_ConnCommit(h) != kOk) lib_die(h, "commit");
  // Taken before QO_DB_End, so closing down is not counted; the plain side likewise frees its
  // handles after its time is computed.
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  (void)QO_DB_End();
  return secs;
}

// Counterpart of plain_fetch: declaring, binding, reading and the final commit are all inside the
// time, and the sum is built from the same five columns.
double lib_fetch(const Target& t, long long& check) {
  const Handle16 h = lib_connect(t);
  Handle16 s = kNoHandle;
  const auto t0 = Clock::now();
  (void)QO_DB_Declare_StmtEx(h, "PBENCH", "P36144", "", 1, s);
  (void)QO_DB_Set_StmtCmdText(s, kSelect);
  (void)QO_DB_Set_StmtFetchSize(s, 10);
  (void)QO_DB_BindColStr(s, 1, 0, 7, 0);
  (void)QO_DB_BindColLong(s, 2, 0);
  (void)QO_DB_BindColLong(s, 3, 0);
  (void)QO_DB_BindColInt(s, 4, 0);
  (void)QO_DB_BindColDate(s, 5, 0);
  long long n = 0, sum = 0;
  std::string type;
  // The getters deliver whole numbers as doubles, which are exact up to 2^53, so the cast in the
  // sum loses nothing at these sizes.
  double number = 0, creditor = 0, line = 0;
  Date dt;
  int nf = 0;
  // Stops at the first status other than kOk, be it the end or an error; the comparison of n with
  // g_rows catches a short read.
  for (Status16 st = QO_DB_StmtFetchFirst(s); st == kOk; st = QO_DB_StmtFetchNext(s)) {
    Status16 g = QO_DB_GetColStr(s, 1, type, nf);
    g |= QO_DB_GetColLong(s, 2, number, nf);
    g |= QO_DB_GetColLong(s, 3, creditor, nf);
    g |= QO_DB_GetColInt(s, 4, line, nf);
    g |= QO_DB_GetColDate(s, 5, dt, nf);
    if (g != kOk) lib_die(h, "library getter");
    sum += static_cast<long long>(number + creditor + line) + dt.serial() + static_cast<long long>(type.size());
    ++n;
  }
  (void)QO_DB_ConnCommit(h);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  (void)QO_DB_End();
  if (n != g_rows) die("library fetch read " + std::to_string(n) + " rows");
  check = sum;
  return secs;
}

// ---- Set-up ---------------------------------------------------------------------------

void create_table(const Target& t) {
  // Through the library, so that SQLite gets the CHAR columns it makes.
  const Handle16 h = lib_connect(t);
  Handle16 s = kNoHandle;
  (void)QO_DB_Declare_StmtEx(h, "PBENCH", "DDL", "", 0, s);
  // Runs each text through the same statement handle and quotes the SQL itself when it fails.
  auto run = [&](const std::string& sql) {
    (void)QO_DB_Set_StmtCmdText(s, sql);
    if (QO_DB_StmtExecute(s) != kOk) lib_die(h, sql.c_str());
  };
  // Replaces an existing table of this name in the target database, so rows from an earlier run or
  // another row count cannot remain.
  run("DROP TABLE IF EXISTS CDOCUL");
  run("CREATE TABLE CDOCUL (CDocuTip CHAR(7), CDocuNro INTEGER, Nro_acreed INTEGER, CDocuNroLi SMALLINT, "
      "CLogFecha DATE, PRIMARY KEY (CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi))");
  // Both generators include their upper bound, so 200,000 rows need 0 to 199,999.
  const std::string n = std::to_string(g_rows - 1);
  if (t.name == "postgresql")
    run("INSERT INTO CDOCUL SELECT 'FC', i, 10, 1, DATE '2000-01-01' FROM generate_series(0, " + n + ") AS i");
  else
    run("WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < " + n +
        ") INSERT INTO CDOCUL SELECT 'FC', i, 10, 1, '2000-01-01' FROM c");
  if (QO_DB_ConnCommit(h) != kOk) lib_die(h, "commit");
  // PostgreSQL refuses VACUUM inside a transaction block, so the load is committed and the
  // transaction setting changed first. ANALYZE gives the planner statistics for the freshly filled
  // table.
  if (t.name == "postgresql") {
    (void)QO_DB_ConnSetTrnInt("Default", 0);
    run("VACUUM ANALYZE CDOCUL");
  }
  (void)QO_DB_End();
}

// Reads KEY=value lines into a map; a file that cannot be opened gives an empty map.
std::map<std::string, std::string> read_env(const std::string& path) {
  std::map<std::string, std::string> m;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first equals sign, so a value may contain others.
    std::string v = line.substr(eq + 1);
    // Drops the first and last characters of a value that opens with a quote: "5433" in quotes
    // becomes 5433. Escapes inside are not decoded.
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    m[line.substr(0, eq)] = v;
  }
  return m;
}

// The environment wins over the file, and a variable set to nothing counts as unset. A key found
// in neither gives an empty string.
std::string get(const std::map<std::string, std::string>& file, const char* key) {
  if (const char* e = std::getenv(key); e && *e) return e;
  auto it = file.find(key);
  return it == file.end() ? std::string() : it->second;
}

// One line of the final report, with the best time of each side in seconds.
struct Row {
  std::string driver, test;
  double lib = 0, plain = 0;
};

bool g_updates = true, g_fetch = true;

// The table is built once and shared by all rounds. Updates come first, so the fetches normally
// read the dates of date_of; with updates switched off they read the inserted 2000-01-01. The sums
// agree either way, because both sides read the same rows.
void measure(const Target& t, std::vector<Row>& rows) {
  create_table(t);
  // Larger than a real measurement, so the first round replaces it.
  double lu = 1e9, pu = 1e9, lf = 1e9, pf = 1e9;
  // Alternate which side goes first; fetches are short, so more of them.
  for (int round = 0; g_updates && round < g_rounds; ++round) {
    // Going second may profit from caches the first run warmed, so the sides swap places each
    // round.
    if (round % 2 == 0) {
      lu = std::min(lu, lib_updates(t));
      pu = std::min(pu, plain_updates(t));
    } else {
      pu = std::min(pu, plain_updates(t));
      lu = std::min(lu, lib_updates(t));
    }
  }
  for (int round = 0; g_fetch && round < 3 * g_rounds; ++round) {
    long long c1 = 0, c2 = 0;
    if (round % 2 == 0) {
      lf = std::min(lf, lib_fetch(t, c1));
      pf = std::min(pf, plain_fetch(t, c2));
    } else {
      pf = std::min(pf, plain_fetch(t, c2));
      lf = std::min(lf, lib_fetch(t, c1));
    }
    // Compared in each round, so a time never counts for a side that read something else.
    if (c1 != c2) die("the two sides read different values on " + t.name);
  }
  // A row is added only for work that ran; otherwise the 1e9 starting values would reach the
  // report.
  if (g_updates) rows.push_back({t.name, std::to_string(g_rows) + " prepared UPDATEs, 5 parameters", lu, pu});
  if (g_fetch) rows.push_back({t.name, "fetch " + std::to_string(g_rows) + " rows, fetch size 10", lf, pf});
}

}  // namespace

int main() {
  // atoi gives 0 for text that is not a number, so such a value leaves the default in place.
  if (const char* r = std::getenv("VT_BENCH_ROWS"); r && std::atoi(r) > 0) g_rows = std::atoi(r);
  if (const char* r = std::getenv("VT_BENCH_ROUNDS"); r && std::atoi(r) > 0) g_rounds = std::atoi(r);
  if (const char* w = std::getenv("VT_BENCH_WORK"); w && *w) {  // "update" or "fetch"
    // A substring search, so "update,fetch" selects both kinds, and a text with neither word
    // selects none.
    g_updates = std::strstr(w, "update") != nullptr;
    g_fetch = std::strstr(w, "fetch") != nullptr;
  }
  const char* only = std::getenv("VT_BENCH_DRIVERS");  // e.g. "sqlite" or "postgresql"
  // Unset or empty means all drivers; otherwise the name need only occur somewhere in the list.
  auto wanted = [only](const char* name) { return !only || !*only || std::strstr(only, name) != nullptr; };
  auto dir = private_temp_dir();
  if (!dir) die(dir.error().message);
  std::vector<Target> targets;
  Target sq;
  sq.name = "sqlite";
  sq.driver = "SQLite3";
  sq.conn_data = "Database=" + *dir + "/bench.db;";
  sq.plain = "DRIVER={SQLite3};" + sq.conn_data + "Timeout=100;JDConv=0;";
  if (wanted("sqlite")) targets.push_back(sq);

  // PostgreSQL: the developer's server, else one of our own.
  std::string state;
  std::map<std::string, std::string> file;
  // A server is started only when PostgreSQL is wanted and no host is given. With a host given,
  // file stays empty and get takes its values from the environment.
  if (wanted("postgresql") && !std::getenv("VT_TEST_PG_HOST")) {
    // Doubles as the sign that this program started a server: it stays empty otherwise, and the
    // stop command below tests it.
    state = *dir + "/testdb";
    const std::string cmd = std::string("'") + VT_TESTDB_SCRIPT + "' start '" + state + "' pg";
    if (std::system(cmd.c_str()) != 0) die("could not start PostgreSQL with " VT_TESTDB_SCRIPT);
    // The script's environment file says how to reach the new server, so it can be read only after
    // the start has succeeded.
    file = read_env(state + "/testdb.env");
  }
  // Filled in even when PostgreSQL is not wanted; it then holds empty values and is never added to
  // targets.
  Target pg;
  pg.name = "postgresql";
  pg.driver = "PostgreSQL ANSI";
  pg.conn_data = "Server=" + get(file, "VT_TEST_PG_HOST") + ";Port=" + get(file, "VT_TEST_PG_PORT") +
                 ";Database=" + get(file, "VT_TEST_PG_DB") + ";";
  pg.user = get(file, "VT_TEST_PG_USER");
  pg.password = get(file, "VT_TEST_PG_PASSWORD");
  // The plain side with the same driver settings as the library's connection.
  pg.plain = "DRIVER={PostgreSQL ANSI};" + pg.conn_data + "UID=" + pg.user +
             ";PWD=" + odbc::quote_attribute(pg.password) + ";Protocol=7.4-2;";
  if (wanted("postgresql")) targets.push_back(pg);

  std::vector<Row> rows;
  for (const auto& t : targets) measure(t, rows);
  // Runs after the last measurement and leaves a server named by the environment alone.
  if (!state.empty()) (void)std::system((std::string("'") + VT_TESTDB_SCRIPT + "' stop '" + state + "'").c_str());

  std::printf("%-11s %-40s %10s %10s %8s\n", "driver", "work", "library s", "plain s", "ratio");
  bool met = true;
  for (const auto& r : rows) {
    // Above 1 the library is slower: 2.30 s against 2.00 s gives 1.15 and misses the limit, 2.10 s
    // gives 1.05 and meets it.
    const double ratio = r.lib / r.plain;
    // One row over the limit is enough to make the whole result "NOT met".
    met = met && ratio <= 1.10;
    std::printf("%-11s %-40s %10.3f %10.3f %8.3f\n", r.driver.c_str(), r.test.c_str(), r.lib, r.plain, ratio);
  }
  // The verdict is only printed; the exit status is 0 either way, so a script must read the text.
  std::printf("target (library within 10%% of plain ODBC): %s\n", met ? "met" : "NOT met");
  return 0;
}

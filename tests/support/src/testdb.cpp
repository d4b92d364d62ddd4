/*
 * Gives each driver a database to test on, and ways to look into it without going through the
 * library's connections. Settings come from environment variables or the test server file, pass
 * through server() into Database::create(), and end up in the connection data that declare() hands
 * to the library. DbTest ties this together: SetUp() makes the context scope, the database and the
 * library in that order, and TearDown() undoes them in reverse. exec_plain(), query_plain() and
 * PlainSession talk to an ODBC driver directly, even where the library would use a native backend.
 */
#include "vt/testdb.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

#include "vt/data/odbc.h"
#include "vt/data/qodata.h"
#include "vt/tempdir.h"

#if defined(__SANITIZE_ADDRESS__)
// psqlODBC leaks 336 bytes each time the server refuses a statement it
// prepares (a missing table, say): its own fault, also with plain ODBC calls.
// Its leaks are passed over; the library's own handles are still checked by
// the same tests on the SQLite and MariaDB drivers.
extern "C" const char* __lsan_default_suppressions() { return "leak:psqlodbca.so\n"; }
#endif

#ifndef VT_TESTDB_ENV_FILE
#define VT_TESTDB_ENV_FILE ""
#endif

namespace vt::testdb {
namespace {

// A missing file gives an empty map and no error, since lookup() may still find all it needs in
// the environment.
std::map<std::string, std::string> env_file() {
  std::map<std::string, std::string> m;
  const char* p = std::getenv("VT_TESTDB_ENV");
  std::string path = p && *p ? p : VT_TESTDB_ENV_FILE;
  if (path.empty()) return m;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string v = line.substr(eq + 1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    m[line.substr(0, eq)] = v;
  }
  return m;
}

// The environment wins over the file, and a variable set to nothing counts as not set. An unknown
// key gives an empty string, which server() tests for.
std::string lookup(const std::map<std::string, std::string>& file, const std::string& key) {
  if (const char* e = std::getenv(key.c_str()); e && *e) return e;
  auto it = file.find(key);
  return it == file.end() ? std::string() : it->second;
}

// The process id keeps parallel test processes apart, the salt keeps apart runs that get the same
// process id, and the counter separates calls within one process. Process 4242 with salt 17 gets
// "4242_17_3" on its third call. Digits and underscores can stand in a database name without
// quoting.
std::string unique_suffix() {
  static std::atomic<int> counter{0};
  static const unsigned salt = std::random_device{}() & 0xFFFFu;
  return std::to_string(::getpid()) + "_" + std::to_string(salt) + "_" + std::to_string(++counter);
}

// `db` may be empty, as for the MariaDB administration connection, which then selects no database.
// The password is the one field that goes through quoting; the others are inserted as they are.
// The result holds the password, so keep it out of messages.
std::string server_string(Driver d, const Server& s, const std::string& db) {
  std::string cs = is_postgresql(d) ? "DRIVER={PostgreSQL ANSI};" : "DRIVER={MariaDB Unicode};";
  cs += "Server=" + s.host + ";Port=" + s.port + ";Database=" + db + ";UID=" + s.user +
        ";PWD=" + odbc::quote_attribute(s.password) + ";";
  if (d == Driver::MariaDB) cs += "CHARSET=utf8mb4;";
  return cs;
}

}  // namespace

std::string name_of(Driver d) {
  switch (d) {
    case Driver::SQLite: return "sqlite";
    case Driver::SQLiteOdbc: return "sqlite_odbc";
    case Driver::PostgreSQL: return "postgresql";
    case Driver::PostgreSQLOdbc: return "postgresql_odbc";
    case Driver::MariaDB: return "mariadb";
  }
  return "?";
}

// VT_TESTDB_INSTANTIATE makes one test instance per entry. A new driver needs an entry here and a
// case in name_of() and kind(); backend_of() would take it for an ODBC one unless told otherwise.
std::vector<Driver> all_drivers() {
  return {Driver::SQLite, Driver::SQLiteOdbc, Driver::PostgreSQL, Driver::PostgreSQLOdbc, Driver::MariaDB};
}

// Database::create() derives the Backend= attribute from this answer, and DbTest::connect()
// compares it with the backend the library really chose.
std::string backend_of(Driver d) {
  switch (d) {
    case Driver::SQLite: return "sqlite";
    case Driver::PostgreSQL: return "postgresql";
    default: return "odbc";
  }
}

// GoogleTest accepts only letters, digits and underscores in these names, so name_of() has to keep
// to them.
std::string param_name(const ::testing::TestParamInfo<Driver>& info) { return name_of(info.param); }

void PrintTo(Driver d, std::ostream* os) { *os << name_of(d); }

// SQLite needs no server, so it gets an empty Server rather than nullopt, which would mean "not
// available". For the others host and port are required, while an empty user or password is passed
// on as it is.
std::optional<Server> server(Driver d, std::string* why) {
  if (is_sqlite(d)) return Server{};
  const auto file = env_file();
  const std::string p = is_postgresql(d) ? "VT_TEST_PG_" : "VT_TEST_MARIADB_";
  Server s{lookup(file, p + "HOST"), lookup(file, p + "PORT"), lookup(file, p + "DB"), lookup(file, p + "USER"),
           lookup(file, p + "PASSWORD")};
  if (s.host.empty() || s.port.empty()) {
    if (why)
      *why = "no " + name_of(d) + " test server: run the tests through ctest (fixture dbservers) or set " + p +
             "HOST/PORT/DB/USER/PASSWORD";
    return std::nullopt;
  }
  if (s.db.empty()) s.db = "vt";
  return s;
}

std::string exec_plain(const std::string& cs, const std::string& sql) {
  odbc::Diagnostics d;
  auto env = odbc::alloc_env(&d);
  if (!env) return "no ODBC environment";
  auto dbc = odbc::alloc_dbc(env, &d);
  if (!dbc) return "no ODBC connection handle";
  // SQLDriverConnect takes a pointer to non-const characters, so it gets a copy and the caller's
  // string stays untouched. The same holds for the SQL text below.
  std::string c = cs;
  if (odbc::check(dbc,
                  SQLDriverConnect(dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(c.data()),
                                   static_cast<SQLSMALLINT>(c.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                  &d) != odbc::CallStatus::Ok)
    return "connect: " + (d.empty() ? std::string("?") : d.front().message);
  auto st = odbc::alloc_stmt(dbc, &d);
  if (!st) return "no ODBC statement handle";
  std::string q = sql;
  // Only an Error status counts as a failure here, whereas the connection above must come back as
  // Ok.
  if (odbc::check(st, SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(q.data()), static_cast<SQLINTEGER>(q.size())),
                  &d) == odbc::CallStatus::Error)
    return d.empty() ? std::string("?") : d.front().sqlstate + " " + d.front().message;
  return {};
}

// Failures come back as a row that starts with "ERROR", not as an empty result. Callers that read
// values must look for that prefix first, as end_other_sessions() does.
std::vector<std::string> query_plain(const std::string& cs, const std::string& sql) {
  std::vector<std::string> rows;
  odbc::Diagnostics d;
  auto env = odbc::alloc_env(&d);
  auto dbc = env ? odbc::alloc_dbc(env, &d) : odbc::DbcHandle();
  std::string c = cs;
  if (!dbc ||
      odbc::check(dbc,
                  SQLDriverConnect(dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(c.data()),
                                   static_cast<SQLSMALLINT>(c.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                  &d) != odbc::CallStatus::Ok)
    return {"ERROR: connect"};
  auto st = odbc::alloc_stmt(dbc, &d);
  std::string q = sql;
  if (!st ||
      odbc::check(st, SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(q.data()), static_cast<SQLINTEGER>(q.size())),
                  &d) == odbc::CallStatus::Error)
    return {"ERROR: " + (d.empty() ? std::string("?") : d.front().message)};
  while (odbc::check(st, SQLFetch(st.get()), &d) == odbc::CallStatus::Ok) {
    char buf[4096];
    SQLLEN ind = 0;
    if (odbc::check(st, SQLGetData(st.get(), 1, SQL_C_CHAR, buf, sizeof buf, &ind), &d) != odbc::CallStatus::Ok) {
      rows.push_back("ERROR: getdata");
      break;
    }
    // For NULL the driver sets the indicator and need not write to the buffer, so the indicator
    // decides before `buf` is read.
    rows.push_back(ind == SQL_NULL_DATA ? "<NULL>" : std::string(buf));
  }
  return rows;
}

// A failure does not throw: it leaves the reason in error_ and dbc_ null, which is what ok()
// tests. exec() and rows() then answer with that reason.
PlainSession::PlainSession(const std::string& cs, bool autocommit) {
  if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_) != SQL_SUCCESS) {
    error_ = "no ODBC environment";
    return;
  }
  // The ODBC version has to be set before a connection handle is allocated from the environment;
  // the driver manager refuses the allocation otherwise.
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  SQLRETURN rc =
      SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    // The diagnostics belong to the handle, so they are read before it is freed.
    error_ = diag(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
    return;
  }
  // ODBC connections start in autocommit mode. With it off, a statement opens a transaction that
  // lasts until commit() or rollback(), which lets a test hold a lock from this session.
  if (!autocommit) SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
}

PlainSession::~PlainSession() {
  if (dbc_ != SQL_NULL_HDBC) {
    // The order matters: SQLDisconnect refuses while a transaction is open, a connected handle
    // cannot be freed, and the environment must outlive its connections. Work that was not
    // committed is therefore rolled back.
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }
  if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

// Reads just the first record and joins state and message with a space, in the form "42S02 no such
// table".
std::string PlainSession::diag(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[8] = {0}, msg[1024] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len)))
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(msg);
  return "unknown ODBC error";
}

std::string PlainSession::exec(const std::string& sql) {
  if (!ok()) return error_;
  SQLHSTMT s = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s);
  const SQLRETURN rc = SQLExecDirect(s, (SQLCHAR*)sql.c_str(), SQL_NTS);
  // An UPDATE or DELETE that touches no row returns SQL_NO_DATA under ODBC 3, which is not an
  // error. The message must be fetched before the statement is freed.
  std::string err = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? "" : diag(SQL_HANDLE_STMT, s);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  return err;
}

std::vector<std::string> PlainSession::rows(const std::string& sql) {
  std::vector<std::string> out;
  if (!ok()) return {"ERROR: " + error_};
  SQLHSTMT s = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s);
  if (!SQL_SUCCEEDED(SQLExecDirect(s, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
    out.push_back("ERROR: " + diag(SQL_HANDLE_STMT, s));
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return out;
  }
  SQLSMALLINT cols = 0;
  SQLNumResultCols(s, &cols);
  while (SQL_SUCCEEDED(SQLFetch(s))) {
    std::string row;
    for (SQLSMALLINT c = 1; c <= cols; ++c) {
      char buf[512];
      SQLLEN ind = 0;
      SQLGetData(s, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buf, sizeof buf, &ind);
      if (c > 1) row += '|';
      if (ind == SQL_NULL_DATA) {
        row += "<NULL>";
      } else {
        // Trailing blanks go, so a CHAR(10) column holding "ab" reads as "ab" even when the server
        // pads it. A value of blanks alone becomes empty: the columns "a", blanks and NULL give
        // "a||<NULL>".
        std::string v(buf);
        while (!v.empty() && v.back() == ' ') v.pop_back();
        row += v;
      }
    }
    out.push_back(row);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  return out;
}

std::string PlainSession::commit() {
  return SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT)) ? "" : diag(SQL_HANDLE_DBC, dbc_);
}

std::string PlainSession::rollback() {
  return SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK)) ? "" : diag(SQL_HANDLE_DBC, dbc_);
}

// Works over plain connections to the same database, and both queries leave out the session that
// asks. Any error gives -1, so 0 means that there was nobody else to end.
int end_other_sessions(const Database& db, std::string* why) {
  auto fail = [&](std::string m) {
    if (why) *why = std::move(m);
    return -1;
  };
  if (is_sqlite(db.driver())) return fail("an embedded database has no server sessions");
  const std::string cs = db.connection_string();
  if (is_postgresql(db.driver())) {
    auto r = query_plain(cs,
                         "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                         "AND pid <> pg_backend_pid()");
    int n = 0;
    for (const auto& v : r) {
      if (v.rfind("ERROR", 0) == 0) return fail(v);
      // A boolean may arrive as "1" or "t", depending on how the driver presents it. Sessions for
      // which pg_terminate_backend answered false are not counted.
      if (v == "1" || v == "t") ++n;
    }
    return n;
  }
  auto ids = query_plain(cs,
                         "SELECT id FROM information_schema.processlist WHERE db = DATABASE() AND id <> "
                         "CONNECTION_ID()");
  int n = 0;
  // Unlike PostgreSQL, where one query lists and ends the sessions, here each listed id needs a
  // KILL of its own. The first one that fails makes the answer -1, although the sessions before it
  // are already gone.
  for (const auto& id : ids) {
    if (id.rfind("ERROR", 0) == 0) return fail(id);
    const std::string err = exec_plain(cs, "KILL CONNECTION " + id);
    if (!err.empty()) return fail(err);
    ++n;
  }
  return n;
}

// An empty `kept` falls back to a fresh database that is dropped afterwards. On a server the name
// goes into the SQL text unquoted, so it must be a plain identifier, in lower case for PostgreSQL,
// which folds unquoted names while the lookup in pg_database compares exactly.
std::unique_ptr<Database> Database::create(Driver d, std::string* why, const std::string& kept) {
  if (kept.empty()) return create(d, why);
  std::unique_ptr<Database> db(new Database);
  db->driver_ = d;
  db->kept_ = true;
  const std::string backend = backend_of(d) == "odbc" ? "Backend=odbc;" : "Backend=native;";
  if (is_sqlite(d)) {
    db->odbc_driver_ = "SQLite3";
    db->name_ = kept;
    // This only looks whether the file can be opened. SQLite creates a missing one itself when a
    // connection first writes to it.
    db->existed_ = std::ifstream(kept).good();
    db->conn_data_ = "Database=" + db->name_ + ";" + backend;
    return db;
  }
  auto s = server(d, why);
  if (!s) return nullptr;
  db->server_ = s;
  db->name_ = kept;
  db->user_ = s->user;
  db->password_ = s->password;
  db->odbc_driver_ = is_postgresql(d) ? "PostgreSQL ANSI" : "MariaDB Unicode";
  db->conn_data_ = "Server=" + s->host + ";Port=" + s->port + ";Database=" + db->name_ + ";" + backend;
  // A database cannot be created from a connection to itself, so this one goes to PostgreSQL's own
  // "postgres" database, or to no database at all on MariaDB.
  const std::string admin = server_string(d, *s, is_postgresql(d) ? std::string("postgres") : std::string());
  db->existed_ = query_plain(admin, is_postgresql(d) ? "SELECT 1 FROM pg_database WHERE datname = '" + kept + "'"
                                                     : "SHOW DATABASES LIKE '" + kept + "'")
                     .size() == 1;
  if (!db->existed_) {
    const std::string err =
        exec_plain(admin, is_postgresql(d) ? "CREATE DATABASE " + kept + " ENCODING 'UTF8' TEMPLATE template0"
                                           : "CREATE DATABASE " + kept);
    if (!err.empty()) {
      if (why) *why = err;
      return nullptr;
    }
  }
  return db;
}

std::unique_ptr<Database> Database::create(Driver d, std::string* why) {
  std::unique_ptr<Database> db(new Database);
  db->driver_ = d;
  const std::string backend = backend_of(d) == "odbc" ? "Backend=odbc;" : "Backend=native;";
  if (is_sqlite(d)) {
    auto dir = private_temp_dir();
    if (!dir) {
      if (why) *why = dir.error().message;
      return nullptr;
    }
    db->odbc_driver_ = "SQLite3";
    // Only the name is settled here; the file comes into being through the first connection that
    // uses it.
    db->name_ = *dir + "/test_" + unique_suffix() + ".db";
    db->conn_data_ = "Database=" + db->name_ + ";" + backend;
    return db;
  }
  auto s = server(d, why);
  if (!s) return nullptr;
  db->server_ = s;
  // The prefix also makes the name start with a letter, as an unquoted SQL name must in
  // PostgreSQL: for example vt_4242_17_3.
  db->name_ = "vt_" + unique_suffix();
  db->user_ = s->user;
  db->password_ = s->password;
  db->odbc_driver_ = is_postgresql(d) ? "PostgreSQL ANSI" : "MariaDB Unicode";
  db->conn_data_ = "Server=" + s->host + ";Port=" + s->port + ";Database=" + db->name_ + ";" + backend;
  const std::string admin = server_string(d, *s, is_postgresql(d) ? std::string("postgres") : std::string());
  // PostgreSQL accepts an encoding other than that of the template only with template0. On MariaDB
  // the binary collation makes comparisons case-sensitive, so 'a' and 'A' differ there as they do
  // on the other drivers.
  const std::string sql = is_postgresql(d)
                              ? "CREATE DATABASE " + db->name_ + " ENCODING 'UTF8' TEMPLATE template0"
                              : "CREATE DATABASE " + db->name_ + " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin";
  std::string err = exec_plain(admin, sql);
  if (!err.empty()) {
    if (why) *why = "cannot create the " + name_of(d) + " test database: " + err;
    // `db` is destroyed on this return, and its destructor skips the DROP when server_ is empty.
    db->server_.reset();  // nothing to drop
    return nullptr;
  }
  return db;
}

Database::~Database() {
  if (kept_) return;
  if (is_sqlite(driver_)) {
    // SQLite may leave a journal, or a write-ahead log with its shared-memory file, beside the
    // database. Removing one that does not exist fails without effect, so the result is ignored.
    for (const char* ext : {"", "-journal", "-wal", "-shm"}) std::remove((name_ + ext).c_str());
    return;
  }
  if (!server_) return;
  const std::string admin =
      server_string(driver_, *server_, is_postgresql(driver_) ? std::string("postgres") : std::string());
  // PostgreSQL refuses to drop a database that other sessions still use; FORCE ends those sessions
  // first, so a connection left open by a test does not keep the database alive.
  const std::string sql = is_postgresql(driver_) ? "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"
                                                 : "DROP DATABASE IF EXISTS " + name_;
  std::string err = exec_plain(admin, sql);
  // A destructor has no way to return the error, so it is printed and the test's result stays as
  // it is.
  if (!err.empty()) std::fprintf(stderr, "testdb: could not drop %s: %s\n", name_.c_str(), err.c_str());
}

// This is an ODBC string for every driver: a database tested through the native PostgreSQL backend
// is inspected through psqlODBC. For the server drivers it reads server_, which create() has set
// on the objects it returns.
std::string Database::connection_string() const {
  if (is_sqlite(driver_)) return "DRIVER={SQLite3};Database=" + name_ + ";Timeout=100;";
  return server_string(driver_, *server_, name_);
}

int Database::kind() const {
  switch (driver_) {
    case Driver::SQLite:
    case Driver::SQLiteOdbc: return kDbmsSQLite;
    case Driver::PostgreSQL:
    case Driver::PostgreSQLOdbc: return kDbmsPostgreSQL;
    case Driver::MariaDB: return kDbmsMySQL;
  }
  return 0;
}

// Each step runs only while the previous ones gave kOk, so the answer is the status of the first
// one that failed. Nothing is opened here; DbTest::connect() does that next. User and password are
// set separately because conn_data_ leaves them out.
Status16 Database::declare(std::string_view conn, int trnint) const {
  Status16 st = QO_DB_Declare_Conn(conn, 1);
  if (st == kOk) st = QO_DB_ConnSetDriverName(conn, odbc_driver_);
  if (st == kOk) st = QO_DB_ConnSetConnData(conn, conn_data_);
  if (st == kOk) st = QO_DB_ConnSetUserId(conn, user_);
  if (st == kOk) st = QO_DB_ConnSetPassword(conn, password_);
  if (st == kOk) st = QO_DB_ConnSetTrnInt(conn, trnint);
  return st;
}

void DbTest::SetUp() {
  scope_ = std::make_unique<ContextScope>();
  std::string why;
  db_ = Database::create(GetParam(), &why);
  // GTEST_SKIP returns from SetUp(), so the library is not initialised and the test body does not
  // run. TearDown() still does, with db_ null.
  if (!db_) GTEST_SKIP() << why;
  ASSERT_EQ(QO_DB_Init(0), kOk);
}

void DbTest::TearDown() {
  (void)QO_DB_End();
  // The library is ended before the database is dropped, and the scope goes last because the
  // library was started inside it.
  db_.reset();
  scope_.reset();
}

// Failures are recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The test goes on after one, with kNoHandle as the answer.
Handle16 DbTest::connect(std::string_view conn, int trnint) {
  Status16 st = db_->declare(conn, trnint);
  EXPECT_EQ(st, kOk);
  Handle16 h = kNoHandle;
  st = QO_DB_Connect(conn, h);
  EXPECT_EQ(st, kOk) << "connect " << conn << ": " << last_error(h);
  if (st == kOk) {
    // Without this check, a test meant for a native backend could pass while ODBC served it.
    EXPECT_EQ(data::backend_of(h), backend_of(GetParam())) << "the backend that serves the test";
  }
  return st == kOk ? h : kNoHandle;
}

Status16 DbTest::exec(Handle16 conn, std::string_view sql) {
  Handle16 s = kNoHandle;
  // The counter gives every call a new statement name, "scratch1", then "scratch2", so that a
  // repeated exec() does not declare the same name twice in one test.
  Status16 st = QO_DB_Declare_StmtEx(conn, "TEST", "scratch" + std::to_string(++scratch_), "", 0, s);
  if (st != kOk) return st;
  st = QO_DB_Set_StmtCmdText(s, sql);
  if (st != kOk) return st;
  return QO_DB_StmtExecute(s);
}

std::string DbTest::last_error(Handle16 conn) const {
  std::string msg, state;
  std::int32_t native = 0;
  if (QO_DB_GetFirstConnError(conn, 1000, msg, 10, state, native) != kOk) return "(no diagnostic)";
  // Gives SQL state, native code and message in that order, for example "42S02 1 no such table".
  return state + " " + std::to_string(native) + " " + msg;
}

}  // namespace vt::testdb

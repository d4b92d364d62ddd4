// Test support: the database drivers every data test runs on, and a fresh
// empty database per test on each of them.
//
//   sqlite       the native SQLite backend on a file in the private temporary folder
//   sqlite_odbc  the SQLite ODBC driver on such a file
//   postgresql   the native PostgreSQL backend (libpq) against the PostgreSQL test server
//   postgresql_odbc  psqlODBC against that server
//   mariadb      MariaDB Connector/ODBC against the MariaDB test server
//
// Each connection that a test declares names its backend in its connection
// data (Backend=native or Backend=odbc), whatever the site's settings.
//
// The servers are the ones scripts/testdb.sh starts for `ctest` (the CTest
// fixture "dbservers"), found through the file it writes (the build's
// testdb/testdb.env, or the file named by VT_TESTDB_ENV).  A developer points
// the tests at servers of their own with VT_TEST_PG_HOST, _PORT, _DB, _USER,
// _PASSWORD and VT_TEST_MARIADB_HOST, ... ; the user must be allowed to create
// and drop databases.  When no server can be found, the tests of that driver
// are skipped with the reason.
//
// A test body is written once as a value-parameterised test over Driver:
//
//   class MyTest : public vt::testdb::DbTest {};
//   TEST_P(MyTest, Works) { Handle16 h = connect(); ... }
//   VT_TESTDB_INSTANTIATE(MyTest);
//
// CTest labels each instance with its driver's name (tests/support/testdb.cmake).
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/context.h"
#include "vt/status.h"

namespace vt::testdb {

enum class Driver { SQLite, SQLiteOdbc, PostgreSQL, PostgreSQLOdbc, MariaDB };

// "sqlite", "sqlite_odbc", "postgresql", "postgresql_odbc", "mariadb".
std::string name_of(Driver d);
std::vector<Driver> all_drivers();
// The DBMS behind a driver, whichever backend serves it.
inline bool is_sqlite(Driver d) { return d == Driver::SQLite || d == Driver::SQLiteOdbc; }
inline bool is_postgresql(Driver d) { return d == Driver::PostgreSQL || d == Driver::PostgreSQLOdbc; }
inline bool is_mariadb(Driver d) { return d == Driver::MariaDB; }
// The backend that serves it (data::backend_of: "sqlite", "postgresql", "odbc").
std::string backend_of(Driver d);

// Where a test server listens.
struct Server {
  std::string host, port, db, user, password;
};
// The test server of a driver, or nullopt with the reason in *why.
std::optional<Server> server(Driver d, std::string* why = nullptr);

// A fresh, empty database for one test, dropped (or its file removed) when
// the object goes.
class Database {
 public:
  // nullopt with the reason when the driver's server is not available.
  static std::unique_ptr<Database> create(Driver d, std::string* why = nullptr);
  // A database kept between runs (benchmarks): the SQLite file or the
  // PostgreSQL database of that name, made when it does not exist and never
  // removed.  existed() tells which.
  static std::unique_ptr<Database> create(Driver d, std::string* why, const std::string& kept);
  bool existed() const { return existed_; }
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Driver driver() const { return driver_; }
  const std::string& odbc_driver() const { return odbc_driver_; }  // "SQLite3", "PostgreSQL ANSI", ...
  // Connection attributes without the user and password.
  const std::string& conn_data() const { return conn_data_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::string& name() const { return name_; }  // database name, or the SQLite file's path
  // The whole connection string for plain ODBC calls (holds the password:
  // never print it).
  std::string connection_string() const;
  // The DBMS kind the library should report (vt::kDbms...).
  int kind() const;

  // Declares the library connection `conn` for this database: driver,
  // connection data, user, password, and the transaction mode.
  [[nodiscard]] Status16 declare(std::string_view conn, int trnint = 1) const;

 private:
  Database() = default;
  Driver driver_ = Driver::SQLite;
  std::string odbc_driver_, conn_data_, user_, password_, name_;
  std::optional<Server> server_;
  bool kept_ = false, existed_ = false;
};

// Runs SQL directly through plain ODBC on a connection string (set-up and
// checks independent of the library).  Empty on success, else the error.
std::string exec_plain(const std::string& connection_string, const std::string& utf8_sql);
// The first column of every row of a query through plain ODBC, as UTF-8
// text ("<NULL>" for NULL).  Errors as "ERROR: ...".
std::vector<std::string> query_plain(const std::string& connection_string, const std::string& utf8_sql);

// A plain ODBC connection of its own (not the data-access library): to look
// at a database, or to hold a lock from another session.
class PlainSession {
 public:
  explicit PlainSession(const std::string& connection_string, bool autocommit = true);
  ~PlainSession();
  PlainSession(const PlainSession&) = delete;
  PlainSession& operator=(const PlainSession&) = delete;
  bool ok() const { return dbc_ != SQL_NULL_HDBC; }
  const std::string& error() const { return error_; }
  // Runs SQL; "" or the error.
  std::string exec(const std::string& sql);
  // Every row of a query, each column as text ("<NULL>" for NULL), joined by "|".
  std::vector<std::string> rows(const std::string& sql);
  std::string commit();
  std::string rollback();

 private:
  std::string diag(SQLSMALLINT type, SQLHANDLE h);
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  std::string error_;
};

// Ends, from a session of its own, every other session of the server on the
// test database (PostgreSQL pg_terminate_backend, MariaDB KILL): what a
// server that goes away does to a program's connection.  Answers how many
// sessions were ended, or -1 (with the reason in *why) when it could not.
int end_other_sessions(const Database& db, std::string* why = nullptr);

// The base of driver tests: a fresh ContextScope, the library initialised,
// a fresh database; the library ended afterwards.
class DbTest : public ::testing::TestWithParam<Driver> {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Declares and connects a library connection to the test's database
  // (transaction mode 1) and answers its handle; fails the test when it cannot.
  Handle16 connect(std::string_view conn = "Default", int trnint = 1);
  // Runs SQL through the library on a connection (declares a scratch
  // statement); the library's status.
  Status16 exec(Handle16 conn, std::string_view sql);
  // The first diagnostic of the connection's last failure, for messages.
  std::string last_error(Handle16 conn) const;

  std::unique_ptr<Database> db_;
  std::unique_ptr<ContextScope> scope_;
  int scratch_ = 0;
};

std::string param_name(const ::testing::TestParamInfo<Driver>& info);
// How test output shows a driver.
void PrintTo(Driver d, std::ostream* os);

}  // namespace vt::testdb

#define VT_TESTDB_INSTANTIATE(Suite) \
  INSTANTIATE_TEST_SUITE_P(Drivers, Suite, ::testing::ValuesIn(::vt::testdb::all_drivers()), ::vt::testdb::param_name)

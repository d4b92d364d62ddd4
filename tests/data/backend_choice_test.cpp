// Which backend serves a connection.  A data source of odbc.ini whose driver
// is the SQLite driver is served by the native backend, with the attributes
// read from the data source through the driver manager; db.backend and the
// connection's Backend= attribute choose otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "vt/data/qodata.h"
#include "vt/settings.h"
#include "vt/tempdir.h"
#include "vt/testdb.h"

namespace vt {
namespace {

// Gives each test an odbc.ini with the one data source vtlite and a database file of its own. Both
// names carry the process id, so test processes running side by side do not share files.
class BackendChoice : public testing::Test {
 protected:
  void SetUp() override {
    auto dir = private_temp_dir();
    ASSERT_TRUE(dir);
    base_ = *dir + "/choice_" + std::to_string(::getpid());
    file_ = base_ + ".db";
    ini_ = base_ + ".odbc.ini";
    std::ofstream(ini_) << "[vtlite]\nDriver = SQLite3\nDescription = a test data source\nDatabase = " << file_ << "\n";
    // Kept for TearDown; the optional tells a variable that was unset from one that was set but
    // empty.
    if (const char* old = std::getenv("ODBCINI")) old_ini_ = old;
    ::setenv("ODBCINI", ini_.c_str(), 1);
    ASSERT_EQ(QO_DB_Init(0), kOk);
  }
  // Runs after a failed ASSERT too, and ends the library before the settings, the environment and
  // the files are taken away.
  void TearDown() override {
    (void)QO_DB_End();
    // The settings are global; without this the db.backend of the last case would reach the next
    // test.
    set_settings(Settings());
    if (old_ini_) ::setenv("ODBCINI", old_ini_->c_str(), 1);
    else ::unsetenv("ODBCINI");
    // SQLite may leave these side files next to the database; removing one that does not exist
    // does no harm.
    for (const char* ext : {"", "-wal", "-shm", "-journal"}) std::remove((file_ + ext).c_str());
    std::remove(ini_.c_str());
  }
  std::string base_, file_, ini_;
  std::optional<std::string> old_ini_;
  ContextScope ctx_;
};

TEST_F(BackendChoice, SqliteDataSourceIsServedNativelyUnlessOdbcIsAsked) {
  // The connection's own Backend= wins over db.backend: native against a site value of odbc gives
  // sqlite. CB=1 names no backend, so the site's odbc holds there, even with its trailing blank.
  struct Case {
    const char* conn_data;
    const char* site;  // db.backend
    const char* backend;
  } cases[] = {
      {"", "", "sqlite"},        {"", "auto", "sqlite"},       {"", "native", "sqlite"},
      {"", "odbc", "odbc"},      {"Backend=odbc", "", "odbc"}, {"Backend=native;", "odbc", "sqlite"},
      {"CB=1", "ODBC ", "odbc"},
  };
  // Numbers the connections, and is also the row count wanted after each case: the file lives
  // through the loop and each case commits one row, so the third case must find 3.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.conn_data) + " / " + c.site);
    Settings s;
    s.use_environment(false);
    s.set("db.backend", c.site);
    set_settings(s);
    const std::string name = "C" + std::to_string(++n);
    ASSERT_EQ(QO_DB_Declare_Conn(name, 1), kOk);
    ASSERT_EQ(QO_DB_ConnSetDSName(name, "vtlite"), kOk);
    ASSERT_EQ(QO_DB_ConnSetConnData(name, c.conn_data), kOk);
    ASSERT_EQ(QO_DB_ConnSetTrnInt(name, 1), kOk);
    Handle16 h = kNoHandle;
    ASSERT_EQ(QO_DB_Connect(name, h), kOk) << data::last_diagnostics(h).front().message;
    EXPECT_EQ(data::backend_of(h), c.backend);
    int kind = 0;
    EXPECT_NE(QO_DB_GetDBMS(h, kind), 0);
    // The kind is SQLite through either backend, so code that branches on the DBMS need not know
    // which one serves.
    EXPECT_EQ(kind, kDbmsSQLite);
    Handle16 st = kNoHandle;
    ASSERT_EQ(QO_DB_Declare_StmtEx(h, "P", "S", "", 0, st), kOk);
    ASSERT_EQ(QO_DB_Set_StmtCmdText(st, "CREATE TABLE IF NOT EXISTS t (k INTEGER)"), kOk);
    ASSERT_EQ(QO_DB_StmtExecute(st), kOk);
    ASSERT_EQ(QO_DB_Set_StmtCmdText(st, "INSERT INTO t VALUES (1)"), kOk);
    ASSERT_EQ(QO_DB_StmtExecute(st), kOk);
    ASSERT_EQ(QO_DB_ConnCommit(h), kOk);
    ASSERT_EQ(QO_DB_CloseConnection(h), kOk);
    // The file that the data source names is the one written.
    EXPECT_EQ(testdb::query_plain("DRIVER={SQLite3};Database=" + file_ + ";", "SELECT COUNT(*) FROM t"),
              std::vector<std::string>{std::to_string(n)});
  }
}

// Both SQLite backends keep a committed unit of work through a power loss:
// the write-ahead journal with full synchronisation.
TEST_F(BackendChoice, SqliteFilesGetTheWriteAheadJournalWithFullSync) {
  for (const char* backend : {"native", "odbc"}) {
    SCOPED_TRACE(backend);
    const std::string name = std::string("J") + backend;
    ASSERT_EQ(QO_DB_Declare_Conn(name, 1), kOk);
    ASSERT_EQ(QO_DB_ConnSetDriverName(name, "SQLite3"), kOk);
    ASSERT_EQ(QO_DB_ConnSetConnData(name, "Database=" + file_ + ";Backend=" + backend), kOk);
    Handle16 h = kNoHandle;
    ASSERT_EQ(QO_DB_Connect(name, h), kOk);
    Handle16 st = kNoHandle;
    ASSERT_EQ(QO_DB_Declare_StmtEx(h, "P", "S", "", 0, st), kOk);
    // The level belongs to the connection and is not stored in the file, so it has to be asked
    // through h itself.
    ASSERT_EQ(QO_DB_Set_StmtCmdText(st, "PRAGMA synchronous"), kOk);
    ASSERT_EQ(QO_DB_StmtFetchFirst(st), kOk);
    std::int32_t level = -1;
    int nf = 0;
    ASSERT_EQ(QO_DB_GetColLong(st, 1, level, nf), kOk);
    EXPECT_EQ(level, 2) << "FULL";
    ASSERT_EQ(QO_DB_CloseConnection(h), kOk);
    // The journal mode is stored in the database file, so the new connection still reports wal
    // with the side file gone.
    std::remove((file_ + "-wal").c_str());
    EXPECT_EQ(testdb::query_plain("DRIVER={SQLite3};Database=" + file_ + ";", "PRAGMA journal_mode"),
              std::vector<std::string>{"wal"});
    // The next backend must start from a new file; on this one it would find wal already set and
    // pass without setting it.
    std::remove(file_.c_str());
  }
}

}  // namespace
}  // namespace vt

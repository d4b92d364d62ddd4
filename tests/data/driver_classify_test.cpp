// One classification table run on every real driver: SQL that provokes each
// kind of failure, and the class and decision that must come of it.  Each
// case prints what the driver really reported ("CLASSIFY" lines).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

#include "vt/data/classify.h"
#include "vt/data/qodata.h"
#include "vt/testdb.h"
#include "vt/ui.h"

namespace vt {
namespace {

using testdb::Driver;

struct Outcome {
  Status16 status = kOk;
  Handle16 conn = kNoHandle;
};

class DriverClassify : public testdb::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto ui = std::make_unique<ui::ScriptedUi>();
    ui_ = ui.get();
    ui_scope_ = std::make_unique<ui::UiScope>(std::move(ui));
    h_ = connect();
    ASSERT_NE(h_, kNoHandle);
    rt().hconn_default = h_;
    ASSERT_EQ(exec(h_, "CREATE TABLE p (id INTEGER PRIMARY KEY)"), kOk) << last_error(h_);
    ASSERT_EQ(exec(h_, "CREATE TABLE ch (id INTEGER, pid INTEGER REFERENCES p (id))"), kOk) << last_error(h_);
    ASSERT_EQ(exec(h_, "CREATE INDEX ch_pid ON ch (pid)"), kOk) << last_error(h_);
    ASSERT_EQ(exec(h_, "INSERT INTO p VALUES (1)"), kOk);
    ASSERT_EQ(QO_DB_ConnCommit(h_), kOk);
  }
  void TearDown() override {
    ui_scope_.reset();
    DbTest::TearDown();
  }

  // A connection named `name` to the test's server with other attributes.
  Outcome connect_with(const char* name, const std::string& conn_data, const std::string& password) {
    EXPECT_EQ(QO_DB_Declare_Conn(name, 1), kOk);
    EXPECT_EQ(QO_DB_ConnSetDriverName(name, db_->odbc_driver()), kOk);
    EXPECT_EQ(QO_DB_ConnSetConnData(name, conn_data), kOk);
    EXPECT_EQ(QO_DB_ConnSetUserId(name, db_->user()), kOk);
    EXPECT_EQ(QO_DB_ConnSetPassword(name, password), kOk);
    Outcome o;
    o.status = QO_DB_Connect(name, o.conn);
    return o;
  }

  Outcome provoke(const std::string& which) {
    const Driver d = GetParam();
    if (which == "duplicate key") return {exec(h_, "INSERT INTO p VALUES (1)"), h_};
    if (which == "missing table") return {exec(h_, "SELECT * FROM nosuch"), h_};
    if (which == "missing index")
      return {exec(h_, testdb::is_mariadb(d) ? "DROP INDEX nosuchidx ON ch" : "DROP INDEX nosuchidx"), h_};
    if (which == "name already used") return {exec(h_, "CREATE TABLE p (id INTEGER)"), h_};
    if (which == "foreign key") return {exec(h_, "INSERT INTO ch VALUES (1, 5)"), h_};
    if (which == "end of data") {
      Handle16 s = kNoHandle;
      EXPECT_EQ(QO_DB_Declare_StmtEx(h_, "P", "EOD", "", 0, s), kOk);
      EXPECT_EQ(QO_DB_Set_StmtCmdText(s, "SELECT id FROM p WHERE id > 1"), kOk);
      return {QO_DB_StmtFetchFirst(s), h_};
    }
    if (which == "row locked") {
      Handle16 b = connect("B");
      EXPECT_EQ(QO_DB_ExecAtConnect(h_, "SET LOCK MODE TO NOT WAIT"), kOk);
      EXPECT_EQ(QO_DB_ExecAtConnect(b, "SET LOCK MODE TO NOT WAIT"), kOk);
      Handle16 sa = kNoHandle, sb = kNoHandle;
      const char* sql = "SELECT id FROM p WHERE id = 1 FOR UPDATE OF id";
      EXPECT_EQ(QO_DB_Declare_StmtEx(h_, "P", "LOCKA", "", 1, sa), kOk);
      EXPECT_EQ(QO_DB_Set_StmtCmdText(sa, sql), kOk);
      EXPECT_EQ(QO_DB_StmtFetchFirst(sa), kOk) << last_error(h_);
      EXPECT_EQ(QO_DB_Declare_StmtEx(b, "P", "LOCKB", "", 1, sb), kOk);
      EXPECT_EQ(QO_DB_Set_StmtCmdText(sb, sql), kOk);
      return {QO_DB_StmtFetchFirst(sb), b};
    }
    if (which == "bad login") {
      if (testdb::is_sqlite(d)) {
        EXPECT_EQ(QO_DB_Declare_Conn("BadLogin", 1), kOk);
        EXPECT_EQ(QO_DB_ConnSetDriverName("BadLogin", "SQLite3"), kOk);
        EXPECT_EQ(QO_DB_ConnSetConnData("BadLogin", "Database=/nonexistent/folder/x.db"), kOk);
        Outcome o;
        o.status = QO_DB_Connect("BadLogin", o.conn);
        return o;
      }
      return connect_with("BadLogin", db_->conn_data(), "not-" + db_->password());
    }
    if (which == "server down") {
      if (testdb::is_sqlite(d)) {  // the database file is gone: something else is in its place
        const std::string path = db_->name() + ".other";
        EXPECT_EQ(testdb::exec_plain("DRIVER={SQLite3};Database=" + path + ";", "CREATE TABLE x (a INTEGER)"), "");
        FILE* f = std::fopen(path.c_str(), "r+b");
        EXPECT_NE(f, nullptr);
        if (f) {
          std::fputs("this is not what a database file holds.......", f);
          std::fclose(f);
        }
        EXPECT_EQ(QO_DB_Declare_Conn("Down", 1), kOk);
        EXPECT_EQ(QO_DB_ConnSetDriverName("Down", "SQLite3"), kOk);
        EXPECT_EQ(QO_DB_ConnSetConnData("Down", "Database=" + path), kOk);
        Outcome o;
        o.status = QO_DB_Connect("Down", o.conn);
        if (o.status == kOk) o.status = exec(o.conn, "SELECT * FROM x");
        return o;
      }
      return connect_with("Down", "Server=127.0.0.1;Port=1;Database=vt;", db_->password());
    }
    if (which == "lost connection") {
      // The server ends the session (as a server that goes away does).
      Handle16 l = connect("L");
      std::string why;
      EXPECT_GE(testdb::end_other_sessions(*db_, &why), 1) << why;
      return {exec(l, "SELECT * FROM p"), l};
    }
    if (which == "deadlock") {
      // Two sessions each holding a row that the other wants, both waiting
      // in the server's normal mode; the library's session is the one the
      // server picks (it looks first on PostgreSQL; it holds less on MariaDB).
      EXPECT_EQ(exec(h_, "CREATE TABLE dl (id INTEGER PRIMARY KEY, v INTEGER)"), kOk) << last_error(h_);
      EXPECT_EQ(exec(h_, "INSERT INTO dl VALUES (1, 0)"), kOk);
      EXPECT_EQ(exec(h_, "INSERT INTO dl VALUES (2, 0)"), kOk);
      EXPECT_EQ(QO_DB_ConnCommit(h_), kOk);
      Handle16 b = connect("D");
      if (testdb::is_postgresql(d)) {
        EXPECT_EQ(QO_DB_ExecAtConnect(b, "SET deadlock_timeout = '50ms'"), kOk) << last_error(b);
        EXPECT_EQ(QO_DB_ConnCommit(b), kOk);
      }
      testdb::PlainSession other(db_->connection_string(), false);
      for (int k = 100; k < 120; ++k) EXPECT_EQ(other.exec("INSERT INTO dl VALUES (" + std::to_string(k) + ", 0)"), "");
      EXPECT_EQ(other.exec("UPDATE dl SET v = 1 WHERE id = 1"), "");
      EXPECT_EQ(exec(b, "UPDATE dl SET v = 2 WHERE id = 2"), kOk) << last_error(b);
      std::thread waits([&] { (void)other.exec("UPDATE dl SET v = 1 WHERE id = 2"); });
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const Outcome o{exec(b, "UPDATE dl SET v = 2 WHERE id = 1"), b};
      // The diagnostics stay; the other session goes on once this one ends.
      (void)QO_DB_ConnRollback(b);
      waits.join();
      (void)other.rollback();
      return o;
    }
    ADD_FAILURE() << "unknown case " << which;
    return {};
  }

  Handle16 h_ = kNoHandle;
  ui::ScriptedUi* ui_ = nullptr;
  std::unique_ptr<ui::UiScope> ui_scope_;
};

TEST_P(DriverClassify, EveryFailureGetsItsClassAndDecision) {
  struct Case {
    const char* which;
    int cls;
    int eop;    // qo_eop after Qo_odbc_mrc (2: the program would end)
    int boxes;  // message boxes shown
    bool servers_only = false;
  } cases[] = {
      {"duplicate key", kClassDuplicateKey, kEopCarryOn, 0},
      {"missing table", kClassNotFound, kEopCarryOn, 1},
      {"missing index", kClassNotFound, kEopCarryOn, 1},
      {"name already used", kClassNameUsed, kEopCarryOn, 1},
      {"foreign key", kClassForeignKey, kEopEnd, 0},
      {"row locked", kClassLocked, kEopRepeat, 0},
      {"end of data", kClassNoRows, kEopCarryOn, 0},
      {"bad login", kClassOther, kEopEnd, 0},
      {"server down", kClassOther, kEopEnd, 0},
      {"deadlock", kClassLocked, kEopRepeat, 0, true},
      {"lost connection", kClassOther, kEopEnd, 0, true},  // the last: it ends every session
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.which);
    if (c.servers_only && testdb::is_sqlite(GetParam())) continue;  // one writer at a time, no server
    const Outcome o = provoke(c.which);
    ASSERT_NE(o.status, kOk);
    ASSERT_NE(o.conn, kNoHandle);
    std::string msg, state;
    std::int32_t native = 0;
    ASSERT_EQ(QO_DB_GetFirstConnError(o.conn, 200, msg, 200, state, native), kOk);
    int kind = 0;
    ASSERT_NE(QO_DB_GetDBMS(o.conn, kind), 0);
    EXPECT_EQ(kind, db_->kind());
    std::cout << "CLASSIFY " << testdb::name_of(GetParam()) << " | " << c.which << " | " << state << " | " << native
              << " | ";
    if (c.eop == kEopEnd) {
      // The decision that ends the program, without ending this one (the
      // abort itself is shown in abort_test.cpp).
      const data::Classified r = data::classify(kind, native == 0 ? -10000 : native, state,
                                                native == 0 ? msg + " SQLState:" + state : msg, "");
      std::cout << r.cls << " | end\n";
      EXPECT_EQ(r, (data::Classified{c.cls, kEopEnd})) << msg;
    } else {
      const std::size_t before = ui_->boxes.size();
      const int cls = Qo_odbc_mrc(o.status, o.conn);
      std::cout << cls << " | " << (rt().qo_eop == kEopRepeat ? "repeat" : "carry on") << "\n";
      EXPECT_EQ(cls, c.cls) << msg;
      EXPECT_EQ(rt().qo_eop, c.eop);
      EXPECT_EQ(static_cast<int>(ui_->boxes.size() - before), c.boxes);
      EXPECT_EQ(rt().qo_dbe, native);
    }
    (void)QO_DB_ConnRollback(h_);
  }
  // The masks silence what they name on every driver (on a session made anew
  // after the lost connection).
  ASSERT_EQ(QO_DB_CloseConnection(h_), kOk);
  ASSERT_EQ(QO_DB_OpenConnection(h_), kOk) << last_error(h_);
  EXPECT_EQ(Qo_odbc_mrc(exec(h_, "CREATE TABLE p (id INTEGER)"), h_, "DAE"), kClassNameUsed);
  EXPECT_EQ(Qo_odbc_mrc(exec(h_, "SELECT * FROM nosuch"), h_, "FNF"), kClassNotFound);
  EXPECT_EQ(rt().qo_eop, kEopCarryOn);
}

VT_TESTDB_INSTANTIATE(DriverClassify);

// A failed connect ends the program with the driver's own text.
class ConnectAbort : public testdb::DbTest {};

TEST_P(ConnectAbort, ServerThatDoesNotAnswerEndsTheProgram) {
  const Driver d = GetParam();
  ASSERT_EQ(QO_DB_Declare_Conn("Default", 1), kOk);
  ASSERT_EQ(QO_DB_ConnSetDriverName("Default", db_->odbc_driver()), kOk);
  ASSERT_EQ(QO_DB_ConnSetConnData("Default", testdb::is_sqlite(d) ? "Database=/nonexistent/folder/x.db"
                                                                  : "Server=127.0.0.1;Port=1;Database=vt"),
            kOk);
  Handle16 h = kNoHandle;
  EXPECT_EXIT(
      {
        const Status16 st = QO_DB_Connect("Default", rt().hconn_default);
        (void)Qo_odbc_mrc(st);
      },
      testing::ExitedWithCode(kExitDataAbort), "Error: +[0-9]+\\. The text for the message is: \".+\" Aborting\\.");
  (void)h;
}

VT_TESTDB_INSTANTIATE(ConnectAbort);

}  // namespace
}  // namespace vt

// Statement groups on the backend that sends them (native PostgreSQL): the
// answers in order with the values of the moment each statement was queued,
// and the rule for an error inside a group.  Elsewhere a connection says it
// sends no groups and refuses to queue.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vt/data/classify.h"
#include "vt/data/group.h"
#include "vt/data/qodata.h"
#include "vt/settings.h"
#include "vt/testdb.h"
#include "vt/ui.h"

namespace vt {
namespace {

using testdb::Driver;

class Group : public testdb::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ui_scope_ = std::make_unique<ui::UiScope>(std::make_unique<ui::ScriptedUi>());
    h_ = connect();
    ASSERT_NE(h_, kNoHandle);
    rt().hconn_default = h_;
    ASSERT_EQ(exec(h_, "CREATE TABLE t (k INTEGER PRIMARY KEY, v VARCHAR(20))"), kOk) << last_error(h_);
    ASSERT_EQ(exec(h_, "INSERT INTO t VALUES (1, 'one')"), kOk);
    ASSERT_EQ(QO_DB_ConnCommit(h_), kOk);
    ins_ = stmt("INS", "INSERT INTO t VALUES (?, ?)");
    get_ = stmt("GET", "SELECT v FROM t WHERE k >= ? ORDER BY k");
  }
  void TearDown() override {
    ui_scope_.reset();
    DbTest::TearDown();
  }
  Handle16 stmt(const char* name, const char* sql) {
    Handle16 s = kNoHandle;
    EXPECT_EQ(QO_DB_Declare_StmtEx(h_, "PTEST", name, "", 1, s), kOk);
    EXPECT_EQ(QO_DB_Set_StmtCmdText(s, sql), kOk);
    return s;
  }
  Status16 queue_insert(data::StatementGroup& g, int k, const char* v) {
    EXPECT_EQ(QO_DB_SetLong(ins_, 1, k), kOk);
    EXPECT_EQ(QO_DB_SetStr(ins_, 2, v, 20), kOk);
    return g.execute(ins_);
  }
  std::vector<std::string> committed() {
    return testdb::query_plain(db_->connection_string(), "SELECT v FROM t ORDER BY k");
  }
  Handle16 h_ = kNoHandle, ins_ = kNoHandle, get_ = kNoHandle;
  std::unique_ptr<ui::UiScope> ui_scope_;
};

TEST_P(Group, AnswersComeInOrderWithTheValuesOfTheirQueuing) {
  data::StatementGroup g(h_);
  if (!data::sends_groups(h_)) {
    EXPECT_NE(queue_insert(g, 2, "two"), kOk) << "a connection that sends no groups refuses to queue";
    EXPECT_EQ(g.size(), 0u);
    return;
  }
  ASSERT_EQ(queue_insert(g, 2, "two"), kOk);
  ASSERT_EQ(QO_DB_SetLong(get_, 1, 1), kOk);
  ASSERT_EQ(g.fetch_first(get_), kOk);  // sees the insert queued before it
  ASSERT_EQ(queue_insert(g, 3, "three"), kOk);
  ASSERT_EQ(QO_DB_SetLong(get_, 1, 9), kOk);
  ASSERT_EQ(g.fetch_first(get_), kOk);  // no row
  ASSERT_EQ(QO_DB_SetLong(get_, 1, 3), kOk);
  ASSERT_EQ(g.fetch_first(get_), kOk);
  EXPECT_EQ(g.size(), 5u);
  RepeatOutcome out;
  ASSERT_EQ(g.send("PTEST", &out), kOk) << last_error(h_);
  EXPECT_EQ(out.tries, 1);
  EXPECT_EQ(g.next(), kOk);  // the first insert
  ASSERT_EQ(g.next(), kOk);  // its rows: one and two
  std::string v;
  int nf = 0;
  ASSERT_EQ(QO_DB_GetColStr(get_, 1, v, nf), kOk);
  EXPECT_EQ(v, "one");
  ASSERT_EQ(QO_DB_StmtFetchNext(get_), kOk);
  ASSERT_EQ(QO_DB_GetColStr(get_, 1, v, nf), kOk);
  EXPECT_EQ(v, "two");
  EXPECT_EQ(QO_DB_StmtFetchNext(get_), kDbNoData) << "the second insert was not yet run when it read";
  EXPECT_EQ(g.next(), kOk);
  EXPECT_EQ(g.next(), kDbNoData);
  ASSERT_EQ(g.next(), kOk);
  ASSERT_EQ(QO_DB_GetColStr(get_, 1, v, nf), kOk);
  EXPECT_EQ(v, "three");
  EXPECT_EQ(g.next(), kDbBadHandle) << "no answer left";
  ASSERT_EQ(QO_DB_ConnCommit(h_), kOk);
  EXPECT_EQ(committed(), (std::vector<std::string>{"one", "two", "three"}));
}

// An error inside a group: nothing of the group stays, the unit of work is
// as it was before it (with the work done before the group), and the
// failure is the statement's own, where the classification reads it.
TEST_P(Group, FailedStatementRollsTheGroupBackAndIsReportedAsItsOwn) {
  if (!data::sends_groups(h_)) GTEST_SKIP() << "this connection sends no groups";
  ASSERT_EQ(exec(h_, "INSERT INTO t VALUES (5, 'before')"), kOk);  // the unit holds work
  data::StatementGroup g(h_);
  ASSERT_EQ(queue_insert(g, 6, "six"), kOk);
  ASSERT_EQ(queue_insert(g, 1, "duplicate"), kOk);
  ASSERT_EQ(queue_insert(g, 7, "seven"), kOk);
  RepeatOutcome out;
  EXPECT_EQ(g.send("PTEST", &out), kDbError);
  EXPECT_EQ(out.end, RepeatEnd::Done);
  EXPECT_EQ(g.failed_item(), 1u);
  EXPECT_EQ(Qo_odbc_mrc(kDbError, h_), kClassDuplicateKey);
  EXPECT_EQ(g.next(), kDbBadHandle) << "a failed group gives no answers";
  // A statement that the server cannot even prepare (a missing table).
  Handle16 missing = stmt("MISSING", "SELECT v FROM no_such_table WHERE k = ?");
  for (int k : {1, 2, 3}) {
    ASSERT_EQ(QO_DB_SetLong(missing, 1, k), kOk);
    ASSERT_EQ(g.fetch_first(missing), kOk);
  }
  EXPECT_EQ(g.send("PTEST", &out), kDbError);
  EXPECT_EQ(g.failed_item(), 0u);
  EXPECT_EQ(Qo_odbc_mrc(kDbError, h_), kClassNotFound);
  // The unit goes on: one by one, as the program then does.
  ASSERT_EQ(QO_DB_SetLong(ins_, 1, 6), kOk);
  ASSERT_EQ(QO_DB_SetStr(ins_, 2, "six", 20), kOk);
  EXPECT_EQ(QO_DB_StmtExecute(ins_), kOk) << last_error(h_);
  ASSERT_EQ(QO_DB_ConnCommit(h_), kOk);
  EXPECT_EQ(committed(), (std::vector<std::string>{"one", "before", "six"}));
}

// A lock conflict inside a group: the group is sent again, after a pause,
// until the other session lets the row go; with a bound of 0 while the unit
// holds locks, the repeat gives up instead.
TEST_P(Group, LockConflictSendsTheGroupAgainUnderTheRepeatRule) {
  if (!data::sends_groups(h_)) GTEST_SKIP() << "this connection sends no groups";
  ASSERT_EQ(QO_DB_ExecAtConnect(h_, "SET LOCK MODE TO NOT WAIT"), kOk);
  Handle16 upd = stmt("UPD", "UPDATE t SET v = ? WHERE k = 1");
  for (const char* bound : {"600", "0"}) {
    SCOPED_TRACE(bound);
    Settings s;
    s.use_environment(false);
    s.set("db.lock_bound", bound);
    set_settings(s);
    ASSERT_EQ(exec(h_, std::string("INSERT INTO t VALUES (") + (bound[0] == '0' ? "9" : "8") + ", 'x')"), kOk)
        << last_error(h_);  // the unit holds locks
    testdb::PlainSession other(db_->connection_string(), false);
    ASSERT_EQ(other.exec("UPDATE t SET v = 'other' WHERE k = 1"), "");
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      (void)other.commit();
    });
    data::StatementGroup g(h_);
    EXPECT_EQ(QO_DB_SetStr(upd, 1, "mine", 20), kOk);
    EXPECT_EQ(g.execute(upd), kOk);
    RepeatOutcome out;
    const Status16 st = g.send("PTEST", &out);
    release.join();
    if (std::string(bound) == "600") {
      EXPECT_EQ(st, kOk) << last_error(h_);
      EXPECT_GT(out.tries, 1);
      EXPECT_EQ(out.end, RepeatEnd::Done);
      ASSERT_EQ(QO_DB_ConnCommit(h_), kOk);
      EXPECT_EQ(committed().front(), "mine");
    } else {
      EXPECT_NE(st, kOk);
      EXPECT_EQ(out.end, RepeatEnd::GaveUp);
      EXPECT_EQ(Qo_odbc_mrc(st, h_, "ULCK"), kClassLocked);
      ASSERT_EQ(QO_DB_ConnRollback(h_), kOk);
    }
  }
  set_settings(Settings());
}

VT_TESTDB_INSTANTIATE(Group);

}  // namespace
}  // namespace vt

// The orderly end of the program on fatal data errors (death tests: the
// process really ends, with the data-abort exit status).
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdio>

#include "vt/data/classify.h"
#include "vt/data/qodata.h"
#include "vt/latin1.h"
#include "vt/lifecycle.h"
#include "vt/testdb.h"
#include "vt/ui.h"

namespace vt {
namespace {

// Writes every box to standard error with its title, icon and buttons, so
// that the parent of a death test can read what the user saw.
class StderrUi : public ui::ScriptedUi {
 public:
  ui::Answer message_box(const ui::MessageBox& box) override {
    std::fprintf(stderr, "BOX[%s|icon %d|buttons %d] %s\n", box.title.c_str(), static_cast<int>(box.icon),
                 static_cast<int>(box.buttons), latin1_to_utf8(box.text).c_str());
    return box.default_answer();
  }
};

// Installs the box writer and a shutdown hook that says what state the
// library and the context were in when the hooks ran.
void prepare_child() {
  (void)ui::install(std::make_unique<StderrUi>());
  on_shutdown("abort-test", [] {
    rlimit core{};
    (void)getrlimit(RLIMIT_CORE, &core);
    std::fprintf(stderr, "HOOK library %s, qoconnected %d, device %s, core limit %lu, dumpable %d\n",
                 data::connection_handle("Default") == kNoHandle ? "ended" : "alive", rt().qoconnected ? 1 : 0,
                 rt().qo_dvc.c_str(), static_cast<unsigned long>(core.rlim_cur), prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
  });
}

class Abort : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QO_DB_Init(0), kOk);
    ASSERT_EQ(QO_DB_Declare_Conn("Default", 1), kOk);
    rt().qoconnected = true;
    rt().qo_dvc = "PRN";
  }
  void TearDown() override { (void)QO_DB_End(); }
  Handle16 conn(const char* driver) {
    EXPECT_EQ(QO_DB_ConnSetDriverName("Default", driver), kOk);
    return rt().hconn_default = data::connection_handle("Default");
  }
  ContextScope ctx_;
};

TEST_F(Abort, MessageThenLibraryEndedThenHooksThenExit) {
  EXPECT_EXIT(
      {
        prepare_child();
        qo_csabn("Cannot go on.");
      },
      testing::ExitedWithCode(kExitDataAbort),
      "BOX\\[Veltrana\\|icon 48\\|buttons 0\\] Cannot go on\\. Aborting\\.\nHOOK library ended, qoconnected 0, device "
      "SCR, core limit 0, dumpable 0");
}

TEST_F(Abort, EmptyMessageShowsNothing) {
  EXPECT_EXIT(
      {
        prepare_child();
        qo_csabn("");
      },
      testing::ExitedWithCode(kExitDataAbort), "^HOOK library ended");
}

TEST_F(Abort, NegativeConnectionHandleEndsTheProgramWhateverTheStatus) {
  EXPECT_EXIT(
      {
        prepare_child();
        (void)Qo_odbc_mrc(kOk, Handle16(-1));
      },
      testing::ExitedWithCode(kExitDataAbort), "\\] Invalid connection handle\\. \\(        -1\\) Aborting\\.");
}

TEST_F(Abort, NativeZeroWithTextIsFatalAndShowsAsterisks) {
  Handle16 h = conn("SQL Server");
  ASSERT_EQ(data::record_failure(h, {{"HY000", 0, "General error  "}}), kDbError);
  EXPECT_EXIT(
      {
        prepare_child();
        (void)Qo_odbc_mrc(kDbError);
      },
      testing::ExitedWithCode(kExitDataAbort),
      "\\] Error:\\*\\*\\*\\*\\*\\. The text for the message is: \"General error   SQLState:HY000\" Aborting\\.");
}

TEST_F(Abort, FailureWithoutAnyDiagnostic) {
  Handle16 h = conn("Informix");
  ASSERT_EQ(data::record_failure(h, {{"", 0, ""}}), kDbError);
  EXPECT_EXIT(
      {
        prepare_child();
        (void)Qo_odbc_mrc(kDbError);
      },
      testing::ExitedWithCode(kExitDataAbort),
      "\\] An error has ocurred\\. There is no information to display\\.\\(         0        -1\\) Aborting\\.");
}

TEST_F(Abort, UnknownDbmsKind) {
  Handle16 h = conn("nosuchdriver");
  ASSERT_EQ(data::record_failure(h, {{"IM002", 7, "  no driver  "}}), kDbError);
  EXPECT_EXIT(
      {
        prepare_child();
        (void)Qo_odbc_mrc(kDbError);
      },
      testing::ExitedWithCode(kExitDataAbort),
      "\\] Could not get DBMS information\\.\\(no driverIM002         7        -1\\) Aborting\\.");
}

TEST_F(Abort, LibraryEndedEarlierByQoOdbcRc) {
  // Qo_odbc_rc ends the library on a failure; the next classified call finds
  // no DBMS behind the handle and ends the program.
  Handle16 h = conn("Informix");
  Qo_odbc_rc(kDbError, "PKKCLOGFECHA");
  EXPECT_EXIT(
      {
        prepare_child();
        (void)Qo_odbc_mrc(QO_DB_StmtFetchNext(0), h);
      },
      testing::ExitedWithCode(kExitDataAbort), "\\] Could not get DBMS information\\.\\(\\[vt-data\\]The data-access");
}

// A fatal failure of a real driver: a foreign-key value without a parent row.
class AbortOnDriver : public testdb::DbTest {};

TEST_P(AbortOnDriver, ForeignKeyViolationEndsTheProgramWithTheServersText) {
  Handle16 h = connect();
  ASSERT_NE(h, kNoHandle);
  rt().hconn_default = h;
  rt().qoconnected = true;
  ASSERT_EQ(exec(h, "CREATE TABLE p (id INTEGER PRIMARY KEY)"), kOk) << last_error(h);
  ASSERT_EQ(exec(h, "CREATE TABLE ch (id INTEGER, pid INTEGER REFERENCES p (id))"), kOk) << last_error(h);
  ASSERT_EQ(QO_DB_ConnCommit(h), kOk);
  const char* native = testdb::is_sqlite(GetParam()) ? "   19" : testdb::is_postgresql(GetParam()) ? "    1" : " 1452";
  EXPECT_EXIT(
      {
        (void)ui::install(std::make_unique<StderrUi>());
        (void)Qo_odbc_mrc(exec(h, "INSERT INTO ch VALUES (1, 5)"));
      },
      testing::ExitedWithCode(kExitDataAbort),
      std::string("\\] Error:") + native +
          "\\. The text for the message is: \".*(FOREIGN KEY|foreign key).*\" Aborting");
}

VT_TESTDB_INSTANTIATE(AbortOnDriver);

}  // namespace
}  // namespace vt

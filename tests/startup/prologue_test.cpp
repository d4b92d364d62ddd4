// The prologue and epilogue on a real database of each driver, reached the
// way an installation reaches it: through the settings, the data source
// "kel", or the embedded default.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "batchfix.h"
#include "vt/context.h"
#include "vt/data/classify.h"
#include "vt/data/connection.h"
#include "vt/data/qodata.h"
#include "vt/messages/errtrap.h"
#include "vt/registry.h"
#include "vt/settings.h"
#include "vt/startup/prologue.h"
#include "vt/startup/savedvars.h"
#include "vt/testdb.h"
#include "vt/ui.h"

using namespace batchtest;
namespace fs = std::filesystem;

namespace {

// A scratch folder of the test.
struct Folder {
  fs::path path = fs::temp_directory_path() / ("vt-startup-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  Folder() { fs::create_directories(path); }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Settings pointing the data store "Default" at a test database.
vt::Settings settings_for(const vt::testdb::Database& db) {
  vt::Settings s;
  s.use_environment(false);
  s.set("db.driver", db.odbc_driver());
  s.set("db.options", db.conn_data());
  s.set("db.user", db.user());
  s.set("db.password", db.password());
  return s;
}

class Prologue : public vt::testdb::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    auto s = std::make_unique<vt::ui::ScriptedUi>();
    ui_ = s.get();
    ui_scope_ = std::make_unique<vt::ui::UiScope>(std::move(s));
  }
  void TearDown() override {
    ui_scope_.reset();
    vt::set_settings(vt::Settings());
    DbTest::TearDown();
  }
  vt::ui::ScriptedUi* ui_ = nullptr;
  std::unique_ptr<vt::ui::UiScope> ui_scope_;
};

}  // namespace

TEST_P(Prologue, ConnectsDefaultAndPreparesTheRunTime) {
  vt::set_settings(settings_for(*db_));
  Folder work;
  vt::ProgramStart start;
  start.program_path = "/opt/veltrana/akkclogfecha";
  start.working_folder = work.path.string();
  auto& c = vt::rt();
  c.set.hours = 12;
  vt::prologue(start);

  EXPECT_TRUE(c.qoconnected);
  EXPECT_GE(c.hconn_default, 0);
  EXPECT_FALSE(c.QOReadEvents);
  EXPECT_EQ(c.qo_mnu_tit, "Veltrana");
  EXPECT_EQ(c.qo_mnu_fil, "kkclogfecha");
  EXPECT_EQ(c.qo_curr_main, "/opt/veltrana/akkclogfecha");
  EXPECT_EQ(c.qo_msgl, "spa");
  EXPECT_EQ(c.qo_sfont, 13) << "the headless screen is 1024 pixels wide";
  EXPECT_EQ(c.set.order(), vt::DateOrder::DMY);
  EXPECT_EQ(c.set.hours, 24);
  EXPECT_EQ(c.set.rollover, 40);
  EXPECT_TRUE(vt::error_trap_installed());
  EXPECT_GT(c.qosx, 0);
  EXPECT_GT(c.qosy, 0);
  const auto m = ui_->font_metrics(c.qo_font, 13, false);
  EXPECT_EQ(c.qo_ccoorx, std::floor(1024 / m.avg_width) / 2 - 15) << "no QO_posky.DAT: the computed centre";

  // The connection works and the epilogue commits it.
  vt::Handle16 s = vt::kNoHandle;
  ASSERT_EQ(vt::QO_DB_Declare_StmtEx(c.hconn_default, "T", "T1", "", 1, s), vt::kOk);
  ASSERT_EQ(vt::QO_DB_Set_StmtCmdText(s, "CREATE TABLE T_EPILOGUE (N INTEGER)"), vt::kOk);
  ASSERT_EQ(vt::QO_DB_StmtExecute(s), vt::kOk) << last_error(c.hconn_default);
  ASSERT_EQ(vt::QO_DB_Declare_StmtEx(c.hconn_default, "T", "T2", "", 1, s), vt::kOk);
  ASSERT_EQ(vt::QO_DB_Set_StmtCmdText(s, "INSERT INTO T_EPILOGUE (N) VALUES (42)"), vt::kOk);
  ASSERT_EQ(vt::QO_DB_StmtExecute(s), vt::kOk) << last_error(c.hconn_default);
  vt::epilogue();
  PlainConn plain(db_->connection_string());
  EXPECT_EQ(plain.rows("SELECT N FROM T_EPILOGUE"), std::vector<std::string>{"42"});

  // A program started from this one applies the conventions only.
  const vt::Handle16 h = c.hconn_default;
  c.set.hours = 12;
  c.qo_mnu_tit = "Otro";
  vt::prologue(start);
  EXPECT_EQ(c.hconn_default, h) << "no new connection";
  EXPECT_EQ(c.set.hours, 24);
  EXPECT_EQ(c.qo_mnu_tit, "Otro") << "the set-up is not done again";
}

TEST_P(Prologue, SavedVariablesReplaceTheComputedAnchors) {
  vt::set_settings(settings_for(*db_));
  Folder work;
  {
    std::ofstream f(work.path / vt::kSavedVariablesFile);
    f << "* anchors of this installation\nqo_ccoorx = 12\nqo_rcoory = 3.5\nqo_sfont = 8\n";
  }
  vt::ProgramStart start;
  start.working_folder = work.path.string();
  vt::prologue(start);
  auto& c = vt::rt();
  EXPECT_EQ(c.qo_ccoorx, 12);
  EXPECT_EQ(c.qo_rcoory, 3.5);
  EXPECT_EQ(c.qo_sfont, 8);
  // qosx / qosy follow the restored font size.
  EXPECT_EQ(c.qosy, ui_->font_metrics(c.qo_font, 8, false).height);
}

// The data-access library's connection objects reach the start-up routines
// by name: a data store "Default" attaches to the prologue's connection.
TEST_P(Prologue, DataStoreDefaultAttachesToTheProloguesConnection) {
  vt::set_settings(settings_for(*db_));
  vt::prologue();
  ASSERT_TRUE(vt::handlers().has("qodclcon"));
  ASSERT_TRUE(vt::handlers().has("qoinises"));
  auto store = vt::GetDataStore("  Default ");
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->ErrCode(), 0) << store->ErrDescription();
  EXPECT_EQ(store->ConnHnd(), vt::rt().hconn_default);
  EXPECT_EQ(store->DatastoreName(), "Default");
  // qoinises of another connection name does nothing; of "DEFAULT" it runs
  // the lock mode again on the live connection, which keeps working.
  vt::qoinises("Other");
  vt::qoinises("DEFAULT");
  EXPECT_EQ(vt::rt().qo_eop, 0);
  vt::Handle16 s = vt::kNoHandle;
  ASSERT_EQ(vt::QO_DB_Declare_StmtEx(vt::rt().hconn_default, "T", "T1", "", 1, s), vt::kOk);
  ASSERT_EQ(vt::QO_DB_Set_StmtCmdText(s, "CREATE TABLE T_AFTER (N INTEGER)"), vt::kOk);
  EXPECT_EQ(vt::QO_DB_StmtExecute(s), vt::kOk) << last_error(vt::rt().hconn_default);
}

// A connection that cannot be made ends the process through the abort:
// the message, then a non-zero exit status.
TEST_P(Prologue, FailedConnectionEndsThroughTheAbort) {
  vt::Settings s = settings_for(*db_);
  if (vt::testdb::is_sqlite(GetParam())) s.set("db.options", "Database=/nonexistent/folder/x.db;NoCreat=1;");
  else s.set("db.password", "wrong-" + db_->password());
  EXPECT_EXIT(
      {
        vt::set_settings(s);
        vt::prologue();
        std::exit(0);
      },
      ::testing::ExitedWithCode(vt::kExitDataAbort), "");
}

VT_TESTDB_INSTANTIATE(Prologue);

// The data store "Default" as unixODBC resolves the data source "kel", and
// the embedded SQLite file when there is none.
class DataStoreSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_scope_ = std::make_unique<vt::ui::UiScope>(std::make_unique<vt::ui::ScriptedUi>());
    const char* old = std::getenv("ODBCINI");
    if (old) old_odbcini_ = old;
  }
  void TearDown() override {
    (void)vt::QO_DB_End();
    if (old_odbcini_.empty()) ::unsetenv("ODBCINI");
    else ::setenv("ODBCINI", old_odbcini_.c_str(), 1);
    vt::set_settings(vt::Settings());
    ui_scope_.reset();
  }
  vt::ContextScope ctx_;
  std::unique_ptr<vt::ui::UiScope> ui_scope_;
  std::string old_odbcini_;
  Folder folder_;
};

TEST_F(DataStoreSqlite, WithoutKelTheEmbeddedFileIsCreatedAndUsed) {
  const fs::path ini = folder_.path / "odbc.ini";
  std::ofstream(ini) << "[other]\nDriver=SQLite3\nDatabase=/nonexistent.db\n";
  ::setenv("ODBCINI", ini.c_str(), 1);
  ASSERT_FALSE(vt::data_source_defined("kel"));
  const fs::path file = folder_.path / "data" / "veltrana" / "veltrana.db";
  vt::Settings s;
  s.use_environment(false);
  s.set("db.sqlite_file", file.string());
  vt::set_settings(s);
  const mode_t old_mask = ::umask(022);
  vt::prologue();
  ::umask(old_mask);
  EXPECT_TRUE(vt::rt().qoconnected);
  EXPECT_GE(vt::rt().hconn_default, 0);
  int kind = 0;
  EXPECT_NE(vt::QO_DB_GetDBMS(vt::rt().hconn_default, kind), 0);
  EXPECT_EQ(kind, vt::kDbmsSQLite);
  EXPECT_TRUE(fs::exists(file)) << "the folder and the file are made";
  // The company's data are the user's alone, whatever the umask lets through.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const fs::path& dir : {file.parent_path(), file.parent_path().parent_path()}) {
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
}

TEST_F(DataStoreSqlite, KelDefinedInTheOdbcIniIsUsed) {
  const fs::path db = folder_.path / "kel.db";
  const fs::path ini = folder_.path / "odbc.ini";
  std::ofstream(ini) << "[kel]\nDriver=SQLite3\nDatabase=" << db.string() << "\n";
  ::setenv("ODBCINI", ini.c_str(), 1);
  ASSERT_TRUE(vt::data_source_defined("KEL"));
  vt::Settings s;
  s.use_environment(false);
  s.set("db.sqlite_file", (folder_.path / "not-this.db").string());
  vt::set_settings(s);
#if defined(__SANITIZE_ADDRESS__)
  // The SQLite ODBC driver does not free the data source attributes it reads
  // from the odbc.ini when it connects by data source name (its own leak,
  // reported from the driver after it is unloaded).
  __lsan_disable();
#endif
  vt::prologue();
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  ASSERT_GE(vt::rt().hconn_default, 0);
  vt::Handle16 st = vt::kNoHandle;
  ASSERT_EQ(vt::QO_DB_Declare_StmtEx(vt::rt().hconn_default, "T", "T1", "", 1, st), vt::kOk);
  ASSERT_EQ(vt::QO_DB_Set_StmtCmdText(st, "CREATE TABLE IN_KEL (N INTEGER)"), vt::kOk);
  ASSERT_EQ(vt::QO_DB_StmtExecute(st), vt::kOk);
  vt::epilogue();
  EXPECT_TRUE(fs::exists(db));
  EXPECT_FALSE(fs::exists(folder_.path / "not-this.db"));
  PlainConn plain("DRIVER={SQLite3};Database=" + db.string() + ";");
  EXPECT_EQ(plain.rows("SELECT COUNT(*) FROM IN_KEL"), std::vector<std::string>{"0"});
}

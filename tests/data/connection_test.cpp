// Connection objects and data stores, on a real SQLite connection described
// the way start-up describes "Default" (data source "kel", served through the
// settings by the SQLite driver).
#include <gtest/gtest.h>

#include "vt/data/connection.h"
#include "vt/data/qodata.h"
#include "vt/registry.h"
#include "vt/settings.h"
#include "vt/testdb.h"
#include "vt/ui.h"

namespace vt {
namespace {

class DataStore : public testing::Test {
 protected:
  // The settings must be in place before a test asks for a data store, because the connection is
  // opened at that moment. The handlers only get registered here; the library itself is started
  // when qodclcon runs.
  void SetUp() override {
    db_ = testdb::Database::create(testdb::Driver::SQLite);
    ASSERT_TRUE(db_);
    Settings s;
    s.use_environment(false);
    s.set("db.driver", "SQLite3");
    s.set("db.database", db_->name());
    set_settings(s);
    auto ui = std::make_unique<ui::ScriptedUi>();
    ui_ = ui.get();
    ui_scope_ = std::make_unique<ui::UiScope>(std::move(ui));
    // The start-up routines, as the start-up module registers them.
    handlers_.add("qodclcon", [this](Args&) {
      // Counts the runs, so a test can prove that a second data store did not declare the
      // connection again.
      ++declared_;
      (void)QO_DB_Init(0);
      (void)QO_DB_Declare_Conn("Default", 1);
      (void)QO_DB_ConnSetDSName("Default", "kel");
      (void)QO_DB_ConnSetPrompt("Default", 3);
      (void)QO_DB_ConnSetIsolation("Default", 1);
      (void)QO_DB_ConnSetConnData("Default", ";CB=1");
      // The results of the calls above are ignored; if a declaration fails, the test sees it as an
      // attach error.
      return Value();
    });
    handlers_.add("qoprecon", [](Args&) {
      (void)QO_DB_ConnSetTrnInt("Default", 1);
      return Value();
    });
    // Keeps the name passed for each session start, in order. It stays empty when an attach fails.
    handlers_.add("qoinises", [this](Args& a) {
      inises_.push_back(a.at(0).text());
      return Value();
    });
  }
  // The library is ended first, while the database still exists: db_ is a member and is destroyed
  // only after this method.
  void TearDown() override {
    (void)QO_DB_End();
    // Settings are shared by the whole program, so the defaults are put back for the tests that
    // follow.
    set_settings(Settings());
    ui_scope_.reset();
  }
  ContextScope ctx_;
  // The handlers capture this and use declared_ and inises_, so they may be called only while the
  // fixture is alive.
  ScopedHandlers handlers_;
  std::unique_ptr<testdb::Database> db_;
  ui::ScriptedUi* ui_ = nullptr;
  std::unique_ptr<ui::UiScope> ui_scope_;
  int declared_ = 0;
  std::vector<std::string> inises_;
};

// The first GetDataStore runs the start-up routines, connects and fills hconn_default, qoconnected
// and the collection in qodatarc. The second finds the name already known and takes over the same
// handle, so both counters stay at one.
TEST_F(DataStore, GetDataStoreAttachesConnectingOnFirstUseOnly) {
  // The blanks around the name are dropped; DatastoreName below returns it bare.
  auto a = GetDataStore("  Default ");
  ASSERT_EQ(a->ErrCode(), 0) << a->ErrDescription();
  EXPECT_EQ(a->ErrDescription(), "No Error");
  EXPECT_NE(a->ConnHnd(), kNoHandle);
  EXPECT_EQ(a->DatastoreName(), "Default");
  EXPECT_EQ(a->class_name(), "QoDbConnection");
  EXPECT_EQ(rt().hconn_default, a->ConnHnd());
  EXPECT_TRUE(rt().qoconnected);
  EXPECT_EQ(declared_, 1);
  EXPECT_EQ(inises_, std::vector<std::string>{"Default"});
  EXPECT_TRUE(rt().qodatarc.object_as<ArrayCollection>());
  // The second object reuses the library's handle: no new connection.
  auto b = GetDataStore("Default");
  EXPECT_EQ(b->ConnHnd(), a->ConnHnd());
  EXPECT_EQ(declared_, 1);
  EXPECT_EQ(inises_.size(), 1u);
  // The connection works.
  Handle16 s = kNoHandle;
  // Runs a real query over the handle, since the checks so far would also pass for a handle that
  // leads nowhere.
  ASSERT_EQ(QO_DB_Declare_StmtEx(a->ConnHnd(), "P", "S", "", 0, s), kOk);
  ASSERT_EQ(QO_DB_Set_StmtCmdText(s, "SELECT 1"), kOk);
  EXPECT_EQ(QO_DB_StmtFetchFirst(s), kOk);
  EXPECT_TRUE(ui_->boxes.empty());
}

// Each property is a pair of overloads: with an argument it writes, without one it reads. The
// first values come from the qodclcon handler, which gives no driver name, so that one is empty.
TEST_F(DataStore, PropertiesReadAndWriteThroughTheLibrary) {
  auto c = GetDataStore("Default");
  ASSERT_EQ(c->ErrCode(), 0);
  EXPECT_EQ(c->OdbcDatasourceName(), "kel");
  EXPECT_EQ(c->ConnectionData(), ";CB=1");
  EXPECT_EQ(c->ShowPrompt(), 3);
  EXPECT_EQ(c->OdbcDriverName(), "");
  c->UserName("operador");
  c->UserPassword("s3cret");
  c->OdbcFileDatasourceName("x.dsn");
  c->ShowPrompt(0);
  EXPECT_EQ(c->UserName(), "operador");
  EXPECT_EQ(c->UserPassword(), "s3cret");
  EXPECT_EQ(c->OdbcFileDatasourceName(), "x.dsn");
  EXPECT_EQ(c->ShowPrompt(), 0);
  std::string v;
  // Read past the object, straight from the library, to show that the setter stored the value
  // there and not in a field of its own.
  ASSERT_EQ(QO_DB_ConnGetUserId("Default", v, 100), kOk);
  EXPECT_EQ(v, "operador");
  // A long value comes back as the buffer of 100 holds it.
  c->ConnectionData(std::string(150, 'z'));
  // One place of the 100 goes to the closing null, so 99 of the 150 characters come back, and the
  // cut is not reported as an error.
  EXPECT_EQ(c->ConnectionData(), std::string(99, 'z'));
  EXPECT_EQ(c->ErrCode(), 0);
  // Plain values.
  c->JdbcDriverName = "x";
  c->UseCustomJdbcUrl = 1;
  EXPECT_EQ(c->JdbcDriverName, "x");
}

// GetDataStore returns an object even when the attach fails, so callers must look at ErrCode. The
// order of the checks matters: code 3 describes the attach, and the first property read on the
// unattached object replaces it with code 2.
TEST_F(DataStore, FailedAttachLeavesAnObjectThatSaysSo) {
  auto c = GetDataStore("Nope");  // no such connection in the library
  EXPECT_EQ(c->ErrCode(), 3);
  EXPECT_EQ(c->ErrDescription(), "Internal error: Function call failed");
  EXPECT_EQ(c->ConnHnd(), kNoHandle);
  EXPECT_EQ(c->DatastoreName(), "");
  EXPECT_EQ(c->UserName(), "");
  EXPECT_EQ(c->ErrCode(), 2);
  EXPECT_EQ(c->ErrDescription(), "No Qorvane datastore atteched");
  // Without an attached store a write is dropped and a read gives an empty string or 0.
  c->UserName("ignored");
  EXPECT_EQ(c->ShowPrompt(), 0);
  EXPECT_EQ(c->Connect(), 2);
  EXPECT_EQ(c->Disconnect(), 2);
  EXPECT_FALSE(c->TestAttached());
  std::string v;
  ASSERT_NE(QO_DB_ConnGetUserId("Nope", v, 100), kOk);  // nothing was written anywhere
  EXPECT_TRUE(inises_.empty());
}

// Blanks alone count as an empty name, and GetDataStore and InitDbConn report it in the same way.
TEST_F(DataStore, EmptyNameIsABadDatastoreName) {
  auto c = GetDataStore("   ");
  EXPECT_EQ(c->ErrCode(), 4);
  EXPECT_EQ(c->ErrDescription(), "Bad Datastore name");
  EXPECT_EQ(c->ConnHnd(), kNoHandle);
  QoDbConnection d;
  d.InitDbConn("");
  EXPECT_EQ(d.ErrDescription(), "Bad Datastore name");
  // ErrDescription follows whatever code was set last. A number without a text of its own, such as
  // 7, gets the same words as code 1.
  struct Code {
    int code;
    const char* text;
  } codes[] = {{-1, "Error connecting to DB"}, {1, "Unknown error"}, {7, "Unknown error"}};
  for (const auto& k : codes) {
    d.ErrCode(k.code);
    EXPECT_EQ(d.ErrDescription(), k.text);
  }
}

// Disconnect makes the name unknown to GetConnId, and Connect brings it back under the handle the
// object holds.
TEST_F(DataStore, ConnectAndDisconnect) {
  auto c = GetDataStore("Default");
  ASSERT_EQ(c->ErrCode(), 0);
  EXPECT_EQ(c->Disconnect(), 0);
  Handle16 h = kNoHandle;
  EXPECT_NE(QO_DB_GetConnId("Default", h), kOk);
  EXPECT_EQ(c->Connect(), 0);
  EXPECT_EQ(QO_DB_GetConnId("Default", h), kOk);
  EXPECT_EQ(h, c->ConnHnd());
  // A connection that cannot be opened again.
  EXPECT_EQ(c->Disconnect(), 0);
  // The path does not exist, and the settings set next leave out db.database, so opening fails and
  // Connect returns -1, the code for a connection error.
  c->ConnectionData("Database=/nonexistent/folder/x.db");
  Settings s;
  s.use_environment(false);
  s.set("db.driver", "SQLite3");
  set_settings(s);
  EXPECT_EQ(c->Connect(), -1);
}

// Ventas goes into the variable HConn_Ventas, which is found in any letter case, while Default
// goes into the fixed hconn_default. Declaring the variable also sets qoconnected.
TEST_F(DataStore, ConnectionVariableIsNamedAfterTheStore) {
  QoDbConnection c;
  rt().qoconnected = false;
  c.DclConnVar("Ventas", 5);
  EXPECT_TRUE(rt().qoconnected);
  ASSERT_TRUE(rt().get_var("HConn_Ventas").has_value());
  EXPECT_EQ(rt().get_var("hconn_ventas")->number(), 5);
  c.DclConnVar("Default", 3);
  EXPECT_EQ(rt().hconn_default, 3);
}

TEST_F(DataStore, MissingStartUpRoutineIsShownAndTheAttachGoesOn) {
  handlers().remove("qodclcon");
  auto c = GetDataStore("Default");
  EXPECT_EQ(c->ErrCode(), 3);  // nothing declared the connection
  // At least one box, since later steps of the attach may add their own; what matters is that the
  // missing routine is named first.
  ASSERT_GE(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Unknown routine: qodclcon");
}

// The collection keeps one empty slot at its end, so a new one has size 1 and each new id adds
// one. Setting a known id changes its number and leaves the size alone; -1 means not found.
TEST(ArrayCollectionTest, IdsMapToNumbersUnderTheRunTimesComparison) {
  ContextScope ctx;
  ArrayCollection a;
  EXPECT_EQ(a.size(), 1);
  EXPECT_EQ(a.Get("x"), -1);
  EXPECT_TRUE(a.Set("abc", 5));
  EXPECT_EQ(a.size(), 2);
  EXPECT_EQ(a.ids().back(), "");
  EXPECT_EQ(a.values().back(), 0);
  EXPECT_EQ(a.Get("abc"), 5);
  EXPECT_TRUE(a.Set("abc", 7));
  EXPECT_EQ(a.size(), 2);
  EXPECT_EQ(a.Get("abc"), 7);
  EXPECT_TRUE(a.Set("xyz", 1));
  EXPECT_EQ(a.size(), 3);
  // With exact comparison off, a stored id that begins with the given one is equal.
  EXPECT_EQ(a.Get("ab"), 7);
  // Under the inexact comparison "ab" is taken for the stored "abc", so this changes that entry to
  // 9 instead of adding one, and the size stays 3.
  EXPECT_TRUE(a.Set("ab", 9));
  EXPECT_EQ(a.Get("abc"), 9);
  EXPECT_EQ(a.size(), 3);
  // The comparison works one way: a given id longer than the stored one does not match.
  EXPECT_EQ(a.Get("abcd"), -1);
  // From here on "ab" and "abc" are different ids, so the next Set adds an entry and "abc" keeps
  // its 9.
  rt().set.exact = true;
  EXPECT_EQ(a.Get("ab"), -1);
  EXPECT_TRUE(a.Set("ab", 4));
  EXPECT_EQ(a.size(), 4);
  EXPECT_EQ(a.Get("ab"), 4);
  EXPECT_EQ(a.Get("abc"), 9);
}

// The second call must keep the existing object; a fresh one would lose the ids already stored.
TEST(ArrayCollectionTest, QodatadcCreatesTheCollectionOnce) {
  ContextScope ctx;
  qodatadc();
  auto first = rt().qodatarc.object_as<ArrayCollection>();
  ASSERT_TRUE(first);
  first->Set("k", 1);
  qodatadc();
  EXPECT_EQ(rt().qodatarc.object_as<ArrayCollection>(), first);
}

}  // namespace
}  // namespace vt

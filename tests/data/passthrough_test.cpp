/*
 * Runs SQL statements through a connection handle and checks the returned statuses, the cursor
 * micursor that queries fill, and what the database then holds. SetUp opens the handle and stores
 * it in the program variable xhandler, which execSQL, beginWork and commitWork need: without it
 * they answer -2. A statement that the database refuses answers -1, and sql_last_error then has a
 * text. plain() reads by the connection string instead of the handle, so it does not rely on the
 * calls under test.
 */
#include <gtest/gtest.h>

#include <string>

#include "vt/context.h"
#include "vt/data/passthrough.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/testdb.h"

namespace {

// Pass-through statements on every test database driver, over a connection
// of their own; results are checked through plain ODBC as well.
class SqlPassThrough : public vt::testdb::DbTest {
 protected:
  // The base SetUp may skip the test or leave db_ null; returning then keeps handle_ at -1, so
  // TearDown has nothing to close.
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || !db_) return;
    handle_ = vt::sqlstringconnect(db_->connection_string());
    ASSERT_GT(handle_, 0) << vt::sql_last_error();
    ASSERT_TRUE(vt::rt().set_var("xhandler", handle_));
  }
  void TearDown() override {
    if (handle_ > 0) (void)vt::sqldisconnect(handle_);
    DbTest::TearDown();
  }
  std::vector<std::string> plain(const std::string& sql) {
    return vt::testdb::query_plain(db_->connection_string(), sql);
  }

  int handle_ = -1;
};

TEST_P(SqlPassThrough, StatementsAndQueriesIntoMicursor) {
  EXPECT_FALSE(vt::isdbf());
  ASSERT_EQ(vt::execSQL("create table art (cod integer, nom varchar(20), fch date, pre decimal(10,2))"), 1)
      << vt::sql_last_error();
  // The escape ends at F1 because o is not a hexadecimal digit; plain() must read this one byte
  // back as the two bytes C3 B1.
  ASSERT_EQ(vt::execSQL("insert into art values (1, 'A\xF1o', '2002-03-05', 12.5)"), 1) << vt::sql_last_error();
  ASSERT_EQ(vt::execSQL("insert into art values (2, null, null, null)"), 1) << vt::sql_last_error();
  EXPECT_EQ(plain("select nom from art where cod = 1"), std::vector<std::string>{"A\xC3\xB1o"})
      << "Latin-1 in the program, UTF-8 in the database";

  // Two result columns are called cod, so the sort goes by position, and the second one becomes
  // COD_2.
  ASSERT_EQ(vt::execSQL("select cod, nom, fch, pre, cod * 2 as doble, nom as cod from art order by 1"), 1)
      << vt::sql_last_error();
  vt::lt::Cursor* c = vt::sql_cursor("MICURSOR");
  ASSERT_NE(c, nullptr);
  std::vector<std::string> names;
  for (const auto& f : c->structure()) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"COD", "NOM", "FCH", "PRE", "DOBLE", "COD_2"}))
      << "column names made into unique field names";
  EXPECT_EQ(c->structure()[1].type, 'C');
  EXPECT_EQ(c->structure()[2].type, 'D');
  EXPECT_TRUE(c->structure()[3].is_numeric());
  ASSERT_EQ(c->reccount(), 2);
  ASSERT_TRUE(c->go_top());
  EXPECT_EQ(c->value("cod")->number(), 1);
  EXPECT_EQ(vt::rtrim(c->value("nom")->text()), "A\xF1o");
  EXPECT_EQ(c->value("pre")->number(), 12.5);
  EXPECT_EQ(c->value("fch")->date(), vt::Date::ymd(2002, 3, 5)) << c->value("fch")->debug();
  EXPECT_EQ(c->value("doble")->number(), 2);
  EXPECT_EQ(vt::rtrim(c->value("cod_2")->text()), "A\xF1o");
  // The null columns of row 2 must arrive as nulls, not as blanks or zeros.
  ASSERT_TRUE(c->skip());
  EXPECT_TRUE(c->value("nom")->is_null());
  EXPECT_TRUE(c->value("pre")->is_null());
  EXPECT_TRUE(c->value("fch")->is_null());

  // a prepared statement runs again with what the table holds then
  ASSERT_EQ(vt::prepareSQL("select count(*) as n from art"), 1) << vt::sql_last_error();
  ASSERT_EQ(vt::execSQL(), 1);
  // The cursor is looked up anew on each call, as a query may have replaced it; -1 stands for a
  // missing or empty cursor and cannot be mistaken for a count.
  auto count = [] {
    vt::lt::Cursor* m = vt::sql_cursor("micursor");
    return m && m->go_top() ? m->value(0).number() : -1.0;
  };
  EXPECT_EQ(count(), 2);
  ASSERT_EQ(vt::execSQL("delete from art where cod = 2"), 1);
  EXPECT_EQ(count(), 2) << "a statement without rows keeps the cursor";
  // The delete in between did not displace the prepared statement, which now counts 1 row instead
  // of 2.
  ASSERT_EQ(vt::execSQL(), 1);
  EXPECT_EQ(count(), 1);
}

TEST_P(SqlPassThrough, TheSelectedWorkAreaStaysSelected) {
  vt::lt::Session& s = vt::lt::session();
  auto other = s.create("otra", {*vt::lt::make_field("x", 'C', 5)});
  ASSERT_TRUE(other);
  // Taken after otra exists, so that only the query filling micursor could change it.
  const int area = s.selected();
  ASSERT_EQ(vt::execSQL("select 1 as uno"), 1) << vt::sql_last_error();
  EXPECT_EQ(s.selected(), area);
  EXPECT_TRUE(s.used("micursor"));
  (void)s.close("otra");
  (void)s.close("micursor");
}

TEST_P(SqlPassThrough, FailuresAreNegativeWithTheDiagnostic) {
  EXPECT_EQ(vt::execSQL("select * from no_such_table"), -1);
  EXPECT_NE(vt::sql_last_error(), "");
  EXPECT_EQ(vt::sqlexec(999, std::string_view("select 1")), -2);
  // a result character that Latin-1 cannot hold fails the statement
  ASSERT_EQ(vt::execSQL("create table t (x varchar(10))"), 1);
  // The euro sign goes in by the plain route because Latin-1 has no byte for it.
  ASSERT_EQ(vt::testdb::exec_plain(db_->connection_string(), "insert into t values ('\xE2\x82\xAC')"), "");
  ASSERT_EQ(vt::execSQL("select 'kept' as k"), 1);
  EXPECT_EQ(vt::execSQL("select x from t"), -1);
  EXPECT_NE(vt::sql_last_error().find("22021"), std::string::npos) << vt::sql_last_error();
  ASSERT_NE(vt::sql_cursor("micursor"), nullptr);
  EXPECT_EQ(vt::sql_cursor("micursor")->field_index("K"), 0) << "a failed query leaves the cursor as it was";

  // handle_ stays open, so the -2 answers come from the missing variable alone.
  ASSERT_TRUE(vt::rt().release_var("xhandler"));
  EXPECT_TRUE(vt::isdbf());
  EXPECT_EQ(vt::execSQL("select 1"), -2) << "no legacy connection";
  EXPECT_EQ(vt::beginWork(), -2);
  EXPECT_EQ(vt::commitWork(), -2);
}

TEST_P(SqlPassThrough, UnitsOfWorkAnswerTheirStatementsStatuses) {
  ASSERT_EQ(vt::execSQL("create table mov (n integer)"), 1) << vt::sql_last_error();
  ASSERT_EQ(vt::beginWork(), 1) << vt::sql_last_error();
  ASSERT_EQ(vt::execSQL("insert into mov values (1)"), 1);
  ASSERT_EQ(vt::commitWork(), 1) << vt::sql_last_error();
  EXPECT_EQ(plain("select n from mov"), std::vector<std::string>{"1"}) << "committed";

  ASSERT_EQ(vt::beginWork(true), 1) << vt::sql_last_error();
  ASSERT_EQ(vt::execSQL("insert into mov values (2)"), 1);
  EXPECT_EQ(vt::sqldisconnect(handle_), 1);
  // Keeps TearDown from disconnecting the same handle twice.
  handle_ = -1;
  EXPECT_EQ(plain("select n from mov order by n"), std::vector<std::string>{"1"}) << "closing rolls back";
  EXPECT_EQ(vt::commitWork(), -2) << "the handle is gone";

  // SQLite reports a commit outside a transaction as an error; other databases may accept it, so
  // the check is limited to SQLite.
  if (vt::testdb::is_sqlite(GetParam())) {
    handle_ = vt::sqlstringconnect(db_->connection_string());
    ASSERT_TRUE(vt::rt().set_var("xhandler", handle_));
    EXPECT_EQ(vt::commitWork(), -1) << "no unit of work to commit: the failure is answered";
    EXPECT_NE(vt::sql_last_error(), "");
  }
}

VT_TESTDB_INSTANTIATE(SqlPassThrough);

}  // namespace

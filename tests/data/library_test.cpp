// The statement interface, the dialect layer and the value adapters on every
// real driver (SQLite file, PostgreSQL and MariaDB test servers).
#include <gtest/gtest.h>

#include <chrono>

#include "vt/data/adapters.h"
#include "vt/data/classify.h"
#include "vt/data/qodata.h"
#include "vt/data/repeat.h"
#include "vt/latin1.h"
#include "vt/settings.h"
#include "vt/testdb.h"
#include "vt/ui.h"

namespace vt {
namespace {

using testdb::Driver;

// Drives the statement interface on a real driver for each parameter of the suite: a test
// connects, declares statements, sets parameters by position counted from 1, runs or fetches, and
// then judges status codes, getters and the diagnostics kept on the connection. What really
// reached the database is read through testdb::query_plain, a client of its own, so rows must be
// committed before it can see them. A scripted user interface stands in during each test. The last
// test works without the fixture: it makes its own context and SQLite database and starts and ends
// the library itself.
class Library : public testdb::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so this one has
    // to ask before it goes on.
    if (IsSkipped() || HasFatalFailure()) return;
    ui_scope_ = std::make_unique<ui::UiScope>(std::make_unique<ui::ScriptedUi>());
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp: the interface goes before the base fixture.
    ui_scope_.reset();
    DbTest::TearDown();
  }
  // A MariaDB TIMESTAMP begins in 1970 and could not hold the year 1 values that the date test
  // writes; DATETIME can.
  std::string datetime_type() const { return testdb::is_mariadb(GetParam()) ? "DATETIME" : "TIMESTAMP"; }
  // PostgreSQL knows no type called plain DOUBLE.
  std::string double_type() const { return testdb::is_postgresql(GetParam()) ? "DOUBLE PRECISION" : "DOUBLE"; }
  // A declared statement with its text.
  Handle16 stmt(Handle16 conn, const std::string& name, const std::string& sql, int fetch_size = 0) {
    Handle16 s = kNoHandle;
    // EXPECT and not ASSERT, because ASSERT works only in functions that return nothing. After a
    // failure here the test runs on with whatever handle it has.
    EXPECT_EQ(QO_DB_Declare_StmtEx(conn, "PTEST", name, "", 1, s), kOk);
    EXPECT_EQ(QO_DB_Set_StmtCmdText(s, sql), kOk);
    // With 0 the fetch size is not set at all, so the statement keeps the one it was declared
    // with.
    if (fetch_size > 0) {
      EXPECT_EQ(QO_DB_Set_StmtFetchSize(s, fetch_size), kOk);
    }
    return s;
  }
  // Diagnostics are looked up by connection, not by statement, so this is called right after the
  // failing call, before other work on the connection. The size of 10 counts a terminator, which
  // leaves ample room for the five characters of a SQLSTATE.
  std::string state_of(Handle16 conn) const {
    std::string m, st;
    std::int32_t n = 0;
    (void)QO_DB_GetFirstConnError(conn, 200, m, 10, st, n);
    return st;
  }
  // The driver's or server's own number from the same first record; the end of the rows is told
  // here as 100.
  std::int32_t native_of(Handle16 conn) const {
    std::string m, st;
    std::int32_t n = 0;
    (void)QO_DB_GetFirstConnError(conn, 200, m, 10, st, n);
    return n;
  }
  std::unique_ptr<ui::UiScope> ui_scope_;
};

// The query leaves out key 1, so 22 of the 23 rows come back. The sizes put the end of the rows in
// different places: 1 ends exactly on a block, 7 leaves a last block of one row (3 x 7 + 1), 10
// leaves one of two, and 23 and 50 hold everything in a single short block.
TEST_P(Library, RowsAreStreamedInBlocksOfTheFetchSize) {
  Handle16 h = connect();
  ASSERT_EQ(exec(h, "CREATE TABLE t (k INTEGER PRIMARY KEY, v VARCHAR(10))"), kOk) << last_error(h);
  Handle16 ins = stmt(h, "INS", "INSERT INTO t VALUES (?, ?)");
  for (int k = 1; k <= 23; ++k) {
    ASSERT_EQ(QO_DB_SetLong(ins, 1, k), kOk);
    ASSERT_EQ(QO_DB_SetStr(ins, 2, "v" + std::to_string(k), 10), kOk);
    ASSERT_EQ(QO_DB_StmtExecute(ins), kOk) << last_error(h);
  }
  for (int fetch : {1, 7, 10, 23, 50}) {
    SCOPED_TRACE(fetch);
    // The name carries the fetch size because declaring a known name resets that statement instead
    // of making another.
    Handle16 q = stmt(h, "Q" + std::to_string(fetch), "SELECT k, v FROM t WHERE k >= ? ORDER BY k", fetch);
    ASSERT_EQ(QO_DB_SetLong(q, 1, 2), kOk);
    int seen = 0;
    // An error ends this loop just as the end of the rows does; the count checked after it tells
    // the two apart.
    for (Status16 st = QO_DB_StmtFetchFirst(q); st == kOk; st = QO_DB_StmtFetchNext(q)) {
      std::int32_t k = 0;
      std::string v;
      int nf = -1;
      ASSERT_EQ(QO_DB_GetColLong(q, 1, k, nf), kOk);
      ASSERT_EQ(QO_DB_GetColStr(q, 2, v, nf), kOk);
      // The first row has key 2 while seen is still 0, hence the offset of 2. A row lost or
      // repeated at a block border shows up here.
      EXPECT_EQ(k, seen + 2);
      EXPECT_EQ(v, "v" + std::to_string(seen + 2));
      ++seen;
    }
    EXPECT_EQ(seen, 22);
    // At and after the end: no data, native 100 and 02000, getters leave their values.
    EXPECT_EQ(QO_DB_StmtFetchNext(q), kDbNoData);
    EXPECT_EQ(native_of(h), 100);
    EXPECT_EQ(state_of(h), "02000");
    // No row has the key 77, so a value left over from the last row could not pass for an
    // untouched variable.
    std::int32_t k = 77;
    int nf = 5;
    EXPECT_EQ(QO_DB_GetColLong(q, 1, k, nf), kDbNoData);
    EXPECT_EQ(k, 77);
    EXPECT_EQ(nf, 5);
  }
}

TEST_P(Library, StatementsAreDeclaredOnceAndRunAgainWithNewValues) {
  Handle16 h = connect();
  ASSERT_EQ(exec(h, "CREATE TABLE t (k INTEGER, v INTEGER)"), kOk) << last_error(h);
  ASSERT_EQ(exec(h, "INSERT INTO t VALUES (1, 10)"), kOk);
  ASSERT_EQ(exec(h, "INSERT INTO t VALUES (2, 20)"), kOk);
  Handle16 found = kNoHandle;
  EXPECT_FALSE(QO_DB_StmtIsDef(h, "P36142", found));
  Handle16 q = stmt(h, "P36142", "SELECT v FROM t WHERE k = ?");
  // Found under the name in lower case: statement names are compared without regard to case.
  EXPECT_TRUE(QO_DB_StmtIsDef(h, "p36142", found));
  EXPECT_EQ(found, q);
  // Giving a statement its text does not make it bound. Callers can therefore use this answer to
  // do their binding once and skip it on later runs.
  EXPECT_FALSE(QO_DB_StmtIsBound(q));
  ASSERT_EQ(QO_DB_BindColLong(q, 1, 0), kOk);
  ASSERT_EQ(QO_DB_BindParmLong(q, 1, 1, 2, 7, 1, 0, 0), kOk);
  EXPECT_TRUE(QO_DB_StmtIsBound(q));
  for (int round = 0; round < 3; ++round) {
    for (int k : {1, 2, 3}) {
      ASSERT_EQ(QO_DB_SetLong(q, 1, k), kOk);
      Status16 st = QO_DB_StmtFetchFirst(q);  // a cursor left open is closed and the query run again
      // No row has key 3. The next round starts with key 1 on the same statement, so reaching the
      // end must not spoil it for another run.
      if (k == 3) {
        EXPECT_EQ(st, kDbNoData);
        continue;
      }
      ASSERT_EQ(st, kOk) << last_error(h);
      // The getter for a long also takes a double as its target; other tests pass a 32-bit
      // integer.
      double v = 0;
      int nf = -1;
      ASSERT_EQ(QO_DB_GetColLong(q, 1, v, nf), kOk);
      EXPECT_EQ(v, k * 10);
      EXPECT_EQ(nf, 0);
    }
    // Given after each round; the fetch-first of the following round must work all the same.
    EXPECT_EQ(QO_DB_SetClosable(q), kOk);
  }
  // Closing keeps the declaration; the next fetch-first runs again.
  ASSERT_EQ(QO_DB_StmtClose(q), kOk);
  EXPECT_EQ(QO_DB_StmtFetchNext(q), kDbError);  // no open cursor
  EXPECT_EQ(state_of(h), "24000");
  ASSERT_EQ(QO_DB_SetLong(q, 1, 2), kOk);
  EXPECT_EQ(QO_DB_StmtFetchFirst(q), kOk);
  // Declaring the name again resets the statement under the same handle.
  Handle16 again = kNoHandle;
  ASSERT_EQ(QO_DB_Declare_StmtEx(h, "PTEST", "P36142", "", 0, again), kOk);
  EXPECT_EQ(again, q);
  EXPECT_FALSE(QO_DB_StmtIsBound(q));
  EXPECT_EQ(QO_DB_StmtFetchFirst(q), kDbError);  // no text any more
}

// ODBC 3 lets a driver answer "no data" when a searched UPDATE or DELETE touches no row. The
// library must turn that into kOk, so that kDbNoData keeps its meaning of a fetch that found
// nothing.
TEST_P(Library, UpdateThatMatchesNoRowIsASuccess) {
  Handle16 h = connect();
  ASSERT_EQ(exec(h, "CREATE TABLE t (k INTEGER, v INTEGER)"), kOk);
  Handle16 u = stmt(h, "P36145", "UPDATE t SET v=?  WHERE k = ?");
  ASSERT_EQ(QO_DB_SetLong(u, 1, 5), kOk);
  ASSERT_EQ(QO_DB_SetLong(u, 2, 99), kOk);
  EXPECT_EQ(QO_DB_StmtExecute(u), kOk);
  EXPECT_EQ(exec(h, "DELETE FROM t WHERE k = 99"), kOk);
}

TEST_P(Library, ParametersMustHaveValuesThatFit) {
  Handle16 h = connect();
  ASSERT_EQ(exec(h, "CREATE TABLE t (a INTEGER, b SMALLINT)"), kOk);
  // Committed now so that the failures below cannot take the table with them before it is counted
  // at the end.
  ASSERT_EQ(QO_DB_ConnCommit(h), kOk);
  Handle16 s = stmt(h, "INS", "INSERT INTO t VALUES (?, ?)");
  ASSERT_EQ(QO_DB_SetLong(s, 1, 1), kOk);
  EXPECT_EQ(QO_DB_StmtExecute(s), kDbError);  // parameter 2 never set
  EXPECT_EQ(state_of(h), "07002");
  // 40000 is above 32767, the largest 16-bit value, and 3e10 below is above 2147483647. Both are
  // refused when they are set, not at the run.
  EXPECT_EQ(QO_DB_SetInt(s, 2, 40000), kDbError);
  EXPECT_EQ(state_of(h), "22003");
  EXPECT_EQ(QO_DB_SetLong(s, 1, 3e10), kDbError);
  // The setter does not compare the position with the number of markers; only the run does.
  // SQLSTATE 07009 tells this case from the missing value above, which gives 07002.
  EXPECT_EQ(QO_DB_SetLong(s, 3, 1), kOk);  // a third value for a statement with two markers ...
  ASSERT_EQ(QO_DB_SetInt(s, 2, 7), kOk);
  EXPECT_EQ(QO_DB_StmtExecute(s), kDbError);  // ... is refused at the run
  EXPECT_EQ(state_of(h), "07009");
  // Had one of the refused runs inserted a row, this commit would make it visible to the count
  // that follows.
  ASSERT_EQ(QO_DB_ConnCommit(h), kOk);
  EXPECT_EQ(testdb::query_plain(db_->connection_string(), "SELECT COUNT(*) FROM t"), std::vector<std::string>{"0"});
}

// The databases differ here: PostgreSQL gives CHAR values back padded, MariaDB strips the trailing
// blanks on reading by default, and SQLite keeps the text as it was sent. The library has to make
// one behaviour of them, for values read and for values compared.
TEST_P(Library, CharValuesArePaddedAndCompareWithoutTrailingBlanks) {
  Handle16 h = connect();
  ASSERT_EQ(exec(h, "CREATE TABLE t (k INTEGER, c CHAR(7), v VARCHAR(7))"), kOk) << last_error(h);
  Handle16 ins = stmt(h, "INS", "INSERT INTO t VALUES (?, ?, ?)");
  const char* values[] = {"FC", "FC     ", "X"};
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(QO_DB_SetLong(ins, 1, k + 1), kOk);
    ASSERT_EQ(QO_DB_SetStr(ins, 2, values[k], 7), kOk);
    ASSERT_EQ(QO_DB_SetStr(ins, 3, "ab", 7), kOk);
    ASSERT_EQ(QO_DB_StmtExecute(ins), kOk) << last_error(h);
  }
  Handle16 q = stmt(h, "Q", "SELECT c, v, k FROM t WHERE c = ? ORDER BY k");
  // The same key with no blanks, with blanks to the full width and with some of them. Each must
  // find the rows stored from both spellings of FC and leave out X. SQLite compares byte for byte,
  // so there the key and the stored text must arrive in the same form.
  for (const char* key : {"FC", "FC     ", "FC  "}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(QO_DB_SetStr(q, 1, key, 7), kOk);
    int rows = 0;
    for (Status16 st = QO_DB_StmtFetchFirst(q); st == kOk; st = QO_DB_StmtFetchNext(q)) {
      std::string c, v;
      int nf = 0;
      ASSERT_EQ(QO_DB_GetColStr(q, 1, c, nf), kOk);
      ASSERT_EQ(QO_DB_GetColStr(q, 2, v, nf), kOk);
      EXPECT_EQ(c, "FC     ");  // CHAR(7) as Informix gives it
      EXPECT_EQ(v, "ab");       // VARCHAR as stored
      ++rows;
    }
    EXPECT_EQ(rows, 2);
  }
}

TEST_P(Library, Latin1TextIsUtf8InTheDatabaseAndNeverSilentlyChanged) {
  Handle16 h = connect();
  ASSERT_EQ(exec(h, "CREATE TABLE t (k INTEGER, v VARCHAR(40))"), kOk) << last_error(h);
  // The literal is cut after some escapes because a hexadecimal escape takes in every hex digit
  // that follows: \xF1 directly before an "a" would be read as one longer number.
  const std::string name =
      "Pe\xF1"
      "a \xD1"
      "and\xFA \xE1\xE9\xED\xF3\xFA \xFF\xA9";
  Handle16 ins = stmt(h, "INS", "INSERT INTO t VALUES (?, ?)");
  ASSERT_EQ(QO_DB_SetLong(ins, 1, 1), kOk);
  ASSERT_EQ(QO_DB_SetStr(ins, 2, name, 40), kOk);
  ASSERT_EQ(QO_DB_StmtExecute(ins), kOk) << last_error(h);
  ASSERT_EQ(exec(h, "INSERT INTO t VALUES (2, 'Mu\xF1oz')"), kOk) << last_error(h);  // in the SQL text too
  ASSERT_EQ(QO_DB_ConnCommit(h), kOk);
  // In the database: proper UTF-8, read by an independent client.
  EXPECT_EQ(testdb::query_plain(db_->connection_string(), "SELECT v FROM t ORDER BY k"),
            (std::vector<std::string>{latin1_to_utf8(name), "Mu\xC3\xB1oz"}));
  // Read back: the same Latin-1 text, also when compared in SQL.
  Handle16 q = stmt(h, "Q", "SELECT v FROM t WHERE v = ?");
  // The row is found only if a parameter in a WHERE clause goes through the same conversion as the
  // value that was inserted.
  ASSERT_EQ(QO_DB_SetStr(q, 1, name, 40), kOk);
  ASSERT_EQ(QO_DB_StmtFetchFirst(q), kOk) << last_error(h);
  std::string got;
  int nf = 0;
  ASSERT_EQ(QO_DB_GetColStr(q, 1, got, nf), kOk);
  EXPECT_EQ(got, name);
  // A character that Latin-1 cannot hold, written by another program.
  ASSERT_EQ(QO_DB_ConnCommit(h), kOk);
  ASSERT_EQ(testdb::exec_plain(db_->connection_string(), "INSERT INTO t VALUES (3, '20 \xE2\x82\xAC')"), "");
  Handle16 q3 = stmt(h, "Q3", "SELECT v FROM t WHERE k = 3");
  ASSERT_EQ(QO_DB_StmtFetchFirst(q3), kOk) << last_error(h);
  got = "untouched";
  // The getter reports an error instead of putting a substitute character in the text, and it
  // leaves the caller's variable alone. A program can then not write a damaged value back by
  // mistake.
  EXPECT_EQ(QO_DB_GetColStr(q3, 1, got, nf), kDbError);
  EXPECT_EQ(got, "untouched");
  EXPECT_EQ(state_of(h), "22021");
}

TEST_P(Library, NumbersAndNulls) {
  Handle16 h = connect();
  ASSERT_EQ(
      exec(h, "CREATE TABLE t (k INTEGER, s SMALLINT, d " + double_type() + ", m DECIMAL(12,2), c CHAR(3), o INTEGER)"),
      kOk)
      << last_error(h);
  Handle16 ins = stmt(h, "INS", "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)");
  // Column o exists only to order the rows: k is NULL in the second row and could not do it.
  // Parameters may be set in any order.
  ASSERT_EQ(QO_DB_SetLong(ins, 6, 1), kOk);
  ASSERT_EQ(QO_DB_BindParmDouble(ins, 4), kOk);
  // The smallest 32-bit and, below, the smallest 16-bit integer. They are the edges where a range
  // check most easily refuses a value that fits.
  ASSERT_EQ(QO_DB_SetLong(ins, 1, -2147483647.0 - 1), kOk);
  ASSERT_EQ(QO_DB_SetInt(ins, 2, -32768), kOk);
  ASSERT_EQ(QO_DB_SetDouble(ins, 3, 1.25), kOk);
  ASSERT_EQ(QO_DB_SetDouble(ins, 4, 12345.67), kOk);
  ASSERT_EQ(QO_DB_SetStr(ins, 5, "ab", 3), kOk);
  ASSERT_EQ(QO_DB_StmtExecute(ins), kOk) << last_error(h);
  // The last argument of 1 marks the value as NULL, and the 0 before it is not stored. SetLong
  // does this for parameters 3 and 4 as well, which held doubles in the first run.
  for (int p = 1; p <= 4; ++p) ASSERT_EQ(QO_DB_SetLong(ins, p, 0, 1), kOk);  // NULLs
  ASSERT_EQ(QO_DB_SetStr(ins, 5, "", 3, 1), kOk);
  ASSERT_EQ(QO_DB_SetLong(ins, 6, 2), kOk);
  ASSERT_EQ(QO_DB_StmtExecute(ins), kOk) << last_error(h);
  Handle16 q = stmt(h, "Q", "SELECT k, s, d, m, c FROM t ORDER BY o", 2);
  ASSERT_EQ(QO_DB_BindColInt(q, 2), kOk);
  ASSERT_EQ(QO_DB_StmtFetchFirst(q), kOk) << last_error(h);
  std::int32_t k = 0;
  std::int16_t s = 0;
  double d = 0, m = 0;
  std::string text;
  int nf = -1;
  ASSERT_EQ(QO_DB_GetColLong(q, 1, k, nf), kOk);
  // Written as a subtraction because 2147483648 does not fit an int, so the plain negative literal
  // would have a wider type.
  EXPECT_EQ(k, -2147483647 - 1);
  EXPECT_EQ(nf, 0);
  ASSERT_EQ(QO_DB_GetColInt(q, 2, s, nf), kOk);
  EXPECT_EQ(s, -32768);
  ASSERT_EQ(QO_DB_GetColDouble(q, 3, d, nf), kOk);
  EXPECT_EQ(d, 1.25);
  ASSERT_EQ(QO_DB_GetColSingle(q, 4, m, nf), kOk);
  EXPECT_DOUBLE_EQ(m, 12345.67);
  // The drivers may write a decimal in different ways, so the text is compared as a number and not
  // character by character.
  ASSERT_EQ(QO_DB_GetColStr(q, 4, text, nf), kOk);
  EXPECT_DOUBLE_EQ(std::stod(text), 12345.67);
  ASSERT_EQ(QO_DB_GetColStr(q, 1, text, nf), kOk);
  EXPECT_EQ(text, "-2147483648");
  // The column holds -2147483648 and a short ends at -32768. Only this getter fails: the cursor
  // stays usable, as the next fetch shows.
  EXPECT_EQ(QO_DB_GetColInt(q, 1, s, nf), kDbError);  // does not fit a short
  EXPECT_EQ(state_of(h), "22003");
  ASSERT_EQ(QO_DB_StmtFetchNext(q), kOk);
  for (int c = 1; c <= 4; ++c) {
    // The 9 shows that a NULL overwrites the target with 0 and sets the flag to 1. This differs
    // from reading after the end of the rows, where the numeric getter changes nothing.
    d = 9;
    nf = 0;
    ASSERT_EQ(QO_DB_GetColDouble(q, c, d, nf), kOk);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(nf, 1);
  }
  text = "x";
  ASSERT_EQ(QO_DB_GetColStr(q, 5, text, nf), kOk);
  EXPECT_EQ(text, "");
  EXPECT_EQ(nf, 1);
  // Parameter values as set.
  ASSERT_EQ(QO_DB_SetDouble(ins, 3, 2.5), kOk);
  ASSERT_EQ(QO_DB_GetParmStr(ins, 3, text, nf), kOk);
  EXPECT_EQ(text, "2.5");
  ASSERT_EQ(QO_DB_GetParmSingle(ins, 3, d, nf), kOk);
  EXPECT_EQ(d, 2.5);
}

// The empty date and the minimum date share one stored form, so they cannot be told apart
// afterwards: Date::min() is written as 0001-01-01 and comes back as the empty Date(). A time on
// the minimum date is kept, so 10:30 on that day returns as it was. This is why each case lists
// what is read apart from what is written.
TEST_P(Library, DatesRoundTripByTheEmptyAndMinimumRules) {
  Handle16 h = connect();
  ASSERT_EQ(exec(h, "CREATE TABLE t (k INTEGER, d DATE, ts " + datetime_type() + ")"), kOk) << last_error(h);
  struct Case {
    Date d;
    DateTime t;
    const char* stored_date;
    Date read_d;
    DateTime read_t;
  } cases[] = {
      {Date(), DateTime(), "0001-01-01", Date(), DateTime()},
      {Date::min(), DateTime::min(), "0001-01-01", Date(), DateTime()},
      {Date::ymd(100, 1, 2), DateTime::of(Date::min(), 10, 30, 0), "0100-01-02", Date::ymd(100, 1, 2),
       DateTime::of(Date::min(), 10, 30, 0)},
      {Date::ymd(2003, 7, 5), DateTime::of(2005, 1, 1, 8, 0, 0), "2003-07-05", Date::ymd(2003, 7, 5),
       DateTime::of(2005, 1, 1, 8, 0, 0)},
      {Date::ymd(9999, 12, 31), DateTime::of(2022, 12, 31, 23, 59, 59), "9999-12-31", Date::ymd(9999, 12, 31),
       DateTime::of(2022, 12, 31, 23, 59, 59)},
  };
  Handle16 ins = stmt(h, "INS", "INSERT INTO t VALUES (?, ?, ?)");
  ASSERT_EQ(QO_DB_BindParmDate(ins, 2, 5, 9, 1, 0, 0), kOk);
  ASSERT_EQ(QO_DB_BindParmDateTime(ins, 3), kOk);
  int k = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(QO_DB_SetLong(ins, 1, ++k), kOk);
    ASSERT_EQ(QO_DB_SetDate(ins, 2, c.d), kOk);
    ASSERT_EQ(QO_DB_SetDateTime(ins, 3, c.t), kOk);
    ASSERT_EQ(QO_DB_StmtExecute(ins), kOk) << last_error(h) << " " << c.d.iso();
  }
  ASSERT_EQ(QO_DB_ConnCommit(h), kOk);
  std::vector<std::string> stored;
  for (const auto& c : cases) stored.emplace_back(c.stored_date);
  // Read by the independent client, so a fault that the library made in writing and undid in
  // reading would still show.
  EXPECT_EQ(testdb::query_plain(db_->connection_string(), "SELECT d FROM t ORDER BY k"), stored);
  Handle16 q = stmt(h, "Q", "SELECT d, ts FROM t ORDER BY k", 10);
  ASSERT_EQ(QO_DB_BindColDate(q, 1, 0), kOk);
  ASSERT_EQ(QO_DB_BindColDateTime(q, 2, 0), kOk);
  Status16 st = QO_DB_StmtFetchFirst(q);
  for (const auto& c : cases) {
    // Checked at the top of each pass, so a missing row stops the test before the getters run. The
    // check for kDbNoData after the loop catches a row too many.
    ASSERT_EQ(st, kOk) << last_error(h);
    Date d = Date::ymd(1999, 1, 1);
    DateTime t;
    int nf = -1;
    std::string text;
    ASSERT_EQ(QO_DB_GetColDate(q, 1, d, nf), kOk) << last_error(h);
    ASSERT_EQ(QO_DB_GetColDateTime(q, 2, t, nf), kOk) << last_error(h);
    ASSERT_EQ(QO_DB_GetColStr(q, 2, text, nf), kOk);
    EXPECT_EQ(d, c.read_d) << c.stored_date;
    EXPECT_EQ(t, c.read_t) << text;
    EXPECT_EQ(text, qo_datetime_to_Str(c.t));  // the 19-character form on every driver
    st = QO_DB_StmtFetchNext(q);
  }
  EXPECT_EQ(st, kDbNoData);
  // After the end the date getter gives the empty date from its blank buffer.
  Date after = Date::ymd(2000, 1, 1);
  int nf = 0;
  EXPECT_EQ(QO_DB_GetColDate(q, 1, after, nf), kDbNoData);
  EXPECT_TRUE(after.empty());
}

TEST_P(Library, DateTextIsCheckedBeforeItReachesTheDatabase) {
  Handle16 h = connect();
  ASSERT_EQ(exec(h, "CREATE TABLE t (k INTEGER, d DATE)"), kOk) << last_error(h);
  Handle16 ins = stmt(h, "INS", "INSERT INTO t VALUES (?, ?)");
  // Binding the parameter as a date is what puts text set by SetStr under the date check.
  ASSERT_EQ(QO_DB_BindParmDate(ins, 2), kOk);
  ASSERT_EQ(QO_DB_SetLong(ins, 1, 1), kOk);
  // Four ways to fail: a day that February does not have, the wrong order of fields, missing
  // leading zeros, and no date at all.
  for (const char* bad : {"2005-02-30", "05/07/2003", "2005-7-5", "garbage"}) {
    EXPECT_EQ(QO_DB_SetStr(ins, 2, bad, 10), kDbError) << bad;
    EXPECT_EQ(state_of(h), "22007");
    EXPECT_EQ(QO_DB_StmtExecute(ins), kDbError);  // the refused value is not sent
  }
  ASSERT_EQ(QO_DB_SetStr(ins, 2, "          ", 10), kOk);  // blank: NULL
  ASSERT_EQ(QO_DB_StmtExecute(ins), kOk) << last_error(h);
  ASSERT_EQ(QO_DB_ConnCommit(h), kOk);
  // One row in all: the runs after the four refused values inserted nothing.
  EXPECT_EQ(testdb::query_plain(db_->connection_string(), "SELECT d FROM t"), std::vector<std::string>{"<NULL>"});
}

TEST_P(Library, DateTextFromTheDatabaseThatIsNoDateIsReported) {
  Handle16 h = connect();
  ASSERT_EQ(exec(h, "CREATE TABLE t (k INTEGER, v VARCHAR(30))"), kOk) << last_error(h);
  // The rows are inserted below by another client, which needs to see the table and, on SQLite,
  // needs the write lock to be free.
  ASSERT_EQ(QO_DB_ConnCommit(h), kOk);
  struct Case {
    const char* text;
    bool ok;
    Date want;
  } cases[] = {{"2005-07-05", true, Date::ymd(2005, 7, 5)},
               {"0001-01-01", true, Date()},
               {"2005-02-30", false, Date()},
               {"5 de julio", false, Date()},
               {"2005/07/05", true, Date::ymd(2005, 7, 5)}};  // the fields are read by place
  int k = 0;
  for (const auto& c : cases)
    ASSERT_EQ(testdb::exec_plain(db_->connection_string(),
                                 "INSERT INTO t VALUES (" + std::to_string(++k) + ", '" + c.text + "')"),
              "");
  Handle16 q = stmt(h, "Q", "SELECT v FROM t ORDER BY k", 10);
  Status16 st = QO_DB_StmtFetchFirst(q);
  for (const auto& c : cases) {
    ASSERT_EQ(st, kOk);
    // Preset to a date that no case uses. When the text is no date, the getter reports the error
    // and also sets the empty date, so no earlier value survives in d.
    Date d = Date::ymd(1999, 9, 9);
    int nf = 0;
    EXPECT_EQ(QO_DB_GetColDate(q, 1, d, nf), c.ok ? kOk : kDbError) << c.text;
    EXPECT_EQ(d, c.want) << c.text;
    if (!c.ok) {
      EXPECT_EQ(state_of(h), "22007");
    }
    st = QO_DB_StmtFetchNext(q);
  }
}

TEST_P(Library, TransactionsCommitAndRollBack) {
  Handle16 a = connect("A");
  ASSERT_EQ(exec(a, "CREATE TABLE t (k INTEGER)"), kOk);
  ASSERT_EQ(QO_DB_ConnCommit(a), kOk);
  const std::string cs = db_->connection_string();
  ASSERT_EQ(exec(a, "INSERT INTO t VALUES (1)"), kOk);
  EXPECT_EQ(QO_DB_ConnRollback(a), kOk);
  ASSERT_EQ(exec(a, "INSERT INTO t VALUES (2)"), kOk);
  // A failed statement does not lose the unit of work (and the commit after it commits).
  EXPECT_EQ(exec(a, "INSERT INTO nosuch VALUES (3)"), kDbError);
  // PostgreSQL by itself refuses everything in a transaction after an error until it is rolled
  // back. That this insert passes, and that row 2 is still there at the commit, shows that only
  // the failed statement was undone.
  ASSERT_EQ(exec(a, "INSERT INTO t VALUES (4)"), kOk) << last_error(a);
  EXPECT_EQ(testdb::query_plain(cs, "SELECT COUNT(*) FROM t"), std::vector<std::string>{"0"});
  ASSERT_EQ(QO_DB_ConnCommit(a), kOk) << last_error(a);
  EXPECT_EQ(testdb::query_plain(cs, "SELECT k FROM t ORDER BY k"), (std::vector<std::string>{"2", "4"}));
  // Transaction mode 0: every statement is committed by itself.
  Handle16 b = connect("B", 0);
  ASSERT_EQ(exec(b, "INSERT INTO t VALUES (5)"), kOk);
  // Rows 2 and 4 from A and row 5 from B, which was never committed explicitly.
  EXPECT_EQ(testdb::query_plain(cs, "SELECT COUNT(*) FROM t"), std::vector<std::string>{"3"});
  // Closing a connection rolls back what it did not commit.
  ASSERT_EQ(exec(a, "INSERT INTO t VALUES (6)"), kOk);
  ASSERT_EQ(QO_DB_CloseConnection(a), kOk);
  // Still three: row 6 went with the connection that was closed before its commit.
  EXPECT_EQ(testdb::query_plain(cs, "SELECT COUNT(*) FROM t"), std::vector<std::string>{"3"});
}

TEST_P(Library, LockConflictIsReportedAtOnceAndTheRepeatPasses) {
  Handle16 a = connect("A");
  Handle16 b = connect("B");
  ASSERT_EQ(exec(a, "CREATE TABLE cdocul (k INTEGER PRIMARY KEY, d DATE)"), kOk) << last_error(a);
  ASSERT_EQ(exec(a, "INSERT INTO cdocul VALUES (1, NULL)"), kOk);
  ASSERT_EQ(QO_DB_ConnCommit(a), kOk);
  if (testdb::is_postgresql(GetParam())) {  // a lost lock mode would wait for ever: fail instead of hanging
    ASSERT_EQ(QO_DB_ExecAtConnect(b, "SET statement_timeout = 20000"), kOk);
    // PostgreSQL takes back a SET when its transaction is rolled back, and B does roll back below.
    // Without this commit the timeout would be gone when it is needed.
    ASSERT_EQ(QO_DB_ConnCommit(b), kOk);
  }
  ASSERT_EQ(QO_DB_ExecAtConnect(a, "SET LOCK MODE TO NOT WAIT"), kOk) << last_error(a);
  // B sets its lock mode inside a unit of work that it then rolls back: the
  // lock mode stays.
  ASSERT_EQ(exec(b, "SELECT k FROM cdocul"), kOk);
  ASSERT_EQ(QO_DB_ExecAtConnect(b, "SET LOCK MODE TO NOT WAIT"), kOk) << last_error(b);
  ASSERT_EQ(QO_DB_ConnRollback(b), kOk);
  // Informix names a column after FOR UPDATE OF. PostgreSQL expects a table there and SQLite has
  // no such clause, so this text runs only because the dialect layer rewrites it.
  const std::string sql = "SELECT k, d FROM cdocul WHERE k = ?  FOR UPDATE OF d";
  Handle16 sa = stmt(a, "P36143", sql);
  Handle16 sb = stmt(b, "P36143", sql);
  ASSERT_EQ(QO_DB_SetLong(sa, 1, 1), kOk);
  ASSERT_EQ(QO_DB_SetLong(sb, 1, 1), kOk);
  ASSERT_EQ(QO_DB_StmtFetchFirst(sa), kOk) << last_error(a);  // A holds the row
  // Qo_odbc_mrc is called below without a connection and then reads the diagnostics of the default
  // one, so that has to be B.
  rt().hconn_default = b;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Qo_odbc_mrc(QO_DB_StmtFetchFirst(sb)), kClassLocked) << last_error(b);
  EXPECT_EQ(rt().qo_eop, kEopRepeat);
  // A plain UPDATE of the locked row does not wait either (the lock mode,
  // not only NOWAIT).
  Handle16 ub = stmt(b, "UPD", "UPDATE cdocul SET d = NULL WHERE k = 1");
  EXPECT_EQ(Qo_odbc_mrc(QO_DB_StmtExecute(ub)), kClassLocked) << last_error(b);
  EXPECT_EQ(rt().qo_eop, kEopRepeat);
  // Five seconds lie well below the 20 second timeout set on PostgreSQL, so a wait that the
  // timeout ended could not pass for an immediate refusal.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // B repeats; A ends its unit of work after a few attempts.
  int attempts = 0;
  // The first two attempts meet A's lock. The third commits A from inside the callback and then
  // fetches, so it can get the row. Everything runs in one thread, so a B that waited for the lock
  // would never reach that commit.
  const int cls = qo_repeat([&] {
    if (++attempts == 3) {
      EXPECT_EQ(QO_DB_ConnCommit(a), kOk);
    }
    return QO_DB_StmtFetchFirst(sb);
  });
  EXPECT_EQ(cls, kClassOk) << last_error(b);
  EXPECT_GE(attempts, 3);
  EXPECT_EQ(QO_DB_ConnCommit(b), kOk);
}

TEST_P(Library, ConnectionsCloseAndReopenWithTheirStatements) {
  Handle16 h = connect();
  ASSERT_EQ(exec(h, "CREATE TABLE t (k INTEGER)"), kOk);
  ASSERT_EQ(exec(h, "INSERT INTO t VALUES (7)"), kOk);
  ASSERT_EQ(QO_DB_ConnCommit(h), kOk);
  Handle16 q = stmt(h, "Q", "SELECT k FROM t");
  ASSERT_EQ(QO_DB_StmtFetchFirst(q), kOk);
  Handle16 id = kNoHandle;
  EXPECT_EQ(QO_DB_GetConnId("Default", id), kOk);
  EXPECT_EQ(id, h);
  ASSERT_EQ(QO_DB_CloseConnection(h), kOk);
  // A closed connection is no longer found by its name and the output is cleared, but the old
  // handle stays good for opening it again.
  EXPECT_NE(QO_DB_GetConnId("Default", id), kOk);
  EXPECT_EQ(id, kNoHandle);
  EXPECT_EQ(QO_DB_StmtFetchFirst(q), kDbError);
  EXPECT_EQ(state_of(h), "08003");
  ASSERT_EQ(QO_DB_OpenConnection(h), kOk) << last_error(h);
  EXPECT_EQ(QO_DB_OpenConnection(h), kOk);  // already open
  // The statement was not declared again: its text outlived the close, and it runs in the new
  // session under the same handle.
  ASSERT_EQ(QO_DB_StmtFetchFirst(q), kOk) << last_error(h);
  std::int32_t k = 0;
  int nf = 0;
  ASSERT_EQ(QO_DB_GetColLong(q, 1, k, nf), kOk);
  EXPECT_EQ(k, 7);
}

TEST_P(Library, KindIsToldBeforeAndAfterConnecting) {
  ASSERT_EQ(db_->declare("Default"), kOk);
  const Handle16 h = data::connection_handle("Default");
  int kind = -1;
  // QO_DB_GetDBMS answers non-zero when it knows the kind and 0 when it does not, the reverse of
  // the status codes used elsewhere.
  EXPECT_NE(QO_DB_GetDBMS(h, kind), 0);  // from the driver's name
  EXPECT_EQ(kind, db_->kind());
  Handle16 c = kNoHandle;
  ASSERT_EQ(QO_DB_Connect("Default", c), kOk) << last_error(h);
  kind = -1;
  EXPECT_NE(QO_DB_GetDBMS(c, kind), 0);  // from the server's name
  EXPECT_EQ(kind, db_->kind());
  // A handle that was not given out: the answer is 0, and kind is overwritten with 0 instead of
  // keeping its last value.
  EXPECT_EQ(QO_DB_GetDBMS(Handle16(c + 5), kind), 0);
  EXPECT_EQ(kind, 0);
}

TEST_P(Library, DiagnosticsAreReadWholeAndCutOnlyForTheCaller) {
  Handle16 h = connect();
  // A failure with a long message: a table name of 60 characters that the
  // server repeats in its text; on PostgreSQL a message of 3000 characters,
  // and one of 5000 (psqlODBC keeps at most 4095 bytes of a message and then
  // gives empty records after it: they are not kept).
  const std::string name(60, 'q');
  std::vector<std::pair<std::string, std::string>> cases;  // SQL, text the first record must hold
  if (testdb::is_postgresql(GetParam())) {
    cases.push_back({"DO $$ BEGIN RAISE EXCEPTION '%', repeat('y', 3000); END $$", std::string(3000, 'y')});
    // Only 4000 of the 5000 characters are looked for, which fits below the driver's limit of 4095
    // bytes with room for the text it puts in front.
    cases.push_back({"DO $$ BEGIN RAISE EXCEPTION '%', repeat('x', 5000); END $$", std::string(4000, 'x')});
  } else {
    cases.push_back({"SELECT * FROM " + name + " WHERE 1 = 0", name});
  }
  for (const auto& [sql, text] : cases) {
    EXPECT_EQ(exec(h, sql), kDbError);
    const auto all = data::last_diagnostics(h);
    // Exactly one record, so an empty one that follows a cut message must have been dropped.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NE(all[0].message.find(text), std::string::npos) << all[0].message;
    std::string msg, state;
    std::int32_t native = 0;
    // Both sizes count a terminator: 50 gives at most 49 characters of message and 4 gives three
    // of the SQLSTATE. The full record stays available through last_diagnostics.
    ASSERT_EQ(QO_DB_GetFirstConnError(h, 50, msg, 4, state, native), kOk);
    EXPECT_EQ(msg, all[0].message.substr(0, 49));
    EXPECT_EQ(state, all[0].sqlstate.substr(0, 3));
    EXPECT_EQ(native, all[0].native);
  }
}

TEST_P(Library, LongColumnsAreReadWhole) {
  Handle16 h = connect();
  ASSERT_EQ(exec(h, "CREATE TABLE t (k INTEGER, body TEXT)"), kOk) << last_error(h);
  Handle16 ins = stmt(h, "INS", "INSERT INTO t VALUES (?, ?)");
  // Five characters repeated 3000 times make 15000 in Latin-1 and 18000 bytes in UTF-8, where one
  // of the five takes two bytes. A buffer sized by characters would therefore cut the text.
  std::string big;
  for (int i = 0; i < 3000; ++i)
    big +=
        "Pe\xF1"
        "a ";
  for (int k = 1; k <= 3; ++k) {
    ASSERT_EQ(QO_DB_SetLong(ins, 1, k), kOk);
    // The number at the end differs from row to row, so text left in a buffer from the row before
    // would be noticed. The width is given as 0 here, not as a column size, and the text must
    // still arrive whole.
    ASSERT_EQ(QO_DB_SetStr(ins, 2, big + std::to_string(k), 0), kOk);
    ASSERT_EQ(QO_DB_StmtExecute(ins), kOk) << last_error(h);
  }
  Handle16 q = stmt(h, "Q", "SELECT body, k FROM t ORDER BY k", 10);
  int k = 0;
  for (Status16 st = QO_DB_StmtFetchFirst(q); st == kOk; st = QO_DB_StmtFetchNext(q)) {
    ++k;
    std::string body;
    int nf = 0;
    ASSERT_EQ(QO_DB_GetColStr(q, 1, body, nf), kOk) << last_error(h);
    EXPECT_EQ(body, big + std::to_string(k));
    std::int32_t kk = 0;
    // This column comes after the long one in the select list and must still be readable once the
    // long text has been fetched.
    ASSERT_EQ(QO_DB_GetColLong(q, 2, kk, nf), kOk);
    EXPECT_EQ(kk, k);
  }
  EXPECT_EQ(k, 3);
}

TEST_P(Library, LoginComesFromTheSettingsAndIsNeverShown) {
  if (testdb::is_sqlite(GetParam())) GTEST_SKIP() << "SQLite has no login";
  Settings s;
  // Without the environment the login can come only from the two values set here; the connection
  // below is given no user and no password of its own.
  s.use_environment(false);
  s.set("db.user", db_->user());
  s.set("db.password", db_->password());
  set_settings(s);
  ASSERT_EQ(QO_DB_Declare_Conn("Default", 1), kOk);
  ASSERT_EQ(QO_DB_ConnSetDriverName("Default", db_->odbc_driver()), kOk);
  ASSERT_EQ(QO_DB_ConnSetConnData("Default", db_->conn_data() + ";CB=1"), kOk);
  Handle16 h = kNoHandle;
  EXPECT_EQ(QO_DB_Connect("Default", h), kOk) << last_error(h);
  // A wrong password: refused, and the diagnostic does not repeat it.
  const std::string wrong = "Wr0ng-" + db_->password();
  ASSERT_EQ(QO_DB_Declare_Conn("Bad", 1), kOk);
  ASSERT_EQ(QO_DB_ConnSetDriverName("Bad", db_->odbc_driver()), kOk);
  ASSERT_EQ(QO_DB_ConnSetConnData("Bad", db_->conn_data()), kOk);
  ASSERT_EQ(QO_DB_ConnSetUserId("Bad", db_->user()), kOk);
  // The settings still hold the right login at this point. That the connect is refused shows that
  // the password set on the connection goes before them.
  ASSERT_EQ(QO_DB_ConnSetPassword("Bad", wrong), kOk);
  Handle16 bad = kNoHandle;
  EXPECT_EQ(QO_DB_Connect("Bad", bad), kDbError);
  EXPECT_NE(bad, kNoHandle);  // the handle is written so that the failure can be classified on it
  for (const auto& r : data::last_diagnostics(bad)) {
    EXPECT_EQ(r.message.find(wrong), std::string::npos);
    EXPECT_EQ(r.message.find(db_->password()), std::string::npos);
  }
  // Settings apply to the whole process and would otherwise carry this login into later tests.
  set_settings(Settings());
}

// A fetch after a run that failed (its class passed over, as the batch does
// with a missing table) says why there is no cursor: the real cause.
TEST_P(Library, FetchAfterAFailedRunNamesTheCause) {
  Handle16 h = connect();
  Handle16 q = stmt(h, "P36144", "SELECT k FROM cdocul_missing WHERE k = ?");
  ASSERT_EQ(QO_DB_SetLong(q, 1, 1), kOk);
  ASSERT_EQ(QO_DB_StmtFetchFirst(q), kDbError);
  // Copied now, because the failing fetch that follows replaces the diagnostics of the connection.
  const std::string cause = data::last_diagnostics(h).front().message;
  EXPECT_EQ(QO_DB_StmtFetchNext(q), kDbError);
  EXPECT_EQ(state_of(h), "24000");
  std::string m, st;
  std::int32_t n = 0;
  ASSERT_EQ(QO_DB_GetFirstConnError(h, 1000, m, 10, st, n), kOk);
  EXPECT_NE(m.find("no open cursor (statement P36144)"), std::string::npos) << m;
  // Compared in lower case, since a server may write the table name in its own way.
  EXPECT_NE(lower(m).find("cdocul_missing"), std::string::npos) << m;
  EXPECT_NE(m.find(cause.substr(0, 40)), std::string::npos) << m;
  // A run that passes forgets the old cause.
  ASSERT_EQ(exec(h, "CREATE TABLE cdocul_missing (k INTEGER)"), kOk) << last_error(h);
  // The same statement now finds its table, which is empty: "no data" counts as a run that passed.
  ASSERT_EQ(QO_DB_StmtFetchFirst(q), kDbNoData) << last_error(h);
  // Closing brings back the state without a cursor, so the next fetch fails as before but has no
  // earlier failure left to name.
  ASSERT_EQ(QO_DB_StmtClose(q), kOk);
  EXPECT_EQ(QO_DB_StmtFetchNext(q), kDbError);
  ASSERT_EQ(QO_DB_GetFirstConnError(h, 1000, m, 10, st, n), kOk);
  EXPECT_EQ(m.find("last run failed"), std::string::npos) << m;
}

// The server ends the session in the middle of a unit of work.  Nothing on
// the lost connection answers success: the commit (which some drivers answer
// with success) and any statement report the loss, SQLSTATE 08S01 first and
// the driver's own record after it; re-opening makes a new session, in which
// the lost work is not to be found.
TEST_P(Library, LostConnectionIsReportedAndNothingOnItPasses) {
  if (testdb::is_sqlite(GetParam())) GTEST_SKIP() << "an embedded database has no server to lose";
  for (const bool statement_first : {false, true}) {
    SCOPED_TRACE(statement_first ? "a statement after the loss, then the commit" : "the commit after the loss");
    Handle16 h = connect();
    // The second round finds the table that the first one committed.
    ASSERT_EQ(exec(h, "CREATE TABLE IF NOT EXISTS t (k INTEGER)"), kOk) << last_error(h);
    ASSERT_EQ(QO_DB_ConnCommit(h), kOk);
    ASSERT_EQ(exec(h, "INSERT INTO t VALUES (1)"), kOk) << last_error(h);
    std::string why;
    ASSERT_GE(testdb::end_other_sessions(*db_, &why), 1) << why;
    if (statement_first) {
      EXPECT_EQ(exec(h, "INSERT INTO t VALUES (2)"), kDbError);
      const auto d = data::last_diagnostics(h);
      ASSERT_GE(d.size(), 2u);
      EXPECT_EQ(d[0].sqlstate, "08S01");
      EXPECT_NE(d[0].message.find("connection to the database server was lost"), std::string::npos) << d[0].message;
      // The library starts its own messages with this mark, so a record that does not begin with
      // it came from the driver.
      EXPECT_NE(d[1].message.find("[vt-data]"), 0u) << "the driver's record follows: " << d[1].message;
    }
    EXPECT_NE(QO_DB_ConnCommit(h), kOk);
    EXPECT_EQ(state_of(h), "08S01") << last_error(h);
    EXPECT_EQ(exec(h, "SELECT k FROM t"), kDbError);
    EXPECT_EQ(state_of(h), "08S01");
    // The same handle is opened again without being closed first: a lost connection does not count
    // as already open.
    ASSERT_EQ(QO_DB_OpenConnection(h), kOk) << last_error(h);
    EXPECT_EQ(exec(h, "SELECT k FROM t"), kOk) << last_error(h);
    // Row 1 was never committed, and the server dropped it with the session.
    EXPECT_EQ(testdb::query_plain(db_->connection_string(), "SELECT COUNT(*) FROM t"), std::vector<std::string>{"0"});
    (void)QO_DB_End();
    // The library is ended and started anew so that the second round does not inherit the
    // connection of the first.
    ASSERT_EQ(QO_DB_Init(0), kOk);
  }
}

VT_TESTDB_INSTANTIATE(Library);

// SQLite ends a transaction by itself on some errors (here a full database):
// the library then refuses to commit the rest as if it were the whole.
TEST(SqliteUnitOfWork, LostUnitIsReportedNotHalfCommitted) {
  ContextScope ctx;
  auto db = testdb::Database::create(Driver::SQLite);
  ASSERT_TRUE(db);
  ASSERT_EQ(QO_DB_Init(0), kOk);
  ASSERT_EQ(db->declare("Default"), kOk);
  Handle16 h = kNoHandle;
  ASSERT_EQ(QO_DB_Connect("Default", h), kOk);
  Handle16 s = kNoHandle;
  ASSERT_EQ(QO_DB_Declare_StmtEx(h, "P", "S", "", 0, s), kOk);
  auto run = [&](const std::string& sql) {
    EXPECT_EQ(QO_DB_Set_StmtCmdText(s, sql), kOk);
    return QO_DB_StmtExecute(s);
  };
  ASSERT_EQ(run("CREATE TABLE t (k INTEGER, pad TEXT)"), kOk);
  ASSERT_EQ(QO_DB_ConnCommit(h), kOk);
  // The cap makes the database full on purpose. Each insert below adds about 4000 characters (2000
  // random bytes in hex), so a few rows are enough and the 50 passes are only an upper bound.
  ASSERT_EQ(run("PRAGMA max_page_count = 8"), kOk);
  ASSERT_EQ(run("INSERT INTO t VALUES (1, 'a')"), kOk);
  Status16 st = kOk;
  for (int i = 0; i < 50 && st == kOk; ++i) st = run("INSERT INTO t VALUES (2, hex(randomblob(2000)))");
  ASSERT_EQ(st, kDbError);
  // SQLite may report an extended code, which keeps the primary code in its lowest byte.
  EXPECT_EQ(data::last_diagnostics(h).front().native & 0xFF, 13);  // SQLITE_FULL
  EXPECT_EQ(QO_DB_ConnCommit(h), kDbError);
  EXPECT_EQ(data::last_diagnostics(h).front().sqlstate, "40000");
  // After the refused commit further work is refused too. Only the rollback below, by which the
  // program accepts the loss, lets the connection be used again.
  EXPECT_EQ(run("INSERT INTO t VALUES (3, 'c')"), kDbError);
  EXPECT_EQ(QO_DB_ConnRollback(h), kOk);
  // The cap must be lifted first, or the next insert could fail for lack of space again.
  ASSERT_EQ(run("PRAGMA max_page_count = 100000"), kOk);
  ASSERT_EQ(run("INSERT INTO t VALUES (4, 'd')"), kOk);
  ASSERT_EQ(QO_DB_ConnCommit(h), kOk);
  (void)QO_DB_End();
  // Row 1 is missing although its insert succeeded: it belonged to the unit that SQLite ended.
  EXPECT_EQ(testdb::query_plain(db->connection_string(), "SELECT k FROM t"), std::vector<std::string>{"4"});
}

}  // namespace
}  // namespace vt

// The SQL text adaptations per DBMS, without a driver.
#include <gtest/gtest.h>

#include "vt/data/dialect.h"
#include "vt/data/qodata.h"

namespace vt::data {
namespace {

// The two fields are whether to wait and for how many seconds; -1 means that no number was given.
const LockMode kNoWait{false, -1};
const LockMode kWait{true, -1};

// Letter case, extra blanks, line breaks and a closing semicolon make no difference. A negative
// time, a missing WAIT, a word too many or the same words inside a string literal give nullopt, so
// the text is not taken for a lock mode statement.
TEST(Dialect, LockModeStatementsAreRecognised) {
  struct Case {
    const char* sql;
    std::optional<LockMode> want;
  } cases[] = {
      {"SET LOCK MODE TO NOT WAIT", LockMode{false, -1}}, {"  set lock   mode to\n not wait ; ", LockMode{false, -1}},
      {"SET LOCK MODE TO WAIT", LockMode{true, -1}},      {"SET LOCK MODE TO WAIT 15", LockMode{true, 15}},
      {"SET LOCK MODE TO WAIT -3", std::nullopt},         {"SET LOCK MODE TO NOT", std::nullopt},
      {"SET LOCK MODE TO NOT WAIT NOW", std::nullopt},    {"SELECT 'SET LOCK MODE TO NOT WAIT'", std::nullopt},
      {"SET ISOLATION TO DIRTY READ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_lock_mode(c.sql), c.want) << c.sql;
}

TEST(Dialect, LockModeBecomesEachServersSessionSetting) {
  // PostgreSQL counts lock_timeout in milliseconds and reads 0 as no limit, so not waiting has to
  // be written as 1, the shortest limit there is, and 5 seconds become 5000.
  EXPECT_EQ(lock_mode_statements(kDbmsPostgreSQL, kNoWait), std::vector<std::string>{"SET lock_timeout = 1"});
  EXPECT_EQ(lock_mode_statements(kDbmsPostgreSQL, kWait), std::vector<std::string>{"SET lock_timeout = 0"});
  EXPECT_EQ(lock_mode_statements(kDbmsPostgreSQL, LockMode{true, 5}),
            std::vector<std::string>{"SET lock_timeout = 5000"});
  // Here the unit is seconds, so 7 stays 7, and 0 stands for not waiting.
  EXPECT_EQ(lock_mode_statements(kDbmsMySQL, kNoWait),
            std::vector<std::string>{"SET SESSION innodb_lock_wait_timeout = 0"});
  EXPECT_EQ(lock_mode_statements(kDbmsMySQL, LockMode{true, 7}),
            std::vector<std::string>{"SET SESSION innodb_lock_wait_timeout = 7"});
  // An empty list and no value mean different things: on SQLite there is nothing to send, while
  // for Informix the statement goes out unchanged.
  EXPECT_EQ(lock_mode_statements(kDbmsSQLite, kNoWait), std::vector<std::string>{});
  EXPECT_FALSE(lock_mode_statements(kDbmsInformix, kNoWait).has_value());  // sent as written
}

// A trailing FOR UPDATE clause loses its column list on PostgreSQL and MySQL and gains NOWAIT when
// the lock mode says not to wait. SQLite drops the clause, and Informix gets the text as written.
TEST(Dialect, StatementsAreAdaptedPerKind) {
  // The batch's read-for-update statement, exactly as generated (two blanks before FOR).
  const std::string p36143 =
      "SELECT CDocuTip, CDocuNro, Nro_acreed, CLogFecha, CDocuNroLi FROM CDOCUL WHERE CDocuTip = ? AND CDocuNro = ? "
      "AND Nro_acreed = ? AND CDocuNroLi = ?  FOR UPDATE OF CLogFecha";
  // The same statement without the clause and without the two blanks before it. The PostgreSQL and
  // MySQL results keep those blanks; on SQLite they go together with the clause.
  const std::string p36143_head =
      "SELECT CDocuTip, CDocuNro, Nro_acreed, CLogFecha, CDocuNroLi FROM CDOCUL WHERE CDocuTip = ? AND CDocuNro = ? "
      "AND Nro_acreed = ? AND CDocuNroLi = ?";
  // The rows also fix what must stay untouched: clauses inside literals or subqueries, an OF
  // without columns, and a closing semicolon. In table definitions for SQLite, COLLATE RTRIM goes
  // right after the CHAR type, before NOT NULL, but not after VARCHAR, in a CAST, on a quoted name
  // "CHAR" or where a collation is already given.
  struct Case {
    std::string sql;
    int kind;
    LockMode lock;
    std::string want;
  } cases[] = {
      {p36143, kDbmsPostgreSQL, kNoWait, p36143_head + "  FOR UPDATE NOWAIT"},
      {p36143, kDbmsMySQL, kNoWait, p36143_head + "  FOR UPDATE NOWAIT"},
      {p36143, kDbmsPostgreSQL, kWait, p36143_head + "  FOR UPDATE"},
      {p36143, kDbmsSQLite, kNoWait, p36143_head},
      {p36143, kDbmsInformix, kNoWait, p36143},
      {"select a from t for update of a, t.b;", kDbmsPostgreSQL, kNoWait, "select a from t FOR UPDATE NOWAIT;"},
      {"SELECT a FROM t FOR UPDATE", kDbmsMySQL, kNoWait, "SELECT a FROM t FOR UPDATE NOWAIT"},
      {"SELECT a FROM t FOR UPDATE NOWAIT", kDbmsPostgreSQL, kNoWait, "SELECT a FROM t FOR UPDATE NOWAIT"},
      {"SELECT a FROM t FOR UPDATE OF a FOR UPDATE OF b", kDbmsPostgreSQL, kNoWait,
       "SELECT a FROM t FOR UPDATE OF a FOR UPDATE NOWAIT"},
      {"SELECT a FROM t FOR UPDATE OF", kDbmsPostgreSQL, kNoWait, "SELECT a FROM t FOR UPDATE OF"},
      // On SQLite every trailing clause goes, so adapting again changes nothing.
      {"SELECT/* c */ { i } FOR UPDATE { i } FOR UPDATE", kDbmsSQLite, kNoWait, "SELECT/* c */ { i } { i }"},
      {"SELECT a FROM t FOR UPDATE OF a; FOR UPDATE -- x", kDbmsSQLite, kNoWait, "SELECT a FROM t; -- x"},
      // Not a trailing clause of the statement: left alone.
      {"SELECT a FROM t WHERE b = 'x FOR UPDATE OF a'", kDbmsPostgreSQL, kNoWait,
       "SELECT a FROM t WHERE b = 'x FOR UPDATE OF a'"},
      {"SELECT a FROM (SELECT a FROM t FOR UPDATE OF a)", kDbmsSQLite, kNoWait,
       "SELECT a FROM (SELECT a FROM t FOR UPDATE OF a)"},
      {"UPDATE t SET a = 1", kDbmsSQLite, kNoWait, "UPDATE t SET a = 1"},
      // CHAR columns compare without trailing blanks on SQLite.
      {"CREATE TABLE cdocum (Nro_acreed INTEGER, CDocuTip CHAR(7), n VARCHAR(7), c2 char, x CHARACTER (3))",
       kDbmsSQLite, kNoWait,
       "CREATE TABLE cdocum (Nro_acreed INTEGER, CDocuTip CHAR(7) COLLATE RTRIM, n VARCHAR(7), c2 char COLLATE RTRIM, "
       "x CHARACTER (3) COLLATE RTRIM)"},
      {"CREATE TABLE t (a CHAR(2) COLLATE NOCASE, b CHAR(2) NOT NULL, c INT CHECK (CAST(c AS CHAR(2)) <> 'x'))",
       kDbmsSQLite, kNoWait,
       "CREATE TABLE t (a CHAR(2) COLLATE NOCASE, b CHAR(2) COLLATE RTRIM NOT NULL, c INT CHECK (CAST(c AS CHAR(2)) <> "
       "'x'))"},
      {"CREATE TEMP TABLE t (\"CHAR\" INT, c CHAR(1))", kDbmsSQLite, kNoWait,
       "CREATE TEMP TABLE t (\"CHAR\" INT, c CHAR(1) COLLATE RTRIM)"},
      {"ALTER TABLE t ADD COLUMN z CHAR(4)", kDbmsSQLite, kNoWait, "ALTER TABLE t ADD COLUMN z CHAR(4) COLLATE RTRIM"},
      {"CREATE TABLE t (c CHAR(7))", kDbmsPostgreSQL, kNoWait, "CREATE TABLE t (c CHAR(7))"},
      {"INSERT INTO t VALUES ('CHAR(7)')", kDbmsSQLite, kNoWait, "INSERT INTO t VALUES ('CHAR(7)')"},
  };
  for (const auto& c : cases) EXPECT_EQ(adapt_sql(c.sql, c.kind, c.lock), c.want) << c.sql << " kind " << c.kind;
}

// Markers become $n for PostgreSQL's own protocol; question marks that are
// data, names or comments stay; plain queries are told from statements that
// hold locks.
TEST(Dialect, MarkersAreNumberedAndPlainQueriesTold) {
  // Expected text, marker count and plain flag for a statement. In the second row the question
  // marks in the literal, the quoted name and the comment stay, so the third real-looking one is
  // skipped and the count is 2.
  struct Case {
    const char* sql;
    const char* numbered;
    int count;
    // False for a SELECT with FOR UPDATE and for statements that do not begin with SELECT, even
    // when they have no markers.
    bool plain;
  } cases[] = {
      {"SELECT a FROM t WHERE a = ? AND b = ?", "SELECT a FROM t WHERE a = $1 AND b = $2", 2, true},
      {"UPDATE t SET a=?  WHERE b = '?' AND \"c?\" = ? -- ?\n",
       "UPDATE t SET a=$1  WHERE b = '?' AND \"c?\" = $2 -- ?\n", 2, false},
      {"select a from t where a = ? /* ? */ for update of a", "select a from t where a = $1 /* ? */ for update of a", 1,
       false},
      {"INSERT INTO t VALUES (?,?,?)", "INSERT INTO t VALUES ($1,$2,$3)", 3, false},
      {"SELECT 'it''s ?' FROM t", "SELECT 'it''s ?' FROM t", 0, true},
      {"  select x from t", "  select x from t", 0, true},
      {"SET LOCK MODE TO NOT WAIT", "SET LOCK MODE TO NOT WAIT", 0, false},
  };
  for (const auto& c : cases) {
    // Starts at -1 so that the rows expecting 0 show that the count was really written.
    int n = -1;
    EXPECT_EQ(number_markers(c.sql, n), c.numbered) << c.sql;
    EXPECT_EQ(n, c.count) << c.sql;
    EXPECT_EQ(is_plain_query(c.sql), c.plain) << c.sql;
  }
}

}  // namespace
}  // namespace vt::data

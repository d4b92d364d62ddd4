// Error classification: every map cell by cell from recorded diagnostics,
// then the decisions of Qo_odbc_mrc (repeat, carry on, message box, hook) on
// failures recorded on declared connections.  The abort paths are in
// abort_test.cpp, the real drivers' failures in driver_classify_test.cpp.
#include <gtest/gtest.h>

#include <chrono>

#include "vt/data/classify.h"
#include "vt/data/qodata.h"
#include "vt/data/repeat.h"
#include "vt/registry.h"
#include "vt/settings.h"
#include "vt/ui.h"

namespace vt {
namespace {

using data::Classified;
using data::classify;

// One expected row of a DBMS's error map. The test runs classify once for each entry of natives,
// with the same state and text, so a row with four native codes stands for four map cells that
// share a class and a decision.
struct Cell {
  // Chooses the map: a kDbms constant, or 0 for a connection whose DBMS has no map of its own.
  int kind;
  // Native codes that must give the same result. A code may turn up in several rows of one kind
  // when the state or the text tells the cases apart, as 19 does for SQLite.
  std::vector<std::int32_t> natives;
  const char* state;
  const char* text;
  // Expected class number. It does not depend on the mask: a masked error keeps its class and only
  // its decision changes.
  int cls;
  int eop;            // without a mask
  const char* token;  // the mask token that silences the class, "" when none
};

// The messages as the real drivers write them (psqlODBC 13, MariaDB
// Connector/ODBC 3.1, SQLite ODBC 0.9998).
constexpr const char* kPgDup =
    "ERROR: duplicate key value violates unique constraint \"t_pkey\"\nDETAIL: Key (k)=(1) already exists.;\n"
    "Error while executing the query";
// Paired with SQLSTATE 55P03 below. The duplicate key, the missing table and the syntax error
// reach the test with the same native code 1, so that code alone cannot give the class.
constexpr const char* kPgLock =
    "ERROR: could not obtain lock on row in relation \"t\";\nError while executing the query";
constexpr const char* kPgNoTable = "ERROR: relation \"nosuch\" does not exist;\nError while executing the query";
// Comes with SQLSTATE 42704, while a missing table comes with 42P01; both have to end in class
// 105.
constexpr const char* kPgNoIndex = "ERROR: index \"nosuchidx\" does not exist;\nError while executing the query";
constexpr const char* kPgExists = "ERROR: relation \"t\" already exists;\nError while executing the query";
constexpr const char* kPgFk =
    "ERROR: insert or update on table \"ch\" violates foreign key constraint \"ch_pid_fkey\";\nError while executing "
    "the query";
// Stands for an error that no more specific class takes: class 999, with the decision to end.
constexpr const char* kPgSyntax = "ERROR: syntax error at or near \"SELEC\";\nError while executing the query";

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. The same code can mean different things per kind: -911 is a lock conflict (103) on
// DB2 but 999 on DB2/400, and -913 is the reverse. Where the code is too coarse the text decides:
// SQLite's 19 gives 1 for UNIQUE, 500 for FOREIGN KEY and 999 for NOT NULL. The token DAE serves
// two classes, 106 and, on the two DB2 kinds, 107. When adding a row, keep natives together only
// if state, text, class, decision and token are all equal.
const std::vector<Cell>& cells() {
  static const std::vector<Cell> c = {
      // ---- SQL Server
      {kDbmsSqlServer, {0}, "", "", 0, kEopCarryOn, ""},
      {kDbmsSqlServer, {100}, "", "", 101, kEopUndecided, ""},
      {kDbmsSqlServer, {2627, 2601}, "23000", "Violation of PRIMARY KEY", 1, kEopUndecided, "UDK"},
      {kDbmsSqlServer, {903, 1222}, "HYT00", "Lock request time out period exceeded", 103, kEopUndecided, "ULCK"},
      {kDbmsSqlServer, {3704, 3703, 3701, 4902, 3727, 3728}, "42S02", "Cannot drop", 105, kEopUndecided, "FNF"},
      {kDbmsSqlServer, {503}, "23000", "foreign key", 500, kEopEnd, ""},
      {kDbmsSqlServer, {208, -10000, 1}, "42S02", "Invalid object name", 999, kEopEnd, ""},
      // ---- Oracle
      {kDbmsOracle, {0}, "", "", 0, kEopCarryOn, ""},
      {kDbmsOracle, {1403, 100}, "", "", 101, kEopUndecided, ""},
      {kDbmsOracle, {1}, "23000", "ORA-00001: unique constraint violated", 1, kEopUndecided, "UDK"},
      {kDbmsOracle, {54}, "HY000", "ORA-00054: resource busy", 103, kEopUndecided, "ULCK"},
      {kDbmsOracle, {942, 950, 1418, 1432, 2443, 2289, 4080}, "42S02", "ORA-00942", 105, kEopUndecided, "FNF"},
      {kDbmsOracle, {955}, "42S01", "ORA-00955: name is already used by an existing object", 106, kEopUndecided, "DAE"},
      {kDbmsOracle,
       {2291},
       "23000",
       "ORA-02291: integrity constraint violated - parent key not found",
       500,
       kEopEnd,
       ""},
      {kDbmsOracle, {904, -10000}, "42S22", "ORA-00904: invalid identifier", 999, kEopEnd, ""},
      // ---- Informix
      {kDbmsInformix, {0}, "", "", 0, kEopCarryOn, ""},
      {kDbmsInformix, {100}, "02000", "", 101, kEopUndecided, ""},
      {kDbmsInformix, {-239, -268, -346}, "23000", "Unique constraint violated", 1, kEopUndecided, "UDK"},
      {kDbmsInformix,
       {-243, -244, -245, -246},
       "S1000",
       "Could not do a physical-order read",
       103,
       kEopUndecided,
       "ULCK"},
      {kDbmsInformix,
       {-206, -319, -623},
       "42S02",
       "The specified table is not in the database",
       105,
       kEopUndecided,
       "FNF"},
      {kDbmsInformix, {-691}, "23000", "Missing key in referenced table", 500, kEopUndecided, ""},
      {kDbmsInformix, {-201, -10000}, "42000", "A syntax error has occurred", 999, kEopEnd, ""},
      // ---- DB2
      {kDbmsDb2, {0}, "", "", 0, kEopCarryOn, ""},
      {kDbmsDb2, {100}, "02000", "", 101, kEopUndecided, ""},
      {kDbmsDb2, {-803}, "23505", "SQL0803N", 1, kEopUndecided, "UDK"},
      {kDbmsDb2, {-911}, "40001", "SQL0911N", 103, kEopUndecided, "ULCK"},
      {kDbmsDb2, {-204}, "42704", "SQL0204N", 105, kEopUndecided, "FNF"},
      {kDbmsDb2, {-601}, "42710", "SQL0601N", 107, kEopUndecided, "DAE"},
      {kDbmsDb2, {-530}, "23503", "SQL0530N", 500, kEopEnd, ""},
      {kDbmsDb2, {-913, -10000}, "57033", "SQL0913N", 999, kEopEnd, ""},
      // ---- DB2/400
      {kDbmsDb2400, {0}, "", "", 0, kEopCarryOn, ""},
      {kDbmsDb2400, {100}, "02000", "", 101, kEopUndecided, ""},
      {kDbmsDb2400, {-803}, "23505", "SQL0803", 1, kEopUndecided, "UDK"},
      {kDbmsDb2400, {-913}, "57033", "SQL0913", 103, kEopUndecided, "ULCK"},
      {kDbmsDb2400, {-204}, "42704", "SQL0204", 105, kEopUndecided, "FNF"},
      {kDbmsDb2400, {-601}, "42710", "SQL0601", 107, kEopUndecided, "DAE"},
      {kDbmsDb2400, {-530}, "23503", "SQL0530", 500, kEopEnd, ""},
      {kDbmsDb2400, {-911, -10000}, "40001", "SQL0911", 999, kEopEnd, ""},
      // ---- PostgreSQL: the application's texts for natives -1 and 110 ...
      {kDbmsPostgreSQL, {0}, "", "", 0, kEopCarryOn, ""},
      {kDbmsPostgreSQL, {100}, "02000", "No data found", 101, kEopUndecided, ""},
      {kDbmsPostgreSQL,
       {-1, 110},
       "S1000",
       "ERROR:  Cannot INSERT a duplicate key into unique index t_pkey",
       1,
       kEopUndecided,
       "UDK"},
      {kDbmsPostgreSQL, {-1, 110}, "S1000", "ERROR:  Relation 'nosuch' does not exist", 105, kEopUndecided, "FNF"},
      {kDbmsPostgreSQL, {-1, 110}, "S1000", "ERROR:  TABLE x DOES NOT EXIST", 105, kEopUndecided, "FNF"},
      {kDbmsPostgreSQL, {-1, 110}, "S1000", "ERROR:  index \"i\" is nonexistent", 105, kEopUndecided, "FNF"},
      {kDbmsPostgreSQL, {-1, 110}, "S1000", "ERROR:  index i does not exist", 105, kEopUndecided, "FNF"},
      {kDbmsPostgreSQL, {-1, 110}, "S1000", "ERROR:  parser: parse error", 999, kEopEnd, ""},
      // ... and psqlODBC's native 1 with the server's SQLSTATE.
      {kDbmsPostgreSQL, {1}, "23505", kPgDup, 1, kEopUndecided, "UDK"},
      {kDbmsPostgreSQL, {1}, "55P03", kPgLock, 103, kEopUndecided, "ULCK"},
      {kDbmsPostgreSQL, {1}, "40P01", "ERROR: deadlock detected", 103, kEopUndecided, "ULCK"},
      {kDbmsPostgreSQL, {1}, "40001", "ERROR: could not serialize access", 103, kEopUndecided, "ULCK"},
      {kDbmsPostgreSQL, {1}, "42P01", kPgNoTable, 105, kEopUndecided, "FNF"},
      {kDbmsPostgreSQL, {1}, "42704", kPgNoIndex, 105, kEopUndecided, "FNF"},
      {kDbmsPostgreSQL, {1}, "42P07", kPgExists, 106, kEopUndecided, "DAE"},
      {kDbmsPostgreSQL, {1}, "23503", kPgFk, 500, kEopEnd, ""},
      {kDbmsPostgreSQL, {1, 101, -10000}, "42601", kPgSyntax, 999, kEopEnd, ""},
      {kDbmsPostgreSQL, {101}, "08001", "could not connect to server: Connection refused", 999, kEopEnd, ""},
      // ---- MySQL / MariaDB
      {kDbmsMySQL, {0, 4000}, "", "", 0, kEopCarryOn, ""},
      {kDbmsMySQL, {100}, "02000", "No data found", 101, kEopUndecided, ""},
      {kDbmsMySQL,
       {1062},
       "23000",
       "[ma-3.1.15][10.11.19-MariaDB]Duplicate entry '1' for key 'PRIMARY'",
       1,
       kEopUndecided,
       "UDK"},
      {kDbmsMySQL,
       {1205, 1213, 3572},
       "HY000",
       "[ma-3.1.15]Lock wait timeout exceeded; try restarting transaction",
       103,
       kEopUndecided,
       "ULCK"},
      {kDbmsMySQL,
       {1051, 1091, 1146, 1064},
       "42S02",
       "[ma-3.1.15]Table 'vt.nosuch' doesn't exist",
       105,
       kEopUndecided,
       "FNF"},
      {kDbmsMySQL, {1050}, "42S01", "[ma-3.1.15]Table 't' already exists", 106, kEopUndecided, "DAE"},
      {kDbmsMySQL,
       {1452},
       "23000",
       "[ma-3.1.15]Cannot add or update a child row: a foreign key constraint fails",
       500,
       kEopEnd,
       ""},
      {kDbmsMySQL,
       {1045, 2002, -10000},
       "28000",
       "[ma-3.1.15]Access denied for user 'vt'@'127.0.0.1'",
       999,
       kEopEnd,
       ""},
      // ---- SQLite
      {kDbmsSQLite, {0}, "", "", 0, kEopCarryOn, ""},
      {kDbmsSQLite, {100}, "02000", "No data found", 101, kEopUndecided, ""},
      {kDbmsSQLite, {19, 2067, 1555}, "HY000", "[SQLite]UNIQUE constraint failed: t.k (19)", 1, kEopUndecided, "UDK"},
      {kDbmsSQLite, {19, 787}, "HY000", "[SQLite]FOREIGN KEY constraint failed (19)", 500, kEopEnd, ""},
      {kDbmsSQLite, {19}, "HY000", "[SQLite]NOT NULL constraint failed: t.c (19)", 999, kEopEnd, ""},
      {kDbmsSQLite, {5, 6, 517}, "HY000", "[SQLite]database is locked (5)", 103, kEopUndecided, "ULCK"},
      {kDbmsSQLite, {1}, "HY000", "[SQLite]no such table: nosuch (1)", 105, kEopUndecided, "FNF"},
      {kDbmsSQLite, {1}, "HY000", "[SQLite]no such index: nosuchidx (1)", 105, kEopUndecided, "FNF"},
      {kDbmsSQLite, {1}, "HY000", "[SQLite]no such view: v (1)", 105, kEopUndecided, "FNF"},
      {kDbmsSQLite, {1}, "HY000", "[SQLite]table t already exists (1)", 106, kEopUndecided, "DAE"},
      {kDbmsSQLite, {1, 14, 26, -10000}, "HY000", "[SQLite]near \"SELEC\": syntax error (1)", 999, kEopEnd, ""},
      // ---- A DBMS without a map: the message decides
      {0, {1, 42, -5}, "HY000", "something went wrong", 0, kEopCarryOn, ""},
      {0, {18456}, "28000", "Login failed for user 'x'", 0, kEopEnd, ""},
      {0, {1017}, "28000", "invalid username/password; logon denied", 0, kEopEnd, ""},
      {0, {8}, "08S01", "Communication link failure", 0, kEopEnd, ""},
      {0, {3}, "42000", "incorrect syntax", 0, kEopEnd, ""},
      {0, {3}, "42000", "INCORRECT syntax, LOGIN FAILED", 0, kEopCarryOn, ""},  // letter case counts
      {0, {-10000}, "HY000", "anything SQLState:HY000", 0, kEopEnd, ""},
      // ... unless the message says MySQL.
      {0, {1062}, "23000", "[MySQL][ODBC 8.0 Driver][mysqld-8.0]Duplicate entry", 1, kEopUndecided, "UDK"},
  };
  return c;
}

// Each cell is classified without a mask first, then with masks that must silence it and masks
// that must not. The class has to come out the same every time; only the decision may move, and
// then only to kEopCarryOn.
TEST(Classify, EveryMapCellGivesItsClassAndDecision) {
  for (const Cell& c : cells()) {
    for (std::int32_t n : c.natives) {
      // The checks run in two nested loops, so a failing line number alone would not say which
      // cell broke. The trace adds kind, native code, state and text to the failure message.
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " native " << n << " state " << c.state << " text "
                                      << c.text);
      // Class and decision are compared as one value, so a right class with a wrong decision also
      // fails. An undecided result is left for Qo_odbc_mrc to settle.
      EXPECT_EQ(classify(c.kind, n, c.state, c.text, ""), (Classified{c.cls, c.eop}));
      // Masks: the class's own token silences it; tokens of other classes and
      // a token in the wrong letter case change nothing.
      if (*c.token) {
        // The token as the whole mask. For SQL Server's 2627 the mask "UDK" keeps class 1 but
        // turns kEopUndecided into kEopCarryOn.
        EXPECT_EQ(classify(c.kind, n, c.state, c.text, c.token), (Classified{c.cls, kEopCarryOn}));
        // The token must also be found in the middle of a list, between entries that mean nothing,
        // as in "xx,UDK,yy".
        EXPECT_EQ(classify(c.kind, n, c.state, c.text, std::string("xx,") + c.token + ",yy"),
                  (Classified{c.cls, kEopCarryOn}));
        // A lowered copy, "udk" for "UDK", must leave the decision as it was without a mask.
        std::string lowered = c.token;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char can hold.
        for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(classify(c.kind, n, c.state, c.text, lowered), (Classified{c.cls, c.eop}));
      }
      // A mask that does not name this class. Rows with the token UDK get the other three tokens,
      // separated by blanks this time; the rest get UDK. Rows without a token take part too, which
      // shows that a foreign token does not soften a kEopEnd.
      const char* others = std::string_view(c.token) == "UDK" ? "ULCK FNF DAE" : "UDK";
      EXPECT_EQ(classify(c.kind, n, c.state, c.text, others), (Classified{c.cls, c.eop}));
    }
  }
}

// ---- Qo_odbc_mrc on failures recorded on declared connections ----------------

class Mrc : public testing::Test {
 protected:
  // Starts the library and puts a scripted user interface in place, so message boxes are collected
  // in boxes instead of being shown. The raw pointer is taken before the unique_ptr is moved into
  // the scope, because afterwards the local variable is empty. A failed ASSERT here makes
  // googletest skip the test body.
  void SetUp() override {
    ASSERT_EQ(QO_DB_Init(0), kOk);
    auto ui = std::make_unique<ui::ScriptedUi>();
    ui_ = ui.get();
    ui_scope_ = std::make_unique<ui::UiScope>(std::move(ui));
  }
  // The result is dropped on purpose: some tests have already ended the library themselves, and
  // this second call must not count as a failure.
  void TearDown() override { (void)QO_DB_End(); }
  // A declared (not connected) connection whose driver says its kind.
  Handle16 conn(const char* name, const char* driver) {
    // The library must be running, so this works after SetUp and before anything ends data access.
    // The driver name is given before the handle is looked up, and no connection is opened.
    EXPECT_EQ(QO_DB_Declare_Conn(name, 1), kOk);
    EXPECT_EQ(QO_DB_ConnSetDriverName(name, driver), kOk);
    return data::connection_handle(name);
  }
  // Records a single diagnostic on the connection and lets Qo_odbc_mrc judge it. The return value
  // is the class; the decision is left in rt().qo_eop, and the code and text in qo_dbe and qo_dbt,
  // so a test must read those before its next call overwrites them.
  int fail(Handle16 h, std::int32_t native, const char* state, const char* text, std::string_view mask = "",
           int lock_action = 1) {
    // Mind the order: a diagnostic is written state, native, text, while the parameters of this
    // helper come as native, state, text.
    EXPECT_EQ(data::record_failure(h, {{state, native, text}}), kDbError);
    return Qo_odbc_mrc(kDbError, h, mask, "", 4, lock_action);
  }
  // Declared first, so it is built before the other members and destroyed after them; the run-time
  // state behind rt() is still there while the user interface scope goes away.
  ContextScope ctx_;
  // Not owned. The object belongs to ui_scope_, so this pointer is good only while that scope
  // exists.
  ui::ScriptedUi* ui_ = nullptr;
  std::unique_ptr<ui::UiScope> ui_scope_;
};

TEST_F(Mrc, SuccessCarriesOnAndClearsTheError) {
  // Old error values are planted so that the test can tell clearing from never having been set.
  rt().qo_dbe = 5;
  rt().qo_dbt = "old";
  // The call below passes no handle, so the connection has to be found through hconn_default.
  rt().hconn_default = conn("Default", "Informix");
  EXPECT_EQ(Qo_odbc_mrc(kOk), kClassOk);
  EXPECT_EQ(rt().qo_eop, kEopCarryOn);
  EXPECT_EQ(rt().qo_dbe, 0);
  EXPECT_EQ(rt().qo_dbt, "");
  EXPECT_TRUE(ui_->boxes.empty());
}

// classify leaves both of these classes undecided when there is no mask; Qo_odbc_mrc then settles
// on carrying on without a box. The mask UDK therefore changes nothing visible for a duplicate
// key.
TEST_F(Mrc, EndOfDataAndDuplicatesPassSilently) {
  Handle16 h = conn("ifx", "Informix");
  EXPECT_EQ(fail(h, 100, "02000", "No data found"), kClassNoRows);
  EXPECT_EQ(rt().qo_eop, kEopCarryOn);
  // qo_dbe takes the native code of the recorded diagnostic, also for a plain end of data.
  EXPECT_EQ(rt().qo_dbe, 100);
  EXPECT_EQ(fail(h, -239, "23000", "Could not insert new row - duplicate value"), kClassDuplicateKey);
  EXPECT_EQ(rt().qo_eop, kEopCarryOn);
  EXPECT_EQ(fail(h, -239, "23000", "Could not insert new row - duplicate value", "UDK"), kClassDuplicateKey);
  EXPECT_EQ(rt().qo_eop, kEopCarryOn);
  // Masking silences the error but does not wipe it: the text can still be read afterwards.
  EXPECT_EQ(rt().qo_dbt, "Could not insert new row - duplicate value");
  EXPECT_TRUE(ui_->boxes.empty());
}

// The same native code -244 is judged three times. With no mask and the default lock action 1 the
// decision is kEopRepeat; the mask ULCK or a lock action of 0 turns it into kEopCarryOn. The class
// is kClassLocked each time, so a caller can still see that the row was locked.
TEST_F(Mrc, LockConflictsAreRepeatedUnlessMaskedOrNoLockAction) {
  Handle16 h = conn("ifx", "Informix");
  EXPECT_EQ(fail(h, -244, "S1000", "Could not do a physical-order read to fetch next row."), kClassLocked);
  EXPECT_EQ(rt().qo_eop, kEopRepeat);
  EXPECT_EQ(fail(h, -244, "S1000", "locked", "ULCK"), kClassLocked);
  EXPECT_EQ(rt().qo_eop, kEopCarryOn);
  EXPECT_EQ(fail(h, -244, "S1000", "locked", "", 0), kClassLocked);
  EXPECT_EQ(rt().qo_eop, kEopCarryOn);
  EXPECT_TRUE(ui_->boxes.empty());
}

// An undecided class that is not a lock, a duplicate or an end of data leads to a box, and then
// the program carries on whatever button was pressed.
TEST_F(Mrc, OtherClassesShowTheErrorAndCarryOn) {
  Handle16 h = conn("ora", "Oracle");
  ui_->answers.push_back(ui::Answer::Cancel);  // the answer is not used
  EXPECT_EQ(fail(h, 955, "42S01", "ORA-00955: name is already used by an existing object  "), kClassNameUsed);
  EXPECT_EQ(rt().qo_eop, kEopCarryOn);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  // The two blanks at the end of the message appear inside the quotes: the text is shown as
  // recorded, without trimming.
  EXPECT_EQ(ui_->boxes[0].text,
            "Error:  955. The text for the message is: \"ORA-00955: name is already used by an existing object  \"");
  EXPECT_EQ(ui_->boxes[0].buttons, ui::Buttons::OkCancel);
  EXPECT_EQ(ui_->boxes[0].title, "Veltrana");
  // Masked: silent.
  EXPECT_EQ(fail(h, 955, "42S01", "ORA-00955", "DAE"), kClassNameUsed);
  // Still one box, the one from the unmasked call before.
  EXPECT_EQ(ui_->boxes.size(), 1u);
  // Informix's foreign-key class is shown, not fatal.
  Handle16 i = conn("ifx", "Informix");
  // In the map Informix's -691 is undecided, while the foreign-key rows of the other kinds say
  // kEopEnd. That is why this one can be shown and passed over here.
  EXPECT_EQ(fail(i, -691, "23000", "Missing key in referenced table for referential constraint"), kClassForeignKey);
  EXPECT_EQ(rt().qo_eop, kEopCarryOn);
  EXPECT_EQ(ui_->boxes.size(), 2u);
}

// Two connections of the same kind are declared, but the failure is recorded on the one in
// hconn_default. Class and decision can only come out as a lock conflict if the call without a
// handle reads that connection's diagnostics.
TEST_F(Mrc, TheDefaultConnectionIsHconnDefault) {
  Handle16 other = conn("other", "Informix");
  Handle16 def = conn("Default", "Informix");
  // Set by hand, since declaring a connection here does not open it and nothing else in this test
  // fills the variable.
  rt().hconn_default = def;
  ASSERT_EQ(data::record_failure(def, {{"S1000", -244, "locked"}}), kDbError);
  (void)other;
  EXPECT_EQ(Qo_odbc_mrc(kDbError), kClassLocked);
  EXPECT_EQ(rt().qo_eop, kEopRepeat);
}

// The hook gets the class as its first argument and runs after the decision has been stored, so
// what it writes to qo_eop and qo_dbt is what the caller finds. The returned class is not affected
// by it.
TEST_F(Mrc, FormErrorHandlerMayTakeTheDecision) {
  Handle16 h = conn("ifx", "Informix");
  int seen_class = -1;
  // The handler captures seen_class by reference, so it must not outlive this test; the scoped
  // object is declared after the variable and goes first.
  ScopedHandlers scoped("frmDocs.ErrorHandler", [&](Args& a) {
    seen_class = static_cast<int>(a.at(0).number());
    rt().qo_eop = kEopCarryOn;  // the form decides not to repeat
    rt().qo_dbt = "handled";
    return Value();
  });
  // The hook is written with its parentheses, while the handler is registered without them. Both
  // have to lead to the same routine.
  rt().qocserh = "frmDocs.ErrorHandler()";
  EXPECT_EQ(fail(h, -244, "S1000", "locked"), kClassLocked);
  EXPECT_EQ(seen_class, kClassLocked);
  EXPECT_EQ(rt().qo_eop, kEopCarryOn);
  EXPECT_EQ(rt().qo_dbt, "handled");
  // A form that is gone: the hook is passed over without a word.
  handlers().remove("frmDocs.ErrorHandler");
  // The hook variable is still set, but its routine is gone, so the normal decision for a lock
  // conflict stands again: repeat.
  EXPECT_EQ(fail(h, -244, "S1000", "locked"), kClassLocked);
  EXPECT_EQ(rt().qo_eop, kEopRepeat);
  EXPECT_TRUE(ui_->boxes.empty());
}

// A hook given as a plain name is called on success as well as on failure. Unlike a form's handler
// that has gone, a plain name that cannot be found is reported in a box, and the class is returned
// all the same.
TEST_F(Mrc, NamedHookRunsOnEveryCallAndAnUnknownOneIsShown) {
  Handle16 h = conn("ifx", "Informix");
  // Needed for the two calls with kOk, which name no connection.
  rt().hconn_default = h;
  int calls = 0;
  ScopedHandlers scoped("myhook", [&](Args&) {
    ++calls;
    return Value();
  });
  rt().qocserh = "myhook";
  EXPECT_EQ(Qo_odbc_mrc(kOk), kClassOk);
  EXPECT_EQ(fail(h, 100, "02000", ""), kClassNoRows);
  // One call for the success and one for the end of data.
  EXPECT_EQ(calls, 2);
  rt().qocserh = "nosuchhook";
  EXPECT_EQ(Qo_odbc_mrc(kOk), kClassOk);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Unknown routine: nosuchhook");
}

// qo_repeat calls the function again as long as the decision is kEopRepeat. Tries 1, 2 and 3
// record a lock conflict; on the fourth the counter reaches 4, the condition fails and kOk ends
// the loop.
TEST_F(Mrc, RepeatPatternRunsTheCallUntilTheLockGoes) {
  Handle16 h = conn("ifx", "Informix");
  int tries = 0;
  int cls = qo_repeat(
      [&]() -> Status16 {
        if (++tries < 4) return data::record_failure(h, {{"S1000", -244, "locked"}});
        return kOk;
      },
      "PTEST", h);
  EXPECT_EQ(cls, kClassOk);
  EXPECT_EQ(tries, 4);
  // The success of the last try replaces the kEopRepeat left by the failures before it.
  EXPECT_EQ(rt().qo_eop, kEopCarryOn);
}

// The repeat pauses between tries, keeps going past the bound while the unit
// of work holds no locks (a lock conflict is never an error by itself), and
// stops at once when a cancel arrives while it waits.
TEST_F(Mrc, RepeatPausesIgnoresTheBoundWithoutLocksAndHonoursACancel) {
  Handle16 h = conn("ifx", "Informix");
  Settings s;
  s.use_environment(false);
  // With a bound of 0 any waiting is already past it, so reaching the twelfth try shows that the
  // bound did not stop the loop.
  s.set("db.lock_bound", "0");
  set_settings(s);
  // A run of the loop with its expected end. passes_at is the first try that succeeds; a value far
  // above cancel_at makes sure the cancel comes first.
  struct Case {
    const char* name;
    int cancel_at;  // try after which the cancel arrives; 0 never
    int passes_at;
    int tries, cls;
    RepeatEnd end;
  };
  // In the first case the counter starts at 1, so cancel_at 0 is never met: 11 tries fail and the
  // twelfth succeeds. In the second the third try raises the cancel and also fails, as 3 is below
  // 1000, so the cancel is noticed in the wait that follows and no fourth try is made.
  for (const Case& c : {Case{"passes after a while", 0, 12, 12, kClassOk, RepeatEnd::Done},
                        Case{"cancelled while waiting", 3, 1000, 3, kClassLocked, RepeatEnd::Cancelled}}) {
    SCOPED_TRACE(c.name);
    // The flag lives in the run-time state and not in the loop, so each case has to start with it
    // cleared.
    rt().usercancel = false;
    int tries = 0;
    RepeatOutcome out;
    const auto t0 = std::chrono::steady_clock::now();
    const int cls = qo_repeat(
        [&]() -> Status16 {
          // The cancel is raised before the failure is returned, so it is already there when the
          // loop begins its pause.
          if (++tries == c.cancel_at) rt().usercancel = true;
          if (tries < c.passes_at) return data::record_failure(h, {{"S1000", -244, "locked"}});
          return kOk;
        },
        "PTEST", h, "", 1, &out);
    EXPECT_EQ(cls, c.cls);
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(out.tries, c.tries);
    EXPECT_EQ(out.end, c.end);
    // The decision is to carry on even after a cancel. A caller that must know whether the work
    // was done has to look at the class, which stays kClassLocked, or at out.end.
    EXPECT_EQ(rt().qo_eop, kEopCarryOn);
    // Timing is checked for the completed case alone, since the cancelled one breaks off its
    // waiting. The lower limit shows that the pauses are real and the upper one that they stay
    // short; without a cap, 11 doublings from 1 ms would add up to 2047 ms.
    if (c.end == RepeatEnd::Done) {
      // 11 pauses of a doubling back-off from about a millisecond, capped.
      EXPECT_GE(out.waited, std::chrono::milliseconds(300));
      EXPECT_LE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    }
  }
  EXPECT_TRUE(ui_->boxes.empty()) << "a lock conflict is not shown";
  // The settings are not part of this fixture's clean-up, so the defaults are put back here;
  // otherwise the bound of 0 would stay in force for later tests.
  set_settings(Settings());
}

// The message is not trimmed before the state is added: its two trailing blanks and the separating
// one give the three blanks before SQLState.
TEST_F(Mrc, ErrorStringsAreJoinedAsPassed) {
  EXPECT_EQ(qo_bld_errstr("msg  ", "42S02"), "msg   SQLState:42S02");
  Handle16 h = conn("ifx", "Informix");
  // The order matters: a warning with native code 0 comes first, so taking the first diagnostic
  // blindly would return the wrong text.
  ASSERT_EQ(data::record_failure(h, {{"01004", 0, "warning first"}, {"42S02", -206, "table not found"}}), kDbError);
  std::string out;
  QOSQLRETD(h, out);
  EXPECT_EQ(out, "table not found SQLState:42S02");  // the error, not the warning before it
}

// A success leaves the library and its handles alone. A failure ends data access as a whole, after
// which the old name no longer leads to a handle and new connections cannot be declared; the
// program itself goes on and no box appears.
TEST_F(Mrc, QoOdbcRcEndsTheLibraryOnFailureOnly) {
  Handle16 h = conn("ifx", "Informix");
  Qo_odbc_rc(kOk, "PKKCLOGFECHA");
  EXPECT_EQ(data::connection_handle("ifx"), h);
  Qo_odbc_rc(kDbError, "PKKCLOGFECHA");
  EXPECT_EQ(data::connection_handle("ifx"), kNoHandle);
  EXPECT_NE(QO_DB_Declare_Conn("again", 1), kOk);  // ended: later calls fail
  EXPECT_TRUE(ui_->boxes.empty());
}

// Both routines are tried on a connection that was declared but not opened, so the flag
// qoconnected is the thing that decides. While it is false qo_odbc_end leaves the handle in place;
// once it is true qo_csend ends the library and sets the flag back to false.
TEST_F(Mrc, EndingDataAccessFollowsTheConnectedFlag) {
  (void)conn("ifx", "Informix");
  rt().qoconnected = false;
  qo_odbc_end();
  EXPECT_NE(data::connection_handle("ifx"), kNoHandle);  // not connected: nothing ended
  rt().qoconnected = true;
  qo_csend();
  EXPECT_FALSE(rt().qoconnected);
  EXPECT_EQ(data::connection_handle("ifx"), kNoHandle);
}

}  // namespace
}  // namespace vt

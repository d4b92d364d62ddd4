// The log-date batch's four statements, with their exact texts, binds and
// calling pattern, on every driver: the data road the batch stands on.
#include <gtest/gtest.h>

#include "vt/data/adapters.h"
#include "vt/data/classify.h"
#include "vt/data/qodata.h"
#include "vt/data/repeat.h"
#include "vt/testdb.h"
#include "vt/ui.h"

namespace vt {
namespace {

// The first parameter is the start of the window and the second its end, both included. The order
// by date is what the list of shown dates relies on.
const char* kP36142 =
    "SELECT Nro_acreed, CDocuNro, CDocuTip, CDocuStatu, CDocuFchEm FROM CDOCUM WHERE (CDocuFchEm >= ?) AND "
    "(CDocuStatu >= 0) AND (CDocuFchEm <= ?) ORDER BY CDocuFchEm ";
// Compares the three key columns twice, so three values fill six parameters; 1 to 3 and 4 to 6
// must be set alike or no row matches.
const char* kP36144 =
    "SELECT CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi FROM CDOCUL WHERE (CDocuTip = ? AND CDocuNro = ? AND "
    "Nro_acreed = ?) AND (CDocuTip = ? and CDocuNro = ? and Nro_acreed = ?) ORDER BY CDocuTip, CDocuNro, Nro_acreed, "
    "CDocuNroLi ";
const char* kP36143 =
    "SELECT CDocuTip, CDocuNro, Nro_acreed, CLogFecha, CDocuNroLi FROM CDOCUL WHERE CDocuTip = ? AND CDocuNro = ? AND "
    "Nro_acreed = ? AND CDocuNroLi = ?  FOR UPDATE OF CLogFecha";
// The new date is parameter 1, so the key columns sit one place later than in P36143.
const char* kP36145 =
    "UPDATE CDOCUL SET CLogFecha=?  WHERE CDocuTip = ? AND CDocuNro = ? AND Nro_acreed = ? AND CDocuNroLi = ?";

class BatchStatements : public testdb::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip or fatal failure in the base SetUp only leaves that function, so it has to be asked
    // for here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    ui_scope_ = std::make_unique<ui::UiScope>(std::make_unique<ui::ScriptedUi>());
  }
  void TearDown() override {
    ui_scope_.reset();
    DbTest::TearDown();
  }
  // Declares a statement the way the batch does, once.
  Handle16 declare(const char* name, int flag, const char* sql, int fetch = 0) {
    Handle16 s = kNoHandle;
    // A name already declared on this connection gives back its handle, so the calls inside the
    // loops below do not declare a statement again for each document or line.
    if (QO_DB_StmtIsDef(rt().hconn_default, name, s)) return s;
    (void)Qo_odbc_mrc(QO_DB_Declare_StmtEx(rt().hconn_default, "PKKCLOGFECHA", name, "", flag, s));
    EXPECT_EQ(QO_DB_Set_StmtCmdText(s, sql), kOk);
    if (fetch) {
      EXPECT_EQ(QO_DB_Set_StmtFetchSize(s, fetch), kOk);
    }
    return s;
  }
  std::unique_ptr<ui::UiScope> ui_scope_;
};

TEST_P(BatchStatements, OneWindowGivesEveryLineItsDocumentsDate) {
  const Handle16 h = connect();
  ASSERT_NE(h, kNoHandle);
  rt().hconn_default = h;
  rt().qoconnected = true;
  // This is Informix syntax, yet the call has to answer kOk on every driver the test runs on.
  ASSERT_EQ(QO_DB_ExecAtConnect(h, "SET LOCK MODE TO NOT WAIT"), kOk) << last_error(h);
  // Two of the four documents must fall out: FC 2 is dated before the window, and NC 1 lies inside
  // it but has the status -1. REC 7 with one line and FC 1 with two lines remain.
  for (const char* ddl :
       {("CREATE TABLE CDOCUM (Nro_acreed INTEGER, CDocuNro INTEGER, CDocuTip CHAR(7), CDocuStatu SMALLINT, "
         "CDocuFchEm DATE, PRIMARY KEY (Nro_acreed, CDocuNro, CDocuTip))"),
        ("CREATE TABLE CDOCUL (CDocuTip CHAR(7), CDocuNro INTEGER, Nro_acreed INTEGER, CDocuNroLi SMALLINT, "
         "CLogFecha DATE, PRIMARY KEY (CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi))"),
        "INSERT INTO CDOCUM VALUES (10, 1, 'FC', 0, '2003-07-05')",
        "INSERT INTO CDOCUM VALUES (10, 2, 'FC', 0, '1999-12-31')",
        "INSERT INTO CDOCUM VALUES (11, 1, 'NC', -1, '2003-07-06')",
        "INSERT INTO CDOCUM VALUES (12, 7, 'REC', 3, '2001-01-01')", "INSERT INTO CDOCUL VALUES ('FC', 1, 10, 1, NULL)",
        "INSERT INTO CDOCUL VALUES ('FC', 1, 10, 2, '2003-07-05')", "INSERT INTO CDOCUL VALUES ('FC', 2, 10, 1, NULL)",
        "INSERT INTO CDOCUL VALUES ('NC', 1, 11, 1, NULL)", "INSERT INTO CDOCUL VALUES ('REC', 7, 12, 1, NULL)"})
    ASSERT_EQ(exec(h, ddl), kOk) << ddl << ": " << last_error(h);
  ASSERT_EQ(QO_DB_ConnCommit(h), kOk);

  std::vector<std::string> shown;  // what the batch would show on the status line
  const Date start = Date::ymd(2000, 3, 1), end = Date::ymd(2003, 12, 31);
  const Handle16 p42 = declare("P36142", 0, kP36142, 10);
  ASSERT_EQ(QO_DB_BindColLong(p42, 1, 0), kOk);
  ASSERT_EQ(QO_DB_BindColLong(p42, 2, 0), kOk);
  ASSERT_EQ(QO_DB_BindColStr(p42, 3, 0, 7, 0), kOk);
  ASSERT_EQ(QO_DB_BindColInt(p42, 4, 0), kOk);
  ASSERT_EQ(QO_DB_BindColDate(p42, 5, 0), kOk);
  ASSERT_EQ(QO_DB_BindParmDate(p42, 1, 5, 9, 1, 0, 0), kOk);
  ASSERT_EQ(QO_DB_BindParmDate(p42, 2, 5, 9, 1, 0, 0), kOk);
  ASSERT_EQ(QO_DB_SetDate(p42, 1, start), kOk);
  ASSERT_EQ(QO_DB_SetDate(p42, 2, end), kOk);
  // There is no separate execute: the first fetch runs the statement with the dates set above.
  int doc_code = qo_repeat([&] { return QO_DB_StmtFetchFirst(p42); });
  int docs = 0, lines = 0;
  // Only the no-rows class ends the loop; any other class than ok stops the test at the ASSERT, so
  // a failing fetch cannot loop forever.
  while (doc_code != kClassNoRows) {
    ASSERT_EQ(doc_code, kClassOk) << last_error(h);
    // Database integers are read into doubles, which hold every 32-bit integer exactly.
    double creditor = 0, number = 0;
    std::string type;
    Date issued;
    int nf = 0;
    ASSERT_EQ(QO_DB_GetColLong(p42, 1, creditor, nf), kOk);
    ASSERT_EQ(QO_DB_GetColLong(p42, 2, number, nf), kOk);
    ASSERT_EQ(QO_DB_GetColStr(p42, 3, type, nf), kOk);
    ASSERT_EQ(QO_DB_GetColDate(p42, 5, issued, nf), kOk);
    EXPECT_EQ(type.size(), 7u);  // CHAR(7) as Informix gives it
    shown.push_back(issued.iso());
    ++docs;
    const Handle16 p43 = declare("P36143", 1, kP36143);
    const Handle16 p44 = declare("P36144", 1, kP36144);
    // Binding is done once and lasts across documents; later rounds only set new values. P36143 is
    // bound in the same branch, so the state of P36144 stands for both.
    if (!QO_DB_StmtIsBound(p44)) {
      for (int p : {1, 4}) {
        ASSERT_EQ(QO_DB_BindParmStr(p44, p, 3, 1, 1, 0, 7, 0), kOk);
        ASSERT_EQ(QO_DB_BindParmLong(p44, p + 1, 1, 2, 7, 1, 0, 0), kOk);
        ASSERT_EQ(QO_DB_BindParmLong(p44, p + 2, 1, 2, 6, 1, 0, 0), kOk);
      }
      ASSERT_EQ(QO_DB_BindParmStr(p43, 1, 3, 1, 1, 0, 7, 0), kOk);
      ASSERT_EQ(QO_DB_BindParmLong(p43, 2, 1, 2, 7, 1, 0, 0), kOk);
      ASSERT_EQ(QO_DB_BindParmLong(p43, 3, 1, 2, 6, 1, 0, 0), kOk);
      ASSERT_EQ(QO_DB_BindParmInt(p43, 4, 2, 2, 3, 1, 0, 0), kOk);
    }
    // Fills both copies of the key; type still has its padding to seven characters.
    for (int p : {1, 4}) {
      ASSERT_EQ(QO_DB_SetStr(p44, p, type, 7, 0), kOk);
      ASSERT_EQ(QO_DB_SetLong(p44, p + 1, number, 0), kOk);
      ASSERT_EQ(QO_DB_SetLong(p44, p + 2, creditor, 0), kOk);
    }
    int line_code = qo_repeat([&] { return QO_DB_StmtFetchFirst(p44); });
    // P36142 and P36144 are still in the middle of their results while P36143 and P36145 run on
    // the same connection, so the driver has to cope with several open statements at once.
    while (line_code != kClassNoRows) {
      ASSERT_EQ(line_code, kClassOk) << last_error(h);
      double line = 0;
      ASSERT_EQ(QO_DB_GetColInt(p44, 4, line, nf), kOk);
      ASSERT_EQ(QO_DB_SetStr(p43, 1, type, 7, 0), kOk);
      ASSERT_EQ(QO_DB_SetLong(p43, 2, number, 0), kOk);
      ASSERT_EQ(QO_DB_SetLong(p43, 3, creditor, 0), kOk);
      ASSERT_EQ(QO_DB_SetInt(p43, 4, line, 0), kOk);
      // Reads the single line again by its full key, now FOR UPDATE, before it is changed. If the
      // row is not found, the update is left out and the line is not counted.
      const int read = qo_repeat([&] { return QO_DB_StmtFetchFirst(p43); });
      if (read == kClassOk) {
        const Handle16 p45 = declare("P36145", 1, kP36145);
        if (!QO_DB_StmtIsBound(p45)) {
          ASSERT_EQ(QO_DB_BindParmDate(p45, 1, 5, 9, 1, 0, 0), kOk);
          ASSERT_EQ(QO_DB_BindParmStr(p45, 2, 3, 1, 1, 0, 7, 0), kOk);
          ASSERT_EQ(QO_DB_BindParmLong(p45, 3, 1, 2, 7, 1, 0, 0), kOk);
          ASSERT_EQ(QO_DB_BindParmLong(p45, 4, 1, 2, 6, 1, 0, 0), kOk);
          ASSERT_EQ(QO_DB_BindParmInt(p45, 5, 2, 2, 3, 1, 0, 0), kOk);
        }
        ASSERT_EQ(QO_DB_SetDate(p45, 1, issued, 0), kOk);
        ASSERT_EQ(QO_DB_SetStr(p45, 2, type, 7, 0), kOk);
        ASSERT_EQ(QO_DB_SetLong(p45, 3, number, 0), kOk);
        ASSERT_EQ(QO_DB_SetLong(p45, 4, creditor, 0), kOk);
        ASSERT_EQ(QO_DB_SetInt(p45, 5, line, 0), kOk);
        EXPECT_EQ(qo_repeat([&] { return QO_DB_StmtExecute(p45); }), kClassOk) << last_error(h);
        EXPECT_EQ(Qo_odbc_mrc(QO_DB_SetClosable(p45)), kClassOk);
        ++lines;
      }
      // Closed after each line, found or not, before its parameters take the key of the next one.
      Qo_odbc_rc(QO_DB_StmtClose(p43), "PKKCLOGFECHA");
      line_code = qo_repeat([&] { return QO_DB_StmtFetchNext(p44); });
    }
    EXPECT_EQ(Qo_odbc_mrc(QO_DB_SetClosable(p44)), kClassOk);
    EXPECT_EQ(Qo_odbc_mrc(QO_DB_SetClosable(p43)), kClassOk);
    doc_code = qo_repeat([&] { return QO_DB_StmtFetchNext(p42); });
  }
  EXPECT_EQ(Qo_odbc_mrc(QO_DB_SetClosable(p42)), kClassOk);
  // One commit after the last document makes the updates of the whole window a single unit of
  // work; a commit inside the loops could end the cursors still being read.
  EXPECT_EQ(Qo_odbc_mrc(QO_DB_ConnCommit(h)), kClassOk) << last_error(h);

  // Date order puts REC 7 before FC 1, although it was inserted last.
  EXPECT_EQ(shown, (std::vector<std::string>{"2001-01-01", "2003-07-05"}));
  EXPECT_EQ(docs, 2);
  EXPECT_EQ(lines, 3);
  // Reads through a connection of its own, so it sees what was committed. The two dashes are the
  // lines of FC 2 and NC 1, the documents outside the selection, whose dates must still be null.
  EXPECT_EQ(testdb::query_plain(db_->connection_string(),
                                "SELECT COALESCE(CAST(CLogFecha AS CHAR(10)), '-') FROM CDOCUL ORDER BY Nro_acreed, "
                                "CDocuNro, CDocuNroLi"),
            (std::vector<std::string>{"2003-07-05", "2003-07-05", "-", "-", "2001-01-01"}));
}

VT_TESTDB_INSTANTIATE(BatchStatements);

}  // namespace
}  // namespace vt

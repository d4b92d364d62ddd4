// datademo: the data road on the embedded SQLite database, end to end.
//
// Describes the connection "Default" as start-up does, connects it with the
// lock mode and the repeat rule, creates the log-date tables CDOCUM/CDOCUL
// when they are missing (an existing table is class 106, silenced with
// "DAE"), adds a few documents (duplicates are class 1 and pass silently),
// then runs the log-date batch's statements over one window (2000-03-01 to
// 2022-12-31): every line of every document gets its document's date.
//
// The database is a file of its own, so that the sample documents never
// reach a real one: the setting datademo.database, by default
// datademo.db beside the embedded database (data::embedded_database_path(),
// i.e. $XDG_DATA_HOME/veltrana/ or ~/.local/share/veltrana/).
// Exit status 0 when all went through; a fatal data error ends the program
// through qo_csabn (exit status 3); 2 for a wrong command line.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "vt/cli.h"
#include "vt/context.h"
#include "vt/data/adapters.h"
#include "vt/data/classify.h"
#include "vt/data/connection.h"
#include "vt/data/qodata.h"
#include "vt/data/repeat.h"
#include "vt/latin1.h"
#include "vt/messages/dates.h"
#include "vt/settings.h"

namespace {

using namespace vt;

// Expects Latin-1, so text that is in UTF-8, such as the database path, has to be converted before
// it is passed in.
void say(const std::string& latin1) { std::printf("%s\n", latin1_to_utf8(latin1).c_str()); }

// Creates the folder of a file path (and its parents), private to the user.
bool make_parent(const std::string& path) {
  // Starting at 1 skips the leading slash. For /a/b/x.db this makes /a, then /a/b, and leaves the
  // last part alone; a folder that exists already is accepted.
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    const std::string dir = path.substr(0, i);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Declares a statement the first time its name is used and returns the same handle afterwards. On
// a later call `sql`, `flag` and `fetch` are ignored, which is why run() sets the text itself.
Handle16 statement(const char* name, int flag, const char* sql, int fetch = 0) {
  Handle16 s = kNoHandle;
  if (QO_DB_StmtIsDef(rt().hconn_default, name, s)) return s;
  (void)Qo_odbc_mrc(QO_DB_Declare_StmtEx(rt().hconn_default, "PDATADEMO", name, "", flag, s));
  (void)Qo_odbc_mrc(QO_DB_Set_StmtCmdText(s, sql));
  if (fetch > 0) (void)Qo_odbc_mrc(QO_DB_Set_StmtFetchSize(s, fetch));
  return s;
}

// Executes a text that changes from call to call under one statement name. `mask` goes to
// Qo_odbc_mrc with each status.
void run(const char* name, const std::string& sql, std::string_view mask = "") {
  const Handle16 s = statement(name, 0, "");
  (void)Qo_odbc_mrc(QO_DB_Set_StmtCmdText(s, sql));
  // Set before the loop so that the statement is executed at least once, whatever state the last
  // call left. The loop ends when the calls inside it leave kEopCarryOn here.
  rt().qo_eop = kEopRepeat;
  while (rt().qo_eop != kEopCarryOn) (void)Qo_odbc_mrc(QO_DB_StmtExecute(s), std::nullopt, mask);
}

}  // namespace

// Runs the whole demonstration in order: settings, database folder, connection, tables, sample
// rows, then the nested reading and updating of the window. It returns 1 when the folder cannot be
// made, before anything is connected.
int main(int argc, char** argv) {
  vt::cli::CommandLine cl("datademo",
                          "Shows the data road on an embedded SQLite database of its own: connects it, creates the "
                          "log-date tables when missing, adds a few documents and runs the log-date statements "
                          "over them.");
  cl.note("The database is the setting datademo.database, by default datademo.db beside the embedded database.");
  if (auto status = cl.parse(argc, argv)) return *status;
  // These settings must stand before the window's dates are read: with century 19 and rollover 40,
  // the two-digit years 00 and 22 become 2000 and 2022.
  rt().set.date_format = DateFormat::British;
  rt().set.century = 19;
  rt().set.rollover = 40;
  std::string path = settings().get_or("datademo.database", "");
  if (path.empty()) {
    path = data::embedded_database_path();
    // Keeps the folder and changes the file name: /x/y/main.db gives /x/y/datademo.db. Without a
    // slash, rfind gives npos, npos + 1 wraps to 0, and the bare name is left.
    path = path.substr(0, path.rfind('/') + 1) + "datademo.db";
  }
  // SQLite creates a missing database file but not its folder, so the folder has to be there
  // before the connection is opened.
  if (!make_parent(path)) {
    std::fprintf(stderr, "datademo: cannot create the folder of %s\n", path.c_str());
    return 1;
  }
  say("Base de datos: " + utf8_to_latin1_lossy(path));

  // The connection "Default", described as start-up describes it and served
  // by the embedded database.
  Qo_odbc_rc(QO_DB_Init(0), "DATADEMO");
  // The connection is only described here, under its name; the connect call further down comes
  // after all of these settings.
  Qo_odbc_rc(QO_DB_Declare_Conn("Default", 1), "DATADEMO");
  Qo_odbc_rc(QO_DB_ConnSetDSName("Default", "kel"), "DATADEMO");
  Qo_odbc_rc(QO_DB_ConnSetDriverName("Default", "SQLite3"), "DATADEMO");
  Qo_odbc_rc(QO_DB_ConnSetPrompt("Default", 3), "DATADEMO");
  Qo_odbc_rc(QO_DB_ConnSetIsolation("Default", 1), "DATADEMO");
  Qo_odbc_rc(QO_DB_ConnSetConnData("Default", "Database=" + utf8_to_latin1_lossy(path) + ";CB=1"), "DATADEMO");
  Qo_odbc_rc(QO_DB_ConnSetTrnInt("Default", 1), "DATADEMO");
  rt().qoconnected = true;
  (void)qo_repeat([] { return QO_DB_Connect("Default", rt().hconn_default); });
  (void)qo_repeat([] { return QO_DB_ExecAtConnect(rt().hconn_default, "SET LOCK MODE TO NOT WAIT"); });
  (void)qo_repeat([] { return QO_DB_OpenConnection(rt().hconn_default); });
  int kind = 0;
  (void)QO_DB_GetDBMS(rt().hconn_default, kind);
  say("Conectado, tipo de DBMS " + std::to_string(kind));

  // The class silenced by the mask lets the program run again on a file that holds the tables from
  // an earlier run.
  run("DDL",
      "CREATE TABLE CDOCUM (Nro_acreed INTEGER, CDocuNro INTEGER, CDocuTip CHAR(7), CDocuStatu SMALLINT, "
      "CDocuFchEm DATE, PRIMARY KEY (Nro_acreed, CDocuNro, CDocuTip))",
      "DAE");
  run("DDL",
      "CREATE TABLE CDOCUL (CDocuTip CHAR(7), CDocuNro INTEGER, Nro_acreed INTEGER, CDocuNroLi SMALLINT, "
      "CLogFecha DATE, PRIMARY KEY (CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi))",
      "DAE");
  // Three of these fall in the window with a status of 0 or more: 10/1, 12/7 and 12/8, the last on
  // the closing day itself. Document 10/2 is dated too early and 11/1 has status -1. With these
  // rows alone, 3 + 1 + 2 = 6 lines are updated.
  struct Doc {
    int creditor, number;
    const char* type;
    int status;
    Date issued;
    int lines;
  } docs[] = {{10, 1, "FC", 0, Date::ymd(2003, 7, 5), 3},
              {10, 2, "FC", 0, Date::ymd(1999, 12, 31), 1},
              {11, 1, "NC", -1, Date::ymd(2003, 7, 6), 2},
              {12, 7, "REC", 3, Date::ymd(2001, 1, 1), 1},
              {12, 8, "REC", 0, Date::ymd(2022, 12, 31), 2}};
  // No column list is given, so the parameters follow the column order of CREATE TABLE: creditor,
  // number, type, status, date.
  const Handle16 insdoc = statement("INSDOC", 1, "INSERT INTO CDOCUM VALUES (?, ?, ?, ?, ?)");
  // The log date starts as NULL, which leaves the update below something to fill in.
  const Handle16 insline = statement("INSLIN", 1, "INSERT INTO CDOCUL VALUES (?, ?, ?, ?, NULL)");
  (void)QO_DB_BindParmDate(insdoc, 5, 5, 9, 1, 0, 0);
  int added = 0;
  for (const Doc& d : docs) {
    (void)QO_DB_SetLong(insdoc, 1, d.creditor);
    (void)QO_DB_SetLong(insdoc, 2, d.number);
    (void)QO_DB_SetStr(insdoc, 3, d.type, 7);
    (void)QO_DB_SetInt(insdoc, 4, d.status);
    (void)QO_DB_SetDate(insdoc, 5, d.issued);
    // A duplicate skips the lines too: they were inserted in the same unit of work as their
    // document. A second run on the same file therefore adds 0 documents.
    if (qo_repeat([&] { return QO_DB_StmtExecute(insdoc); }) == kClassDuplicateKey) continue;  // already there
    ++added;
    for (int l = 1; l <= d.lines; ++l) {
      (void)QO_DB_SetStr(insline, 1, d.type, 7);
      (void)QO_DB_SetLong(insline, 2, d.number);
      (void)QO_DB_SetLong(insline, 3, d.creditor);
      (void)QO_DB_SetInt(insline, 4, l);
      (void)qo_repeat([&] { return QO_DB_StmtExecute(insline); });
    }
  }
  (void)Qo_odbc_mrc(QO_DB_ConnCommit(rt().hconn_default));
  say("Documentos nuevos: " + std::to_string(added));

  // The batch's statements over one window.
  const Handle16 p42 =
      statement("P36142", 0,
                "SELECT Nro_acreed, CDocuNro, CDocuTip, CDocuStatu, CDocuFchEm FROM CDOCUM WHERE (CDocuFchEm >= ?) AND "
                "(CDocuStatu >= 0) AND (CDocuFchEm <= ?) ORDER BY CDocuFchEm ",
                10);
  // The key condition stands twice in the text, so this statement takes six parameters, not three.
  const Handle16 p44 = statement(
      "P36144", 1,
      "SELECT CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi FROM CDOCUL WHERE (CDocuTip = ? AND CDocuNro = ? AND "
      "Nro_acreed = ?) AND (CDocuTip = ? and CDocuNro = ? and Nro_acreed = ?) ORDER BY CDocuTip, CDocuNro, "
      "Nro_acreed, CDocuNroLi ");
  // The four conditions are the whole primary key of CDOCUL, so this finds at most one line.
  const Handle16 p43 = statement(
      "P36143", 1,
      "SELECT CDocuTip, CDocuNro, Nro_acreed, CLogFecha, CDocuNroLi FROM CDOCUL WHERE CDocuTip = ? AND CDocuNro = ? "
      "AND Nro_acreed = ? AND CDocuNroLi = ?  FOR UPDATE OF CLogFecha");
  const Handle16 p45 = statement(
      "P36145", 1,
      "UPDATE CDOCUL SET CLogFecha=?  WHERE CDocuTip = ? AND CDocuNro = ? AND Nro_acreed = ? AND CDocuNroLi = ?");
  (void)QO_DB_BindParmDate(p42, 1, 5, 9, 1, 0, 0);
  (void)QO_DB_BindParmDate(p42, 2, 5, 9, 1, 0, 0);
  (void)QO_DB_BindParmDate(p45, 1, 5, 9, 1, 0, 0);
  (void)QO_DB_SetDate(p42, 1, qoctod("DMY", "01/03/00"));
  (void)QO_DB_SetDate(p42, 2, qoctod("DMY", "31/12/22"));
  // The updates of the whole window belong to one unit of work, ended by the commit after the
  // loops.
  int lines = 0;
  // Only kClassNoRows ends the loop. A row class lets it go on, and a fatal data error does not
  // come back here, since it ends the program.
  int doc_code = qo_repeat([&] { return QO_DB_StmtFetchFirst(p42); });
  while (doc_code != kClassNoRows) {
    double creditor = 0, number = 0;
    std::string type;
    Date issued;
    int nf = 0;
    (void)QO_DB_GetColLong(p42, 1, creditor, nf);
    (void)QO_DB_GetColLong(p42, 2, number, nf);
    (void)QO_DB_GetColStr(p42, 3, type, nf);
    (void)QO_DB_GetColDate(p42, 5, issued, nf);
    say("  " + qodtoc(Value(issued)) + "  " + type + " " + std::to_string(static_cast<int>(number)));
    // Fills both copies of the key: p = 1 sets parameters 1 to 3 and p = 4 sets 4 to 6, each time
    // type, number, creditor.
    for (int p : {1, 4}) {
      (void)QO_DB_SetStr(p44, p, type, 7);
      (void)QO_DB_SetLong(p44, p + 1, number);
      (void)QO_DB_SetLong(p44, p + 2, creditor);
    }
    // The lines are read while p42 stays open on its document, so the two need separate
    // statements.
    int line_code = qo_repeat([&] { return QO_DB_StmtFetchFirst(p44); });
    while (line_code != kClassNoRows) {
      double line = 0;
      (void)QO_DB_GetColInt(p44, 4, line, nf);
      (void)QO_DB_SetStr(p43, 1, type, 7);
      (void)QO_DB_SetLong(p43, 2, number);
      (void)QO_DB_SetLong(p43, 3, creditor);
      (void)QO_DB_SetInt(p43, 4, line);
      // The line is selected by its key before it is updated; when it is not found, neither the
      // update nor the count takes place.
      if (qo_repeat([&] { return QO_DB_StmtFetchFirst(p43); }) == kClassOk) {
        (void)QO_DB_SetDate(p45, 1, issued);
        (void)QO_DB_SetStr(p45, 2, type, 7);
        (void)QO_DB_SetLong(p45, 3, number);
        (void)QO_DB_SetLong(p45, 4, creditor);
        (void)QO_DB_SetInt(p45, 5, line);
        (void)qo_repeat([&] { return QO_DB_StmtExecute(p45); });
        (void)Qo_odbc_mrc(QO_DB_SetClosable(p45));
        ++lines;
      }
      // Closed after each line, found or not, because the next round opens p43 again with another
      // line number.
      Qo_odbc_rc(QO_DB_StmtClose(p43), "PDATADEMO");
      line_code = qo_repeat([&] { return QO_DB_StmtFetchNext(p44); });
    }
    (void)Qo_odbc_mrc(QO_DB_SetClosable(p44));
    (void)Qo_odbc_mrc(QO_DB_SetClosable(p43));
    doc_code = qo_repeat([&] { return QO_DB_StmtFetchNext(p42); });
  }
  (void)Qo_odbc_mrc(QO_DB_SetClosable(p42));
  (void)Qo_odbc_mrc(QO_DB_ConnCommit(rt().hconn_default));
  say("L\xEDneas actualizadas: " + std::to_string(lines));
  say("Fin");
  qo_csend();
  return 0;
}

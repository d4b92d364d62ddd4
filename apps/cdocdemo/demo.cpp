/*
 * Creates the CDOCUM and CDOCUL tables and fills them with pseudo-random documents, through
 * statement handles declared on the connection the caller passes in. A plan of documents is drawn
 * in memory first, then each one is inserted with its lines through two prepared statements that
 * are bound once and run again for each row. All random draws come from one generator, so their
 * order is part of the result. A non-zero status from a statement stops the fill, and the
 * connection's error text is turned into the returned Error.
 */
#include "demo.h"

#include <array>
#include <random>
#include <vector>

#include "vt/data/adapters.h"
#include "vt/data/qodata.h"
#include "vt/date.h"

namespace vt::demo {
namespace {

constexpr const char* kProgram = "PCDOCDEMO";

// Reads the error that the connection holds, so it is called before any rollback, as create_schema
// does. The SQLSTATE is added only when there is one.
Error failure(Handle16 conn, const std::string& what) {
  std::string msg, state;
  std::int32_t native = 0;
  (void)QO_DB_GetFirstConnError(conn, 400, msg, 20, state, native);
  return Error{native, what + ": " + msg + (state.empty() ? "" : " (SQLSTATE " + state + ")")};
}

// Runs one statement of its own.
Status16 run(Handle16 conn, const char* name, const std::string& sql) {
  // Each step runs only when the one before returned 0, so the caller gets the status of the first
  // step that failed.
  Handle16 s = kNoHandle;
  Status16 st = QO_DB_Declare_StmtEx(conn, kProgram, name, "", 1, s);
  if (st == 0) st = QO_DB_Set_StmtCmdText(s, sql);
  if (st == 0) st = QO_DB_StmtExecute(s);
  return st;
}

const std::array<const char*, 5> kTypes = {"FAC", "NCR", "REC", "FACTURA", "ND"};

// Both ends can be drawn: from 1 January to 29 February 2000 the offset runs from 0 to 59 days.
// `to` must not lie before `from`, since the distribution needs an ordered range.
Date random_date(std::mt19937& rng, Date from, Date to) {
  std::uniform_int_distribution<std::int64_t> d(0, to.minus(from));
  return from.add_days(d(rng));
}

}  // namespace

bool tables_exist(Handle16 conn) {
  Handle16 s = kNoHandle;
  if (QO_DB_Declare_StmtEx(conn, kProgram, "DEMO_PROBE", "", 1, s) != 0) return false;
  // COUNT(*) gives a row even on an empty table, so a status of 0 from the fetch shows that CDOCUM
  // can be queried; the count itself is not read.
  if (QO_DB_Set_StmtCmdText(s, "SELECT COUNT(*) FROM CDOCUM WHERE CDocuNro < 0") != 0) return false;
  const Status16 st = QO_DB_StmtFetchFirst(s);
  (void)QO_DB_StmtClose(s);
  // A failed probe leaves the unit of work to be ended on some DBMS.
  if (st != 0) (void)QO_DB_ConnRollback(conn);
  return st == 0;
}

Result<bool> create_schema(Handle16 conn, bool drop_first) {
  if (drop_first) {
    for (const char* t : {"CDOCUL", "CDOCUM"}) {
      // Each drop is a unit of work of its own: when a table is missing, its failure is rolled
      // back and passed over without undoing the other drop.
      if (run(conn, "DEMO_DROP", std::string("DROP TABLE ") + t) != 0) (void)QO_DB_ConnRollback(conn);
      else (void)QO_DB_ConnCommit(conn);
    }
  }
  const std::vector<std::string> ddl = {
      "CREATE TABLE CDOCUM (Nro_acreed INTEGER NOT NULL, CDocuNro INTEGER NOT NULL, CDocuTip CHAR(7) NOT NULL, "
      "CDocuStatu SMALLINT NOT NULL, CDocuFchEm DATE, PRIMARY KEY (Nro_acreed, CDocuNro, CDocuTip))",
      "CREATE INDEX CDOCUM_FCHEM ON CDOCUM (CDocuFchEm)",
      "CREATE TABLE CDOCUL (CDocuTip CHAR(7) NOT NULL, CDocuNro INTEGER NOT NULL, Nro_acreed INTEGER NOT NULL, "
      "CDocuNroLi SMALLINT NOT NULL, CLogFecha DATE, PRIMARY KEY (CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi))",
  };
  for (const auto& sql : ddl)
    if (run(conn, "DEMO_DDL", sql) != 0) {
      // The message is taken before the rollback, while the failed statement's error is still the
      // one to report.
      Error e = failure(conn, "creating the demo tables");
      (void)QO_DB_ConnRollback(conn);
      return e;
    }
  if (QO_DB_ConnCommit(conn) != 0) return failure(conn, "committing the demo tables");
  return true;
}

Result<Counts> fill(Handle16 conn, const Options& o) {
  Handle16 doc = kNoHandle, line = kNoHandle;
  // The parameters are typed here once; the loop below only sets new values and executes.
  if (QO_DB_Declare_StmtEx(conn, kProgram, "DEMO_DOC", "", 1, doc) != 0 ||
      QO_DB_Set_StmtCmdText(doc,
                            "INSERT INTO CDOCUM (Nro_acreed, CDocuNro, CDocuTip, CDocuStatu, CDocuFchEm) "
                            "VALUES (?, ?, ?, ?, ?)") != 0 ||
      QO_DB_BindParmLong(doc, 1) != 0 || QO_DB_BindParmLong(doc, 2) != 0 || QO_DB_BindParmStr(doc, 3) != 0 ||
      QO_DB_BindParmInt(doc, 4) != 0 || QO_DB_BindParmDate(doc, 5) != 0)
    return failure(conn, "preparing the documents");
  if (QO_DB_Declare_StmtEx(conn, kProgram, "DEMO_LINE", "", 1, line) != 0 ||
      QO_DB_Set_StmtCmdText(line,
                            "INSERT INTO CDOCUL (CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi, CLogFecha) "
                            "VALUES (?, ?, ?, ?, ?)") != 0 ||
      QO_DB_BindParmStr(line, 1) != 0 || QO_DB_BindParmLong(line, 2) != 0 || QO_DB_BindParmLong(line, 3) != 0 ||
      QO_DB_BindParmInt(line, 4) != 0 || QO_DB_BindParmDate(line, 5) != 0)
    return failure(conn, "preparing the lines");

  // Every draw below advances this generator, so adding, removing or moving one changes all the
  // data that follows for the same seed.
  std::mt19937 rng(o.seed);
  const Date first = Date::ymd(2000, 3, 1), last = Date::ymd(2022, 12, 31);
  struct Doc {
    Date date;
    int status;
    int lines;
  };
  std::vector<Doc> plan;
  const int lines = o.lines_per_document;
  // With 4 lines per document this draws 0 to 7. With 0 the upper bound is held at 0, as 2 * 0 - 1
  // would give an invalid range. The exact case draws nothing.
  auto n_lines = [&]() {
    if (o.exact_lines) return lines;
    std::uniform_int_distribution<int> d(0, lines > 0 ? 2 * lines - 1 : 0);
    return d(rng);
  };
  // The boundary documents come first in the plan and so get the numbers 1001 to 1005, whatever
  // the options say.
  plan.push_back({Date::ymd(2000, 2, 29), 0, 2});
  plan.push_back({first, 0, 2});
  plan.push_back({last, 1, 2});
  plan.push_back({Date::ymd(2023, 1, 1), 0, 2});
  plan.push_back({Date::ymd(2005, 7, 5), 0, 0});
  std::uniform_int_distribution<int> status(0, 3), negative(-3, -1), which(0, 2);
  for (long i = 0; i < o.in_range; ++i) plan.push_back({random_date(rng, first, last), status(rng), n_lines()});
  for (long i = 0; i < o.outside; ++i) {
    const int w = which(rng);
    const Date d = w == 0   ? random_date(rng, Date::ymd(1999, 1, 1), Date::ymd(1999, 12, 31))
                   : w == 1 ? random_date(rng, Date::ymd(2000, 1, 1), Date::ymd(2000, 2, 29))
                            : random_date(rng, Date::ymd(2023, 1, 1), Date::ymd(2023, 12, 31));
    plan.push_back({d, status(rng), n_lines()});
  }
  for (long i = 0; i < o.negative; ++i) plan.push_back({random_date(rng, first, last), negative(rng), n_lines()});

  Counts c;
  std::uniform_int_distribution<int> creditor(1, 60), type(0, static_cast<int>(kTypes.size()) - 1), kind(0, 9);
  long nro = 1000;
  for (const Doc& d : plan) {
    // The number rises with each document, so the primary key stays unique within a run even when
    // creditor and type are drawn again.
    ++nro;
    const double acreed = creditor(rng);
    const char* tip = kTypes[static_cast<std::size_t>(type(rng))];
    if (QO_DB_SetLong(doc, 1, acreed) != 0 || QO_DB_SetLong(doc, 2, static_cast<double>(nro)) != 0 ||
        QO_DB_SetStr(doc, 3, tip, 7) != 0 || QO_DB_SetInt(doc, 4, d.status) != 0 ||
        QO_DB_SetDate(doc, 5, d.date) != 0 || QO_DB_StmtExecute(doc) != 0)
      return failure(conn, "inserting a document");
    ++c.documents;
    // Both dates are inclusive: of the boundary documents with lines, 1 March 2000 and 31 December
    // 2022 count, 29 February 2000 and 1 January 2023 do not.
    const bool in_range = d.status >= 0 && d.date >= first && d.date <= last;
    for (int l = 1; l <= d.lines; ++l) {
      // Log dates: a third empty, some already right, the others arbitrary.
      const int k = kind(rng);
      Date log;
      int null = 0;
      // Of the ten values of k, 0 to 2 give a null date, 3 and 4 the document's own date, and 5 to
      // 9 a random one.
      if (k < 3) null = 1;
      else if (k < 5) log = d.date;
      else log = random_date(rng, Date::ymd(1995, 1, 1), Date::ymd(2024, 12, 31));
      if (QO_DB_SetStr(line, 1, tip, 7) != 0 || QO_DB_SetLong(line, 2, static_cast<double>(nro)) != 0 ||
          QO_DB_SetLong(line, 3, acreed) != 0 || QO_DB_SetInt(line, 4, l) != 0 ||
          QO_DB_SetDate(line, 5, log, null) != 0 || QO_DB_StmtExecute(line) != 0)
        return failure(conn, "inserting a line");
      ++c.lines;
      if (in_range) ++c.lines_in_range;
    }
    // A value of 0 turns the intermediate commits off. With 500, documents 500, 1000 and so on end
    // a unit of work, and the commit after the loop takes the rest.
    if (o.commit_every > 0 && c.documents % o.commit_every == 0 && QO_DB_ConnCommit(conn) != 0)
      return failure(conn, "committing the demo data");
  }
  if (QO_DB_ConnCommit(conn) != 0) return failure(conn, "committing the demo data");
  return c;
}

// Returns true both when the tables were there and when they have just been made. A fresh store
// gets 245 documents: 200 + 20 + 20 and the five boundary ones.
Result<bool> ensure_sample_documents(Handle16 conn) {
  if (tables_exist(conn)) return true;
  Options o;
  o.in_range = 200;
  o.outside = 20;
  o.negative = 20;
  if (auto r = create_schema(conn, false); !r) return r.error();
  if (auto r = fill(conn, o); !r) return r.error();
  return true;
}

}  // namespace vt::demo

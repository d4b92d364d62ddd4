// The batch program run as the operator runs it (a child process with the
// terminal interface) on a real database of each driver: killed and run
// again, stopped by signals, ended by a fatal error, and its memory as the
// documents grow.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <regex>

#include "vt/latin1.h"

#include "batchfix.h"
#include "demo.h"
#include "vt/data/qodata.h"
#include "vt/testdb.h"

using namespace batchtest;

namespace {

class Program : public vt::testdb::DbTest {
 protected:
  std::unique_ptr<vt::testdb::Database> filled(const char* conn, const vt::demo::Options& o) {
    return filled_database(GetParam(), conn, o);
  }
  static vt::demo::Options options(long in_range) { return demo_options(in_range); }

  const std::string exe_ = AKKCLOGFECHA_EXE;
};

// The year of a status text "dd/mm/yy", or -1.
int shown_year(const std::string& line) {
  static const std::regex date(R"(^(\d\d)/(\d\d)/(\d\d)$)");
  std::smatch m;
  if (!std::regex_match(line, m, date)) return -1;
  return 2000 + std::stoi(m[3].str());
}

// Per year of the batch's windows: whether every line of it is as one run
// leaves it (1), as it was before (0), or neither (-1).
std::map<int, int> years_state(const std::vector<LineRow>& before, const std::vector<LineRow>& now) {
  const auto want = expected_after_run(before);
  const auto was = log_dates(before);
  const auto got = log_dates(now);
  std::map<int, int> state;
  std::map<int, bool> all_done, all_old;
  for (const auto& r : before) {
    if (!in_batch(r)) continue;
    const std::string k = key(r);
    const int y = r.year();
    if (!all_done.count(y)) all_done[y] = all_old[y] = true;
    if (got.at(k) != want.at(k)) all_done[y] = false;
    if (got.at(k) != was.at(k)) all_old[y] = false;
  }
  for (const auto& [y, done] : all_done) state[y] = done ? 1 : all_old[y] ? 0 : -1;
  return state;
}

}  // namespace

TEST_P(Program, RunsToFinAndExitsWithZero) {
  auto db = filled("A", options(200));
  ASSERT_TRUE(db);
  PlainConn plain(db->connection_string());
  const auto before = lines(plain);
  Child c = start_program(exe_, child_environment(*db, false));
  std::string out;
  const int status = finish(c, &out);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(log_dates(lines(plain)), expected_after_run(before));
  // The summary line, just before "Fin": what was read, updated and committed.
  const auto docs = plain.rows(
      "SELECT COUNT(*) FROM CDOCUM WHERE CDocuStatu >= 0 AND CDocuFchEm >= '2000-03-01' AND CDocuFchEm <= "
      "'2022-12-31'");
  ASSERT_EQ(docs.size(), 1u);
  const long in_lines = std::count_if(before.begin(), before.end(), [](const LineRow& r) { return in_batch(r); });
  const std::regex summary("akkclogfecha: " + docs[0] +
                           " documentos le\xc3\xad"
                           "dos, " +
                           std::to_string(in_lines) +
                           " l\xc3\xadneas actualizadas, 23 a\xc3\xb1os confirmados, [0-9]+:[0-9][0-9], "
                           "completo\nVeltrana: Fin\n$");
  EXPECT_TRUE(std::regex_search(out, summary)) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
}

// Killed in the middle of a year: the earlier years stay committed, the
// current one is rolled back by the database; a second run then leaves the
// database exactly as one uninterrupted run does.
TEST_P(Program, KilledMidYearThenRunAgainEqualsOneUninterruptedRun) {
  const auto o = options(3000);
  auto a = filled("A", o);
  auto b = filled("B", o);
  ASSERT_TRUE(a && b);
  PlainConn pa(a->connection_string()), pb(b->connection_string());
  ASSERT_EQ(dump(pa), dump(pb)) << "same seed, same data";
  const auto before = lines(pb);

  Child whole = start_program(exe_, child_environment(*a, false));
  ASSERT_EQ(finish(whole), 0);

  Child killed = start_program(exe_, child_environment(*b, true));
  int at_year = -1;
  read_until(killed, [&](const std::string& line) {
    const int y = shown_year(line);
    if (y >= 2008) {
      at_year = y;
      kill(killed.pid, SIGKILL);
      return true;
    }
    return false;
  });
  const int status = finish(killed);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed before its end";
  ASSERT_GE(at_year, 2008);

  // Some first years done, the rest untouched; no year half done.
  const auto state = years_state(before, lines(pb));
  int first_open = 0;
  for (const auto& [y, s] : state) {
    EXPECT_NE(s, -1) << "year " << y << " is half committed";
    if (s == 0 && first_open == 0) first_open = y;
    if (first_open != 0) {
      EXPECT_EQ(s, 0) << "year " << y << " after the open year " << first_open;
    }
  }
  EXPECT_GE(first_open, 2008) << "the years before the kill were committed";

  Child again = start_program(exe_, child_environment(*b, false));
  ASSERT_EQ(finish(again), 0);
  EXPECT_EQ(dump(pb), dump(pa));
}

// The server ends the batch's session in the middle of a year (as a server
// that goes away does): the program ends with a message that names the lost
// connection, exit status 3, the years committed before it intact and none
// half done; a second run then leaves the database as one whole run does.
TEST_P(Program, LostServerEndsNamingTheLostConnectionAndARerunConverges) {
  if (vt::testdb::is_sqlite(GetParam())) GTEST_SKIP() << "an embedded database has no server to lose";
  const auto o = options(3000);
  auto a = filled("A", o);
  auto b = filled("B", o);
  ASSERT_TRUE(a && b);
  std::vector<LineRow> before;
  {
    PlainConn pb(b->connection_string());
    before = lines(pb);
  }
  Child whole = start_program(exe_, child_environment(*a, false));
  ASSERT_EQ(finish(whole), 0);

  Child lost = start_program(exe_, child_environment(*b, true));
  int ended = -1;
  std::string why;
  read_until(lost, [&](const std::string& line) {
    if (shown_year(line) < 2008) return false;
    ended = vt::testdb::end_other_sessions(*b, &why);
    return true;
  });
  std::string out;
  const int status = finish(lost, &out);
  ASSERT_GE(ended, 1) << why;
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 3) << out;
  EXPECT_NE(out.find("The connection to the database server was lost"), std::string::npos)
      << out.substr(out.size() > 600 ? out.size() - 600 : 0);
  EXPECT_NE(out.find("Aborting."), std::string::npos);
  EXPECT_EQ(out.find("Fin\n"), std::string::npos);
  PlainConn pa(a->connection_string()), pb(b->connection_string());
  int done = 0;
  for (const auto& [y, st] : years_state(before, lines(pb))) {
    EXPECT_NE(st, -1) << "year " << y << " is half committed";
    if (st == 1) ++done;
  }
  EXPECT_GE(done, 7) << "the years before the loss stay committed";
  Child again = start_program(exe_, child_environment(*b, false));
  ASSERT_EQ(finish(again), 0);
  EXPECT_EQ(dump(pb), dump(pa));
}

// SIGTERM (or a first Ctrl-C): the batch stops after the current line,
// commits the year and shows "Fin", exit status 0.  (A second signal ends
// the process at once, which the database sees as the kill above: the
// terminal's tests show that it does.)
TEST_P(Program, TermSignalCancelsCommitsTheYearAndShowsFin) {
  auto a = filled("A", options(2000));
  ASSERT_TRUE(a);
  PlainConn pa(a->connection_string());
  const auto before = lines(pa);

  Child cancelled = start_program(exe_, child_environment(*a, true));
  read_until(cancelled, [&](const std::string& line) {
    if (shown_year(line) < 2006) return false;
    kill(cancelled.pid, SIGTERM);
    return true;
  });
  std::string out;
  int status = finish(cancelled, &out);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(
      std::regex_search(out, std::regex("a\xc3\xb1os confirmados, [0-9]+:[0-9][0-9], cancelado\nVeltrana: Fin\n$")))
      << out.substr(out.size() > 300 ? out.size() - 300 : 0);
  // The year of the cancel is committed as far as it went: its first
  // document is done, the later years are untouched.
  const auto state = years_state(before, lines(pa));
  for (const auto& [y, s] : state) {
    if (y < 2006) {
      EXPECT_EQ(s, 1) << y;
    }
    if (y > 2007) {
      EXPECT_EQ(s, 0) << y;
    }
  }
}

// A fatal end (a table missing) under each interface: the data-abort exit
// status, never a crash on the way out, and a message that names the real
// cause (the class passed over before it left no cursor to fetch from).
TEST_P(Program, FatalErrorEndsThroughTheAbortWithItsStatusUnderEveryInterface) {
  auto db = filled("A", options(50));
  ASSERT_TRUE(db);
  PlainConn plain(db->connection_string());
  ASSERT_EQ(plain.exec("DROP TABLE CDOCUL"), "");
  for (const char* ui : {"terminal", "qt"}) {
    SCOPED_TRACE(ui);
    auto env = child_environment(*db, false);
    if (std::string(ui) == "qt") {
      std::erase(env, std::string("VELTRANA_UI_KIND=terminal"));
      env.push_back("VELTRANA_UI_KIND=qt");
      env.push_back("QT_QPA_PLATFORM=offscreen");
    }
    Child c = start_program(exe_, env);
    std::string out;
    const int status = finish(c, &out);
    ASSERT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "") << out;
    EXPECT_EQ(WEXITSTATUS(status), 3) << out;
    const std::size_t end = out.rfind("Aborting.");
    ASSERT_NE(end, std::string::npos) << out;
    const std::string last = out.substr(out.rfind("Error:", end));
    EXPECT_NE(vt::lower(last).find("cdocul"), std::string::npos) << "the missing table is named: " << last;
    EXPECT_EQ(out.find("Fin\n"), std::string::npos);
  }
}

// Another session keeps a line of 2005 locked for the whole run, after the
// batch has locked lines of that year itself.  Each try of the year outlasts
// the bound and is rolled back; after the last one the program ends with a
// message naming the line, exit status 3, the years before 2005 committed
// and the rest untouched.
TEST_P(Program, LockThatOutlastsEveryTryOfTheYearEndsNamingTheLine) {
  if (vt::testdb::is_sqlite(GetParam()))
    GTEST_SKIP() << "on SQLite a year's unit of work holds the database's write lock from its first statement: "
                    "another session cannot hold a line of it, and a batch kept from beginning holds nothing";
  auto db = filled("A", options(200));
  ASSERT_TRUE(db);
  PlainConn plain(db->connection_string());
  const auto before = lines(plain);
  const auto last_of_2005 = plain.rows(
      "SELECT l.CDocuTip, l.CDocuNro, l.Nro_acreed, l.CDocuNroLi FROM CDOCUL l, CDOCUM d WHERE d.CDocuTip = "
      "l.CDocuTip AND d.CDocuNro = l.CDocuNro AND d.Nro_acreed = l.Nro_acreed AND d.CDocuStatu >= 0 AND "
      "d.CDocuFchEm >= '2005-01-01' AND d.CDocuFchEm <= '2005-12-31' ORDER BY d.CDocuFchEm DESC, l.CDocuNroLi DESC");
  ASSERT_GE(last_of_2005.size(), 4u) << "2005 has lines enough";
  const std::string& row = last_of_2005.front();
  std::vector<std::string> f;
  for (std::size_t b = 0, e; (e = row.find('|', b)), true; b = e + 1) {
    f.push_back(row.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) break;
  }
  ASSERT_EQ(f.size(), 4u) << row;
  PlainConn holder(db->connection_string(), false);
  ASSERT_EQ(holder.exec("UPDATE CDOCUL SET CLogFecha = '1901-01-01' WHERE CDocuTip = '" + f[0] +
                        "' AND CDocuNro = " + f[1] + " AND Nro_acreed = " + f[2] + " AND CDocuNroLi = " + f[3]),
            "");
  auto env = child_environment(*db, false);
  env.push_back("VELTRANA_DB_LOCK_BOUND=1");
  // Where documents go in groups, one a group: the year holds the locks of
  // the groups before the one that meets the line.
  env.push_back("VELTRANA_BATCH_GROUP_DOCUMENTS=1");
  Child c = start_program(exe_, env);
  std::string out;
  const int status = finish(c, &out);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 3) << out;
  const std::string named = "The line " + f[3] + " of document " + f[0] + " " + f[1] + " (creditor " + f[2] +
                            ") stayed locked by another session";
  EXPECT_NE(out.find(named), std::string::npos) << named << "\n" << out.substr(out.size() > 600 ? out.size() - 600 : 0);
  EXPECT_NE(out.find("tried 3 times. Aborting."), std::string::npos);
  ASSERT_EQ(holder.rollback(), "");
  for (const auto& [y, st] : years_state(before, lines(plain))) EXPECT_EQ(st, y < 2005 ? 1 : 0) << y;
}

// Emission dates that are no dates (SQLite stores any text): the documents
// are skipped with their lines untouched, the operator is told which and
// why, the rest is done, and the run ends with "Fin" and the status of a run
// that skipped documents.
TEST_P(Program, DocumentsWhoseDateCannotBeReadAreSkippedAndNamed) {
  if (!vt::testdb::is_sqlite(GetParam())) GTEST_SKIP() << "only SQLite keeps a date column's text that is no date";
  auto db = filled("A", options(100));
  ASSERT_TRUE(db);
  PlainConn plain(db->connection_string());
  const std::vector<std::pair<std::string, std::string>> bad = {{"9001", "2005-02-30"}, {"9002", "2005-1-5"}};
  for (const auto& [nro, text] : bad) {
    ASSERT_EQ(plain.exec("INSERT INTO CDOCUM (Nro_acreed, CDocuNro, CDocuTip, CDocuStatu, CDocuFchEm) VALUES (77, " +
                         nro + ", 'FAC', 0, '" + text + "')"),
              "");
    for (int line : {1, 2})
      ASSERT_EQ(
          plain.exec("INSERT INTO CDOCUL (CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi, CLogFecha) VALUES ('FAC', " +
                     nro + ", 77, " + std::to_string(line) + ", '1999-09-09')"),
          "");
  }
  const auto before = lines(plain);
  Child c = start_program(exe_, child_environment(*db, false));
  std::string out;
  const int status = finish(c, &out);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 4) << out;
  EXPECT_NE(out.find("2 documents could not be read and were skipped"), std::string::npos) << out;
  EXPECT_NE(out.find(" documentos le\xc3\xad"
                     "dos, 2 documentos omitidos, "),
            std::string::npos)
      << "the summary line counts them";
  for (const auto& [nro, text] : bad) {
    EXPECT_NE(out.find("FAC " + nro + " (creditor 77): the emission date (CDocuFchEm) could not be read"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"" + text + "\""), std::string::npos) << "the text read is quoted";
  }
  EXPECT_NE(out.find("Veltrana: Fin\n"), std::string::npos) << out;
  auto want = expected_after_run(before);
  for (const auto& r : before)
    if (r.acreed == 77) want[key(r)] = "1999-09-09";
  EXPECT_EQ(log_dates(lines(plain)), want);
}

// Rows are streamed and statements reused: four times the documents do not
// need more memory.
TEST_P(Program, MemoryStaysFlatAsTheDocumentsGrow) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: resident size says nothing here";
#endif
  auto small = filled("A", options(500));
  auto large = filled("B", options(2000));
  ASSERT_TRUE(small && large);
  rusage ru_small{}, ru_large{};
  Child c1 = start_program(exe_, child_environment(*small, false));
  ASSERT_EQ(finish(c1, nullptr, &ru_small), 0);
  Child c2 = start_program(exe_, child_environment(*large, false));
  ASSERT_EQ(finish(c2, nullptr, &ru_large), 0);
  // ru_maxrss is in kilobytes.
  EXPECT_LT(ru_large.ru_maxrss, ru_small.ru_maxrss + 4096)
      << "small " << ru_small.ru_maxrss << " kB, large " << ru_large.ru_maxrss << " kB";
}

VT_TESTDB_INSTANTIATE(Program);

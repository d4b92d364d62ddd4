// The batch in this process on a real database of each driver, looked at
// afterwards through a plain ODBC connection of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "batch.h"
#include "batchfix.h"
#include "demo.h"
#include "vt/context.h"
#include "vt/data/group.h"
#include "vt/data/qodata.h"
#include "vt/settings.h"
#include "vt/startup/environment.h"
#include "vt/testdb.h"
#include "vt/ui.h"

using namespace batchtest;

namespace {

// Documents: (creditor, number, type, status, emission date, number of lines).
struct Doc {
  int acreed, nro;
  const char* tip;
  int status;
  const char* date;
  std::vector<const char*> logs;  // the lines' log dates ("" = NULL)
};

const std::vector<Doc> kDocs = {
    {7, 101, "FAC", 0, "2000-02-29", {"1999-01-01", ""}},   // the day before the first window
    {7, 102, "FAC", 0, "2000-03-01", {"", "1999-05-05"}},   // its first day
    {7, 103, "FACTURA", 2, "2000-12-31", {"2001-01-01"}},   // all seven characters of the type
    {8, 104, "NCR", -1, "2003-07-05", {"", "1998-02-02"}},  // negative status
    {8, 105, "NCR", 0, "2003-07-05", {}},                   // no lines
    {9, 106, "REC", 3, "2009-06-15", {"1999-01-01", "", "2009-06-15"}},
    {10, 106, "FAC", 0, "2015-05-05", {"", "2015-05-04"}},  // same number, another document
    {9, 107, "REC", 0, "2011-01-01", {"2011-01-02"}},       // after a year without documents
    {9, 108, "ND", 0, "2022-12-31", {""}},                  // the last day of the last window
    {9, 109, "ND", 0, "2023-01-01", {""}},                  // after it
};

// What the status line must have shown, in order.
const std::vector<std::string> kShown = {"01/03/00", "31/12/00", "05/07/03", "15/06/09",
                                         "01/01/11", "05/05/15", "31/12/22"};

class Batch : public vt::testdb::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    h_ = connect("Default");
    ASSERT_GE(h_, 0);
    auto made = vt::demo::create_schema(h_, false);
    ASSERT_TRUE(made.ok()) << made.error().message;
    for (const Doc& d : kDocs) {
      ASSERT_EQ(exec(h_, "INSERT INTO CDOCUM (Nro_acreed, CDocuNro, CDocuTip, CDocuStatu, CDocuFchEm) VALUES (" +
                             std::to_string(d.acreed) + ", " + std::to_string(d.nro) + ", '" + d.tip + "', " +
                             std::to_string(d.status) + ", '" + d.date + "')"),
                vt::kOk)
          << last_error(h_);
      for (std::size_t i = 0; i < d.logs.size(); ++i) {
        const std::string log = *d.logs[i] ? std::string("'") + d.logs[i] + "'" : "NULL";
        ASSERT_EQ(exec(h_, "INSERT INTO CDOCUL (CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi, CLogFecha) VALUES ('" +
                               std::string(d.tip) + "', " + std::to_string(d.nro) + ", " + std::to_string(d.acreed) +
                               ", " + std::to_string(i + 1) + ", " + log + ")"),
                  vt::kOk)
            << last_error(h_);
      }
    }
    ASSERT_EQ(vt::QO_DB_ConnCommit(h_), vt::kOk);
    vt::rt().hconn_default = h_;
    vt::rt().qoconnected = true;
    vt::apply_environment_conventions();
    plain_ = std::make_unique<PlainConn>(db_->connection_string());
    ASSERT_TRUE(plain_->ok()) << plain_->error();
    before_ = lines(*plain_);
    ASSERT_EQ(before_.size(), 15u);
  }

  vt::Handle16 h_ = vt::kNoHandle;
  std::atomic<bool> shown_102_{false};
  std::unique_ptr<PlainConn> plain_;
  std::vector<LineRow> before_;
};

// A scripted interface that asks for a cancel when a given date is shown.
class CancelOn : public vt::ui::ScriptedUi {
 public:
  explicit CancelOn(std::string date) : date_(std::move(date)) {}
  void status_message(std::string_view text) override {
    ScriptedUi::status_message(text);
    if (text == date_) vt::rt().usercancel = true;
  }

 private:
  std::string date_;
};

std::vector<std::string> shown(const vt::ui::ScriptedUi& ui) {
  std::vector<std::string> r;
  for (const auto& e : ui.of("message")) r.push_back(e.text);
  return r;
}

}  // namespace

TEST_P(Batch, SetsEveryLineOfTheWindowsAndNothingElse) {
  auto s = std::make_unique<vt::ui::ScriptedUi>();
  auto* ui = s.get();
  vt::ui::UiScope scope(std::move(s));
  vt::batch::BatchProgress progress(vt::batch::kWindows);
  vt::batch::kkclogfecha(&progress);

  EXPECT_EQ(shown(*ui), kShown) << "each document's emission date, in order, on the status line";
  // Counted: the documents of the windows (one without lines), their lines, every window committed.
  EXPECT_EQ(progress.totals().documents, 7);
  EXPECT_EQ(progress.totals().lines, 10);
  EXPECT_EQ(progress.totals().years, 23);
  // Beside the status line: the window in hand (the bar counts those finished) and the counts so far.
  const auto bars = ui->of("progress");
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(bars.front().extra, "0/23");
  EXPECT_EQ(bars.front().text.rfind("a\xf1o 1/23 \xb7 1 documentos \xb7 0 l\xedneas \xb7 0:0", 0), 0u)
      << bars.front().text;
  EXPECT_EQ(bars.back().extra, "22/23");
  EXPECT_EQ(bars.back().text.rfind("a\xf1o 23/23 \xb7 7 documentos \xb7 9 l\xedneas", 0), 0u) << bars.back().text;
  // Seen from another connection: committed, every line as one run must leave it.
  const auto after = lines(*plain_);
  EXPECT_EQ(log_dates(after), expected_after_run(before_));
  // Spot checks of the cases that matter.
  const auto got = log_dates(after);
  EXPECT_EQ(got.at("FAC|101|7|1"), "1999-01-01") << "29 February 2000 is before the first window";
  EXPECT_EQ(got.at("FAC|102|7|1"), "2000-03-01");
  EXPECT_EQ(got.at("FACTURA|103|7|1"), "2000-12-31");
  EXPECT_EQ(got.at("NCR|104|8|2"), "1998-02-02") << "negative status is not touched";
  EXPECT_EQ(got.at("REC|106|9|2"), "2009-06-15");
  EXPECT_EQ(got.at("FAC|106|10|2"), "2015-05-05") << "the document key is the three columns";
  EXPECT_EQ(got.at("ND|108|9|1"), "2022-12-31");
  EXPECT_EQ(got.at("ND|109|9|1"), "<NULL>") << "1 January 2023 is after the last window";

  // A second run finds nothing left to change and gives the same state.
  vt::batch::kkclogfecha();
  EXPECT_EQ(log_dates(lines(*plain_)), expected_after_run(before_));
}

TEST_P(Batch, CancelStopsAfterTheCurrentLineAndCommitsTheYear) {
  auto s = std::make_unique<CancelOn>("15/06/09");
  auto* ui = s.get();
  vt::ui::UiScope scope(std::move(s));
  vt::batch::BatchProgress progress(vt::batch::kWindows);
  vt::batch::kkclogfecha(&progress);
  EXPECT_EQ(shown(*ui), (std::vector<std::string>{"01/03/00", "31/12/00", "05/07/03", "15/06/09"}));
  // One by one the cancel comes after the current line; where documents go
  // in groups, after the current document.
  const bool grouped = vt::data::sends_groups(h_);
  EXPECT_EQ(progress.totals().documents, 4);
  EXPECT_EQ(progress.totals().lines, grouped ? 6 : 4) << "the lines before the cancel, the current one included";
  EXPECT_EQ(progress.totals().years, 10) << "2000 to 2009, the year of the cancel too";

  const auto got = log_dates(lines(*plain_));  // another connection: only committed work shows
  EXPECT_EQ(got.at("FAC|102|7|1"), "2000-03-01");
  EXPECT_EQ(got.at("FACTURA|103|7|1"), "2000-12-31");
  EXPECT_EQ(got.at("REC|106|9|1"), "2009-06-15") << "the current line is finished and committed";
  EXPECT_EQ(got.at("REC|106|9|2"), grouped ? "2009-06-15" : "<NULL>") << "the next line is not started one by one";
  EXPECT_EQ(got.at("FAC|106|10|1"), "<NULL>");
  EXPECT_EQ(got.at("REC|107|9|1"), "2011-01-02");
  EXPECT_EQ(got.at("ND|108|9|1"), "<NULL>");
}

// Another session holds a line locked for two seconds (it changes the line
// itself and commits then): the batch repeats until the lock goes and leaves
// every line right; nothing is lost or doubled.
TEST_P(Batch, LineLockedByAnotherSessionIsWaitedOutOrRepeatedUntilFree) {
  // The server's own wait (the default lock mode), then a refusal at once
  // and the repeat (a lock timeout in effect).
  for (const char* mode : {"", "SET LOCK MODE TO NOT WAIT"}) {
    SCOPED_TRACE(*mode ? mode : "default lock mode");
    if (*mode) {
      ASSERT_EQ(vt::QO_DB_ExecAtConnect(h_, mode), vt::kOk) << last_error(h_);
    }
    PlainConn locker(db_->connection_string(), false);
    ASSERT_TRUE(locker.ok()) << locker.error();
    ASSERT_EQ(locker.exec("UPDATE CDOCUL SET CLogFecha = '1901-01-01' WHERE CDocuTip = 'FAC' AND CDocuNro = 102 "
                          "AND Nro_acreed = 7 AND CDocuNroLi = 1"),
              "");
    std::string commit_error = "not committed";
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      commit_error = locker.commit();
    });
    vt::ui::UiScope scope(std::make_unique<vt::ui::ScriptedUi>());
    const auto start = std::chrono::steady_clock::now();
    vt::batch::kkclogfecha();
    const auto waited = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_EQ(commit_error, "") << "the other session's work went in first";
    EXPECT_GE(waited, std::chrono::milliseconds(1500)) << "the batch waited for the lock";
    const auto after = lines(*plain_);
    EXPECT_EQ(after.size(), before_.size());
    EXPECT_EQ(log_dates(after), expected_after_run(before_));
  }
}

// The settings of one test (the lock bound), put back afterwards.
class ScopedSettings {
 public:
  explicit ScopedSettings(std::initializer_list<std::pair<const char*, const char*>> kv) {
    vt::Settings s;
    s.use_environment(false);
    for (const auto& [k, v] : kv) s.set(k, v);
    vt::set_settings(s);
  }
  ~ScopedSettings() { vt::set_settings(vt::Settings()); }
};

const char* kLine1 = "CDocuTip = 'FAC' AND CDocuNro = 102 AND Nro_acreed = 7 AND CDocuNroLi = 1";
const char* kLine2 = "CDocuTip = 'FAC' AND CDocuNro = 102 AND Nro_acreed = 7 AND CDocuNroLi = 2";

// Two sessions each holding a line that the other wants: the batch holds
// line 1 of a document and asks for line 2 without waiting; the other
// session holds line 2 and waits for line 1 in the server's normal mode.
// The server cannot see that deadlock.  The batch's repeat outlasts the
// bound while its year holds locks, rolls the year back (the other session
// gets line 1, commits and lets line 2 go) and does the year again: both
// finish, within a few bounds, with every line right.
TEST_P(Batch, CrossedLocksWithAnotherSessionBothFinishWithinTheBound) {
  ScopedSettings bound({{"db.lock_bound", "1"}});
  PlainConn other(db_->connection_string(), false);
  ASSERT_TRUE(other.ok()) << other.error();
  ASSERT_EQ(other.exec(std::string("UPDATE CDOCUL SET CLogFecha = '1901-01-01' WHERE ") + kLine2), "");
  std::atomic<bool> batch_done{false};
  std::string other_error = "not run";
  std::chrono::steady_clock::duration other_took{};
  const auto start = std::chrono::steady_clock::now();
  std::thread session([&] {
    // Until the batch is at the document (on SQLite the batch cannot begin
    // while this session holds the write lock: then after a while).
    while (!batch_done && !shown_102_ && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other_error = other.exec(std::string("UPDATE CDOCUL SET CLogFecha = '1902-02-02' WHERE ") + kLine1);
    if (other_error.empty()) other_error = other.commit();
    other_took = std::chrono::steady_clock::now() - start;
  });
  class Watch : public vt::ui::ScriptedUi {
   public:
    explicit Watch(std::atomic<bool>& flag) : flag_(flag) {}
    void status_message(std::string_view text) override {
      ScriptedUi::status_message(text);
      if (text == "01/03/00") flag_ = true;
    }

   private:
    std::atomic<bool>& flag_;
  };
  vt::batch::RunResult r;
  vt::batch::BatchProgress progress(vt::batch::kWindows);
  {
    vt::ui::UiScope scope(std::make_unique<Watch>(shown_102_));
    r = vt::batch::kkclogfecha(&progress);
  }
  const auto batch_took = std::chrono::steady_clock::now() - start;
  batch_done = true;
  session.join();
  EXPECT_EQ(other_error, "") << "the other session's work went in";
  EXPECT_LT(batch_took, std::chrono::seconds(8));
  EXPECT_LT(other_took, std::chrono::seconds(8));
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(progress.totals().years, 23);
  EXPECT_EQ(progress.totals().lines, 10) << "the lines of a year done again count once";
  EXPECT_EQ(log_dates(lines(*plain_)), expected_after_run(before_)) << "the batch's year went in after it";
}

// A cancel while a call is being repeated is honoured at once: the work
// done so far is committed, the locked line and what follows stay as they
// were, and a later run completes the rest.
TEST_P(Batch, CancelWhileALockIsRepeatedEndsTheRun) {
  ScopedSettings bound({{"db.lock_bound", "600"}});
  PlainConn other(db_->connection_string(), false);
  ASSERT_TRUE(other.ok()) << other.error();
  ASSERT_EQ(other.exec("UPDATE CDOCUL SET CLogFecha = '1901-01-01' WHERE CDocuTip = 'REC' AND CDocuNro = 106 AND "
                       "Nro_acreed = 9 AND CDocuNroLi = 2"),
            "");
  // Cancels once the batch has been repeating for a while.
  class CancelWhileWaiting : public vt::ui::ScriptedUi {
   public:
    void process_events() override {
      if (++waits_ == 20) vt::rt().usercancel = true;
    }

   private:
    int waits_ = 0;
  };
  vt::batch::RunResult r;
  vt::batch::BatchProgress progress(vt::batch::kWindows);
  const auto start = std::chrono::steady_clock::now();
  {
    vt::ui::UiScope scope(std::make_unique<CancelWhileWaiting>());
    r = vt::batch::kkclogfecha(&progress);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(r.cancelled);
  EXPECT_LT(progress.totals().years, 23);
  ASSERT_EQ(other.rollback(), "");
  // Every line is as before or as a run leaves it: nothing else was written.
  const auto want = expected_after_run(before_);
  const auto was = log_dates(before_);
  for (const auto& [k, v] : log_dates(lines(*plain_))) EXPECT_TRUE(v == want.at(k) || v == was.at(k)) << k << " " << v;
  vt::rt().usercancel = false;
  vt::ui::UiScope scope(std::make_unique<vt::ui::ScriptedUi>());
  (void)vt::batch::kkclogfecha();
  EXPECT_EQ(log_dates(lines(*plain_)), expected_after_run(before_));
}

VT_TESTDB_INSTANTIATE(Batch);

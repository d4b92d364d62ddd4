// Under load, with bounded sizes, on each backend: several batches at once
// on one database while another session keeps locking random lines; and
// sixteen processes at once adding to overlapping rows through the statement
// interface, with the default lock mode and with a lock timeout in effect.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

extern char** environ;

#include "batchfix.h"
#include "vt/testdb.h"

using namespace batchtest;

namespace {

class Load : public vt::testdb::DbTest {};

// Four batches at once; meanwhile another session holds a random line (on
// SQLite: the database's write lock) for a fraction of a second at a time,
// again and again.  Every run ends with "Fin" and exit status 0, and every
// line is as one run leaves it.
TEST_P(Load, SeveralBatchesAtOnceWhileAnotherSessionLocksLines) {
  auto db = filled_database(GetParam(), "A", demo_options(400));
  ASSERT_TRUE(db);
  PlainConn plain(db->connection_string());
  const auto before = lines(plain);
  ASSERT_FALSE(before.empty());
  const bool lite = vt::testdb::is_sqlite(GetParam());
  std::atomic<bool> stop{false};
  std::atomic<int> held{0};
  std::thread locker([&] {
    PlainConn other(db->connection_string(), false);
    std::mt19937 random(11);
    while (!stop) {
      const LineRow& r = before[random() % before.size()];
      // The same value written again: the lock without a change.
      if (other
              .exec("UPDATE CDOCUL SET CLogFecha = CLogFecha WHERE CDocuTip = '" + r.tip +
                    "' AND CDocuNro = " + std::to_string(r.nro) + " AND Nro_acreed = " + std::to_string(r.acreed) +
                    " AND CDocuNroLi = " + std::to_string(r.line))
              .empty())
        ++held;
      std::this_thread::sleep_for(std::chrono::milliseconds(lite ? 40 : 150));
      (void)other.rollback();
      std::this_thread::sleep_for(std::chrono::milliseconds(lite ? 40 : 20));
    }
  });
  std::vector<Child> runs;
  for (int i = 0; i < 4; ++i) runs.push_back(start_program(AKKCLOGFECHA_EXE, child_environment(*db, false)));
  std::vector<int> statuses;
  std::vector<std::string> outputs;
  for (auto& c : runs) {
    std::string out;
    statuses.push_back(finish(c, &out));
    outputs.push_back(out);
  }
  stop = true;
  locker.join();
  EXPECT_GT(held, 0) << "the other session did hold lines";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(WIFEXITED(statuses[i])) << outputs[i];
    EXPECT_EQ(WEXITSTATUS(statuses[i]), 0) << outputs[i].substr(outputs[i].size() > 800 ? outputs[i].size() - 800 : 0);
    EXPECT_NE(outputs[i].find("Veltrana: Fin\n"), std::string::npos);
  }
  EXPECT_EQ(log_dates(lines(plain)), expected_after_run(before));
}

// Sixteen processes at once, each committing transactions that add 1 to
// three of sixteen rows in an order of its own: every addition is applied
// exactly once.  With the default lock mode the servers meet deadlocks,
// which come back as lock conflicts and are repeated (on MariaDB the unit of
// work it rolled back is started again), never passed over; with a lock
// timeout in effect the conflicts are refused at once and repeated.
TEST_P(Load, SixteenProcessesAddToOverlappingRowsEachAdditionOnce) {
  PlainConn admin(db_->connection_string());
  ASSERT_EQ(admin.exec("CREATE TABLE counters (k INTEGER PRIMARY KEY, n INTEGER NOT NULL)"), "");
  for (int k = 1; k <= 16; ++k) ASSERT_EQ(admin.exec("INSERT INTO counters VALUES (" + std::to_string(k) + ", 0)"), "");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("VELTRANA_", 0) != 0) env.emplace_back(*e);
  env.push_back("VELTRANA_SETTINGS=/dev/null");
  env.push_back("VELTRANA_DB_USER=" + db_->user());
  env.push_back("VELTRANA_DB_PASSWORD=" + db_->password());
  env.push_back("VELTRANA_DB_LOCK_BOUND=1");
  constexpr int kWorkers = 16, kTransactions = 4;
  for (const char* mode : {"default", "SET LOCK MODE TO NOT WAIT"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(admin.exec("UPDATE counters SET n = 0"), "");
    // PostgreSQL looks for a deadlock after deadlock_timeout (1 s by default).
    const std::string setup = vt::testdb::is_postgresql(GetParam()) ? "SET deadlock_timeout = '100ms'" : "";
    std::vector<Child> workers;
    for (int w = 0; w < kWorkers; ++w) {
      std::vector<std::string> args{
          db_->odbc_driver(), db_->conn_data(), "16", std::to_string(kTransactions), std::to_string(1000 + w), mode};
      if (!setup.empty()) args.push_back(setup);
      workers.push_back(start_program(LOCK_WORKER_EXE, env, args, true));
    }
    long deadlocks = 0, restarts = 0;
    for (auto& c : workers) {
      std::string out;
      const int status = finish(c, &out);
      ASSERT_TRUE(WIFEXITED(status)) << out;
      EXPECT_EQ(WEXITSTATUS(status), 0) << out;
      EXPECT_NE(out.find("committed " + std::to_string(kTransactions)), std::string::npos) << out;
      long d = 0, r = 0;
      if (auto at = out.find("deadlocks "); at != std::string::npos) d = std::atol(out.c_str() + at + 10);
      if (auto at = out.find("restarted "); at != std::string::npos) r = std::atol(out.c_str() + at + 10);
      deadlocks += d;
      restarts += r;
    }
    EXPECT_EQ(admin.rows("SELECT SUM(n) FROM counters"),
              std::vector<std::string>{std::to_string(kWorkers * kTransactions * 3)})
        << deadlocks << " deadlocks, " << restarts << " units started again";
  }
}

VT_TESTDB_INSTANTIATE(Load);

}  // namespace

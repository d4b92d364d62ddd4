// A program of the load test: transactions through the statement interface
// that each add 1 to a few rows of a shared table, in an order of their own
// (so that concurrent workers cross each other's locks), with the lock-retry
// rule; a unit of work that the database rolled back (a deadlock) is started
// again.  Prints "committed <transactions> repeated <calls> restarted <units>
// deadlocks <n>" and exits 0, or ends through the abort with exit status 3.
//
//   lock_worker DRIVER CONNECTION-DATA ROWS TRANSACTIONS SEED LOCK-MODE [SETUP-SQL]
//
// LOCK-MODE is "default" or the program's lock statement ("SET LOCK MODE TO
// NOT WAIT"); the login comes from the settings (db.user, db.password).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vt/context.h"
#include "vt/data/classify.h"
#include "vt/data/qodata.h"
#include "vt/data/repeat.h"

int main(int argc, char** argv) {
  using namespace vt;
  if (argc < 7) {
    std::fprintf(stderr, "usage: lock_worker DRIVER DATA ROWS TRANSACTIONS SEED LOCK-MODE [SETUP-SQL]\n");
    return 2;
  }
  const int rows = std::atoi(argv[3]), transactions = std::atoi(argv[4]);
  std::mt19937 random(static_cast<unsigned>(std::atoi(argv[5])));
  const std::string mode = argv[6];
  (void)QO_DB_Init(0);
  (void)QO_DB_Declare_Conn("Default", 1);
  (void)QO_DB_ConnSetDriverName("Default", argv[1]);
  (void)QO_DB_ConnSetConnData("Default", argv[2]);
  (void)QO_DB_ConnSetTrnInt("Default", 1);
  Context& c = rt();
  c.qoconnected = true;
  (void)qo_repeat([&] { return QO_DB_Connect("Default", c.hconn_default); }, "PWORKER");
  if (mode != "default") (void)qo_repeat([&] { return QO_DB_ExecAtConnect(c.hconn_default, mode); }, "PWORKER");
  if (argc > 7) {
    (void)Qo_odbc_mrc(QO_DB_ExecAtConnect(c.hconn_default, argv[7]));
    (void)Qo_odbc_mrc(QO_DB_ConnCommit(c.hconn_default));
  }
  Handle16 upd = kNoHandle;
  (void)Qo_odbc_mrc(QO_DB_Declare_StmtEx(c.hconn_default, "PWORKER", "PUPD", "", 1, upd));
  (void)Qo_odbc_mrc(QO_DB_Set_StmtCmdText(upd, "UPDATE counters SET n = n + 1 WHERE k = ?"));
  long repeats = 0, restarts = 0, deadlocks = 0;
  for (int t = 0; t < transactions; ++t) {
    std::vector<int> keys(static_cast<std::size_t>(rows));
    for (int k = 0; k < rows; ++k) keys[static_cast<std::size_t>(k)] = k + 1;
    std::shuffle(keys.begin(), keys.end(), random);
    keys.resize(3);
    for (bool done = false; !done;) {
      done = true;
      for (int k : keys) {
        (void)Qo_odbc_mrc(QO_DB_SetLong(upd, 1, k));
        RepeatOutcome out;
        const int cls = qo_repeat([&] { return QO_DB_StmtExecute(upd); }, "PWORKER", std::nullopt, "", 1, &out);
        repeats += out.tries - 1;
        if (out.deadlock) ++deadlocks;
        if (out.end != RepeatEnd::Done || cls != kClassOk) {
          // A deadlock, or a conflict that outlasted the bound while this
          // unit held locks: all of it again, after the others had a while.
          (void)Qo_odbc_mrc(QO_DB_ConnRollback(c.hconn_default));
          ++restarts;
          done = false;
          (void)data::pause_a_while(std::chrono::milliseconds(100));
          break;
        }
      }
    }
    (void)Qo_odbc_mrc(QO_DB_ConnCommit(c.hconn_default));
  }
  std::printf("committed %d repeated %ld restarted %ld deadlocks %ld\n", transactions, repeats, restarts, deadlocks);
  (void)QO_DB_End();
  return 0;
}

// The lock-retry rule, written once: a call that may meet locks is made with
// qo_eop set to 1, classified by Qo_odbc_mrc (vt/data/classify.h), and made
// again for as long as qo_eop is not 0 afterwards.  A lock conflict never
// becomes an error by itself, but the repeat
//
//   * pauses between tries: a back-off with jitter from about a millisecond,
//     doubling up to a quarter of a second, so that a waiting program does
//     not flood the server with refused statements;
//   * honours a cancel (usercancel, set by Ctrl-C, SIGTERM, Esc or closing
//     the window) while it waits: the call is not made again and the repeat
//     ends as RepeatEnd::Cancelled;
//   * gives up when the conflict outlasts the setting db.lock_bound (seconds,
//     default 10) while the connection's unit of work holds locks of its own
//     (a statement that writes or reads for update ran in it; on SQLite the
//     unit holds the database's write lock).  A program holding locks while
//     it waits for another session's lock may be one half of a deadlock that
//     the server cannot see; the caller then rolls its unit of work back
//     (RepeatEnd::GaveUp).  Without locks of its own, a program waits as long
//     as the conflict lasts.
//   * gives up at once on a deadlock (PostgreSQL 40P01 or a serialization
//     failure 40001, MariaDB/MySQL 1213, which rolls the whole unit back):
//     the program holds what the other session waits for, so the statement
//     alone would meet the same deadlock again; the unit must be rolled back
//     and started again (RepeatEnd::GaveUp, with RepeatOutcome::deadlock).
//
// In every ending but Done, qo_eop is 0 and the class returned is the last
// one (103 for a lock conflict): callers that do not look at the ending see
// a call that did not pass.  While waiting the user interface is kept alive
// (ui::current().process_events()).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vt/context.h"
#include "vt/data/classify.h"
#include "vt/status.h"

namespace vt {

enum class RepeatEnd : std::uint8_t {
  Done,       // the call passed, or ended with a class that is not repeated
  Cancelled,  // a cancel arrived while the call was being repeated
  GaveUp,     // the conflict outlasted db.lock_bound while the unit held locks, or the unit was lost
};

struct RepeatOutcome {
  RepeatEnd end = RepeatEnd::Done;
  bool deadlock = false;  // GaveUp over a deadlock (not over the bound)
  int tries = 0;
  std::chrono::milliseconds waited{0};  // time spent pausing
};

namespace data {

// The pacing of one repeated call (used by qo_repeat; usable on its own).
class RepeatPacer {
 public:
  // `conn` is the connection whose locks count (hconn_default when absent).
  explicit RepeatPacer(std::optional<Handle16> conn);
  // After a try that asked for a repeat: pauses and answers true to try
  // again, or answers false (qo_eop set to 0) with the ending in outcome().
  bool pause();
  const RepeatOutcome& outcome() const { return outcome_; }

 private:
  Handle16 conn_;
  std::chrono::steady_clock::time_point first_;
  std::chrono::milliseconds bound_;
  std::chrono::microseconds delay_;
  RepeatOutcome outcome_;
};

// The bound of db.lock_bound (seconds, default 10).
std::chrono::milliseconds lock_bound();

// Waits about `d` (between a half and the whole of it, at random, at least a
// few milliseconds) with the user interface kept alive; false as soon as a
// cancel arrives.  A program that rolled its unit of work back over a lock
// lets the sessions that waited for its locks go first this way.
bool pause_a_while(std::chrono::milliseconds d);

}  // namespace data

// The repeated call: `program` is the calling program's name (the module name
// of the classification), the other arguments those of Qo_odbc_mrc.  Answers
// the last class; `outcome`, when given, says how the repeat ended.
template <typename Call>
int qo_repeat(Call&& call, std::string_view program = "", std::optional<Handle16> conn = std::nullopt,
              std::string_view mask = "", int lock_action = 1, RepeatOutcome* outcome = nullptr) {
  data::RepeatPacer pacer(conn);
  rt().qo_eop = kEopRepeat;
  int cls = kClassOk;
  for (;;) {
    cls = Qo_odbc_mrc(call(), conn, mask, program, 4, lock_action);
    if (rt().qo_eop == kEopCarryOn || !pacer.pause()) break;
  }
  if (outcome) *outcome = pacer.outcome();
  return cls;
}

}  // namespace vt

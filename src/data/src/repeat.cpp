/*
 * Paces the repeats of a database call that met a lock conflict. After each failed try,
 * RepeatPacer::pause() either sleeps and answers true with kEopRepeat set in rt(), or answers
 * false with kEopCarryOn and the reason in outcome_. Both waits here sleep in short slices, so
 * that user interface events are handled and a cancel is noticed early.
 */
#include "vt/data/repeat.h"

#include <algorithm>
#include <random>
#include <thread>

#include "vt/data/qodata.h"
#include "vt/log.h"
#include "vt/settings.h"
#include "vt/ui.h"

namespace vt::data {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr microseconds kFirstDelay{1000};
constexpr microseconds kMaxDelay{250000};
constexpr milliseconds kSlice{20};  // the longest sleep between looks at the cancel flag

// One generator shared by both waits, seeded at its first use so that separate processes draw
// different delays.
std::minstd_rand& jitter_source() {
  static std::minstd_rand r{std::random_device{}()};
  return r;
}

}  // namespace

// The setting is in seconds, clamped to one day: 10 gives 10000 ms, -5 gives 0.
milliseconds lock_bound() {
  const long long s = settings().get_int("db.lock_bound", 10);
  return milliseconds(std::clamp<long long>(s, 0, 24LL * 3600) * 1000);
}

// Waits a random time between half of d and d, with d raised to at least 10 ms: 100 gives 50 to
// 100 ms. False means the user cancelled.
bool pause_a_while(milliseconds d) {
  const long long whole = std::max<long long>(d.count(), 10);
  std::uniform_int_distribution<long long> pick(whole / 2, whole);
  const auto until = std::chrono::steady_clock::now() + milliseconds(pick(jitter_source()));
  for (;;) {
    if (rt().usercancel) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, kSlice));
    ui::current().process_events();
  }
}

// The clock and the bound are read at the first pause: a call that passes at
// once (nearly every call) costs nothing here.
RepeatPacer::RepeatPacer(std::optional<Handle16> conn)
    : conn_(conn.value_or(rt().hconn_default)), bound_(-1), delay_(kFirstDelay) {
  outcome_.tries = 1;
}

bool RepeatPacer::pause() {
  // A negative bound marks the first pause; lock_bound() is never negative, so this runs once.
  if (bound_.count() < 0) {
    first_ = std::chrono::steady_clock::now();
    bound_ = lock_bound();
  }
  auto stop = [this](RepeatEnd end) {
    outcome_.end = end;
    rt().qo_eop = kEopCarryOn;
    return false;
  };
  if (rt().usercancel) return stop(RepeatEnd::Cancelled);
  if (last_failure_is_deadlock(conn_) || unit_was_lost(conn_)) {
    log::warn("lock conflict: a deadlock with another session; the unit of work must be started again");
    outcome_.deadlock = true;
    return stop(RepeatEnd::GaveUp);
  }
  // The bound counts only while this unit holds locks that others may be waiting for; without them
  // the repeats go on.
  if (std::chrono::steady_clock::now() - first_ >= bound_ && unit_holds_locks(conn_)) {
    log::warn("lock conflict outlasted " + std::to_string(bound_.count() / 1000) +
              " s while the unit of work holds locks; giving up after " + std::to_string(outcome_.tries) + " tries");
    return stop(RepeatEnd::GaveUp);
  }
  // Full jitter over the upper half: the repeats of several waiting programs
  // spread instead of meeting again.
  std::uniform_int_distribution<long long> pick(delay_.count() / 2, delay_.count());
  const microseconds sleep(pick(jitter_source()));
  // The ceiling doubles per pause: 1, 2, 4 up to 128 ms, then 250 ms from the ninth on.
  delay_ = std::min(kMaxDelay, delay_ * 2);
  const auto until = std::chrono::steady_clock::now() + sleep;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, kSlice));
    ui::current().process_events();
    if (rt().usercancel) {
      // until - sleep is the moment the pause began, so a cancelled pause adds the time really
      // spent.
      outcome_.waited += std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - (until - sleep));
      return stop(RepeatEnd::Cancelled);
    }
  }
  outcome_.waited += std::chrono::duration_cast<milliseconds>(sleep);
  ++outcome_.tries;
  rt().qo_eop = kEopRepeat;
  return true;
}

}  // namespace vt::data

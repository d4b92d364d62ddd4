// What a person watching a run of the batch sees besides the date in hand:
// the year window in hand out of the windows, the documents read and the
// lines updated so far and the time since the start (beside the status
// line: the terminal's rewritten line, the window's progress bar), and at
// the end one summary line on standard error.  The texts follow the message
// language qo_msgl (Spanish, Portuguese, Italian, English otherwise).
#pragma once

#include <chrono>
#include <string>

namespace vt::batch {

struct RunTotals {
  long documents = 0;  // documents read
  long skipped = 0;    // documents that could not be read, their lines left untouched
  long lines = 0;      // lines updated
  int years = 0;       // windows committed
  bool cancelled = false;
  std::chrono::steady_clock::duration elapsed{};
};

class BatchProgress {
 public:
  using Clock = std::chrono::steady_clock;
  // `windows` is how many year windows the run walks.  The clock starts.
  explicit BatchProgress(int windows, Clock::time_point start = Clock::now());

  // The window in hand, from 0.
  void window(int index);
  // The window in hand was rolled back to be done again: its counts go.
  void window_rolled_back();
  void document_read();
  void document_skipped();
  void line_updated();
  void year_committed();
  void cancelled() { totals_.cancelled = true; }

  // The progress beside the status line; at most once per `interval` unless
  // `now` says the window changed since the last time.
  void show(Clock::time_point now = Clock::now());
  // The end of the run: the summary line, on standard error.
  void finish(Clock::time_point now = Clock::now());

  const RunTotals& totals() const { return totals_; }
  // The text beside the status line, and the summary line.
  std::string progress_text(Clock::time_point now) const;
  std::string summary(Clock::time_point now) const;

 private:
  int windows_;
  int window_ = 0;
  int shown_window_ = -1;
  Clock::time_point start_, last_shown_{};
  std::chrono::milliseconds interval_{100};
  RunTotals totals_;
  RunTotals at_window_;  // the counts when the window in hand began
};

// "m:ss" under an hour, "h:mm:ss" from an hour on.
std::string elapsed_text(std::chrono::steady_clock::duration d);

}  // namespace vt::batch

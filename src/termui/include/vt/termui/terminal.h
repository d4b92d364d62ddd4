// The terminal user interface, for headless runs.
//
//   * The status line is one line on standard error: on a terminal it is
//     rewritten in place ("\r", the text, clear to the end of the line); to a
//     file or pipe each new text is a plain line.  The mode panel, when it
//     holds something, comes first, then " | " and the message; on a
//     terminal the progress text of a long job follows, after two blanks
//     (plain lines carry the message alone).
//   * report_line ends the status line of a terminal first, so that the
//     line stands below it.
//   * Repaints are throttled (at most one every 50 ms by default, the setting
//     "ui.repaint_ms"): every text reaches the model, the screen shows the
//     latest one; a pending text is painted before anything else is written
//     and when the interface ends.
//   * Message boxes print their title and text and take their default
//     button; questions take their default too.
//   * The message window _WMSG and the reorganisation window print their
//     lines.
//   * wait_key reads one key from standard input when it is a terminal,
//     otherwise waits; a SIGINT or SIGTERM during the wait answers Esc.
//   * The screen is reported as 1024 x 768 pixels.
//
// install_cancel_signals() ties SIGINT and SIGTERM to the cancel flag: the
// first one sets usercancel (the batch stops after the current line, commits
// its year and ends normally); a second one ends the process at once without
// committing (exit status 128 + signal number; the database rolls back the
// open transaction when the connection drops).
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "vt/ui.h"

namespace vt::term {

class TerminalUi : public ui::UserInterface {
 public:
  // `out` is where the status line and messages go; `tty` says whether it is
  // a terminal (by default: isatty of `out`).
  explicit TerminalUi(std::FILE* out = stderr, int tty = -1);
  ~TerminalUi() override;

  const char* kind() const override { return "terminal"; }
  void status_message(std::string_view text) override;
  void status_mode(std::string_view text) override;
  void status_mode_enabled(bool enabled) override;
  void status_visible(bool visible) override;
  void status_progress(int done, int total, std::string_view text) override;
  void report_line(std::string_view text) override;
  ui::Answer message_box(const ui::MessageBox& box) override;
  void window_open(std::string_view name, int rows, int cols) override;
  void window_define(const ui::WindowLayout& layout) override;
  void window_write(std::string_view name, std::string_view line) override;
  void window_close(std::string_view name) override;
  int wait_key(int timeout_ms) override;
  void process_events() override;

  // Paints a pending status text now.
  void flush();
  // The least time between two repaints.
  void set_repaint_interval(std::chrono::milliseconds ms) { interval_ = ms; }
  // How many times the status line was painted (for tests and benchmarks).
  long long paints() const { return paints_; }

 private:
  std::string line() const;
  void paint();
  void end_status_line();  // on a terminal: move below the status line
  void write_text(std::string_view latin1);

  std::FILE* out_;
  bool tty_;
  std::string mode_;
  std::string message_;
  std::string progress_;  // the progress text, "" when none
  bool mode_enabled_ = true;
  bool visible_ = true;
  bool dirty_ = false;
  bool on_line_ = false;  // the cursor is on the status line (terminal)
  std::string painted_;   // what the screen shows
  std::chrono::milliseconds interval_{50};
  std::chrono::steady_clock::time_point last_paint_{};
  long long paints_ = 0;
};

// Ties SIGINT and SIGTERM to usercancel as described above.  Safe to call
// more than once.
void install_cancel_signals();
// Puts the previous handlers back.
void remove_cancel_signals();
// How many cancel signals arrived since install_cancel_signals().
int cancel_signal_count();

}  // namespace vt::term

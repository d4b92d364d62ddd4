/*
 * Keeps the mode, message and progress texts in memory and paints them on out_ as often as the
 * repaint interval allows. Status calls store their text and set dirty_; paint clears it, and
 * flush or process_events shows what was held back. Reports, boxes and window lines call flush and
 * then end_status_line before they write, so the status text is not overwritten. Apart from this,
 * a signal handler counts SIGINT and SIGTERM in g_signals, and a key wait compares that count with
 * an earlier one to answer Esc.
 */
#include "vt/termui/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "vt/context.h"
#include "vt/latin1.h"
#include "vt/settings.h"

namespace vt::term {
namespace {

// Written by the signal handler and read by normal code, hence this type.
volatile sig_atomic_t g_signals = 0;
bool g_installed = false;
struct sigaction g_old_int {};
struct sigaction g_old_term {};

// Uses write() rather than stdio because the signal handler calls it, and stdio is not allowed
// there. Partial writes continue, an interrupted one is retried, and any other failure drops the
// rest.
void write_all(const char* s, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDERR_FILENO, s, n);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return;
    }
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

extern "C" void on_cancel_signal(int sig) {
  // The interrupted code may be about to read errno, which the write below can change.
  const int saved = errno;
  g_signals = g_signals + 1;
  if (g_signals == 1) {
    rt().usercancel.store(true);
    static const char msg[] = "\ncancel requested: stopping after the current line (again to abort)\n";
    write_all(msg, sizeof msg - 1);
  } else {
    static const char msg[] = "\naborted: nothing more is committed\n";
    write_all(msg, sizeof msg - 1);
    // Ends without destructors, exit handlers or flushing stdio, so no normal shutdown code runs.
    // SIGINT (2) gives status 130.
    _exit(128 + sig);
  }
  errno = saved;
}

// The answer a box took, as its button reads in the message language
// (without the mnemonic marker).
std::string answer_name(ui::Answer a) {
  if (a == ui::Answer::Timeout) return "timeout";
  std::string t = ui::button_text(a, rt().qo_msgl);
  std::erase(t, '&');
  return t;
}

// Falls back to 80 when the stream is not a terminal or reports a width of 0.
int terminal_columns(std::FILE* f) {
  winsize ws{};
  if (::ioctl(::fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// One key from a terminal on standard input within the timeout; kKeyNone
// when none came, kKeyEsc when a cancel signal arrived meanwhile.
int read_key(int timeout_ms, int signals_before) {
  termios saved{};
  const bool raw = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    termios t = saved;
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays: Ctrl-C is still a signal
    // A read returns as soon as one byte is there; the time limit comes from poll() below, not
    // from the terminal.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  int key = ui::kKeyNone;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Checked at the top of each turn, because a signal breaks poll() with EINTR and the continue
    // leads back here.
    if (g_signals > signals_before) {
      key = ui::kKeyEsc;
      break;
    }
    // Worked out again each turn, so interruptions do not lengthen the wait: 1000 ms interrupted
    // after 300 goes on with 700.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    unsigned char c = 0;
    if (::read(STDIN_FILENO, &c, 1) == 1) {
      key = c == '\n' ? ui::kKeyEnter : c;
    }
    break;
  }
  // Restores line mode and echo, which would otherwise stay off in the user's shell.
  if (raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return key;
}

}  // namespace

TerminalUi::TerminalUi(std::FILE* out, int tty) : out_(out) {
  // A negative tty asks the stream itself; 0 or a positive value forces the answer.
  tty_ = tty < 0 ? ::isatty(::fileno(out)) != 0 : tty != 0;
  const long long ms = settings().get_int("ui.repaint_ms", 50);
  // A negative setting counts as 0, which paints at every status call.
  interval_ = std::chrono::milliseconds(ms < 0 ? 0 : ms);
}

TerminalUi::~TerminalUi() {
  flush();
  end_status_line();
}

// With mode A, message B and progress C this gives "A | B  C" on a terminal and "A | B" elsewhere.
// A blank or disabled mode also drops the bar.
std::string TerminalUi::line() const {
  std::string m = mode_enabled_ ? alltrim(mode_) : std::string();
  std::string l = m.empty() ? message_ : m + " | " + message_;
  if (tty_ && !progress_.empty()) l += (l.empty() ? "" : "  ") + progress_;
  return l;
}

void TerminalUi::write_text(std::string_view latin1) {
  const std::string u = latin1_to_utf8(latin1);
  std::fwrite(u.data(), 1, u.size(), out_);
}

void TerminalUi::paint() {
  dirty_ = false;
  last_paint_ = std::chrono::steady_clock::now();
  // A hidden line still counts as painted; the texts are kept, and status_visible marks them for
  // painting when the line returns.
  if (!visible_) return;
  std::string l = line();
  if (tty_) {
    const std::size_t cols = static_cast<std::size_t>(terminal_columns(out_));
    // Leaves the last column free so that the line does not wrap: 80 columns show at most 79
    // characters. The cut is made while the text is Latin-1, one byte per character, so it cannot
    // split a UTF-8 sequence.
    if (cols > 1 && l.size() > cols - 1) l.resize(cols - 1);
    std::fputs("\r", out_);
    write_text(l);
    // Clears what a longer previous text left to the right.
    std::fputs("\x1b[K", out_);
    on_line_ = true;
  } else {
    // A repeated text is not written twice in a row. An empty one writes nothing but is
    // remembered, so the same text after it is written again.
    if (l == painted_ || l.empty()) {
      painted_ = l;
      return;
    }
    write_text(l);
    std::fputc('\n', out_);
  }
  std::fflush(out_);
  painted_ = l;
  ++paints_;
}

void TerminalUi::flush() {
  if (dirty_) paint();
}

void TerminalUi::end_status_line() {
  if (tty_ && on_line_) {
    std::fputc('\n', out_);
    std::fflush(out_);
    on_line_ = false;
    painted_.clear();
  }
}

void TerminalUi::status_message(std::string_view text) {
  message_.assign(text.data(), text.size());
  dirty_ = true;
  // With a 50 ms interval, a text that comes 20 ms after the last paint is only stored, while one
  // that comes after 60 ms is painted at once.
  if (std::chrono::steady_clock::now() - last_paint_ >= interval_) paint();
}

void TerminalUi::status_mode(std::string_view text) {
  mode_.assign(text.data(), text.size());
  dirty_ = true;
  if (std::chrono::steady_clock::now() - last_paint_ >= interval_) paint();
}

// Only marks the line; the change shows at the next paint.
void TerminalUi::status_mode_enabled(bool enabled) {
  mode_enabled_ = enabled;
  dirty_ = true;
}

void TerminalUi::status_progress(int done, int total, std::string_view text) {
  (void)done;
  // A total of zero or less removes the progress text.
  std::string p = total > 0 ? std::string(text) : std::string();
  if (p == progress_) return;
  progress_ = std::move(p);
  if (!tty_) return;  // plain lines carry the message alone
  dirty_ = true;
  if (std::chrono::steady_clock::now() - last_paint_ >= interval_) paint();
}

void TerminalUi::report_line(std::string_view text) {
  flush();
  end_status_line();
  write_text(text);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void TerminalUi::status_visible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (!visible && tty_ && on_line_) {
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    on_line_ = false;
    painted_.clear();
  }
  if (visible) dirty_ = true;
}

// Does not wait for anyone: it prints the box and returns the default answer at once. The answer
// is printed too, except for a box with only an Ok button.
ui::Answer TerminalUi::message_box(const ui::MessageBox& box) {
  flush();
  end_status_line();
  const ui::Answer a = box.default_answer();
  if (!box.title.empty()) {
    write_text(box.title);
    std::fputs(": ", out_);
  }
  write_text(box.text);
  if (box.buttons != ui::Buttons::Ok) {
    std::fputs(" [", out_);
    write_text(answer_name(a));
    std::fputs("]", out_);
  }
  std::fputc('\n', out_);
  std::fflush(out_);
  // Forgetting the painted text lets the same status be written again below the box when the
  // output is a file or pipe.
  painted_.clear();
  return a;
}

void TerminalUi::window_open(std::string_view name, int rows, int cols) {
  (void)name;
  (void)rows;
  (void)cols;
}

void TerminalUi::window_define(const ui::WindowLayout& layout) { (void)layout; }

void TerminalUi::window_write(std::string_view name, std::string_view line_text) {
  (void)name;
  flush();
  end_status_line();
  write_text(line_text);
  std::fputc('\n', out_);
  std::fflush(out_);
  painted_.clear();
  // Has the status line painted again below the new line, if there is anything to show.
  dirty_ = !message_.empty() || !mode_.empty();
}

void TerminalUi::window_close(std::string_view name) { (void)name; }

int TerminalUi::wait_key(int timeout_ms) {
  flush();
  // Taken before the wait starts, so a signal that arrives before read_key begins still answers
  // Esc, while older ones do not.
  const int before = g_signals;
  if (timeout_ms <= 0) return ui::kKeyNone;
  // Keys are read only by the foreground process group; a background job touching the terminal
  // would be stopped by the system.
  if (::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) return read_key(timeout_ms, before);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (g_signals > before) return ui::kKeyEsc;
    // Short sleeps let the loop look at the signal count about every 20 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Catches a signal that came during the last sleep.
  return g_signals > before ? ui::kKeyEsc : ui::kKeyNone;
}

void TerminalUi::process_events() {
  if (dirty_ && std::chrono::steady_clock::now() - last_paint_ >= interval_) paint();
}

void install_cancel_signals() {
  // A second installation would save our own handler as the previous one, and
  // remove_cancel_signals could not restore the real one.
  if (g_installed) return;
  struct sigaction sa {};
  sa.sa_handler = on_cancel_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait in poll() or sleep ends at once
  ::sigaction(SIGINT, &sa, &g_old_int);
  ::sigaction(SIGTERM, &sa, &g_old_term);
  g_signals = 0;
  g_installed = true;
}

// Does nothing unless the handlers are installed. The count is kept, so cancel_signal_count still
// answers afterwards.
void remove_cancel_signals() {
  if (!g_installed) return;
  ::sigaction(SIGINT, &g_old_int, nullptr);
  ::sigaction(SIGTERM, &g_old_term, nullptr);
  g_installed = false;
}

int cancel_signal_count() { return g_signals; }

}  // namespace vt::term

/*
 * Writes time-stamped log lines to standard error or a configured file and passes messages to an
 * optional sink. The first use reads the level and file from the settings; lines logged during
 * that reading are queued and emitted afterwards. One static State holds everything, and its lock
 * is held through each public call that touches it, including the sink's callback.
 */
#include "vt/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vt/latin1.h"
#include "vt/settings.h"

namespace vt::log {
namespace {

struct State {
  bool init = false;
  bool initializing = false;  // reading the settings: lines wait in `early`
  std::vector<std::pair<Level, std::string>> early;
  Level level = Level::Warn;
  std::FILE* out = stderr;
  Sink sink = nullptr;
  void* user = nullptr;
  // Recursive: loading the settings (on the log's first use) reports their
  // errors through the log, on the same thread.
  std::recursive_mutex mu;
};

State& state() {
  static State s;
  return s;
}

void emit(State& s, Level level, std::string_view m);

// The initializing flag stops the recursion: a log call made by settings() on this thread returns
// from here at once and write queues its line.
void ensure_init(State& s) {
  if (s.init || s.initializing) return;
  s.initializing = true;
  const Settings& cfg = settings();
  // Text that matches no branch, "warn" included, leaves the level unchanged.
  const std::string lv = lower(cfg.get_or("log.level", "warn"));
  if (lv == "error") s.level = Level::Error;
  else if (lv == "info") s.level = Level::Info;
  else if (lv == "debug") s.level = Level::Debug;
  if (auto f = cfg.get("log.file"); f && !f->empty()) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and 0600 applies only when
    // the file is created here.
    const int fd = ::open(f->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::FILE* fp = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (fp) {
      s.out = fp;
    } else {
      // Saved first, because close and the formatting below may change errno.
      const int e = errno;
      if (fd >= 0) ::close(fd);
      std::fprintf(stderr, "veltrana warning: cannot open the log file %s (%s); logging to standard error\n",
                   latin1_to_utf8(quote(*f, 256)).c_str(), std::strerror(e));
    }
  }
  s.init = true;
  s.initializing = false;
  // Lines written while the settings were read (their own errors).
  auto early = std::move(s.early);
  // Both flags are already settled here, so a sink that logs during this replay goes straight to
  // emit and not back into the queue.
  s.early.clear();
  for (const auto& [level, m] : early) emit(s, level, m);
}

const char* name(Level l) {
  switch (l) {
    case Level::Error: return "error";
    case Level::Warn: return "warning";
    case Level::Info: return "info";
    case Level::Debug: return "debug";
  }
  return "?";
}

}  // namespace

std::string quote(std::string_view text, std::size_t max) {
  static const char kHex[] = "0123456789abcdef";
  std::string r = "\"";
  // max counts input bytes, not escaped output: "abcdef" with max 3 gives "abc"... (6 bytes).
  const std::size_t n = text.size() < max ? text.size() : max;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      default:
        // Control characters, including the Latin-1 range 127 to 159, become two hex digits: byte
        // 27 gives \x1b.
        if (c < 32 || (c >= 127 && c < 160)) {
          r += "\\x";
          r.push_back(kHex[c >> 4]);
          r.push_back(kHex[c & 15]);
        } else {
          r.push_back(static_cast<char>(c));
        }
    }
  }
  r += "\"";
  if (n < text.size()) r += "... (" + std::to_string(text.size()) + " bytes)";
  return r;
}

bool enabled(Level level) {
  State& s = state();
  std::lock_guard lk(s.mu);
  ensure_init(s);
  return level <= s.level;
}

void set_level(Level level) {
  State& s = state();
  std::lock_guard lk(s.mu);
  ensure_init(s);
  s.level = level;
}

void reload() {
  State& s = state();
  std::lock_guard lk(s.mu);
  // Only a file opened by ensure_init is closed; stderr has to stay open. The sink survives a
  // reload.
  if (s.out != stderr) std::fclose(s.out);
  s.out = stderr;
  s.level = Level::Warn;
  s.init = false;
  ensure_init(s);
}

void set_sink(Sink sink, void* user) {
  State& s = state();
  std::lock_guard lk(s.mu);
  s.sink = sink;
  s.user = user;
}

void write(Level level, std::string_view m) {
  State& s = state();
  std::lock_guard lk(s.mu);
  ensure_init(s);
  if (s.initializing) {
    s.early.emplace_back(level, std::string(m));
    return;
  }
  emit(s, level, m);
}

namespace {

void emit(State& s, Level level, std::string_view m) {
  // The sink gets the message before the level filter and before the UTF-8 conversion, so it also
  // sees lines the stream drops.
  if (s.sink) s.sink(level, m, s.user);
  if (level > s.level) return;
  char ts[32];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(ts, sizeof ts, "%Y-%m-%d %H:%M:%S", &tm);
  const std::string text = latin1_to_utf8(m);
  std::fprintf(s.out, "%s veltrana %s: %s\n", ts, name(level), text.c_str());
  std::fflush(s.out);
}

}  // namespace

}  // namespace vt::log

// The process log.  Errors that a routine swallows by design (the caller only
// sees a status) are still written here.  Lines go to standard error, or to
// the file of the setting "log.file"; the level comes from "log.level"
// (error, warn, info, debug; default warn).  Text is Latin-1 and written as
// UTF-8.  Never pass secrets (passwords, keys, connection strings) to it.
//
// The file is opened for appending, created with mode 0600, never through a
// symbolic link, and is not inherited by programs this process starts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vt::log {

enum class Level { Error = 0, Warn = 1, Info = 2, Debug = 3 };

void write(Level level, std::string_view latin1_message);
inline void error(std::string_view m) { write(Level::Error, m); }
inline void warn(std::string_view m) { write(Level::Warn, m); }
inline void info(std::string_view m) { write(Level::Info, m); }
inline void debug(std::string_view m) { write(Level::Debug, m); }

bool enabled(Level level);

// Text from outside (a name read from a file, a setting, a program's name)
// made fit for a diagnostic: in double quotes, at most `max` bytes of it
// (longer text is cut and followed by "... (N bytes)"), and every control
// byte, the double quote and the backslash escaped (\n, \r, \t, \", \\,
// \xHH, also for the C1 controls 128..159), so that a line of the log stays
// one line and nothing reaches a terminal raw.
std::string quote(std::string_view text, std::size_t max = 64);

// Overrides the level from the settings (tests).
void set_level(Level level);
// Reads "log.level" and "log.file" again from the process settings (after
// set_settings); a log file opened before is closed.
void reload();

// Test hook: every line written (whatever the level filter lets through) is
// also handed to the sink while it is installed.
using Sink = void (*)(Level, std::string_view, void* user);
void set_sink(Sink sink, void* user);

}  // namespace vt::log

// Settings: what the program must not carry built in (data source, user,
// password, hosts, keys, folders...) comes from a settings file and the
// environment, never from the code.
//
// File format (UTF-8 or ASCII text; read as bytes, so values are the file's
// own bytes, which for paths is what the file system wants):
//
//     # comment            ; comment
//     [db]                 section: the keys below are "db.<key>"
//     user = kel           key = value; blanks around both are dropped
//     password = "a b "    double quotes keep blanks; \" and \\ inside quotes
//
// Keys are case-insensitive (kept lower case).  Lines may be of any length,
// a file at most 1 MB.  A line that is none of these, or that holds a NUL
// byte, is an error: it is reported with its file and number (in the log,
// when the process settings are loaded) and ignored; the rest of the file
// still counts.
//
// Files, later ones overriding earlier ones:
//   /etc/veltrana/settings.ini
//   $XDG_CONFIG_HOME/veltrana/settings.ini  (or ~/.config/veltrana/settings.ini)
//   the file named by $VELTRANA_SETTINGS
// Then every key can be overridden by the environment: "db.password" by
// VELTRANA_DB_PASSWORD (upper case, every character that is not a letter or
// digit turned into "_").
//
// Secret values (keys whose last part contains "password", "secret", "key" or
// "pin") are never written to logs: use describe() to show settings.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/status.h"

namespace vt {

struct SettingsError {
  std::string file;
  int line = 0;
  std::string message;
};

class Settings {
 public:
  Settings() = default;

  // Parses settings text (the content of one file) into this object,
  // overriding keys already present.  Errors are appended to errors().
  void parse(std::string_view text, std::string_view origin = "<text>");
  // Reads one file; a missing file is not an error (answers false).
  bool load_file(const std::string& path);
  // The standard files and the environment, as described above.
  static Settings load_standard();

  // The value of a key, the environment winning over the files.
  std::optional<std::string> get(std::string_view key) const;
  std::string get_or(std::string_view key, std::string_view fallback) const;
  long long get_int(std::string_view key, long long fallback) const;
  double get_double(std::string_view key, double fallback) const;
  // true/false, yes/no, on/off, 1/0 (case-insensitive); anything else -> fallback.
  bool get_bool(std::string_view key, bool fallback) const;

  void set(std::string_view key, std::string_view value);
  void erase(std::string_view key);
  // Whether the environment is consulted in get() (on by default).
  void use_environment(bool on) { use_env_ = on; }

  const std::vector<SettingsError>& errors() const { return errors_; }
  // The keys and values with secrets masked, for logs and diagnostics.
  std::string describe() const;

  static bool is_secret_key(std::string_view key);
  static std::string env_name(std::string_view key);

 private:
  std::map<std::string, std::string> values_;
  std::vector<SettingsError> errors_;
  bool use_env_ = true;
};

// The process settings: loaded with Settings::load_standard() on first use.
Settings& settings();
// Replaces the process settings (tests, or a program that loads its own file).
void set_settings(Settings s);
// Writes the errors of the settings to the log, with file and line; the
// process settings do it once, when they are loaded.
void log_settings_errors(const Settings& s);

}  // namespace vt

#include "vt/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "vt/latin1.h"
#include "vt/log.h"

namespace vt {
namespace {

std::string key_norm(std::string_view k) {
  std::string r;
  for (char c : k) r.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  // Trim blanks.
  std::size_t b = r.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  std::size_t e = r.find_last_not_of(" \t");
  return r.substr(b, e - b + 1);
}

std::string_view trim_view(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

bool valid_key(std::string_view k) {
  if (k.empty()) return false;
  for (char c : k) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

constexpr long kMaxFileBytes = 1 << 20;

std::unique_ptr<Settings>& process_settings() {
  static std::unique_ptr<Settings> s;
  return s;
}

}  // namespace

void Settings::parse(std::string_view text, std::string_view origin) {
  std::string section;
  int lineno = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = trim_view(text.substr(pos, nl - pos));
    ++lineno;
    pos = nl + 1;
    if (line.find('\0') != std::string_view::npos) {
      // A NUL would cut the value short wherever it is used as a C string
      // (a path, a password): the whole line is refused.
      errors_.push_back({std::string(origin), lineno, "NUL byte in the line"});
      if (nl == text.size()) break;
      continue;
    }
    if (line.empty() || line[0] == '#' || line[0] == ';') {
      if (nl == text.size()) break;
      continue;
    }
    auto fail = [&](const char* msg) { errors_.push_back({std::string(origin), lineno, msg}); };
    if (line[0] == '[') {
      if (line.back() != ']') {
        fail("section header without closing ']'");
      } else {
        std::string s = key_norm(line.substr(1, line.size() - 2));
        if (!s.empty() && !valid_key(s)) fail("section name may hold only letters, digits, '_', '.' and '-'");
        else section = s;
      }
    } else {
      const std::size_t eq = line.find('=');
      if (eq == std::string_view::npos) {
        fail("expected 'key = value'");
      } else {
        std::string key = key_norm(line.substr(0, eq));
        if (!valid_key(key)) {
          fail("key may hold only letters, digits, '_', '.' and '-'");
        } else {
          std::string_view raw = trim_view(line.substr(eq + 1));
          std::string value;
          bool ok = true;
          if (!raw.empty() && raw[0] == '"') {
            std::size_t i = 1;
            bool closed = false;
            for (; i < raw.size(); ++i) {
              if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == '"' || raw[i + 1] == '\\')) {
                value.push_back(raw[++i]);
              } else if (raw[i] == '"') {
                closed = true;
                break;
              } else {
                value.push_back(raw[i]);
              }
            }
            if (!closed) {
              fail("unterminated quoted value");
              ok = false;
            } else if (!trim_view(raw.substr(i + 1)).empty()) {
              fail("text after the closing quote");
              ok = false;
            }
          } else {
            value = std::string(raw);
          }
          if (ok) values_[section.empty() ? key : section + "." + key] = value;
        }
      }
    }
    if (nl == text.size()) break;
  }
}

bool Settings::load_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
    ::close(fd);
    errors_.push_back({path, 0, S_ISREG(st.st_mode) ? "settings file larger than 1 MB" : "not a regular file"});
    return true;
  }
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() + static_cast<std::size_t>(n) > kMaxFileBytes) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  parse(text, path);
  return true;
}

Settings Settings::load_standard() {
  Settings s;
  s.load_file("/etc/veltrana/settings.ini");
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    s.load_file(std::string(x) + "/veltrana/settings.ini");
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    s.load_file(std::string(h) + "/.config/veltrana/settings.ini");
  }
  if (const char* f = std::getenv("VELTRANA_SETTINGS"); f && *f) {
    if (!s.load_file(f)) s.errors_.push_back({f, 0, "settings file named by VELTRANA_SETTINGS cannot be read"});
  }
  return s;
}

std::string Settings::env_name(std::string_view key) {
  std::string r = "VELTRANA_";
  for (char c : key_norm(key)) {
    if (c >= 'a' && c <= 'z') r.push_back(static_cast<char>(c - 32));
    else if (c >= '0' && c <= '9') r.push_back(c);
    else r.push_back('_');
  }
  return r;
}

std::optional<std::string> Settings::get(std::string_view key) const {
  if (use_env_) {
    if (const char* e = std::getenv(env_name(key).c_str())) return std::string(e);
  }
  auto it = values_.find(key_norm(key));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string Settings::get_or(std::string_view key, std::string_view fallback) const {
  auto v = get(key);
  return v ? *v : std::string(fallback);
}

long long Settings::get_int(std::string_view key, long long fallback) const {
  auto v = get(key);
  if (!v) return fallback;
  std::string t(trim_view(*v));
  if (t.empty()) return fallback;
  char* end = nullptr;
  long long n = std::strtoll(t.c_str(), &end, 10);
  return end && *end == '\0' ? n : fallback;
}

double Settings::get_double(std::string_view key, double fallback) const {
  auto v = get(key);
  if (!v) return fallback;
  std::string t(trim_view(*v));
  if (t.empty()) return fallback;
  char* end = nullptr;
  double n = std::strtod(t.c_str(), &end);
  return end && *end == '\0' ? n : fallback;
}

bool Settings::get_bool(std::string_view key, bool fallback) const {
  auto v = get(key);
  if (!v) return fallback;
  const std::string t = key_norm(*v);
  if (t == "1" || t == "true" || t == "yes" || t == "on") return true;
  if (t == "0" || t == "false" || t == "no" || t == "off") return false;
  return fallback;
}

void Settings::set(std::string_view key, std::string_view value) { values_[key_norm(key)] = std::string(value); }

void Settings::erase(std::string_view key) { values_.erase(key_norm(key)); }

bool Settings::is_secret_key(std::string_view key) {
  std::string k = key_norm(key);
  const std::size_t dot = k.rfind('.');
  const std::string last = dot == std::string::npos ? k : k.substr(dot + 1);
  for (const char* w : {"password", "passwd", "secret", "key", "pin", "pwd"})
    if (last.find(w) != std::string::npos) return true;
  return false;
}

std::string Settings::describe() const {
  std::string r;
  for (const auto& [k, v] : values_) {
    r += k + " = " + (is_secret_key(k) ? std::string("********") : v) + "\n";
  }
  return r;
}

Settings& settings() {
  auto& s = process_settings();
  if (!s) {
    s = std::make_unique<Settings>(Settings::load_standard());
    log_settings_errors(*s);
  }
  return *s;
}

void log_settings_errors(const Settings& s) {
  for (const SettingsError& e : s.errors()) {
    log::warn("settings: " + log::quote(e.file, 256) + (e.line > 0 ? " line " + std::to_string(e.line) : "") + ": " +
              e.message + (e.line > 0 ? " (the line is ignored)" : ""));
  }
}

void set_settings(Settings s) { process_settings() = std::make_unique<Settings>(std::move(s)); }

}  // namespace vt

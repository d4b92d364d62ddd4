/*
 * Loads variables from a text file of name = value lines into the run-time context.
 * restore_saved_variables checks and reads the file, parse_saved_variables splits it into lines,
 * and parse_value turns each right-hand side into a typed value. A bad line is recorded with its
 * number and does not stop the others. Parsing ends before the first variable is set; they are
 * then set in file order, so the later of two lines with the same name is applied last.
 */
#include "vt/startup/savedvars.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "vt/context.h"
#include "vt/latin1.h"
#include "vt/log.h"

namespace vt {
namespace {

// 1,048,576 bytes; a file of exactly this size is still accepted.
constexpr long kMaxFileBytes = 1 << 20;

// Accepts 1 to 128 characters, not starting with a digit: "_x1" passes, "1x" does not.
bool valid_name(std::string_view n) {
  if (n.empty() || n.size() > 128) return false;
  const unsigned char first = static_cast<unsigned char>(n[0]);
  if (!(is_alpha(n[0]) || first == '_')) return false;
  for (char ch : n)
    if (!(is_alpha(ch) || is_digit(ch) || ch == '_')) return false;
  return true;
}

// Reads exactly n digits starting at `at`. A text that is too short or holds another character
// gives false and leaves out untouched.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!is_digit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// {^yyyy-mm-dd[ hh:mm:ss]} or {}.
bool parse_date_literal(std::string_view t, Value& out, std::string& err) {
  if (t == "{}" || t == "{ }") {
    out = Value(Date());
    return true;
  }
  // The length test comes first: it keeps t[1] in range and the subtraction below from wrapping
  // around.
  if (t.size() < 3 || t.front() != '{' || t.back() != '}' || t[1] != '^') {
    err = "a date is written {^yyyy-mm-dd}";
    return false;
  }
  // Drops the leading "{^" and the closing "}": the 13 characters of {^2024-02-29} leave the 10 of
  // 2024-02-29.
  const std::string_view in = t.substr(2, t.size() - 3);
  int y = 0, m = 0, d = 0;
  if (!(digits(in, 0, 4, y) && in.size() >= 10 && in[4] == '-' && digits(in, 5, 2, m) && in[7] == '-' &&
        digits(in, 8, 2, d))) {
    err = "a date is written {^yyyy-mm-dd}";
    return false;
  }
  const Date date = Date::ymd(y, m, d);
  // The digits may be well formed and still name no day, as in 2023-02-30.
  if (date.empty()) {
    err = "no such day";
    return false;
  }
  if (in.size() == 10) {
    out = Value(date);
    return true;
  }
  int hh = 0, mi = 0, ss = 0;
  // 19 is 10 for the date, 1 for the blank and 8 for the time; testing it first keeps the indexes
  // below in range.
  if (!(in.size() == 19 && in[10] == ' ' && digits(in, 11, 2, hh) && in[13] == ':' && digits(in, 14, 2, mi) &&
        in[16] == ':' && digits(in, 17, 2, ss))) {
    err = "a datetime is written {^yyyy-mm-dd hh:mm:ss}";
    return false;
  }
  const DateTime dt = DateTime::of(date, hh, mi, ss);
  if (dt.empty()) {
    err = "no such time of day";
    return false;
  }
  out = Value(dt);
  return true;
}

// The first character chooses the kind of value, and the whole text must then fit that kind. On
// failure err holds the reason and out is unchanged.
bool parse_value(std::string_view t, Value& out, std::string& err) {
  if (t.empty()) {
    err = "a value is missing";
    return false;
  }
  const char q = t.front();
  if (q == '"') {
    std::string s;
    std::size_t i = 1;
    for (; i < t.size(); ++i) {
      // A backslash escapes only a double quote or another backslash; before any other character
      // it is kept, so "C:\dir" stays as written.
      if (t[i] == '\\' && i + 1 < t.size() && (t[i + 1] == '"' || t[i + 1] == '\\')) {
        s += t[++i];
      } else if (t[i] == '"') {
        break;
      } else {
        s += t[i];
      }
    }
    // The loop must have stopped at a quote in the last position. An unclosed text leaves i past
    // the end, and text after the closing quote leaves it short.
    if (i != t.size() - 1) {
      err = "a text must end with its closing quote";
      return false;
    }
    out = Value(s);
    return true;
  }
  if (q == '\'') {
    // No escapes here, so a single quote inside is refused. The size test keeps a lone quote from
    // counting as both ends.
    if (t.size() < 2 || t.back() != '\'' || t.substr(1, t.size() - 2).find('\'') != std::string_view::npos) {
      err = "a text must end with its closing quote";
      return false;
    }
    out = Value(std::string(t.substr(1, t.size() - 2)));
    return true;
  }
  if (q == '.') {
    // Anything else that starts with a point falls through to the number check, so .5 is still
    // read as a number.
    const std::string u = upper(t);
    if (u == ".T." || u == ".Y.") {
      out = Value(true);
      return true;
    }
    if (u == ".F." || u == ".N.") {
      out = Value(false);
      return true;
    }
  }
  if (q == '{') return parse_date_literal(t, out, err);
  // A number: optional sign, digits, optional point and digits.
  std::size_t i = 0;
  if (t[i] == '-' || t[i] == '+') ++i;
  std::size_t digits_seen = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits_seen;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits_seen;
  }
  // Digits on either side of the point are enough: "5." and ".5" pass, "-" and "." do not.
  // Leftover characters fail too, so 1e5 is refused.
  if (digits_seen == 0 || i != t.size() || t.size() > 40) {
    err = "not a number, text, logical or date";
    return false;
  }
  // strtod needs a terminating null, which a string_view does not promise.
  const std::string s(t);
  // strtod sets errno only on failure, so an old value would be misread.
  errno = 0;
  const double v = std::strtod(s.c_str(), nullptr);
  if (errno == ERANGE || !std::isfinite(v)) {
    err = "the number is out of range";
    return false;
  }
  out = Value(v);
  return true;
}

}  // namespace

SavedVariables parse_saved_variables(std::string_view text) {
  SavedVariables r;
  int line_no = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string line = alltrim(raw);
    if (line.empty() || line[0] == '*' || line[0] == '#' || line[0] == ';') {
      // end equals the text size only when no newline follows, so this was the last line. After a
      // final newline one more empty line is read and skipped here.
      if (end == text.size()) break;
      continue;
    }
    // Only the first equals sign splits the line, so a value may contain others.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      r.errors.push_back({line_no, "expected name = value"});
    } else {
      const std::string name = alltrim(std::string_view(line).substr(0, eq));
      const std::string value = alltrim(std::string_view(line).substr(eq + 1));
      Value v;
      std::string err;
      if (!valid_name(name)) {
        r.errors.push_back({line_no, log::quote(name) + " is not a variable name"});
      } else if (!parse_value(value, v, err)) {
        r.errors.push_back({line_no, log::quote(name) + ": " + err});
      } else {
        r.variables.push_back({name, v, line_no});
      }
    }
    if (end == text.size()) break;
  }
  return r;
}

// Returns how many variables were set. A file that cannot be opened gives 0 without a message,
// since having no saved variables is normal.
int restore_saved_variables(const std::string& path) {
  const std::string where = log::quote(path, 256);
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
    log::error(where + ": not a regular file of at most 1 MB; no saved variables restored");
    return 0;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    log::error(where + ": could not be read");
    return 0;
  }
  const SavedVariables sv = parse_saved_variables(ss.str());
  for (const auto& e : sv.errors) log::warn(where + ":" + std::to_string(e.line) + ": " + e.message + "; line skipped");
  int restored = 0;
  for (const auto& v : sv.variables) {
    // A refused value is logged and the remaining variables are still set.
    if (rt().set_var(v.name, v.value)) {
      ++restored;
    } else {
      log::warn(where + ":" + std::to_string(v.line) + ": " + v.name +
                " does not take a value of that kind; line skipped");
    }
  }
  return restored;
}

}  // namespace vt

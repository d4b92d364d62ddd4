/*
 * Argument checks, path handling and the plain message box that the rest of the Office library
 * builds on. The helpers keep no state between calls, and unsuitable input gives a fallback, an
 * empty string or false instead of an error.
 */
#include "common.h"

#include <sys/stat.h>
#include <unistd.h>

#include "vt/latin1.h"
#include "vt/office/errors.h"

namespace vt::office::detail {

void plain_box(std::string_view text, std::string_view title, ui::Icon icon) {
  ui::MessageBox b;
  b.text = std::string(text);
  b.title = std::string(title);
  b.icon = icon;
  (void)ui::current().message_box(b);
}

std::string text_of(const Value& v) { return v.is_text() ? v.text() : std::string(); }

// Text made of blanks alone counts as not given, while the number 0 counts as given.
bool given(const Value& v) { return !v.is_null() && !(v.is_text() && alltrim(v.text()).empty()); }

// The fraction is cut off, so 3.9 gives 3, while 0.5 gives the fallback. Written as !(n >= 1), the
// test refuses NaN too, and the upper limit keeps the cast within an int.
int positive_or(const Value& v, int fallback) {
  if (!v.is_number()) return fallback;
  const double n = v.number();
  if (!(n >= 1) || n > 2e9) return fallback;
  return static_cast<int>(n);
}

Error workbook_error(wb::Status s, const std::string& what, const std::string& detail) {
  std::string m = what + ": " + wb::message(s);
  if (!detail.empty()) m += " (" + detail + ")";
  return Error{kErrWorkbook, m};
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool has_point(const std::string& path) { return base_name(path).find('.') != std::string::npos; }

std::string extension(const std::string& path) {
  const std::string b = base_name(path);
  const auto dot = b.rfind('.');
  return dot == std::string::npos ? std::string() : lower(b.substr(dot + 1));
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace vt::office::detail

#include "vt/export/fieldnames.h"

#include <algorithm>

#include "vt/latin1.h"

namespace vt::xp {

std::string xvalatt(std::string_view caption) {
  const std::string t = alltrim(caption);
  std::string out;
  std::size_t from = 0;
  const char first = t.empty() ? '\0' : upper(t[0]);
  if (first >= 'A' && first <= 'Z') {
    out += first;
    from = 1;
  } else {
    out += 'X';
  }
  for (std::size_t i = from; i < t.size(); ++i) {
    const char c = upper(t[i]);
    out += (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' ? c : '_';
  }
  return out;
}

FieldNames::FieldNames(std::size_t max_length) : max_(std::clamp<std::size_t>(max_length, 10, kMaxFieldName)) {}

std::string FieldNames::make(std::string_view caption) {
  const std::string base = xvalatt(caption).substr(0, max_);
  std::string name = base;
  for (int k = 2; used_.count(name); ++k) {
    const std::string suffix = "_" + std::to_string(k);
    name = base.substr(0, max_ - std::min(max_, suffix.size())) + suffix;
  }
  used_.insert(name);
  return name;
}

}  // namespace vt::xp

// Local settings files.  Settings written to a file read back as they were
// written: every name (in any letter case, blanks around it) gives the value
// last written for it, without its outer blanks, upper-cased by getLocals
// and as written by getLocalsRaw; the count is the number of settings
// written.  And any bytes load without a crash, storing at most one setting
// per "=" of the text.
// Input: names and values, separated by NUL bytes (name, value, name...).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vt/context.h"
#include "vt/kernel/locals.h"
#include "vt/latin1.h"

namespace {

// The bytes of a piece that a setting of its kind can hold.
std::string keep(std::string_view s, std::string_view refused) {
  std::string r;
  for (char c : s)
    if (refused.find(c) == std::string_view::npos) r.push_back(c);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  {
    vt::ContextScope scope;
    const int n = vt::parseLocals(in);
    std::size_t equals = 0;
    for (char c : in) equals += c == '=';
    if (n < 0 || static_cast<std::size_t>(n) > equals) __builtin_trap();
  }

  std::vector<std::string> pieces;
  for (std::size_t p = 0;;) {
    const std::size_t z = in.find('\0', p);
    pieces.emplace_back(in.substr(p, z == std::string_view::npos ? std::string_view::npos : z - p));
    if (z == std::string_view::npos) break;
    p = z + 1;
  }
  std::string file;
  std::map<std::string, std::string> last;  // upper-case name -> value as written
  std::map<std::string, std::string> spelled;
  int written = 0;
  for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
    const std::string name = keep(pieces[i], std::string_view("=\n\0", 3));
    const std::string value = keep(pieces[i + 1], std::string_view("\n\0", 2));
    if (vt::alltrim(name).empty()) continue;
    file += name + " =" + value + (i % 4 == 0 ? "\r\n" : "\n");
    last[vt::upper(vt::alltrim(name))] = vt::alltrim(value);
    spelled[vt::upper(vt::alltrim(name))] = name;
    ++written;
  }
  vt::ContextScope scope;
  if (vt::parseLocals(file) != written) __builtin_trap();
  for (const auto& [key, value] : last) {
    const std::string& name = spelled[key];
    if (vt::getLocalsRaw(name) != vt::Value(value)) __builtin_trap();
    if (vt::getLocals(vt::lower(name)) != vt::Value(vt::upper(value))) __builtin_trap();
  }
  return 0;
}

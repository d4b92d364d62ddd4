// XML text from signed documents and service answers: the extraction
// routines must never crash, must answer pieces of the text itself, and the
// one-pass cleaners must answer what their literal loops answer; xCleanNS
// only ever drops bytes, keeps every character-data section, and cleaning
// its own answer again changes nothing.
// Input: a name line, a key line, then the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vt/kernel/xmltext.h"

namespace {

bool inside(std::string_view piece, std::string_view whole) {
  return piece.empty() || (piece.data() >= whole.data() && piece.data() + piece.size() <= whole.data() + whole.size());
}

// Whether a is b with some bytes left out.
bool subsequence(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  for (char c : b)
    if (i < a.size() && a[i] == c) ++i;
  return i == a.size();
}

// Whether every "<!" or "<?" of the text opens a character-data section
// (no comments, declarations or instructions to tell them apart from).
bool only_sections(std::string_view t) {
  for (std::size_t p = t.find('<'); p != std::string_view::npos; p = t.find('<', p + 1)) {
    if (p + 1 < t.size() && t[p + 1] == '?') return false;
    if (p + 1 < t.size() && t[p + 1] == '!' && t.substr(p, 9) != "<![CDATA[") return false;
  }
  return true;
}

// The character-data sections of the text, in order.
std::string sections(std::string_view t) {
  std::string out;
  for (std::size_t p = t.find("<![CDATA["); p != std::string_view::npos; p = t.find("<![CDATA[", p + 1)) {
    const std::size_t e = t.find("]]>", p + 9);
    out.append(t.substr(p, e == std::string_view::npos ? std::string_view::npos : e + 3 - p));
    out.push_back('\0');
    if (e == std::string_view::npos) break;
    p = e;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto nl1 = in.find('\n');
  if (nl1 == std::string_view::npos) return 0;
  const auto nl2 = in.find('\n', nl1 + 1);
  if (nl2 == std::string_view::npos) return 0;
  const std::string_view name = in.substr(0, nl1), key = in.substr(nl1 + 1, nl2 - nl1 - 1);
  const std::string_view T = in.substr(nl2 + 1);
  for (int k = 0; k <= 3; ++k) {
    if (!inside(vt::gettoken_view(T, name, k), T)) __builtin_trap();
    if (!inside(vt::getEnvToken_view(T, key, name, k), T)) __builtin_trap();
    if (!inside(vt::getNextToken_view(T, key, k, name), T)) __builtin_trap();
    if (!inside(vt::getOutToken_view(T, key, k), T)) __builtin_trap();
  }
  if (!inside(vt::getValue_view(T), T)) __builtin_trap();
  if (vt::getInToken(T, key).size() > T.size()) __builtin_trap();
  if (vt::getDepth(T, name) < 1) __builtin_trap();
  const std::string ns = vt::xCleanNS(T, name);
  if (ns != vt::detail::xCleanNS_reference(T, name)) __builtin_trap();
  if (vt::xCleanNS(ns, name) != ns) __builtin_trap();
  if (!subsequence(ns, T)) __builtin_trap();
  if (only_sections(T) && sections(ns) != sections(T)) __builtin_trap();
  if (vt::xCleanPrefixes(T) != vt::detail::xCleanPrefixes_reference(T)) __builtin_trap();
  (void)vt::xCleanTags(T);
  return 0;
}

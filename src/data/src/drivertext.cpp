// Text at the driver edge: Latin-1 in the application, UTF-8 at the driver.
#include <algorithm>

#include "state.h"

namespace vt::data::detail {

// Each byte from 0x80 up becomes two: 0xE9 gives 0xC3 0xA9. len leaves out the closing NUL, and
// out is grown but not shrunk, so repeated calls reuse the buffer.
void latin1_to_utf8_into(std::string_view s, std::vector<char>& out, std::size_t& len) {
  std::size_t need = s.size();
  for (unsigned char c : s)
    if (c >= 0x80) ++need;
  if (out.size() < need + 1) out.resize(std::max<std::size_t>(need + 1, std::max<std::size_t>(32, out.size() * 2)));
  char* p = out.data();
  for (unsigned char c : s) {
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
    } else {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  *p = '\0';
  len = need;
}

// Only the lead bytes 0xC2 and 0xC3 map into Latin-1; another lead byte or a cut-off pair empties
// out and returns false.
bool utf8_to_latin1_into(const char* p, std::size_t n, std::string& out) {
  out.resize(n);
  char* o = out.data();
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      ++i;
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      *o++ = static_cast<char>(((c & 0x03) << 6) | (s[i + 1] & 0x3F));
      i += 2;
    } else {
      out.clear();
      return false;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

// size counts a closing NUL, so 5 keeps at most 4 characters.
std::string cut(std::string_view s, int size) {
  if (size <= 0) return {};
  return std::string(s.substr(0, std::min<std::size_t>(s.size(), static_cast<std::size_t>(size - 1))));
}

// clear() alone would leave the characters in the buffer, so they are overwritten first.
void wipe(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

}  // namespace vt::data::detail

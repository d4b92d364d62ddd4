/*
 * Holds the text primitives for Latin-1, where one byte is one character, and the conversions to
 * and from UTF-8. Both decoding functions and the validity test step through their input with one
 * shared decoder, which reports how far to advance. Case mapping works from fixed byte ranges
 * without the locale, and the comparisons that ignore case build on it.
 */
#include "vt/latin1.h"

namespace vt {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1, and the length.
long decode_utf8(std::string_view s, std::size_t i, std::size_t& len) {
  // `i` must lie inside the text. Every failure sets `len` to 1, so a caller that goes on resumes
  // at the next byte and cannot stall.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  int n;
  long cp;
  // The high bits of the first byte give the sequence length; a stray continuation byte matches
  // none of these patterns and is refused.
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    len = 1;
    return -1;
  }
  if (i + static_cast<std::size_t>(n) > s.size()) {
    len = 1;
    return -1;
  }
  for (int k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      len = 1;
      return -1;
    }
    // Each further byte adds six bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  static const long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin is indexed by length and holds the smallest code point that needs it. C0 80 decodes to 0
  // in two bytes, below 0x80, and is refused.
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    len = 1;
    return -1;
  }
  len = static_cast<std::size_t>(n);
  return cp;
}

}  // namespace

std::string latin1_to_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 8);
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      // Two bytes are enough for any Latin-1 character: 0xE9 becomes C3 A9. This direction cannot
      // fail.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::optional<std::string> utf8_to_latin1(std::string_view in, std::size_t* bad_offset) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    std::size_t len = 1;
    const long cp = decode_utf8(in, i, len);
    // A well-formed character above U+00FF, such as the euro sign, fails just like broken input.
    // The offset is a byte position and is written only on failure.
    if (cp < 0 || cp > 0xFF) {
      if (bad_offset) *bad_offset = i;
      return std::nullopt;
    }
    out.push_back(static_cast<char>(static_cast<unsigned char>(cp)));
    i += len;
  }
  return out;
}

std::string utf8_to_latin1_lossy(std::string_view in, char replacement) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    std::size_t len = 1;
    const long cp = decode_utf8(in, i, len);
    // A valid character outside Latin-1 gives one replacement, but broken input gives one per bad
    // byte: a euro sign cut after two of its three bytes gives two.
    out.push_back(cp < 0 || cp > 0xFF ? replacement : static_cast<char>(static_cast<unsigned char>(cp)));
    i += len;
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    if (decode_utf8(s, i, len) < 0) return false;
    i += len;
  }
  return true;
}

char upper(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  // Accented letters also lie 32 apart. 0xF7 is the division sign, and 0xFF is left out because
  // its capital is not in Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 32);
  return ch;
}

char lower(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  // 0xD7 is the multiplication sign; 0xDF, the sharp s, is already lower case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char>(c + 32);
  return ch;
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = upper(c);
  return r;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = lower(c);
  return r;
}

bool is_alpha(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  // Includes 0xDF and 0xFF, which are letters although upper() leaves them unchanged.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string rtrim(std::string_view s) {
  // Strips blanks only; tabs and line ends stay, unlike in alltrim().
  std::size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

std::string ltrim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return std::string(s.substr(b));
}

std::string alltrim(std::string_view s) {
  // Also strips NUL bytes, but not the form feed and vertical tab that is_space() accepts.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string padr(std::string_view s, std::size_t width, char fill) {
  // Longer text is cut, so the result is exactly `width` characters.
  if (s.size() >= width) return std::string(s.substr(0, width));
  std::string r(s);
  r.append(width - s.size(), fill);
  return r;
}

std::string padl(std::string_view s, std::size_t width, char fill) {
  // Cuts on the right as padr() does: "12345" at width 3 gives "123".
  if (s.size() >= width) return std::string(s.substr(0, width));
  std::string r(width - s.size(), fill);
  r.append(s);
  return r;
}

bool iequals(std::string_view a, std::string_view b) {
  // Case mapping here is byte for byte, so texts of different lengths cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool icontains(std::string_view h, std::string_view n) {
  // An empty search text is found in any text, even an empty one.
  if (n.empty()) return true;
  if (n.size() > h.size()) return false;
  for (std::size_t i = 0; i + n.size() <= h.size(); ++i)
    if (iequals(h.substr(i, n.size()), n)) return true;
  return false;
}

// Without `exact` the order of the sides matters: "Smith" equals "Sm", but "Sm" does not equal
// "Smith". An empty right side matches everything.
bool rt_text_equal(std::string_view left, std::string_view right, bool exact) {
  if (exact) {
    // Trailing blanks do not count even in an exact comparison.
    std::string l = rtrim(left), r = rtrim(right);
    return l == r;
  }
  if (right.size() > left.size()) {
    // The left side is padded with blanks for the comparison.
    if (left != right.substr(0, left.size())) return false;
    for (std::size_t i = left.size(); i < right.size(); ++i)
      if (right[i] != ' ') return false;
    return true;
  }
  return left.substr(0, right.size()) == right;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  // An empty search text would match at every position without moving on, and the loop would not
  // end.
  if (from.empty()) return std::string(s);
  std::string r;
  std::size_t pos = 0;
  for (;;) {
    std::size_t f = s.find(from, pos);
    if (f == std::string_view::npos) break;
    r.append(s.substr(pos, f - pos));
    r.append(to);
    // Continues after the match in the source, so inserted text is not searched again and
    // replacing "a" with "aa" ends.
    pos = f + from.size();
  }
  r.append(s.substr(pos));
  return r;
}

}  // namespace vt

#include "vt/einvoice/signingtext.h"

namespace vt::einvoice {

namespace {

// One character of element text or an attribute value, cleaned: "" when removed.
// Returns the replacement character, or 0 for removal.
char clean_char(unsigned char c) {
  switch (c) {
    case 9:
    case 13:
    case 39:
    case 94:
    case 96:
    case 180:
    case 38: return 0;
    case 209: return 'N';
    case 241: return 'n';
    case 224:
    case 225: return 'a';
    case 192:
    case 193: return 'A';
    case 232:
    case 233:
    case 234: return 'e';
    case 200:
    case 201: return 'E';
    case 236:
    case 237: return 'i';
    case 204:
    case 205: return 'I';
    case 242:
    case 243: return 'o';
    case 210:
    case 211: return 'O';
    case 249:
    case 250:
    case 252: return 'u';
    case 217:
    case 218: return 'U';
    default: break;
  }
  if (c >= 128) return 0;
  return static_cast<char>(c);
}

// Reads a reference at s[i] ('&'): the code it stands for and its length, or
// -1 when it is not a reference of XML.
long read_reference(std::string_view s, std::size_t i, std::size_t& len) {
  const std::size_t semi = s.find(';', i);
  if (semi == std::string_view::npos || semi - i > 12 || semi == i + 1) return -1;
  const std::string_view ref = s.substr(i + 1, semi - i - 1);
  len = semi - i + 1;
  if (ref == "amp") return '&';
  if (ref == "lt") return '<';
  if (ref == "gt") return '>';
  if (ref == "quot") return '"';
  if (ref == "apos") return '\'';
  if (ref[0] != '#' || ref.size() < 2) return -1;
  const bool hex = ref[1] == 'x' || ref[1] == 'X';
  std::string_view digits = ref.substr(hex ? 2 : 1);
  if (digits.empty()) return -1;
  long v = 0;
  for (char ch : digits) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (hex && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (hex && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return -1;
    v = v * (hex ? 16 : 10) + d;
    if (v > 0x10FFFF) return -1;
  }
  return v;
}

// Appends one value character (already cleaned) with the escaping its place needs.
void put_value_char(std::string& out, char c, char quote) {
  switch (c) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    case '"':
      if (quote == '"') out += "&quot;";
      else out.push_back(c);
      break;
    default: out.push_back(c);
  }
}

// Characters that value cleaning leaves as they are (and, in CDATA text, that need no escape).
bool ordinary(unsigned char c, bool references) {
  if (c >= 128) return false;
  switch (c) {
    case 9:
    case 13:
    case 39:
    case 94:
    case 96:
    case 38: return false;
    case '<':
    case '>': return references;
    default: return true;
  }
}

// Cleans value text, resolving references (element text and attribute
// values) or not (CDATA sections, whose "<" and ">" become references).
void clean_value(std::string& out, std::string_view s, char quote, bool references) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t run = i;
    while (i < n && ordinary(static_cast<unsigned char>(s[i]), references)) ++i;
    out.append(s, run, i - run);
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '&' && references) {
      std::size_t len = 0;
      const long code = read_reference(s, i, len);
      if (code < 0) {  // a bare "&": removed like any other ampersand
        ++i;
        continue;
      }
      i += len;
      if (code > 255) continue;  // beyond Latin-1: removed like the other codes above 127
      if (const char r = clean_char(static_cast<unsigned char>(code))) put_value_char(out, r, quote);
      continue;
    }
    ++i;
    if (c == '>') out += "&gt;";
    else if (c == '<') out += "&lt;";
    else if (const char r = clean_char(c)) out.push_back(r);
  }
}

}  // namespace

std::string clean_for_signing(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const char c = s[i];
    if (c != '<') {
      // Element text up to the next markup.
      std::size_t next = s.find('<', i);
      if (next == std::string_view::npos) next = n;
      clean_value(out, s.substr(i, next - i), 0, true);
      i = next;
      continue;
    }
    if (s.compare(i, 4, "<!--") == 0) {
      std::size_t end = s.find("-->", i + 4);
      end = end == std::string_view::npos ? n : end + 3;
      for (const char ch : s.substr(i, end - i)) {
        if (const char r = clean_char(static_cast<unsigned char>(ch))) out.push_back(r);
      }
      i = end;
      continue;
    }
    if (s.compare(i, 9, "<![CDATA[") == 0) {
      const std::size_t end = s.find("]]>", i + 9);
      const std::size_t stop = end == std::string_view::npos ? n : end;
      clean_value(out, s.substr(i + 9, stop - i - 9), 0, false);
      i = end == std::string_view::npos ? n : end + 3;
      continue;
    }
    // A tag (or a declaration or processing instruction): names and blanks
    // stay, quoted values are cleaned.
    out.push_back('<');
    ++i;
    while (i < n && s[i] != '>') {
      const char t = s[i];
      if (t == '"' || t == '\'') {
        const std::size_t close = s.find(t, i + 1);
        const std::size_t stop = close == std::string_view::npos ? n : close;
        out.push_back(t);
        clean_value(out, s.substr(i + 1, stop - i - 1), t, true);
        if (close != std::string_view::npos) out.push_back(t);
        i = close == std::string_view::npos ? n : close + 1;
        continue;
      }
      const auto u = static_cast<unsigned char>(t);
      if (t == '\t' || t == '\r') out.push_back(' ');
      else if (u >= 128) {
        if (const char r = clean_char(u)) out.push_back(r);
      } else {
        out.push_back(t);
      }
      ++i;
    }
    if (i < n) {
      out.push_back('>');
      ++i;
    }
  }
  return out;
}

}  // namespace vt::einvoice

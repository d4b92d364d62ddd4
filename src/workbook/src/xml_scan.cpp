// The raw-byte XML scanner of the package editor.
#include "vt/workbook/xml_scan.h"

#include <cstdlib>
#include <cstring>

namespace vt::wb {

namespace {

// Scans XML as raw bytes and reports tags by their offsets, so that an editor can change one spot
// and keep the rest byte for byte. XScan::next finds the tags, close_of pairs a start tag with its
// end, and the free functions read or rewrite the text of a single tag or the text between tags.
// Names and attribute values are views into the caller's buffer, which must outlive them. Values
// stay escaped until xunescape is applied.
bool name_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u) || c == '_' || c == '-' || c == '.' || c == ':';
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Expects a code point up to 0x10FFFF, which xunescape checks. 0x20AC falls in the three-byte
// range and gives E2 82 AC.
void put_utf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Fills t with the next tag and moves past it; text between tags is not reported. Nesting is not
// checked here. After an error pos_ is at the end, so further calls return false, and failed()
// tells this apart from a normal end.
bool XScan::next(XTag& t) {
  while (true) {
    std::size_t lt = s_.find('<', pos_);
    if (lt == std::string_view::npos) {
      pos_ = s_.size();
      return false;
    }
    std::string_view rest = s_.substr(lt);
    auto skip_to = [&](std::string_view close) {
      std::size_t e = s_.find(close, lt);
      if (e == std::string_view::npos) {
        failed_ = true;
        pos_ = s_.size();
        return false;
      }
      pos_ = e + close.size();
      return true;
    };
    // Comments and CDATA must be tested before the general <! case below, which would take them
    // for a document type. Markup inside them is never reported as tags.
    if (rest.substr(0, 4) == "<!--") {
      if (!skip_to("-->")) return false;
      continue;
    }
    if (rest.substr(0, 9) == "<![CDATA[") {
      if (!skip_to("]]>")) return false;
      continue;
    }
    if (rest.substr(0, 2) == "<?") {
      if (!skip_to("?>")) return false;
      continue;
    }
    if (rest.substr(0, 2) == "<!") {
      // The document type: an internal subset is refused (it could
      // declare entities), a plain one is passed over.
      std::size_t gt = s_.find('>', lt);
      // With an internal subset, the first '>' may belong to a declaration inside it, but the '['
      // comes before that, so the test still sees it.
      if (gt == std::string_view::npos || s_.substr(lt, gt - lt).find('[') != std::string_view::npos) {
        failed_ = true;
        pos_ = s_.size();
        return false;
      }
      pos_ = gt + 1;
      continue;
    }
    std::size_t i = lt + 1;
    bool end_tag = false;
    if (i < s_.size() && s_[i] == '/') {
      end_tag = true;
      ++i;
    }
    std::size_t n0 = i;
    while (i < s_.size() && name_char(s_[i])) ++i;
    if (i == n0) {
      failed_ = true;
      pos_ = s_.size();
      return false;
    }
    t.qname = s_.substr(n0, i - n0);
    // Find the closing '>' outside attribute values.
    char quote = 0;
    // A '>' inside quotes is part of the value, as in a=">". A '<' outside quotes means the tag
    // was never closed.
    for (; i < s_.size(); ++i) {
      char c = s_[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      } else if (c == '<') {
        failed_ = true;
        pos_ = s_.size();
        return false;
      }
    }
    // Reached when the input ends before '>', which includes a quote that is never closed.
    if (i >= s_.size()) {
      failed_ = true;
      pos_ = s_.size();
      return false;
    }
    // begin and end form a half-open range: for <a/> at offset 0 they are 0 and 4.
    t.begin = lt;
    t.end = i + 1;
    t.kind = end_tag ? XTag::End : (s_[i - 1] == '/' ? XTag::Empty : XTag::Start);
    pos_ = t.end;
    return true;
  }
}

// Returns the offset of the matching end tag, so the content runs from start.end to that offset.
// For <a><b/></a> it returns 7 and sets after to 11. On success the scanner stays behind the end
// tag; otherwise its position is restored. An Empty tag has no end tag and gives nullopt.
std::optional<std::size_t> XScan::close_of(const XTag& start, std::size_t* after) {
  if (start.kind != XTag::Start) return std::nullopt;
  std::size_t keep = pos_;
  pos_ = start.end;
  int depth = 1;
  XTag t;
  while (next(t)) {
    // Depth counts tags of every name, and names are compared only when it reaches 0. Empty tags
    // leave it unchanged.
    if (t.kind == XTag::Start) ++depth;
    else if (t.kind == XTag::End && --depth == 0) {
      if (t.qname != start.qname) break;
      if (after) *after = t.end;
      return t.begin;
    }
  }
  pos_ = keep;
  return std::nullopt;
}

// Expects the text of one tag starting at '<', which is why reading begins at index 1. It stops at
// the first thing that is not a well-formed attribute and returns those found so far; the closing
// '/' or '>' ends it the same way.
std::vector<std::pair<std::string_view, std::string_view>> xattrs(std::string_view s) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  std::size_t i = 1;
  if (i < s.size() && s[i] == '/') ++i;
  while (i < s.size() && name_char(s[i])) ++i;
  while (i < s.size()) {
    while (i < s.size() && space(s[i])) ++i;
    std::size_t n0 = i;
    while (i < s.size() && name_char(s[i])) ++i;
    if (i == n0) break;
    std::string_view name = s.substr(n0, i - n0);
    while (i < s.size() && space(s[i])) ++i;
    if (i >= s.size() || s[i] != '=') break;
    ++i;
    while (i < s.size() && space(s[i])) ++i;
    if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) break;
    char q = s[i++];
    std::size_t v0 = i;
    while (i < s.size() && s[i] != q) ++i;
    if (i >= s.size()) break;
    out.emplace_back(name, s.substr(v0, i - v0));
    ++i;
  }
  return out;
}

// Without a colon in name, any prefix is accepted, so id finds r:id. Namespace declarations are
// excluded, or a search for r would return xmlns:r. The first match in tag order wins, and the
// value is still escaped.
std::optional<std::string_view> xattr(std::string_view tag, std::string_view name) {
  for (const auto& [n, v] : xattrs(tag)) {
    if (n == name) return v;
    auto c = n.find(':');
    if (name.find(':') == std::string_view::npos && c != std::string_view::npos && n.substr(c + 1) == name &&
        n.substr(0, c) != "xmlns")
      return v;
  }
  return std::nullopt;
}

std::optional<std::string> xunescape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '&') {
      out += c;
      continue;
    }
    std::size_t semi = raw.find(';', i);
    // Bounds the reference length, so a stray ampersand is not paired with a semicolon far away.
    // The longest valid code point, &#x10FFFF;, has a distance of 9.
    if (semi == std::string_view::npos || semi - i > 12) return std::nullopt;
    std::string_view e = raw.substr(i + 1, semi - i - 1);
    if (e == "amp") out += '&';
    else if (e == "lt") out += '<';
    else if (e == "gt") out += '>';
    else if (e == "quot") out += '"';
    else if (e == "apos") out += '\'';
    else if (!e.empty() && e[0] == '#') {
      std::string num(e.substr(1));
      int base = 10;
      if (!num.empty() && (num[0] == 'x' || num[0] == 'X')) {
        base = 16;
        num.erase(0, 1);
      }
      if (num.empty()) return std::nullopt;
      char* end = nullptr;
      unsigned long cp = std::strtoul(num.c_str(), &end, base);
      // Refuses trailing characters that are not digits, zero, values beyond Unicode and
      // surrogates, none of which can be written as a character.
      if (*end || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
      put_utf8(out, cp);
    } else {
      return std::nullopt;
    }
    i = semi;
  }
  return out;
}

// Joins the text between the tags of inner, leaving out what lies below elements named skip. With
// skip set to b, x<b>y</b>z gives xz. A bad reference or broken markup gives nullopt instead of
// partial text.
std::optional<std::string> xtext(std::string_view inner, std::string_view skip) {
  std::string out;
  XScan sc(inner);
  std::size_t text_from = 0;
  int skipping = 0;
  XTag t;
  auto take = [&](std::size_t upto) -> bool {
    if (skipping) return true;
    std::string_view piece = inner.substr(text_from, upto - text_from);
    // CDATA sections keep their bytes as they are.
    std::size_t p = 0;
    while (p < piece.size()) {
      std::size_t cd = piece.find("<![CDATA[", p);
      std::size_t other = piece.find('<', p);
      // True when the next '<' opens a CDATA section. The text before it is unescaped, while the
      // section's own bytes are copied without its 9-character opening.
      if (cd != std::string_view::npos && cd == other) {
        auto u = xunescape(piece.substr(p, cd - p));
        if (!u) return false;
        out += *u;
        std::size_t ce = piece.find("]]>", cd);
        if (ce == std::string_view::npos) return false;
        out.append(piece.substr(cd + 9, ce - cd - 9));
        p = ce + 3;
      } else if (other != std::string_view::npos) {
        // A comment or a processing instruction inside the text.
        auto u = xunescape(piece.substr(p, other - p));
        if (!u) return false;
        out += *u;
        std::size_t ce = piece.find('>', other);
        if (ce == std::string_view::npos) return false;
        p = ce + 1;
      } else {
        auto u = xunescape(piece.substr(p));
        if (!u) return false;
        out += *u;
        p = piece.size();
      }
    }
    return true;
  };
  while (sc.next(t)) {
    // Must run before skipping changes: text ahead of a skipped element is still kept, and text
    // ahead of its end tag is still dropped.
    if (!take(t.begin)) return std::nullopt;
    text_from = t.end;
    if (!skip.empty() && t.local() == skip) {
      if (t.kind == XTag::Start) ++skipping;
      else if (t.kind == XTag::End && skipping) --skipping;
    }
  }
  if (sc.failed()) return std::nullopt;
  // Takes the text after the last tag, or all of it when inner has no tags.
  if (!take(inner.size())) return std::nullopt;
  return out;
}

// Matches the full name only, unlike xattr, so setting id leaves r:id alone. value is inserted as
// it is and must already be escaped for the surrounding quotes. An existing attribute keeps its
// place and its quote character.
std::string xset_attr(std::string_view tag, std::string_view name, std::string_view value) {
  for (const auto& [n, v] : xattrs(tag)) {
    if (n == name) {
      // Works because xattrs returns views into tag itself, so the pointer difference is an offset
      // in it.
      const std::size_t off = static_cast<std::size_t>(v.data() - tag.data());
      std::string out(tag.substr(0, off));
      out += value;
      out += tag.substr(off + v.size());
      return out;
    }
  }
  // The new attribute goes before '>' or '/>'. For <c r="A1"/>, close moves from 10 to 9, and
  // adding s with value 2 gives <c r="A1" s="2"/>. The tag must not be empty.
  std::size_t close = tag.size() - 1;
  if (close > 0 && tag[close - 1] == '/') --close;
  std::string out(tag.substr(0, close));
  while (!out.empty() && space(out.back())) out.pop_back();
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
  out += tag.substr(close);
  return out;
}

std::string xdrop_attr(std::string_view tag, std::string_view name) {
  for (const auto& [n, v] : xattrs(tag)) {
    if (n != name) continue;
    std::size_t start = static_cast<std::size_t>(n.data() - tag.data());
    // The extra 1 covers the closing quote. White space before the name goes too, so no gap is
    // left behind.
    std::size_t stop = static_cast<std::size_t>(v.data() - tag.data()) + v.size() + 1;
    while (start > 0 && space(tag[start - 1])) --start;
    std::string out(tag.substr(0, start));
    out += tag.substr(stop);
    return out;
  }
  return std::string(tag);
}

}  // namespace vt::wb

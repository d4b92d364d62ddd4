// XML text, shared strings, the styles numbering and worksheet rows.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "vt/workbook/cellref.h"

namespace vt::wb::detail {

namespace {

// Writes cell data as XML text and builds the numbering that cells refer to. Strings pass through
// an escaping layer that also handles the _xHHHH_ notation for characters XML cannot carry, and
// unescape_x reverses that notation on reading. build_style_table gives each style a row of
// indexes into lists without duplicates, and put_row emits a cell's style number as it stands, so
// the order of those rows must follow the style ids. Text cells go either through SharedStrings or
// inline.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Seven characters are needed from i on, hence the bound on i + 6, which is checked before any of
// them is read. Both _x0041_ and _X0041_ match.
bool x_escape_at(std::string_view s, std::size_t i) {
  return i + 6 < s.size() + 0 && s[i] == '_' && (s[i + 1] == 'x' || s[i + 1] == 'X') && is_hex(s[i + 2]) &&
         is_hex(s[i + 3]) && is_hex(s[i + 4]) && is_hex(s[i + 5]) && s[i + 6] == '_';
}

const char kHex[] = "0123456789ABCDEF";

// Takes codes up to 0xFF, as two digits are fixed to 00. Code 0x0B gives _x000B_.
void put_x(std::string& out, unsigned code) {
  out += "_x00";
  out += kHex[(code >> 4) & 15];
  out += kHex[code & 15];
  out += '_';
}

// u is a code point from 0 to 255, not a UTF-8 byte: 0xE9 comes out as the two bytes C3 A9. In
// attributes, tab and newline become character references because an XML parser would otherwise
// normalise them to spaces. A carriage return is always escaped, since parsers turn a raw one into
// a newline.
void put_char(std::string& out, unsigned char u, bool attr) {
  switch (u) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '"':
      if (attr) {
        out += "&quot;";
        return;
      }
      break;
    case '\t':
      if (attr) {
        out += "&#9;";
        return;
      }
      break;
    case '\n':
      if (attr) {
        out += "&#10;";
        return;
      }
      break;
    case '\r': out += "&#13;"; return;
    default: break;
  }
  if (u < 0x20 && u != '\t' && u != '\n') {
    put_x(out, u);
    return;
  }
  if (u < 0x80) {
    out += char(u);
  } else {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  }
}

}  // namespace

// Reads each byte as one character, so text that is already UTF-8 belongs in put_ascii instead.
void put_text(std::string& out, std::string_view s, bool attr) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' && x_escape_at(s, i)) {
      // Only the underscore is replaced; the rest of the match follows as plain characters. A
      // literal _x0041_ becomes _x005F_x0041_, which unescape_x turns back into _x0041_ rather
      // than A.
      out += "_x005F_";
      continue;
    }
    put_char(out, static_cast<unsigned char>(s[i]), attr);
  }
}

void put_ascii(std::string& out, std::string_view s, bool attr) {
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      out += c;  // already UTF-8
      continue;
    }
    put_char(out, u, attr);
  }
}

void put_number(std::string& out, double v) {
  char buf[40];
  // XML numbers here have no form for infinity or NaN, so both are written as 0.
  if (!std::isfinite(v)) v = 0;
  if (v == 0) v = 0;  // no "-0"
  // to_chars gives the shortest text that reads back as the same double, independent of the
  // locale, and fits well within the buffer.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string number_text(double v) {
  std::string s;
  put_number(s, v);
  return s;
}

std::string unescape_x(std::string_view s) {
  // Shortcut for the common case: without _x or _X no escape can be present.
  if (s.find("_x") == std::string_view::npos && s.find("_X") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' && x_escape_at(s, i)) {
      unsigned code = unsigned(std::strtoul(std::string(s.substr(i + 2, 4)).c_str(), nullptr, 16));
      if (code < 0x80) {
        out += char(code);
      } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
      } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
      }
      // Together with the loop's own increment this passes all seven characters, so the closing
      // underscore cannot open another escape.
      i += 6;
      continue;
    }
    out += s[i];
  }
  return out;
}

// refs_ counts every use and order_ only distinct strings. The index is the size of order_ before
// insertion, so the first string gets 0 and a repeated one gets its earlier index. order_ points
// at the keys inside map_, which must therefore stay in place as the map grows.
std::uint32_t SharedStrings::index(const std::string& s) {
  ++refs_;
  auto [it, added] = map_.emplace(s, std::uint32_t(order_.size()));
  if (added) order_.push_back(&it->first);
  return it->second;
}

// Looks for a built-in code first and then for one already in custom. New codes are numbered from
// 164, where custom formats begin, so the third one gets 166. Ids stay unique because custom is
// only appended to.
int numfmt_id(const std::string& code, std::vector<std::pair<int, std::string>>& custom) {
  if (code.empty() || code == "General") return 0;
  for (int id = 1; id <= 49; ++id)
    if (builtin_number_format(id) == code) return id;
  for (const auto& [id, c] : custom)
    if (c == code) return id;
  int id = 164 + int(custom.size());
  custom.emplace_back(id, code);
  return id;
}

StyleTable build_style_table(const Workbook& wb) {
  StyleTable t;
  // Spreadsheet programs reserve fills 0 and 1 for none and gray125, so both are in place before
  // any style adds its own.
  t.fills.push_back(Fill{});
  t.fills.push_back(Fill{FillPattern::Gray125, {}});
  t.borders.push_back(Border{});
  for (StyleId id = 0; id < wb.style_count(); ++id) {
    const Style& s = wb.style(id);
    StyleTable::Xf xf{};
    // When the search fails, the iterator is at the end, and its distance from the start is the
    // index the new entry will get. It must be computed before push_back, which can invalidate the
    // iterator.
    auto fi = std::find(t.fonts.begin(), t.fonts.end(), s.font);
    xf.font = int(fi - t.fonts.begin());
    if (fi == t.fonts.end()) t.fonts.push_back(s.font);
    if (s.fill.pattern == FillPattern::None) {
      xf.fill = 0;
    } else {
      // The search starts after the empty fill, but the index is still counted from the beginning
      // of the list.
      auto li = std::find(t.fills.begin() + 1, t.fills.end(), s.fill);
      xf.fill = int(li - t.fills.begin());
      if (li == t.fills.end()) t.fills.push_back(s.fill);
    }
    auto bi = std::find(t.borders.begin(), t.borders.end(), s.border);
    xf.border = int(bi - t.borders.begin());
    if (bi == t.borders.end()) t.borders.push_back(s.border);
    xf.numfmt = numfmt_id(s.number_format, t.numfmts);
    xf.align = s.alignment;
    // Pushed for every style, even if an equal row exists, so that the position equals the
    // StyleId.
    t.xfs.push_back(xf);
  }
  return t;
}

namespace {

// Writes the A1 reference of (row, col) without allocating.
void put_ref(std::string& out, int row, int col) {
  char buf[16];
  int n = 0;
  char letters[4];
  int k = 0;
  // Columns count from 1 with no zero digit, hence the col - 1. Column 28 gives B, then 27 / 26 =
  // 1 gives A; the letters come out last first and are reversed below to AB.
  while (col > 0) {
    letters[k++] = char('A' + (col - 1) % 26);
    col = (col - 1) / 26;
  }
  while (k > 0) buf[n++] = letters[--k];
  auto r = std::to_chars(buf + n, buf + sizeof buf, row);
  out.append(buf, r.ptr);
}

void put_int(std::string& out, long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

// XML readers may drop or collapse such white space unless the element carries
// xml:space="preserve".
bool needs_preserve(const std::string& s) {
  if (s.empty()) return false;
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return sp(s.front()) || sp(s.back()) || s.find('\n') != std::string::npos || s.find("  ") != std::string::npos;
}

// With sst set, plain text is stored as an index into it; with a null sst it is written inline, so
// the row needs no other part.
void put_row(std::string& out, const Worksheet::RowRecord& row, SharedStrings* sst) {
  out += "<row r=\"";
  put_int(out, row.row);
  out += '"';
  if (row.props.height > 0) {
    out += " ht=\"";
    put_number(out, row.props.height);
    out += "\" customHeight=\"1\"";
  }
  if (row.props.hidden) out += " hidden=\"1\"";
  if (row.props.outline_level > 0) {
    out += " outlineLevel=\"";
    put_int(out, row.props.outline_level);
    out += '"';
  }
  if (row.cells.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const auto& [col, c] : row.cells) {
    out += "<c r=\"";
    put_ref(out, row.row, col);
    out += '"';
    if (c.style != 0) {
      out += " s=\"";
      put_int(out, long(c.style));
      out += '"';
    }
    const CellValue& v = c.value;
    // The t attribute describes the stored result, not the formula. Text results use str and are
    // written directly, never through sst. Numbers need no t, and an Empty result leaves out the v
    // element.
    if (!c.formula.empty()) {
      if (v.type == CellType::Text) out += " t=\"str\"";
      else if (v.type == CellType::Boolean) out += " t=\"b\"";
      else if (v.type == CellType::Error) out += " t=\"e\"";
      out += "><f>";
      put_text(out, c.formula);
      out += "</f>";
      switch (v.type) {
        case CellType::Number:
          out += "<v>";
          put_number(out, v.number);
          out += "</v>";
          break;
        case CellType::Text:
          out += "<v>";
          put_text(out, v.text);
          out += "</v>";
          break;
        case CellType::Boolean: out += v.boolean ? "<v>1</v>" : "<v>0</v>"; break;
        case CellType::Error:
          out += "<v>";
          put_text(out, v.text);
          out += "</v>";
          break;
        case CellType::Empty: break;
      }
      out += "</c>";
      continue;
    }
    switch (v.type) {
      case CellType::Empty: out += "/>"; break;
      case CellType::Number:
        out += "><v>";
        put_number(out, v.number);
        out += "</v></c>";
        break;
      case CellType::Boolean: out += v.boolean ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>"; break;
      case CellType::Error:
        out += " t=\"e\"><v>";
        put_text(out, v.text);
        out += "</v></c>";
        break;
      case CellType::Text:
        if (sst) {
          out += " t=\"s\"><v>";
          put_int(out, long(sst->index(v.text)));
          out += "</v></c>";
        } else {
          out +=
              needs_preserve(v.text) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>";
          put_text(out, v.text);
          out += "</t></is></c>";
        }
        break;
    }
  }
  out += "</row>";
}

}  // namespace vt::wb::detail

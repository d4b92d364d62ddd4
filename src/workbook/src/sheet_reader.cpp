// The row-by-row reader of one worksheet: the sheet part streams from the
// zip a piece at a time and is read a row at a time.  Rows in the usual
// layout (cells with r, t and s attributes holding <v>, <f> and <is><t>
// elements) are read by a scanner made for that layout, in one pass and
// without building anything but the cells; any other row (comments,
// unknown elements, rich text, entities in attributes...) is read by the
// general raw-byte scanner, which reads every row the same way (the fast
// scanner only ever hands over to it).  libxml2 reads the smaller parts
// (workbook, styles, shared strings).
#include "vt/workbook/sheet_reader.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include "internal.h"
#include "vt/latin1.h"
#include "vt/workbook/cellref.h"
#include "vt/workbook/xlsx.h"
#include "vt/workbook/xml_scan.h"
#include "xlsx_in.h"

namespace vt::wb {

using namespace detail;

namespace {

// Character classes, a look-up a byte.
struct CharClass {
  bool space[256] = {}, name[256] = {};
  constexpr CharClass() {
    for (char c : {' ', '\t', '\r', '\n'}) space[static_cast<unsigned char>(c)] = true;
    for (int u = 0; u < 256; ++u)
      name[u] = u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                u == '-' || u == '.' || u == ':';
  }
};
constexpr CharClass kClass;

inline bool space(char c) { return kClass.space[static_cast<unsigned char>(c)]; }
inline bool name_char(char c) { return kClass.name[static_cast<unsigned char>(c)]; }

inline bool same_bytes(const char* p, std::string_view q) {
  for (char c : q)
    if (*p++ != c) return false;
  return true;
}

// parse_cell_ref() for the usual reference (one to three capital letters,
// a row without leading zeros): the same answer without the general parse.
std::optional<CellPos> cell_ref(std::string_view ref) {
  std::size_t i = 0;
  int col = 0, row = 0;
  while (i < ref.size() && i < 3 && ref[i] >= 'A' && ref[i] <= 'Z') col = col * 26 + (ref[i++] - 'A' + 1);
  const std::size_t digits_from = i;
  while (i < ref.size() && i - digits_from < 7 && ref[i] >= '0' && ref[i] <= '9') row = row * 10 + (ref[i++] - '0');
  if (digits_from == 0 || i == digits_from || i != ref.size() || ref[digits_from] == '0' || !valid_cell(row, col))
    return parse_cell_ref(ref);
  return CellPos{row, col};
}

// The text of a number as strtod reads it, for the usual plain decimals
// (a sign, at most 15 digits, a point): digits over a power of ten, one
// correctly rounded division, as the text reads.  False for anything else.
bool plain_decimal(std::string_view v, double& out) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::size_t i = 0;
  const bool negative = !v.empty() && v[0] == '-';
  if (negative) ++i;
  long long m = 0;
  int digits = 0, places = -1;
  for (; i < v.size(); ++i) {
    const char c = v[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 15) return false;
      m = m * 10 + (c - '0');
      if (places >= 0) ++places;
    } else if (c == '.' && places < 0) {
      places = 0;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  const double x = double(m) / kPow10[places < 0 ? 0 : places];
  out = negative ? -x : x;
  return true;
}

// A whole number of up to nine digits and nothing else.
bool small_digits(std::string_view s, long& out) {
  if (s.empty() || s.size() > 9) return false;
  long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  out = n;
  return true;
}

// What the fast scanner makes of the bytes at hand.
enum class Scan {
  Row,       // a row was read
  End,       // the end of the sheet data
  NeedMore,  // the bytes end before the row does
  General,   // a row the general scanner must read (or damage it will report)
};

// The scanner's view of one element's start tag.
struct TagScan {
  static constexpr int kWanted = 3;
  std::string_view value[kWanted];  // raw values of the wanted attributes
  bool has[kWanted] = {};
  bool empty = false;  // "/>"
};

}  // namespace

struct SheetReader::Impl {
  std::unique_ptr<ZipPackage> pkg;
  std::unique_ptr<PartStream> part;
  std::string buf;       // bytes read and not yet parsed
  std::size_t pos = 0;   // where parsing goes on in buf
  bool in_data = false;  // past the sheetData start tag
  bool eof = false;      // the part is read to its end
  // Qualified names, with the prefix of the sheetData element.
  std::string prefix, row_q, c_q, v_q, f_q, is_q, t_q, data_q;
  std::vector<std::string> names;
  std::string name;
  std::vector<std::string> sst;
  std::vector<bool> xf_date;
  bool date1904 = false;
  Status status = Status::Ok;
  std::size_t lossy = 0;
  int row = 0;  // the number of the last row read
  bool done = false;
  bool general_only = false;
  std::size_t piece = 1u << 18;        // bytes read from the part at a time
  std::string v_hold, f_hold, t_hold;  // unescaped texts of the cell at hand

  ~Impl() { part.reset(); }

  // More bytes from the part (at least as many as are waiting, so that a
  // long element is read in a number of steps that grows with the log of
  // its size); false at its end or on an error.
  bool fill() {
    if (eof) return false;
    if (pos > 0) {
      buf.erase(0, pos);
      pos = 0;
    }
    const std::size_t have = buf.size();
    const std::size_t want = std::min<std::size_t>(std::max<std::size_t>(have, piece), INT_MAX / 2);
    buf.resize(have + want);
    const int n = part->read(buf.data() + have, int(want));
    buf.resize(have + std::size_t(std::max(n, 0)));
    if (n <= 0) {
      eof = true;
      return n == 0;
    }
    return true;
  }

  bool fail(Status s) {
    status = part && part->status() != Status::Ok ? part->status() : s;
    done = true;
    return false;
  }

  std::string latin1(const std::string& utf8) {
    std::string u = unescape_x(utf8);
    if (auto l = utf8_to_latin1(u)) return *l;
    ++lossy;
    return utf8_to_latin1_lossy(u);
  }

  // latin1() into `out`, without building anything for the usual texts
  // (ASCII and the two-byte sequences of Latin-1, no _xHHHH_ escapes).
  void latin1_into(std::string_view u, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < u.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(u[i]);
      if (c < 0x80 && c != '_') {
        out.push_back(char(c));
      } else if ((c == 0xC2 || c == 0xC3) && i + 1 < u.size() &&
                 (static_cast<unsigned char>(u[i + 1]) & 0xC0) == 0x80) {
        out.push_back(char(((c & 0x03) << 6) | (static_cast<unsigned char>(u[i + 1]) & 0x3F)));
        ++i;
      } else {
        out = latin1(std::string(u));
        return;
      }
    }
  }

  bool is_date(const std::string& s) const {
    if (s.empty()) return false;
    const std::size_t i = std::size_t(std::strtoul(s.c_str(), nullptr, 10));
    return i < xf_date.size() && xf_date[i];
  }
  bool is_date(std::string_view s) const {
    long i = 0;
    if (small_digits(s, i)) return std::size_t(i) < xf_date.size() && xf_date[std::size_t(i)];
    return is_date(std::string(s));
  }

  // ---- the general scanner -------------------------------------------------

  // Parses one <row> element (complete in el); MalformedPart on damage.
  Status parse_row(std::string_view el, Row& r) {
    XScan sc(el);
    XTag t;
    if (!sc.next(t)) return Status::MalformedPart;
    const std::string_view tag = el.substr(0, t.end);
    int number = row + 1;
    if (auto v = xattr(tag, "r")) number = std::atoi(std::string(*v).c_str());
    if (number <= row || number > kMaxRows) return Status::MalformedPart;  // rows come in ascending order
    r.number = number;
    r.cells.clear();
    if (t.kind == XTag::Empty) {
      row = number;
      return Status::Ok;
    }
    const ToLatin1 to_latin1 = [this](const std::string& u) { return latin1(u); };
    int next_col = 1;
    XTag c;
    while (sc.next(c)) {
      if (c.kind == XTag::End) continue;
      if (c.local() != "c") {
        if (c.kind == XTag::Start) {
          std::size_t after = 0;
          if (!sc.close_of(c, &after)) return Status::MalformedPart;
          sc.seek(after);
        }
        continue;
      }
      CellIn in;
      const std::string_view ctag = el.substr(c.begin, c.end - c.begin);
      in.row = number;
      in.col = next_col;
      if (auto ref = xattr(ctag, "r")) {
        auto p = parse_cell_ref(*ref);
        if (!p || p->row != number) return Status::MalformedPart;
        in.col = p->col;
      }
      next_col = in.col + 1;
      if (auto v = xattr(ctag, "t")) in.type = std::string(*v);
      if (auto v = xattr(ctag, "s")) in.style = std::string(*v);
      if (c.kind == XTag::Start) {
        std::size_t cell_end = 0;
        if (!sc.close_of(c, &cell_end)) return Status::MalformedPart;
        sc.seek(c.end);
        XTag k;
        while (sc.next(k) && k.begin < cell_end) {
          if (k.kind != XTag::Start) continue;
          std::size_t after = 0;
          const auto close = sc.close_of(k, &after);
          if (!close) return Status::MalformedPart;
          const std::string_view inner = el.substr(k.end, *close - k.end);
          const std::string_view ln = k.local();
          if (ln == "v" || ln == "f" || ln == "is") {
            auto text = xtext(inner, ln == "is" ? "rPh" : "");
            if (!text) return Status::MalformedPart;
            if (ln == "v") {
              in.value = std::move(*text);
              in.has_value = true;
            } else if (ln == "f") {
              in.formula = std::move(*text);
              in.has_formula = true;
            } else {
              in.inline_text = std::move(*text);
            }
          }
          sc.seek(after);
        }
        sc.seek(cell_end);
      }
      ReadCell rc;
      rc.col = in.col;
      rc.formula = in.has_formula;
      const bool date = is_date(in.style);
      if (cell_value(in, sst, to_latin1, date1904 && date, rc.value) != Status::Ok) return Status::MalformedPart;
      if (rc.value.is_empty()) continue;
      rc.date = date && rc.value.type == CellType::Number;
      r.cells.push_back(std::move(rc));
    }
    if (sc.failed()) return Status::MalformedPart;
    row = number;
    return Status::Ok;
  }

  // The element at pos with the general scanner: a row, the end of the
  // sheet data, or damage (General).
  Scan general_row(Row& out) {
    const std::string_view b(buf);
    XScan sc(b, pos);
    XTag t;
    if (!sc.next(t)) return eof ? Scan::General : Scan::NeedMore;
    if (t.kind == XTag::End && t.qname == data_q) {
      pos = t.end;
      return Scan::End;
    }
    if (t.kind == XTag::End || t.qname != row_q) return Scan::General;
    std::size_t after = t.end;
    if (t.kind == XTag::Start && !sc.close_of(t, &after)) return eof ? Scan::General : Scan::NeedMore;
    if (parse_row(b.substr(t.begin, after - t.begin), out) != Status::Ok) return Scan::General;
    pos = after;
    return Scan::Row;
  }

  // ---- the fast scanner ----------------------------------------------------

  // p at '<': whether the qualified name q follows (and ends there).
  static bool at_name(const char* p, const char* e, std::string_view q) {
    return std::size_t(e - p) > q.size() + 1 && same_bytes(p + 1, q) && !name_char(p[1 + q.size()]);
  }
  // p at "</": whether the end tag of q follows; p moves past it.
  static Scan end_tag(const char*& p, const char* e, std::string_view q) {
    if (std::size_t(e - p) < q.size() + 3) return Scan::NeedMore;
    if (p[1] != '/' || !same_bytes(p + 2, q)) return Scan::General;
    const char* s = p + 2 + q.size();
    while (s < e && space(*s)) ++s;
    if (s >= e) return Scan::NeedMore;
    if (*s != '>') return Scan::General;
    p = s + 1;
    return Scan::Row;
  }
  // The attributes of a start tag, from just after its name to just after
  // its end; the values of the wanted ones (by local name; a prefixed one
  // is left to the general scanner).
  static Scan attributes(const char*& p, const char* e, const std::string_view* wanted, int n, TagScan& t) {
    if (p < e && *p == '>') {  // the usual element without attributes
      ++p;
      t.empty = false;
      return Scan::Row;
    }
    while (true) {
      while (p < e && space(*p)) ++p;
      if (p >= e) return Scan::NeedMore;
      if (*p == '>') {
        ++p;
        t.empty = false;
        return Scan::Row;
      }
      if (*p == '/') {
        if (p + 1 >= e) return Scan::NeedMore;
        if (p[1] != '>') return Scan::General;
        p += 2;
        t.empty = true;
        return Scan::Row;
      }
      const char* n0 = p;
      while (p < e && name_char(*p)) ++p;
      if (p >= e) return Scan::NeedMore;
      if (p == n0) return Scan::General;
      std::string_view an(n0, std::size_t(p - n0));
      if (auto colon = an.find(':'); colon != std::string_view::npos) {
        if (an.substr(0, colon) != "xmlns")
          for (int i = 0; i < n; ++i)
            if (an.substr(colon + 1) == wanted[i]) return Scan::General;
        an = {};
      }
      while (p < e && space(*p)) ++p;
      if (p >= e) return Scan::NeedMore;
      if (*p != '=') return Scan::General;
      ++p;
      while (p < e && space(*p)) ++p;
      if (p >= e) return Scan::NeedMore;
      if (*p != '"' && *p != '\'') return Scan::General;
      const char* close = static_cast<const char*>(std::memchr(p + 1, *p, std::size_t(e - p - 1)));
      if (!close) return Scan::NeedMore;
      const std::string_view value(p + 1, std::size_t(close - p - 1));
      p = close + 1;
      for (int i = 0; i < n; ++i) {
        if (an != wanted[i] || t.has[i]) continue;
        if (value.find('&') != std::string_view::npos) return Scan::General;
        t.value[i] = value;
        t.has[i] = true;
      }
    }
  }
  // The text of a simple element (p just after its start tag) up to its
  // end tag: unescaped into `hold` when it holds entities.
  static Scan element_text(const char*& p, const char* e, std::string_view q, std::string_view& text,
                           std::string& hold) {
    const char* lt = static_cast<const char*>(std::memchr(p, '<', std::size_t(e - p)));
    if (!lt) return Scan::NeedMore;
    text = std::string_view(p, std::size_t(lt - p));
    p = lt;
    if (Scan s = end_tag(p, e, q); s != Scan::Row) return s;
    if (text.find('&') != std::string_view::npos) {
      auto u = xunescape(text);
      if (!u) return Scan::General;
      hold = std::move(*u);
      text = hold;
    }
    return Scan::Row;
  }

  // One cell, p just after the "<c" of its start tag.
  Scan cell(const char*& p, const char* e, int number, int& next_col, ReadCell& rc, bool& keep) {
    static constexpr std::string_view kCellAttrs[] = {"r", "t", "s"};
    TagScan tag;
    if (Scan s = attributes(p, e, kCellAttrs, 3, tag); s != Scan::Row) return s;
    int col = next_col;
    if (tag.has[0]) {
      auto ref = cell_ref(tag.value[0]);
      if (!ref || ref->row != number) return Scan::General;
      col = ref->col;
    }
    next_col = col + 1;
    std::string_view v, inline_text;
    bool has_value = false, has_formula = false;
    if (!tag.empty) {
      while (true) {
        while (p < e && space(*p)) ++p;
        if (p + 1 >= e) return Scan::NeedMore;
        if (*p != '<') return Scan::General;
        if (p[1] == '/') {
          if (Scan s = end_tag(p, e, c_q); s != Scan::Row) return s;
          break;
        }
        TagScan inner;
        if (at_name(p, e, v_q)) {
          p += 1 + v_q.size();
          if (Scan s = attributes(p, e, nullptr, 0, inner); s != Scan::Row) return s;
          if (inner.empty) return Scan::General;
          if (Scan s = element_text(p, e, v_q, v, v_hold); s != Scan::Row) return s;
          has_value = true;
        } else if (at_name(p, e, f_q)) {
          p += 1 + f_q.size();
          if (Scan s = attributes(p, e, nullptr, 0, inner); s != Scan::Row) return s;
          if (inner.empty) continue;  // a shared formula's member: no text, as the general scanner reads it
          std::string_view f;
          if (Scan s = element_text(p, e, f_q, f, f_hold); s != Scan::Row) return s;
          has_formula = true;
        } else if (at_name(p, e, is_q)) {
          p += 1 + is_q.size();
          if (Scan s = attributes(p, e, nullptr, 0, inner); s != Scan::Row) return s;
          if (inner.empty) return Scan::General;
          while (p < e && space(*p)) ++p;
          if (p >= e) return Scan::NeedMore;
          if (*p != '<' || !at_name(p, e, t_q))
            return std::size_t(e - p) <= t_q.size() + 1 ? Scan::NeedMore : Scan::General;
          p += 1 + t_q.size();
          TagScan t;
          if (Scan s = attributes(p, e, nullptr, 0, t); s != Scan::Row) return s;
          if (t.empty) return Scan::General;
          if (Scan s = element_text(p, e, t_q, inline_text, t_hold); s != Scan::Row) return s;
          while (p < e && space(*p)) ++p;
          if (p >= e) return Scan::NeedMore;
          if (*p != '<') return Scan::General;
          if (Scan s = end_tag(p, e, is_q); s != Scan::Row) return s;
        } else {
          return std::size_t(e - p) <= is_q.size() + 1 ? Scan::NeedMore : Scan::General;
        }
      }
    }
    // The value, as cell_value() makes it.
    const std::string_view type = tag.has[1] ? tag.value[1] : std::string_view();
    const std::string_view style = tag.has[2] ? tag.value[2] : std::string_view();
    rc.col = col;
    rc.formula = has_formula;
    rc.date = false;
    CellValue& out = rc.value;
    out.number = 0;
    out.boolean = false;
    keep = true;
    if (type == "s") {
      long i = 0;
      if (!has_value || !small_digits(v, i) || std::size_t(i) >= sst.size()) return Scan::General;
      out.type = CellType::Text;
      out.text.assign(sst[std::size_t(i)]);
    } else if (type == "inlineStr") {
      out.type = CellType::Text;
      latin1_into(inline_text, out.text);
    } else if (type == "str" || type == "b" || type == "e" || type == "d") {
      CellIn in;
      in.type = std::string(type);
      in.has_value = has_value;
      in.value = std::string(v);
      const ToLatin1 to_latin1 = [this](const std::string& u) { return latin1(u); };
      const bool date = is_date(style);
      if (cell_value(in, sst, to_latin1, date1904 && date, out) != Status::Ok) return Scan::General;
      rc.date = date && out.type == CellType::Number;
      keep = !out.is_empty();
    } else if (has_value && !v.empty()) {
      double n = 0;
      if (!plain_decimal(v, n)) {
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(n))
          if (!number_of(std::string(v), n)) return Scan::General;
      }
      const bool date = is_date(style);
      if (date && date1904) n += 1462;
      out.type = CellType::Number;
      out.number = n;
      out.text.clear();
      rc.date = date;
    } else {
      keep = false;
    }
    return Scan::Row;
  }

  // The row at pos, read into out.
  Scan fast_row(Row& out) {
    const char* const b = buf.data();
    const char* const e = b + buf.size();
    const char* p = b + pos;
    while (p < e && space(*p)) ++p;
    if (p + 1 >= e) return Scan::NeedMore;
    if (*p != '<') return Scan::General;
    if (p[1] == '/') {
      const char* q = p;
      Scan s = end_tag(q, e, data_q);
      if (s == Scan::Row) {
        pos = std::size_t(q - b);
        return Scan::End;
      }
      return s;
    }
    if (!at_name(p, e, row_q)) return std::size_t(e - p) <= row_q.size() + 1 ? Scan::NeedMore : Scan::General;
    p += 1 + row_q.size();
    static constexpr std::string_view kRowAttrs[] = {"r"};
    TagScan tag;
    if (Scan s = attributes(p, e, kRowAttrs, 1, tag); s != Scan::Row) return s;
    long number = row + 1;
    if (tag.has[0] && !small_digits(tag.value[0], number)) number = std::atoi(std::string(tag.value[0]).c_str());
    if (number <= row || number > kMaxRows) return Scan::General;
    std::size_t n = 0;
    if (!tag.empty) {
      int next_col = 1;
      while (true) {
        while (p < e && space(*p)) ++p;
        if (p + 1 >= e) return Scan::NeedMore;
        if (*p != '<') return Scan::General;
        if (p[1] == '/') {
          if (Scan s = end_tag(p, e, row_q); s != Scan::Row) return s;
          break;
        }
        if (!at_name(p, e, c_q)) return std::size_t(e - p) <= c_q.size() + 1 ? Scan::NeedMore : Scan::General;
        p += 1 + c_q.size();
        if (n == out.cells.size()) out.cells.emplace_back();
        bool keep = false;
        if (Scan s = cell(p, e, int(number), next_col, out.cells[n], keep); s != Scan::Row) return s;
        if (keep) ++n;
      }
    }
    out.cells.resize(n);
    out.number = int(number);
    row = int(number);
    pos = std::size_t(p - b);
    return Scan::Row;
  }

  // Finds the sheetData start tag; false when the sheet has no rows or
  // broke.
  bool find_data() {
    while (true) {
      const std::string_view b(buf);
      XScan sc(b, pos);
      XTag t;
      std::size_t scanned = pos;  // the end of the last whole tag
      for (; sc.next(t); scanned = sc.pos()) {
        if (t.local() == "sheetData" && t.kind != XTag::End) {
          if (t.kind == XTag::Empty) {  // a sheet without rows
            done = true;
            return false;
          }
          prefix = std::string(t.prefix());
          row_q = prefix + "row";
          c_q = prefix + "c";
          v_q = prefix + "v";
          f_q = prefix + "f";
          is_q = prefix + "is";
          t_q = prefix + "t";
          data_q = prefix + "sheetData";
          pos = t.end;
          in_data = true;
          return true;
        }
      }
      if (sc.failed() && eof) return fail(Status::MalformedPart);
      // What follows the last whole tag is read again with the next piece
      // (it may be a tag cut in two).
      pos = scanned;
      if (!fill()) return fail(Status::MalformedPart);
    }
  }

  bool next(Row& out) {
    if (done || !part) return false;
    if (!in_data && !find_data()) return false;
    while (true) {
      // A row read again (by the general scanner, or with more bytes)
      // counts its texts again.
      const std::size_t lossy_before = lossy;
      Scan s = general_only ? Scan::General : fast_row(out);
      if (s != Scan::Row) lossy = lossy_before;
      if (s == Scan::General) s = general_row(out);
      if (s != Scan::Row) lossy = lossy_before;
      switch (s) {
        case Scan::Row:
          if (!out.cells.empty()) return true;
          continue;
        case Scan::End: done = true; return false;
        case Scan::NeedMore:
          if (!fill()) return fail(Status::MalformedPart);
          continue;
        case Scan::General: return fail(Status::MalformedPart);
      }
    }
  }
};

SheetReader::SheetReader() : d_(std::make_unique<Impl>()) {}
SheetReader::~SheetReader() = default;
const std::string& SheetReader::sheet_name() const { return d_->name; }
const std::vector<std::string>& SheetReader::sheet_names() const { return d_->names; }
Status SheetReader::status() const { return d_->status; }
std::size_t SheetReader::lossy_texts() const { return d_->lossy; }
void SheetReader::use_general_scanner(bool on) { d_->general_only = on; }
void SheetReader::set_piece_size(std::size_t bytes) { d_->piece = std::max<std::size_t>(bytes, 1); }

Status SheetReader::open(const std::string& path, std::size_t index, std::string* detail) {
  const bool general_only = d_->general_only;
  const std::size_t piece = d_->piece;
  d_ = std::make_unique<Impl>();
  Impl& d = *d_;
  d.general_only = general_only;
  d.piece = piece;
  auto fail = [&](Status s, const std::string& what) {
    if (detail && detail->empty()) *detail = what;
    d.status = s;
    d.done = true;
    return s;
  };
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z)
    return fail(
        err == ZIP_ER_NOENT || err == ZIP_ER_OPEN || err == ZIP_ER_READ ? Status::IoError : Status::NotAWorkbook, path);
  const ReadOptions limits;
  d.pkg = std::make_unique<ZipPackage>(z, limits);
  std::map<std::string, std::pair<std::string, std::string>> root, wrels;
  if (Status s = read_rels(*d.pkg, "", root, detail); s != Status::Ok) return fail(s, "_rels/.rels");
  std::string wb_part;
  for (const auto& [id, tt] : root)
    if (tt.first == "officeDocument") wb_part = tt.second;
  if (wb_part.empty()) wb_part = "xl/workbook.xml";
  std::string bytes;
  bool found = false;
  if (Status s = d.pkg->read(wb_part, bytes, &found); s != Status::Ok) return fail(s, wb_part);
  if (!found || lower(wb_part).ends_with(".bin")) return fail(Status::NotAWorkbook, "missing part " + wb_part);
  if (Status s = read_rels(*d.pkg, wb_part, wrels, detail); s != Status::Ok) return fail(s, wb_part + " relationships");
  std::vector<std::string> rids;
  {
    Xml x(bytes);
    while (x.next()) {
      if (x.start("workbookPr")) {
        const std::string v = x.attr("date1904");
        d.date1904 = v == "1" || v == "true";
      } else if (x.start("sheet")) {
        d.names.push_back(d.latin1(x.attr("name")));
        rids.push_back(x.attr("id"));
      }
    }
    if (x.failed()) return fail(Status::MalformedPart, wb_part);
  }
  if (rids.empty()) return fail(Status::NotAWorkbook, "no sheets");
  if (index >= rids.size()) return fail(Status::NoSuchSheet, "sheet " + std::to_string(index + 1));
  auto sheet = wrels.find(rids[index]);
  if (sheet == wrels.end() || sheet->second.first != "worksheet")
    return fail(Status::NoSuchSheet, "sheet " + std::to_string(index + 1) + " is not a worksheet");
  d.name = d.names[index];
  const ToLatin1 to_latin1 = [&d](const std::string& u) { return d.latin1(u); };
  for (const auto& [id, tt] : wrels) {
    if (tt.first == "styles") {
      if (Status s = d.pkg->read(tt.second, bytes, &found); s != Status::Ok) return fail(s, tt.second);
      std::vector<std::string> codes;
      if (found)
        if (Status s = read_xf_formats(bytes, codes, to_latin1); s != Status::Ok) return fail(s, tt.second);
      for (const std::string& c : codes) d.xf_date.push_back(is_date_format(c));
    } else if (tt.first == "sharedStrings") {
      if (Status s = d.pkg->read(tt.second, bytes, &found); s != Status::Ok) return fail(s, tt.second);
      if (!found) continue;
      Xml x(bytes);
      if (Status s = read_shared_strings(x, limits.max_cells,
                                         [&d](const std::string& u) {
                                           d.sst.push_back(d.latin1(u));
                                           return true;
                                         });
          s != Status::Ok)
        return fail(s, tt.second);
      d.sst.shrink_to_fit();
    }
  }
  Status s = Status::Ok;
  d.part = d.pkg->open(sheet->second.second, &s);
  if (!d.part) return fail(s == Status::Ok ? Status::MalformedPart : s, "missing part " + sheet->second.second);
  return Status::Ok;
}

bool SheetReader::next(Row& out) {
  if (d_->next(out)) return true;
  out.cells.clear();
  return false;
}

}  // namespace vt::wb

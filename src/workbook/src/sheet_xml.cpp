// Parsing and writing back a worksheet part for the package editor.
#include "sheet_xml.h"

#include <cstdlib>

#include "vt/workbook/cellref.h"
#include "vt/workbook/xml_scan.h"

namespace vt::wb::detail {

namespace {

// Turns a whole attribute value into a number, with -1 for empty text, trailing characters,
// negatives and values above kMaxRows. "12" gives 12 and "12a" gives -1. Callers rely on -1 lying
// below each valid row or style.
int to_int(std::string_view v) {
  std::string s(v);
  char* end = nullptr;
  long n = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end) return -1;
  return n < 0 || n > kMaxRows ? -1 : static_cast<int>(n);
}

}  // namespace

// Splits the bytes into head, rows and tail, so serialize() can join them again around edited
// rows. Call it on a fresh object: rows is not cleared, and emplace() keeps an entry that already
// exists.
Status SheetXml::parse(std::string_view b) {
  XScan sc(b);
  XTag t;
  bool found = false;
  while (sc.next(t)) {
    if (t.local() == "sheetData" && t.kind != XTag::End) {
      found = true;
      break;
    }
  }
  if (!found) return Status::MalformedPart;
  prefix = std::string(t.prefix());
  if (t.kind == XTag::Empty) {
    // An empty sheetData has no end tag, so a start and an end tag are made here. Rows added later
    // then have a place between head and tail.
    head = std::string(b.substr(0, t.begin)) + "<" + prefix + "sheetData>";
    tail = "</" + prefix + "sheetData>" + std::string(b.substr(t.end));
    return Status::Ok;
  }
  head = std::string(b.substr(0, t.end));
  int last_row = 0;
  while (sc.next(t)) {
    if (t.kind == XTag::End && t.local() == "sheetData") {
      tail = std::string(b.substr(t.begin));
      return Status::Ok;
    }
    if (t.local() != "row" || t.kind == XTag::End) return Status::MalformedPart;
    std::string_view tag = b.substr(t.begin, t.end - t.begin);
    // A row without an r attribute follows the one before it: after row 3 it becomes row 4. A bad
    // number arrives as -1 and fails the next check, which also keeps row numbers strictly
    // ascending.
    int r = last_row + 1;
    if (auto v = xattr(tag, "r")) r = to_int(*v);
    if (r < 1 || r <= last_row) return Status::MalformedPart;
    last_row = r;
    Row row;
    if (t.kind == XTag::Empty) {
      // Rebuilt as a start tag; serialize() closes it again when it stays empty.
      std::string s(tag);
      // Drops the closing slash and bracket, because the stored tag must end in a plain bracket
      // for serialize().
      s.erase(s.size() - 2);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      row.tag = s + ">";
      rows.emplace(r, std::move(row));
      continue;
    }
    row.tag = std::string(tag);
    int next_col = 1;
    while (true) {
      XTag c;
      if (!sc.next(c)) return Status::MalformedPart;
      if (c.kind == XTag::End && c.local() == "row") break;
      if (c.kind == XTag::End) return Status::MalformedPart;
      std::size_t after = c.end;
      if (c.kind == XTag::Start) {
        // Moves past the whole element, so nested tags are not taken for cells and the next end
        // tag seen belongs to the row.
        if (!sc.close_of(c, &after)) return Status::MalformedPart;
        sc.seek(after);
      }
      std::string_view el = b.substr(c.begin, after - c.begin);
      if (c.local() != "c") {
        row.other += el;
        continue;
      }
      // A cell without a reference takes the next column: after column 2 it lands in 3. A cell
      // with one must name this same row and may skip columns but not go back, so no column occurs
      // twice.
      int col = next_col;
      if (auto ref = xattr(b.substr(c.begin, c.end - c.begin), "r")) {
        auto p = parse_cell_ref(*ref);
        if (!p || p->row != r) return Status::MalformedPart;
        col = p->col;
      }
      if (col < next_col || col > kMaxCols) return Status::MalformedPart;
      next_col = col + 1;
      row.cells.emplace(col, std::string(el));
    }
    rows.emplace(r, std::move(row));
  }
  // Input that ends before the sheetData end tag lands here.
  return Status::MalformedPart;
}

std::string SheetXml::serialize() const {
  std::string out = head;
  for (const auto& [r, row] : rows) {
    // Writing the map key as r gives rows made by row() their number, and numbers rows that had
    // none.
    std::string tag = xset_attr(row.tag, "r", std::to_string(r));
    // The spans attribute is an optional hint about the columns in use, which may be stale once
    // the row was handed out for editing.
    if (row.touched) tag = xdrop_attr(tag, "spans");
    if (row.cells.empty() && row.other.empty()) {
      tag.pop_back();
      out += tag;
      out += "/>";
      continue;
    }
    out += tag;
    for (const auto& [c, el] : row.cells) out += el;
    out += row.other;
    out += "</" + prefix + "row>";
  }
  out += tail;
  return out;
}

const std::string* SheetXml::find(int r, int c) const {
  auto it = rows.find(r);
  if (it == rows.end()) return nullptr;
  auto jt = it->second.cells.find(c);
  return jt == it->second.cells.end() ? nullptr : &jt->second;
}

// Marks the row touched even if the caller changes nothing. The reference survives later
// insertions, since map nodes do not move.
SheetXml::Row& SheetXml::row(int r) {
  auto it = rows.find(r);
  if (it == rows.end()) {
    Row nr;
    nr.tag = "<" + prefix + "row>";
    it = rows.emplace(r, std::move(nr)).first;
  }
  it->second.touched = true;
  return it->second;
}

// The result is a view into el, so el must outlive it. If no tag can be read, the whole input
// comes back.
std::string_view cell_start_tag(std::string_view el) {
  XScan sc(el);
  XTag t;
  if (!sc.next(t)) return el;
  return el.substr(0, t.end);
}

// Resets out first, so nothing from an earlier cell remains. After a false return, out may be
// partly filled.
bool parse_cell(std::string_view el, RawCell& out) {
  out = RawCell{};
  XScan sc(el);
  XTag t;
  if (!sc.next(t)) return false;
  std::string_view tag = el.substr(0, t.end);
  if (auto v = xattr(tag, "t")) out.type = std::string(*v);
  // An unreadable style becomes -1 in to_int() and is raised to 0, the default format.
  if (auto v = xattr(tag, "s")) out.style = std::max(0, to_int(*v));
  if (t.kind == XTag::Empty) return true;
  XTag c;
  while (sc.next(c)) {
    if (c.kind == XTag::End) continue;
    const std::string_view ln = c.local();
    std::size_t after = c.end;
    std::string_view inner;
    if (c.kind == XTag::Start) {
      auto close = sc.close_of(c, &after);
      if (!close) return false;
      inner = el.substr(c.end, *close - c.end);
      sc.seek(after);
    }
    if (ln == "v") {
      auto s = xtext(inner);
      if (!s) return false;
      out.has_value = true;
      out.value = *s;
    } else if (ln == "f") {
      auto s = xtext(inner);
      if (!s) return false;
      out.has_formula = true;
      out.formula = *s;
      out.formula_tag = std::string(el.substr(c.begin, c.end - c.begin));
    } else if (ln == "is") {
      auto s = xtext(inner, "rPh");
      if (!s) return false;
      out.inline_text = *s;
    }
  }
  // The loop also stops on a scan error, which is told apart from a normal end only here.
  return !sc.failed();
}

}  // namespace vt::wb::detail

// The row-by-row reader of one worksheet: the sheet part streams from the
// zip a piece at a time, and the complete rows of each piece are read with
// the raw-byte scanner (the rest waits for the next piece).  libxml2 reads
// the smaller parts (workbook, styles, shared strings).
#include "vt/workbook/sheet_reader.h"

#include <zip.h>

#include <algorithm>

#include "internal.h"
#include "vt/latin1.h"
#include "vt/workbook/cellref.h"
#include "vt/workbook/xlsx.h"
#include "vt/workbook/xml_scan.h"
#include "xlsx_in.h"

namespace vt::wb {

using namespace detail;

struct SheetReader::Impl {
  std::unique_ptr<ZipPackage> pkg;
  std::unique_ptr<PartStream> part;
  std::string buf;         // bytes read and not yet parsed
  std::size_t pos = 0;     // where parsing goes on in buf
  bool in_data = false;    // past the sheetData start tag
  bool eof = false;        // the part is read to its end
  std::string row_tag;     // "<row" with the elements' prefix
  std::vector<Row> ready;  // rows parsed, not yet handed out (reversed)
  std::vector<std::string> names;
  std::string name;
  std::vector<std::string> sst;
  std::vector<bool> xf_date;
  bool date1904 = false;
  Status status = Status::Ok;
  std::size_t lossy = 0;
  int row = 0;
  bool done = false;

  ~Impl() { part.reset(); }

  // More bytes from the part; false at its end or on an error.
  bool fill() {
    if (eof) return false;
    if (pos > 0) {
      buf.erase(0, pos);
      pos = 0;
    }
    const std::size_t have = buf.size();
    buf.resize(have + (1u << 18));
    const int n = part->read(buf.data() + have, 1 << 18);
    buf.resize(have + std::size_t(std::max(n, 0)));
    if (n <= 0) {
      eof = true;
      return n == 0;
    }
    return true;
  }

  // Parses one <row> element (complete in buf); MalformedPart on damage.
  Status parse_row(std::string_view el, Row& r) {
    XScan sc(el);
    XTag t;
    if (!sc.next(t)) return Status::MalformedPart;
    const std::string_view tag = el.substr(0, t.end);
    if (auto v = xattr(tag, "r")) row = std::atoi(std::string(*v).c_str());
    else ++row;
    if (row < 1 || row > kMaxRows) return Status::MalformedPart;
    r.number = row;
    r.cells.clear();
    if (t.kind == XTag::Empty) return Status::Ok;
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
      in.row = row;
      in.col = next_col;
      if (auto ref = xattr(ctag, "r")) {
        auto p = parse_cell_ref(*ref);
        if (!p || p->row != row) return Status::MalformedPart;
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
    return sc.failed() ? Status::MalformedPart : Status::Ok;
  }

  // Parses the complete rows at hand; false when the sheet ended (or broke).
  bool more() {
    while (true) {
      std::string_view b(buf);
      if (!in_data) {
        XScan sc(b, pos);
        XTag t;
        bool found = false;
        while (sc.next(t)) {
          if (t.local() == "sheetData" && t.kind != XTag::End) {
            if (t.kind == XTag::Empty) return false;  // a sheet without rows
            row_tag = "<" + std::string(t.prefix()) + "row";
            pos = t.end;
            in_data = found = true;
            break;
          }
        }
        if (!found) {
          if (sc.failed() && eof) return fail(Status::MalformedPart);
          // Keep the last, possibly cut, tag for the next piece.
          const std::size_t lt = buf.rfind('<');
          pos = lt == std::string::npos ? buf.size() : std::max(pos, lt);
          if (!fill()) return fail(Status::MalformedPart);
          continue;
        }
        continue;
      }
      // The complete rows from pos: up to the last row end in the buffer.
      const std::string end_tag = "</" + row_tag.substr(1) + ">";
      const std::size_t last_end = b.rfind(end_tag);
      const std::size_t data_end = b.find("</" + row_tag.substr(1, row_tag.size() - 4) + "sheetData>", pos);
      std::size_t limit = std::string::npos;
      if (data_end != std::string::npos) limit = data_end;
      else if (last_end != std::string::npos && last_end >= pos) limit = last_end + end_tag.size();
      if (limit == std::string::npos) {
        if (!fill()) return fail(Status::MalformedPart);
        continue;
      }
      std::string_view region = b.substr(0, limit);
      XScan sc(region, pos);
      XTag t;
      std::size_t consumed = pos;
      while (sc.next(t)) {
        if (t.kind == XTag::End || t.qname != row_tag.substr(1)) return fail(Status::MalformedPart);
        std::size_t after = t.end;
        if (t.kind == XTag::Start && !sc.close_of(t, &after)) return fail(Status::MalformedPart);
        Row r;
        if (parse_row(region.substr(t.begin, after - t.begin), r) != Status::Ok) return fail(Status::MalformedPart);
        if (!r.cells.empty()) ready.push_back(std::move(r));
        sc.seek(after);
        consumed = after;
      }
      if (sc.failed()) return fail(Status::MalformedPart);
      pos = consumed;
      std::reverse(ready.begin(), ready.end());
      if (data_end != std::string::npos) {
        done_after = true;
        return !ready.empty();
      }
      if (!ready.empty()) return true;
      if (!fill()) return fail(Status::MalformedPart);
    }
  }

  bool fail(Status s) {
    status = part && part->status() != Status::Ok ? part->status() : s;
    done = true;
    return false;
  }
  bool done_after = false;

  std::string latin1(const std::string& utf8) {
    std::string u = unescape_x(utf8);
    if (auto l = utf8_to_latin1(u)) return *l;
    ++lossy;
    return utf8_to_latin1_lossy(u);
  }

  bool is_date(const std::string& s) const {
    if (s.empty()) return false;
    const std::size_t i = std::size_t(std::strtoul(s.c_str(), nullptr, 10));
    return i < xf_date.size() && xf_date[i];
  }
};

SheetReader::SheetReader() : d_(std::make_unique<Impl>()) {}
SheetReader::~SheetReader() = default;
const std::string& SheetReader::sheet_name() const { return d_->name; }
const std::vector<std::string>& SheetReader::sheet_names() const { return d_->names; }
Status SheetReader::status() const { return d_->status; }
std::size_t SheetReader::lossy_texts() const { return d_->lossy; }

Status SheetReader::open(const std::string& path, std::size_t index, std::string* detail) {
  d_ = std::make_unique<Impl>();
  Impl& d = *d_;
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
  Impl& d = *d_;
  out.cells.clear();
  if (d.ready.empty()) {
    if (d.done || d.done_after || !d.part) return false;
    if (!d.more()) return false;
  }
  out = std::move(d.ready.back());
  d.ready.pop_back();
  return true;
}

}  // namespace vt::wb

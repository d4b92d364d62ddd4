// The row-by-row reader of one worksheet: the sheet part streams from the
// zip into libxml2's reader, one piece at a time.
#include "vt/workbook/sheet_reader.h"

#include <zip.h>

#include "internal.h"
#include "vt/latin1.h"
#include "vt/workbook/xlsx.h"
#include "xlsx_in.h"

namespace vt::wb {

using namespace detail;

struct SheetReader::Impl {
  std::unique_ptr<ZipPackage> pkg;
  std::unique_ptr<PartStream> part;
  Xml::ReadFn feed;
  std::unique_ptr<Xml> xml;
  std::vector<std::string> names;
  std::string name;
  std::vector<std::string> sst;
  std::vector<bool> xf_date;
  bool date1904 = false;
  Status status = Status::Ok;
  std::size_t lossy = 0;
  int row = 0;
  bool done = false;

  ~Impl() {
    xml.reset();
    part.reset();
  }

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
                                         [&d](std::string u) {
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
  d.feed = [&d](char* buf, int len) -> int { return d.part->read(buf, len); };
  d.xml = std::make_unique<Xml>(&d.feed);
  return Status::Ok;
}

bool SheetReader::next(Row& out) {
  Impl& d = *d_;
  out.cells.clear();
  if (d.done || !d.xml) return false;
  Xml& x = *d.xml;
  const ToLatin1 to_latin1 = [&d](const std::string& u) { return d.latin1(u); };
  int next_col = 1;
  bool in_row = false;
  while (x.next()) {
    if (x.start("row")) {
      d.row = x.has_attr("r") ? std::atoi(x.attr("r").c_str()) : d.row + 1;
      if (d.row < 1 || d.row > kMaxRows) break;
      next_col = 1;
      out.number = d.row;
      if (x.empty_element()) continue;
      in_row = true;
    } else if (in_row && x.end("row")) {
      if (!out.cells.empty()) return true;
      in_row = false;
    } else if (in_row && x.start("c")) {
      CellIn in;
      if (read_cell(x, d.row, next_col, in) != Status::Ok || in.row != d.row) break;
      ReadCell c;
      c.col = in.col;
      c.formula = in.has_formula;
      const bool date = d.is_date(in.style);
      if (cell_value(in, d.sst, to_latin1, d.date1904 && date, c.value) != Status::Ok) break;
      if (c.value.is_empty()) continue;
      c.date = date && c.value.type == CellType::Number;
      out.cells.push_back(std::move(c));
    } else if (x.end("sheetData")) {
      d.done = true;
      return false;
    }
  }
  d.done = true;
  // A part refused by its guard (a limit) says so; anything else is damage.
  d.status = d.part && d.part->status() != Status::Ok ? d.part->status() : Status::MalformedPart;
  return false;
}

}  // namespace vt::wb

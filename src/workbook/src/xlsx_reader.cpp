// Reading an .xlsx package (as this library or a spreadsheet program saves
// it) into the object model.  The zip is read through libzip, every part
// through libxml2's streaming reader, without network access and without
// entity expansion; each part is limited in size and in how far it may
// inflate, and the workbook in the memory it takes.
#include <libxml/xmlreader.h>
#include <zip.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal.h"
#include "vt/latin1.h"
#include "vt/workbook/xlsx.h"
#include "xlsx_in.h"
#include "xml_in.h"

namespace vt::wb {

namespace {

using detail::Xml;

using detail::ZipPackage;

struct Reader {
  Reader(ZipPackage& p, const ReadOptions& o, Workbook& w, std::string* d) : pkg(p), opt(o), wb(w), detail(d) {}
  ZipPackage& pkg;
  const ReadOptions& opt;
  Workbook& wb;
  std::string* detail;
  std::size_t lossy = 0;
  std::size_t cells = 0;
  std::size_t memory = 0;  // what the workbook holds so far, roughly
  bool date1904 = false;
  std::vector<std::string> sst;
  std::vector<StyleId> xf_style;

  std::string latin1(const std::string& utf8) {
    std::string u = detail::unescape_x(utf8);
    auto l = utf8_to_latin1(u);
    if (l) return *l;
    ++lossy;
    return utf8_to_latin1_lossy(u);
  }

  Status part(const std::string& name, std::string& out, bool required) {
    bool found = false;
    if (Status s = pkg.read(name, out, &found); s != Status::Ok) {
      if (detail) *detail = pkg.why().empty() ? name : pkg.why();
      return s;
    }
    if (!found && required) {
      if (detail) *detail = "missing part " + name;
      return Status::NotAWorkbook;
    }
    if (!found) out.clear();
    return Status::Ok;
  }

  // Counts memory the workbook will hold; false past the budget.
  bool hold(std::size_t bytes) {
    memory += bytes;
    if (memory <= opt.max_memory_bytes) return true;
    if (detail)
      *detail = "the workbook needs more memory than the reader's budget of " +
                std::to_string(opt.max_memory_bytes >> 20) + " MB";
    return false;
  }

  // rId -> (type, resolved target) of a part's relationships.
  Status rels(const std::string& part_name, std::map<std::string, std::pair<std::string, std::string>>& out) {
    return detail::read_rels(pkg, part_name, out, detail);
  }

  Status styles(const std::string& name) {
    std::string bytes;
    if (Status s = part(name, bytes, false); s != Status::Ok) return s;
    if (bytes.empty()) return Status::Ok;
    std::vector<std::string> codes;
    if (Status s = detail::read_xf_formats(bytes, codes, [this](const std::string& u) { return latin1(u); });
        s != Status::Ok)
      return s;
    for (const std::string& code : codes) xf_style.push_back(wb.style_with_format(code));
    return Status::Ok;
  }

  Status shared_strings(const std::string& name) {
    std::string bytes;
    if (Status s = part(name, bytes, false); s != Status::Ok) return s;
    if (bytes.empty()) return Status::Ok;
    Xml x(bytes);
    return detail::read_shared_strings(x, opt.max_cells, [this](const std::string& u) {
      sst.push_back(latin1(u));
      return hold(sizeof(std::string) + sst.back().size());
    });
  }

  StyleId style_of(const std::string& s) {
    if (s.empty()) return kDefaultStyle;
    std::size_t i = std::size_t(std::strtoul(s.c_str(), nullptr, 10));
    return i < xf_style.size() ? xf_style[i] : kDefaultStyle;
  }

  static bool number_of(const std::string& s, double& out) { return detail::number_of(s, out); }

  Status sheet(const std::string& name, Worksheet& ws) {
    std::string bytes;
    if (Status s = part(name, bytes, true); s != Status::Ok) return s;
    Xml x(bytes);
    int row = 0, next_col = 1;
    while (x.next()) {
      if (!x.is_start()) continue;
      const std::string el = x.local();
      if (el == "pane") {
        if (x.attr("state") == "frozen" || x.attr("state") == "frozenSplit") {
          auto tl = parse_cell_ref(x.attr("topLeftCell"));
          int xs = std::atoi(x.attr("xSplit").c_str()), ys = std::atoi(x.attr("ySplit").c_str());
          int r = ys + 1, c = xs + 1;
          if (!x.has_attr("xSplit") && !x.has_attr("ySplit") && tl) r = tl->row, c = tl->col;
          if (valid_cell(r, c)) (void)ws.freeze(r, c);
        }
      } else if (el == "col") {
        int a = std::atoi(x.attr("min").c_str()), b = std::atoi(x.attr("max").c_str());
        if (a < 1 || b < a) continue;
        b = std::min(b, kMaxCols);
        ColumnProps p;
        double w = 0;
        if (x.attr("customWidth") == "1" || x.attr("customWidth") == "true") number_of(x.attr("width"), w);
        p.width = std::clamp(w, 0.0, 255.0);
        p.hidden = x.attr("hidden") == "1" || x.attr("hidden") == "true";
        p.outline_level = std::clamp(std::atoi(x.attr("outlineLevel").c_str()), 0, 7);
        if (!(p == ColumnProps{}) && b - a < 1024) (void)ws.set_columns(a, b, p);
        else if (!(p == ColumnProps{})) (void)ws.set_columns(a, a + 1023, p);
      } else if (el == "row") {
        row = x.has_attr("r") ? std::atoi(x.attr("r").c_str()) : row + 1;
        if (row < 1 || row > kMaxRows) return Status::MalformedPart;
        next_col = 1;
        RowProps p;
        p.hidden = x.attr("hidden") == "1" || x.attr("hidden") == "true";
        p.outline_level = std::clamp(std::atoi(x.attr("outlineLevel").c_str()), 0, 7);
        if (x.attr("customHeight") == "1") number_of(x.attr("ht"), p.height);
        if (p.height < 0 || p.height > 409.5) p.height = 0;
        if (!(p == RowProps{})) (void)ws.set_row(row, p);
      } else if (el == "c") {
        if (Status s = cell(x, ws, row, next_col); s != Status::Ok) return s;
      } else if (el == "mergeCell") {
        if (auto r = parse_range_ref(x.attr("ref"))) (void)ws.merge(*r);
      } else if (el == "autoFilter") {
        if (auto r = parse_range_ref(x.attr("ref"))) (void)ws.set_autofilter(*r);
      }
    }
    return x.failed() ? Status::MalformedPart : Status::Ok;
  }

  Status cell(Xml& x, Worksheet& ws, int row, int& next_col) {
    detail::CellIn in;
    if (Status s = detail::read_cell(x, row, next_col, in); s != Status::Ok) return s;
    Cell cell;
    cell.style = style_of(in.style);
    if (in.has_formula) cell.formula = latin1(in.formula);
    auto to_latin1 = [this](const std::string& u) { return latin1(u); };
    if (Status s = detail::cell_value(in, sst, to_latin1, date1904 && wb.is_date_style(cell.style), cell.value);
        s != Status::Ok)
      return s;
    if (cell.value.is_empty() && cell.formula.empty() && cell.style == kDefaultStyle) return Status::Ok;
    if (++cells > opt.max_cells) return Status::LimitExceeded;
    // A cell of the model: its node in the row's map and the texts it holds.
    if (!hold(sizeof(std::pair<const int, Cell>) + 4 * sizeof(void*) + cell.value.text.size() + cell.formula.size()))
      return Status::LimitExceeded;
    return ws.set(in.row, in.col, std::move(cell));
  }

  Status run() {
    std::map<std::string, std::pair<std::string, std::string>> root;
    if (Status s = rels("", root); s != Status::Ok) return s;
    std::string wb_part = "xl/workbook.xml";
    for (const auto& [id, tt] : root)
      if (tt.first == "officeDocument") wb_part = tt.second;
    std::string bytes;
    if (Status s = part(wb_part, bytes, true); s != Status::Ok) return s;
    std::map<std::string, std::pair<std::string, std::string>> wrels;
    if (Status s = rels(wb_part, wrels); s != Status::Ok) return s;
    for (const auto& [id, tt] : wrels) {
      if (tt.first == "styles") {
        if (Status s = styles(tt.second); s != Status::Ok) return s;
      }
    }
    for (const auto& [id, tt] : wrels)
      if (tt.first == "sharedStrings")
        if (Status s = shared_strings(tt.second); s != Status::Ok) return s;
    struct SheetRef {
      std::string name, rid;
    };
    std::vector<SheetRef> sheets;
    struct NameRef {
      std::string name, local, text;
      bool hidden;
    };
    std::vector<NameRef> names;
    int active = 0;
    {
      Xml x(bytes);
      while (x.next()) {
        if (x.start("workbookPr")) {
          std::string d = x.attr("date1904");
          date1904 = d == "1" || d == "true";
        } else if (x.start("workbookView")) {
          active = std::atoi(x.attr("activeTab").c_str());
        } else if (x.start("sheet")) {
          sheets.push_back({latin1(x.attr("name")), x.attr("id")});
        } else if (x.start("definedName")) {
          NameRef n{latin1(x.attr("name")), x.attr("localSheetId"), {}, x.attr("hidden") == "1"};
          n.text = latin1(x.text());
          names.push_back(std::move(n));
        }
      }
      if (x.failed()) {
        if (detail) *detail = wb_part;
        return Status::MalformedPart;
      }
    }
    if (sheets.empty()) return Status::NotAWorkbook;
    // Styles first existed only as number formats; re-read after date1904
    // is known is not needed: it applies per cell.
    for (const SheetRef& s : sheets) {
      Worksheet* ws = nullptr;
      std::string name = s.name;
      if (wb.check_sheet_name(name) != Status::Ok) name = "Hoja" + std::to_string(wb.sheet_count() + 1);
      if (Status st = wb.add_sheet(name, SheetMode::InMemory, &ws); st != Status::Ok) return st;
      auto it = wrels.find(s.rid);
      if (it == wrels.end() || it->second.first != "worksheet") continue;  // chart sheets and others: empty
      if (Status st = sheet(it->second.second, *ws); st != Status::Ok) {
        if (detail && detail->empty()) *detail = it->second.second;
        return st;
      }
    }
    for (const NameRef& n : names) {
      if (n.name.rfind("_xlnm.", 0) == 0) continue;  // built-in names (filter ranges, print areas)
      DefinedName d;
      d.name = n.name;
      d.refers_to = n.text;
      d.hidden = n.hidden;
      if (!n.local.empty()) {
        std::size_t i = std::size_t(std::atoi(n.local.c_str()));
        if (i >= wb.sheet_count()) continue;
        d.sheet = wb.sheet(i).name();
      }
      (void)wb.add_name(std::move(d));  // names the model refuses are left out
    }
    if (active >= 0 && std::size_t(active) < wb.sheet_count()) (void)wb.set_active_sheet(std::size_t(active));
    if (lossy && detail) *detail = std::to_string(lossy) + " texts held characters outside Latin-1 (read as '?')";
    return Status::Ok;
  }
};

// libxml2 reports some input errors (bad encodings) through its generic
// handler; while a workbook is read they are answered by a status instead
// of being printed.  The previous handler comes back afterwards.
void quiet(void*, const char*, ...) {}

struct QuietXml {
  xmlGenericErrorFunc old = xmlGenericError;
  void* old_ctx = xmlGenericErrorContext;
  QuietXml() { xmlSetGenericErrorFunc(nullptr, quiet); }
  ~QuietXml() { xmlSetGenericErrorFunc(old_ctx, old); }
};

Status read_archive(zip_t* z, Workbook& out, const ReadOptions& opt, std::string* detail) {
  QuietXml q;
  ZipPackage pkg(z, opt);
  Workbook wb;
  Reader r(pkg, opt, wb, detail);
  Status s = r.run();
  if (s != Status::Ok) return s;
  out = std::move(wb);
  return Status::Ok;
}

}  // namespace

Status read_xlsx(const std::string& path, Workbook& out, const ReadOptions& opt, std::string* detail) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) {
    if (detail) *detail = path;
    return err == ZIP_ER_NOENT || err == ZIP_ER_OPEN || err == ZIP_ER_READ ? Status::IoError : Status::NotAWorkbook;
  }
  return read_archive(z, out, opt, detail);
}

Status read_xlsx_bytes(const std::string& bytes, Workbook& out, const ReadOptions& opt, std::string* detail) {
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &e);
  if (!src) {
    zip_error_fini(&e);
    return Status::NotAWorkbook;
  }
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &e);
  zip_error_fini(&e);
  if (!z) {
    zip_source_free(src);
    return Status::NotAWorkbook;
  }
  return read_archive(z, out, opt, detail);
}

}  // namespace vt::wb

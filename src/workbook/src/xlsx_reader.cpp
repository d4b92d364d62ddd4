// Reading an .xlsx package (as this library or a spreadsheet program saves
// it) into the object model.  The zip is read through libzip, every part
// through libxml2's streaming reader as it is inflated, without network
// access and without entity expansion; each part is limited in size and in
// how far it may inflate, and the workbook in the memory it takes.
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
#include "vt/xml/shape.h"

namespace vt::wb {

namespace {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// What the reader takes from one package: each part is inflated as the XML
// reader asks for it (never from the size its entry declares), within the
// limits of the options.
class Package {
 public:
  Package(zip_t* z, const ReadOptions& opt) : z_(z), opt_(opt) {}

  // Opens a part (names are case-insensitive); false when it is missing.
  Status open(const std::string& name, zip_file_t** file, std::uint64_t* packed, std::uint64_t* declared, bool* found) {
    *found = false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(z_.get(), name.c_str(), ZIP_FL_ENC_GUESS, &st) != 0) {
      zip_int64_t n = zip_get_num_entries(z_.get(), 0);
      std::string want = lower(name);
      bool hit = false;
      for (zip_int64_t i = 0; i < n && !hit; ++i) {
        const char* nm = zip_get_name(z_.get(), zip_uint64_t(i), 0);
        if (nm && lower(nm) == want && zip_stat_index(z_.get(), zip_uint64_t(i), 0, &st) == 0) hit = true;
      }
      if (!hit) return Status::Ok;
    }
    if (!(st.valid & ZIP_STAT_INDEX)) return Status::MalformedPart;
    *packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    *declared = (st.valid & ZIP_STAT_SIZE) ? st.size : UINT64_MAX;
    *file = zip_fopen_index(z_.get(), st.index, 0);
    if (!*file) return Status::UnsupportedContent;  // encrypted or an unknown method
    *found = true;
    return Status::Ok;
  }
  const ReadOptions& options() const { return opt_; }

 private:
  std::unique_ptr<zip_t, ZipCloser> z_;
  const ReadOptions& opt_;
};

// The inflated bytes of one part, handed to the XML reader piece by piece.
// Inflating stops with LimitExceeded past the part limit, or when a part
// grows far beyond its packed size; the shape of the XML is looked at before
// the reader sees it.
class PartStream {
 public:
  PartStream(Package& pkg, std::string name) : pkg_(pkg), name_(std::move(name)) {}
  ~PartStream() {
    if (f_) zip_fclose(f_);
  }
  PartStream(const PartStream&) = delete;
  PartStream& operator=(const PartStream&) = delete;

  // Ok with found() false when the part is missing.
  Status open() {
    bool found = false;
    status_ = pkg_.open(name_, &f_, &packed_, &declared_, &found);
    found_ = found;
    return status_;
  }
  bool found() const { return found_; }
  // The first failure while reading (Ok when none).
  Status status() const { return status_; }
  const std::string& why() const { return why_; }
  const std::string& name() const { return name_; }

  static int read_cb(void* ctx, char* buf, int len) { return static_cast<PartStream*>(ctx)->read(buf, len); }

 private:
  int read(char* buf, int len) {
    if (!f_ || status_ != Status::Ok || len <= 0) return status_ == Status::Ok ? 0 : -1;
    const zip_int64_t n = zip_fread(f_, buf, zip_uint64_t(len));
    if (n < 0) return fail(Status::MalformedPart, "the part " + name_ + " cannot be inflated");
    inflated_ += std::uint64_t(n);
    const ReadOptions& o = pkg_.options();
    if (inflated_ > o.max_part_bytes)
      return fail(Status::LimitExceeded, "the part " + name_ + " is larger than the limit of " +
                                             std::to_string(o.max_part_bytes >> 20) + " MB");
    if (inflated_ > kRatioFloor && o.max_inflation_ratio > 0 &&
        inflated_ / std::max<std::uint64_t>(packed_, 1) > o.max_inflation_ratio)
      return fail(Status::LimitExceeded, "the part " + name_ + " inflates to more than " +
                                             std::to_string(o.max_inflation_ratio) + " times its packed size");
    if (n == 0 && declared_ != UINT64_MAX && inflated_ != declared_)
      return fail(Status::MalformedPart, "the part " + name_ + " is not the size its entry declares");
    if (!shape_.feed(std::string_view(buf, std::size_t(n))) || (n == 0 && !shape_.finish()))
      return fail(Status::LimitExceeded, "the part " + name_ + ": " + shape_.message());
    return int(n);
  }
  int fail(Status s, std::string why) {
    status_ = s;
    why_ = std::move(why);
    return -1;
  }

  // Parts below this size are never judged by their inflation.
  static constexpr std::uint64_t kRatioFloor = 1u << 20;
  Package& pkg_;
  std::string name_;
  zip_file_t* f_ = nullptr;
  std::uint64_t packed_ = 0, inflated_ = 0, declared_ = UINT64_MAX;
  bool found_ = false;
  Status status_ = Status::Ok;
  std::string why_;
  xml::ShapeCheck shape_;
};

// A thin layer over xmlTextReader: elements by local name.
class Xml {
 public:
  explicit Xml(PartStream& in) {
    r_ = xmlReaderForIO(&PartStream::read_cb, nullptr, &in, nullptr, nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
    if (r_)
      xmlTextReaderSetStructuredErrorHandler(
          r_, [](void*, xmlErrorPtr) {}, nullptr);
  }
  ~Xml() {
    if (r_) xmlFreeTextReader(r_);
  }
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;
  // Advances; false at the end or on an error (see failed()).
  bool next() {
    if (!r_) {
      failed_ = true;
      return false;
    }
    int rc = xmlTextReaderRead(r_);
    if (rc < 0) failed_ = true;
    return rc == 1;
  }
  bool failed() const { return failed_; }
  bool start(const char* name) const { return xmlTextReaderNodeType(r_) == XML_READER_TYPE_ELEMENT && local() == name; }
  bool end(const char* name) const {
    return xmlTextReaderNodeType(r_) == XML_READER_TYPE_END_ELEMENT && local() == name;
  }
  bool is_start() const { return xmlTextReaderNodeType(r_) == XML_READER_TYPE_ELEMENT; }
  bool empty_element() const { return xmlTextReaderIsEmptyElement(r_) == 1; }
  int depth() const { return xmlTextReaderDepth(r_); }
  std::string local() const {
    const xmlChar* n = xmlTextReaderConstLocalName(r_);
    return n ? reinterpret_cast<const char*>(n) : "";
  }
  // Attribute by local name (any namespace); "" when absent.
  std::string attr(const char* name) const {
    std::string v;
    if (xmlTextReaderMoveToFirstAttribute(r_) == 1) {
      do {
        const xmlChar* n = xmlTextReaderConstLocalName(r_);
        if (n && std::strcmp(reinterpret_cast<const char*>(n), name) == 0) {
          const xmlChar* val = xmlTextReaderConstValue(r_);
          if (val) v = reinterpret_cast<const char*>(val);
          break;
        }
      } while (xmlTextReaderMoveToNextAttribute(r_) == 1);
      xmlTextReaderMoveToElement(r_);
    }
    return v;
  }
  bool has_attr(const char* name) const {
    bool found = false;
    if (xmlTextReaderMoveToFirstAttribute(r_) == 1) {
      do {
        const xmlChar* n = xmlTextReaderConstLocalName(r_);
        if (n && std::strcmp(reinterpret_cast<const char*>(n), name) == 0) found = true;
      } while (!found && xmlTextReaderMoveToNextAttribute(r_) == 1);
      xmlTextReaderMoveToElement(r_);
    }
    return found;
  }
  // The text content of the current element (all text below it), leaving
  // the reader on its end.  Text under elements named `skip` is left out.
  std::string text(const char* skip = nullptr) {
    std::string s;
    if (empty_element()) return s;
    int d = depth();
    int skip_depth = -1;
    while (next()) {
      int t = xmlTextReaderNodeType(r_);
      if (t == XML_READER_TYPE_END_ELEMENT && depth() == d) break;
      if (skip && t == XML_READER_TYPE_ELEMENT && local() == skip && !empty_element() && skip_depth < 0)
        skip_depth = depth();
      else if (t == XML_READER_TYPE_END_ELEMENT && depth() == skip_depth) skip_depth = -1;
      else if (skip_depth < 0 && (t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
                                  t == XML_READER_TYPE_CDATA)) {
        const xmlChar* v = xmlTextReaderConstValue(r_);
        if (v) s += reinterpret_cast<const char*>(v);
      }
    }
    return s;
  }

 private:
  xmlTextReaderPtr r_ = nullptr;
  bool failed_ = false;
};

struct Reader {
  Reader(Package& p, const ReadOptions& o, Workbook& w, std::string* d) : pkg(p), opt(o), wb(w), detail(d) {}
  Package& pkg;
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

  // Opens a part for reading; a missing required part is NotAWorkbook.
  Status open(PartStream& in, bool required) {
    if (Status s = in.open(); s != Status::Ok) {
      if (detail) *detail = in.name();
      return s;
    }
    if (!in.found() && required) {
      if (detail) *detail = "missing part " + in.name();
      return Status::NotAWorkbook;
    }
    return Status::Ok;
  }
  // How reading a part ended: a refusal of the stream (a limit, with what
  // it was), an XML error, or Ok.
  Status finish(const Xml& x, const PartStream& in) {
    if (in.status() != Status::Ok) {
      if (detail) *detail = in.why();
      return in.status();
    }
    if (x.failed()) {
      if (detail) *detail = in.name();
      return Status::MalformedPart;
    }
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

  static std::string folder_of(const std::string& part) {
    auto p = part.rfind('/');
    return p == std::string::npos ? std::string() : part.substr(0, p + 1);
  }

  static std::string resolve(const std::string& base_folder, const std::string& target) {
    std::string t = target;
    std::string path = t.size() > 0 && t[0] == '/' ? t.substr(1) : base_folder + t;
    // Collapse "a/../b" and "./".
    std::vector<std::string> seg;
    std::size_t i = 0;
    while (i <= path.size()) {
      std::size_t j = path.find('/', i);
      if (j == std::string::npos) j = path.size();
      std::string s = path.substr(i, j - i);
      if (s == "..") {
        if (!seg.empty()) seg.pop_back();
      } else if (!s.empty() && s != ".") {
        seg.push_back(s);
      }
      i = j + 1;
    }
    std::string out;
    for (std::size_t k = 0; k < seg.size(); ++k) out += (k ? "/" : "") + seg[k];
    return out;
  }

  // rId -> (type, resolved target) of a part's relationships.
  Status rels(const std::string& part_name, std::map<std::string, std::pair<std::string, std::string>>& out) {
    std::string folder = folder_of(part_name);
    std::string file = part_name.substr(folder.size());
    PartStream in(pkg, folder + "_rels/" + file + ".rels");
    if (Status s = open(in, false); s != Status::Ok || !in.found()) return s;
    Xml x(in);
    while (x.next())
      if (x.start("Relationship")) {
        if (x.attr("TargetMode") == "External") continue;
        std::string type = x.attr("Type");
        auto slash = type.rfind('/');
        out[x.attr("Id")] = {slash == std::string::npos ? type : type.substr(slash + 1),
                             resolve(folder, x.attr("Target"))};
      }
    return finish(x, in);
  }

  Status styles(const std::string& name) {
    PartStream in(pkg, name);
    if (Status s = open(in, false); s != Status::Ok || !in.found()) return s;
    std::map<int, std::string> custom;
    Xml x(in);
    bool in_xfs = false;
    while (x.next()) {
      if (x.start("numFmt")) {
        custom[std::atoi(x.attr("numFmtId").c_str())] = latin1(x.attr("formatCode"));
      } else if (x.start("cellXfs")) {
        in_xfs = !x.empty_element();
      } else if (x.end("cellXfs")) {
        in_xfs = false;
      } else if (in_xfs && x.start("xf")) {
        int id = std::atoi(x.attr("numFmtId").c_str());
        std::string code;
        if (auto it = custom.find(id); it != custom.end()) code = it->second;
        else code = builtin_number_format(id);
        if (code.empty() && ((id >= 27 && id <= 36) || (id >= 50 && id <= 58)))
          code = "yyyy-mm-dd";  // East Asian dates
        xf_style.push_back(wb.style_with_format(code));
      }
    }
    return finish(x, in);
  }

  Status shared_strings(const std::string& name) {
    PartStream in(pkg, name);
    if (Status s = open(in, false); s != Status::Ok || !in.found()) return s;
    Xml x(in);
    while (x.next())
      if (x.start("si")) {
        sst.push_back(latin1(x.text("rPh")));
        if (sst.size() > opt.max_cells) return Status::LimitExceeded;
        if (!hold(sizeof(std::string) + sst.back().size())) return Status::LimitExceeded;
      }
    return finish(x, in);
  }

  StyleId style_of(const std::string& s) {
    if (s.empty()) return kDefaultStyle;
    std::size_t i = std::size_t(std::strtoul(s.c_str(), nullptr, 10));
    return i < xf_style.size() ? xf_style[i] : kDefaultStyle;
  }

  static bool number_of(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out);
  }

  Status sheet(const std::string& name, Worksheet& ws) {
    PartStream in(pkg, name);
    if (Status s = open(in, true); s != Status::Ok) return s;
    Xml x(in);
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
    return finish(x, in);
  }

  Status cell(Xml& x, Worksheet& ws, int row, int& next_col) {
    int r = row, c = next_col;
    if (x.has_attr("r")) {
      auto p = parse_cell_ref(x.attr("r"));
      if (!p) return Status::MalformedPart;
      r = p->row;
      c = p->col;
    }
    if (r < 1) r = 1;
    next_col = c + 1;
    const std::string t = x.attr("t");
    Cell cell;
    cell.style = style_of(x.attr("s"));
    std::string v, inline_text;
    bool has_v = false;
    if (!x.empty_element()) {
      int d = x.depth();
      while (x.next()) {
        if (x.end("c") && x.depth() == d) break;
        if (x.start("v")) {
          v = x.text();
          has_v = true;
        } else if (x.start("f")) {
          cell.formula = latin1(x.text());
        } else if (x.start("is")) {
          inline_text = x.text("rPh");
        }
      }
    }
    if (t == "s") {
      std::size_t i = std::size_t(std::strtoul(v.c_str(), nullptr, 10));
      if (!has_v || i >= sst.size()) return Status::MalformedPart;
      cell.value = CellValue::of_text(sst[i]);
    } else if (t == "inlineStr") {
      cell.value = CellValue::of_text(latin1(inline_text));
    } else if (t == "str") {
      cell.value = CellValue::of_text(latin1(v));
    } else if (t == "b") {
      cell.value = CellValue::of_bool(v == "1" || v == "true");
    } else if (t == "e") {
      cell.value = CellValue::error(latin1(v));
    } else if (t == "d") {
      // An ISO 8601 date/time as text.
      int Y = 0, M = 0, D = 0, h = 0, m = 0;
      double s = 0;
      int n = std::sscanf(v.c_str(), "%d-%d-%dT%d:%d:%lf", &Y, &M, &D, &h, &m, &s);
      Date day = n >= 3 ? Date::ymd(Y, M, D) : Date();
      auto serial = date_serial(day);
      if (serial) cell.value = CellValue::of(*serial + (h * 3600 + m * 60 + s) / 86400.0);
    } else if (has_v) {
      double n = 0;
      if (!number_of(v, n)) return Status::MalformedPart;
      if (date1904 && wb.is_date_style(cell.style)) n += 1462;
      cell.value = CellValue::of(n);
    }
    if (cell.value.is_empty() && cell.formula.empty() && cell.style == kDefaultStyle) return Status::Ok;
    if (++cells > opt.max_cells) return Status::LimitExceeded;
    // A cell of the model: its node in the row's map and the texts it holds.
    if (!hold(sizeof(std::pair<const int, Cell>) + 4 * sizeof(void*) + cell.value.text.size() + cell.formula.size()))
      return Status::LimitExceeded;
    return ws.set(r, c, std::move(cell));
  }

  Status run() {
    std::map<std::string, std::pair<std::string, std::string>> root;
    if (Status s = rels("", root); s != Status::Ok) return s;
    std::string wb_part = "xl/workbook.xml";
    for (const auto& [id, tt] : root)
      if (tt.first == "officeDocument") wb_part = tt.second;
    PartStream wb_in(pkg, wb_part);
    if (Status s = open(wb_in, true); s != Status::Ok) return s;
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
      Xml x(wb_in);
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
      if (Status st = finish(x, wb_in); st != Status::Ok) return st;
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
  Package pkg(z, opt);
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

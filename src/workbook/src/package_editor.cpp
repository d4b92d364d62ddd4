// The package editor: reads the parts it needs through libzip, keeps the
// edited ones, and writes them back into a copy of the package whose other
// entries libzip copies as they are (still compressed).
#include "vt/workbook/package_editor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "formula_refs.h"
#include "internal.h"
#include "sheet_xml.h"
#include "styles_xml.h"
#include "vt/latin1.h"
#include "vt/workbook/xml_scan.h"
#include "vt/workbook/zip_parts.h"
#include "xlsx_in.h"

namespace vt::wb {

using namespace detail;

namespace {

// The two codes are 10 and 19 characters long, the same widths that shown() gives to date cells,
// so a change here belongs there too.
constexpr const char* kDateCode = "dd/mm/yyyy";
constexpr const char* kDateTimeCode = "dd/mm/yyyy hh:mm:ss";

// A missing attribute gives an empty string, so callers can test the result with == or pass it to
// to_int, which turns it into 0. When the value cannot be unescaped, its raw text is returned
// instead of an error.
std::string attr_text(std::string_view tag, std::string_view name) {
  auto v = xattr(tag, name);
  if (!v) return {};
  return xunescape(*v).value_or(std::string(*v));
}

std::string latin1_of(const std::string& utf8) { return utf8_to_latin1_lossy(unescape_x(utf8)); }

std::string escaped(std::string_view latin1, bool attr) {
  std::string s;
  put_text(s, latin1, attr);
  return s;
}

std::string escaped_utf8(std::string_view utf8) {
  std::string s;
  put_ascii(s, utf8);
  return s;
}

// The copy is needed because atoi expects a terminating null, which a string_view need not have.
// Text that does not start with a number gives 0.
int to_int(std::string_view v) {
  std::string s(v);
  return std::atoi(s.c_str());
}

struct Rel {
  std::string id, type, target;  // type: the last segment of the type URI; target resolved
  bool external = false;
};

}  // namespace

// Holds the state of one open package. open() fills it through load_workbook(), which reads the
// workbook, its relationships, the content types, the shared strings and the styles; worksheets
// are parsed later, by sheet(), when an edit or a query first needs them. Edits change the texts
// and trees in memory and set the flags beside them, and save_as() turns those flags into the list
// of parts to write. Nothing reaches a file before that.
struct PackageEditor::Impl {
  std::string path;
  zip_t* zip = nullptr;
  // Part names in a package compare without regard to case, while libzip looks entries up by their
  // exact spelling. Lookups therefore go through the lower-case key and use the stored spelling
  // for the zip call.
  std::map<std::string, std::string> names;  // lower-case entry name -> entry name

  std::string workbook_part;
  std::string workbook_xml;
  bool workbook_changed = false;
  std::map<std::string, Rel> wb_rels;  // by id
  std::string wb_rels_part, wb_rels_xml;
  bool wb_rels_changed = false;
  std::string content_types;
  bool content_types_changed = false;
  // Kept here and not only in save_as(), because the relationship that led to a removed part is
  // erased in the first attempt. If that save fails, the next one still knows which part to leave
  // out.
  std::set<std::string> removed;

  struct SheetRef {
    std::string name;  // Latin-1
    std::string part;  // resolved part name, empty for a chart sheet or a dialog sheet
  };
  std::vector<SheetRef> sheets;
  std::size_t active = 0;
  // Parsed worksheets by sheet index. A std::map keeps its elements in place, so a pointer handed
  // out by sheet() stays valid while further sheets are loaded.
  std::map<std::size_t, SheetXml> loaded;
  // Indexes of the sheets that save_as() writes anew. An index is added only after sheet() has
  // succeeded for it, so it is also present in loaded, and save_as() relies on this when it calls
  // at().
  std::set<std::size_t> touched;

  std::string styles_part;
  StylesXml styles;
  bool have_styles = false;
  // Cells refer to these strings by position, so the order and the count must match the shared
  // strings part. Edits leave the table alone, since make_cell() writes new text inline.
  std::vector<std::string> sst;  // Latin-1
  // Set when cell contents change. It makes save_as() ask for a full recalculation on load,
  // because results stored in other formula cells may no longer fit.
  bool values_changed = false;
  // Set when a formula is overwritten or cleared. It makes save_as() drop the calculation chain,
  // which lists the cells that hold formulas.
  bool formula_removed = false;

  ~Impl() { close(); }
  void close() {
    // zip_discard closes the archive without writing anything back, which suits a handle that
    // serves only for reading.
    if (zip) zip_discard(zip);
    zip = nullptr;
  }

  // Reads one whole entry into memory. A missing entry is not an error here: the result is Ok with
  // found set to false, and the caller decides whether the part was required.
  Status read(const std::string& name, std::string& out, bool* found, std::string* detail) {
    *found = false;
    auto it = names.find(lower(name));
    if (it == names.end()) return Status::Ok;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, it->second.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return Status::MalformedPart;
    // The limit is 512 << 20 = 536870912 bytes. It is checked against the declared size before the
    // buffer is allocated, so an entry that claims to be larger costs no memory.
    if (st.size > (512u << 20)) return Status::LimitExceeded;
    zip_file_t* f = zip_fopen(zip, it->second.c_str(), 0);
    if (!f) {
      if (detail) *detail = name + ": " + zip_strerror(zip);
      return Status::UnsupportedContent;
    }
    out.assign(std::size_t(st.size), '\0');
    zip_int64_t got = 0;
    // zip_fread may deliver less than was asked for, so the loop goes on until the declared size
    // is reached. An error or an early end leaves got short, and the comparison after the loop
    // reports that as a malformed part.
    while (std::uint64_t(got) < st.size) {
      zip_int64_t n = zip_fread(f, out.data() + got, st.size - zip_uint64_t(got));
      if (n <= 0) break;
      got += n;
    }
    zip_fclose(f);
    if (std::uint64_t(got) != st.size) return Status::MalformedPart;
    *found = true;
    return Status::Ok;
  }

  // Collects the relationships of a part, keyed by id; an empty part name stands for the package
  // itself. A part without a relationships entry gives Ok and an empty map. If an id occurs twice,
  // the later element wins.
  Status rels_of(const std::string& part, std::map<std::string, Rel>& out, std::string* rels_part, std::string* xml,
                 std::string* detail) {
    const std::string folder = part_folder(part);
    // The folder keeps its trailing slash, so xl/workbook.xml leads to xl/_rels/workbook.xml.rels,
    // and the empty part name leads to _rels/.rels.
    const std::string rp = folder + "_rels/" + part.substr(folder.size()) + ".rels";
    if (rels_part) *rels_part = rp;
    std::string bytes;
    bool found = false;
    if (Status s = read(rp, bytes, &found, detail); s != Status::Ok) return s;
    if (!found) return Status::Ok;
    XScan sc(bytes);
    XTag t;
    while (sc.next(t)) {
      if (t.kind == XTag::End || t.local() != "Relationship") continue;
      std::string_view tag = std::string_view(bytes).substr(t.begin, t.end - t.begin);
      Rel r;
      r.id = attr_text(tag, "Id");
      std::string type = attr_text(tag, "Type");
      auto slash = type.rfind('/');
      // Only the last segment is kept, so callers compare short words such as worksheet or styles
      // instead of whole URIs.
      r.type = slash == std::string::npos ? type : type.substr(slash + 1);
      r.external = attr_text(tag, "TargetMode") == "External";
      // An external target is not a part of the package, so it is kept as written. Others are
      // resolved against the folder of the part that owns the relationship.
      r.target = r.external ? attr_text(tag, "Target") : resolve_part(folder, attr_text(tag, "Target"));
      out[r.id] = r;
    }
    if (sc.failed()) return Status::MalformedPart;
    // The text is handed over last because the scanner and the tag views above point into bytes.
    if (xml) *xml = std::move(bytes);
    return Status::Ok;
  }

  // Follows the package from its root relationships to the workbook part and from there to the
  // sheets, strings and styles. The workbook's relationships must be read before its sheet
  // elements, which name their parts only by relationship id. Worksheets themselves are not read
  // here.
  Status load_workbook(std::string* detail) {
    std::map<std::string, Rel> root;
    if (Status s = rels_of("", root, nullptr, nullptr, detail); s != Status::Ok) return s;
    for (const auto& [id, r] : root)
      if (r.type == "officeDocument") workbook_part = r.target;
    if (workbook_part.empty()) return Status::NotAWorkbook;
    bool found = false;
    if (Status s = read(workbook_part, workbook_xml, &found, detail); s != Status::Ok) return s;
    if (!found) return Status::NotAWorkbook;
    if (lower(workbook_part).size() > 4 && lower(workbook_part).substr(lower(workbook_part).size() - 4) == ".bin")
      return Status::NotAWorkbook;  // a binary workbook
    if (workbook_xml.find("http://purl.oclc.org/ooxml/spreadsheetml/main") != std::string::npos)
      return Status::UnsupportedContent;  // the strict dialect
    if (Status s = rels_of(workbook_part, wb_rels, &wb_rels_part, &wb_rels_xml, detail); s != Status::Ok) return s;
    if (Status s = read("[Content_Types].xml", content_types, &found, detail); s != Status::Ok) return s;
    if (!found) return Status::NotAWorkbook;

    XScan sc(workbook_xml);
    XTag t;
    while (sc.next(t)) {
      if (t.kind == XTag::End) continue;
      std::string_view tag = std::string_view(workbook_xml).substr(t.begin, t.end - t.begin);
      if (t.local() == "sheet") {
        SheetRef ref;
        ref.name = latin1_of(attr_text(tag, "name"));
        auto it = wb_rels.find(attr_text(tag, "id"));
        if (it != wb_rels.end() && it->second.type == "worksheet") ref.part = it->second.target;
        // A sheet that is not a worksheet is added too, with an empty part. This keeps the indexes
        // equal to the tab positions that activeTab counts.
        sheets.push_back(ref);
      } else if (t.local() == "workbookView" && sheets.empty()) {
        active = std::size_t(std::max(0, to_int(attr_text(tag, "activeTab"))));
      }
    }
    if (sc.failed()) return Status::MalformedPart;
    if (sheets.empty()) return Status::NotAWorkbook;
    // An activeTab beyond the last sheet falls back to the first one, so active is a valid index
    // from here on.
    if (active >= sheets.size()) active = 0;

    for (const auto& [id, r] : wb_rels) {
      if (r.type == "styles") styles_part = r.target;
      if (r.type == "sharedStrings") {
        std::string bytes;
        if (Status s = read(r.target, bytes, &found, detail); s != Status::Ok) return s;
        XScan ss(bytes);
        XTag si;
        while (ss.next(si)) {
          if (si.local() != "si" || si.kind == XTag::End) continue;
          // An empty item still takes up a position. Skipping it would shift every later string by
          // one, and cells would show the text of their neighbours in the table.
          if (si.kind == XTag::Empty) {
            sst.emplace_back();
            continue;
          }
          std::size_t after = 0;
          auto close = ss.close_of(si, &after);
          if (!close) return Status::MalformedPart;
          auto text = xtext(std::string_view(bytes).substr(si.end, *close - si.end), "rPh");
          if (!text) return Status::MalformedPart;
          sst.push_back(latin1_of(*text));
          // Continues behind the closing tag, as the content of the item has already been turned
          // into text.
          ss.seek(after);
        }
        if (ss.failed()) return Status::MalformedPart;
      }
    }
    if (!styles_part.empty()) {
      std::string bytes;
      if (Status s = read(styles_part, bytes, &found, detail); s != Status::Ok) return s;
      // A workbook may name a styles part that is absent from the package. It still opens, but
      // have_styles stays false: set_font() then refuses to work and cells report no format or
      // font.
      if (found) {
        if (Status s = styles.parse(std::move(bytes)); s != Status::Ok) {
          if (detail) *detail = styles_part;
          return s;
        }
        have_styles = true;
      }
    }
    return Status::Ok;
  }

  // Gives the parsed sheet, reading it on first use and returning the same object afterwards, so
  // edits add up in one place. A sheet that fails to parse is not stored, and out is set only on
  // success.
  Status sheet(std::size_t index, SheetXml** out, std::string* detail = nullptr) {
    if (index >= sheets.size()) return Status::NoSuchSheet;
    if (sheets[index].part.empty()) return Status::UnsupportedContent;
    auto it = loaded.find(index);
    if (it == loaded.end()) {
      std::string bytes;
      bool found = false;
      if (Status s = read(sheets[index].part, bytes, &found, detail); s != Status::Ok) return s;
      if (!found) return Status::MalformedPart;
      SheetXml x;
      if (Status s = x.parse(bytes); s != Status::Ok) {
        if (detail) *detail = sheets[index].part;
        return s;
      }
      it = loaded.emplace(index, std::move(x)).first;
    }
    *out = &it->second;
    return Status::Ok;
  }

  // The format a new cell of this row and column takes: the row's when it
  // has a custom one, else the column's.
  int default_style(SheetXml& x, int row, int col) {
    if (auto it = x.rows.find(row); it != x.rows.end()) {
      if (attr_text(it->second.tag, "customFormat") == "1") return to_int(attr_text(it->second.tag, "s"));
    }
    // The column definitions stand in the head of the sheet, ahead of the cells. Each col element
    // covers an inclusive range of columns, so min 2 and max 4 answers for columns 2, 3 and 4.
    // With no matching range the style is 0.
    XScan sc(x.head);
    XTag t;
    while (sc.next(t)) {
      if (t.local() != "col" || t.kind == XTag::End) continue;
      std::string_view tag = std::string_view(x.head).substr(t.begin, t.end - t.begin);
      if (to_int(attr_text(tag, "min")) <= col && col <= to_int(attr_text(tag, "max")))
        return to_int(attr_text(tag, "style"));
    }
    return 0;
  }

  // Writes the formula of a shared group's master out in every cell of the
  // group, so that the master can be overwritten.
  void unshare(SheetXml& x, int mrow, int mcol, const RawCell& master) {
    const std::string si = attr_text(master.formula_tag, "si");
    for (auto& [r, row] : x.rows)
      for (auto& [c, el] : row.cells) {
        if (r == mrow && c == mcol) continue;
        RawCell rc;
        if (!parse_cell(el, rc) || !rc.has_formula || attr_text(rc.formula_tag, "t") != "shared" ||
            attr_text(rc.formula_tag, "si") != si)
          continue;
        // The dependent's <f .../> (or <f ...></f>) becomes a plain formula.
        const std::string f = shift_formula(master.formula, r - mrow, c - mcol);
        std::size_t fb = el.find(rc.formula_tag);
        if (fb == std::string::npos) continue;
        std::size_t fe = fb + rc.formula_tag.size();
        // The second last character tells whether the element closes itself. If it does not, the
        // range to replace must also take in the closing tag, or that tag would be left over after
        // the new formula.
        if (rc.formula_tag[rc.formula_tag.size() - 2] != '/') {
          std::size_t close = el.find("</", fe);
          std::size_t gt = close == std::string::npos ? close : el.find('>', close);
          if (gt == std::string::npos) continue;
          fe = gt + 1;
        }
        // Takes the element name with its namespace prefix. For a tag that begins with x:f and a
        // space, the search stops at position 4 and the 3 characters after the bracket remain,
        // x:f.
        const std::string fq = rc.formula_tag.substr(1, rc.formula_tag.find_first_of(" \t\r\n/>", 1) - 1);
        // The text after the formula element is kept, so the stored result of the dependent cell
        // survives.
        el = el.substr(0, fb) + "<" + fq + ">" + escaped_utf8(f) + "</" + fq + ">" + el.substr(fe);
        row.touched = true;
      }
  }

  // Replaces the content of a cell but keeps its style; a cell that does not exist yet takes the
  // format of its row or column. An existing formula is lost, and if it is the master of a shared
  // group, unshare() must run before the cell is replaced, while the master's text is still at
  // hand.
  Status write_cell(std::size_t index, int row, int col, const CellValue& v, ValueKind kind) {
    if (!valid_cell(row, col)) return Status::BadCellReference;
    SheetXml* x = nullptr;
    if (Status s = sheet(index, &x); s != Status::Ok) return s;
    int style = 0;
    if (const std::string* el = x->find(row, col)) {
      RawCell rc;
      if (!parse_cell(*el, rc)) return Status::MalformedPart;
      style = rc.style;
      if (rc.has_formula) {
        formula_removed = true;
        // Only the master has both the ref attribute and the formula text. A dependent can be
        // overwritten without any effect on the rest of its group.
        if (attr_text(rc.formula_tag, "t") == "shared" && xattr(rc.formula_tag, "ref") && !rc.formula.empty())
          unshare(*x, row, col, rc);
      }
    } else {
      style = default_style(*x, row, col);
    }
    // A date is stored as a plain number, so only the number format makes it appear as one. A
    // format is derived only when the current one is not a date format, which lets a cell keep the
    // date layout it already has.
    if (kind != ValueKind::Plain && v.type == CellType::Number && have_styles &&
        !is_date_format(styles.format_code(style))) {
      const std::string code = kind == ValueKind::Date ? kDateCode : kDateTimeCode;
      if (Status s = styles.derive(style, nullptr, &code, &style); s != Status::Ok) return s;
    }
    SheetXml::Row& r = x->row(row);
    // An empty cell with style 0 carries no information, so its element is removed. With any other
    // style the element must stay, or the cell would lose its formatting.
    if (v.is_empty() && style == 0) {
      r.cells.erase(col);
    } else {
      r.cells[col] = make_cell(x->prefix, row, col, style, v);
    }
    touched.insert(index);
    values_changed = true;
    return Status::Ok;
  }

  // Builds the whole cell element. The prefix p is put directly before each element name, so it
  // must include its colon when it is not empty. With an empty prefix, row 5, column 3, style 2
  // and the number 42 give a c element with r C5, s 2 and a v element holding 42. Style 0 is the
  // default and is left out.
  static std::string make_cell(const std::string& p, int row, int col, int style, const CellValue& v) {
    std::string el = "<" + p + "c r=\"" + cell_ref(row, col) + "\"";
    if (style) el += " s=\"" + std::to_string(style) + "\"";
    switch (v.type) {
      case CellType::Empty: return el + "/>";
      case CellType::Number:
        // Infinity and NaN cannot be written as a number in a cell, so they become the error value
        // #NUM!.
        if (!std::isfinite(v.number)) return el + " t=\"e\"><" + p + "v>#NUM!</" + p + "v></" + p + "c>";
        return el + "><" + p + "v>" + number_text(v.number) + "</" + p + "v></" + p + "c>";
      case CellType::Boolean:
        return el + " t=\"b\"><" + p + "v>" + (v.boolean ? "1" : "0") + "</" + p + "v></" + p + "c>";
      case CellType::Error: return el + " t=\"e\"><" + p + "v>" + escaped(v.text, false) + "</" + p + "v></" + p + "c>";
      case CellType::Text:
        // Text is written inside the cell, so the shared strings part needs no change. Leading or
        // trailing blanks, for instance, can be lost on reading unless xml:space asks for them to
        // be kept.
        return el + " t=\"inlineStr\"><" + p + "is><" + p + "t" +
               (needs_preserve(v.text) ? " xml:space=\"preserve\"" : "") + ">" + escaped(v.text, false) + "</" + p +
               "t></" + p + "is></" + p + "c>";
    }
    return el + "/>";
  }

  // Turns the raw texts of a cell into a typed value, guided by its t attribute; without one of
  // the types tested here the value is read as a number.
  CellValue value_of(const RawCell& rc) const {
    const std::string& t = rc.type;
    if (t == "s") {
      std::size_t i = std::size_t(std::strtoul(rc.value.c_str(), nullptr, 10));
      // An index beyond the table, or a missing one, gives an empty value rather than an error.
      return rc.has_value && i < sst.size() ? CellValue::of_text(sst[i]) : CellValue{};
    }
    if (t == "inlineStr") return CellValue::of_text(latin1_of(rc.inline_text));
    if (t == "str") return CellValue::of_text(latin1_of(rc.value));
    if (t == "b") return CellValue::of_bool(rc.value == "1" || rc.value == "true");
    if (t == "e") return CellValue::error(latin1_of(rc.value));
    if (!rc.has_value) return {};
    char* end = nullptr;
    double n = std::strtod(rc.value.c_str(), &end);
    // The whole text must be a number. For 12abc the conversion stops at the a, so the result is
    // empty and not 12.
    if (!end || *end || !std::isfinite(n)) return {};
    return CellValue::of(n);
  }

  // The shown width of a cell, in characters of the default font.
  double shown(const RawCell& rc) const {
    CellValue v = value_of(rc);
    double w = 0;
    std::string code = have_styles ? styles.format_code(rc.style) : std::string();
    switch (v.type) {
      case CellType::Text: {
        std::size_t longest = 0, cur = 0;
        // Only the longest line counts, since a cell with line breaks shows its lines below each
        // other. The text is Latin-1, so one byte is one character.
        for (char ch : v.text) {
          if (ch == '\n') {
            longest = std::max(longest, cur);
            cur = 0;
          } else ++cur;
        }
        w = double(std::max(longest, cur));
        break;
      }
      case CellType::Number:
        // A date is measured by its layout and not by the stored number: 19 characters with a time
        // of day, 10 without. Other numbers are measured by their digits, with 2 characters more
        // when the format has a comma.
        if (is_date_format(code)) w = code.find('h') != std::string::npos ? 19 : 10;
        else w = double(number_text(v.number).size()) + (code.find(',') != std::string::npos ? 2 : 0);
        break;
      case CellType::Boolean: w = 5; break;
      case CellType::Error: w = double(v.text.size()); break;
      case CellType::Empty: return 0;
    }
    if (have_styles) {
      CellFont f = styles.font_of(rc.style);
      // The widths count characters of an 11 point font, and bold adds a tenth. A text of 20
      // characters in bold 22 point gives 20 * 2 * 1.1 = 44.
      w *= (f.size > 0 ? f.size / 11.0 : 1.0) * (f.bold ? 1.1 : 1.0);
    }
    return w;
  }
};

PackageEditor::PackageEditor() : d_(std::make_unique<Impl>()) {}
PackageEditor::~PackageEditor() = default;

// Judges a file by its first bytes and ignores its extension. Missing stands for any failure to
// open, not only an absent file; it is returned right after fopen, so open() can still take the
// reason from errno.
FileKind sniff_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return FileKind::Missing;
  unsigned char b[8] = {};
  std::size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  // Zip files start with PK and a pair of numbers: 3 and 4 for a first entry, 5 and 6 for an empty
  // archive, 7 and 8 for a split one. A file of fewer than 4 bytes cannot match.
  if (n >= 4 && b[0] == 'P' && b[1] == 'K' && (b[2] == 3 || b[2] == 5 || b[2] == 7) &&
      (b[3] == 4 || b[3] == 6 || b[3] == 8))
    return FileKind::Zip;
  static const unsigned char cfb[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (n == 8 && std::memcmp(b, cfb, 8) == 0) return FileKind::Compound;
  return FileKind::Other;
}

Status PackageEditor::open(const std::string& path, std::string* detail) {
  // The old state goes first, so a failed open leaves the editor closed, and unsaved edits of the
  // package that was open before are dropped.
  d_ = std::make_unique<Impl>();
  switch (sniff_file(path)) {
    case FileKind::Missing:
      if (detail) *detail = path + ": " + std::strerror(errno);
      return Status::IoError;
    case FileKind::Compound:
      if (detail) *detail = path + ": a compound document (an .xls workbook or an encrypted package)";
      return Status::NotAWorkbook;
    case FileKind::Other:
      if (detail) *detail = path + ": not a zip package";
      return Status::NotAWorkbook;
    case FileKind::Zip: break;
  }
  int err = 0;
  // ZIP_CHECKCONS asks libzip for stricter consistency checks, so a damaged archive is refused
  // here and not in the middle of an edit.
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) {
    if (detail) *detail = path + ": not a readable zip package";
    return Status::NotAWorkbook;
  }
  d_->zip = z;
  d_->path = path;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0) continue;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      if (detail) *detail = path + ": encrypted entries";
      // Replacing the Impl also closes the zip handle through its destructor, after which
      // is_open() is false.
      d_ = std::make_unique<Impl>();
      return Status::UnsupportedContent;
    }
    if (st.name) d_->names[lower(st.name)] = st.name;
  }
  Status s = d_->load_workbook(detail);
  if (s != Status::Ok) d_ = std::make_unique<Impl>();
  return s;
}

bool PackageEditor::is_open() const { return d_->zip != nullptr; }
const std::string& PackageEditor::path() const { return d_->path; }
std::size_t PackageEditor::sheet_count() const { return d_->sheets.size(); }
std::string PackageEditor::sheet_name(std::size_t i) const {
  return i < d_->sheets.size() ? d_->sheets[i].name : std::string();
}
int PackageEditor::sheet_index(std::string_view name) const {
  for (std::size_t i = 0; i < d_->sheets.size(); ++i)
    if (iequals(d_->sheets[i].name, name)) return int(i);
  return -1;
}
std::size_t PackageEditor::active_sheet() const { return d_->active; }

// The active tab is recorded in two places, the workbook view and the tabSelected mark of the
// sheets, and both have to change. If the old sheet kept its mark, two tabs would be selected
// together as a group.
Status PackageEditor::set_active_sheet(std::size_t index) {
  if (index >= d_->sheets.size()) return Status::NoSuchSheet;
  if (index == d_->active) return Status::Ok;
  // The workbook view's active tab, and the tab selection of the sheets.
  std::string& w = d_->workbook_xml;
  XScan sc(w);
  XTag t;
  while (sc.next(t)) {
    if (t.kind == XTag::End || t.local() != "workbookView") continue;
    std::string tag =
        xset_attr(std::string_view(w).substr(t.begin, t.end - t.begin), "activeTab", std::to_string(index));
    w.replace(t.begin, t.end - t.begin, tag);
    // The replacement may change the length of the text, so the scanner's positions no longer hold
    // and the loop must end here. The same goes for the sheet view below.
    break;
  }
  d_->workbook_changed = true;
  for (std::size_t i : {d_->active, index}) {
    SheetXml* x = nullptr;
    // A chart sheet has no worksheet part to edit, so it is passed over; the workbook view still
    // points to it.
    if (d_->sheet(i, &x) != Status::Ok) continue;
    XScan hs(x->head);
    XTag v;
    while (hs.next(v)) {
      if (v.kind == XTag::End || v.local() != "sheetView") continue;
      std::string tag = std::string(std::string_view(x->head).substr(v.begin, v.end - v.begin));
      tag = i == index ? xset_attr(tag, "tabSelected", "1") : xdrop_attr(tag, "tabSelected");
      x->head.replace(v.begin, v.end - v.begin, tag);
      break;
    }
    d_->touched.insert(i);
  }
  d_->active = index;
  return Status::Ok;
}

// Changes the name in the workbook part and in the defined names and worksheet formulas that refer
// to it. Names are kept in Latin-1, but formulas in the package are UTF-8, hence the two converted
// forms.
Status PackageEditor::rename_sheet(std::size_t index, std::string_view name) {
  if (index >= d_->sheets.size()) return Status::NoSuchSheet;
  {
    // The checks of the object model, against this package's other names.
    Workbook probe;
    for (std::size_t i = 0; i < d_->sheets.size(); ++i)
      if (i != index) (void)probe.add_sheet(d_->sheets[i].name);
    if (Status s = probe.check_sheet_name(name); s != Status::Ok) return s;
  }
  const std::string old_utf8 = latin1_to_utf8(d_->sheets[index].name);
  const std::string new_utf8 = latin1_to_utf8(name);
  if (old_utf8 == new_utf8) return Status::Ok;
  std::string& w = d_->workbook_xml;
  std::string out;
  XScan sc(w);
  XTag t;
  // The new text is put together in out: at marks the first byte of w not yet copied, and seen
  // counts sheet elements in the order in which load_workbook() stored them. The text of w stays
  // as it is until the scan has ended without error, because the scanner reads from it.
  std::size_t at = 0, seen = 0;
  while (sc.next(t)) {
    if (t.kind == XTag::End) continue;
    std::string_view tag = std::string_view(w).substr(t.begin, t.end - t.begin);
    if (t.local() == "sheet") {
      if (seen++ == index) {
        out.append(w, at, t.begin - at);
        out += xset_attr(tag, "name", escaped(name, true));
        at = t.end;
      }
    } else if (t.local() == "definedName" && t.kind == XTag::Start) {
      std::size_t after = 0;
      auto close = sc.close_of(t, &after);
      if (!close) return Status::MalformedPart;
      auto text = xunescape(std::string_view(w).substr(t.end, *close - t.end));
      if (!text) return Status::MalformedPart;
      out.append(w, at, t.end - at);
      out += escaped_utf8(rename_sheet_in_formula(*text, old_utf8, new_utf8));
      at = *close;
      sc.seek(after);
    }
  }
  if (sc.failed()) return Status::MalformedPart;
  out.append(w, at, std::string::npos);
  w = std::move(out);
  d_->workbook_changed = true;
  // Formulas of every worksheet that name the sheet.
  for (std::size_t i = 0; i < d_->sheets.size(); ++i) {
    SheetXml* x = nullptr;
    if (d_->sheets[i].part.empty()) continue;
    if (Status s = d_->sheet(i, &x); s != Status::Ok) return s;
    for (auto& [r, row] : x->rows)
      for (auto& [c, el] : row.cells) {
        // A cheap text test that spares parsing the many cells without a formula. It may let a few
        // others through, which the checks below sort out.
        if (el.find(":f") == std::string::npos && el.find("<f") == std::string::npos) continue;
        RawCell rc;
        // Dependents of a shared formula have no text of their own; they follow their master, so
        // changing the master is enough. Self-closing formula elements drop out here too, so the
        // next closing tag found below belongs to the formula.
        if (!parse_cell(el, rc) || !rc.has_formula || rc.formula.empty()) continue;
        const std::string f = rename_sheet_in_formula(rc.formula, old_utf8, new_utf8);
        if (f == rc.formula) continue;
        const std::size_t fb = el.find(rc.formula_tag);
        const std::size_t inner = fb + rc.formula_tag.size();
        const std::size_t close = el.find("</", inner);
        if (fb == std::string::npos || close == std::string::npos) continue;
        el = el.substr(0, inner) + escaped_utf8(f) + el.substr(close);
        row.touched = true;
        d_->touched.insert(i);
      }
  }
  d_->sheets[index].name = std::string(name);
  return Status::Ok;
}

Status PackageEditor::cell(std::size_t index, int row, int col, CellInfo* out) {
  if (!valid_cell(row, col)) return Status::BadCellReference;
  SheetXml* x = nullptr;
  if (Status s = d_->sheet(index, &x); s != Status::Ok) return s;
  *out = CellInfo{};
  int style = 0;
  if (const std::string* el = x->find(row, col)) {
    RawCell rc;
    if (!parse_cell(*el, rc)) return Status::MalformedPart;
    style = rc.style;
    out->value = d_->value_of(rc);
    if (rc.has_formula) out->formula = latin1_of(rc.formula);
  } else {
    // For a cell that does not exist, the format and font reported are those that a new cell would
    // take, the same choice that write_cell() makes.
    style = d_->default_style(*x, row, col);
  }
  if (d_->have_styles) {
    out->number_format = d_->styles.format_code(style);
    out->date = is_date_format(out->number_format);
    out->font = d_->styles.font_of(style);
  }
  return Status::Ok;
}

Status PackageEditor::set_cell(std::size_t index, int row, int col, const CellValue& v, ValueKind kind) {
  return d_->write_cell(index, row, col, v, kind);
}

// Gives the cell a style that differs from its current one only in the font. The value and any
// formula stay, so neither a recalculation nor the removal of the calculation chain is requested.
// A cell that does not exist is created empty to carry the style.
Status PackageEditor::set_font(std::size_t index, int row, int col, const FontChange& f) {
  if (!valid_cell(row, col)) return Status::BadCellReference;
  if (!d_->have_styles) return Status::UnsupportedContent;
  SheetXml* x = nullptr;
  if (Status s = d_->sheet(index, &x); s != Status::Ok) return s;
  const std::string* el = x->find(row, col);
  int style = 0;
  RawCell rc;
  if (el) {
    if (!parse_cell(*el, rc)) return Status::MalformedPart;
    style = rc.style;
  } else {
    style = d_->default_style(*x, row, col);
  }
  int derived = style;
  if (Status s = d_->styles.derive(style, &f, nullptr, &derived); s != Status::Ok) return s;
  SheetXml::Row& r = x->row(row);
  if (el) {
    std::string& cur = r.cells[col];
    const std::string tag(cell_start_tag(cur));
    // Only the start tag is rebuilt; everything behind it is taken over unchanged.
    cur = xset_attr(tag, "s", std::to_string(derived)) + cur.substr(tag.size());
  } else {
    r.cells[col] = Impl::make_cell(x->prefix, row, col, derived, CellValue{});
  }
  d_->touched.insert(index);
  return Status::Ok;
}

// Empties the sheet but keeps its row entries, and with them the row's own attributes. Formulas
// must be noticed before the cells are cleared, as save_as() can no longer find out that there
// were any.
Status PackageEditor::clear(std::size_t index) {
  SheetXml* x = nullptr;
  if (Status s = d_->sheet(index, &x); s != Status::Ok) return s;
  for (auto& [r, row] : x->rows) {
    for (const auto& [c, el] : row.cells)
      if (el.find("<f") != std::string::npos || el.find(":f") != std::string::npos) d_->formula_removed = true;
    if (!row.cells.empty()) row.touched = true;
    row.cells.clear();
  }
  d_->touched.insert(index);
  d_->values_changed = true;
  return Status::Ok;
}

// Works in three steps: measure the widest cell of each column, split the existing column
// definitions into intervals, then give each measured column an interval of its own. Columns
// without visible content are left as they are, and if there are none with content the sheet is
// not marked as changed.
Status PackageEditor::fit_columns(std::size_t index, int first, int last) {
  if (first < 1 || last > kMaxCols || first > last) return Status::BadCellReference;
  SheetXml* x = nullptr;
  if (Status s = d_->sheet(index, &x); s != Status::Ok) return s;
  std::map<int, double> want;
  for (const auto& [r, row] : x->rows)
    for (auto it = row.cells.lower_bound(first); it != row.cells.end() && it->first <= last; ++it) {
      RawCell rc;
      // A cell that cannot be parsed is ignored for the measurement and does not stop the whole
      // operation.
      if (!parse_cell(it->second, rc)) continue;
      const double w = d_->shown(rc);
      if (w > 0) want[it->first] = std::max(want[it->first], w);
    }
  if (want.empty()) return Status::Ok;
  // The <cols> element as intervals of equal columns.
  struct Interval {
    int min, max;
    std::string tag;  // the <col .../> element
  };
  std::vector<Interval> cols;
  std::string& h = x->head;
  std::size_t cols_begin = std::string::npos, cols_end = std::string::npos;
  {
    XScan sc(h);
    XTag t;
    while (sc.next(t)) {
      if (t.local() == "cols" && t.kind == XTag::Start) {
        cols_begin = t.begin;
        std::size_t after = 0;
        if (!sc.close_of(t, &after)) return Status::MalformedPart;
        cols_end = after;
        // The view starts at the beginning of h and the scan at t.end, so the positions found are
        // positions in h and can be used on it directly.
        XScan in(std::string_view(h).substr(0, after), t.end);
        XTag c;
        while (in.next(c)) {
          if (c.local() != "col" || c.kind == XTag::End) continue;
          std::string tag(std::string_view(h).substr(c.begin, c.end - c.begin));
          if (c.kind == XTag::Start) {  // <col ...></col>
            // The separate closing tag is dropped, so the start tag is made self-closing and each
            // interval holds a complete element.
            tag.pop_back();
            tag += "/>";
          }
          cols.push_back({to_int(attr_text(tag, "min")), to_int(attr_text(tag, "max")), tag});
        }
        break;
      }
      if (t.local() == "sheetData") break;
    }
  }
  for (const auto& entry : want) {
    // Plain copies: lambdas below capture them (clang 14 cannot capture a
    // structured binding).
    const auto col = entry.first;
    const auto w = entry.second;
    // Adds room for the cell margins and rounds to two decimals: 10 characters give 11.7. The file
    // format allows at most 255.
    const double width = std::min(255.0, std::round((w + 1.7) * 100) / 100);
    auto it =
        std::find_if(cols.begin(), cols.end(), [&](const Interval& iv) { return iv.min <= col && col <= iv.max; });
    std::string base;
    if (it != cols.end()) {
      // A definition without a width gives 0 here, so it counts as too narrow.
      const double cur = std::atof(attr_text(it->tag, "width").c_str());
      if (cur >= width && attr_text(it->tag, "hidden") != "1") continue;
      base = it->tag;
      // The interval is cut into up to three pieces, and the outer ones keep all their other
      // attributes. Widening column 3 of the interval 1 to 5 first inserts 4 to 5, then 1 to 2
      // before it; the + 1 moves it back to 4 to 5, so column 3 is inserted between them and the
      // order stays ascending.
      Interval keep = *it;
      it = cols.erase(it);
      if (keep.max > col)
        it = cols.insert(
            it, {col + 1, keep.max,
                 xset_attr(xset_attr(keep.tag, "min", std::to_string(col + 1)), "max", std::to_string(keep.max))});
      if (keep.min < col)
        it =
            cols.insert(
                it, {keep.min, col - 1,
                     xset_attr(xset_attr(keep.tag, "min", std::to_string(keep.min)), "max", std::to_string(col - 1))}) +
            1;
    } else {
      // With 7 characters the width is 8.7 and no definition is added; with 8 it is 9.7 and one is
      // needed.
      if (width <= 9.14) continue;  // the default width already shows it
      base = "<" + x->prefix + "col/>";
      it = std::find_if(cols.begin(), cols.end(), [&](const Interval& iv) { return iv.min > col; });
    }
    std::string tag = xset_attr(xset_attr(base, "min", std::to_string(col)), "max", std::to_string(col));
    tag = xset_attr(xset_attr(tag, "width", number_text(width)), "customWidth", "1");
    tag = xset_attr(tag, "bestFit", "1");
    cols.insert(it, {col, col, tag});
  }
  std::string body = "<" + x->prefix + "cols>";
  for (const Interval& iv : cols) body += iv.tag;
  body += "</" + x->prefix + "cols>";
  if (cols_begin != std::string::npos) {
    h.replace(cols_begin, cols_end - cols_begin, body);
  } else {
    // The schema places the column definitions directly before sheetData, so a new cols element
    // goes there.
    const std::size_t sd = h.rfind("<" + x->prefix + "sheetData");
    if (sd == std::string::npos) return Status::MalformedPart;
    h.insert(sd, body);
  }
  d_->touched.insert(index);
  return Status::Ok;
}

bool PackageEditor::modified() const { return d_->workbook_changed || !d_->touched.empty() || d_->styles.changed(); }

namespace {

// The dimension of a sheet after the edits.
void update_dimension(SheetXml& x) {
  int r0 = 0, r1 = 0, c0 = 0, c1 = 0;
  for (const auto& [r, row] : x.rows) {
    if (row.cells.empty()) continue;
    if (!r0) r0 = r;
    r1 = r;
    const int a = row.cells.begin()->first, b = row.cells.rbegin()->first;
    c0 = c0 ? std::min(c0, a) : a;
    c1 = std::max(c1, b);
  }
  const std::string ref = r0 ? range_ref(Range{r0, c0, r1, c1}) : std::string("A1");
  XScan sc(x.head);
  XTag t;
  while (sc.next(t)) {
    // The dimension element comes before the cell data, so there is nothing to find beyond this
    // point. A sheet without one does not get one.
    if (t.local() == "sheetData") return;
    if (t.local() != "dimension" || t.kind == XTag::End) continue;
    std::string tag = xset_attr(std::string_view(x.head).substr(t.begin, t.end - t.begin), "ref", ref);
    x.head.replace(t.begin, t.end - t.begin, tag);
    return;
  }
}

// Sets fullCalcOnLoad on the workbook's calculation properties, adding
// them where the schema puts them when the workbook has none.
void full_calc_on_load(std::string& w) {
  XScan sc(w);
  XTag t;
  std::size_t insert_at = std::string::npos;
  std::string prefix;
  static const char* after_calc[] = {"oleSize",        "customWorkbookViews", "pivotCaches",
                                     "smartTagPr",     "smartTagTypes",       "webPublishing",
                                     "fileRecoveryPr", "webPublishObjects",   "extLst"};
  while (sc.next(t)) {
    if (t.local() == "workbook" && t.kind == XTag::Start) prefix = std::string(t.prefix());
    if (t.kind != XTag::End && t.local() == "calcPr") {
      std::string tag = xset_attr(std::string_view(w).substr(t.begin, t.end - t.begin), "fullCalcOnLoad", "1");
      w.replace(t.begin, t.end - t.begin, tag);
      return;
    }
    // The first element that must follow calcPr fixes the place, but the scan goes on, as a calcPr
    // found later is changed in place instead. When none of these elements exists, the closing tag
    // of the workbook is the place.
    if (insert_at == std::string::npos && t.kind != XTag::End)
      for (const char* a : after_calc)
        if (t.local() == a) insert_at = t.begin;
    if (insert_at == std::string::npos && t.kind == XTag::End && t.local() == "workbook") insert_at = t.begin;
  }
  if (insert_at != std::string::npos) w.insert(insert_at, "<" + prefix + "calcPr fullCalcOnLoad=\"1\"/>");
}

// Removes the elements (of this local name) whose attribute holds a value.
void drop_elements(std::string& xml, std::string_view local, std::string_view attr, std::string_view value) {
  XScan sc(xml);
  XTag t;
  while (sc.next(t)) {
    if (t.local() != local || t.kind != XTag::Empty) continue;
    std::string_view tag = std::string_view(xml).substr(t.begin, t.end - t.begin);
    auto v = xattr(tag, attr);
    if (v && iequals(*v, value)) {
      xml.erase(t.begin, t.end - t.begin);
      sc.seek(t.begin);
    }
  }
}

}  // namespace

Status PackageEditor::save(std::string* detail) { return save_as(d_->path, detail); }

// Applies the pending consequences of the edits, gathers the changed parts, writes the new package
// from the one at path and then reopens the result. The preparation only repeats itself when it is
// run again, so a failed save can be tried once more.
Status PackageEditor::save_as(const std::string& target, std::string* detail) {
  Impl& d = *d_;
  if (!d.zip) return Status::IoError;
  // The parts to write.
  std::map<std::string, std::string> parts;  // entry name -> bytes
  if (d.formula_removed) {
    // A chain that still lists a cell without a formula makes a spreadsheet program report a
    // damaged file, whereas a missing chain is simply rebuilt. The relationship and the content
    // type entry must go along with the part, or they would point to nothing.
    for (auto it = d.wb_rels.begin(); it != d.wb_rels.end();) {
      if (it->second.type == "calcChain") {
        d.removed.insert(it->second.target);
        drop_elements(d.wb_rels_xml, "Relationship", "Id", it->first);
        drop_elements(d.content_types, "Override", "PartName", "/" + it->second.target);
        d.wb_rels_changed = d.content_types_changed = true;
        it = d.wb_rels.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (d.values_changed) {
    full_calc_on_load(d.workbook_xml);
    d.workbook_changed = true;
  }
  // Uses the spelling of the existing entry, so that a part referred to in different case replaces
  // that entry instead of being added beside it.
  auto name_of = [&](const std::string& part) {
    auto it = d.names.find(lower(part));
    return it == d.names.end() ? part : it->second;
  };
  if (d.workbook_changed) parts[name_of(d.workbook_part)] = d.workbook_xml;
  if (d.wb_rels_changed) parts[name_of(d.wb_rels_part)] = d.wb_rels_xml;
  if (d.content_types_changed) parts[name_of("[Content_Types].xml")] = d.content_types;
  if (d.styles.changed()) parts[name_of(d.styles_part)] = d.styles.serialize();
  for (std::size_t i : d.touched) {
    SheetXml& x = d.loaded.at(i);
    // Must come before serialize(), because it edits the head of the sheet that is written out.
    update_dimension(x);
    parts[name_of(d.sheets[i].part)] = x.serialize();
  }

  std::set<std::string> removed;
  for (const std::string& r : d.removed) removed.insert(name_of(r));
  if (Status s = write_patched_zip(d.path, target, parts, removed, detail); s != Status::Ok) return s;
  // Go on with the written package.
  std::string keep_detail;
  PackageEditor fresh;
  // If this fails, the target has already been written, but the editor keeps its previous state
  // with the edits still pending.
  if (Status s = fresh.open(target, &keep_detail); s != Status::Ok) {
    if (detail) *detail = "reading back " + target + ": " + keep_detail;
    return s;
  }
  // Done last because save() passes the path held by the old state as the target; that string and
  // the reference d end with it.
  d_ = std::move(fresh.d_);
  return Status::Ok;
}

}  // namespace vt::wb

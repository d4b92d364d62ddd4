// Pieces shared by the writer's parts, the streaming path and the reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vt/workbook/status.h"
#include "vt/workbook/workbook.h"

namespace vt::wb::detail {

// --- XML text ---------------------------------------------------------
// Appends Latin-1 text as UTF-8 with the XML escapes of element content
// (attr=true also escapes quotes, tabs and line ends).  Characters XML 1.0
// cannot carry, and a literal "_xHHHH_", are written in the package's
// _xHHHH_ form so that they read back unchanged.
void put_text(std::string& out, std::string_view latin1, bool attr = false);
// Same for text that is already UTF-8/ASCII (names the library made).
void put_ascii(std::string& out, std::string_view ascii, bool attr = false);
// A double as the shortest text that reads back as the same double.
void put_number(std::string& out, double v);
std::string number_text(double v);
// Undoes the _xHHHH_ form (UTF-8 in, UTF-8 out).
std::string unescape_x(std::string_view utf8);

inline const char* kXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline const char* kNsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* kNsRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const char* kNsPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";

// --- shared strings ----------------------------------------------------
class SharedStrings {
 public:
  std::uint32_t index(const std::string& latin1);
  const std::vector<const std::string*>& in_order() const { return order_; }
  std::size_t references() const { return refs_; }
  bool empty() const { return order_.empty(); }

 private:
  std::unordered_map<std::string, std::uint32_t> map_;
  std::vector<const std::string*> order_;
  std::size_t refs_ = 0;
};

// --- styles table as the styles part numbers it ---------------------------
// Maps the workbook's style ids to cellXfs indices and holds the
// de-duplicated fonts, fills, borders and number formats.
struct StyleTable {
  std::vector<Font> fonts;
  std::vector<Fill> fills;  // 0 none, 1 gray125 (required by the format)
  std::vector<Border> borders;
  std::vector<std::pair<int, std::string>> numfmts;  // custom id -> code
  struct Xf {
    int font, fill, border, numfmt;
    Alignment align;
  };
  std::vector<Xf> xfs;  // index = StyleId
  std::vector<int> dxf_unused;
};
StyleTable build_style_table(const Workbook& wb);
// The numFmtId of a code (built-in id when it is one, else a custom id).
int numfmt_id(const std::string& code, std::vector<std::pair<int, std::string>>& custom);

// --- worksheet rows --------------------------------------------------------
// Appends <row ...>...</row> for one row; strings go to `sst` or, when it is
// null, inline.
void put_row(std::string& out, const Worksheet::RowRecord& row, SharedStrings* sst);
// Whether a text needs xml:space="preserve" on its <t>.
bool needs_preserve(const std::string& s);

}  // namespace vt::wb::detail

namespace vt::wb {

// The caption of a data field (its own, or "<function> de <field>").
std::string pivot_data_caption(const PivotDataField& d, const PivotCacheField& f, const PivotLabels& l);
// Whether an item (a value of a field shown with number format `fmt`) is
// the one a definition names (by its shown text, regardless of case, or
// by its number).
bool pivot_item_matches(const CellValue& v, const std::string& fmt, const std::string& name);

// The spool file of a streamed sheet: its <row> elements, in order.
class SheetSpool {
 public:
  SheetSpool() = default;
  ~SheetSpool();
  SheetSpool(const SheetSpool&) = delete;
  SheetSpool& operator=(const SheetSpool&) = delete;
  Status open();
  Status append(const std::string& bytes);
  Status finish();  // flushes; the file stays readable
  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }

 private:
  std::string path_;
  std::FILE* f_ = nullptr;
  std::uint64_t size_ = 0;
  std::string buf_;
};

}  // namespace vt::wb

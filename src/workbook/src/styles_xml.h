// The styles part held for editing: the number formats, fonts and cell
// formats as their own elements; new fonts and cell formats are derived
// from existing ones and appended, nothing existing is changed.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vt/workbook/package_editor.h"
#include "vt/workbook/status.h"

namespace vt::wb::detail {

class StylesXml {
 public:
  Status parse(std::string bytes);
  bool changed() const { return changed_; }
  std::string serialize() const;

  std::size_t xf_count() const { return xfs_.items.size(); }
  // The number format code of a cell format ("" for General).
  std::string format_code(int xf) const;
  CellFont font_of(int xf) const;
  // A cell format like `xf` with the font changed and/or the number format
  // set (null: unchanged).  Equal requests answer the same index.
  Status derive(int xf, const FontChange* font, const std::string* numfmt, int* out);

 private:
  struct Section {
    bool present = false;
    std::size_t begin = 0, end = 0;  // the whole section in bytes_
    std::string start_tag;
    std::string prefix;
    std::vector<std::string> items;
  };
  Status section(std::string_view local, Section& s);
  int attr_int(const std::string& el, std::string_view name) const;
  int numfmt_id(const std::string& code);

  std::string bytes_;
  std::size_t root_end_ = 0;  // just after the styleSheet start tag
  std::string root_prefix_;
  Section numfmts_, fonts_, xfs_;
  std::map<int, std::string> codes_;  // custom number formats (Latin-1)
  std::map<std::string, int> derived_;
  bool changed_ = false;
};

}  // namespace vt::wb::detail

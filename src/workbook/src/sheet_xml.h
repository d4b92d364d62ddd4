// A worksheet part held for editing: the bytes before and after the rows
// as they were, and each row's cells as their own XML elements.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "vt/workbook/status.h"

namespace vt::wb::detail {

struct SheetXml {
  struct Row {
    std::string tag;                   // the row's start tag as written (or rebuilt)
    std::map<int, std::string> cells;  // column -> the whole <c> element
    std::string other;                 // other children of the row (kept after the cells)
    bool touched = false;
  };
  std::string head;    // everything up to and including the sheetData start tag
  std::string tail;    // the sheetData end tag and everything after it
  std::string prefix;  // the elements' namespace prefix ("" or "x:")
  std::map<int, Row> rows;

  Status parse(std::string_view bytes);
  std::string serialize() const;
  // The cell element, or null.
  const std::string* find(int row, int col) const;
  // The row (made, with a plain start tag, when missing), marked touched.
  Row& row(int r);
};

// What a <c> element holds.
struct RawCell {
  std::string type;  // the t attribute
  int style = 0;     // the s attribute
  bool has_value = false;
  std::string value;        // the <v> text (unescaped, UTF-8)
  std::string inline_text;  // the <is> text (UTF-8)
  bool has_formula = false;
  std::string formula;      // the <f> text (UTF-8)
  std::string formula_tag;  // the <f> start tag as written
};
bool parse_cell(std::string_view element, RawCell& out);
// The cell element's start tag (up to its '>').
std::string_view cell_start_tag(std::string_view element);

}  // namespace vt::wb::detail

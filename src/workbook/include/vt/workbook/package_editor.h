// Editing an existing .xlsx package in place.
//
// The editor reads the package's workbook, relationships, styles and
// shared strings, and each worksheet when it is first touched.  Saving
// rewrites only the parts that an edit changed, byte for byte as they were
// everywhere else in the part: every other part (drawings, charts, pivot
// tables and caches, comments, tables, themes, macros, custom XML) is
// copied from the old package unchanged, and inside an edited sheet the
// rows and cells that were not edited keep their own XML.  Cell styles are
// never replaced: a changed font or number format makes a new cell format
// derived from the cell's own (its fill, borders, alignment and protection
// stay).  New texts are written as inline strings, so the shared strings
// part is never rewritten, and a text that begins with "=" stays text.
//
// When an edit overwrites a formula, the calculation chain (a cache that
// spreadsheet programs rebuild) is dropped, a shared formula whose master
// cell is overwritten is written out in full in the cells that shared it,
// and the workbook is marked for a full recalculation when it is opened.
//
// Text is Latin-1 (UTF-8 in the package).  Rows and columns count from 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vt/workbook/status.h"
#include "vt/workbook/workbook.h"

namespace vt::wb {

// The font of a cell as its format gives it.  `rgb` is 0xRRGGBB (black
// when the format names none, or names a theme colour of the text).
struct CellFont {
  std::string name = "Calibri";
  double size = 11;
  bool bold = false;
  bool italic = false;
  std::uint32_t rgb = 0;
};

struct CellInfo {
  CellValue value;            // cached result for a formula
  std::string formula;        // without "=", empty when none
  std::string number_format;  // the code, "" for General
  bool date = false;          // the number format shows a date or time
  CellFont font;
};

// A change of a cell's font; unset members stay as they are.
struct FontChange {
  std::optional<std::string> name;  // Latin-1
  std::optional<double> size;
  std::optional<bool> bold;
  std::optional<std::uint32_t> rgb;
};

enum class ValueKind : std::uint8_t { Plain, Date, DateTime };

class PackageEditor {
 public:
  PackageEditor();
  ~PackageEditor();
  PackageEditor(const PackageEditor&) = delete;
  PackageEditor& operator=(const PackageEditor&) = delete;

  // Opens a package.  NotAWorkbook for a file that is no zip package of a
  // workbook (an .xls, an .xlsb), UnsupportedContent for one this editor
  // cannot write back (an encrypted or strict package), IoError when the
  // file cannot be read.
  Status open(const std::string& path, std::string* detail = nullptr);
  bool is_open() const;
  const std::string& path() const;

  std::size_t sheet_count() const;
  std::string sheet_name(std::size_t index) const;  // Latin-1
  int sheet_index(std::string_view latin1) const;   // regardless of case; -1 when none
  std::size_t active_sheet() const;
  Status set_active_sheet(std::size_t index);
  // Renames a sheet (the name checked as Workbook::check_sheet_name does);
  // defined names and formulas of every sheet that name the old sheet are
  // changed with it.
  Status rename_sheet(std::size_t index, std::string_view latin1);

  // The cell as it stands (edits included).  A cell with nothing in it
  // answers an empty value with the font of its format.
  Status cell(std::size_t sheet, int row, int col, CellInfo* out);
  // Writes a value, keeping the cell's format.  A date or datetime value
  // (its serial number) gets a date format when the cell's format shows
  // none.  An empty value leaves the cell blank (its format stays).
  Status set_cell(std::size_t sheet, int row, int col, const CellValue& v, ValueKind kind = ValueKind::Plain);
  Status set_font(std::size_t sheet, int row, int col, const FontChange& f);
  // Removes every cell of the sheet (values and formats); rows, columns and
  // everything else of the sheet stay.
  Status clear(std::size_t sheet);
  // Widens columns first..last to the longest value shown in them (never
  // narrows one), as "fit width" does.
  Status fit_columns(std::size_t sheet, int first, int last);

  bool modified() const;
  // Writes the package back over its file (a temporary file beside it,
  // renamed over it when complete; the old file stays when anything fails).
  Status save(std::string* detail = nullptr);
  // Writes the edited package to another file (same rules); the editor
  // goes on with that file as its own.
  Status save_as(const std::string& path, std::string* detail = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// Whether the file's first bytes are those of a zip package, of a compound
// document (.xls and encrypted packages), or neither.
enum class FileKind : std::uint8_t { Missing, Zip, Compound, Other };
FileKind sniff_file(const std::string& path);

}  // namespace vt::wb

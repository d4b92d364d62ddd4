// The workbook object model: a workbook of worksheets, cells with values,
// formulas and styles, row and column properties, merged ranges, frozen
// panes, AutoFilter, defined names, comments, and pivot caches and tables.
//
// Text is Latin-1 everywhere in this interface (the writer converts it to
// UTF-8, the reader back).  Rows and columns count from 1 (see cellref.h).
//
// A worksheet is either held in memory (cells can be set in any order, read
// back and changed) or streamed: its cells must be set row by row in
// ascending order; when a cell of a later row is set, the rows before it are
// written out to a spool file in the private temporary folder and no longer
// kept, so memory does not grow with the number of rows.  Everything else of
// a streamed sheet (columns, frozen panes, AutoFilter, merges, names) can be
// set at any time before the workbook is saved.
//
// Saving and reading: see xlsx.h (the .xlsx package) and legacyformats.h (XLS, XL5,
// WK1, WKS).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/date.h"
#include "vt/workbook/cellref.h"
#include "vt/workbook/pivot.h"
#include "vt/workbook/status.h"
#include "vt/workbook/style.h"

namespace vt::wb {

enum class CellType : std::uint8_t { Empty, Number, Text, Boolean, Error };

// A plain value: what a cell shows, or what a formula last computed.
struct CellValue {
  CellType type = CellType::Empty;
  double number = 0;
  bool boolean = false;
  std::string text;  // Text: Latin-1; Error: the code ("#N/A", "#DIV/0!"...)

  static CellValue empty() { return {}; }
  static CellValue of(double n) { return {CellType::Number, n, false, {}}; }
  static CellValue of_text(std::string latin1) { return {CellType::Text, 0, false, std::move(latin1)}; }
  static CellValue of_bool(bool b) { return {CellType::Boolean, 0, b, {}}; }
  static CellValue error(std::string code) { return {CellType::Error, 0, false, std::move(code)}; }
  bool is_empty() const { return type == CellType::Empty; }
  bool operator==(const CellValue&) const = default;
};

struct Cell {
  CellValue value;      // the value, or the cached result of the formula
  std::string formula;  // A1 notation without the leading "="; empty: no formula
  StyleId style = kDefaultStyle;
  bool operator==(const Cell&) const = default;
};

enum class SheetMode : std::uint8_t { InMemory, Streaming };

struct Comment {
  int row = 1;
  int col = 1;
  std::string text;    // Latin-1, may hold line ends
  std::string author;  // Latin-1
};

struct ColumnProps {
  double width = 0;  // characters of the default font; 0: the default width
  bool hidden = false;
  int outline_level = 0;  // 0..7
  StyleId style = kDefaultStyle;
  bool operator==(const ColumnProps&) const = default;
};

struct RowProps {
  double height = 0;  // points; 0: the default height
  bool hidden = false;
  int outline_level = 0;  // 0..7
  bool operator==(const RowProps&) const = default;
};

class Workbook;
class SheetSpool;

class Worksheet {
 public:
  ~Worksheet();
  Worksheet(const Worksheet&) = delete;
  Worksheet& operator=(const Worksheet&) = delete;

  const std::string& name() const { return name_; }
  SheetMode mode() const { return mode_; }

  // --- cells ---------------------------------------------------------
  // Each answers BadCellReference for a cell outside the sheet, BadStyle for
  // a foreign style id, RowOutOfOrder on a streamed sheet for a row already
  // written out, TempFileError/IoError when the spool file fails.
  Status set(int row, int col, Cell cell);
  Status set_number(int row, int col, double n, StyleId style = kDefaultStyle);
  Status set_text(int row, int col, std::string_view latin1, StyleId style = kDefaultStyle);
  Status set_bool(int row, int col, bool b, StyleId style = kDefaultStyle);
  // A date or datetime as its serial number; the style should carry a date
  // format.  An empty date, or one before 1900, leaves the cell blank (styled).
  Status set_date(int row, int col, Date d, StyleId style = kDefaultStyle);
  Status set_datetime(int row, int col, DateTime t, StyleId style = kDefaultStyle);
  // A formula in A1 notation (a leading "=" is allowed and dropped) with its
  // cached result, which readers that do not compute show.
  Status set_formula(int row, int col, std::string_view a1, CellValue cached = {}, StyleId style = kDefaultStyle);
  // An empty cell that carries a style (borders, fill).
  Status set_blank(int row, int col, StyleId style);

  // The cell, or nullptr when it holds nothing or, on a streamed sheet, was
  // already written out.
  const Cell* cell(int row, int col) const;
  // The used area (rows and columns holding a cell), nullopt when none.
  // Streamed sheets count the rows already written out too.
  std::optional<Range> used_range() const;
  // Visits every cell held in memory, row by row, column by column.
  void for_each_cell(const std::function<void(int row, int col, const Cell&)>& f) const;

  // --- rows and columns ----------------------------------------------
  // On a streamed sheet row properties must be set before the row is
  // written out (RowOutOfOrder otherwise).
  Status set_row(int row, RowProps props);
  Status set_row_outline_level(int row, int level);
  Status set_row_hidden(int row, bool hidden);
  // Columns first..last (inclusive).
  Status set_columns(int first, int last, ColumnProps props);
  Status set_column_width(int first, int last, double width);
  Status set_column_hidden(int first, int last, bool hidden);
  // Sets the widths of columns first..last from the longest text shown in
  // them (numbers and dates by their formats), as a spreadsheet's "fit
  // width" does; columns with nothing keep theirs.  On a sheet held in
  // memory only the cells of rows first_row..last_row count; a streamed
  // sheet measures every cell written so far (rows already written out
  // are no longer at hand).
  Status autofit_columns(int first, int last, int first_row = 1, int last_row = kMaxRows);
  // The width "fit width" gives a cell of this sheet (characters).
  double shown_width(const Cell& c) const;
  const RowProps* row_props(int row) const;
  ColumnProps column_props(int col) const;
  // Whether an outline summary sits below its detail rows (default true).
  void set_outline_summary_below(bool below) { summary_below_ = below; }

  // --- sheet features -------------------------------------------------
  Status merge(const Range& r);  // BadRange when it overlaps an earlier merge
  // Freezes the rows above `row` and the columns left of `col` (the cell is
  // the top-left cell of the scrolling part, as selecting it and freezing
  // panes does).  freeze(1, 1) removes the freeze.
  Status freeze(int row, int col);
  std::optional<CellPos> frozen_at() const { return freeze_; }
  Status set_autofilter(const Range& r);
  std::optional<Range> autofilter() const { return autofilter_; }
  // A comment (note) on a cell; a second one on the same cell replaces it.
  Status add_comment(int row, int col, std::string_view text, std::string_view author = "");
  const std::vector<Comment>& comments() const { return comments_; }
  // The selected (active) cell of the sheet's view; default A1.
  Status select(int row, int col);
  bool tab_selected = false;  // set by the workbook for its active sheet

  // --- for the writer --------------------------------------------------
  struct RowRecord {
    int row;
    RowProps props;
    std::vector<std::pair<int, Cell>> cells;  // column order
  };
  const std::map<int, ColumnProps>& columns() const { return cols_; }
  const std::vector<Range>& merges() const { return merges_; }
  CellPos selected_cell() const { return selected_; }
  bool outline_summary_below() const { return summary_below_; }
  int max_row_outline_level() const { return max_outline_; }
  // Rows kept in memory (all of them for an in-memory sheet; the row not
  // yet written out for a streamed one).
  std::vector<RowRecord> rows_in_memory() const;
  SheetSpool* spool() const { return spool_.get(); }
  // Bytes of rows written out to the spool file so far (streamed sheets).
  std::uint64_t spooled_bytes() const;
  Status finish_streaming();  // writes out the last row; called by the writer

 private:
  friend class Workbook;
  Worksheet(Workbook* wb, std::string name, SheetMode mode);
  Status check_cell(int row, int col, StyleId style);
  Status flush_before(int row);
  void note_width(int col, const Cell& c);

  Workbook* wb_;
  std::string name_;
  SheetMode mode_;
  std::map<int, std::map<int, Cell>> cells_;
  std::map<int, RowProps> row_props_;
  std::map<int, ColumnProps> cols_;
  std::map<int, double> text_width_;  // longest shown text per column, in characters
  std::vector<Range> merges_;
  std::vector<Comment> comments_;
  std::optional<CellPos> freeze_;
  std::optional<Range> autofilter_;
  CellPos selected_;
  bool summary_below_ = true;
  // streaming
  std::unique_ptr<SheetSpool> spool_;
  int max_outline_ = 0;
  int written_up_to_ = 0;  // last row written out (streamed sheets)
  int min_row_ = 0, max_row_ = 0, min_col_ = 0, max_col_ = 0;
};

// A defined name.  `sheet` empty: workbook-level; otherwise the name is local
// to that sheet (a sheet-level name such as "rango_tabla").
struct DefinedName {
  std::string name;       // Latin-1
  std::string sheet;      // scope, Latin-1; empty for the workbook
  std::string refers_to;  // formula without "=", e.g. 'Datos'!$A$1:$C$10
  bool hidden = false;
};

class Workbook {
 public:
  Workbook();
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;

  // --- sheets ----------------------------------------------------------
  // Checks a sheet name as a spreadsheet does: not empty, at most 31
  // characters, none of [ ] : * ? / \ nor a control character, not starting
  // or ending with an apostrophe, and no other sheet of this workbook with
  // the same name regardless of case (Latin-1 letter case).  `except` is a
  // sheet index that does not count (for renames); -1 for none.
  Status check_sheet_name(std::string_view latin1, int except = -1) const;
  // Adds a sheet at the end (or before position `pos`, 0-based).  A bad name
  // is refused with its status and nothing is added; callers with a default
  // name try it next.  On success *out, when given, is the new sheet (its
  // address stays valid while the workbook lives).
  Status add_sheet(std::string_view latin1, SheetMode mode = SheetMode::InMemory, Worksheet** out = nullptr);
  Status insert_sheet(std::size_t pos, std::string_view latin1, SheetMode mode = SheetMode::InMemory,
                      Worksheet** out = nullptr);
  Status rename_sheet(std::size_t index, std::string_view latin1);
  std::size_t sheet_count() const { return sheets_.size(); }
  Worksheet& sheet(std::size_t index) { return *sheets_.at(index); }
  const Worksheet& sheet(std::size_t index) const { return *sheets_.at(index); }
  // By name, regardless of case; nullptr when none.
  Worksheet* find_sheet(std::string_view latin1);
  const Worksheet* find_sheet(std::string_view latin1) const;
  int sheet_index(std::string_view latin1) const;  // -1 when none
  // The sheet shown when the file is opened (0-based); default 0.
  Status set_active_sheet(std::size_t index);
  std::size_t active_sheet() const { return active_; }

  // --- styles ----------------------------------------------------------
  // Interns a style; equal styles give the same id.
  StyleId add_style(const Style& s);
  const Style& style(StyleId id) const;  // the default style for an unknown id
  std::size_t style_count() const { return styles_.size(); }
  bool has_style(StyleId id) const { return id < styles_.size(); }
  // Whether a cell with this style shows a date (its number format).
  bool is_date_style(StyleId id) const;

  // --- defined names ----------------------------------------------------
  // A name over a range of a sheet: refers_to becomes 'sheet'!$A$1:$B$2.
  // local=true makes it a sheet-level name of that sheet.
  Status define_name(std::string_view name, std::string_view sheet, const Range& r, bool local);
  // The general form (refers_to given as formula text).
  Status add_name(DefinedName n);
  const std::vector<DefinedName>& names() const { return names_; }
  // The name in the scope of `sheet` (a sheet-level one first, then the
  // workbook-level one); nullptr when none.
  const DefinedName* find_name(std::string_view name, std::string_view sheet = "") const;
  // The sheet and range a name refers to, when it is a plain sheet range.
  std::optional<std::pair<std::string, Range>> name_range(std::string_view name, std::string_view sheet = "") const;

  // --- pivot tables (see pivot.h) --------------------------------------
  // A cache over a source: the sheet-level (or workbook-level) defined name
  // `source.name` of sheet `source.sheet`.  Its first row holds the field
  // names.  Without source.rows the data are read from the sheet's cells,
  // which must be held in memory (PivotSourceUnavailable for a streamed
  // sheet); with it, the rows come from the callback (the caller's own copy
  // of the same data, e.g. the cursor that was written to the sheet).  The
  // records are read once here and kept compactly (one index per value).
  // *id receives the cache id for add_pivot_table.
  Status add_pivot_cache(const PivotSource& source, int* id);
  // Computes the table over the cache, draws it into the sheet `def.sheet`
  // (which must exist and be held in memory) at def.anchor in the classic
  // tabular layout, and records its definition for the writer.  *layout,
  // when given, tells where the parts of the drawn table lie.  Statuses:
  // NoSuchSheet, PivotFieldMissing (a field that is not a source column),
  // PivotInvalid, BadCellReference (the table would not fit the sheet).
  Status add_pivot_table(int cache_id, const PivotTableDef& def, PivotLayout* layout = nullptr);
  std::size_t pivot_cache_count() const;
  std::size_t pivot_table_count() const;
  const PivotCache& pivot_cache(std::size_t i) const;
  const PivotTable& pivot_table(std::size_t i) const;

  // For the reader: a style with a given number format code only.
  StyleId style_with_format(std::string_view code);

 private:
  friend class Worksheet;
  std::vector<std::unique_ptr<Worksheet>> sheets_;
  std::vector<Style> styles_;
  std::map<std::string, StyleId> style_index_;
  std::vector<DefinedName> names_;
  std::vector<std::unique_ptr<PivotCache>> caches_;
  std::vector<std::unique_ptr<PivotTable>> tables_;
  std::size_t active_ = 0;
};

}  // namespace vt::wb

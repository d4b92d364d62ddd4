// Cell addresses, ranges and serial dates of the workbook library.
//
// Rows and columns count from 1, as in a spreadsheet: A1 is (1, 1).  The
// limits are those of the .xlsx format (1,048,576 rows, 16,384 columns).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vt/date.h"

namespace vt::wb {

inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxCols = 16384;

inline bool valid_cell(int row, int col) { return row >= 1 && row <= kMaxRows && col >= 1 && col <= kMaxCols; }

struct CellPos {
  int row = 1;
  int col = 1;
  bool operator==(const CellPos&) const = default;
};

// A rectangular block of cells, corners included.
struct Range {
  int first_row = 1;
  int first_col = 1;
  int last_row = 1;
  int last_col = 1;
  bool valid() const {
    return valid_cell(first_row, first_col) && valid_cell(last_row, last_col) && first_row <= last_row &&
           first_col <= last_col;
  }
  int rows() const { return last_row - first_row + 1; }
  int cols() const { return last_col - first_col + 1; }
  bool contains(int r, int c) const { return r >= first_row && r <= last_row && c >= first_col && c <= last_col; }
  bool operator==(const Range&) const = default;
};

// "A", "Z", "AA", ... for 1, 26, 27, ...; "" outside 1..16384.
std::string column_letters(int col);
// "B3" (or "$B$3" with absolute).  "" when the cell is not valid.
std::string cell_ref(int row, int col, bool absolute = false);
// "A1:C10" ("$A$1:$C$10" with absolute); a one-cell range gives "A1".
std::string range_ref(const Range& r, bool absolute = false);
// A sheet-qualified absolute reference as defined names hold it:
// 'My sheet'!$A$1:$C$10 (quotes when the name needs them, ' doubled).
// `sheet` is Latin-1.
std::string sheet_range_ref(std::string_view sheet, const Range& r);
// The sheet name as a formula must spell it (quoted when needed), Latin-1.
std::string quote_sheet_name(std::string_view sheet);

// Parses "B3" or "$B$3" (letters in either case).  nullopt when malformed or
// out of the limits.
std::optional<CellPos> parse_cell_ref(std::string_view ref);
// Parses "A1:C10", "$A$1:$C$10" or a single cell.  nullopt when malformed.
std::optional<Range> parse_range_ref(std::string_view ref);

// Translates a formula written in R1C1 notation, as seen from the cell
// (row, col), into A1 notation: "=SUBTOTAL(9,R[3]C:R[12]C)" at C5 gives
// "SUBTOTAL(9,C8:C17)".  A leading "=" is dropped; text inside double quotes
// is left alone; R and C without brackets are absolute (R2C3 -> $C$2);
// function names are upper-cased as Excel stores them.  nullopt when a
// reference falls outside the sheet.
std::optional<std::string> formula_r1c1_to_a1(std::string_view r1c1, int row, int col);

// Serial numbers of the 1900 date system that .xlsx and .xls files use
// (1 = 1900-01-01, with the phantom 29 February 1900: 1900-03-01 is 61).
// Dates before 1900-03-01 are given the serial a spreadsheet shows for them
// (1900-01-01..1900-02-28 are 1..59); dates before 1900 have no serial and
// give nullopt.  A DateTime adds the fraction of the day.
std::optional<double> date_serial(Date d);
std::optional<double> datetime_serial(DateTime t);
// The date of a serial (its integer part); the empty date outside
// 1..2958465 (9999-12-31).  Serial 60 (the phantom day) gives 1900-02-28.
Date serial_date(double serial);
// The datetime of a serial, to the nearest second.
DateTime serial_datetime(double serial);

}  // namespace vt::wb

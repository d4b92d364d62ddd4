// Reading one worksheet of an .xlsx package row by row, for imports of any
// size: the sheet's part is read from the zip piece by piece and parsed as
// it comes, so memory does not grow with the number of rows (the shared
// strings, which every row may refer to, are held, compactly).
//
//     SheetReader r;
//     if (r.open(path) != Status::Ok) ...
//     SheetReader::Row row;
//     while (r.next(row)) { ... row.number, row.cells ... }
//     if (r.status() != Status::Ok) ...   // the sheet ended badly
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vt/workbook/status.h"
#include "vt/workbook/workbook.h"

namespace vt::wb {

class SheetReader {
 public:
  struct ReadCell {
    int col = 0;
    CellValue value;    // a formula's cached result
    bool date = false;  // a number whose format shows a date or time
    bool formula = false;
  };
  struct Row {
    int number = 0;
    std::vector<ReadCell> cells;  // in column order, empty cells left out
  };

  SheetReader();
  ~SheetReader();
  SheetReader(const SheetReader&) = delete;
  SheetReader& operator=(const SheetReader&) = delete;

  // Opens the package and the worksheet at `index` (0-based, in the
  // workbook's order, chart sheets counted).  The statuses of read_xlsx;
  // NoSuchSheet when there is no such worksheet.
  Status open(const std::string& path, std::size_t index = 0, std::string* detail = nullptr);
  // The sheet's name (Latin-1) and the names of all sheets.
  const std::string& sheet_name() const;
  const std::vector<std::string>& sheet_names() const;
  // The next row that holds at least one cell; false at the end of the
  // sheet or on an error (status() tells which).
  bool next(Row& row);
  Status status() const;
  // Texts with characters outside Latin-1 (read with '?' in their place).
  std::size_t lossy_texts() const;
  // Reads every row with the general XML scanner rather than the one made
  // for the usual layout of rows (both read the same; the general one is
  // kept as the reference the other is checked against).  Before open().
  void use_general_scanner(bool on);
  // The bytes read from the sheet part at a time (256 KiB unless set; a
  // row longer than that is read in growing steps).  Small pieces cut rows
  // in more places, for checks.  Before open().
  void set_piece_size(std::size_t bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace vt::wb

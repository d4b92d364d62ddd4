// The .xlsx package: writing a Workbook and reading one back.
#pragma once

#include <string>

#include "vt/workbook/status.h"
#include "vt/workbook/workbook.h"

namespace vt::wb {

struct WriteOptions {
  // zlib level for the parts (1 fastest .. 9 smallest; 6 is zlib's default).
  int compression_level = 6;
};

// Writes the workbook as an .xlsx file at `path`.  The package is written to
// a temporary file beside the target and renamed over it only when complete,
// so a failure never leaves a half-written file under the target name (an
// older file there stays as it was).  Output is deterministic: the same
// workbook gives the same bytes (fixed part order, fixed zip timestamps).
// Streamed sheets are finished by this call; the workbook can be saved again
// (streamed sheets keep their spool until the workbook is destroyed).  A
// workbook without sheets gets an empty sheet "Hoja1" first, since a
// package must hold one.  Statuses: IoError (the target cannot be written;
// nothing is left under its name), TempFileError (a spool file is gone),
// ZipError, and those of the spool.
// `detail`, when given, receives a diagnostic text for the log.
Status write_xlsx(Workbook& wb, const std::string& path, const WriteOptions& opt = {}, std::string* detail = nullptr);

// Limits of the reader, for packages received from outside.  A package
// past one is refused with LimitExceeded, and `detail` names the limit.
struct ReadOptions {
  std::size_t max_part_bytes = 512u << 20;  // inflated size of one part (counted as inflated, never as declared)
  std::size_t max_inflation_ratio = 200;    // inflated / packed size of one part beyond its first MB (0: no limit)
  std::size_t max_cells = 50'000'000;
  std::size_t max_memory_bytes = std::size_t{1} << 30;  // what the read workbook may take in memory
};

// Reads an .xlsx file (as this library or a spreadsheet program saves it)
// into `out` (which is replaced): sheets in order with their names, cell
// values (shared and inline strings as Latin-1, numbers, booleans, errors,
// formulas with their cached values), each cell's number format (so dates
// can be told by Workbook::is_date_style), column widths and hidden columns,
// merged ranges, frozen panes, AutoFilter and defined names.  Styles other
// than number formats, comments and pivot tables are not read.  Text that
// Latin-1 cannot hold is read with '?' in place of each such character and
// reported through `detail` (the status stays Ok).
Status read_xlsx(const std::string& path, Workbook& out, const ReadOptions& opt = {}, std::string* detail = nullptr);
// The same from a package held in memory (for the fuzzer and for callers
// that received the bytes).
Status read_xlsx_bytes(const std::string& bytes, Workbook& out, const ReadOptions& opt = {},
                       std::string* detail = nullptr);

}  // namespace vt::wb

// Reading a sheet into the work cursor "micursor" (see vt/export/export.h).
//
// The reader is chosen by the file's content, never by its name: a zip
// package is read as an .xlsx workbook (its first sheet, row by row, so a
// sheet of any size is read in little memory), a compound document as an
// .xls workbook (through libfreexl), anything else as tab-delimited text in
// the Windows-1252 code page (a field in double quotes is text, an
// unquoted number or day/month/year date takes that type).  A zip or
// compound file that its reader refuses (a binary or an encrypted
// workbook) is refused, never read as text.
//
// Row 1 holds the headers; each non-empty header makes a field named after
// it (letters A to Z, digits and "_", at most 10 characters, made unique),
// read from the header's own column.  The cell of row 2 chooses the field's
// type: a number gives N(14,4), a date or datetime D, anything else C as
// wide as the row-2 text (at least 30, at most 254).  Rows from 2 on are
// appended while the row before held a value (so the first empty row ends
// the import, and its empty record stays as the cursor's last), up to row
// 65,536; each value is converted to its field's type with xcast.
//
// Nothing is lost silently: rows after row 65,536, a number too large for
// its field, a text longer than its field, a number rounded into a text
// field and characters that Latin-1 cannot hold are each reported, with
// the row, in the answer and in a message box (title "KEL").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vt/status.h"
#include "vt/value.h"

namespace vt::office {

struct ImportIssue {
  int row = 0;        // the sheet's row (1-based); 0 for the whole import
  std::string field;  // the field's name, or ""
  std::string text;   // what happened (Spanish, as the box shows it)
};

struct ImportReport {
  std::string reader;        // "xlsx", "xls" or "text"
  std::int64_t records = 0;  // records appended to micursor
  std::vector<ImportIssue> issues;
};

// Reads the file into micursor (replacing it).  kErrNoFile without a
// message when the file does not exist; kErrFormat or kErrWorkbook, shown
// in a message box, when it cannot be read.
[[nodiscard]] Result<ImportReport> fromexcel(const Value& file);

}  // namespace vt::office

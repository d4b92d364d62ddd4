// Statuses of the workbook library.  Every operation that can fail returns
// one of these; nothing throws across the library's boundary.  message()
// gives the text for a log or a message box (English, like the other
// libraries' own diagnostics).
#pragma once

#include <cstdint>

namespace vt::wb {

enum class [[nodiscard]] Status : std::uint8_t{
    Ok = 0,
    // Sheet names and structure
    SheetNameEmpty,      // "" or only blanks
    SheetNameTooLong,    // more than 31 characters
    SheetNameBadChar,    // one of [ ] : * ? / \ (or a control character), or a leading/trailing '
    SheetNameDuplicate,  // another sheet has it, compared regardless of case
    NoSuchSheet,
    // Cells, ranges, names
    BadCellReference,      // row outside 1..1048576 or column outside 1..16384
    BadRange,              // empty, inverted or out of the sheet
    RowOutOfOrder,         // streaming sheet: the row was already written out
    BadDefinedName,        // not a valid name, or it looks like a cell reference
    DefinedNameDuplicate,  // same name in the same scope (case-insensitive)
    BadStyle,              // a style id this workbook did not hand out
    BadOutlineLevel,       // outline level outside 0..7
    // Pivot tables
    PivotSourceMissing,      // the source name/sheet/range does not resolve, or the source gives no rows
    PivotFieldMissing,       // a field name is not a column of the source
    PivotInvalid,            // a definition the file format cannot hold (no data field, same field twice on axes...)
    PivotSourceUnavailable,  // the source sheet is streamed and no row source was given
    // Files
    IoError,             // reading or writing a file failed (errno in the detail)
    TempFileError,       // the private temporary folder or a spool file could not be made
    ZipError,            // the zip layer refused
    NotAWorkbook,        // the file is not a zip package of a workbook
    MalformedPart,       // a part of the package is not well-formed or lacks what it must hold
    UnsupportedContent,  // the file uses something this library does not read (encrypted, strict...)
    LimitExceeded,       // more rows, columns, strings or bytes than the format or the reader allows
    BadText,             // text that the target format cannot hold (e.g. not Latin-1 in a legacy format)
};

// The status's message, never null.
const char* message(Status s);

inline bool ok(Status s) { return s == Status::Ok; }

}  // namespace vt::wb

/*
 * Gives the workbook library's status codes a readable wording through one switch from code to
 * fixed phrase.
 */
#include "vt/workbook/status.h"

namespace vt::wb {

// Returns string literals, which live as long as the program: the caller must not free them and
// may keep the pointer. Most phrases are lowercase and carry no final full stop, so they can
// follow a caller's own prefix such as a file name. The result is never null.
const char* message(Status s) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new status without a phrase here. Adding a default would silence that.
  switch (s) {
    case Status::Ok: return "ok";
    case Status::SheetNameEmpty: return "the sheet name is empty";
    case Status::SheetNameTooLong: return "the sheet name is longer than 31 characters";
    case Status::SheetNameBadChar:
      return "the sheet name holds a character a sheet name cannot hold ([ ] : * ? / \\ or a leading or trailing "
             "apostrophe)";
    case Status::SheetNameDuplicate: return "another sheet of the workbook has that name";
    case Status::NoSuchSheet: return "no sheet of that name";
    case Status::BadCellReference: return "the cell lies outside the sheet";
    case Status::BadRange: return "the range is empty, inverted, outside the sheet or overlaps another";
    case Status::RowOutOfOrder: return "the row was already written out (streamed sheets take rows in ascending order)";
    case Status::BadDefinedName: return "not a valid defined name";
    case Status::DefinedNameDuplicate: return "the name is already defined in that scope";
    case Status::BadStyle: return "the style does not belong to this workbook";
    case Status::BadOutlineLevel: return "outline levels go from 0 to 7";
    case Status::PivotSourceMissing: return "the pivot table source range cannot be found or is empty";
    case Status::PivotFieldMissing: return "a pivot field is not a column of the source range";
    case Status::PivotInvalid: return "the pivot table definition cannot be written";
    case Status::PivotSourceUnavailable: return "the pivot source sheet is streamed and no row source was given";
    case Status::IoError: return "reading or writing the file failed";
    case Status::TempFileError: return "a temporary file could not be created";
    case Status::ZipError: return "the zip package could not be written or read";
    case Status::NotAWorkbook: return "the file is not a workbook package";
    case Status::MalformedPart: return "a part of the workbook is malformed";
    case Status::UnsupportedContent: return "the workbook uses content this library does not handle";
    case Status::LimitExceeded: return "the workbook exceeds a limit of the format or of the reader";
    case Status::BadText: return "a text cannot be held by the target format";
  }
  // Reached only by a value that matches no case, for example an integer cast to Status. It also
  // keeps the function from ending without a return value.
  return "unknown workbook status";
}

}  // namespace vt::wb

// Error codes (Error::code) of the Office utilities and wrappers.
#pragma once

namespace vt::office {

enum : int {
  kErrNoSubfileVariable = 400,  // "Subfile variable does not exist"
  kErrNoSubfile = 401,          // "Subfile does not exist"
  kErrNoFile = 402,             // "File does not exist"
  kErrNoSheet = 403,            // "Sheet does not exist"
  kErrOpenSheet = 404,          // "Could not open sheet"
  kErrWorkbook = 405,           // a workbook could not be read or written (message from the workbook library)
  kErrFormat = 406,             // a file of a kind that cannot be written or read here
  kErrViewer = 407,             // the viewer could not be started
  kErrTable = 408,              // a local-table failure (message from the engine)
  kErrArgument = 409,           // an argument out of its range
  kErrNotSupported = 410,       // no replacement exists on this system (macros, spelling)
  kErrConverter = 411,          // the document converter failed or is missing
  kErrReadOnly = 412,           // the document was opened read-only
  kErrHandle = 413,             // no open document or workbook under that handle
};

}  // namespace vt::office

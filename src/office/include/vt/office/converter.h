// The document converter behind the Word and Excel replacements: LibreOffice
// started headless, without a shell, with the scrubbed environment of
// child processes, in a process group of its own that a timeout kills as a
// whole, with a private profile that this process alone uses (so a user's
// running LibreOffice is never involved).  The converter picks the output
// name itself and exits with 0 even when it could not load the document,
// so it writes into a private folder of its own and success means a new,
// non-empty file there, which is then renamed to the target.  Names reach
// it as absolute paths only (LibreOffice takes no "--"), so no file name
// can pass for an option.
//
// Settings: "office.soffice" (the program, default "soffice" on PATH),
// "office.timeout" (seconds for one conversion, default 120).
#pragma once

#include <string>

#include "vt/status.h"

namespace vt::office {

// Converts `input` with the export filter `filter` (LibreOffice's
// --convert-to argument: "pdf", "docx", "xlsx", "xls:MS Excel 97"...)
// into `target`.  An existing target is replaced only when the conversion
// succeeded.  Errors: kErrConverter (missing, failed, timed out, no file
// made), kErrNoFile (no input).
[[nodiscard]] Outcome convert_document(const std::string& input, const std::string& filter, const std::string& target);

// Prints a file through the print command of the setting
// "export.print_command" (default "lp"), with "-d <printer>" when a printer
// is named, the file after "--".
[[nodiscard]] Outcome print_file(const std::string& file, const std::string& printer = "");

}  // namespace vt::office

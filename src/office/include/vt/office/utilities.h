// The kernel's small Office utilities: single cells into a workbook held by
// the process (the run time's global "oleapp"), and RTF documents into
// PDF through the document converter (see converter.h).
#pragma once

#include <string>

#include "vt/status.h"
#include "vt/value.h"

namespace vt::office {

// Starts the process's workbook: a new workbook with one sheet, replacing
// any earlier one.
void xcreate();
// Writes the value into the cell of the workbook's sheet: texts, numbers,
// logical values, dates and datetimes (as dates); an empty date leaves the
// cell as it was.  kErrHandle before xcreate, kErrArgument for a row or
// column outside the sheet.
[[nodiscard]] Outcome xceldas(const Value& row, const Value& col, const Value& value);
// Shows the workbook: saves it as a new .xlsx in the folder of the setting
// "export.folder" (default the private temporary folder) and opens it with
// the viewer (setting "export.viewer").  The path written.
[[nodiscard]] Result<std::string> xshow();
// Forgets the workbook.
void xquit();

// True when `name` is text, ends in ".rtf" (either case) and names an
// existing file; a relative name is first made absolute from the current
// folder (and handed back so).
bool ChkParms(Value& name);
// The RTF document as PDF, written in the private temporary folder (setting
// "office.temp_folder" to name another) under the document's name with
// ".pdf" for ".rtf"; its path, or "" when the name is refused or the
// conversion fails (the reason goes to the log).
std::string xrtf2pdf(const Value& file);

}  // namespace vt::office

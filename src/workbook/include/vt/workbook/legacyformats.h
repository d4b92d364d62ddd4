// The older spreadsheet formats of the run time's spreadsheet export, each
// written by its own small writer from one worksheet held in memory:
//
//   Xls  "Microsoft Excel worksheet": BIFF8 in a compound document
//   Xl5  "Microsoft Excel version 5.0 worksheet": BIFF5 in a compound document
//   Wk1  "Lotus 1-2-3 revision 2.x spreadsheet"
//   Wks  "Lotus 1-2-3 spreadsheet" (release 1A)
//
// Values are written as they are: numbers, texts (Latin-1, code page 1252
// in the Excel formats; the Lotus formats hold Latin-1 bytes), booleans
// (Excel formats: booleans; Lotus formats: 1/0), dates as serial numbers
// with a date format (Lotus: the date cell format), formulas as their
// cached values.  Styles other than number formats and column widths are
// not written.
#pragma once

#include <string>

#include "vt/workbook/status.h"
#include "vt/workbook/workbook.h"

namespace vt::wb {

enum class LegacyFormat { Xls, Xl5, Wk1, Wks };

// Writes sheet `sheet_index` of `wb` at `path` (temporary file, then
// rename, as write_xlsx).  LimitExceeded when the sheet does not fit the
// format (Xls: 65,536 rows x 256 columns; Xl5: 16,384 x 256; Wk1: 8,192 x
// 256; Wks: 2,048 x 256), UnsupportedContent for a streamed sheet.
Status write_legacy(const Workbook& wb, std::size_t sheet_index, const std::string& path, LegacyFormat format,
                    std::string* detail = nullptr);

// The format of an export code ("XLS", "XL5", "WK1", "WKS", any case);
// false when the code names none of them.
bool legacy_format_from_code(const std::string& code, LegacyFormat* out);

}  // namespace vt::wb

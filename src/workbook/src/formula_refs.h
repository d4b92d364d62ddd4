// Rewriting the references of a formula in A1 notation (as a package holds
// it, without the leading "="): moving its relative references, as copying
// the formula to another cell does, and renaming a sheet it names.
#pragma once

#include <string>
#include <string_view>

namespace vt::wb::detail {

// The formula as it reads `drow` rows and `dcol` columns further on: every
// reference without "$" moves; one that would leave the sheet becomes
// #REF!.  Texts in double quotes, quoted sheet names and bracketed parts
// are left alone.
std::string shift_formula(std::string_view a1, int drow, int dcol);
// The formula with every reference to sheet `from` (regardless of case)
// naming sheet `to` instead (quoted when it needs it).  UTF-8 in and out.
std::string rename_sheet_in_formula(std::string_view a1, std::string_view from_utf8, std::string_view to_utf8);

}  // namespace vt::wb::detail

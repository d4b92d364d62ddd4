// Number-to-text helpers of the run time.
//
// Numbers are doubles.  Rounding is decimal: a number is first taken at 15
// significant digits (what the run time shows of a double), then rounded half
// away from zero, so 1.005 rounds to 1.01 and 2.675 to 2.68 as a user expects.
#pragma once

#include <cstddef>
#include <string>

namespace vt {

// x rounded to `decimals` places (negative places round to tens, hundreds...).
double round_decimal(double x, int decimals);

// x with exactly `decimals` places after the point, rounded as above, "-" for
// negatives, no thousands separators, point '.' unless `point` says otherwise.
std::string format_fixed(double x, int decimals, char point = '.');
// format_fixed(x, decimals).size(), without making the text.
std::size_t fixed_length(double x, int decimals);

// The run time's fixed-width conversion STR(x, width, decimals): the number
// rounded to `decimals` places and right-aligned in `width` characters.  When
// it does not fit, fewer decimals are used; when even the integer part does
// not fit, the result is `width` asterisks.
std::string str_fixed(double x, int width = 10, int decimals = 0, char point = '.');

// Shortest text that reads back as the same number at 15 significant digits,
// without exponent and without trailing zeros ("1.5", "100", "-0.25").
std::string format_plain(double x, char point = '.');

}  // namespace vt

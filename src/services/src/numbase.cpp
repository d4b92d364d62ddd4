/*
 * Writes whole numbers as digit texts in bases 2 to 16, refusing other input with an error.
 */
#include "vt/services/numbase.h"

#include <cmath>
#include <cstdint>

namespace vt::services {

Value GetSymbolFromDigit(double digit) {
  // The negated range also refuses NaN, for which every ordered comparison is false.
  if (!(digit >= 0 && digit <= 15) || digit != std::floor(digit)) return Value(0);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return Value(std::string(1, kDigits[static_cast<int>(digit)]));
}

Result<std::string> GetBaseFromNumber(double number, double base) {
  if (!(base >= 2 && base <= 16) || base != std::floor(base)) {
    return Error{kErrBadBase, "The base must be a whole number from 2 to 16"};
  }
  constexpr double kMax = 9007199254740992.0;  // 2^53
  if (!(number >= 0 && number <= kMax) || number != std::floor(number)) {
    return Error{kErrBadNumber, "Only whole numbers from 0 to 2^53 can be written in a base"};
  }
  auto n = static_cast<std::uint64_t>(number);
  const auto b = static_cast<std::uint64_t>(base);
  std::string digits;
  while (n > 0) {
    // Remainders come lowest digit first, so each goes in front: 10 in base 2 yields 0, 1, 0, 1
    // and the text "1010".
    digits.insert(digits.begin(), GetSymbolFromDigit(static_cast<double>(n % b)).text().front());
    n /= b;
  }
  return digits;
}

Result<std::string> Hex(double number) { return GetBaseFromNumber(number, 15); }

}  // namespace vt::services

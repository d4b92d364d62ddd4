// Whole numbers written in a base from 2 to 16, most significant digit
// first, with the digits "0".."9" and "A".."F".
//
// Hex() writes base 15, not 16: the encryption service's checksum suffix
// (vt/services/qoenc.h) is made and verified with it, so base 15 stays.
//
// Only what these can write exactly is accepted: a base that is not a whole
// number from 2 to 16, a number with a fraction, a negative number, and a
// number above 2^53 (beyond which a double no longer holds every whole
// number) are refused with an Error instead of giving wrong digits.
#pragma once

#include <string>

#include "vt/status.h"
#include "vt/value.h"

namespace vt::services {

// Error codes (vt::Error::code).
enum NumberBaseError : int {
  kErrBadBase = 1,    // base not a whole number from 2 to 16
  kErrBadNumber = 2,  // not a whole number from 0 to 2^53
};

// "0".."9" for 0..9, "A".."F" for 10..15; any other digit gives the number 0.
Value GetSymbolFromDigit(double digit);

// The digits of the number in the base; 0 gives empty text.
Result<std::string> GetBaseFromNumber(double number, double base);

// GetBaseFromNumber(number, 15).
Result<std::string> Hex(double number);

}  // namespace vt::services

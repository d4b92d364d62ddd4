// Fields of the run time's local tables and the errors of the local-table
// engine.
//
// A field has a name (upper case, at most 128 characters: letters, digits
// and "_", not beginning with a digit), a type letter, a width and a number
// of decimals.  The type letters are the run time's:
//
//   C  character, `width` bytes (1..254), stored without trailing blanks and
//      read back padded with blanks to the width
//   N  number, `width` characters (1..20) with `decimals` places; values are
//      rounded to the decimals when stored, and one that does not fit the
//      width is refused (numeric overflow) instead of being cut
//   F  number, as N (a floating field of the table files)
//   I  integer (4 bytes); B double; Y currency (4 decimal places)
//   D  date (the empty date is a value of its own)
//   T  datetime
//   L  logical
//   M  memo: text of any length
//
// A field may accept the null value (`nullable`); otherwise storing null is
// refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vt/status.h"
#include "vt/value.h"

namespace vt::lt {

// Error codes of the engine (Error::code).
enum : int {
  kErrBadStructure = 100,  // a field definition is invalid (name, type, width)
  kErrNoField = 101,       // no field of that name
  kErrTypeMismatch = 102,  // the value cannot go into the field
  kErrOverflow = 103,      // a number does not fit its field's width
  kErrNullRefused = 104,   // null into a field that does not accept it
  kErrNoRecord = 105,      // at end or beginning of file: no current record
  kErrAlias = 106,         // invalid alias, alias in use, or no table under it
  kErrIo = 107,            // a file could not be read or written
  kErrFormat = 108,        // a table file is damaged or of an unknown kind
  kErrExpression = 109,    // a key or condition expression is invalid
  kErrNoTag = 110,         // no index tag of that name
  kErrStorage = 111,       // the SQLite store failed (message from SQLite)
  kErrReadOnly = 112,      // the table was opened read-only
};

struct Field {
  std::string name;
  char type = 'C';
  int width = 10;
  int decimals = 0;
  bool nullable = false;

  bool is_numeric() const { return type == 'N' || type == 'F' || type == 'I' || type == 'B' || type == 'Y'; }
  bool is_text() const { return type == 'C' || type == 'M'; }
};

using Structure = std::vector<Field>;

// The field with the width and decimals of its type filled in where the type
// fixes them (D 8, T 8, L 1, M 4 (10 for table files), I 4, B 8, Y 8), the
// name upper-cased, and everything checked.
Result<Field> make_field(std::string_view name, char type, int width = 0, int decimals = 0, bool nullable = false);

// Checks a whole structure: each field valid and names unique (in upper case).
Outcome check_structure(const Structure& s);

// Index of the field of that name (compared in upper case), or -1.
int field_index(const Structure& s, std::string_view name);

// The blank value of a field: padded blanks, 0, the empty date or datetime,
// false, empty memo.
Value blank_value(const Field& f);

// Converts a value for storing in the field: text cut to the width, numbers
// rounded to the decimals, a datetime into a date field loses its time, a
// date into a datetime field gets midnight.  Errors: kErrTypeMismatch,
// kErrOverflow, kErrNullRefused.
Result<Value> coerce(const Field& f, const Value& v);

// A character value as the field reads back: padded (or cut) to the width.
std::string pad_text(const Field& f, std::string_view s);

}  // namespace vt::lt

/*
 * Defines what a table column may look like and which values it accepts. make_field turns a loose
 * description into a normalized Field or an error, and check_structure runs it over a whole list
 * while looking for repeated names. coerce is the gate for values: it checks the type, rounds,
 * pads or converts to suit the column and refuses what cannot fit, so code that runs after it can
 * rely on the value's type. No state is kept between calls.
 */
#include "vt/localtable/field.h"

#include <cmath>

#include "vt/latin1.h"
#include "vt/numfmt.h"

namespace vt::lt {
namespace {

Error err(int code, std::string m) { return Error{code, std::move(m)}; }

// Letters are tested as ASCII ranges, so accented Latin-1 letters are refused. The empty check has
// to come first because n[0] is read right after it.
bool valid_name(std::string_view n) {
  if (n.empty() || n.size() > 128) return false;
  if (is_digit(n[0])) return false;
  for (char c : n) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!(u == '_' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))) return false;
  }
  return true;
}

// Largest magnitude an N field of this width and decimals can hold.
bool fits(double x, int width, int decimals) { return fixed_length(x, decimals) <= static_cast<std::size_t>(width); }

}  // namespace

// Name and type are upper-cased before they are checked, so " id " with type 'c' becomes ID of
// type C. Types with a fixed layout ignore the caller's width and set their own.
Result<Field> make_field(std::string_view name, char type, int width, int decimals, bool nullable) {
  Field f;
  f.name = upper(alltrim(name));
  f.type = upper(type);
  f.nullable = nullable;
  if (!valid_name(f.name)) return err(kErrBadStructure, "invalid field name '" + std::string(name) + "'");
  switch (f.type) {
    case 'C':
      if (width < 1 || width > 254) return err(kErrBadStructure, "field " + f.name + ": width must be 1 to 254");
      f.width = width;
      f.decimals = 0;
      break;
    case 'N':
    case 'F':
      if (width < 1 || width > 20) return err(kErrBadStructure, "field " + f.name + ": width must be 1 to 20");
      // One place goes to the decimal point and at least one to a digit before it: width 5 allows
      // up to 3 decimals, widths 1 and 2 allow none.
      if (decimals < 0 || (decimals > 0 && decimals > width - 2))
        return err(kErrBadStructure, "field " + f.name + ": too many decimals for the width");
      f.width = width;
      f.decimals = decimals;
      break;
    case 'B':
      if (decimals < 0 || decimals > 18) return err(kErrBadStructure, "field " + f.name + ": decimals must be 0 to 18");
      f.width = 8;
      f.decimals = decimals;
      break;
    case 'Y':
      f.width = 8;
      f.decimals = 4;
      break;
    case 'I':
      f.width = 4;
      f.decimals = 0;
      break;
    case 'D':
    case 'T':
      f.width = 8;
      f.decimals = 0;
      break;
    case 'L':
      f.width = 1;
      f.decimals = 0;
      break;
    case 'M':
      f.width = 4;
      f.decimals = 0;
      break;
    default: return err(kErrBadStructure, "field " + f.name + ": unknown type '" + std::string(1, type) + "'");
  }
  return f;
}

// Only checks: the normalized fields are thrown away, so a caller that wants them runs make_field
// again, which cannot fail once this has passed.
Outcome check_structure(const Structure& s) {
  if (s.empty()) return err(kErrBadStructure, "a table needs at least one field");
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto f = make_field(s[i].name, s[i].type, s[i].width, s[i].decimals, s[i].nullable);
    if (!f) return f.error();
    for (std::size_t j = 0; j < i; ++j)
      if (upper(s[j].name) == f->name) return err(kErrBadStructure, "field " + f->name + " appears twice");
  }
  return {};
}

// Only the sought name is normalized here. The names in the structure must already be upper case,
// as make_field leaves them.
int field_index(const Structure& s, std::string_view name) {
  const std::string n = upper(alltrim(name));
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i].name == n) return static_cast<int>(i);
  return -1;
}

std::string pad_text(const Field& f, std::string_view s) {
  if (f.type != 'C') return std::string(s);
  return padr(s, static_cast<std::size_t>(f.width));
}

Value blank_value(const Field& f) {
  switch (f.type) {
    case 'C': return Value(std::string(static_cast<std::size_t>(f.width), ' '));
    case 'M': return Value(std::string());
    case 'D': return Value(Date());
    case 'T': return Value(DateTime());
    case 'L': return Value(false);
    default: return Value(0.0);
  }
}

// Null is settled first, because the type tests below would report it as a mismatch. The result
// has the form read_value gives back, for example a C text padded to the field's width.
Result<Value> coerce(const Field& f, const Value& v) {
  if (v.is_null()) {
    if (f.nullable) return Value();
    return err(kErrNullRefused, "field " + f.name + " does not accept null values");
  }
  const auto mismatch = [&] {
    return err(kErrTypeMismatch, "field " + f.name + " (" + std::string(1, f.type) + ") cannot take " + v.debug());
  };
  switch (f.type) {
    case 'C':
      if (!v.is_text()) return mismatch();
      return Value(pad_text(f, v.text()));
    case 'M':
      if (!v.is_text()) return mismatch();
      return v;
    case 'D':
      if (v.is_date()) return v;
      if (v.is_datetime()) return Value(v.datetime().date());
      return mismatch();
    case 'T':
      if (v.is_datetime()) return v;
      if (v.is_date()) return Value(DateTime::of(v.date()));
      return mismatch();
    case 'L':
      if (!v.is_logical()) return mismatch();
      return v;
    default: break;
  }
  if (!v.is_number()) return mismatch();
  double x = v.number();
  if (!std::isfinite(x)) return err(kErrOverflow, "field " + f.name + ": the number is not finite");
  switch (f.type) {
    case 'N':
    case 'F':
      // Rounding comes before the width test, since rounding up can add a digit: 9.99 with one
      // decimal becomes 10.0.
      x = round_decimal(x, f.decimals);
      if (!fits(x, f.width, f.decimals))
        return err(kErrOverflow, "numeric overflow: " + format_plain(v.number()) + " does not fit field " + f.name +
                                     " (" + std::to_string(f.width) + "," + std::to_string(f.decimals) + ")");
      return Value(x);
    case 'I':
      // Truncating before the range test lets 2147483647.9 in as 2147483647, while 2147483648 is
      // refused.
      x = std::trunc(x);
      if (x < -2147483648.0 || x > 2147483647.0)
        return err(kErrOverflow,
                   "numeric overflow: " + format_plain(v.number()) + " does not fit integer field " + f.name);
      return Value(x);
    case 'Y':
      x = round_decimal(x, 4);
      if (std::fabs(x) > 922337203685477.0)
        return err(kErrOverflow,
                   "numeric overflow: " + format_plain(v.number()) + " does not fit currency field " + f.name);
      return Value(x);
    default: return Value(x);
  }
}

}  // namespace vt::lt

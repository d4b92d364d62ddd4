#include "vt/office/xcast.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vt/context.h"
#include "vt/datetext.h"
#include "vt/latin1.h"

namespace vt::office {

namespace {

std::string whole_number_text(double n) {
  if (!std::isfinite(n)) return "0";
  double r = std::round(n);  // halves away from zero
  if (r == 0) r = 0;         // no "-0"
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", r);
  return buf;
}

// The run time's VAL(): blanks, a sign, digits with one decimal point.
double leading_number(std::string_view s, char point) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  std::string t;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) t += s[i++];
  bool digits = false, dot = false;
  for (; i < s.size(); ++i) {
    if (is_digit(s[i])) {
      t += s[i];
      digits = true;
    } else if (!dot && (s[i] == point || s[i] == '.')) {
      t += '.';
      dot = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  return std::strtod(t.c_str(), nullptr);
}

}  // namespace

Value xcast(const Value& v, const Value& type) {
  const char want = type.is_text() && !type.text().empty() ? upper(type.text()[0]) : '\0';
  const RuntimeSettings& set = rt().set;
  const char have = v.type_letter();
  if (have == want && want != 'X' && want != 'O') return v;
  switch (want) {
    case 'C':
      if (v.is_date()) return Value(dtoc(v.date(), set));
      if (v.is_datetime()) return Value(ttoc(v.datetime(), set));
      if (v.is_number()) return Value(whole_number_text(v.number()));
      return Value(std::string());
    case 'N':
      if (v.is_text()) return Value(leading_number(v.text(), set.point));
      return Value(0);
    case 'D':
      if (v.is_text()) return Value(ctod(v.text(), set));
      if (v.is_datetime()) return Value(v.datetime().date());
      return Value(Date());
    case 'T':
      if (v.is_text()) return Value(ctot(v.text(), set));
      if (v.is_date()) return Value(DateTime::of(v.date()));
      return Value(DateTime());
    case 'L': return Value(false);
    default: return Value();
  }
}

}  // namespace vt::office

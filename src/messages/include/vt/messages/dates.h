// The date routines that generated programs call by name: text to date and
// back in the programs' formats, month and year arithmetic that clamps to the
// end of the month, and day and month names in four languages.
//
// They work on the run time's Date and DateTime values (vt/date.h) and follow
// the conventions of the current context (vt::rt().set): date order,
// separator, two-digit-year rule and clock.  Texts are Latin-1.
//
// Results that would leave the years 100..9999 are the empty date; nothing
// here loops or wraps.
#pragma once

#include <string>
#include <string_view>

#include "vt/date.h"
#include "vt/value.h"

namespace vt {

// Sets the two-digit-year rule: two-digit years at or above `rollover` fall
// in `century` (19 = the 1900s), those below it in the next century.  With
// 19 and 40, "00".."39" are 2000..2039 and "40".."99" 1940..1999.  Changes
// the settings only when they differ from the current ones.
void qo_yrlmt(int century, int rollover);

// Reads a date.  The first letter of `format` picks the order: "D" day/month/
// year, "M" month/day/year, "Y" year/month/day; any other letter keeps the
// current order.  When the format holds the digit "4" the year is read as
// written (four digits), otherwise a two-digit year follows the rule of
// qo_yrlmt.  An invalid text gives the empty date.  The settings are left as
// they were.  The third argument of the generated calls is not used.
Date qoctod(std::string_view format, std::string_view text, const Value& unused = Value());

// Writes a date.  `type` (a number 0..6) picks the layout, parts separated by
// `separator` (a text; "/" when not a text):
//   0 yyyy mm dd   1 mm dd yy   2 dd mm yy   3 mm dd yyyy
//   4 dd mm yyyy   5 yy mm dd   6 yyyy mm dd
// The empty date writes zeros ("0000/00/00" for type 0).  With no type, a
// non-numeric one or one outside 0..6, the result is the run time's date text
// in the current order and separator with a two-digit year.  A datetime is
// taken by its date; any other value counts as the empty date.
std::string qodtoc(const Value& date, const Value& type = Value(), const Value& separator = Value());

// Writes a date or datetime with its time:
//   date_digits 10 (dd/mm/yyyy, default), 8 (dd/mm/yy) or 0 (no date);
//   time_digits 8 (hh:mm:ss, default), 5 (hh:mm), 2 (hh), other: no time;
//   when both are 0 they count as 10 and 8;
//   ampm 1 = 12-hour clock with "AM"/"PM" right after the time, another number
//   = 24-hour, missing = the current clock setting.  Under the 12-hour clock
//   midnight is 12 AM and noon 12 PM, as the run time reads them back;
//   date_format 0 or 1 = y m d, 2 = m d y, 3 = d m y, another number = no date
//   text; missing = day and month (month first under the American order);
//   separator of the date parts, "/" by default.
// The result is the date text, a blank and the time text with its suffix, or
// the time text alone when there is no date text.  An empty value or one that
// is neither a date nor a datetime gives "".
std::string qodtttoc(const Value& value, const Value& date_digits = Value(), const Value& time_digits = Value(),
                     const Value& ampm = Value(), const Value& date_format = Value(), const Value& separator = Value());

// The last day of the date's month (empty for the empty date).
Date qofeom(Date d);

// Adds months (may be negative), keeping the day or, when the month is
// shorter, its last day: 31 January + 1 = 28/29 February.  Empty in, or a
// result outside the years 100..9999, gives the empty date.
Date qofaddmt(Date d, long long months);

// Adds years the same way: 29 February 2004 + 1 = 28 February 2005.
Date qofaddyr(Date d, long long years);

// Day name (1 Sunday .. 7 Saturday) padded to 9 characters.  The language
// code is trimmed and lower-cased and matched by its beginning with "spa",
// "por" and "ita"; anything else is English.  The empty date gives 9 blanks.
std::string qofcdow(Date d, std::string_view language);

// Month name padded to 9 characters; the language code is lower-cased (not
// trimmed) and matched the same way.
std::string qofcmnth(Date d, std::string_view language);

}  // namespace vt

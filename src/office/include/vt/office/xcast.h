// The run time's value conversion between types.
#pragma once

#include "vt/value.h"

namespace vt::office {

// The value converted to the type letter `type` (C, N, D, T, L; any case):
//   the value's own type          the value unchanged
//   date -> text                  the date in the application's date format
//   datetime -> text              the datetime as text
//   text -> date / datetime       the text read as a date / datetime
//   number -> text                without decimals, rounded half away from
//                                 zero (2.5 -> "3"), without blanks
//   text -> number                the leading number of the text (0 when none)
//   date -> datetime              the date at midnight
//   datetime -> date              the date part
//   anything else                 the empty value of the type ("", 0, the
//                                 empty date or datetime, false); null for a
//                                 type letter other than these five.
Value xcast(const Value& v, const Value& type);

}  // namespace vt::office

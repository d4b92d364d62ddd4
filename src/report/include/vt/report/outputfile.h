// The kernel's outputfile: the document name and format of the report being
// printed, handed to its printing back end (vt/report/backend.h) with the
// report's handle, the run-time variable qohdc.
//
//   outputfile(name, format)   name "dummy" and format "QOR" when empty;
//                              formats "QOR" (code 0) and "RTF" (code 1),
//                              compared in upper case
//
// A name or format the back end refuses, a format other than those two and
// a missing back end are shown (a message box titled "KEL") and answered
// false; nothing is passed over in silence.
#pragma once

#include "vt/report/backend.h"
#include "vt/value.h"

namespace vt::report {

// On the back end given.
bool outputfile(QORptBackend& backend, const Value& name = Value(), const Value& format = Value());
// On the back end in the run-time variable qoprnobj.
bool outputfile(const Value& name = Value(), const Value& format = Value());

}  // namespace vt::report

// The log-date repair batch: every line (CDOCUL) of every document (CDOCUM)
// issued from 1 March 2000 to 31 December 2022 with status 0 or more gets
// its document's emission date as its log date (CLogFecha = CDocuFchEm).
// The documents are walked one calendar-year window at a time (1 March to
// 31 December 2000, then each year to 2022), committing after each window;
// the emission date of the document in hand is shown on the status line.
//
// Statements (program PKKCLOGFECHA, on hconn_default, declared when first
// needed and reused): P36142 the documents of a window, P36144 the lines of a
// document, P36143 one line read for update, P36145 its update.  Lock
// conflicts are repeated at once until they pass; a fatal error ends the
// program through qo_csabn without committing the current year.  A cancel
// (usercancel) is honoured after a line, a document and a year: the current
// year is still committed and "Fin" still shown.
#pragma once

#include <string>
#include <vector>

#include "batchprogress.h"

namespace vt::batch {

// The statements' SQL exactly as they are sent.
extern const char* const kSqlP36142;
extern const char* const kSqlP36144;
extern const char* const kSqlP36143;
extern const char* const kSqlP36145;

// The year windows: 1 March to 31 December 2000, then 2001 to 2022.
inline constexpr int kWindows = 23;

// The batch itself, between the prologue and the epilogue; it counts what
// it does into `progress` and shows it there, when given.
void kkclogfecha(BatchProgress* progress = nullptr);

// The whole program: prologue, main window, batch, the summary line on
// standard error, "Fin", epilogue.  The
// arguments are the program's (one optional argument, not used).  Answers the
// exit status: 0 when the batch ended, also after a cancel (a fatal error
// ends the process through qo_csabn with a non-zero status).
int akkclogfecha(const std::vector<std::string>& args);

}  // namespace vt::batch

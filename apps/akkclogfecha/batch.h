// The log-date repair batch: every line (CDOCUL) of every document (CDOCUM)
// issued from 1 March 2000 to 31 December 2022 with status 0 or more gets
// its document's emission date as its log date (CLogFecha = CDocuFchEm).
// The documents are walked one calendar-year window at a time (1 March to
// 31 December 2000, then each year to 2022), committing after each window;
// the emission date of the document in hand is shown on the status line.
//
// Statements (program PKKCLOGFECHA, on hconn_default, declared when first
// needed and reused): P36142 the documents of a window, P36144 the lines of a
// document, P36143 one line read for update, P36145 its update.
//
// Lock conflicts are repeated (qo_repeat, vt/data/repeat.h: a pause with
// back-off between tries).  A conflict that outlasts db.lock_bound while the
// year's unit of work holds locks rolls the year back and starts it again;
// when the year has been tried kYearTries times that way the program ends
// with a message naming the locked line (exit status 3), the years committed
// before it intact.  A fatal error ends the program through qo_csabn without
// committing the current year.  A cancel (usercancel) is honoured after a
// line, a document and a year, and while a call is being repeated: the
// current year is still committed and "Fin" still shown.
//
// Where the connection sends groups (vt/data/group.h: the native PostgreSQL
// backend) the documents go in groups of batch.group_documents (see the
// comment in batch.cpp); a cancel then ends after the current document.
//
// A document whose columns cannot be read (an emission date that is no date,
// say) is skipped: its lines are left untouched, the log names it at once
// and a message before "Fin" lists the skipped documents; the program then
// ends with kExitSkipped.
#pragma once

#include <string>
#include <vector>

#include "batchprogress.h"

namespace vt::batch {

// How many times a year is tried when a lock conflict outlasts the bound.
inline constexpr int kYearTries = 3;
// The exit status of a run that ended but skipped documents it could not read.
inline constexpr int kExitSkipped = 4;

struct SkippedDocument {
  std::string document;  // "FAC 102 (creditor 7)"
  std::string why;       // what could not be read, and the library's diagnostic
};

// What a run met besides its counts (BatchProgress).
struct RunResult {
  int restarts = 0;  // years rolled back and started again over a lock
  bool cancelled = false;
  std::vector<SkippedDocument> skipped;
};

// The statements' SQL exactly as they are sent.
extern const char* const kSqlP36142;
extern const char* const kSqlP36144;
extern const char* const kSqlP36143;
extern const char* const kSqlP36145;

// The year windows: 1 March to 31 December 2000, then 2001 to 2022.
inline constexpr int kWindows = 23;

// The batch itself, between the prologue and the epilogue; it counts what
// it does into `progress` and shows it there, when given (a year rolled
// back takes its counts back).
RunResult kkclogfecha(BatchProgress* progress = nullptr);

// The whole program: prologue, main window, batch, the skipped documents'
// message when there are any, the summary line on standard error, "Fin",
// epilogue.  The arguments are the program's (one optional argument, not
// used).  Answers the exit status: 0 when the batch ended, also after a
// cancel; kExitSkipped when it ended but skipped documents (a fatal error
// ends the process through qo_csabn with kExitDataAbort, 3).
int akkclogfecha(const std::vector<std::string>& args);

}  // namespace vt::batch

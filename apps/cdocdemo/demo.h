// Demo data for the log-date repair batch: the CDOCUM / CDOCUL schema and
// sample documents with their lines, on any connection of the data-access
// library.
//
// Documents: `in_range` with status 0..3 dated from 1 March 2000 to 31
// December 2022 (the batch's windows), `outside` dated in 1999, in the first
// two months of 2000 or in 2023, and `negative` with a negative status dated
// inside the windows; plus, always, the boundary cases: one document on
// 29 February 2000, one on 1 March 2000, one on 31 December 2022, one on
// 1 January 2023 and one in range without lines.  Each document has
// `lines_per_document` lines, or 0 to 2 * lines_per_document - 1 of them
// when `exact_lines` is false.  The log dates start out empty, arbitrary or
// already equal to the emission date.  The same seed gives the same data.
#pragma once

#include <cstdint>
#include <string>

#include "vt/status.h"

namespace vt::demo {

struct Options {
  long in_range = 2400;
  long outside = 300;
  long negative = 300;
  int lines_per_document = 4;
  bool exact_lines = false;
  std::uint32_t seed = 20221231;
  long commit_every = 500;  // documents per unit of work while filling
};

struct Counts {
  long documents = 0;
  long lines = 0;
  long lines_in_range = 0;  // the lines that the batch must set
};

// The tables exist on the connection.
bool tables_exist(Handle16 conn);

// Creates CDOCUM and CDOCUL (dropped first when `drop_first`).  CDocuTip is
// CHAR(7) with blank-padded comparison on every DBMS (on SQLite the library
// gives CHAR columns COLLATE RTRIM).
Result<bool> create_schema(Handle16 conn, bool drop_first);

// Fills the tables and commits.
Result<Counts> fill(Handle16 conn, const Options& options);

// What a form program does on a fresh data store: when the tables are
// missing, creates them with a small set of documents (200 in the windows,
// 20 outside, 20 with a negative status).
Result<bool> ensure_sample_documents(Handle16 conn);

}  // namespace vt::demo

// cdocdemo: creates the CDOCUM / CDOCUL tables of the log-date repair batch
// and fills them with sample documents and lines, on the data store
// "Default" (the ODBC data source "kel", or the embedded SQLite file).
//
//   cdocdemo [--if-missing] [--recreate] [--in-range=N] [--outside=N]
//            [--negative=N] [--lines=N] [--exact-lines] [--seed=N]
//
//   --if-missing   do nothing when the tables exist already
//   --recreate     drop the tables first
// Without either, the tables must not exist yet.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "demo.h"
#include "vt/cli.h"
#include "vt/context.h"
#include "vt/data/classify.h"
#include "vt/data/qodata.h"
#include "vt/startup/prologue.h"
#include "vt/termui/terminal.h"
#include "vt/ui.h"

int main(int argc, char** argv) {
  vt::demo::Options o;
  bool if_missing = false, recreate = false, exact = false;
  long in_range = o.in_range, outside = o.outside, negative = o.negative, lines = o.lines_per_document,
       seed = static_cast<long>(o.seed);
  vt::cli::CommandLine cl("cdocdemo",
                          "Creates the CDOCUM / CDOCUL tables of the log-date repair batch with sample documents "
                          "and lines, on the data store \"Default\" (the ODBC data source \"kel\", or the "
                          "embedded SQLite file).  Without --if-missing or --recreate the tables must not exist yet.");
  cl.flag("--if-missing", "do nothing when the tables exist already", if_missing)
      .flag("--recreate", "drop the tables first", recreate)
      .number("--in-range", "N", "documents inside the batch's dates", in_range, 0, 100000000)
      .number("--outside", "N", "documents before or after them", outside, 0, 100000000)
      .number("--negative", "N", "documents with a negative status", negative, 0, 100000000)
      .number("--lines", "N", "lines per document: about that many on average, exactly that many with --exact-lines",
              lines, 0, 9999)
      .flag("--exact-lines", "give every document exactly --lines lines", exact)
      .number("--seed", "N", "seed of the random data", seed, 0, 4294967295L);
  if (auto status = cl.parse(argc, argv)) return *status;
  o.in_range = in_range;
  o.outside = outside;
  o.negative = negative;
  o.lines_per_document = static_cast<int>(lines);
  o.exact_lines = exact;
  o.seed = static_cast<std::uint32_t>(seed);
  vt::ui::install(std::make_unique<vt::term::TerminalUi>());
  vt::register_startup_handlers();
  // The same data store as the batch; a failed connection ends here through
  // qo_csabn with its message.
  vt::qo_csc01();
  const vt::Handle16 conn = vt::rt().hconn_default;
  const bool exists = vt::demo::tables_exist(conn);
  if (exists && if_missing && !recreate) {
    std::fputs("cdocdemo: the demo tables exist already\n", stderr);
    vt::qo_csend();
    return 0;
  }
  if (exists && !recreate) {
    std::fputs("cdocdemo: CDOCUM exists already (use --recreate to replace it)\n", stderr);
    vt::qo_csend();
    return 1;
  }
  if (auto r = vt::demo::create_schema(conn, recreate); !r) {
    std::fprintf(stderr, "cdocdemo: %s\n", r.error().message.c_str());
    vt::qo_csend();
    return 1;
  }
  auto counts = vt::demo::fill(conn, o);
  if (!counts) {
    std::fprintf(stderr, "cdocdemo: %s\n", counts.error().message.c_str());
    vt::qo_csend();
    return 1;
  }
  std::fprintf(stderr, "cdocdemo: %ld documents, %ld lines (%ld for the batch to set)\n", counts->documents,
               counts->lines, counts->lines_in_range);
  vt::qo_csend();
  return 0;
}

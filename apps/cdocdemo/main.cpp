// cdocdemo: creates the CDOCUM / CDOCUL tables of the log-date repair batch
// and fills them with sample documents and lines, on the data store
// "Default" (the ODBC data source "kel", or the embedded SQLite file).
//
//   cdocdemo [--if-missing] [--recreate] [--in-range N] [--outside N]
//            [--negative N] [--lines N] [--exact-lines] [--seed N]
//
//   --if-missing   do nothing when the tables exist already
//   --recreate     drop the tables first
// Without either, the tables must not exist yet.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "demo.h"
#include "vt/context.h"
#include "vt/data/classify.h"
#include "vt/data/qodata.h"
#include "vt/startup/prologue.h"
#include "vt/termui/terminal.h"
#include "vt/ui.h"

namespace {

int usage() {
  std::fputs(
      "usage: cdocdemo [--if-missing] [--recreate] [--in-range N] [--outside N] [--negative N] [--lines N] "
      "[--exact-lines] [--seed N]\n",
      stderr);
  return 2;
}

bool number(const char* s, long& out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (!end || *end || v < 0) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vt::demo::Options o;
  bool if_missing = false, recreate = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long v = 0;
    auto next = [&](long& out) { return i + 1 < argc && number(argv[++i], out); };
    if (a == "--if-missing") if_missing = true;
    else if (a == "--recreate") recreate = true;
    else if (a == "--exact-lines") o.exact_lines = true;
    else if (a == "--in-range" && next(v)) o.in_range = v;
    else if (a == "--outside" && next(v)) o.outside = v;
    else if (a == "--negative" && next(v)) o.negative = v;
    else if (a == "--lines" && next(v) && v < 10000) o.lines_per_document = static_cast<int>(v);
    else if (a == "--seed" && next(v)) o.seed = static_cast<std::uint32_t>(v);
    else return usage();
  }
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

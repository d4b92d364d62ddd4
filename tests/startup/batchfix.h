// Shared pieces of the batch tests: an independent plain-ODBC connection
// (to look at the database, or to hold a lock from another session), dumps
// of the two tables, the state one run of the batch must leave, and the
// batch program run as a child process on a test database.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "demo.h"
#include "vt/testdb.h"

namespace batchtest {

// A plain ODBC connection of its own (not the data-access library).
using PlainConn = vt::testdb::PlainSession;

// One line of CDOCUL with its document.
struct LineRow {
  std::string tip;
  long nro = 0, acreed = 0;
  int line = 0;
  std::string log;  // "YYYY-MM-DD" or "<NULL>"
  int status = 0;
  std::string emitted;  // the document's CDocuFchEm
  int year() const { return std::stoi(emitted.substr(0, 4)); }
};

std::vector<LineRow> lines(PlainConn& c);
// Whether the batch must set this line.
bool in_batch(const LineRow& r);
// The log dates one uninterrupted run leaves: keyed "tip|nro|acreed|line".
std::map<std::string, std::string> expected_after_run(const std::vector<LineRow>& before);
std::map<std::string, std::string> log_dates(const std::vector<LineRow>& rows);
std::string key(const LineRow& r);
// Both tables, every column, in key order: for comparing two databases.
std::vector<std::string> dump(PlainConn& c);

// A database of the driver filled with the demo data (on a library
// connection named `conn`, closed afterwards); null, with the failure
// reported, when it cannot be made.
std::unique_ptr<vt::testdb::Database> filled_database(vt::testdb::Driver d, const char* conn,
                                                      const vt::demo::Options& o);
// The demo documents: `in_range` in the windows, a tenth of that outside and
// with a negative status, 0 to 5 lines each.
vt::demo::Options demo_options(long in_range);

// The batch program as a child process on a test database.
struct Child {
  pid_t pid = -1;
  int err_fd = -1;  // its standard error
};
// Environment for the child: the data store "Default" on `db`, the terminal,
// every status text written (no throttle) when `every_message`.
std::vector<std::string> child_environment(const vt::testdb::Database& db, bool every_message);
// `args` after the program's name; the child's standard output goes with its
// standard error when `with_stdout`, to /dev/null otherwise.
Child start_program(const std::string& exe, const std::vector<std::string>& env,
                    const std::vector<std::string>& args = {}, bool with_stdout = false);
// Reads the child's standard error line by line until `stop` answers true
// for a line or the stream ends; answers what was read.
std::string read_until(Child& c, const std::function<bool(const std::string&)>& stop);
// Reads the rest and waits: the wait status and the resources used.
int finish(Child& c, std::string* rest = nullptr, rusage* usage = nullptr);

}  // namespace batchtest

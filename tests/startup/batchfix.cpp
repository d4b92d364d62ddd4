/*
 * Reads the two tables through a plain connection, works out the state one run of the batch must
 * leave, and runs a program as a child process with its output on a pipe. The rows from lines() go
 * through expected_after_run() before a run and log_dates() after it; both build maps with the
 * same keys, so a test compares them with a plain ==. For a child the order is
 * child_environment(), start_program(), read_until() as often as needed, then finish(), which
 * closes the pipe and collects the process.
 */
#include "batchfix.h"

#include "vt/data/qodata.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace batchtest {

namespace {
// Empty fields are kept, so the number of fields is always the number of bars plus one: "a||b"
// gives three and an empty string gives one.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> r;
  std::size_t b = 0;
  for (;;) {
    const std::size_t e = s.find('|', b);
    r.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return r;
}
}  // namespace

std::vector<LineRow> lines(PlainConn& c) {
  std::vector<LineRow> out;
  // The join drops a line that has no document. Documents may share a number, so callers should
  // find a line by its key and not by its position.
  for (const auto& row : c.rows("SELECT l.CDocuTip, l.CDocuNro, l.Nro_acreed, l.CDocuNroLi, l.CLogFecha, "
                                "d.CDocuStatu, d.CDocuFchEm FROM CDOCUL l, CDOCUM d WHERE d.CDocuTip = l.CDocuTip "
                                "AND d.CDocuNro = l.CDocuNro AND d.Nro_acreed = l.Nro_acreed "
                                "ORDER BY l.CDocuNro, l.CDocuNroLi")) {
    const auto f = split(row);
    if (f.size() != 7) {
      ADD_FAILURE() << row;
      return out;
    }
    LineRow r;
    r.tip = f[0];
    r.nro = std::stol(f[1]);
    r.acreed = std::stol(f[2]);
    r.line = std::stoi(f[3]);
    // Ten characters cut a time of day off a date, while "<NULL>" has six and passes whole.
    r.log = f[4].substr(0, 10);
    r.status = std::stoi(f[5]);
    r.emitted = f[6].substr(0, 10);
    out.push_back(r);
  }
  return out;
}

// Dates written year first compare as text in calendar order, and both ends count: "2000-02-29" is
// out, "2000-03-01" is in. An emission date of "<NULL>" is out as well, since '<' sorts after the
// digits.
bool in_batch(const LineRow& r) { return r.status >= 0 && r.emitted >= "2000-03-01" && r.emitted <= "2022-12-31"; }

std::string key(const LineRow& r) {
  return r.tip + "|" + std::to_string(r.nro) + "|" + std::to_string(r.acreed) + "|" + std::to_string(r.line);
}

std::map<std::string, std::string> expected_after_run(const std::vector<LineRow>& before) {
  std::map<std::string, std::string> m;
  for (const auto& r : before) m[key(r)] = in_batch(r) ? r.emitted : r.log;
  return m;
}

std::map<std::string, std::string> log_dates(const std::vector<LineRow>& rows) {
  std::map<std::string, std::string> m;
  for (const auto& r : rows) m[key(r)] = r.log;
  return m;
}

std::vector<std::string> dump(PlainConn& c) {
  auto a = c.rows("SELECT Nro_acreed, CDocuNro, CDocuTip, CDocuStatu, CDocuFchEm FROM CDOCUM ORDER BY CDocuNro");
  auto b = c.rows(
      "SELECT CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi, CLogFecha FROM CDOCUL "
      "ORDER BY CDocuNro, CDocuNroLi");
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::unique_ptr<vt::testdb::Database> filled_database(vt::testdb::Driver d, const char* conn,
                                                      const vt::demo::Options& o) {
  std::string why;
  auto db = vt::testdb::Database::create(d, &why);
  if (!db) {
    ADD_FAILURE() << why;
    return nullptr;
  }
  // ASSERT_ macros need a void function, so failures from here on are reported without stopping
  // and the caller still gets the database.
  EXPECT_EQ(db->declare(conn), vt::kOk);
  vt::Handle16 h = vt::kNoHandle;
  EXPECT_EQ(vt::QO_DB_Connect(conn, h), vt::kOk);
  auto made = vt::demo::create_schema(h, false);
  EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().message);
  auto counts = vt::demo::fill(h, o);
  EXPECT_TRUE(counts.ok()) << (counts.ok() ? "" : counts.error().message);
  EXPECT_EQ(vt::QO_DB_CloseConnection(h), vt::kOk);
  return db;
}

vt::demo::Options demo_options(long in_range) {
  vt::demo::Options o;
  o.in_range = in_range;
  // Whole-number division: 1000 gives 100 documents of each kind, anything below 10 gives none.
  o.outside = in_range / 10;
  o.negative = in_range / 10;
  o.lines_per_document = 3;
  return o;
}

std::vector<std::string> child_environment(const vt::testdb::Database& db, bool every_message) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    // rfind with position 0 tests for a prefix. The parent's VELTRANA_ variables must go, or they
    // would stand beside the ones added below.
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
        v.rfind("VELTRANA_", 0) == 0)
      continue;
    env.push_back(v);
  }
#if defined(__SANITIZE_ADDRESS__) && defined(VT_LSAN_SUPPRESSIONS)
  std::erase_if(env, [](const std::string& v) { return v.rfind("LSAN_OPTIONS=", 0) == 0; });
  env.push_back("LSAN_OPTIONS=suppressions=" VT_LSAN_SUPPRESSIONS);
#endif
  env.push_back("VELTRANA_SETTINGS=/dev/null");
  env.push_back("VELTRANA_UI_KIND=terminal");
  env.push_back("VELTRANA_DB_DRIVER=" + db.odbc_driver());
  env.push_back("VELTRANA_DB_OPTIONS=" + db.conn_data());
  env.push_back("VELTRANA_DB_USER=" + db.user());
  env.push_back("VELTRANA_DB_PASSWORD=" + db.password());
  if (every_message) env.push_back("VELTRANA_UI_REPAINT_MS=0");
  return env;
}

Child start_program(const std::string& exe, const std::vector<std::string>& env, const std::vector<std::string>& args,
                    bool with_stdout) {
  int p[2];
  if (pipe(p) != 0) return {};
  std::vector<char*> envp;
  // These arrays only borrow the strings of env, exe and args. They are built before the fork so
  // that the child allocates nothing between fork and execve.
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(p[1], 2);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(with_stdout ? p[1] : devnull, 1);
    close(p[0]);
    close(p[1]);
    execve(exe.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. _exit keeps the child from running the parent's exit
    // handlers or flushing its copied buffers.
    _exit(127);
  }
  // While the parent held a write end, read would never report the end of the stream.
  close(p[1]);
  c.err_fd = p[0];
  return c;
}

std::string read_until(Child& c, const std::function<bool(const std::string&)>& stop) {
  std::string all, line;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(c.err_fd, buf, sizeof buf);
    // An error ends the reading just as the end of the stream does. A last line without a newline
    // is in the result but is never shown to `stop`.
    if (n <= 0) return all;
    for (ssize_t i = 0; i < n; ++i) {
      all += buf[i];
      if (buf[i] == '\n') {
        if (stop(line)) return all;
        line.clear();
      } else {
        line += buf[i];
      }
    }
  }
}

int finish(Child& c, std::string* rest, rusage* usage) {
  // Drained before the wait: a child blocked on a full pipe would never exit. The status returned
  // is the raw one, to be taken apart with WIFEXITED and its kin.
  std::string r = read_until(c, [](const std::string&) { return false; });
  if (rest) *rest = r;
  close(c.err_fd);
  int status = 0;
  rusage ru{};
  wait4(c.pid, &status, 0, &ru);
  if (usage) *usage = ru;
  return status;
}

}  // namespace batchtest

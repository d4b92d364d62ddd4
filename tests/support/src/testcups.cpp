/*
 * Finds the running test print scheduler through a file of KEY=value lines and reads back what its
 * queues have written. scheduler() checks that file, builds a Scheduler from it and points the
 * process environment at that server. The reading functions need just the Scheduler: they look in
 * its output folder, where a job is a file named after its id. Nothing is cached between calls,
 * and waiting is done by polling the folder until a deadline.
 */
#include "vt/testcups.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#ifndef VT_TESTCUPS_ENV_FILE
#define VT_TESTCUPS_ENV_FILE ""
#endif

namespace vt::testcups {
namespace {

namespace fs = std::filesystem;

// `path` is an output, set even when the file cannot be opened, so that scheduler() can name it in
// its reason. A missing file and one without any '=' line both give an empty map.
std::map<std::string, std::string> env_file(std::string& path) {
  std::map<std::string, std::string> m;
  const char* p = std::getenv("VT_TESTCUPS_ENV");
  path = p && *p ? p : VT_TESTCUPS_ENV_FILE;
  if (path.empty()) return m;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The first '=' splits the line, so A=b=c gives the key A and the value b=c.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string v = line.substr(eq + 1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    m[line.substr(0, eq)] = v;
  }
  return m;
}

// The name becomes part of a path below the output folder. Refusing '/' and '.' keeps a name such
// as "../x" from leading out of it.
bool valid_queue(std::string_view q) {
  return !q.empty() && std::all_of(q.begin(), q.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::optional<std::string> read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

bool required() {
  const char* ci = std::getenv("CI");
  return ci && (std::string_view(ci) == "true" || std::string_view(ci) == "1");
}

// The environment is changed after the last check, so a call that answers nullopt leaves it as it
// was. The change holds for the whole process.
std::optional<Scheduler> scheduler(std::string* why) {
  std::string path;
  auto m = env_file(path);
  if (m.empty()) {
    if (why)
      *why = path.empty() ? "no scheduler file known"
                          : path + " not found (run the tests through ctest, which starts scripts/testcups.sh)";
    return std::nullopt;
  }
  Scheduler s;
  // A key missing from the file reads as an empty string here, which the completeness check below
  // relies on.
  s.server = m["CUPS_SERVER"];
  s.client_root = m["CUPS_SERVERROOT"];
  s.out = m["VT_TESTCUPS_OUT"];
  std::istringstream qs(m["VT_TESTCUPS_QUEUES"]);
  for (std::string q; qs >> q;) s.queues.push_back(q);
  if (s.server.empty() || s.out.empty() || s.queues.empty()) {
    if (why) *why = path + " is incomplete";
    return std::nullopt;
  }
  // The file can outlast the scheduler that wrote it, so the folder is checked as well.
  if (!fs::is_directory(s.out)) {
    if (why) *why = "the scheduler's folder " + s.out + " is gone (stopped?)";
    return std::nullopt;
  }
  ::setenv("CUPS_SERVER", s.server.c_str(), 1);
  if (!s.client_root.empty()) ::setenv("CUPS_SERVERROOT", s.client_root.c_str(), 1);
  ::unsetenv("PRINTER");
  ::unsetenv("LPDEST");
  return s;
}

std::vector<int> jobs(const Scheduler& s, std::string_view queue) {
  std::vector<int> ids;
  if (!valid_queue(queue)) return ids;
  std::error_code ec;
  // With `ec` given, a queue folder that does not exist yields an empty range instead of an
  // exception: no jobs yet.
  for (const auto& e : fs::directory_iterator(fs::path(s.out) / std::string(queue), ec)) {
    const std::string name = e.path().filename().string();
    // Five characters are the least that fit a digit and the ending, as in "7.prn".
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".prn") != 0) continue;
    const std::string digits = name.substr(0, name.size() - 4);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    ids.push_back(std::atoi(digits.c_str()));
  }
  // Directory order is unspecified; last_job() takes the last id and printed_after() the first one
  // above its mark, so both need this numeric order.
  std::sort(ids.begin(), ids.end());
  return ids;
}

int last_job(const Scheduler& s, std::string_view queue) {
  const auto ids = jobs(s, queue);
  return ids.empty() ? 0 : ids.back();
}

std::optional<std::string> printed(const Scheduler& s, std::string_view queue, int job,
                                   std::chrono::milliseconds timeout) {
  if (!valid_queue(queue) || job <= 0) return std::nullopt;
  const fs::path p = fs::path(s.out) / std::string(queue) / (std::to_string(job) + ".prn");
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Looking before checking the clock means that a timeout of zero still gets one look, which
    // printed_after() depends on.
    if (fs::exists(p)) return read_whole(p);
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<std::string> printed_after(const Scheduler& s, std::string_view queue, int after, int* job,
                                         std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // With ids 3, 5 and 8 and `after` 5, the loop passes over 3 and 5 and answers job 8. The file
    // was just listed, so printed() need not wait.
    for (int id : jobs(s, queue)) {
      if (id <= after) continue;
      if (job) *job = id;
      return printed(s, queue, id, std::chrono::milliseconds(0));
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace vt::testcups

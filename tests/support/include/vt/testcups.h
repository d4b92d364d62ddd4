// Test support: the print scheduler that scripts/testcups.sh starts for
// `ctest` (the CTest fixture "cupsd", see tests/support/testcups.cmake), and
// what its queues printed.
//
// Every queue of that scheduler is a raw queue: the bytes of a job reach its
// device unchanged, and each job becomes one file, <out>/<queue>/<job>.prn,
// that appears only when complete.  Jobs of parallel tests never mix, even
// on one queue, as long as each test reads back its own job ids.
//
//   TEST(RawPrint, Works) {
//     VT_REQUIRE_TESTCUPS(sched);           // skips (fails under CI=true) without it
//     int job = ... print on sched.default_queue() ...;
//     auto bytes = vt::testcups::printed(sched, sched.default_queue(), job);
//     ASSERT_TRUE(bytes);
//   }
//
// scheduler() also puts CUPS_SERVER and CUPS_SERVERROOT into the process
// environment (and removes PRINTER and LPDEST), so that the CUPS client
// library, lp and lpstat reach that scheduler and only it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::testcups {

struct Scheduler {
  std::string server;               // "127.0.0.1:<port>"
  std::string client_root;          // CUPS_SERVERROOT for clients
  std::string out;                  // folder of the queues' printed jobs
  std::vector<std::string> queues;  // the first is the default destination
  const std::string& default_queue() const { return queues.front(); }
};

// The running test scheduler (from the build's testcups/testcups.env, or the
// file named by VT_TESTCUPS_ENV), or nullopt with the reason in *why.
std::optional<Scheduler> scheduler(std::string* why = nullptr);

// The ids of the jobs a queue has printed so far, in ascending order.
std::vector<int> jobs(const Scheduler& s, std::string_view queue);

// The bytes a queue printed for a job, waiting up to `timeout` for the job
// to be written; nullopt when it was not.
std::optional<std::string> printed(const Scheduler& s, std::string_view queue, int job,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The bytes of the first job with an id above `after` (see jobs()), waiting
// like printed(); with the job's id in *job when given.
std::optional<std::string> printed_after(const Scheduler& s, std::string_view queue, int after, int* job = nullptr,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The highest job id printed on the queue so far, 0 when none.
int last_job(const Scheduler& s, std::string_view queue);

// True when a missing scheduler must fail the test rather than skip it
// (the environment variable CI is "true" or "1").
bool required();

}  // namespace vt::testcups

// Declares `var` as the test scheduler; without one the test is skipped
// with the reason, or fails when CI=true.
#define VT_REQUIRE_TESTCUPS(var)                                                        \
  std::string var##_why;                                                                \
  auto var##_opt = ::vt::testcups::scheduler(&var##_why);                               \
  if (!var##_opt) {                                                                     \
    if (::vt::testcups::required()) FAIL() << "no test print scheduler: " << var##_why; \
    GTEST_SKIP() << "no test print scheduler: " << var##_why;                           \
  }                                                                                     \
  [[maybe_unused]] const ::vt::testcups::Scheduler& var = *var##_opt /* NOLINT(bugprone-macro-parentheses): a name */

// The programs under apps/ as child processes, each in a scratch home of
// its own: one set of command-line conventions, answered before anything
// connects; and the batch's main job on a fresh embedded database.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vt/version.h"

namespace fs = std::filesystem;

namespace {

// name -> path of every program this build has.
std::map<std::string, std::string> programs() {
  // Reads "name=path" items parted by "|": "a=/x|b=/y" gives two entries. An item without "=" is
  // skipped, and a repeated name keeps its last path.
  std::map<std::string, std::string> m;
  std::string all = VT_PROGRAMS;
  std::size_t b = 0;
  while (b <= all.size()) {
    std::size_t e = all.find('|', b);
    if (e == std::string::npos) e = all.size();
    const std::string item = all.substr(b, e - b);
    const std::size_t eq = item.find('=');
    if (eq != std::string::npos) m[item.substr(0, eq)] = item.substr(eq + 1);
    // After the last item e is the length of the text, so this steps past it and ends the loop.
    b = e + 1;
  }
  return m;
}

struct Outcome {
  // Stays -1 when the pipes or the process could not be made, which no test takes for a real exit
  // status.
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// Each test gets a fresh scratch home, which is also the working directory of the programs it
// runs.
class Programs : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    home_ = fs::temp_directory_path() / ("vt-apps-" + std::to_string(rd()));
    fs::create_directories(home_);
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed removal here instead of throwing during
    // teardown.
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // The environment of a user whose home is the scratch folder: no data
  // source "kel", no settings file, no display (Qt programs offscreen).
  std::vector<std::string> environment() const {
    std::vector<std::string> env;
    // These are prefixes: "XDG_" drops every variable that begins so, while "HOME=" drops that one
    // alone. HOME and others are set anew below, so the child does not see two values.
    const std::vector<std::string> dropped{
        "HOME=", "XDG_", "ODBCINI=", "ODBCSYSINI=", "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "VELTRANA_"};
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (std::none_of(dropped.begin(), dropped.end(), [&](const std::string& d) { return v.rfind(d, 0) == 0; }))
        env.push_back(v);
    }
    env.push_back("HOME=" + home_.string());
    env.push_back("VELTRANA_SETTINGS=/dev/null");
    env.push_back("QT_QPA_PLATFORM=offscreen");
    return env;
  }

  // Runs a program to its end and collects both output streams. When the time is up, the child is
  // killed and what it wrote so far is returned.
  Outcome run(const std::string& exe, const std::vector<std::string>& args, int timeout_s = 120) const {
    Outcome r;
    int out[2], err[2];
    // The close-on-exec flag keeps the original pipe ends out of the child; the copies made by
    // dup2 below do not carry the flag and stay open as 1 and 2.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Reading standard input gives end of file at once, so a program that asks for input does not
    // wait for a terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&fa, home_.c_str());
    std::vector<std::string> argv_s{exe};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    // These pointers go into the strings of argv_s, which must not grow or go away before
    // posix_spawn returns.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env = environment();
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to close its write ends, or the reads below would never see the end of the
    // output.
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
      close(out[0]);
      close(err[0]);
      return r;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_fds = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (open_fds > 0 && std::chrono::steady_clock::now() < deadline) {
      // Both pipes are watched together, since a child blocked on a full error pipe would never
      // finish its output. The one-second wait lets the loop look at the deadline again.
      if (poll(fds, 2, 1000) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        // A hang-up is read as well: what is left in the pipe comes first, then the 0 that closes
        // it.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          sinks[i]->append(buf, static_cast<std::size_t>(n));
        } else {
          close(fds[i].fd);
          // poll() ignores negative descriptors, so the finished pipe drops out while the other
          // goes on.
          fds[i].fd = -1;
          --open_fds;
        }
      }
    }
    // A pipe still open here means the time ran out; without the kill, waitpid() could wait
    // forever. A child killed so gives status 128 + 9 = 137.
    if (open_fds > 0) kill(pid, SIGKILL);
    for (auto& f : fds) {
      if (f.fd >= 0) close(f.fd);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
  }

  // Whether any program left a database (or its folder) in the home.
  bool touched_data() const { return fs::exists(home_ / ".local"); }

  fs::path home_;
};

TEST_F(Programs, HelpVersionAndUnknownOptionsBeforeAnythingConnects) {
  const auto all = programs();
  // Without this, an empty program list would pass the test with nothing run.
  ASSERT_FALSE(all.empty());
  for (const auto& [name, exe] : all) {
    SCOPED_TRACE(name);
    const Outcome help = run(exe, {"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    // rfind with position 0 finds the text only at the very start, so the usage line must come
    // first.
    EXPECT_EQ(help.out.rfind("usage: " + name, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    const Outcome version = run(exe, {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, name + " (Veltrana) " + VT_VERSION_STRING + "\n");

    for (const char* bad : {"--bogus", "-x"}) {
      const Outcome wrong = run(exe, {bad});
      EXPECT_EQ(wrong.status, 2) << bad << ": " << wrong.err;
      // The whole text is compared, so a program that words its error differently or prints more
      // fails.
      EXPECT_EQ(wrong.err, name + ": unknown option '" + bad + "'\nTry '" + name + " --help' for more information.\n");
      EXPECT_EQ(wrong.out, "");
    }
    // All programs of this test share one home, so a folder left by one also fails those after it.
    EXPECT_FALSE(touched_data()) << "the program reached the database";
  }
}

// The batch keeps its one optional argument, which it does not use; a
// second one is an error before anything connects.  With the demo data
// made first, the whole main job runs to "Fin".
TEST_F(Programs, BatchTakesItsIgnoredArgumentAndRunsToFin) {
  const auto all = programs();
  if (!all.count("akkclogfecha") || !all.count("cdocdemo")) GTEST_SKIP() << "the batch is not built";
  const Outcome two = run(all.at("akkclogfecha"), {"one", "two"});
  EXPECT_EQ(two.status, 2) << two.err;
  EXPECT_NE(two.err.find("unexpected argument 'two'"), std::string::npos) << two.err;
  // Has to be checked before the demo data is made, which creates that folder itself.
  EXPECT_FALSE(touched_data());

  const Outcome made = run(all.at("cdocdemo"), {"--if-missing", "--in-range=40", "--outside=4", "--negative=4"});
  // Stops the test here, because the batch run below needs this database.
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_TRUE(fs::exists(home_ / ".local/share/veltrana/veltrana.db"));
  const Outcome batch = run(all.at("akkclogfecha"), {"--ui=terminal", "ignored"});
  EXPECT_EQ(batch.status, 0) << batch.err;
  // The closing message is looked for on the error stream, not on standard output.
  EXPECT_NE(batch.err.find("Fin\n"), std::string::npos) << batch.err;
}

}  // namespace

/*
 * Starts real programs through the process functions and checks what the child receives and what
 * comes back. Most tests fill a ProcessOptions, usually from capture(), pass it to run() and
 * compare the output, exit code or signal in the result. Others look at program lookup, at which
 * variable names count as secret, and at detached children. Several tests change the environment,
 * PATH or working folder of the test process itself, and undo this before they end.
 */
#include "vt/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "vt/settings.h"
#include "vt/tempdir.h"

namespace {

using namespace std::chrono_literals;
using Out = vt::ProcessOptions::Output;
using In = vt::ProcessOptions::Input;

// Records a failure to start and then returns a default result, so the caller's expectations still
// run. The 20 second default keeps a stuck child from blocking the whole test run.
vt::ProcessResult run(const std::vector<std::string>& argv, vt::ProcessOptions o = {},
                      std::optional<std::chrono::milliseconds> timeout = 20s) {
  auto r = vt::run_process(argv, o, timeout);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : vt::ProcessResult{};
}

vt::ProcessOptions capture() {
  vt::ProcessOptions o;
  o.out = Out::Capture;
  o.err = Out::Capture;
  return o;
}

// Whether a process is gone (or only a zombie waiting for a reaper that is
// not us).
bool dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The command name stands in parentheses and may itself contain one, so the last one is searched
  // for. The state letter follows after a blank: in "42 (sh) Z 1" the parenthesis is at 6 and the
  // state at 8.
  const auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

TEST(Process, SecretVariablesAreRecognised) {
  const struct {
    const char* name;
    bool secret;
  } cases[] = {
      {"VELTRANA_DB_PASSWORD", true},
      {"veltrana_db_password", true},
      {"VELTRANA_PKI_KEY_FILE", true},
      {"VELTRANA_EINVOICE_CLIENT_SECRET", true},
      {"VELTRANA_SMTP_PWD", true},
      {"VELTRANA_CARD_PIN", true},
      {"VELTRANA_API_TOKEN", true},
      {"PGPASSWORD", true},
      {"VT_TEST_PG_PASSWORD", true},
      {"MYSQL_PWD", true},
      {"AWS_SECRET_ACCESS_KEY", true},
      {"GITHUB_TOKEN", true},
      {"SIGNING_KEY", true},
      {"VELTRANA_SETTINGS", false},
      {"VELTRANA_DB_USER", false},
      {"VELTRANA_LOG_FILE", false},
      {"PWD", false},
      {"OLDPWD", false},
      {"HOME", false},
      {"PATH", false},
      {"KEYBOARD_LAYOUT", false},
  };
  // Case does not matter, and the telling word must stand as a part of its own: SIGNING_KEY
  // matches, KEYBOARD_LAYOUT does not. PWD counts only with something before it, since alone it is
  // the shell's working folder.
  for (const auto& c : cases) EXPECT_EQ(vt::is_secret_env(c.name), c.secret) << c.name;
  // Every secret setting is secret in the environment too.
  for (const char* key : {"db.password", "pki.key_password", "einvoice.secret", "mail.pin", "x.apikey"}) {
    ASSERT_TRUE(vt::Settings::is_secret_key(key)) << key;
    EXPECT_TRUE(vt::is_secret_env(vt::Settings::env_name(key))) << key;
  }
}

TEST(Process, ChildrenGetTheEnvironmentWithoutSecrets) {
  ::setenv("VELTRANA_DB_PASSWORD", "hunter2", 1);
  ::setenv("VELTRANA_PKI_KEY_PASSWORD", "p12secret", 1);
  ::setenv("PGPASSWORD", "pgsecret", 1);
  ::setenv("VELTRANA_SETTINGS", "/nowhere/settings.ini", 1);
  ::setenv("VT_PROCESS_PLAIN", "plain value", 1);
  vt::ProcessOptions o = capture();
  // One name is new and the other already exists in this process, which covers both adding and
  // replacing.
  o.env = {{"VT_PROCESS_ADDED", "added"}, {"VT_PROCESS_PLAIN", "replaced"}};
  const auto r = run({"env"}, o);
  for (const char* v :
       {"VELTRANA_DB_PASSWORD", "VELTRANA_PKI_KEY_PASSWORD", "PGPASSWORD", "hunter2", "p12secret", "pgsecret"})
    EXPECT_EQ(r.out.find(v), std::string::npos) << v << " reached the child";
  EXPECT_NE(r.out.find("VELTRANA_SETTINGS=/nowhere/settings.ini\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("VT_PROCESS_ADDED=added\n"), std::string::npos);
  EXPECT_NE(r.out.find("VT_PROCESS_PLAIN=replaced\n"), std::string::npos);
  EXPECT_EQ(r.out.find("plain value"), std::string::npos);
  EXPECT_NE(r.out.find("PATH="), std::string::npos);
  for (const char* v :
       {"VELTRANA_DB_PASSWORD", "VELTRANA_PKI_KEY_PASSWORD", "PGPASSWORD", "VELTRANA_SETTINGS", "VT_PROCESS_PLAIN"})
    ::unsetenv(v);
}

TEST(Process, DescriptorsFromThreeUpAreClosedInTheChild) {
  // One descriptor without close-on-exec, as a library might leave it.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  // Without this check the test could pass for the wrong reason: a descriptor marked close-on-exec
  // would vanish in the child anyway.
  ASSERT_EQ(::fcntl(leaked, F_GETFD) & FD_CLOEXEC, 0);
  for (const auto in : {In::Null, In::Text}) {
    vt::ProcessOptions o = capture();
    o.input = in;
    o.input_text = "x";
    // The shell's own descriptors, listed by a program it starts.
    const auto r = run({"/bin/sh", "-c", "ls /proc/$$/fd"}, o);
    EXPECT_EQ(r.out, "0\n1\n2\n") << "input " << static_cast<int>(in);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  ::close(leaked);
}

TEST(Process, TheTimeoutKillsTheWholeGroup) {
  vt::ProcessOptions o = capture();
  // The background sleep joins the child's group, so one signal to the group reaches the shell and
  // both sleeps.
  o.new_group = true;
  const auto start = std::chrono::steady_clock::now();
  // The shell prints the process id of the background sleep first, so it is already captured when
  // the 300 ms run out.
  const auto r = run({"/bin/sh", "-c", "sleep 30 & echo $!; sleep 30"}, o, 300ms);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.success());
  EXPECT_EQ(r.signal, SIGKILL);
  // The background sleep inherits the output pipe. Reading until that pipe closes could last the
  // full 30 seconds, so a bound of 10 tells the two behaviours apart.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "a grandchild holding the pipe is not waited for";
  const pid_t grandchild = static_cast<pid_t>(std::atol(r.out.c_str()));
  // atol gives 0 for empty output, and kill with 0 would signal this process's own group.
  ASSERT_GT(grandchild, 1) << r.out;
  bool gone = false;
  // The signal takes effect a little later, so this polls for up to 250 * 20 ms = 5 seconds.
  for (int i = 0; i < 250 && !(gone = dead(grandchild)); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(gone) << "the grandchild " << grandchild << " survived the timeout";
  if (!gone) ::kill(grandchild, SIGKILL);
}

TEST(Process, StatusesInputAndOutput) {
  auto o = capture();
  o.input = In::Text;
  // More than a pipe holds both ways at once: feeding and reading interleave.
  o.input_text.assign(1 << 20, 'a');
  o.input_text += "end\n";
  auto r = run({"/bin/sh", "-c", "cat; echo err >&2; exit 7"}, o);
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.status(), 7);
  EXPECT_EQ(r.out, o.input_text);
  EXPECT_EQ(r.err, "err\n");

  r = run({"/bin/sh", "-c", "kill -TERM $$"}, capture());
  EXPECT_EQ(r.signal, SIGTERM);
  // A child ended by a signal reports 128 plus its number, as shells do: 128 + 15 = 143 for
  // SIGTERM.
  EXPECT_EQ(r.status(), 128 + SIGTERM);

  // Standard input is /dev/null unless asked: a reader ends at once.
  r = run({"cat"}, capture());
  EXPECT_TRUE(r.success());
  EXPECT_EQ(r.out, "");

  // A reader that stops early does not stop this process.
  o.input_text.assign(4 << 20, 'b');
  r = run({"/bin/sh", "-c", "head -c 3"}, o);
  EXPECT_EQ(r.out, "bbb");

  // The options still carry the 4 MiB input, so cat writes far more than 10 bytes; the surplus is
  // dropped and only flagged.
  o.capture_limit = 10;
  r = run({"/bin/sh", "-c", "cat"}, o);
  EXPECT_EQ(r.out, "bbbbbbbbbb");
  EXPECT_TRUE(r.truncated);

  vt::ProcessOptions in_folder = capture();
  in_folder.cwd = "/";
  EXPECT_EQ(run({"pwd"}, in_folder).out, "/\n");
}

TEST(Process, ProgramNamesNeverBecomeOptions) {
  for (const char* name : {"-c", "--help", "-", ""}) {
    auto p = vt::find_program(name);
    ASSERT_FALSE(p.ok()) << name;
    EXPECT_EQ(p.error().code, EINVAL) << name;
    auto r = vt::run_process({name, "x"});
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().code, EINVAL);
  }
  EXPECT_EQ(vt::path_argument("-rf"), "./-rf");
  EXPECT_EQ(vt::path_argument("--help.pdf"), "./--help.pdf");
  EXPECT_EQ(vt::path_argument("/tmp/-x"), "/tmp/-x");
  EXPECT_EQ(vt::path_argument("a-b"), "a-b");

  auto sh = vt::find_program("sh");
  ASSERT_TRUE(sh.ok()) << sh.error().message;
  EXPECT_EQ(sh->front(), '/');
  // The explicit length keeps the NUL inside the string. Cut at the NUL, the name would be plain
  // "sh" and the start would succeed.
  EXPECT_FALSE(vt::run_process({std::string("sh\0x", 4)}).ok());
  EXPECT_FALSE(vt::run_process({"sh", std::string("a\0b", 3)}).ok()) << "an argument is never cut short";
  auto missing = vt::run_process({vt::private_temp_dir().value() + "/no-such-folder/program"});
  ASSERT_FALSE(missing.ok());
  // A program that cannot be started is reported as an error with its errno value, not as an exit
  // code of a child.
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(Process, PathLookupIgnoresRelativeFolders) {
  const std::string dir = vt::private_temp_dir().value() + "/pathlookup";
  ::mkdir(dir.c_str(), 0700);
  const std::string tool = dir + "/vt-local-tool";
  { std::ofstream(tool) << "#!/bin/sh\necho local\n"; }
  ::chmod(tool.c_str(), 0700);
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  // Copied into a string because the setenv calls below may invalidate the pointer that getenv
  // returns.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  ::setenv("PATH", (".::" + old_path).c_str(), 1);
  // PATH now begins with "." and an empty entry, and by POSIX convention both mean the working
  // folder, where the tool does exist.
  EXPECT_FALSE(vt::find_program("vt-local-tool").ok()) << "the working folder is not searched";
  ::setenv("PATH", (dir + ":" + old_path).c_str(), 1);
  auto found = vt::find_program("vt-local-tool");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, tool);
  auto rel = vt::find_program("./vt-local-tool");
  ASSERT_TRUE(rel.ok());
  // A name with a slash skips PATH and is made absolute by putting the working folder in front;
  // the "./" is not tidied away.
  EXPECT_EQ(*rel, dir + "/./vt-local-tool");
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_EQ(::chdir(old_cwd), 0);
}

TEST(Process, DetachedProgramsRunOn) {
  const std::string mark = vt::private_temp_dir().value() + "/detached.mark";
  // The argument after the script becomes $0, so "sh" fills that place and the path arrives as $1.
  auto pid = vt::start_detached({"/bin/sh", "-c", "sleep 0.1; echo done > \"$1\"", "sh", mark});
  ASSERT_TRUE(pid.ok()) << pid.error().message;
  std::string text;
  // An empty text covers both a file that is not there yet and one the shell has created but not
  // written.
  for (int i = 0; i < 250 && text.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    std::ifstream in(mark);
    std::getline(in, text);
  }
  EXPECT_EQ(text, "done");
}

}  // namespace

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "internal.h"
#include "vt/settings.h"

extern char** environ;

namespace vt::xp::detail {
namespace {

Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all;
  all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return Error{kErrViewer, "cannot start " + program + ": " + std::strerror(rc)};
  return pid;
}

}  // namespace

Outcome start_program(const std::string& program, const std::vector<std::string>& args) {
  auto pid = spawn(program, args);
  if (!pid) return pid.error();
  const pid_t p = *pid;
  std::thread([p] {
    int st = 0;
    while (waitpid(p, &st, 0) < 0 && errno == EINTR) {}
  }).detach();
  return {};
}

Result<int> run_program(const std::string& program, const std::vector<std::string>& args) {
  auto pid = spawn(program, args);
  if (!pid) return pid.error();
  int st = 0;
  while (waitpid(*pid, &st, 0) < 0) {
    if (errno != EINTR) return Error{kErrViewer, std::string("waiting for ") + program + ": " + std::strerror(errno)};
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  return 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

std::string export_folder() { return settings().get_or("export.folder", ""); }

std::string viewer() {
  std::string v = settings().get_or("export.viewer", "xdg-open");
  if (v.empty() || v == "none") return "";
  // The default viewer needs a desktop; a configured one is always started
  // (tests and headless set-ups point it at their own program).
  if (!settings().get("export.viewer")) {
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    if (!(d && *d) && !(w && *w)) return "";
  }
  return v;
}

}  // namespace vt::xp::detail

namespace vt::xp {

Result<bool> open_in_viewer(const std::string& path) {
  const std::string v = detail::viewer();
  if (v.empty()) return false;
  // Always an absolute path, so that no name can pass for an option.
  std::string abs = path;
  if (abs.empty() || abs[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return Error{kErrViewer, "no current folder for " + path};
    abs = std::string(cwd) + "/" + path;
  }
  auto o = detail::start_program(v, {abs});
  if (!o) return o.error();
  return true;
}

}  // namespace vt::xp

#include <cstdlib>

#include "internal.h"
#include "vt/process.h"
#include "vt/settings.h"

namespace vt::xp::detail {
namespace {

std::vector<std::string> command(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  for (const auto& a : args) argv.push_back(path_argument(a));
  return argv;
}

}  // namespace

Outcome start_program(const std::string& program, const std::vector<std::string>& args) {
  auto pid = start_detached(command(program, args));
  if (!pid) return Error{kErrViewer, "cannot start " + program + ": " + pid.error().message};
  return {};
}

Result<int> run_program(const std::string& program, const std::vector<std::string>& args) {
  auto r = run_process(command(program, args));
  if (!r) return Error{kErrViewer, "cannot run " + program + ": " + r.error().message};
  return r->status();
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

/*
 * Keeps one process-wide list of named shutdown hooks and ends the process in a fixed order.
 * end_process turns core dumps off for a failing status, runs the hooks, uninstalls the UI, then
 * flushes and exits.
 */
#include "vt/lifecycle.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "vt/latin1.h"
#include "vt/ui.h"

namespace vt {
namespace {
std::vector<std::pair<std::string, std::function<void()>>>& hooks() {
  static std::vector<std::pair<std::string, std::function<void()>>> h;
  return h;
}
}  // namespace

void on_shutdown(std::string_view name, std::function<void()> hook) {
  const std::string key = upper(name);
  for (auto& [n, f] : hooks()) {
    if (n == key) {
      // A replaced hook keeps its old place in the list, and so its turn at shutdown.
      f = std::move(hook);
      return;
    }
  }
  hooks().emplace_back(key, std::move(hook));
}

void remove_shutdown_hook(std::string_view name) {
  const std::string key = upper(name);
  auto& h = hooks();
  for (auto it = h.begin(); it != h.end(); ++it) {
    if (it->first == key) {
      h.erase(it);
      return;
    }
  }
}

void run_shutdown_hooks() {
  // Taking the list first lets a hook add or remove hooks without disturbing this loop.
  auto h = std::move(hooks());
  hooks().clear();
  for (auto it = h.rbegin(); it != h.rend(); ++it)
    if (it->second) it->second();
}

void forbid_core_dumps() {
  const rlimit none{0, 0};
  (void)setrlimit(RLIMIT_CORE, &none);
  (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void end_process(int status) {
  if (status != 0) forbid_core_dumps();
  run_shutdown_hooks();
  (void)ui::install(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

}  // namespace vt

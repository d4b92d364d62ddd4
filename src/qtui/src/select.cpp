/*
 * Chooses between the Qt window and the terminal: the setting gives the kind, a command-line
 * option overrides it, and the display variables settle whatever is left open.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "vt/fonts/fontconfig.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/qtui/qtui.h"
#include "vt/settings.h"
#include "vt/termui/terminal.h"

namespace vt::qtui {
namespace {

// A variable that is set but empty counts as absent.
bool has_env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

bool load_font_aliases() { return fonts::load_font_aliases(); }

std::unique_ptr<ui::UserInterface> make_user_interface(std::vector<std::string>& args) {
  std::string kind = lower(alltrim(settings().get_or("ui.kind", "auto")));
  // Options taken here are erased from the caller's list; with several, the last wins ("--ui=qt
  // --ui=terminal" gives the terminal).
  for (auto it = args.begin(); it != args.end();) {
    if (it->rfind("--ui=", 0) == 0) {
      kind = lower(it->substr(5));
      // erase returns the next element, so only the other branch advances.
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  const bool display = has_env("DISPLAY") || has_env("WAYLAND_DISPLAY") || has_env("QT_QPA_PLATFORM");
  bool want_qt = false;
  if (kind == "qt") {
    want_qt = true;
    if (!display) {
      log::warn("ui: the Qt window was asked for but no display is reachable; using the terminal");
      want_qt = false;
    }
  } else if (kind == "terminal") {
    want_qt = false;
  } else {
    // An empty kind, as from a bare "--ui=", acts as "auto" without a warning.
    if (kind != "auto" && !kind.empty()) log::warn("ui: unknown kind \"" + kind + "\"; choosing by the display");
    want_qt = display;
  }
  term::install_cancel_signals();
  if (want_qt) return std::make_unique<QtUi>();
  return std::make_unique<term::TerminalUi>();
}

}  // namespace vt::qtui

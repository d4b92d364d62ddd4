// akkclogfecha: the log-date repair batch (see batch.h).
//
//   akkclogfecha [--ui=qt|terminal|auto] [argument]
//
// The window is the Qt one when a display is reachable, the terminal
// otherwise (the option or the setting ui.kind forces either).  Ctrl-C or
// SIGTERM (or closing the window, or Esc) stops after the current line (at
// once while a locked line is waited for), commits the current year and
// shows "Fin"; a second Ctrl-C aborts at once without committing.  Exit
// status 0 when the batch ends (cancelled too), 4 when it ends but skipped
// documents it could not read, 3 when it ends on a fatal error (the message
// on standard error), 2 for a wrong command line (nothing is connected then).
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "vt/cli.h"
#include "vt/lifecycle.h"
#include "vt/termui/terminal.h"
#include "vt/ui.h"
#ifdef VT_HAVE_QTUI
#include "vt/qtui/qtui.h"
#endif

int main(int argc, char** argv) {
  std::string ui_kind;
  std::vector<std::string> rest;
  vt::cli::CommandLine cl("akkclogfecha",
                          "Gives every line (CDOCUL) of every document (CDOCUM) issued from 1 March 2000 to 31 "
                          "December 2022 the emission date of its document as its log date, committing once a "
                          "year, on the data store \"Default\".");
  cl.text("--ui", "KIND", "the window: qt, terminal or auto (default: the setting ui.kind, else auto)", ui_kind,
          {"qt", "terminal", "auto"})
      .positional("argument", "accepted for the callers that pass one; not used", 1, rest)
      .note(
          "Ctrl-C stops after the current line, commits the year and shows \"Fin\"; a second Ctrl-C aborts "
          "without committing.  Exit status 0 when the batch ends, also after a cancel; 4 when it ends but "
          "skipped documents it could not read; 3 when it ends on a fatal data error; 2 for a wrong command "
          "line.");
  if (auto status = cl.parse(argc, argv)) return *status;

  std::vector<std::string> args{argv[0]};
  if (!ui_kind.empty()) args.push_back("--ui=" + ui_kind);
  args.insert(args.end(), rest.begin(), rest.end());
#ifdef VT_HAVE_QTUI
  vt::ui::install(vt::qtui::make_user_interface(args));
#else
  if (!ui_kind.empty()) args.erase(args.begin() + 1);
  vt::term::install_cancel_signals();
  vt::ui::install(std::make_unique<vt::term::TerminalUi>());
#endif
  const int status = vt::batch::akkclogfecha(args);
  vt::run_shutdown_hooks();
  vt::ui::install(nullptr);
  return status;
}

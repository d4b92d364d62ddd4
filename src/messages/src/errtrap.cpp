#include "vt/messages/errtrap.h"

#include "vt/context.h"
#include "vt/latin1.h"
#include "vt/lifecycle.h"
#include "vt/log.h"
#include "vt/messages/messages.h"
#include "vt/ui.h"

namespace vt {
namespace {

ProgramEnd& program_end() {
  static ProgramEnd end = [](int status) { end_process(status); };
  return end;
}

bool is_lock_or_access(int e) {
  return e == rterr::kFileInUse || e == rterr::kFileInUseByAnother || e == rterr::kRecordInUseByAnother ||
         e == rterr::kCannotOpenFile || e == rterr::kCannotLockFile || e == rterr::kAccessDenied;
}

bool printing() { return rt().qo_dvc == "PRN"; }

// Shows `text` in the message window for up to 2 seconds and answers the key
// pressed (kKeyNone when none).  The window handling of the trap: the front
// window is remembered, _WMSG is created when missing and activated hidden,
// and afterwards released when created here; the remembered window is
// activated again.
int show_and_wait(std::string_view text) {
  Windows& w = windows();
  const std::string front = w.front();
  const bool created = !w.exists(kMessageWindow);
  if (created) {
    ui::WindowLayout tiny;
    tiny.name = std::string(kMessageWindow);
    tiny.rows = 1;
    tiny.cols = 1;
    w.define(tiny);
  }
  w.activate(kMessageWindow, false);
  qo_msgw(Value(text));
  int key = ui::current().wait_key(2000);
  // A cancel request (SIGINT/SIGTERM in a terminal, closing the window)
  // counts as Esc: the user has no other way to end the wait headless.
  if (key != ui::kKeyEsc && rt().usercancel) key = ui::kKeyEsc;
  if (key == ui::kKeyEsc) return key;
  if (created) w.release(kMessageWindow);
  if (!front.empty() && w.exists(front)) w.activate(front);
  return key;
}

void restore_printer() {
  if (printing() && !rt().qo_dll_set) messages_state().device = OutputDevice::Printer;
}

TrapAction end_program(int error, std::string_view message) {
  log::warn("run-time error " + std::to_string(error) + " (" + std::string(message) +
            "): the program was ended by the user");
  program_end()(kExitEndedInTrap);
  return TrapAction::EndProgram;
}

}  // namespace

void install_error_trap() { messages_state().trap_installed = true; }
void remove_error_trap() { messages_state().trap_installed = false; }
bool error_trap_installed() { return messages_state().trap_installed; }

std::string printer_not_ready_text() {
  const std::string& l = rt().qo_msgl;
  if (l == "spa") return "Impresora no esta lista. Reintentar/Abortar?";
  if (l == "por") return "Impressora nao pronta. Retentar/Abortar?";
  if (l == "ita") return "La stampante non \xE8 pronta. Riprova/Annulla?";
  return "Printer not ready. Retry/Abort?";
}

TrapAction qo_errw(int error, std::string_view message) {
  if (is_lock_or_access(error)) {
    if (printing()) messages_state().device = OutputDevice::Screen;
    if (show_and_wait(message) == ui::kKeyEsc) return end_program(error, message);
    restore_printer();
    return TrapAction::Retry;
  }
  if (error == rterr::kPrinterNotReady) {
    messages_state().device = OutputDevice::Screen;
    const int key = show_and_wait(printer_not_ready_text());
    if (key == 'a' || key == 'A' || key == ui::kKeyEsc) return end_program(error, message);
    restore_printer();
    return TrapAction::Retry;
  }
  if (error == rterr::kIndexMissing) return TrapAction::Retry;
  restore_printer();
  return TrapAction::DefaultHandling;
}

RtError default_error_handling(const RtError& error) {
  log::error("run-time error " + std::to_string(error.number) + ": " + error.message);
  ui::MessageBox box;
  box.text = error.message;
  box.title = windows().output_title();
  box.icon = ui::Icon::Stop;
  box.buttons = ui::Buttons::Ok;
  (void)ui::current().message_box(box);
  return error;
}

RtError run_statement(const std::function<RtError()>& statement) {
  int index_missing = 0;
  for (;;) {
    RtError e = statement();
    if (e.ok()) return e;
    if (!error_trap_installed()) return default_error_handling(e);
    switch (qo_errw(e.number, e.message)) {
      case TrapAction::Retry:
        if (e.number == rterr::kIndexMissing && ++index_missing > 1) return default_error_handling(e);
        continue;
      case TrapAction::EndProgram: return e;
      case TrapAction::DefaultHandling: {
        // The trap steps aside for this one repetition only: the statements
        // that follow are trapped again.
        RtError again = statement();
        if (again.ok()) return again;
        return default_error_handling(again);
      }
    }
  }
}

ProgramEnd set_program_end(ProgramEnd end) {
  ProgramEnd prev = std::move(program_end());
  program_end() = end ? std::move(end) : ProgramEnd([](int status) { end_process(status); });
  return prev;
}

}  // namespace vt

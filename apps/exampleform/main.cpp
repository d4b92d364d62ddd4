// exampleform: the document form CW50100 (header of CDOCUM and its CDOCUL
// lines, on two pages) on the data store "Default" (the ODBC data source
// "kel", or the embedded SQLite file, where the demo documents are created
// when the tables are missing).
//
//   exampleform [--screenshot=<file.png>]
//
// With --screenshot the form is shown, grabbed to the file and closed (for
// a look without a display: QT_QPA_PLATFORM=offscreen); the lines page is
// grabbed to the same name with "-lineas" before the extension.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cdocform.h"
#include "demo.h"
#include "vt/cli.h"
#include "vt/context.h"
#include "vt/forms/runtime.h"
#include "vt/lifecycle.h"
#include "vt/qtforms/host.h"
#include "vt/qtforms/menu.h"
#include "vt/qtui/qtui.h"
#include "vt/startup/prologue.h"

int main(int argc, char** argv) {
  std::string screenshot;
  vt::cli::CommandLine cl("exampleform",
                          "Opens the document form CW50100 (CDOCUM and its CDOCUL lines) on the data store "
                          "\"Default\" (the demo documents are created when the tables are missing).");
  std::string document;
  cl.text("--screenshot", "FILE.png", "show the form, grab its window to the file and close it", screenshot);
  cl.text("--document", "TYPE/NUMBER/CREDITOR", "open this document (as if its key had been typed)", document);
  if (auto status = cl.parse(argc, argv)) return *status;
  vt::example::DocumentKey open;
  if (!document.empty()) {
    // TYPE/NUMBER/CREDITOR
    const auto a = document.find('/');
    const auto b = a == std::string::npos ? a : document.find('/', a + 1);
    char* end1 = nullptr;
    char* end2 = nullptr;
    if (b != std::string::npos) {
      open.tip = document.substr(0, a);
      open.nro = std::strtol(document.c_str() + a + 1, &end1, 10);
      open.acreed = std::strtol(document.c_str() + b + 1, &end2, 10);
    }
    if (b == std::string::npos || open.tip.empty() || end1 != document.c_str() + b || !end2 || *end2 != '\0') {
      std::fprintf(stderr, "exampleform: --document takes TYPE/NUMBER/CREDITOR, e.g. FAC/1013/60\n");
      return 2;
    }
  }
  vt::qtui::load_font_aliases();
  auto qt = std::make_unique<vt::qtui::QtUi>();
  vt::qtui::QtUi* window = qt.get();
  vt::ui::install(std::move(qt));

  vt::register_startup_handlers();
  vt::ProgramStart start;
  start.program_path = "PCW50100";
  start.object_name = "cw50100";
  vt::prologue(start);  // a failed connection ends here with its message
  const vt::Handle16 conn = vt::rt().hconn_default;
  if (auto r = vt::demo::ensure_sample_documents(conn); !r) {
    std::fprintf(stderr, "exampleform: %s\n", r.error().message.c_str());
    return 1;
  }

  vt::example::register_cw50100_handlers();
  int status = 0;
  {
    vt::example::CW50100 form;
    form.set_program(vt::rt().qo_curr_main);
    vt::qtforms::QtSystemMenu menu(vt::forms::forms_state().menu, window->window()->menuBar());
    vt::qtforms::QtFormHost host(form, window->window());
    host.create();
    host.show();
    if (!document.empty() && !form.OpenDocument(open)) status = 1;
    if (!screenshot.empty()) {
      QTimer::singleShot(300, [&] {
        if (!host.window()->grab().save(QString::fromStdString(screenshot))) status = 1;
        // The lines page too.
        form.pgfdoc->qo_tab_init = true;
        (void)form.pgfdoc->SetActivePage(2);
        form.pgfdoc->qo_tab_init = false;
        std::string lines = screenshot;
        const auto dot = lines.rfind('.');
        lines.insert(dot == std::string::npos ? lines.size() : dot, "-lineas");
        if (!host.window()->grab().save(QString::fromStdString(lines))) status = 1;
        host.window()->close();
        vt::qtforms::clear_events();
      });
    }
    vt::qtforms::read_events();
  }
  vt::epilogue();
  vt::run_shutdown_hooks();
  vt::ui::install(nullptr);
  return status;
}

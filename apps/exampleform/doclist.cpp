// doclist: the work panel CW50200 listing the documents of CDOCUM in a grid
// that pages through the whole table and sorts on a header click, on the
// data store "Default" (as exampleform; the demo documents are created when
// the tables are missing).
//
//   doclist [--screenshot=<file.png>]
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#include "cdoclist.h"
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
  vt::cli::CommandLine cl("doclist",
                          "Opens the work panel CW50200 listing the documents of CDOCUM on the data store "
                          "\"Default\" (the demo documents are created when the tables are missing).");
  cl.text("--screenshot", "FILE.png", "show the panel, grab its window to the file and close it", screenshot);
  if (auto status = cl.parse(argc, argv)) return *status;
  vt::qtui::load_font_aliases();
  auto qt = std::make_unique<vt::qtui::QtUi>();
  vt::qtui::QtUi* window = qt.get();
  vt::ui::install(std::move(qt));

  vt::register_startup_handlers();
  vt::ProgramStart start;
  start.program_path = "PCW50200";
  start.object_name = "cw50200";
  vt::prologue(start);  // a failed connection ends here with its message
  const vt::Handle16 conn = vt::rt().hconn_default;
  if (auto r = vt::demo::ensure_sample_documents(conn); !r) {
    std::fprintf(stderr, "doclist: %s\n", r.error().message.c_str());
    return 1;
  }

  vt::example::register_cw50200_handlers();
  int status = 0;
  {
    vt::example::CW50200 form;
    form.set_program(vt::rt().qo_curr_main);
    vt::qtforms::QtSystemMenu menu(vt::forms::forms_state().menu, window->window()->menuBar());
    vt::qtforms::QtFormHost host(form, window->window());
    host.create();
    host.show();
    if (!screenshot.empty()) {
      QTimer::singleShot(300, [&] {
        if (!host.window()->grab().save(QString::fromStdString(screenshot))) status = 1;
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

// mainmenu: the application's main menu over its menu-definition table, on
// the data store "Default" (the ODBC data source "kel", or the embedded
// SQLite file, where the demo documents are created when the tables are
// missing).  The programs of the menu are the project's forms.
//
//   mainmenu [--menu=<table without .DBM>] [--choose=<member>] [--screenshot=<file.png>]
//
// The table is the setting "menu.file" or --menu, else VELTRANA.DBM beside
// the program (or in ../share/veltrana when installed).  --choose starts a
// member as if it had been clicked; --screenshot grabs the screen (the menu's
// window under the offscreen platform) after a moment and closes the menu.
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cdocform.h"
#include "cdoclist.h"
#include "demo.h"
#include "vt/cli.h"
#include "vt/components/icons.h"
#include "vt/context.h"
#include "vt/exportpanel/xsubfile.h"
#include "vt/forms/programs.h"
#include "vt/forms/runtime.h"
#include "vt/forms/windows.h"
#include "vt/lifecycle.h"
#include "vt/menu/vmenu.h"
#include "vt/qtforms/host.h"
#include "vt/qtforms/menu.h"
#include "vt/qtforms/windows.h"
#include "vt/qtmenu/treemenu.h"
#include "vt/qtui/qtui.h"
#include "vt/settings.h"
#include "vt/startup/prologue.h"

namespace {

namespace fs = std::filesystem;

// VELTRANA beside the program, else in the installed share folder.
std::string shipped_menu() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "VELTRANA";
  for (const fs::path& dir : {exe.parent_path(), exe.parent_path().parent_path() / "share" / "veltrana"})
    if (fs::exists(dir / "VELTRANA.DBM", ec)) return (dir / "VELTRANA").string();
  return (exe.parent_path() / "VELTRANA").string();
}

// The project's forms as programs of the menu.
void register_programs() {
  vt::forms::programs().add("TCW50100", [](vt::Args&) {
    (void)vt::forms::open_form(std::make_unique<vt::example::CW50100>());
    return vt::Value();
  });
  vt::forms::programs().add("WCW50200", [](vt::Args&) {
    (void)vt::forms::open_form(std::make_unique<vt::example::CW50200>());
    return vt::Value();
  });
}

bool offscreen() { return QGuiApplication::platformName() == QStringLiteral("offscreen"); }

}  // namespace

int main(int argc, char** argv) {
  std::string menu_file, choose, screenshot;
  vt::cli::CommandLine cl("mainmenu",
                          "Opens the application's main menu over its menu-definition table, on the data store "
                          "\"Default\"; its members start the project's forms.");
  cl.text("--menu", "TABLE",
          "the menu-definition table, without \".DBM\" (default: the setting menu.file, else "
          "the VELTRANA.DBM shipped with the program)",
          menu_file);
  cl.text("--choose", "MEMBER", "start this member of the menu as if it had been chosen", choose);
  cl.text("--screenshot", "FILE.png", "grab the screen after a moment to the file and close the menu", screenshot);
  if (auto status = cl.parse(argc, argv)) return *status;
  if (menu_file.empty()) menu_file = vt::settings().get_or("menu.file", "");
  if (menu_file.empty()) menu_file = shipped_menu();

  vt::qtui::load_font_aliases();
  auto qt = std::make_unique<vt::qtui::QtUi>();
  vt::qtui::QtUi* window = qt.get();
  vt::ui::install(std::move(qt));

  vt::register_startup_handlers();
  vt::register_component_handlers();
  vt::menu::register_menu_handlers();
  vt::ProgramStart start;
  start.program_path = "MAINMENU";
  start.object_name = "mainmenu";
  vt::prologue(start);  // a failed connection ends here with its message
  vt::prepare_main_window(start);
  const vt::Handle16 conn = vt::rt().hconn_default;
  if (auto r = vt::demo::ensure_sample_documents(conn); !r) {
    std::fprintf(stderr, "mainmenu: %s\n", r.error().message.c_str());
    return 1;
  }
  vt::example::register_cw50100_handlers();
  vt::example::register_cw50200_handlers();
  vt::exportpanel::register_grid_menu_handlers();  // a grid header's right click: the export panel
  register_programs();

  int status = 0;
  {
    QMainWindow* main = window->window();
    main->show();
    vt::qtforms::QtFormWindows windows(main);
    vt::forms::install_form_windows(&windows);
    vt::qtforms::QtSystemMenu menu(vt::forms::forms_state().menu, main->menuBar());
    vt::qtmenu::register_tree_menu_widget();
    if (!choose.empty() || !screenshot.empty()) {
      QTimer::singleShot(600, [&] {
        auto* f = dynamic_cast<vt::menu::QOMainForm*>(vt::forms::forms_state().active_form);
        if (f && !choose.empty()) f->tree().Choose(choose);
        if (screenshot.empty()) return;
        QTimer::singleShot(900, [&] {
          QPixmap shot;
          if (offscreen()) {
            QWidget* w = QApplication::activeWindow();
            shot = w ? w->grab() : main->grab();
          } else {
            shot = QGuiApplication::primaryScreen()->grabWindow(0);
          }
          if (!shot.save(QString::fromStdString(screenshot))) status = 1;
          // The menu closes every form as it closes (nothing was changed:
          // nobody asks).
          for (vt::forms::QOForm* f2 : vt::forms::open_forms())
            if (auto* m = dynamic_cast<vt::menu::QOMainForm*>(f2)) {
              m->ReleaseAll();
              break;
            }
        });
      });
    }
    const int rc = vt::menu::qo_vmenu("MAINMENU", menu_file);
    if (rc != 0) status = rc;
    vt::forms::install_form_windows(nullptr);
  }
  vt::epilogue();
  vt::run_shutdown_hooks();
  vt::ui::install(nullptr);
  return status;
}

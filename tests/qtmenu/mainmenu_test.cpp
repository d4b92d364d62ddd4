// The main menu on real Qt widgets over a menu table written by python3-dbf:
// the tree drawn with its pictures, a submenu opened and a member started by
// mouse clicks, an unknown member refused, the arrow keys, and Esc closing
// the menu and its loop.  The window is grabbed for a look.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qt_fixture.h"
#include "vt/forms/programs.h"
#include "vt/forms/runtime.h"
#include "vt/forms/windows.h"
#include "vt/menu/vmenu.h"
#include "vt/qtforms/host.h"
#include "vt/qtforms/windows.h"
#include "vt/qtmenu/treemenu.h"
#include "vt/tempdir.h"

namespace vt::forms::test {
namespace {

namespace fs = std::filesystem;

std::string make_table() {
  auto d = private_temp_dir();
  EXPECT_TRUE(d.ok());
  std::string base = d.value() + "/qtmenu";
  std::ofstream(base + ".txt", std::ios::binary) << "_MAIN|MN|MENU MANAGER|MENU\n"
                                                    "MENU|MN|Ventas|MVENTAS\n"
                                                    "MVENTAS||Documentos|TDOCS\n"
                                                    "MVENTAS||Listado|RLISTADO\n"
                                                    "MENU||Sin programa|PNOEXISTE\n"
                                                    "MENU||Ayuda|HAYUDA\n";
  const std::string cmd = "/usr/bin/python3 " VT_MENU_TABLE_SCRIPT " " + base + ".dbm < " + base + ".txt";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return base;
}

class Doc : public QOForm {
 public:
  Doc() : QOForm("CWDOCS", "PDOCS") {
    Caption = "Documentos";
    auto& b = add<CQOTextBox>("txtdato");
    b.model().move(10, 10);
  }
};

QPoint centre_of(QTreeWidget* t, QTreeWidgetItem* it) { return t->visualItemRect(it).center(); }

TEST_F(QtFormsTest, MainMenuStartsMembersByMouseAndClosesWithEsc) {
  if (access("/usr/bin/python3", X_OK) != 0 || std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-dbf with Debian's /usr/bin/python3 is needed";
  const std::string table = make_table();
  QMainWindow main;
  main.resize(800, 600);
  main.show();
  vt::qtforms::QtFormWindows windows(&main);
  install_form_windows(&windows);
  vt::qtmenu::register_tree_menu_widget();
  rt().qo_curr_main = "MAINMENU";
  ScopedHandlers progs(programs());
  QOForm* doc = nullptr;
  progs.add("TDOCS", [&](Args&) {
    doc = open_form(std::make_unique<Doc>());
    return Value();
  });

  bool drawn = false, sub_opened = false, started = false, refused = false, keys = false, doc_gone = false;
  QTimer::singleShot(0, [&] {
    // Whatever happens below, the menu's loop ends.
    struct End {
      ~End() {
        if (vt::qtforms::event_loop_depth() > 0) vt::qtforms::clear_events();
      }
    } end;
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return dynamic_cast<vt::menu::QOMainForm*>(forms_state().active_form) != nullptr; }, 5000));
    auto* f = dynamic_cast<vt::menu::QOMainForm*>(forms_state().active_form);
    auto* host = static_cast<vt::qtforms::QtFormHost*>(f->host());
    ASSERT_TRUE(QTest::qWaitForWindowActive(host->window(), 5000));
    auto* view = dynamic_cast<vt::qtmenu::QtTreeMenu*>(host->widget(*f->qotviewobject));
    ASSERT_NE(view, nullptr);
    QTreeWidget* tree = view->tree();
    // The tree fills the window, under its title.
    drawn = view->title()->text() == QStringLiteral("Menu Principal") && tree->topLevelItemCount() == 3 &&
            view->geometry() == host->window()->rect() && !tree->topLevelItem(0)->icon(0).isNull();
    // A click opens the submenu, another starts its first program.
    QTreeWidgetItem* ventas = view->item("MVENTAS");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, centre_of(tree, ventas));
    sub_opened = ventas->isExpanded() && f->tree().node("MVENTAS")->expanded;
    host->window()->grab().save(QString::fromStdString(shot_path("mainmenu_tree.png")));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, centre_of(tree, view->item("TDOCS")));
    started = doc && !doc->released() && static_cast<vt::qtforms::QtFormHost*>(doc->host())->window()->isVisible();
    // An unknown member: refused with a message, nothing opens.
    const std::size_t boxes = ui_->boxes.size();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, centre_of(tree, view->item("PNOEXISTE")));
    refused = ui_->boxes.size() == boxes + 1 && ui_->boxes.back().text == unknown_program_message("PNOEXISTE") &&
              open_forms().size() == 2;
    // The arrow keys move through the options shown.
    f->tree().set_current("MVENTAS");
    QTest::keyClick(view, Qt::Key_Down);
    keys = f->tree().current() == "TDOCS" && tree->currentItem() == view->item("TDOCS");
    // Esc closes the menu, the document with it, and ends the loop.
    QTest::keyClick(view, Qt::Key_Escape);
    doc_gone = doc->released();
  });
  EXPECT_EQ(vt::menu::qo_vmenu("MAINMENU", table), 0);
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(sub_opened);
  EXPECT_TRUE(started);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(keys);
  EXPECT_TRUE(doc_gone);
  QApplication::processEvents();
  EXPECT_TRUE(open_forms().empty());
  install_form_windows(nullptr);
}

}  // namespace
}  // namespace vt::forms::test

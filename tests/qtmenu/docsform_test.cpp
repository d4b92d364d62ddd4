// The main menu's documents panel CW50200 over the embedded SQLite data
// store: a right click on its grid's header opens the shortcut menu, whose
// "Exportar a un archivo" exports the rows the grid holds, in its order,
// through the export panel (typed name, format picked with the keyboard,
// confirmed with Enter).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "cdoclist.h"
#include "demo.h"
#include "qt_fixture.h"
#include "vt/data/qodata.h"
#include "vt/exportpanel/wexpxls.h"
#include "vt/exportpanel/xsubfile.h"
#include "vt/forms/runtime.h"
#include "vt/forms/windows.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/qtforms/host.h"
#include "vt/qtforms/windows.h"
#include "vt/settings.h"
#include "vt/startup/prologue.h"

namespace vt::forms::test {
namespace {

namespace fs = std::filesystem;

class DocsPanel : public QtFormsTest {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("vt-docsform-" + std::to_string(rd()));
    fs::create_directories(dir_);
    if (const char* old = std::getenv("ODBCINI")) old_odbcini_ = old;
    std::ofstream(dir_ / "odbc.ini") << "[other]\nDriver=SQLite3\nDatabase=/nonexistent.db\n";
    ::setenv("ODBCINI", (dir_ / "odbc.ini").c_str(), 1);
    Settings s;
    s.use_environment(false);
    s.set("db.sqlite_file", (dir_ / "veltrana.db").string());
    set_settings(s);
    register_startup_handlers();
    qo_csc01();
    ASSERT_TRUE(rt().qoconnected);
    ASSERT_TRUE(vt::demo::create_schema(rt().hconn_default, false).ok());
    vt::demo::Options o;
    o.in_range = 12;
    o.outside = 0;
    o.negative = 0;
    ASSERT_TRUE(vt::demo::fill(rt().hconn_default, o).ok());
    main_.resize(800, 600);
    main_.show();
    install_form_windows(&windows_);
  }
  void TearDown() override {
    install_form_windows(nullptr);
    lt::session().close_all();
    (void)QO_DB_End();
    if (old_odbcini_.empty()) ::unsetenv("ODBCINI");
    else ::setenv("ODBCINI", old_odbcini_.c_str(), 1);
    set_settings(Settings());
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  std::string old_odbcini_;
  QMainWindow main_;
  vt::qtforms::QtFormWindows windows_{&main_};
};

TEST_F(DocsPanel, TheGridsRowsExportedFromItsHeadersShortcutMenu) {
  vt::example::register_cw50200_handlers();
  vt::exportpanel::register_grid_menu_handlers();
  vt::example::CW50200 form;
  auto host = windows_.make_host(form);
  host->show();
  auto* h = static_cast<vt::qtforms::QtFormHost*>(host.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(h->window(), 5000));
  vt::example::CW50200Grid& g = *form.grddocs;
  ASSERT_TRUE(QTest::qWaitFor([&] { return g.RowCount() >= 12; }, 3000));  // the demo documents
  const int n = g.RowCount();

  const std::string file = (dir_ / "documentos").string();
  // The user acts once the panel is up (looked for without blocking: the
  // shortcut menu's own loop runs first).
  std::function<void()> act = [&] {
    auto* p = dynamic_cast<vt::exportpanel::CW549*>(forms_state().active_form);
    if (!p) {
      QTimer::singleShot(50, act);
      return;
    }
    auto* ph = static_cast<vt::qtforms::QtFormHost*>(p->host());
    auto* box = qobject_cast<QLineEdit*>(ph->widget(*p->txtav23archiv));
    auto* combo = qobject_cast<QComboBox*>(ph->widget(*p->cmbav26fmt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == box; }, 3000));
    box->selectAll();
    QTest::keyClicks(box, QString::fromLatin1(file.c_str()));
    QTest::keyClick(box, Qt::Key_Tab);
    for (int i = 0; i < 4; ++i) QTest::keyClick(combo, Qt::Key_Down);  // "Texto delimitado por tabulaciones"
    QTest::keyClick(combo, Qt::Key_Return);
  };
  QTimer::singleShot(0, act);
  // The right click on the header; the user chooses the second entry.
  windows_.popup_hook = [](QMenu& m) -> QAction* { return m.actions().value(1); };
  auto* table = qobject_cast<QTableView*>(h->widget(g));
  ASSERT_NE(table, nullptr);
  QHeaderView* hh = table->horizontalHeader();
  const QPoint at(hh->sectionViewportPosition(0) + 5, hh->height() / 2);
  QContextMenuEvent ev(QContextMenuEvent::Mouse, at, hh->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(hh->viewport(), &ev);
  windows_.popup_hook = nullptr;

  std::ifstream in(dir_ / "DOCUMENTOS.TXT", std::ios::binary);
  ASSERT_TRUE(in) << "no file written";
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    // The first column as the grid shows it, in the grid's order.
    const Value first = g.Cell(lines, 1);
    const std::string want = first.is_text() ? "\"" + vt::rtrim(first.text()) + "\"\t"
                                             : std::to_string(static_cast<long>(first.number())) + "\t";
    EXPECT_EQ(line.substr(0, want.size()), want) << lines;
  }
  EXPECT_EQ(lines, n);
  form.ReleaseAll();
}

}  // namespace
}  // namespace vt::forms::test

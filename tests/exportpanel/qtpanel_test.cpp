// The grid export through the export panel on real Qt widgets (offscreen):
// for each format of the panel the user types the name, picks the format
// with the keyboard and leaves the combo box with Enter; the files are read
// back by independent readers (python3-xlrd, python3-dbf, openpyxl,
// LibreOffice for the Lotus sheets).  The overwrite question is answered
// both ways, and the panel's window is grabbed for a look.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "grid_fixture.h"
#include "qt_fixture.h"
#include "vt/exportpanel/wexpxls.h"
#include "vt/exportpanel/xsubfile.h"
#include "vt/forms/runtime.h"
#include "vt/forms/windows.h"
#include "vt/qtforms/host.h"
#include "vt/qtforms/windows.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

namespace vt::forms::test {
namespace {

namespace fs = std::filesystem;
using vt::exportpanel::CW549;

std::string folder(const std::string& name) {
  auto d = private_temp_dir();
  EXPECT_TRUE(d.ok());
  std::string p = d.value() + "/" + name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

bool have(const char* module) {
  return std::system(("/usr/bin/python3 -c 'import " + std::string(module) + "' 2>/dev/null").c_str()) == 0;
}

// The rows every reader printed, by file.
std::map<std::string, std::vector<std::string>> read_back(
    const std::vector<std::pair<std::string, std::string>>& files) {
  std::string cmd = "/usr/bin/python3 " VT_EXPORTPANEL_TEST_DIR "/read_back.py";
  for (const auto& [kind, path] : files) cmd += " " + kind + " '" + path + "'";
  std::map<std::string, std::vector<std::string>> out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::string current;
  while (std::fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.rfind("== ", 0) == 0) current = line.substr(3);
    else out[current].push_back(line);
  }
  ::pclose(p);
  return out;
}

class QtPanel : public QtFormsTest {
 protected:
  QtPanel() {
    main_.resize(800, 600);
    main_.show();
    install_form_windows(&windows_);
    settings().set("export.viewer", "none");
    settings().set("export.folder", out_);
    data_ = make_rows(3);
    data_[1].name = "Jos\xE9 & hijos";
    form_ = std::make_unique<GridForm<PanelGrid>>(&data_, 6);
    host_ = windows_.make_host(*form_);
    host_->show();
    form_->grid->LoadObj(3);
  }
  ~QtPanel() override {
    host_.reset();
    form_.reset();
    install_form_windows(nullptr);
    settings().erase("export.viewer");
    settings().erase("export.folder");
  }
  // Runs the grid export with the user acting on the panel's widgets.
  void export_with(const std::function<void(CW549&, vt::qtforms::QtFormHost&)>& user) {
    QTimer::singleShot(0, [&] {
      // Whatever happens, the panel closes.
      struct Close {
        ~Close() {
          if (auto* p = dynamic_cast<CW549*>(forms_state().active_form); p && !p->released()) p->ReleaseAll();
        }
      } close;
      ASSERT_TRUE(QTest::qWaitFor([] { return dynamic_cast<CW549*>(forms_state().active_form) != nullptr; }, 5000));
      auto* p = dynamic_cast<CW549*>(forms_state().active_form);
      auto* h = static_cast<vt::qtforms::QtFormHost*>(p->host());
      ASSERT_TRUE(QTest::qWaitForWindowActive(h->window(), 5000));
      user(*p, *h);
    });
    ASSERT_TRUE(vt::exportpanel::xSubfile("", form_->grid));
    // The grid's window is the active one again before the user goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(static_cast<vt::qtforms::QtFormHost*>(form_->host())->window(), 5000));
  }
  // Types the name, moves to the format with Tab, picks it with the arrow
  // keys and leaves the combo box with Enter.
  static void fill(CW549& p, vt::qtforms::QtFormHost& h, const std::string& name, int format_index) {
    auto* box = qobject_cast<QLineEdit*>(h.widget(*p.txtav23archiv));
    auto* combo = qobject_cast<QComboBox*>(h.widget(*p.cmbav26fmt));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(combo, nullptr);
    box->setFocus();
    // Under a window manager the focus arrives a moment after the activation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == box; }, 3000));
    box->selectAll();
    QTest::keyClicks(box, QString::fromLatin1(name.c_str()));
    QTest::keyClick(box, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), combo);
    for (int i = combo->currentIndex(); i < format_index; ++i) QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(combo->currentIndex(), format_index);
    QTest::keyClick(combo, Qt::Key_Return);
  }
  QMainWindow main_;
  vt::qtforms::QtFormWindows windows_{&main_};
  std::string out_ = folder("qtpanel");
  std::vector<DataRow> data_;
  std::unique_ptr<GridForm<PanelGrid>> form_;
  std::unique_ptr<FormHost> host_;
};

TEST_F(QtPanel, EveryFormatReadBackByAnIndependentReader) {
  if (access("/usr/bin/python3", X_OK) != 0 || !have("xlrd") || !have("dbf") || !have("openpyxl"))
    GTEST_SKIP() << "python3-xlrd, python3-dbf and python3-openpyxl (Debian's /usr/bin/python3) are needed";
  const bool lotus = access("/usr/bin/soffice", X_OK) == 0;
  struct Row {
    const char* code;
    int index;  // in the combo box
    const char* name;
    const char* kind;
    const char* file;
  } rows[] = {
      {"XLS", 0, "libro", "xls", "LIBRO.XLS"},   {"XL5", 1, "libro5", "xls", "LIBRO5.XLS"},
      {"WK1", 2, "lotus", "lotus", "LOTUS.WK1"}, {"WKS", 3, "lotusw", "lotus", "LOTUSW.WKS"},
      {"TXT", 4, "texto", "txt", "TEXTO.TXT"},   {"DBF", 5, "tabla", "dbf", "TABLA.DBF"},
      {"DAT", 6, "plano", "dat", "PLANO.DAT"},
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    export_with([&](CW549& p, vt::qtforms::QtFormHost& h) {
      if (std::string(r.code) == "XLS") {
        // For a look: the panel, and on a display with a window manager the
        // whole screen (the panel over the grid's form) once it settled.
        if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
          QTest::qWait(400);
          QGuiApplication::primaryScreen()->grabWindow(0).save(
              QString::fromStdString(shot_path("export_panel_screen.png")));
        }
        h.window()->grab().save(QString::fromStdString(shot_path("export_panel.png")));
      }
      fill(p, h, out_ + "/" + r.name, r.index);
    });
    ASSERT_TRUE(fs::exists(out_ + "/" + r.file)) << r.file;
    if (std::string(r.kind) != "lotus" || lotus) files.emplace_back(r.kind, out_ + "/" + r.file);
  }
  // "Abrir en Microsoft Excel": the formatted workbook, without the panel.
  ASSERT_TRUE(vt::exportpanel::xSubfile("MSE", form_->grid));
  std::string xlsx;
  for (const auto& e : fs::directory_iterator(out_))
    if (e.path().extension() == ".xlsx") xlsx = e.path().string();
  ASSERT_FALSE(xlsx.empty());
  files.emplace_back("xlsx", xlsx);

  auto got = read_back(files);
  const std::vector<std::string> sheet = {"C_DIGO|NOMBRE|EXTRA", "1|fila 1|", "2|Jos\xC3\xA9 & hijos|", "3|fila 3|"};
  struct Want {
    const char* file;
    std::vector<std::string> rows;
  } wants[] = {
      {"LIBRO.XLS", sheet},
      {"LIBRO5.XLS", sheet},
      {"LOTUS.WK1", sheet},
      {"LOTUSW.WKS", sheet},
      {"TEXTO.TXT", {"1|\"fila 1\"|\"\"", "2|\"Jos\xC3\xA9 & hijos\"|\"\"", "3|\"fila 3\"|\"\""}},
      {"TABLA.DBF", {"c_digo|nombre|extra", "1|fila 1|", "2|Jos\xC3\xA9 & hijos|", "3|fila 3|"}},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.file);
    const std::string path = out_ + "/" + w.file;
    if (!got.count(path)) {
      EXPECT_TRUE(std::string(w.file).find("WK") != std::string::npos && !lotus) << "not read back";
      continue;
    }
    EXPECT_EQ(got[path], w.rows);
  }
  // The fixed-width text: each field in its width.
  const auto& dat = got[out_ + "/PLANO.DAT"];
  ASSERT_EQ(dat.size(), 3u);
  EXPECT_EQ(dat[1].substr(0, 6), "     2");
  EXPECT_EQ(dat[1].substr(6, 13), "Jos\xC3\xA9 & hijos");
  // The workbook's sheet and table.
  const auto& book = got[xlsx];
  ASSERT_GE(book.size(), 5u);
  EXPECT_EQ(book[0], "exportaci\xC3\xB3n");
  EXPECT_NE(std::find(book.begin(), book.end(), "2|Jos\xC3\xA9 & hijos|"), book.end());
  EXPECT_NE(std::find(book.begin(), book.end(), "C_DIGO|NOMBRE|EXTRA"), book.end());
}

TEST_F(QtPanel, OverwriteQuestionAnsweredBothWays) {
  const std::string existing = out_ + "/EXISTE.TXT";
  std::ofstream(existing) << "lo de antes";
  bool stayed = false, asked_twice = false;
  export_with([&](CW549& p, vt::qtforms::QtFormHost& h) {
    ui_->answers.push_back(ui::Answer::No);
    fill(p, h, out_ + "/existe", 4);
    auto* box = qobject_cast<QLineEdit*>(h.widget(*p.txtav23archiv));
    stayed = !p.released() && box->text() == QString::fromLatin1(existing.c_str()) && h.window()->isVisible();
    ui_->answers.push_back(ui::Answer::Yes);
    QTest::keyClick(h.widget(*p.cmbav26fmt), Qt::Key_Return);
    asked_twice = p.released();
  });
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(asked_twice);
  std::size_t questions = 0;
  for (const auto& b : ui_->boxes)
    if (b.text == vt::exportpanel::overwrite_question(existing)) ++questions;
  EXPECT_EQ(questions, 2u);
  std::ifstream in(existing, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str().substr(0, 15), "1\t\"fila 1\"\t\"\"\r\n");
  // The grid's form is active again, its window usable.
  EXPECT_TRUE(static_cast<vt::qtforms::QtFormHost*>(form_->host())->window()->isEnabled());
}

// The panel's keys go while another window is the active one, and come back
// with the panel's activation.
TEST_F(QtPanel, KeysFollowTheWindowsActivation) {
  bool gone = false, back = false;
  export_with([&](CW549& p, vt::qtforms::QtFormHost& h) {
    const KeyBindings& keys = forms_state().keys;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == h.window(); }, 3000));
    ASSERT_NE(keys.find("F2"), nullptr);
    QApplication::setActiveWindow(&main_);
    gone = QTest::qWaitFor([&] { return keys.find("F2") == nullptr; }, 3000);
    QApplication::setActiveWindow(h.window());
    back = QTest::qWaitFor([&] { return keys.find("F2") != nullptr; }, 3000);
    QTest::keyClick(h.widget(*p.txtav23archiv), Qt::Key_Escape);
  });
  EXPECT_TRUE(gone);
  EXPECT_TRUE(back);
}

// A right click on a grid's header opens its shortcut menu at the mouse;
// "Abrir en Microsoft Excel" writes the formatted workbook of the rows.
TEST_F(QtPanel, HeaderShortcutMenuExportsTheGrid) {
  vt::exportpanel::register_grid_menu_handlers();
  auto* table = qobject_cast<QTableView*>(static_cast<vt::qtforms::QtFormHost*>(form_->host())->widget(*form_->grid));
  ASSERT_NE(table, nullptr);
  QHeaderView* hh = table->horizontalHeader();
  QStringList offered;
  windows_.popup_hook = [&](QMenu& m) -> QAction* {
    for (QAction* a : m.actions()) offered << a->text();
    return m.actions().value(2);
  };
  const QPoint at(hh->sectionViewportPosition(1) + 5, hh->height() / 2);
  QContextMenuEvent ev(QContextMenuEvent::Mouse, at, hh->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(hh->viewport(), &ev);
  EXPECT_EQ(offered, (QStringList{QStringLiteral("Listar por impresora"), QStringLiteral("Exportar a un archivo"),
                                  QStringLiteral("Abrir en Microsoft Excel")}));
  int books = 0;
  for (const auto& e : fs::directory_iterator(out_))
    if (e.path().extension() == ".xlsx") ++books;
  EXPECT_EQ(books, 1);
  windows_.popup_hook = nullptr;
}

}  // namespace
}  // namespace vt::forms::test

// The document form CW50100 over the embedded SQLite database, shown by the
// Qt host: the fixture of the example form's tests.  The data store
// "Default" is a fresh embedded file per test holding one document (FAC 100
// 1 of 10 May 2021, status 0) with two lines (1 of 10 May 2021, 2 without a
// date); the form is shown and active when the test starts, on its header
// page with the focus on the type.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTabBar>
#include <QTableView>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "cdocform.h"
#include "demo.h"
#include "qt_fixture.h"
#include "vt/data/qodata.h"
#include "vt/forms/runtime.h"
#include "vt/localtable/table.h"
#include "vt/qtforms/host.h"
#include "vt/registry.h"
#include "vt/settings.h"
#include "vt/startup/prologue.h"

namespace vt::forms::test {

namespace fs = std::filesystem;
using vt::example::CW50100;
using vt::example::DocumentData;
using vt::example::DocumentKey;
using vt::qtforms::QtFormHost;

// The embedded database of a test: a file of its own, no data source "kel".
class EmbeddedDb : public QtFormsTest {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("vt-exampleform-" + std::to_string(rd()));
    fs::create_directories(dir_);
    if (const char* old = std::getenv("ODBCINI")) old_odbcini_ = old;
    // No data source "kel": the data store "Default" is the embedded file.
    std::ofstream(dir_ / "odbc.ini") << "[other]\nDriver=SQLite3\nDatabase=" << (dir_ / "other.db").string() << "\n";
    ::setenv("ODBCINI", (dir_ / "odbc.ini").c_str(), 1);
    Settings s;
    s.use_environment(false);
    s.set("db.sqlite_file", (dir_ / "veltrana.db").string());
    set_settings(s);
    register_startup_handlers();
    qo_csc01();
    ASSERT_TRUE(rt().qoconnected);
    ASSERT_TRUE(vt::demo::create_schema(rt().hconn_default, false).ok());
  }
  void TearDown() override {
    lt::session().close_all();
    (void)QO_DB_End();
    if (old_odbcini_.empty()) ::unsetenv("ODBCINI");
    else ::setenv("ODBCINI", old_odbcini_.c_str(), 1);
    set_settings(Settings());
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Runs SQL of the test's own and commits.
  void sql(const std::string& text) {
    Handle16 s = kNoHandle;
    ASSERT_EQ(QO_DB_Declare_StmtEx(rt().hconn_default, "PTEST", "TESTSQL", "", 1, s), 0);
    ASSERT_EQ(QO_DB_Set_StmtCmdText(s, text), 0);
    ASSERT_EQ(QO_DB_StmtExecute(s), 0);
    ASSERT_EQ(QO_DB_ConnCommit(rt().hconn_default), 0);
  }
  // The lines of a document as "number:yyyy-mm-dd" (or "number:-"), read by
  // the sqlite3 program from the database file: what others see, not what
  // the form's unit of work holds.
  std::string lines_of(const DocumentKey& k) {
    const fs::path out = dir_ / "lines.txt";
    const std::string cmd = "/usr/bin/sqlite3 -separator : '" + (dir_ / "veltrana.db").string() +
                            "' \"SELECT CDocuNroLi, COALESCE(CLogFecha, '-') FROM CDOCUL WHERE CDocuTip = '" + k.tip +
                            "' AND CDocuNro = " + std::to_string(k.nro) +
                            " AND Nro_acreed = " + std::to_string(k.acreed) + " ORDER BY CDocuNroLi\" > '" +
                            out.string() + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) return "sqlite3 failed";
    std::ifstream in(out);
    std::string line, all;
    while (std::getline(in, line)) all += (all.empty() ? "" : " ") + line;
    return all;
  }
  fs::path dir_;
  std::string old_odbcini_;
};

class ExampleForm : public EmbeddedDb {
 protected:
  void SetUp() override {
    EmbeddedDb::SetUp();
    if (HasFatalFailure()) return;
    for (const char* n : {"CW50100.confirm", "CW50100.close", "CW50100.delete", "CW50100.statusbar"})
      handlers_.watch(n);
    vt::example::register_cw50100_handlers();
    ASSERT_TRUE(store_.write_and_commit(kDoc, DocumentData{0, Date::ymd(2021, 5, 10)}, true));
    sql("INSERT INTO CDOCUL (CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi, CLogFecha) VALUES "
        "('FAC', 100, 1, 1, '2021-05-10'), ('FAC', 100, 1, 2, NULL)");
    before_form();
    form_ = std::make_unique<CW50100>();
    host_ = std::make_unique<QtFormHost>(*form_, host_parent_);
    ASSERT_TRUE(show_active(*host_));
    ui_->boxes.clear();
  }
  void TearDown() override {
    host_.reset();
    form_.reset();
    EmbeddedDb::TearDown();
  }
  // Runs before the form is made (a test installs its interface here and
  // may set the window that parents the form's).
  virtual void before_form() {}
  QWidget* w(QOControl* c) { return host_->widget(*c); }
  QWidget* focus() { return QApplication::focusWidget(); }
  // The focus is on the control's widget or inside it (an option group's button).
  bool has_focus(QOControl* c) { return focus() && (focus() == w(c) || w(c)->isAncestorOf(focus())); }
  QString text(QOControl* c) { return qobject_cast<QLineEdit*>(w(c))->displayText(); }
  void type(QOControl* c, const char* s) { QTest::keyClicks(w(c), QString::fromLatin1(s)); }
  void type(const char* s) { QTest::keyClicks(focus(), QString::fromLatin1(s)); }
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(focus(), k, m); }
  void tab() { key(Qt::Key_Tab); }
  // Types the key (the type searched in its combo) and goes on into the data level.
  void enter_key(const char* tip, const char* nro, const char* acreed) {
    CW50100& f = *form_;
    ASSERT_EQ(focus(), w(f.cbocdocutip));
    type(tip);
    tab();
    ASSERT_EQ(focus(), w(f.txtcdocunro));
    type(nro);
    tab();
    type(acreed);
    tab();
  }
  DocumentData stored(const DocumentKey& k, bool& found) {
    DocumentData d;
    bool ok = false;
    found = store_.read(k, d, ok);
    EXPECT_TRUE(ok);
    return d;
  }
  // The lines page and its grid.
  QTableView* table() { return qobject_cast<QTableView*>(w(form_->grdlineas)); }
  QTabBar* tabs() { return w(form_->pgfdoc)->findChild<QTabBar*>(); }
  void to_lines_page() { QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier, tabs()->tabRect(1).center()); }
  void click_cell(int row, int column) {
    QTableView* t = table();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier,
                      t->visualRect(t->model()->index(row - 1, column - 1)).center());
  }
  QLineEdit* editor(QOControl* c) { return qobject_cast<QLineEdit*>(w(c)); }
  // The window's grab, and on a real display the whole screen too (window
  // manager and all).
  void grab(const std::string& name) {
    EXPECT_TRUE(host_->window()->grab().save(QString::fromStdString(shot_path(name + ".png"))));
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    QTest::qWait(150);  // the X server paints what the window drew
    if (QScreen* sc = QGuiApplication::primaryScreen()) {
      EXPECT_TRUE(sc->grabWindow(0).save(QString::fromStdString(shot_path(name + "-screen.png"))));
    }
  }

  const DocumentKey kDoc{"FAC", 100, 1};
  ScopedHandlers handlers_;
  vt::example::CDocumStore store_;
  std::unique_ptr<CW50100> form_;
  std::unique_ptr<QtFormHost> host_;
  QWidget* host_parent_ = nullptr;
};

}  // namespace vt::forms::test

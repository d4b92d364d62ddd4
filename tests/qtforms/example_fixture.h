// The example form CW50100 over the embedded SQLite database, shown by the
// Qt host: the fixture of the example form's tests.  The data store
// "Default" is a fresh embedded file per test holding one document (FAC 100
// 1 of 10 May 2021); the form is shown and active when the test starts.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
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

class ExampleForm : public QtFormsTest {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("vt-exampleform-" + std::to_string(rd()));
    fs::create_directories(dir_);
    if (const char* old = std::getenv("ODBCINI")) old_odbcini_ = old;
    // No data source "kel": the data store "Default" is the embedded file.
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
    for (const char* n : {"CW50100.confirm", "CW50100.close", "CW50100.statusbar"}) handlers_.watch(n);
    vt::example::register_cw50100_handlers();
    ASSERT_TRUE(store_.write(DocumentKey{"FAC", 100, 1}, DocumentData{0, Date::ymd(2021, 5, 10)}, true));
    before_form();
    form_ = std::make_unique<CW50100>();
    host_ = std::make_unique<QtFormHost>(*form_, host_parent_);
    ASSERT_TRUE(show_active(*host_));
    ui_->boxes.clear();
  }
  void TearDown() override {
    host_.reset();
    form_.reset();
    (void)lt::session().close("P50101");
    (void)QO_DB_End();
    if (old_odbcini_.empty()) ::unsetenv("ODBCINI");
    else ::setenv("ODBCINI", old_odbcini_.c_str(), 1);
    set_settings(Settings());
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Runs before the form is made (a test installs its interface here and
  // may set the window that parents the form's).
  virtual void before_form() {}
  QWidget* w(QOControl* c) { return host_->widget(*c); }
  QString text(QOControl* c) { return qobject_cast<QLineEdit*>(w(c))->displayText(); }
  void type(QOControl* c, const char* s) { QTest::keyClicks(w(c), QString::fromLatin1(s)); }
  void tab() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }
  // Types the key and goes on into the data level.
  void enter_key(const char* tip, const char* nro, const char* acreed) {
    CW50100& f = *form_;
    ASSERT_EQ(QApplication::focusWidget(), w(f.txtcdocutip));
    type(f.txtcdocutip, tip);
    tab();
    type(f.txtcdocunro, nro);
    tab();
    type(f.txtnro_acreed, acreed);
    tab();
  }
  DocumentData stored(const DocumentKey& k, bool& found) {
    DocumentData d;
    bool ok = false;
    found = store_.read(k, d, ok);
    EXPECT_TRUE(ok);
    return d;
  }

  fs::path dir_;
  std::string old_odbcini_;
  ScopedHandlers handlers_;
  vt::example::CDocumStore store_;
  std::unique_ptr<CW50100> form_;
  std::unique_ptr<QtFormHost> host_;
  QWidget* host_parent_ = nullptr;
};

}  // namespace vt::forms::test

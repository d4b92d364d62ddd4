// The example form CW50100 on real widgets over the embedded SQLite
// database: key and data levels, the mode that follows the record found,
// ordered validation with the pull-back, confirm, Esc with unsaved changes,
// and a grab of the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "cdocform.h"
#include "demo.h"
#include "qt_fixture.h"
#include "vt/data/qodata.h"
#include "vt/forms/runtime.h"
#include "vt/localtable/table.h"
#include "vt/qtforms/host.h"
#include "vt/settings.h"
#include "vt/startup/prologue.h"

namespace vt::forms::test {
namespace {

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
    form_ = std::make_unique<CW50100>();
    host_ = std::make_unique<QtFormHost>(*form_);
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
};

TEST_F(ExampleForm, ExistingDocumentLoadsInUpdateModeAndIsChanged) {
  CW50100& f = *form_;
  EXPECT_EQ(f.qo_mode, "INS");
  enter_key("fac", "100", "1");
  EXPECT_EQ(QApplication::focusWidget(), w(f.txtcdocufchem));
  EXPECT_EQ(text(f.txtcdocutip).toStdString(), "FAC    ");  // the mask upper-cases
  EXPECT_EQ(text(f.txtcdocufchem).toStdString(), "10/05/2021");
  EXPECT_EQ(f.qo_mode, "UPD");
  EXPECT_EQ(ui_->mode, " Modificar");
  EXPECT_EQ(f.qo_curr_level, 2);
  // The record is in the local cursor that the form has selected.
  lt::Cursor* c = lt::session().selected_cursor();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->alias(), "P50101");
  EXPECT_EQ(c->reccount(), 1);
  EXPECT_TRUE(ui_->boxes.empty());
  EXPECT_TRUE(host_->window()->grab().save(QString::fromStdString(shot_path("exampleform.png"))));

  type(f.txtcdocufchem, "11052021");
  EXPECT_EQ(text(f.txtcdocufchem).toStdString(), "11/05/2021");
  tab();
  EXPECT_EQ(QApplication::focusWidget(), w(f.txtcdocustatu));
  QTest::keyClick(w(f.txtcdocustatu), Qt::Key_C, Qt::AltModifier);  // confirm
  EXPECT_TRUE(ui_->boxes.empty());
  bool found = false;
  DocumentData d = stored(DocumentKey{"FAC", 100, 1}, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(d.fchem, Date::ymd(2021, 5, 11));
  EXPECT_EQ(ui_->message, "Documento grabado.");
  // Ready for the next document.
  EXPECT_EQ(f.qo_mode, "INS");
  EXPECT_EQ(QApplication::focusWidget(), w(f.txtcdocutip));
  EXPECT_EQ(text(f.txtcdocufchem).toStdString(), "  /  /    ");
}

TEST_F(ExampleForm, NewDocumentIsInsertedAfterItsDateIsPulledBack) {
  CW50100& f = *form_;
  enter_key("NCR", "7", "2");
  EXPECT_EQ(f.qo_mode, "INS");
  EXPECT_EQ(ui_->mode, " Insertar");
  // Going on without a date: the arrival at the status validates the date,
  // which pulls the focus back.
  tab();
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Fecha de emisi\xF3n inv\xE1lida.");
  EXPECT_EQ(QApplication::focusWidget(), w(f.txtcdocufchem));
  type(f.txtcdocufchem, "01022022");
  tab();
  type(f.txtcdocustatu, "3");
  QTest::mouseClick(w(f.btnconfirmar), Qt::LeftButton);
  EXPECT_EQ(ui_->boxes.size(), 1u);
  bool found = false;
  DocumentData d = stored(DocumentKey{"NCR", 7, 2}, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(d.fchem, Date::ymd(2022, 2, 1));
  EXPECT_EQ(d.statu, 3);
}

TEST_F(ExampleForm, ConfirmFromTheMenuValidatesEveryField) {
  CW50100& f = *form_;
  // The activation cleared the menu bar; the menu timer draws it again.
  ASSERT_TRUE(QTest::qWaitFor([] { return forms_state().menu.pads().size() == 2u; }, 2000));
  EXPECT_EQ(forms_state().menu.pads()[0].prompt, "\\<Acciones");
  // Nothing typed: the confirm walk stops at the type and puts the focus there.
  ASSERT_TRUE(forms_state().menu.choose(QOForm::popup_name(1), 1));
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Debe indicar el tipo de documento.");
  EXPECT_EQ(QApplication::focusWidget(), w(f.txtcdocutip));
}

TEST_F(ExampleForm, SkippingTheKeyPullsTheFocusBackToIt) {
  CW50100& f = *form_;
  QTest::mouseClick(w(f.txtcdocustatu), Qt::LeftButton);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Debe indicar el tipo de documento.");
  EXPECT_EQ(QApplication::focusWidget(), w(f.txtcdocutip));
  EXPECT_EQ(f.qo_curr_level, 1);
}

TEST_F(ExampleForm, EscAsksBeforeUnsavedChangesAreLost) {
  CW50100& f = *form_;
  enter_key("FAC", "100", "1");
  tab();
  type(f.txtcdocustatu, "5");
  ui_->answers = {ui::Answer::No};
  QTest::keyClick(w(f.txtcdocustatu), Qt::Key_Escape);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text,
            "Hay cambios sin grabar. \xBF"
            "Desea salir igualmente?");
  EXPECT_FALSE(host_->is_released());
  EXPECT_EQ(QApplication::focusWidget(), w(f.txtcdocustatu));
  ui_->answers = {ui::Answer::Yes};
  QTest::mouseClick(w(f.btncerrar), Qt::LeftButton);
  EXPECT_TRUE(host_->is_released());
  bool found = false;
  EXPECT_EQ(stored(DocumentKey{"FAC", 100, 1}, found).statu, 0);  // nothing written
}

}  // namespace
}  // namespace vt::forms::test

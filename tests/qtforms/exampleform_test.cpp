// The document form CW50100 driven end to end on real widgets over the
// embedded SQLite database: the key typed into the searching combo, the
// header read in the mode the record asks for, the lines edited, inserted
// and deleted in the transaction grid of the second page, one unit of work
// that Confirm commits and Esc rolls back, the ordered validation that
// pulls the focus back, and a grab of each page.  Also the work panel
// CW50200 paging and sorting over the same table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "cdocform.h"
#include "cdoclist.h"
#include "demo.h"
#include "qt_fixture.h"
#include "vt/data/adapters.h"
#include "vt/data/qodata.h"
#include "vt/forms/runtime.h"
#include "vt/localtable/table.h"
#include "vt/qtforms/host.h"
#include "vt/settings.h"
#include "vt/startup/prologue.h"

namespace vt::forms::test {
namespace {

namespace fs = std::filesystem;
using vt::example::CDocumStore;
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
  // Runs SQL of the test's own (committed).
  void sql(const std::string& text) {
    Handle16 s = kNoHandle;
    ASSERT_EQ(QO_DB_Declare_StmtEx(rt().hconn_default, "PTEST", "TESTSQL", "", 1, s), 0);
    ASSERT_EQ(QO_DB_Set_StmtCmdText(s, text), 0);
    ASSERT_EQ(QO_DB_StmtExecute(s), 0);
    ASSERT_EQ(QO_DB_ConnCommit(rt().hconn_default), 0);
  }
  // The lines of a document as "number:yyyy-mm-dd" (or "number:-"), read
  // by the sqlite3 program from the database file: what others see, not what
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

class DocumentForm : public EmbeddedDb {
 protected:
  void SetUp() override {
    EmbeddedDb::SetUp();
    if (HasFatalFailure()) return;
    vt::example::register_cw50100_handlers();
    ASSERT_TRUE(store_.write_and_commit(kDoc, DocumentData{2, Date::ymd(2021, 5, 10)}, true));
    sql("INSERT INTO CDOCUL (CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi, CLogFecha) VALUES "
        "('FAC', 100, 1, 1, '2021-05-10'), ('FAC', 100, 1, 2, NULL)");
    form_ = std::make_unique<CW50100>();
    host_ = std::make_unique<QtFormHost>(*form_);
    ASSERT_TRUE(show_active(*host_));
    ui_->boxes.clear();
  }
  void TearDown() override {
    host_.reset();
    form_.reset();
    for (const char* n : {"CW50100.confirm", "CW50100.close", "CW50100.delete", "CW50100.statusbar"})
      handlers().remove(n);
    EmbeddedDb::TearDown();
  }
  CW50100& f() { return *form_; }
  QWidget* w(QOControl* c) { return host_->widget(*c); }
  QWidget* focus() { return QApplication::focusWidget(); }
  QTableView* table() { return qobject_cast<QTableView*>(w(f().grdlineas)); }
  QTabBar* tabs() { return w(f().pgfdoc)->findChild<QTabBar*>(); }
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(focus(), k, m); }
  void type(const char* s) { QTest::keyClicks(focus(), QString::fromLatin1(s)); }
  // Types the key and goes on into the data level.
  void enter_key(const char* tip, const char* nro, const char* acreed) {
    ASSERT_EQ(focus(), w(f().cbocdocutip));
    type(tip);
    key(Qt::Key_Tab);
    ASSERT_EQ(focus(), w(f().txtcdocunro));
    type(nro);
    key(Qt::Key_Tab);
    type(acreed);
    key(Qt::Key_Tab);
  }
  void click_cell(int row, int column) {
    QTableView* t = table();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier,
                      t->visualRect(t->model()->index(row - 1, column - 1)).center());
  }
  void to_lines_page() { QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier, tabs()->tabRect(1).center()); }
  QLineEdit* editor(QOControl* c) { return qobject_cast<QLineEdit*>(w(c)); }
  std::string text(QOControl* c) { return editor(c)->displayText().toStdString(); }

  const DocumentKey kDoc{"FAC", 100, 1};
  CDocumStore store_;
  std::unique_ptr<CW50100> form_;
  std::unique_ptr<QtFormHost> host_;
};

TEST_F(DocumentForm, LinesEditedInsertedAndDeletedReachTheDatabaseInOneUnitOfWork) {
  enter_key("fa", "100", "1");
  // "fa": the first entry that begins so, the rest of it selected.
  EXPECT_EQ(f().cbocdocutip->GetValue(), Value("FAC"));
  EXPECT_EQ(focus(), w(f().txtcdocufchem));
  EXPECT_EQ(text(f().txtcdocufchem), "10/05/2021");
  EXPECT_EQ(f().optcdocustatu->GetValue(), Value(2));
  EXPECT_EQ(f().qo_mode, "UPD");
  EXPECT_TRUE(host_->window()->grab().save(QString::fromStdString(shot_path("document-header.png"))));

  to_lines_page();
  EXPECT_EQ(f().pgfdoc->ActivePage(), 2);
  ASSERT_EQ(table()->model()->rowCount(), 3);  // two lines and the insert row
  // A stored line keeps its number: the focus goes to its date.
  EXPECT_EQ(focus(), w(f().grdlineas->colfecha));
  // The second line gets a date; moving down stores it (an UPDATE).
  click_cell(2, 2);
  ASSERT_EQ(focus(), w(f().grdlineas->colfecha));
  editor(f().grdlineas->colfecha)->selectAll();
  type("03062021");
  key(Qt::Key_Down);
  EXPECT_EQ(f().grdlineas->ActiveRow(), 3);
  EXPECT_EQ(f().qo_mode, "INS");  // the insert row
  EXPECT_TRUE(f().work_pending());
  // The insert row proposes the next number and the emission date.
  EXPECT_EQ(focus(), w(f().grdlineas->colnroli));
  EXPECT_EQ(text(f().grdlineas->colnroli), "3");
  key(Qt::Key_Tab);
  EXPECT_EQ(text(f().grdlineas->colfecha), "10/05/2021");
  editor(f().grdlineas->colfecha)->selectAll();
  type("04062021");
  key(Qt::Key_Return);  // past the last column: the line is stored
  EXPECT_EQ(table()->model()->rowCount(), 4);
  EXPECT_EQ(f().grdlineas->ActiveRow(), 4);
  EXPECT_EQ(focus(), w(f().grdlineas->colnroli));
  EXPECT_EQ(text(f().grdlineas->colnroli), "4");
  // The first line goes.
  click_cell(1, 2);
  ASSERT_EQ(f().grdlineas->ActiveRow(), 1);
  ui_->answers = {ui::Answer::Yes};
  QTest::mouseClick(w(f().btnborrar), Qt::LeftButton);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text,
            "\xBF"
            "Borra la l\xEDnea 1?");
  EXPECT_EQ(table()->model()->rowCount(), 3);
  EXPECT_TRUE(host_->window()->grab().save(QString::fromStdString(shot_path("document-lines.png"))));
  // Nothing is in the database until Confirm commits.
  EXPECT_EQ(lines_of(kDoc), "1:2021-05-10 2:-");
  QTest::keyClick(focus(), Qt::Key_C, Qt::AltModifier);
  EXPECT_EQ(ui_->message, "Documento grabado.");
  EXPECT_EQ(lines_of(kDoc), "2:2021-06-03 3:2021-06-04");
  EXPECT_FALSE(f().work_pending());
  // Ready for the next document, on the header page.
  EXPECT_EQ(f().pgfdoc->ActivePage(), 1);
  EXPECT_EQ(focus(), w(f().cbocdocutip));
}

TEST_F(DocumentForm, EscRollsTheUnitOfWorkBack) {
  enter_key("FAC", "100", "1");
  to_lines_page();
  key(Qt::Key_Down);
  key(Qt::Key_Down);  // the insert row
  key(Qt::Key_Tab);
  key(Qt::Key_Return);  // stores line 3 inside the unit of work
  ASSERT_TRUE(f().work_pending());
  ui_->answers = {ui::Answer::No};
  key(Qt::Key_Escape);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text,
            "Hay cambios sin grabar. \xBF"
            "Desea salir igualmente?");
  EXPECT_FALSE(host_->is_released());
  ui_->answers = {ui::Answer::Yes};
  key(Qt::Key_Escape);
  EXPECT_TRUE(host_->is_released());
  EXPECT_EQ(lines_of(kDoc), "1:2021-05-10 2:-");
}

TEST_F(DocumentForm, NewDocumentWithItsLinesIsInserted) {
  enter_key("ncr", "7", "2");
  EXPECT_EQ(f().cbocdocutip->GetValue(), Value("NCR"));
  EXPECT_EQ(f().qo_mode, "INS");
  type("01022022");
  // The status by its button.
  auto buttons = w(f().optcdocustatu)->findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 4);
  QTest::mouseClick(buttons[3], Qt::LeftButton);
  EXPECT_EQ(f().optcdocustatu->GetValue(), Value(3));
  to_lines_page();
  ASSERT_EQ(table()->model()->rowCount(), 1);  // the insert row alone
  EXPECT_EQ(text(f().grdlineas->colnroli), "1");
  key(Qt::Key_Tab);
  type("02022022");
  // Confirm stores the row being entered, then the header, then commits.
  QTest::mouseClick(w(f().btnconfirmar), Qt::LeftButton);
  EXPECT_TRUE(ui_->boxes.empty());
  const DocumentKey k{"NCR", 7, 2};
  bool ok = false;
  DocumentData d;
  EXPECT_TRUE(store_.read(k, d, ok));
  EXPECT_EQ(d.statu, 3);
  EXPECT_EQ(d.fchem, Date::ymd(2022, 2, 1));
  EXPECT_EQ(lines_of(k), "1:2022-02-02");
}

TEST_F(DocumentForm, GridRulesAndRefusals) {
  enter_key("FAC", "100", "1");
  to_lines_page();
  click_cell(3, 1);  // the insert row
  ASSERT_EQ(focus(), w(f().grdlineas->colnroli));
  // A number another line holds: refused, the user stays.
  editor(f().grdlineas->colnroli)->selectAll();
  type("2");
  key(Qt::Key_Tab);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Ya existe la l\xEDnea 2.");
  EXPECT_EQ(focus(), w(f().grdlineas->colnroli));
  // The insert row is no line: deleting it is refused.
  QTest::mouseClick(w(f().btnborrar), Qt::LeftButton);
  ASSERT_EQ(ui_->boxes.size(), 2u);
  EXPECT_EQ(ui_->boxes[1].text, "La fila de ingreso no es una l\xEDnea: no hay nada que borrar.");
  EXPECT_EQ(table()->model()->rowCount(), 3);
  // Leaving the unfinished insert row blanks it.
  click_cell(1, 2);
  EXPECT_EQ(f().grdlineas->Cell(3, 1), Value(0.0));
  EXPECT_FALSE(f().work_pending());
}

TEST_F(DocumentForm, LinesPageWithoutAKeyPullsTheFocusBack) {
  to_lines_page();
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Debe indicar el tipo de documento.");
  EXPECT_EQ(f().pgfdoc->ActivePage(), 1);
  EXPECT_EQ(focus(), w(f().cbocdocutip));
}

TEST_F(DocumentForm, SkippingTheKeyPullsTheFocusBackToIt) {
  QTest::mouseClick(w(f().txtcdocufchem), Qt::LeftButton);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Debe indicar el tipo de documento.");
  EXPECT_EQ(focus(), w(f().cbocdocutip));
  EXPECT_EQ(f().qo_curr_level, 1);
}

TEST_F(DocumentForm, ConfirmFromTheMenuValidatesEveryField) {
  ASSERT_TRUE(QTest::qWaitFor([] { return forms_state().menu.pads().size() == 2u; }, 2000));
  EXPECT_EQ(forms_state().menu.pads()[0].prompt, "\\<Acciones");
  ASSERT_TRUE(forms_state().menu.choose(QOForm::popup_name(1), 1));
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Debe indicar el tipo de documento.");
  EXPECT_EQ(focus(), w(f().cbocdocutip));
}

// ---- The work panel --------------------------------------------------------------------

class DocumentList : public EmbeddedDb {};

TEST_F(DocumentList, PagesThroughTheTableAndSortsOnAHeaderClick) {
  vt::demo::Options o;
  o.in_range = 120;
  o.outside = 0;
  o.negative = 0;
  o.lines_per_document = 0;
  ASSERT_TRUE(vt::demo::fill(rt().hconn_default, o).ok());
  vt::example::CW50200 f(16);  // sixteen rows a query
  QtFormHost h(f);
  ASSERT_TRUE(show_active(h));
  auto* t = qobject_cast<QTableView*>(h.widget(*f.grddocs));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->model()->rowCount(), 16);
  std::vector<std::pair<double, double>> keys;
  for (int r = 1; r <= f.grddocs->RowCount(); ++r)
    keys.emplace_back(f.grddocs->Cell(r, 3).number(), f.grddocs->Cell(r, 2).number());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));  // creditor, number, type
  ASSERT_EQ(QApplication::focusWidget(), h.widget(*f.grddocs->column(1).control));
  // A click on "Emisión" while only a page is loaded: read again by date,
  // a page at a time, so the pages loaded later follow the order.
  QHeaderView* hh = t->horizontalHeader();
  const QPoint on_date(hh->sectionViewportPosition(3) + 10, 8);
  QTest::mouseClick(hh->viewport(), Qt::LeftButton, Qt::NoModifier, on_date);
  EXPECT_EQ(f.grddocs->qo_clicksortorder, "A");
  EXPECT_EQ(f.grddocs->RowCount(), 16);
  QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, t->visualRect(t->model()->index(0, 0)).center());
  for (int i = 0; i < 12; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
  EXPECT_EQ(f.grddocs->RowCount(), 125);  // the whole table: 120 and the five fixed documents
  EXPECT_TRUE(f.grddocs->qo_all_loaded);
  EXPECT_GT(f.grddocs->reader().queries(), 125 / 16);
  std::vector<std::pair<Date, double>> dates;
  for (int r = 1; r <= f.grddocs->RowCount(); ++r)
    dates.emplace_back(f.grddocs->Cell(r, 4).date(), f.grddocs->Cell(r, 3).number());
  EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
  EXPECT_TRUE(h.window()->grab().save(QString::fromStdString(shot_path("document-list.png"))));
  // Once everything is loaded, a click sorts what the grid holds.
  const long queries = f.grddocs->reader().queries();
  QTest::mouseClick(hh->viewport(), Qt::LeftButton, Qt::NoModifier, on_date);
  EXPECT_EQ(f.grddocs->qo_clicksortorder, "D");
  EXPECT_EQ(f.grddocs->reader().queries(), queries);
  EXPECT_EQ(f.grddocs->RowCount(), 125);
  for (int r = 1; r < f.grddocs->RowCount(); ++r)
    EXPECT_GE(f.grddocs->Cell(r, 4).date(), f.grddocs->Cell(r + 1, 4).date());
}

}  // namespace
}  // namespace vt::forms::test

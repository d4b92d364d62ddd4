// The document form CW50100 driven end to end on real widgets over the
// embedded SQLite database: the key typed into the searching combo, the
// header read in the mode the record asks for, the lines edited, inserted
// and deleted in the transaction grid of the second page, one unit of work
// that Confirm commits and Esc rolls back, the ordered validation that
// pulls the focus back, and a grab of each page.  Also the work panel
// CW50200 paging and sorting over the same table.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>

#include "cdoclist.h"
#include "example_fixture.h"

namespace vt::forms::test {
namespace {

TEST_F(ExampleForm, ExistingDocumentLoadsInUpdateModeAndIsChanged) {
  CW50100& f = *form_;
  EXPECT_EQ(f.qo_mode, "INS");
  enter_key("fa", "100", "1");
  // "fa": the first entry that begins so.
  EXPECT_EQ(f.cbocdocutip->GetValue(), Value("FAC"));
  EXPECT_EQ(focus(), w(f.txtcdocufchem));
  EXPECT_EQ(text(f.txtcdocufchem).toStdString(), "10/05/2021");
  EXPECT_EQ(f.optcdocustatu->GetValue(), Value(0));
  EXPECT_EQ(f.qo_mode, "UPD");
  EXPECT_EQ(ui_->mode, " Modificar");
  EXPECT_EQ(f.qo_curr_level, 2);
  EXPECT_TRUE(ui_->boxes.empty());
  grab("document-header");

  qobject_cast<QLineEdit*>(w(f.txtcdocufchem))->setCursorPosition(0);
  type(f.txtcdocufchem, "11052021");
  EXPECT_EQ(text(f.txtcdocufchem).toStdString(), "11/05/2021");
  tab();
  EXPECT_TRUE(has_focus(f.optcdocustatu));
  key(Qt::Key_C, Qt::AltModifier);  // confirm
  EXPECT_TRUE(ui_->boxes.empty());
  bool found = false;
  DocumentData d = stored(kDoc, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(d.fchem, Date::ymd(2021, 5, 11));
  EXPECT_EQ(ui_->message, "Documento grabado.");
  // Ready for the next document.
  EXPECT_EQ(f.qo_mode, "INS");
  EXPECT_EQ(focus(), w(f.cbocdocutip));
  EXPECT_EQ(text(f.txtcdocufchem).toStdString(), "  /  /    ");
  // The notice stays until the next document is edited.
  tab();
  EXPECT_EQ(ui_->message, "Documento grabado.");
  QTest::mouseClick(w(f.cbocdocutip), Qt::LeftButton);
  type("N");
  EXPECT_EQ(ui_->message, "");
}

TEST_F(ExampleForm, LinesEditedInsertedAndDeletedReachTheDatabaseInOneUnitOfWork) {
  CW50100& f = *form_;
  enter_key("FAC", "100", "1");
  to_lines_page();
  EXPECT_EQ(f.pgfdoc->ActivePage(), 2);
  ASSERT_EQ(table()->model()->rowCount(), 3);  // two lines and the insert row
  // A stored line keeps its number: the focus goes to its date.
  EXPECT_EQ(focus(), w(f.grdlineas->colfecha));
  // The second line gets a date; moving down stores it (an UPDATE).
  click_cell(2, 2);
  ASSERT_EQ(focus(), w(f.grdlineas->colfecha));
  editor(f.grdlineas->colfecha)->selectAll();
  type("03062021");
  key(Qt::Key_Down);
  EXPECT_EQ(f.grdlineas->ActiveRow(), 3);
  EXPECT_EQ(f.qo_mode, "INS");  // the insert row
  EXPECT_TRUE(f.work_pending());
  // The insert row starts at its number, the next one, and proposes the
  // emission date.
  EXPECT_EQ(focus(), w(f.grdlineas->colnroli));
  EXPECT_EQ(text(f.grdlineas->colnroli).toStdString(), "3");
  tab();
  EXPECT_EQ(text(f.grdlineas->colfecha).toStdString(), "10/05/2021");
  editor(f.grdlineas->colfecha)->selectAll();
  type("04062021");
  key(Qt::Key_Return);  // past the last column: the line is stored
  EXPECT_EQ(table()->model()->rowCount(), 4);
  EXPECT_EQ(f.grdlineas->ActiveRow(), 4);
  EXPECT_EQ(focus(), w(f.grdlineas->colnroli));
  EXPECT_EQ(text(f.grdlineas->colnroli).toStdString(), "4");
  // The first line goes.
  click_cell(1, 2);
  ASSERT_EQ(f.grdlineas->ActiveRow(), 1);
  ui_->answers = {ui::Answer::Yes};
  QTest::mouseClick(w(f.btnborrar), Qt::LeftButton);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text,
            "\xBF"
            "Borra la l\xEDnea 1?");
  EXPECT_EQ(table()->model()->rowCount(), 3);
  grab("document-lines");
  // Nothing is in the database until Confirm commits.
  EXPECT_EQ(lines_of(kDoc), "1:2021-05-10 2:-");
  key(Qt::Key_C, Qt::AltModifier);
  EXPECT_EQ(ui_->message, "Documento grabado.");
  EXPECT_EQ(lines_of(kDoc), "2:2021-06-03 3:2021-06-04");
  EXPECT_FALSE(f.work_pending());
  // Ready for the next document, on the header page.
  EXPECT_EQ(f.pgfdoc->ActivePage(), 1);
  EXPECT_EQ(focus(), w(f.cbocdocutip));
}

TEST_F(ExampleForm, EscRollsTheUnitOfWorkBack) {
  CW50100& f = *form_;
  enter_key("FAC", "100", "1");
  to_lines_page();
  key(Qt::Key_Down);
  key(Qt::Key_Down);  // the insert row
  tab();
  key(Qt::Key_Return);  // stores line 3 inside the unit of work
  ASSERT_TRUE(f.work_pending());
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

TEST_F(ExampleForm, NewDocumentWithItsLinesIsInsertedAfterItsDateIsPulledBack) {
  CW50100& f = *form_;
  enter_key("ncr", "7", "2");
  EXPECT_EQ(f.cbocdocutip->GetValue(), Value("NCR"));
  EXPECT_EQ(f.qo_mode, "INS");
  EXPECT_EQ(ui_->mode, " Insertar");
  // Going on without a date: the arrival at the status validates the date,
  // which pulls the focus back.
  tab();
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Fecha de emisi\xF3n inv\xE1lida.");
  EXPECT_EQ(focus(), w(f.txtcdocufchem));
  type("01022022");
  // The status by its button.
  auto buttons = w(f.optcdocustatu)->findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 4);
  QTest::mouseClick(buttons[3], Qt::LeftButton);
  EXPECT_EQ(f.optcdocustatu->GetValue(), Value(3));
  to_lines_page();
  ASSERT_EQ(table()->model()->rowCount(), 1);  // the insert row alone
  EXPECT_EQ(text(f.grdlineas->colnroli).toStdString(), "1");
  tab();
  editor(f.grdlineas->colfecha)->selectAll();
  type("02022022");
  // Confirm stores the row being entered, then the header, then commits.
  QTest::mouseClick(w(f.btnconfirmar), Qt::LeftButton);
  EXPECT_EQ(ui_->boxes.size(), 1u);
  const DocumentKey k{"NCR", 7, 2};
  bool found = false;
  DocumentData d = stored(k, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(d.statu, 3);
  EXPECT_EQ(d.fchem, Date::ymd(2022, 2, 1));
  EXPECT_EQ(lines_of(k), "1:2022-02-02");
}

// Text that is no date, typed into an empty date, is a change: it may not
// be left, and Esc asks before it is lost.
TEST_F(ExampleForm, PartialDateIsAChangeAndIsNotLeft) {
  CW50100& f = *form_;
  enter_key("NCR", "7", "2");
  ASSERT_EQ(focus(), w(f.txtcdocufchem));
  type(f.txtcdocufchem, "3");
  EXPECT_FALSE(f.txtcdocufchem->qo_field_saved);
  tab();
  EXPECT_EQ(focus(), w(f.txtcdocufchem));
  EXPECT_EQ(host_->last_wait_text(), "Invalid Date");
  EXPECT_TRUE(ui_->boxes.empty());
  ui_->answers = {ui::Answer::No};
  QTest::keyClick(w(f.txtcdocufchem), Qt::Key_Escape);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text,
            "Hay cambios sin grabar. \xBF"
            "Desea salir igualmente?");
  EXPECT_FALSE(host_->is_released());
  EXPECT_EQ(text(f.txtcdocufchem).toStdString(), "3 /  /    ") << "what was typed is kept";
  // Completed, it is left.
  qobject_cast<QLineEdit*>(w(f.txtcdocufchem))->setCursorPosition(0);
  type(f.txtcdocufchem, "31052022");
  EXPECT_EQ(text(f.txtcdocufchem).toStdString(), "31/05/2022");
  tab();
  EXPECT_TRUE(has_focus(f.optcdocustatu));
}

TEST_F(ExampleForm, GridRulesAndRefusals) {
  CW50100& f = *form_;
  enter_key("FAC", "100", "1");
  to_lines_page();
  click_cell(3, 1);  // the insert row
  ASSERT_EQ(focus(), w(f.grdlineas->colnroli));
  // A number another line holds: refused, the user stays.
  editor(f.grdlineas->colnroli)->selectAll();
  type("2");
  tab();
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Ya existe la l\xEDnea 2.");
  EXPECT_EQ(focus(), w(f.grdlineas->colnroli));
  // The insert row is no line: deleting it is refused.
  QTest::mouseClick(w(f.btnborrar), Qt::LeftButton);
  ASSERT_EQ(ui_->boxes.size(), 2u);
  EXPECT_EQ(ui_->boxes[1].text, "La fila de ingreso no es una l\xEDnea: no hay nada que borrar.");
  EXPECT_EQ(table()->model()->rowCount(), 3);
  // Leaving the unfinished insert row blanks it.
  click_cell(1, 2);
  EXPECT_EQ(f.grdlineas->Cell(3, 1), Value(0.0));
  EXPECT_FALSE(f.work_pending());
}

TEST_F(ExampleForm, LinesPageWithoutAKeyPullsTheFocusBack) {
  to_lines_page();
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Debe indicar el tipo de documento.");
  EXPECT_EQ(form_->pgfdoc->ActivePage(), 1);
  EXPECT_EQ(focus(), w(form_->cbocdocutip));
}

TEST_F(ExampleForm, ConfirmFromTheMenuValidatesEveryField) {
  // The activation cleared the menu bar; the menu timer draws it again.
  ASSERT_TRUE(QTest::qWaitFor([] { return forms_state().menu.pads().size() == 2u; }, 2000));
  EXPECT_EQ(forms_state().menu.pads()[0].prompt, "\\<Acciones");
  // Nothing typed: the confirm walk stops at the type and puts the focus there.
  ASSERT_TRUE(forms_state().menu.choose(QOForm::popup_name(1), 1));
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Debe indicar el tipo de documento.");
  EXPECT_EQ(focus(), w(form_->cbocdocutip));
}

TEST_F(ExampleForm, SkippingTheKeyPullsTheFocusBackToIt) {
  CW50100& f = *form_;
  QTest::mouseClick(w(f.txtcdocufchem), Qt::LeftButton);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Debe indicar el tipo de documento.");
  EXPECT_EQ(focus(), w(f.cbocdocutip));
  EXPECT_EQ(f.qo_curr_level, 1);
}

TEST_F(ExampleForm, EscAsksBeforeUnsavedChangesAreLost) {
  CW50100& f = *form_;
  enter_key("FAC", "100", "1");
  auto buttons = w(f.optcdocustatu)->findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 4);
  QTest::mouseClick(buttons[2], Qt::LeftButton);
  ui_->answers = {ui::Answer::No};
  key(Qt::Key_Escape);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text,
            "Hay cambios sin grabar. \xBF"
            "Desea salir igualmente?");
  EXPECT_FALSE(host_->is_released());
  EXPECT_TRUE(has_focus(f.optcdocustatu));
  ui_->answers = {ui::Answer::Yes};
  QTest::mouseClick(w(f.btncerrar), Qt::LeftButton);
  EXPECT_TRUE(host_->is_released());
  bool found = false;
  EXPECT_EQ(stored(kDoc, found).statu, 0);  // nothing written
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

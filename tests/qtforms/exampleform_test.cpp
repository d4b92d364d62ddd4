// The example form CW50100 on real widgets over the embedded SQLite
// database: key and data levels, the mode that follows the record found,
// ordered validation with the pull-back, confirm, Esc with unsaved changes,
// and a grab of the window.
#include <gtest/gtest.h>

#include <QPushButton>

#include "example_fixture.h"

namespace vt::forms::test {
namespace {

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
  // The notice stays until the next document is edited.
  tab();
  EXPECT_EQ(ui_->message, "Documento grabado.");
  QTest::mouseClick(w(f.txtcdocutip), Qt::LeftButton);
  type(f.txtcdocutip, "N");
  EXPECT_EQ(ui_->message, "");
}

// Text that is no date, typed into an empty date, is a change: it may not
// be left, and Esc asks before it is lost.
TEST_F(ExampleForm, PartialDateIsAChangeAndIsNotLeft) {
  CW50100& f = *form_;
  enter_key("NCR", "7", "2");
  ASSERT_EQ(QApplication::focusWidget(), w(f.txtcdocufchem));
  type(f.txtcdocufchem, "3");
  EXPECT_FALSE(f.txtcdocufchem->qo_field_saved);
  tab();
  EXPECT_EQ(QApplication::focusWidget(), w(f.txtcdocufchem));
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
  // Completed, it is left.
  qobject_cast<QLineEdit*>(w(f.txtcdocufchem))->setCursorPosition(0);
  type(f.txtcdocufchem, "31052022");
  EXPECT_EQ(text(f.txtcdocufchem).toStdString(), "31/05/2022");
  tab();
  EXPECT_EQ(QApplication::focusWidget(), w(f.txtcdocustatu));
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

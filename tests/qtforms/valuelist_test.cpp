// The value-list controls on real widgets: the combo box searching as the
// user types, the option group's buttons, the check box and the list box's
// selection reaching the controls through Qt's own event delivery.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "qt_fixture.h"
#include "vt/forms/valuelist.h"
#include "vt/qtforms/host.h"

namespace vt::forms::test {
namespace {

using vt::qtforms::QtFormHost;

class ListsForm : public QOForm {
 public:
  ListsForm() : QOForm("frmlists", "PLISTS") {
    Caption = "Listas";
    Width = 360;
    Height = 300;
    first = &add<CQOTextBox>("txtfirst", Value(std::string()));
    first->model().move(10, 120);
    combo = &add<CQoComboBox>("cbotipo");
    combo->qoincrementalsearch = true;
    combo->model().move(40, 120);
    combo->model().resize(180, 22);
    combo->fill = [](QoValueList& c) {
      c.AddData(Value("FAC"), Value("Factura"));
      c.AddData(Value("NCR"), Value("Nota de credito"));
      c.AddData(Value("ND"), Value("Nota de debito"));
      c.AddData(Value("REC"), Value("Recibo"));
      c.InitControl();
    };
    group = &add<CQoRadioButton>("optstatu");
    group->model().move(70, 120);
    group->model().resize(150, 70);
    group->fill = [](CQoRadioButton& g) {
      g.AddData(Value(0), Value("Pendiente"));
      g.AddData(Value(1), Value("Emitido"));
      g.AddData(Value(2), Value("Anulado"));
      g.InitControl();
    };
    check = &add<CQoCheckBox>("chkenv", "Enviado");
    check->model().move(150, 120);
    check->fill = [](CQoCheckBox& k) {
      k.AddData(Value(false));
      k.AddData(Value(true));
      k.InitControl();
    };
    list = &add<CQoListBox>("lstmon");
    list->model().move(180, 120);
    list->model().resize(180, 80);
    list->multiselect = false;
    list->fill = [](QoValueList& l) {
      l.AddData(Value(1), Value("Peso"));
      l.AddData(Value(2), Value("Dolar"));
      l.AddData(Value(3), Value("Euro"));
    };
    for (QOControl* c : std::initializer_list<QOControl*>{first, combo, group, check, list}) c->qo_level = 1;
    qo_top_level = qo_curr_level = 1;
  }
  CQOTextBox* first;
  CQoComboBox* combo;
  CQoRadioButton* group;
  CQoCheckBox* check;
  CQoListBox* list;
};

class QtValueLists : public QtFormsTest {
 protected:
  void SetUp() override {
    host_ = std::make_unique<QtFormHost>(f_);
    ASSERT_TRUE(show_active(*host_));
  }
  ListsForm f_;
  std::unique_ptr<QtFormHost> host_;
};

TEST_F(QtValueLists, ComboSearchesAsTheUserTypes) {
  auto* cb = qobject_cast<QComboBox*>(host_->widget(*f_.combo));
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(cb->count(), 4);
  EXPECT_EQ(cb->currentText().toStdString(), "Factura");
  f_.combo->LoadObj(0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(cb->isEditable());  // searching combos are editable while in use
  ASSERT_EQ(QApplication::focusWidget(), cb);
  QLineEdit* le = cb->lineEdit();
  EXPECT_EQ(le->selectedText().toStdString(), "Factura");  // the whole text on entry
  QTest::keyClicks(cb, "no");
  EXPECT_EQ(cb->currentIndex(), 1);
  EXPECT_EQ(le->text().toStdString(), "Nota de credito");
  EXPECT_EQ(le->selectedText().toStdString(), "ta de credito");  // the rest of the entry
  EXPECT_EQ(le->cursorPosition(), 2);
  QTest::keyClicks(cb, "ta de d");
  EXPECT_EQ(f_.combo->GetValue(), Value("ND"));
  // A letter that no entry continues with: the entry stays, the letter goes.
  QTest::keyClicks(cb, "z");
  EXPECT_EQ(le->text().toStdString(), "Nota de debito");
  EXPECT_EQ(f_.combo->GetValue(), Value("ND"));
  EXPECT_FALSE(f_.combo->qo_field_saved);
  EXPECT_TRUE(host_->window()->grab().save(QString::fromStdString(shot_path("valuelists.png"))));
}

TEST_F(QtValueLists, ButtonsBoxAndListReachTheirControls) {
  QWidget* frame = host_->widget(*f_.group);
  auto buttons = frame->findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_TRUE(buttons[0]->isChecked());
  EXPECT_TRUE(f_.group->SetValue(Value(2)));
  EXPECT_TRUE(buttons[2]->isChecked());
  f_.group->LoadObj(0);
  QTest::mouseClick(buttons[1], Qt::LeftButton);
  EXPECT_EQ(f_.group->GetValue(), Value(1));
  EXPECT_FALSE(f_.group->qo_field_saved);
  EXPECT_EQ(f_.ActiveControl(), f_.group);

  auto* box = qobject_cast<QCheckBox*>(host_->widget(*f_.check));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(f_.check->GetValue(), Value(false));
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(f_.check->GetValue(), Value(true));
  f_.check->SetValue(Value(false));
  EXPECT_FALSE(box->isChecked());

  auto* tree = qobject_cast<QTreeWidget*>(host_->widget(*f_.list));
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  const QRect r = tree->visualItemRect(tree->topLevelItem(2));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  EXPECT_EQ(f_.list->GetValue(), Value(3));
  EXPECT_EQ(f_.list->GetSelText(), "Euro");
}

}  // namespace
}  // namespace vt::forms::test

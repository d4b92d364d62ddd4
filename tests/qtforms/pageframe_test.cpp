// The page frame on real widgets: Ctrl+Tab is the page's before anything
// of Qt's, Tab off a page's last control goes on to the next page, a tab
// click goes through the core, and the active page's caption is bold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include "qt_fixture.h"
#include "vt/forms/pageframe.h"
#include "vt/qtforms/host.h"

namespace vt::forms::test {
namespace {

using vt::qtforms::QtFormHost;

class FieldsPage : public CQOTabPage {
 public:
  FieldsPage(std::string name, std::string caption, std::vector<std::string> fields)
      : CQOTabPage(std::move(name), std::move(caption)) {
    int top = 10;
    for (const auto& n : fields) {
      auto& b = add<CQOTextBox>(n, Value(std::string()));
      b.qo_level = 1;
      b.model().move(top, 20);
      top += 30;
    }
  }
};

class TabsForm : public QOForm {
 public:
  TabsForm() : QOForm("frmtabs", "PTABS") {
    Caption = "Paginas";
    Width = 360;
    Height = 220;
    frame = &add<CQOTab>("pgf");
    frame->model().move(10, 10);
    frame->model().resize(340, 200);
    frame->qo_level = 1;
    frame->QoAddPage<FieldsPage>(1, "pag1", "Cabezal", std::vector<std::string>{"a1", "a2"});
    frame->QoAddPage<FieldsPage>(2, "pag2", "L\xEDneas", std::vector<std::string>{"b1"});
    frame->QoAddPage<FieldsPage>(3, "pag3", "Notas", std::vector<std::string>{"c1"});
    qo_top_level = qo_curr_level = 1;
  }
  QOControl* on(int page, const char* n) { return frame->QoPagesPublic(page)->find(n); }
  CQOTab* frame;
};

class QtPages : public QtFormsTest {
 protected:
  void SetUp() override {
    host_ = std::make_unique<QtFormHost>(f_);
    ASSERT_TRUE(show_active(*host_));
  }
  QWidget* w(QOControl* c) { return host_->widget(*c); }
  QTabBar* bar() { return host_->widget(*f_.frame)->findChild<QTabBar*>(); }
  TabsForm f_;
  std::unique_ptr<QtFormHost> host_;
};

TEST_F(QtPages, CtrlTabAndTabGoFromPageToPage) {
  ASSERT_EQ(QApplication::focusWidget(), w(f_.on(1, "a1")));
  for (int want : {2, 3, 1}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(f_.frame->ActivePage(), want);
    EXPECT_EQ(bar()->currentIndex(), want - 1);
    EXPECT_TRUE(w(f_.frame->QoPagesPublic(want)->at(1))->isVisible());
  }
  EXPECT_EQ(QApplication::focusWidget(), w(f_.on(1, "a1")));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w(f_.on(1, "a2")));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // the page's last control
  EXPECT_EQ(f_.frame->ActivePage(), 2);
  EXPECT_EQ(QApplication::focusWidget(), w(f_.on(2, "b1")));
  EXPECT_TRUE(host_->window()->grab().save(QString::fromStdString(shot_path("pageframe.png"))));
}

TEST_F(QtPages, TabClickGoesThroughTheCoreAndTheCaptionIsBold) {
  const QRect third = bar()->tabRect(2);
  QTest::mouseClick(bar(), Qt::LeftButton, Qt::NoModifier, third.center());
  EXPECT_EQ(f_.frame->ActivePage(), 3);
  EXPECT_EQ(QApplication::focusWidget(), w(f_.on(3, "c1")));
  EXPECT_TRUE(f_.frame->QoPagesPublic(3)->FontBold);
  EXPECT_FALSE(f_.frame->QoPagesPublic(1)->FontBold);
  // A removed page's tab goes with it; the map keeps addressing the others.
  f_.frame->QoRemovePage(2);
  EXPECT_EQ(bar()->count(), 2);
  EXPECT_EQ(bar()->tabText(1).toStdString(), "Notas");
  QTest::mouseClick(bar(), Qt::LeftButton, Qt::NoModifier, bar()->tabRect(0).center());
  EXPECT_EQ(f_.frame->ActivePage(), 1);
  EXPECT_EQ(QApplication::focusWidget(), w(f_.on(1, "a1")));
}

}  // namespace
}  // namespace vt::forms::test

// The focus scenarios of the core's tests replayed on real Qt widgets:
// mouse clicks and key presses go through Qt's own event delivery, the pull-
// back happens inside Qt's focus-in handling, and the trace, watermark and
// focused widget must be the same as on the scripted host.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "focus_scenarios.h"
#include "qt_fixture.h"
#include "vt/qtforms/host.h"

namespace vt::forms::test {
namespace {

using vt::qtforms::QtFormHost;

class QtDriver : public ScenarioDriver {
 public:
  explicit QtDriver(QtFormHost& h) : h_(h) {}
  void click(QOControl& c) override {
    QWidget* w = h_.widget(c);
    // At the left edge: a masked box puts its cursor on the first place.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(3, w->height() / 2));
  }
  void key(const KeyEvent& ev) override {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    if (ev.is_tab()) QTest::keyClick(target, Qt::Key_Tab);
    else if (ev.is_backtab()) QTest::keyClick(target, Qt::Key_Backtab, Qt::ShiftModifier);
    else if (ev.is_enter()) QTest::keyClick(target, Qt::Key_Return);
    else if (ev.is_esc()) QTest::keyClick(target, Qt::Key_Escape);
    else FAIL() << "no Qt key for " << ev.label;
  }
  void type(const std::string& text) override {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClicks(target, QString::fromLatin1(text.c_str()));
  }
  void disable(QOControl& c, bool off) override { c.view().set_enabled(!off); }

 private:
  QtFormHost& h_;
};

struct ScenarioCase {
  FocusScenario row;
  bool banner;
};

class QtFocusScenarios : public QtFormsTest, public ::testing::WithParamInterface<ScenarioCase> {};

TEST_P(QtFocusScenarios, SameTraceOnRealWidgets) {
  const ScenarioCase& sc = GetParam();
  ScenarioForm f(sc.banner);
  QtFormHost h(f);
  ASSERT_TRUE(show_active(h));
  // The activation put the focus on the first control that can take it.
  ASSERT_EQ(QApplication::focusWidget(), h.widget(*f.find("A")));
  QtDriver d(h);
  d.click(*f.find("A"));
  ASSERT_EQ(join(f.trace), "F:A");
  f.trace.clear();
  ASSERT_EQ(run_steps(f, d, sc.row.steps), "");
  EXPECT_EQ(join(f.trace), sc.row.trace);
  EXPECT_EQ(f.watermark_tab(), sc.row.watermark);
  if (std::string(sc.row.focus) == "-") {
    EXPECT_TRUE(h.is_released());
    EXPECT_FALSE(h.window()->isVisible());
  } else {
    EXPECT_FALSE(h.is_released());
    QOControl* expect = f.find(sc.row.focus);
    EXPECT_EQ(QApplication::focusWidget(), h.widget(*expect))
        << "focus on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    EXPECT_EQ(f.ActiveControl(), expect);
  }
}

std::vector<ScenarioCase> all_cases() {
  std::vector<ScenarioCase> v;
  for (bool banner : {false, true})
    for (const auto& r : focus_scenarios()) v.push_back({r, banner});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Rows, QtFocusScenarios, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<ScenarioCase>& i) {
                           return std::string(i.param.row.name) + (i.param.banner ? "_Banner" : "_NoBanner");
                         });

TEST_F(QtFormsTest, PartialDateTimeShowsWaitWindowAndKeepsText) {
  ScenarioForm f(false);
  QtFormHost h(f);
  ASSERT_TRUE(show_active(h));
  QtDriver d(h);
  ASSERT_EQ(run_steps(f, d, "click T; type 1203; tab"), "");
  EXPECT_EQ(h.last_wait_text(), "Invalid DateTime");
  auto* le = qobject_cast<QLineEdit*>(h.widget(*f.find("T")));
  ASSERT_NE(le, nullptr);
  EXPECT_EQ(le->displayText().toStdString(), "12/03/       :  :  ");
  EXPECT_EQ(f.find("T")->view().value(), Value(std::string("12/03/       :  :  ")));
}

}  // namespace
}  // namespace vt::forms::test

// The menu bar objects, the form toolbar and modal forms on real Qt widgets:
// the QAction tree against the model's rows, the F5 scenario and the pad
// keys pressed in a form's own window (not the window that holds the bar),
// toolbar members hidden through their actions, and a modal form that
// holds the other forms' windows while the menu bar stays usable.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include "menu_scenarios.h"
#include "qt_fixture.h"
#include "vt/forms/frmtoolbar.h"
#include "vt/forms/windows.h"
#include "vt/qtforms/host.h"
#include "vt/qtforms/menu.h"
#include "vt/qtforms/toolbutton.h"
#include "vt/qtforms/windows.h"

namespace vt::forms::test {
namespace {

using vt::qtforms::QtFormHost;
using vt::qtforms::QtSystemMenu;

class QtMenus : public QtFormsTest {
 protected:
  QtMenus() {
    main_.resize(640, 420);
    main_.setWindowTitle(QStringLiteral("Veltrana"));
    main_.show();
  }
  ~QtMenus() override { forms_state().menu.set_default(); }
  // Shows the form in its own window and waits for its menu timer to draw
  // the menu (a window manager may activate the window more than once, and
  // every activation draws the menu again).
  bool up(MenuForm& f, QtFormHost& h) {
    h.create();
    h.show();
    if (!QTest::qWaitForWindowActive(h.window(), 5000)) return false;
    return QTest::qWaitFor([&] { return f.loads >= 2 && forms_state().menu.rows() == expected_rows(); }, 3000);
  }
  QMainWindow main_;
};

TEST_F(QtMenus, ActionTreeMatchesTheModel) {
  QtSystemMenu drawn(forms_state().menu, main_.menuBar());
  MenuForm f;
  QtFormHost h(f, &main_);
  ASSERT_TRUE(up(f, h));
  EXPECT_EQ(forms_state().menu.rows(), expected_rows());
  EXPECT_EQ(vt::qtforms::menu_rows(main_.menuBar()), expected_rows());
  // The shortcut is the action's own, shown beside it.
  QMenu* acc = drawn.pad_menu("QOPADACC");
  ASSERT_NE(acc, nullptr);
  EXPECT_EQ(acc->actions().at(2)->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(acc->actions().at(2)->shortcutContext(), Qt::WindowShortcut);
  // Choosing a bar runs the form's command.
  acc->actions().at(0)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(f.ran, std::vector<std::string>{"enter"});
  main_.grab().save(QString::fromStdString(shot_path("menus_tree.png")));
  drawn.open_pad("QOPADACC");
  ASSERT_TRUE(QTest::qWaitFor([&] { return acc->isVisible(); }, 2000));
  acc->grab().save(QString::fromStdString(shot_path("menus_popup.png")));
  acc->close();
}

// The F5 scenario in the form's own window: F5 swallowed by the form's key
// bindings until the menu takes it; bound to a command, the binding wins.
TEST_F(QtMenus, FunctionKeyReachesTheMenuFromTheFormsWindow) {
  for (bool bound : {false, true}) {
    SCOPED_TRACE(bound ? "bound" : "swallowed");
    ContextScope ctx;
    ui::UiScope ui(std::make_unique<ui::ScriptedUi>());
    std::vector<std::string> ran_binding;
    ScopedHandlers cmd("k.f5", [&](Args&) {
      ran_binding.push_back("binding");
      return Value();
    });
    QtSystemMenu drawn(forms_state().menu, main_.menuBar());
    MenuForm f;
    f.f5_command = bound;
    QtFormHost h(f, &main_);
    ASSERT_TRUE(up(f, h));
    QWidget* box = h.widget(*f.box);
    ASSERT_EQ(QApplication::focusWidget(), box);
    QTest::keyClick(box, Qt::Key_F5);
    QApplication::processEvents();
    std::vector<std::string> all = f.ran;
    all.insert(all.end(), ran_binding.begin(), ran_binding.end());
    // Exactly once: the action's own shortcut belongs to the application window.
    EXPECT_EQ(all, std::vector<std::string>{bound ? "binding" : "refresh"});
    forms_state().menu.set_default();
  }
}

TEST_F(QtMenus, PadKeyOpensItsPopupWhileAFormIsActive) {
  QtSystemMenu drawn(forms_state().menu, main_.menuBar());
  MenuForm f;
  QtFormHost h(f, &main_);
  ASSERT_TRUE(up(f, h));
  ASSERT_NE(QApplication::activeWindow(), &main_);
  QMenu* view = drawn.pad_menu("QOPADVER");
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->isVisible());
  QTest::keyClick(h.widget(*f.box), Qt::Key_V, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 2000));
  // The bar chosen in the open pop-up, by the keyboard.
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(f.ran, std::vector<std::string>{"first"});
}

TEST_F(QtMenus, ToolbarMembersHiddenThroughTheirActions) {
  vt::qtforms::QtFormWindows windows(&main_);
  install_form_windows(&windows);
  std::vector<std::string> got;
  ScopedHandlers h("tbh", [&](Args& a) {
    got.push_back(a.at(0).text());
    return Value();
  });
  {
    auto tb = std::make_shared<QOFrmToolBar>();
    tb->Init("tbh", "PTEST");
    vt::qtforms::QtFrmToolBar* q = windows.toolbar_of(*tb);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(main_.toolBarArea(q), Qt::TopToolBarArea);
    tb->AddStart("PTEST");
    ASSERT_TRUE(tb->Add("btn1", "", "Uno", true, "UNO"));
    ASSERT_TRUE(tb->AddSeparator("sep"));
    ASSERT_TRUE(tb->Add("btn2", "", "Dos", true, "DOS"));
    tb->AddEnd();
    ASSERT_TRUE(QTest::qWaitFor([&] { return q->isVisible(); }, 2000));
    for (const char* n : {"btn1", "sep", "btn2"}) {
      ASSERT_NE(q->member_action(n), nullptr) << n;
      EXPECT_TRUE(q->member_action(n)->isVisible()) << n;
    }
    // The separator is a line of its own, drawn between the two buttons.
    vt::qtforms::QOSeparator* sep = q->member_separator("sep");
    ASSERT_NE(sep, nullptr);
    EXPECT_EQ(q->member_button("sep"), nullptr);
    EXPECT_EQ(sep->frameShape(), QFrame::VLine);
    vt::qtforms::QOToolButton* b1 = q->member_button("btn1");
    vt::qtforms::QOToolButton* b2 = q->member_button("btn2");
    ASSERT_NE(b1, nullptr);
    ASSERT_NE(b2, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sep->isVisible() && b2->isVisible(); }, 2000));
    EXPECT_GT(sep->geometry().left(), b1->geometry().right());
    EXPECT_LT(sep->geometry().right(), b2->geometry().left());
    // A click on the second button runs the handler with its word.
    QTest::mouseClick(b2->sense(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, 2000));
    EXPECT_EQ(got, std::vector<std::string>{"DOS"});
    main_.grab().save(QString::fromStdString(shot_path("menus_toolbar.png")));

    tb->RemoveAll();
    EXPECT_EQ(q->member_action("btn2"), nullptr);
    QAction* left = q->member_action("qo_invisible");
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(left->isVisible());
    tb->Disable();
    EXPECT_FALSE(q->isVisible());
  }
  // The toolbar goes with its model.
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(main_.findChildren<vt::qtforms::QtFrmToolBar*>().size(), 0);
  install_form_windows(nullptr);
}

TEST_F(QtMenus, ModalFormHoldsTheOtherFormsButNotTheMenuBar) {
  vt::qtforms::QtFormWindows windows(&main_);
  install_form_windows(&windows);
  QtSystemMenu drawn(forms_state().menu, main_.menuBar());
  auto* other = open_form(std::make_unique<MenuForm>("CWOTHER"));
  ASSERT_NE(other, nullptr);
  QWidget* other_window = other->host() ? static_cast<QtFormHost*>(other->host())->window() : nullptr;
  ASSERT_NE(other_window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(other_window, 5000));

  MenuForm panel("CWPANEL");
  bool other_held = false, main_free = false, menu_drawn = false;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.loads >= 2; }, 3000));
    other_held = !other_window->isEnabled();
    main_free = main_.isEnabled() && main_.menuBar()->isEnabled();
    menu_drawn = vt::qtforms::menu_rows(main_.menuBar()) == expected_rows();
    // The panel's own menu closes it (its Close bar).
    drawn.pad_menu("QOPADACC")->actions().at(1)->trigger();
  });
  ASSERT_TRUE(run_modal(panel));
  EXPECT_TRUE(panel.released());
  EXPECT_TRUE(other_held);
  EXPECT_TRUE(main_free);
  EXPECT_TRUE(menu_drawn);
  EXPECT_TRUE(other_window->isEnabled());
  other->ReleaseAll();
  QApplication::processEvents();
  EXPECT_TRUE(open_forms().empty());
  EXPECT_TRUE(forms_state().owned.empty());
  install_form_windows(nullptr);
}

}  // namespace
}  // namespace vt::forms::test

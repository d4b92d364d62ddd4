/*
 * Drives the tree widget with synthetic mouse, keyboard, drag and drop events and checks both
 * sides of the pairing: the fields and hooks of the node model, and the Qt items that show it. The
 * model's overridden hooks write to a string list, so a test compares their order and node numbers
 * as text. Each test fills the same four nodes, constructs a widget over the model, shows it and
 * then aims at item rectangles in the viewport. The last test puts the tree in a form, to see a
 * key press travel from the widget to the form's key bindings.
 */
#include "vt/qtcomponents/treewidget.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

#include <memory>

#include "fixture.h"
#include "qt_app.h"
#include "vt/components/imagelist.h"
#include "vt/forms/form.h"
#include "vt/forms/runtime.h"
#include "vt/qtforms/host.h"
#include "vt/registry.h"

namespace {

using vt::Value;
using vt::qtcomponents::QtTreeWidget;

// Each hook records the state it finds when it is called, so "open 1" proves that expanded was
// already set. nodecheck logs lastclicked() instead of selected, so its entry names the node whose
// box was clicked.
struct Tree : vt::treeview {
  std::vector<std::string> events;
  void nodeclick() override { events.push_back("nodeclick " + std::to_string(selected)); }
  void nodeRightClick() override { events.push_back("nodeRightClick " + std::to_string(selected)); }
  void nodedblClick() override { events.push_back("nodedblClick"); }
  void nodecheck() override { events.push_back("nodecheck " + std::to_string(lastclicked())); }
  void open() override { events.push_back("open " + std::to_string(expanded)); }
  void Drop() override { events.push_back("Drop " + std::to_string(DropNode) + " " + DropData); }
};

// Counts the drag data the toolkit asks for.
class CountingWidget : public QtTreeWidget {
 public:
  using QtTreeWidget::QtTreeWidget;
  // The method is const in the base class, which is why texts is mutable. The base builds the data
  // and the caller owns it; this override only reads its text, so the size of texts is the number
  // of requests.
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
    QMimeData* m = QtTreeWidget::mimeData(items);
    texts.push_back(m->text());
    return m;
  }
  mutable QStringList texts;
};

class QtTreeTest : public vt::forms::test::FormsTest {
 protected:
  // Qt needs its application object before the first widget exists, so qt_app() comes first. The
  // image list goes into the runtime state before a test builds its tree.
  QtTreeTest() {
    vt::qtcomponents::test::qt_app();
    list_ = std::make_shared<vt::imagelist>(VT_TEST_ICON_DIR);
    vt::rt().qoimagelist = Value(vt::ObjectRef(list_));
  }
  // 1 Clientes        (folder)
  //   2 Altas         (document)
  //   3 Bajas         (document.ovl_cross)
  // 4 Proveedores     (folder.ovl_lock, bold)
  static void fill(Tree& t) {
    // The first argument is the parent's number, 0 for the top level. Nodes are numbered from 1 in
    // the order they are added, so reordering these calls breaks the numbers used in the tests.
    t.add(0, "", "Clientes", "folder", Value("CLI"));
    t.add(1, "", "Altas", "document", Value("CLI-A"));
    t.add(1, "", "Bajas", "document.ovl_cross", Value("CLI-B"));
    t.add(0, "", "Proveedores", "folder.ovl_lock", Value(7), Value("S"));
  }
  // The point is in viewport coordinates, so events must go to w.viewport(). A node under a
  // collapsed parent has an empty rectangle: expand the parent first.
  static QPoint centre(QtTreeWidget& w, int node) { return w.visualItemRect(w.item_of(node)).center(); }
  static bool shown(QWidget& w) {
    w.show();
    return QTest::qWaitForWindowExposed(&w, 5000);
  }
  std::shared_ptr<vt::imagelist> list_;
};

TEST_F(QtTreeTest, ClicksKeysAndExpansion) {
  Tree t;
  fill(t);
  QtTreeWidget w(t);
  w.resize(260, 200);
  ASSERT_TRUE(shown(w));
  t.expand(1);  // by code: open is raised, the widget shows it
  EXPECT_TRUE(w.item_of(1)->isExpanded());
  EXPECT_EQ(t.events, std::vector<std::string>{"open 1"});
  EXPECT_TRUE(w.item_of(4)->font(0).bold());
  EXPECT_FALSE(w.item_of(3)->icon(0).isNull());
  EXPECT_TRUE(list_->existsimage("document.ovl_cross"));

  struct Click {
    Qt::MouseButton button;
    int node;
    std::string event;
  } clicks[] = {
      {Qt::LeftButton, 2, "nodeclick 2"},
      {Qt::RightButton, 4, "nodeRightClick 4"},  // selects, raises only the right-click hook
      {Qt::LeftButton, 4, "nodeclick 4"},        // the selected node again
  };
  for (const auto& c : clicks) {
    // Clearing before each click lets the comparison with a one-element list also prove that no
    // second hook was raised.
    t.events.clear();
    QTest::mouseClick(w.viewport(), c.button, Qt::NoModifier, centre(w, c.node));
    EXPECT_EQ(t.events, std::vector<std::string>{c.event});
    EXPECT_EQ(t.selected, c.node);
    EXPECT_EQ(w.current(), c.node);
    EXPECT_EQ(t.lastclicked(), c.node);
  }
  // After a right click an arrow key raises nodeclick.
  QTest::mouseClick(w.viewport(), Qt::RightButton, Qt::NoModifier, centre(w, 2));
  t.events.clear();
  // Node 1 is open, so Down goes from 2 to its sibling 3. lastButton then reads 1 although the
  // last mouse button used was the right one.
  QTest::keyClick(&w, Qt::Key_Down);
  EXPECT_EQ(t.events, std::vector<std::string>{"nodeclick 3"});
  EXPECT_EQ(t.lastButton, 1);

  t.events.clear();
  QTest::mouseDClick(w.viewport(), Qt::LeftButton, Qt::NoModifier, centre(w, 4));
  // A double click also delivers ordinary presses and releases, so other hooks may be in the list;
  // only the presence of this one is required.
  EXPECT_NE(std::find(t.events.begin(), t.events.end(), "nodedblClick"), t.events.end());

  // Collapsing the node above the selection moves the selection into it.
  QTest::mouseClick(w.viewport(), Qt::LeftButton, Qt::NoModifier, centre(w, 3));
  t.events.clear();
  t.collapse(1);
  EXPECT_FALSE(w.item_of(1)->isExpanded());
  EXPECT_EQ(w.current(), 1);
  EXPECT_EQ(t.events, std::vector<std::string>{"nodeclick 1"});
  // The user opens and closes it with the keyboard.
  t.events.clear();
  QTest::keyClick(&w, Qt::Key_Right);
  QTest::keyClick(&w, Qt::Key_Left);
  // Left closes node 1 and raises nodeclick for it again, although it was already the current
  // node.
  EXPECT_EQ(t.events, (std::vector<std::string>{"open 1", "nodeclick 1"}));
}

TEST_F(QtTreeTest, CheckBoxesArePlainTwoStateMarks) {
  Tree t;
  fill(t);
  t.set_checkboxes(Value(1));
  t.autocheck = 1;
  QtTreeWidget w(t);
  w.resize(260, 200);
  ASSERT_TRUE(shown(w));
  t.expand(1);
  t.check(1, true, true);  // by code: no nodecheck
  // Checking node 1 by code reached its children too, and the widget shows the mark on node 3.
  EXPECT_EQ(w.item_of(3)->checkState(0), Qt::Checked);
  t.events.clear();

  // The user unchecks Altas: its parent loses its mark, Bajas keeps it.
  const QRect box = w.check_box_rect(2);
  // The same rectangle serves both clicks below, which holds only while nothing scrolls, expands
  // or collapses in between.
  ASSERT_TRUE(box.isValid());
  QTest::mouseClick(w.viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
  EXPECT_FALSE(t.ischecked(2));
  EXPECT_FALSE(t.ischecked(1));
  EXPECT_TRUE(t.ischecked(3));
  EXPECT_EQ(w.item_of(1)->checkState(0), Qt::Unchecked);  // not a three-state mark
  EXPECT_EQ(w.item_of(3)->checkState(0), Qt::Checked);
  // Counting one entry catches a hook raised twice for one click, while tolerating other hooks in
  // the list.
  EXPECT_EQ(std::count(t.events.begin(), t.events.end(), "nodecheck 2"), 1);
  EXPECT_EQ(t.lastclicked(), 2);

  // Checking it again checks nothing above it.
  QTest::mouseClick(w.viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
  EXPECT_TRUE(t.ischecked(2));
  EXPECT_FALSE(t.ischecked(1));
  EXPECT_EQ(w.item_of(1)->checkState(0), Qt::Unchecked);

  t.set_checkboxes(Value(0));
  // The role must hold no value at all: an Unchecked value would still draw an empty box.
  EXPECT_FALSE(w.item_of(1)->data(0, Qt::CheckStateRole).isValid());
}

TEST_F(QtTreeTest, DragCarriesTheExtraValueAsText) {
  Tree t;
  fill(t);
  // The first argument turns dragging on and the second dropping; an empty value leaves that side
  // off.
  t.setdragdrop(Value("S"), Value());
  CountingWidget w(t);
  w.resize(260, 200);
  ASSERT_TRUE(shown(w));
  EXPECT_TRUE(w.dragEnabled());
  EXPECT_FALSE(w.viewport()->acceptDrops());
  // A real drag from Proveedores: the offscreen platform ends it at once
  // (a display's drag loop waits for a real mouse).
  if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
    const QPoint from = centre(w, 4);
    QTest::mousePress(w.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    for (int dy : {10, 40}) {  // the first move arms the drag, the second starts it
      const QPointF at(from + QPoint(0, dy));
      // A move has no button of its own, so the held left button is passed in the buttons
      // argument; without it the view would not see a drag.
      QMouseEvent move(QEvent::MouseMove, at, w.viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(w.viewport(), &move);
    }
    QTest::mouseRelease(w.viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 40));
    ASSERT_EQ(w.texts.size(), 1);
    EXPECT_EQ(w.texts[0], QStringLiteral("7"));
  }
  // The data's format is plain text.
  QTest::mousePress(w.viewport(), Qt::LeftButton, Qt::NoModifier, centre(w, 1));
  // Called directly, mimeData() hands its result to the caller, so the test must delete it.
  std::unique_ptr<QMimeData> data(w.mimeData({w.item_of(1)}));
  EXPECT_TRUE(data->hasFormat(QStringLiteral("text/plain")));
  EXPECT_EQ(data->text(), QStringLiteral("CLI"));
  QTest::mouseRelease(w.viewport(), Qt::LeftButton, Qt::NoModifier, centre(w, 1));
  EXPECT_EQ(t.timer_interval(), 0);
}

TEST_F(QtTreeTest, DropsSentToTheViewport) {
  Tree t;
  fill(t);
  // These become nodes 5 to 44, more rows than the viewport can show, so there is something to
  // scroll.
  for (int i = 0; i < 40; ++i) t.add(0, "", "Nodo " + std::to_string(i), "document");
  t.setdragdrop(Value(), Value("S"));
  QtTreeWidget w(t);
  w.resize(240, 200);
  ASSERT_TRUE(shown(w));
  ASSERT_TRUE(w.viewport()->acceptDrops());
  QMimeData data;
  data.setText(QString::fromLatin1("caf\xE9"));
  QWidget* vp = w.viewport();
  const int h = vp->height();

  QDragEnterEvent enter(QPoint(100, h / 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &enter);
  EXPECT_TRUE(enter.isAccepted());

  struct Move {
    int y;
    bool scrolling;
    int dir;
  } moves[] = {{10, true, -1}, {h / 2, false, -1}, {h - 10, true, 1}};
  // The order matters: the middle position must stop the timer the top one started, and the last
  // leaves it running for the wait below. The direction is compared only while scrolling, so the
  // -1 of the middle row is unused.
  for (const auto& m : moves) {
    QDragMoveEvent mv(QPoint(100, m.y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &mv);
    EXPECT_TRUE(mv.isAccepted());
    EXPECT_EQ(w.scroll_timer().isActive(), m.scrolling) << m.y;
    if (m.scrolling) {
      EXPECT_EQ(w.scroll_timer().interval(), 100);
      EXPECT_EQ(t.scrollDir, m.dir);
    }
  }
  // Near the bottom edge the timer scrolls line by line.
  const int before = w.verticalScrollBar()->value();
  // Two steps show that the timer repeats; at 100 ms a tick, the 2000 ms limit leaves ample room.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.verticalScrollBar()->value() >= before + 2; }, 2000));

  // A drop on a node, then one below the last node (each drag enters first:
  // the toolkit delivers a drop to the widget that accepted the drag).
  w.verticalScrollBar()->setValue(0);
  auto enter_at = [&](QPoint p) {
    QDragEnterEvent e(p, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
    return e.isAccepted();
  };
  // With the bar at 0 and node 1 collapsed, node 4 is the second row and so inside the viewport.
  ASSERT_TRUE(enter_at(centre(w, 4)));
  QDropEvent on(QPointF(centre(w, 4)), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &on);
  EXPECT_TRUE(on.isAccepted());
  EXPECT_FALSE(w.scroll_timer().isActive());
  // Only the nodes of fill() stay, two rows high, so a point 5 pixels above the bottom edge hits
  // no node and the drop reports node 0.
  for (int i = 44; i >= 5; --i) t.remove(i);
  ASSERT_TRUE(enter_at(QPoint(100, h - 5)));
  QDropEvent off(QPointF(100, h - 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &off);
  EXPECT_TRUE(off.isAccepted());
  EXPECT_EQ(t.events, (std::vector<std::string>{"Drop 4 caf\xE9", "Drop 0 caf\xE9"}));
  // The widget never moves items itself.
  EXPECT_EQ(w.topLevelItemCount(), 2);
  EXPECT_EQ(w.item_of(1)->childCount(), 2);
}

TEST_F(QtTreeTest, KeysGoToTheFormAndAShot) {
  vt::forms::QOForm f("TREEFORM");
  f.Caption = "Arbol";
  f.Width = 300;
  f.Height = 260;
  auto& t = f.add<Tree>();
  t.model().move(10, 10);
  t.model().resize(280, 240);
  t.set_checkboxes(Value(1));
  fill(t);
  t.check(2, true);
  t.add(2, "", "Nuevas del mes", "text");
  int ran = 0;
  // The handler captures ran by reference; ran is declared first and so outlives it.
  vt::ScopedHandlers scoped("tree_test_f5", [&](vt::Args&) {
    ++ran;
    return Value();
  });
  vt::forms::forms_state().keys.bind("F5", "tree_test_f5");
  vt::qtforms::QtFormHost host(f);
  auto* w = new QtTreeWidget(t);
  host.host_widget(t, w);
  host.create();
  host.show();
  // Keyboard focus needs an active window, so the F5 press below depends on this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.window(), 5000));
  EXPECT_EQ(w->width(), 280);
  // Node 5 lies under 2, which lies under 1. Going to it opens the way down, which makes node 3
  // visible for the click that follows.
  t.goto_(5);
  QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::NoModifier, centre(*w, 3));
  EXPECT_EQ(t.selected, 3);
  w->setFocus();
  QTest::keyClick(w, Qt::Key_F5);
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(host.window()->grab().save(QString::fromStdString(vt::qtcomponents::test::shot_path("treeview.png"))));
}

}  // namespace

#include "vt/components/treeview.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vt/components/imagelist.h"
#include "vt/context.h"
#include "vt/ui.h"

namespace {

using vt::Value;

// Records what the component asks of the screen; `cur` is the control's
// selected item as the toolkit would keep it.
struct FakePort : vt::TreeViewPort {
  std::vector<std::string> calls;
  int cur = 0;
  int timer = -1;
  int highlight = -1;
  std::vector<int> scrolls;
  void cleared() override { calls.push_back("cleared"); }
  void added(const vt::TreeNode& n) override { calls.push_back("added " + std::to_string(n.index)); }
  void removed(int i) override { calls.push_back("removed " + std::to_string(i)); }
  void changed(const vt::TreeNode& n) override { calls.push_back("changed " + std::to_string(n.index)); }
  void ensure_visible(int i) override { calls.push_back("visible " + std::to_string(i)); }
  void set_drop_highlight(int i) override { highlight = i; }
  int current() const override { return cur; }
  void set_current(int i) override { cur = i; }
  void scroll_line(int d) override { scrolls.push_back(d); }
  void set_timer(int ms) override { timer = ms; }
  void set_checkboxes(bool) override {}
  void set_drag_modes(bool, bool) override {}
};

// A tree view whose hooks write what they saw.
struct Tree : vt::treeview {
  std::vector<std::string> events;
  void nodeclick() override { events.push_back("nodeclick " + std::to_string(selected)); }
  void nodeRightClick() override { events.push_back("nodeRightClick " + std::to_string(selected)); }
  void nodedblClick() override { events.push_back("nodedblClick"); }
  void nodecheck() override { events.push_back("nodecheck " + std::to_string(lastclicked())); }
  void open() override { events.push_back("open " + std::to_string(expanded)); }
  void Drop() override { events.push_back("Drop " + std::to_string(DropNode) + " " + DropData); }
};

class TreeViewTest : public ::testing::Test {
 protected:
  TreeViewTest() : ui_(std::make_unique<vt::ui::ScriptedUi>()) {
    scripted_ = static_cast<vt::ui::ScriptedUi*>(&vt::ui::current());
  }
  std::vector<std::string> boxes() const {
    std::vector<std::string> b;
    for (const auto& m : scripted_->boxes) b.push_back(m.text);
    return b;
  }
  vt::ContextScope scope_;
  vt::ui::UiScope ui_;
  vt::ui::ScriptedUi* scripted_ = nullptr;
};

// 1 a            (top)
//   2 a1
//     4 a11
//   3 a2
// 5 b            (top)
TEST_F(TreeViewTest, LinksByCreationIndex) {
  Tree t;
  ASSERT_EQ(t.add(0, "k", "a", ""), 1);
  ASSERT_EQ(t.add(1, "k", "a1", ""), 2);
  ASSERT_EQ(t.add(Value(1), "k", "a2", ""), 3);  // the key plays no part
  ASSERT_EQ(t.add(2, "", "a11", "", Value("x"), Value(".")), 4);
  ASSERT_EQ(t.add(Value(), "", "b", ""), 5);  // empty parent: top level
  struct Row {
    int index, parent, children, first, next, root;
    std::string text;
  } rows[] = {
      {1, 0, 2, 2, 5, 1, "a"},   {2, 1, 1, 4, 3, 1, "a1"}, {3, 1, 0, 0, 0, 1, "a2"},
      {4, 2, 0, 0, 0, 1, "a11"}, {5, 0, 0, 0, 0, 5, "b"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(t.nparent(r.index), r.parent) << r.index;
    EXPECT_EQ(t.children(r.index), r.children) << r.index;
    EXPECT_EQ(t.firstchild(r.index), r.first) << r.index;
    EXPECT_EQ(t.nodes().next_sibling(r.index), r.next) << r.index;
    EXPECT_EQ(t.nodes().root(r.index), r.root) << r.index;
    EXPECT_EQ(t.getnodetext(r.index), r.text);
  }
  EXPECT_TRUE(t.node(4)->bold);
  EXPECT_FALSE(t.node(3)->bold);
  EXPECT_EQ(t.extra(4).text(), "x");
  EXPECT_EQ(t.extra(0).text(), "");
  EXPECT_EQ(t.count(), 5);
  EXPECT_TRUE(boxes().empty());

  // Removing keeps every other index and never gives one out again.
  t.remove(2);
  EXPECT_EQ(t.count(), 3);
  EXPECT_EQ(t.children(1), 1);
  EXPECT_EQ(t.firstchild(1), 3);
  EXPECT_EQ(t.getnodetext(3), "a2");
  EXPECT_EQ(t.getnodetext(5), "b");
  EXPECT_EQ(t.add(1, "", "a3", ""), 6);
  EXPECT_EQ(t.nodes().next_sibling(3), 6);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(t.getnodetext(4), "");  // removed with its parent: an error, shown
  EXPECT_EQ(boxes(), std::vector<std::string>{"kel.treeview.getnodetext -> Index out of bounds"});

  t.clear();
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(t.selected, 0);
  EXPECT_EQ(t.add(0, "", "again", ""), 1);
}

TEST_F(TreeViewTest, BadIndexesAreShownAndTheProgramGoesOn) {
  Tree t;
  t.add(0, "", "only", "");
  struct Case {
    std::string method;
    std::function<void()> call;
  } cases[] = {
      {"add", [&] { EXPECT_EQ(t.add(9, "", "x", ""), 0); }},
      {"extra", [&] { EXPECT_EQ(t.extra(7).text(), ""); }},
      {"setextra", [&] { t.setextra(-1, Value(1)); }},
      {"setnodetext", [&] { t.setnodetext(2, "x"); }},
      {"getnodeimage", [&] { EXPECT_EQ(t.getnodeimage(3), ""); }},
      {"nparent", [&] { EXPECT_EQ(t.nparent(2), 0); }},
      {"children", [&] { EXPECT_EQ(t.children(2), 0); }},
      {"firstchild", [&] { EXPECT_EQ(t.firstchild(2), 0); }},
      {"remove", [&] { t.remove(2); }},
      {"ischecked", [&] { EXPECT_FALSE(t.ischecked(2)); }},
      {"check", [&] { t.check(2, true); }},
      {"expand", [&] { t.expand(2); }},
      {"collapse", [&] { t.collapse(2); }},
      {"goto", [&] { t.goto_(2); }},
      {"node", [&] { EXPECT_EQ(t.node(0), nullptr); }},
      {"replicate", [&] { EXPECT_EQ(t.replicate(2, 1, Value("S")), 0); }},
  };
  for (const auto& c : cases) {
    scripted_->boxes.clear();
    c.call();
    ASSERT_EQ(boxes().size(), 1u) << c.method;
    EXPECT_EQ(boxes()[0], "kel.treeview." + c.method + " -> Index out of bounds");
  }
  EXPECT_EQ(t.count(), 1);
  EXPECT_EQ(t.getnodetext(1), "only");
}

TEST_F(TreeViewTest, CheckMarks) {
  //  1
  //  +- 2
  //  |  +- 4
  //  |  +- 5
  //  +- 3
  //     +- 6
  Tree t;
  t.add(0, "", "r", "");
  t.add(1, "", "a", "");
  t.add(1, "", "b", "");
  t.add(2, "", "a1", "");
  t.add(2, "", "a2", "");
  t.add(3, "", "b1", "");
  auto marks = [&] {
    std::string s;
    for (int i = 1; i <= 6; ++i) s += t.ischecked(i) ? 'x' : '.';
    return s;
  };
  struct Step {
    int index;
    bool value, down, up;
    std::string after;
  } steps[] = {
      {1, true, true, false, "xxxxxx"},   // the whole subtree
      {4, false, false, true, "..x.xx"},  // parent and grandparent lose theirs, not their other children
      {4, true, false, true, "..xxxx"},   // checking never checks the ancestors
      {3, false, true, false, "...xx."},  // down only
      {2, true, false, false, ".x.xx."},  // neither way
      {5, false, false, false, ".x.x.."},
  };
  for (const auto& st : steps) {
    t.check(st.index, st.value, st.down, st.up);
    EXPECT_EQ(marks(), st.after) << st.index << " " << st.value;
  }
  // Code raises no nodecheck.
  EXPECT_TRUE(t.events.empty());
}

TEST_F(TreeViewTest, UserCheckBoxes) {
  Tree t;
  FakePort port;
  t.attach_port(&port);
  t.add(0, "", "r", "");
  t.add(1, "", "a", "");
  t.add(2, "", "a1", "");
  t.check(1, true, true);
  ASSERT_TRUE(t.ischecked(3));

  // autocheck 0: only the box the user changed.
  t.user_checked(3, false);
  EXPECT_FALSE(t.ischecked(3));
  EXPECT_TRUE(t.ischecked(2));
  EXPECT_TRUE(t.ischecked(1));
  EXPECT_EQ(t.lastclicked(), 3);
  EXPECT_EQ(t.events, std::vector<std::string>{"nodecheck 3"});

  // autocheck 1: both ways, unchecking going up.
  t.events.clear();
  t.autocheck = 1;
  t.user_checked(3, false);
  EXPECT_FALSE(t.ischecked(2));
  EXPECT_FALSE(t.ischecked(1));
  t.user_checked(1, true);
  EXPECT_TRUE(t.ischecked(2));
  EXPECT_TRUE(t.ischecked(3));
  t.user_checked(2, true);  // checking goes down only
  EXPECT_EQ(t.events, (std::vector<std::string>{"nodecheck 3", "nodecheck 1", "nodecheck 2"}));
}

TEST_F(TreeViewTest, ReplicateCopiesTheRealChildren) {
  Tree t;
  // 1 src, its children 2 and 4 (not consecutive: 3 is elsewhere), with
  // one child each (5 under 2, 6 under 4); 7 an empty top-level node.
  t.add(0, "", "src", "folder", Value("S1"), Value("b"));
  t.add(1, "", "c1", "document", Value("E1"));
  t.add(0, "", "other", "");
  t.add(1, "", "c2", "document", Value(2.5));
  t.add(2, "", "g1", "", Value("G1"));
  t.add(4, "", "g2", "");
  t.add(0, "", "dest", "");
  t.check(1, true, true);
  t.expand(1);

  const int copy = t.replicate(1, 7, Value("S"));
  EXPECT_EQ(t.count(), 12);  // five new nodes
  EXPECT_EQ(copy, 8);
  EXPECT_EQ(t.nparent(copy), 7);
  EXPECT_EQ(t.replications, 1);
  // The copy has the shape of the source.
  auto shape = [&](auto&& self, int n) -> std::string {
    std::string s = t.getnodetext(n) + "(";
    for (int c = t.firstchild(n); c != 0; c = t.nodes().next_sibling(c)) s += self(self, c);
    return s + ")";
  };
  EXPECT_EQ(shape(shape, copy), "src(c1(g1())c2(g2()))");
  for (int i : t.nodes().subtree(copy)) {
    const auto* n = t.node(i);
    EXPECT_FALSE(n->bold) << i;
    EXPECT_FALSE(n->checked) << i;
    EXPECT_FALSE(n->expanded) << i;
  }
  EXPECT_EQ(t.extra(t.firstchild(copy)).text(), "E1");
  EXPECT_EQ(t.getnodeimage(copy), "folder");
  // The children of one node are copied in one run, then the last one's
  // children first: 8 src, 9 c1, 10 c2, 11 g2, 12 g1.
  EXPECT_EQ(t.getnodetext(11), "g2");
  EXPECT_EQ(t.getnodetext(12), "g1");

  // Without "S": only the descendants, and the destination comes back.
  EXPECT_EQ(t.replicate(2, 3), 3);
  EXPECT_EQ(shape(shape, 3), "other(g1())");
  EXPECT_EQ(t.replications, 2);

  // A copy into its own subtree is refused, and nothing is added.
  const int before = t.count();
  EXPECT_EQ(t.replicate(1, 5, Value("S")), 0);
  EXPECT_EQ(t.replicate(1, 1), 0);
  EXPECT_EQ(t.count(), before);
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(boxes()[0], "kel.treeview.replicate -> the destination lies inside the subtree being copied");
  // A copy of a copy works like any other.
  EXPECT_NE(t.replicate(copy, 0, Value("S")), 0);
  EXPECT_EQ(t.count(), before + 5);
}

TEST_F(TreeViewTest, ClicksAndKeys) {
  Tree t;
  FakePort port;
  t.attach_port(&port);
  t.add(0, "", "a", "");
  t.add(0, "", "b", "");
  t.add(1, "", "a1", "");
  struct Step {
    std::string what;
    int node;
    std::vector<std::string> events;
  } steps[] = {
      {"left", 2, {"nodeclick 2"}},    {"right", 1, {"nodeRightClick 1"}},  // selects, and only the right-click hook
      {"key", 2, {"nodeclick 2"}},                                          // a key move counts as a left click
      {"right-empty", 0, {}},                                               // a right click off the nodes
      {"double", 2, {"nodedblClick"}},
  };
  for (const auto& s : steps) {
    t.events.clear();
    if (s.what == "left" || s.what == "right" || s.what == "right-empty") {
      t.mouse_down(s.node, s.what == "left" ? 1 : 2);
      if (s.node) t.node_click(s.node);
    } else if (s.what == "key") {
      t.key_down();
      t.node_click(s.node);
    } else {
      t.dbl_click();
    }
    EXPECT_EQ(t.events, s.events) << s.what;
  }
  EXPECT_EQ(t.selected, 2);
  EXPECT_EQ(t.lastclicked(), 0);  // the last mouse-down was off the nodes
  EXPECT_EQ(t.lastClick(), nullptr);

  // Expanding raises open with the node in `expanded`; collapsing the
  // node the control has selected raises nodeclick.
  t.events.clear();
  t.node_expanded(1);
  EXPECT_EQ(t.expanded, 1);
  port.cur = 3;
  t.node_collapsed(1);  // the selection was below, elsewhere
  port.cur = 1;
  t.lastButton = 1;
  t.node_collapsed(1);  // the selection moved up into it
  EXPECT_EQ(t.events, (std::vector<std::string>{"open 1", "nodeclick 1"}));
  EXPECT_EQ(t.selected, 1);

  // goto opens the ancestors and scrolls to the node.
  t.events.clear();
  port.calls.clear();
  t.goto_(3);
  EXPECT_EQ(t.events, std::vector<std::string>{"open 1"});
  EXPECT_EQ(port.calls.back(), "visible 3");
}

TEST_F(TreeViewTest, DragAndDrop) {
  Tree t;
  FakePort port;
  t.attach_port(&port);
  t.add(0, "", "a", "", Value("payload A"));
  t.add(0, "", "b", "", Value(42));
  t.add(0, "", "c", "");

  // Drops are ignored until the tree accepts them.
  t.drop(2, "x");
  EXPECT_TRUE(t.events.empty());
  t.setdragdrop(Value("S"), Value("S"));
  EXPECT_TRUE(t.dndsource);
  EXPECT_TRUE(t.dnddest);

  // The data carried is the extra value of the node pressed, as text.
  t.mouse_down(1, 1);
  EXPECT_EQ(t.drag_start(), "payload A");
  t.mouse_down(2, 1);
  EXPECT_EQ(t.drag_start(), "42");
  t.mouse_down(0, 1);
  EXPECT_EQ(t.drag_start(), "");

  // Scroll zones of 50 pixels at both edges of a 300-pixel tree.
  struct Over {
    int node, y;
    int timer, dir, highlight;
  } overs[] = {
      {1, 10, 100, -1, 1}, {2, 49, 100, -1, 2}, {2, 50, 0, -1, 2},
      {3, 250, 0, -1, 3},  {3, 251, 100, 1, 3}, {0, 299, 100, 1, 2},  // off the nodes: the selected item is highlighted
      {1, 300, 0, 1, 1},                                              // below the tree: outside
  };
  port.cur = 2;
  for (const auto& o : overs) {
    t.drag_over(o.node, o.y, 300);
    EXPECT_EQ(t.timer_interval(), o.timer) << o.y;
    EXPECT_EQ(port.timer, o.timer) << o.y;
    EXPECT_EQ(t.scrollDir, o.dir) << o.y;
    EXPECT_EQ(port.highlight, o.highlight) << o.y;
  }
  // Ticks scroll a line while the timer runs.
  t.drag_over(1, 5, 300);
  t.timer_tick();
  t.drag_over(1, 295, 300);
  t.timer_tick();
  t.drag_over(1, 150, 300);
  t.timer_tick();
  EXPECT_EQ(port.scrolls, (std::vector<int>{-1, 1}));

  // Drops on a node and off the nodes both raise Drop.
  t.drag_over(1, 5, 300);
  t.drop(3, "on c");
  t.drop(0, "outside");
  EXPECT_EQ(t.events, (std::vector<std::string>{"Drop 3 on c", "Drop 0 outside"}));
  EXPECT_EQ(t.timer_interval(), 0);
  EXPECT_EQ(port.highlight, 2);

  t.drag_over(3, 5, 300);
  t.drag_end();
  EXPECT_EQ(port.highlight, 2);
  EXPECT_EQ(t.timer_interval(), 0);
}

TEST_F(TreeViewTest, ImagesFromTheSharedList) {
  auto list = std::make_shared<vt::imagelist>(VT_TEST_ICON_DIR);
  vt::rt().qoimagelist = Value(vt::ObjectRef(list));
  Tree t;
  ASSERT_EQ(t.images(), list);
  struct Case {
    std::string image, shown;
  } cases[] = {
      {"folder", "folder"},
      {"folder.ovl_lock", "folder.ovl_lock"},  // composed now
      {"folder.nosuch", "none"},
      {"nosuch", "none"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const int n = t.add(0, "", c.image, c.image);
    EXPECT_EQ(t.getnodeimage(n), c.shown) << c.image;
  }
  EXPECT_TRUE(list->existsimage("folder.ovl_lock"));
  EXPECT_EQ(list->find("folder.ovl_lock")->tag, "tmp");
  EXPECT_TRUE(boxes().empty());

  // Without a list the keys stay as given.
  vt::rt().qoimagelist = Value();
  Tree bare;
  EXPECT_EQ(bare.getnodeimage(bare.add(0, "", "x", "nosuch")), "nosuch");
}

}  // namespace

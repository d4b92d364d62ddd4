/*
 * Implements a tree control on top of TreeModel, with an optional port that draws it. Methods
 * change the model first and then tell the port, and attach_port replays the current state to a
 * newly attached one. User events come in through mouse_down, node_click, drop and the like,
 * update public fields such as selected or DropNode, and then run the matching on_ hook, so hooks
 * see the new values. Methods called with a bad index show a message, while events ignore one
 * quietly or treat it as no node.
 */
#include "vt/components/treeview.h"

#include <algorithm>
#include <map>

#include "vt/components/icons.h"
#include "vt/components/imagelist.h"
#include "vt/context.h"
#include "vt/datetext.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/numfmt.h"
#include "vt/ui.h"

namespace vt {
namespace {

constexpr std::string_view kBadIndex = "Index out of bounds";
constexpr int kScrollZone = 50;  // pixels from the top or bottom edge
constexpr int kScrollMs = 100;

int as_index(const Value& v) {
  if (v.is_number()) return static_cast<int>(v.number());
  // An empty value means the top level. The -1 below fails the index check, so add() reports it.
  if (v.is_empty()) return 0;
  return -1;  // any other kind names no node
}

}  // namespace

// Dates and the decimal point follow the current runtime settings; kinds not listed give an empty
// text.
std::string value_as_text(const Value& v) {
  switch (v.type()) {
    case ValueType::Character: return v.text();
    case ValueType::Number: return format_plain(v.number(), rt().set.point);
    case ValueType::Date: return dtoc(v.date(), rt().set);
    case ValueType::DateTime: return ttoc(v.datetime(), rt().set);
    case ValueType::Logical: return v.logical() ? ".T." : ".F.";
    default: return {};
  }
}

treeview::treeview(std::string name) : QOControl(std::move(name)), images_(getImageList()) {
  FontName = "Arial";
  FontSize = 10;
  QOControl::model().width_ = 200;
  QOControl::model().height_ = 200;
}

treeview::~treeview() = default;

// Null detaches the port. The pointer is not owned here, so a port that goes away first must be
// detached, or later changes would still call it.
void treeview::attach_port(TreeViewPort* port) {
  port_ = port;
  if (!port_) return;
  // Clearing comes before the replay, so nodes the port already shows are not doubled.
  port_->cleared();
  port_->set_checkboxes(checkboxes_);
  port_->set_drag_modes(dndsource, dnddest);
  // Parents before children: creation order does not ensure it for copies
  // under older nodes, so walk the tree.
  for (int top : model_.top_level())
    for (int i : model_.subtree(top)) port_->added(*model_.node(i));
  port_->set_timer(timer_interval_);
}

void treeview::report(std::string_view method, std::string_view message) const {
  const std::string text = "kel.treeview." + std::string(method) + " -> " + std::string(message);
  log::warn(text);
  ui::MessageBox box;
  box.text = text;
  box.title = rt().qo_mnu_tit;
  box.icon = ui::Icon::Exclamation;
  (void)ui::current().message_box(box);
}

// The guard of the public methods: true for a live node, otherwise a message naming the method and
// false. Index 0 fails as well, so callers that accept it test for it first.
bool treeview::need(int index, std::string_view method) {
  if (model_.valid(index)) return true;
  report(method, kBadIndex);
  return false;
}

void treeview::changed(int index) {
  if (port_)
    if (const TreeNode* n = model_.node(index)) port_->changed(*n);
}

void treeview::set_timer(int ms) {
  timer_interval_ = ms;
  if (port_) port_->set_timer(ms);
}

void treeview::highlight(int index) {
  // An index that is not live becomes 0, which removes the highlight.
  drop_highlight_ = model_.valid(index) ? index : 0;
  if (port_) port_->set_drop_highlight(drop_highlight_);
}

// ---- Methods ------------------------------------------------------------------

void treeview::clear() {
  model_.clear();
  selected = 0;
  replications = 0;
  last_click_ = 0;
  drop_highlight_ = 0;
  if (port_) port_->cleared();
}

std::string treeview::resolve_image(std::string_view image) {
  if (image.empty() || !images_) return std::string(image);
  if (images_->existsimage(image)) return std::string(image);
  // The list lacks the key: a dotted key is composed from its parts, any
  // other key (or a composition that cannot be made) shows "none".
  if (image.find('.') != std::string_view::npos) return images_->getimage(image);
  return "none";
}

// Answers the new index, or 0 after a bad parent. Any non-empty bold value makes the node bold.
int treeview::add(const Value& parent, const Value& key, std::string_view text, std::string_view image,
                  const Value& extra, const Value& bold) {
  (void)key;
  const int p = as_index(parent);
  if (p != 0 && !need(p, "add")) return 0;
  const int index = model_.add(p, std::string(text), resolve_image(image), extra, !bold.is_empty());
  if (port_) port_->added(*model_.node(index));
  return index;
}

// The source must be live. Its text, image and extra carry over, but the copy is not bold. add()
// takes its arguments by value, so they are copied before the model grows, and s is not used after
// that.
int treeview::copy_of(int source, int under) {
  const TreeNode* s = model_.node(source);
  const int index = model_.add(under, s->text, s->image, s->extra, false);
  if (port_) port_->added(*model_.node(index));
  return index;
}

// Copies the subtree of source under destination, where 0 is the top level. With flag "S" the
// source node is copied too and its copy is the result; otherwise just its descendants are copied
// and destination is returned. If nodes 2 and 3 lie under 1 and are the only others, replicate(1,
// 0, "S") makes 4 from 1, then 5 and 6 under it, and answers 4.
int treeview::replicate(int source, int destination, const Value& flag, const Value& work) {
  (void)work;
  ++replications;
  pila1.empty();
  pila2.empty();
  if (!need(source, "replicate")) return 0;
  if (destination != 0 && !need(destination, "replicate")) return 0;
  // inside() counts the node itself, so copying a node under itself is refused as well.
  if (destination != 0 && model_.inside(destination, source)) {
    report("replicate", "the destination lies inside the subtree being copied");
    return 0;
  }
  // The children of every source node as they are now: copies added below
  // never join the walk, and children need not have consecutive indexes.
  std::map<int, std::vector<int>> kids;
  for (int i : model_.subtree(source)) kids[i] = model_.node(i)->kids;

  // The last test keeps an empty flag from counting as "S", whatever the comparison answers.
  const bool with_root = flag.is_text() && rt_text_equal(flag.text(), "S", false) && !flag.text().empty();
  // The stacks run in step: pila1 holds a source node and pila2 the node that receives copies of
  // its children. They must be pushed and popped together.
  pila1.push(Value(source));
  const int result = with_root ? copy_of(source, destination) : destination;
  pila2.push(Value(result));
  while (!pila1.isempty()) {
    const int o = static_cast<int>(pila1.pop().number());
    const int d = static_cast<int>(pila2.pop().number());
    // All children of a node are copied in one pass, which keeps their order even though the stack
    // visits deeper levels last child first.
    for (int child : kids[o]) {
      pila1.push(Value(child));
      pila2.push(Value(copy_of(child, d)));
    }
  }
  return result;
}

// Also runs the open hook, through node_expanded, just as when the user opens the node.
void treeview::expand(int index) {
  if (!need(index, "expand")) return;
  model_.node(index)->expanded = true;
  changed(index);
  node_expanded(index);
}

void treeview::collapse(int index) {
  if (!need(index, "collapse")) return;
  model_.node(index)->expanded = false;
  changed(index);
  node_collapsed(index);
}

void treeview::goto_(int index) {
  if (!need(index, "goto")) return;
  // Ancestors are gathered from the bottom up and opened from the top down. The closed ones go
  // through expand(), so the open hook runs for each of them.
  std::vector<int> up;
  for (int p = model_.parent(index); p != 0; p = model_.parent(p)) up.push_back(p);
  for (auto it = up.rbegin(); it != up.rend(); ++it)
    if (!model_.node(*it)->expanded) expand(*it);
  if (port_) port_->ensure_visible(index);
}

const TreeNode* treeview::node(int index) { return need(index, "node") ? model_.node(index) : nullptr; }

Value treeview::extra(int index) {
  // Index 0 answers an empty text without a message.
  if (index == 0) return Value(std::string());
  return need(index, "extra") ? model_.node(index)->extra : Value(std::string());
}

void treeview::setextra(int index, const Value& value) {
  // The port is not told about a new extra value.
  if (need(index, "setextra")) model_.node(index)->extra = value;
}

std::string treeview::getnodetext(int index) { return need(index, "getnodetext") ? model_.node(index)->text : ""; }

void treeview::setnodetext(int index, std::string_view text) {
  if (!need(index, "setnodetext")) return;
  model_.node(index)->text = std::string(text);
  changed(index);
}

std::string treeview::getnodeimage(int index) { return need(index, "getnodeimage") ? model_.node(index)->image : ""; }

int treeview::nparent(int index) { return need(index, "nparent") ? model_.parent(index) : 0; }
int treeview::children(int index) { return need(index, "children") ? model_.children(index) : 0; }
int treeview::firstchild(int index) { return need(index, "firstchild") ? model_.first_child(index) : 0; }

void treeview::remove(int index) {
  if (!need(index, "remove")) return;
  const auto gone = model_.remove(index);
  // The port hears just the top of the removed subtree and has to drop the descendants itself. It
  // is told before current() is asked, so that the answer reflects the removal.
  if (port_) port_->removed(index);
  auto removed = [&](int i) { return std::find(gone.begin(), gone.end(), i) != gone.end(); };
  if (removed(selected)) selected = port_ ? port_->current() : 0;
  if (removed(last_click_)) last_click_ = 0;
  if (removed(drop_highlight_)) drop_highlight_ = 0;
}

bool treeview::ischecked(int index) { return need(index, "ischecked") && model_.node(index)->checked; }

// Downward, the new state is given to all descendants. Upward, only unchecking spreads: clearing
// one child clears its ancestors, but checking every child does not check the parent.
void treeview::check(int index, bool checked, bool propagate_down, bool propagate_up) {
  if (!need(index, "check")) return;
  model_.node(index)->checked = checked;
  changed(index);
  if (propagate_down)
    for (int c = model_.first_child(index); c != 0; c = model_.next_sibling(c)) check(c, checked, true, false);
  if (propagate_up && !checked)
    for (int p = model_.parent(index); p != 0; p = model_.parent(p)) {
      model_.node(p)->checked = false;
      changed(p);
    }
}

void treeview::setdragdrop(const Value& source, const Value& dest) {
  dndsource = !source.is_empty();
  dnddest = !dest.is_empty();
  if (port_) port_->set_drag_modes(dndsource, dnddest);
}

void treeview::set_checkboxes(const Value& on) {
  // A number turns the boxes on only when it is 1, so 2 turns them off; other kinds turn them on
  // when not empty.
  checkboxes_ = on.is_number() ? on.number() == 1 : !on.is_empty();
  if (port_) port_->set_checkboxes(checkboxes_);
}

// ---- Hooks ----------------------------------------------------------------------

void treeview::nodeclick() {
  if (on_nodeclick) on_nodeclick(*this);
}
void treeview::nodeRightClick() {
  if (on_nodeRightClick) on_nodeRightClick(*this);
}
void treeview::nodedblClick() {
  if (on_nodedblClick) on_nodedblClick(*this);
}
void treeview::nodecheck() {
  if (on_nodecheck) on_nodecheck(*this);
}
void treeview::open() {
  if (on_open) on_open(*this);
}
void treeview::Drop() {
  if (on_Drop) on_Drop(*this);
}

// ---- Events -------------------------------------------------------------------------

void treeview::mouse_down(int node_under, int button) {
  last_click_ = model_.valid(node_under) ? node_under : 0;
  lastButton = button;
}

// Makes a selection by keyboard count as a click with button 1.
void treeview::key_down() { lastButton = 1; }

void treeview::node_click(int index) {
  if (!model_.valid(index)) return;
  highlight(index);
  selected = index;
  // Selection and highlight change for any button, but only buttons 1 and 2 run a hook.
  if (lastButton == 1) nodeclick();
  else if (lastButton == 2) nodeRightClick();
}

void treeview::node_expanded(int index) {
  if (!model_.valid(index)) return;
  model_.node(index)->expanded = true;
  // Holds the index of the node just opened, set before the open hook runs.
  expanded = index;
  open();
}

void treeview::node_collapsed(int index) {
  if (!model_.valid(index)) return;
  model_.node(index)->expanded = false;
  const int current = port_ ? port_->current() : selected;
  // Collapsing the current node counts as a click on it, whatever lastButton holds.
  if (current == index) {
    selected = index;
    nodeclick();
  }
}

void treeview::dbl_click() { nodedblClick(); }

void treeview::user_checked(int index, bool checked) {
  if (!model_.valid(index)) return;
  model_.node(index)->checked = checked;
  last_click_ = index;
  // With autocheck the change spreads both ways before the hook runs, so the hook sees the final
  // state.
  if (autocheck == 1) check(index, checked, true, true);
  nodecheck();
}

// The dragged text is the extra value of the last clicked node, or an empty text without one.
std::string treeview::drag_start() {
  const TreeNode* n = lastClick();
  return n ? value_as_text(n->extra) : std::string();
}

void treeview::drag_over(int node_under, int y, int height) {
  if (!dnddest) return;
  highlight(model_.valid(node_under) ? node_under : (port_ ? port_->current() : selected));
  // With a height of 200, y from 0 to 49 scrolls up and 151 to 199 scrolls down; elsewhere the
  // timer stops. In a control lower than 100 the zones overlap and the upper one wins: at height
  // 80, y 40 scrolls up.
  if (y >= 0 && y < kScrollZone) {
    scrollDir = -1;
    set_timer(kScrollMs);
  } else if (y < height && y > height - kScrollZone) {
    scrollDir = 1;
    set_timer(kScrollMs);
  } else {
    set_timer(0);
  }
}

void treeview::drop(int node_under, std::string_view text) {
  if (!dnddest) return;
  const bool on_node = model_.valid(node_under);
  highlight(on_node ? node_under : (port_ ? port_->current() : selected));
  // DropNode stays 0 for a drop beside the nodes, although the highlight falls back to the current
  // node. It is filled in, like DropData, before the Drop hook runs.
  DropNode = on_node ? node_under : 0;
  set_timer(0);
  DropData = std::string(text);
  Drop();
}

// Puts the highlight back on the current node and stops the scrolling.
void treeview::drag_end() {
  highlight(port_ ? port_->current() : selected);
  set_timer(0);
}

void treeview::timer_tick() {
  // Ignores a tick that arrives after the timer was switched off.
  if (timer_interval_ <= 0) return;
  if (port_) port_->scroll_line(scrollDir == -1 ? -1 : 1);
}

}  // namespace vt

/*
 * Keeps the option tree as a flat list in display order, where a submenu is followed directly by
 * everything below it and depth tells the levels apart. What is visible is worked out on demand
 * from the expanded flags, and arrow keys and clicks change only those flags and the current key.
 * Changes reach the host through one callback, while a chosen program is passed on through
 * another.
 */
#include "vt/menu/treemenu.h"

#include <algorithm>

#include "vt/latin1.h"

namespace vt::menu {

void QOTViewc::changed() {
  if (on_change) on_change();
}

void QOTViewc::SetFont(std::string_view name, double size) {
  FontName = std::string(name);
  FontSize = size;
  changed();
}

void QOTViewc::SetTitle(std::string_view text) {
  title_ = std::string(text);
  changed();
}

// Keys match without regard to case, so "Sales" and "SALES" are the same option.
TreeMenuNode* QOTViewc::find(std::string_view key) {
  for (TreeMenuNode& n : nodes_)
    if (vt::iequals(n.key, key)) return &n;
  return nullptr;
}

const TreeMenuNode* QOTViewc::node(std::string_view key) const {
  for (const TreeMenuNode& n : nodes_)
    if (vt::iequals(n.key, key)) return &n;
  return nullptr;
}

bool QOTViewc::has_node(std::string_view key) const { return node(key) != nullptr; }

bool QOTViewc::AddNode(std::string_view key, std::string_view text, int image, int expanded_image, int submenu,
                       std::string_view parent, std::string_view value) {
  if (key.empty() || has_node(key)) return false;
  int depth = 0;
  if (!parent.empty()) {
    const TreeMenuNode* p = node(parent);
    if (!p || !p->submenu) return false;
    depth = p->depth + 1;
  }
  TreeMenuNode n;
  n.key = std::string(key);
  n.text = std::string(text);
  n.image = image;
  n.expanded_image = expanded_image;
  n.submenu = submenu != 0;
  // Stores the parent's key as the parent spells it, because ArrowRight compares the two exactly.
  n.parent = parent.empty() ? std::string() : node(parent)->key;
  n.value = value.empty() ? n.key : std::string(value);
  n.depth = depth;
  // A submenu's options follow it and its earlier options.
  auto at = nodes_.end();
  if (!parent.empty()) {
    auto p =
        std::find_if(nodes_.begin(), nodes_.end(), [&](const TreeMenuNode& x) { return vt::iequals(x.key, parent); });
    // Steps over all deeper nodes after the parent. With A, A1, B in the list, a new A2 under A
    // passes A1 and stops at B, giving A, A1, A2, B.
    at = p + 1;
    while (at != nodes_.end() && at->depth > p->depth) ++at;
  }
  nodes_.insert(at, std::move(n));
  // Nothing is reported while the tree is first being filled; Load does it once at the end.
  if (loaded_) changed();
  return true;
}

void QOTViewc::Load() {
  loaded_ = true;
  const auto s = shown();
  if (current_.empty() && !s.empty()) current_ = s.front()->key;
  changed();
}

void QOTViewc::Refresh() { changed(); }

// An option is shown only if every submenu above it is open, so one closed ancestor hides the
// whole branch. The pointers lead into nodes_ and do not survive a later AddNode.
std::vector<const TreeMenuNode*> QOTViewc::shown() const {
  std::vector<const TreeMenuNode*> out;
  for (const TreeMenuNode& n : nodes_) {
    bool open = true;
    for (std::string p = n.parent; open && !p.empty();) {
      const TreeMenuNode* up = node(p);
      if (!up) break;
      open = up->expanded;
      p = up->parent;
    }
    if (open) out.push_back(&n);
  }
  return out;
}

void QOTViewc::set_current(std::string_view key) {
  const TreeMenuNode* n = node(key);
  if (!n || current_ == n->key) return;
  current_ = n->key;
  changed();
}

void QOTViewc::ArrowUp() {
  const auto s = shown();
  // Starts at the second option, so the first one stays put; a current option that is hidden
  // matches nothing and does not move either.
  for (std::size_t i = 1; i < s.size(); ++i)
    if (s[i]->key == current_) return set_current(s[i - 1]->key);
}

void QOTViewc::ArrowDown() {
  const auto s = shown();
  if (current_.empty() && !s.empty()) return set_current(s.front()->key);
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i]->key == current_) return set_current(s[i + 1]->key);
}

void QOTViewc::ArrowRight() {
  TreeMenuNode* n = find(current_);
  if (!n || !n->submenu) return;
  if (!n->expanded) {
    n->expanded = true;
    changed();
    return;
  }
  // The first child in list order becomes current; an open submenu without options leaves things
  // as they are.
  for (const TreeMenuNode& c : nodes_)
    if (c.parent == n->key) return set_current(c.key);
}

void QOTViewc::ArrowLeft() {
  TreeMenuNode* n = find(current_);
  if (!n) return;
  if (n->submenu && n->expanded) {
    n->expanded = false;
    changed();
    return;
  }
  if (!n->parent.empty()) set_current(n->parent);
}

void QOTViewc::Choose(std::string_view key) {
  TreeMenuNode* n = find(key);
  if (!n) return;
  current_ = n->key;
  if (n->submenu) {
    n->expanded = !n->expanded;
    changed();
    return;
  }
  changed();
  const std::string value = n->value;  // the handler may change the tree
  if (OptionSelected) OptionSelected(value);
}

void QOTViewc::ChooseCurrent() {
  if (!current_.empty()) Choose(current_);
}

// Code 13, Enter, counts as a click on the current option.
void QOTViewc::KeyPress(int code) {
  if (code == 13) return ChooseCurrent();
  if (KeyPressed) KeyPressed(code);
}

}  // namespace vt::menu

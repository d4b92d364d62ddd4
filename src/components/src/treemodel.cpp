/*
 * Stores a tree as a flat list of nodes that name each other by index, where node i sits at
 * position i - 1 and 0 stands for no node or the top level. Removing a subtree blanks its slots
 * instead of erasing them, so the other indexes stay true and old ones are not reused until
 * clear(). Queries answer 0 or an empty list for an index that is not live.
 */
#include "vt/components/treemodel.h"

#include <algorithm>

namespace vt {

bool TreeModel::valid(int index) const {
  return index >= 1 && index <= static_cast<int>(nodes_.size()) &&
         nodes_[static_cast<std::size_t>(index - 1)].index != 0;
}

const TreeNode* TreeModel::node(int index) const {
  return valid(index) ? &nodes_[static_cast<std::size_t>(index - 1)] : nullptr;
}

TreeNode* TreeModel::node(int index) { return valid(index) ? &nodes_[static_cast<std::size_t>(index - 1)] : nullptr; }

// Answers the new index, or 0 when the parent is not live.
int TreeModel::add(int parent, std::string text, std::string image, Value extra, bool bold) {
  if (parent != 0 && !valid(parent)) return 0;
  TreeNode n;
  n.index = static_cast<int>(nodes_.size()) + 1;
  n.text = std::move(text);
  n.image = std::move(image);
  n.extra = std::move(extra);
  n.bold = bold;
  n.parent = parent;
  nodes_.push_back(std::move(n));
  const int index = static_cast<int>(nodes_.size());
  if (parent == 0) top_.push_back(index);
  else node(parent)->kids.push_back(index);
  ++live_;
  return index;
}

std::vector<int> TreeModel::remove(int index) {
  // The subtree is collected and the node unlinked from its siblings first, because blanking the
  // slots wipes the parent and child links both steps need.
  std::vector<int> gone = subtree(index);
  if (gone.empty()) return gone;
  const int parent = node(index)->parent;
  auto& sib = parent == 0 ? top_ : node(parent)->kids;
  sib.erase(std::remove(sib.begin(), sib.end(), index), sib.end());
  for (int i : gone) {
    // A default TreeNode has to carry index 0, the mark by which valid() and all() know a removed
    // node.
    nodes_[static_cast<std::size_t>(i - 1)] = TreeNode{};
    --live_;
  }
  return gone;
}

void TreeModel::clear() {
  nodes_.clear();
  top_.clear();
  live_ = 0;
}

const std::vector<int>& TreeModel::siblings_of(const TreeNode& n) const {
  return n.parent == 0 ? top_ : node(n.parent)->kids;
}

int TreeModel::parent(int index) const {
  const TreeNode* n = node(index);
  return n ? n->parent : 0;
}

int TreeModel::first_child(int index) const {
  const TreeNode* n = node(index);
  return n && !n->kids.empty() ? n->kids.front() : 0;
}

int TreeModel::last_child(int index) const {
  const TreeNode* n = node(index);
  return n && !n->kids.empty() ? n->kids.back() : 0;
}

int TreeModel::next_sibling(int index) const {
  const TreeNode* n = node(index);
  if (!n) return 0;
  const auto& sib = siblings_of(*n);
  auto it = std::find(sib.begin(), sib.end(), index);
  return it != sib.end() && it + 1 != sib.end() ? *(it + 1) : 0;
}

int TreeModel::previous_sibling(int index) const {
  const TreeNode* n = node(index);
  if (!n) return 0;
  const auto& sib = siblings_of(*n);
  auto it = std::find(sib.begin(), sib.end(), index);
  return it != sib.end() && it != sib.begin() ? *(it - 1) : 0;
}

int TreeModel::root(int index) const {
  if (!valid(index)) return 0;
  while (parent(index) != 0) index = parent(index);
  return index;
}

int TreeModel::children(int index) const {
  const TreeNode* n = node(index);
  return n ? static_cast<int>(n->kids.size()) : 0;
}

// Lists the node and its descendants, parents before children and siblings in order. Children are
// pushed in reverse so that the first is popped first: with 2 and 3 under 1, and 4 under 2, the
// result is 1, 2, 4, 3.
std::vector<int> TreeModel::subtree(int index) const {
  std::vector<int> out;
  if (!valid(index)) return out;
  std::vector<int> todo{index};
  while (!todo.empty()) {
    const int i = todo.back();
    todo.pop_back();
    out.push_back(i);
    const auto& k = node(i)->kids;
    for (auto it = k.rbegin(); it != k.rend(); ++it) todo.push_back(*it);
  }
  return out;
}

// A node counts as inside itself.
bool TreeModel::inside(int index, int ancestor) const {
  if (!valid(index) || !valid(ancestor)) return false;
  for (int i = index; i != 0; i = parent(i))
    if (i == ancestor) return true;
  return false;
}

// Ascending index order, which is creation order and can differ from tree order.
std::vector<int> TreeModel::all() const {
  std::vector<int> out;
  for (const auto& n : nodes_)
    if (n.index != 0) out.push_back(n.index);
  return out;
}

}  // namespace vt

// The nodes of a tree, named by their creation index.
//
// Nodes are numbered 1, 2, ... in the order in which they were added; 0
// names no node.  An index never changes and is never given to another node
// while the tree lives, also after remove(); clear() starts the numbering
// again at 1.  Each node keeps its text, image key, a hidden value
// ("extra"), the bold, expanded and checked flags, and its links: the
// parent and the children in order.
//
// This is data only: no events, no messages.  The tree view component
// (vt/components/treeview.h) puts the control's behaviour on top of it.
#pragma once

#include <string>
#include <vector>

#include "vt/value.h"

namespace vt {

struct TreeNode {
  int index = 0;
  std::string text;
  std::string image;  // the image key (the same when selected); "" for none
  Value extra;
  bool bold = false;
  bool expanded = false;
  bool checked = false;
  int parent = 0;         // 0 for a top-level node
  std::vector<int> kids;  // children in order
};

class TreeModel {
 public:
  // Adds a node as the last child of `parent` (0: the last top-level node)
  // and answers its index; 0 when the parent is not a node.
  int add(int parent, std::string text, std::string image, Value extra, bool bold);
  // Removes the node and its subtree; answers the indexes removed (the node
  // first, then its descendants in pre-order), empty when it is not a node.
  std::vector<int> remove(int index);
  void clear();

  bool valid(int index) const;
  const TreeNode* node(int index) const;
  TreeNode* node(int index);

  // Links; every one answers 0 (or an empty list) for an index that is not
  // a node.
  int parent(int index) const;
  int first_child(int index) const;
  int last_child(int index) const;
  int next_sibling(int index) const;
  int previous_sibling(int index) const;
  int root(int index) const;  // the top-level node above it (itself when top-level)
  int children(int index) const;
  const std::vector<int>& top_level() const { return top_; }
  // The node and its descendants, pre-order.
  std::vector<int> subtree(int index) const;
  // True when `index` is `ancestor` or lies below it.
  bool inside(int index, int ancestor) const;
  // Live nodes.
  int count() const { return live_; }
  // Every live node in creation order.
  std::vector<int> all() const;

 private:
  const std::vector<int>& siblings_of(const TreeNode& n) const;
  std::vector<TreeNode> nodes_;  // nodes_[i - 1] is node i; removed ones have index 0
  std::vector<int> top_;
  int live_ = 0;
};

}  // namespace vt

// The tree view component (vt/components/treeview.h) on the Qt host: a
// QTreeWidget that shows the component's nodes and hands it what the user
// does.
//
//   * Nodes show their text (Arial 10, bold when asked), their picture from
//     the component's icon list, and a check box when check boxes are on.
//     Check marks are plain two-state boxes: the toolkit's automatic
//     three-state marks are not used, the component propagates them.
//   * A mouse press reports the node under the pointer and the button, the
//     node is selected (right button too), then reported as clicked; a key
//     press reports itself and a move of the selection by keyboard counts as
//     a click; expanding, collapsing (the selection moves up into a node
//     collapsed over it), double clicks and check boxes changed by the user
//     are reported.  Changes the component makes raise none of these.
//   * Dragging carries the text of the pressed node's extra value as
//     "text/plain"; drops anywhere on the viewport reach the component (off
//     every node too) and the widget never moves items itself.  Less than 50
//     pixels from the top or bottom edge, the drag scrolls a line every
//     100 ms.
//   * Labels are not edited in place.
//
// Inside a form, give the widget to the form's host as the component's
// widget (QtFormHost::host_widget before create()): its key presses then go
// to the form's key handler like every control's.
#pragma once

#include <QHash>
#include <QTimer>
#include <QTreeWidget>

#include "vt/components/treeview.h"

class QMimeData;

namespace vt::qtcomponents {

class QtTreeWidget : public QTreeWidget, public TreeViewPort {
  Q_OBJECT

 public:
  explicit QtTreeWidget(treeview& tree, QWidget* parent = nullptr);
  ~QtTreeWidget() override;

  treeview& tree() const { return tree_; }
  QTreeWidgetItem* item_of(int index) const { return items_.value(index, nullptr); }
  int index_of(const QTreeWidgetItem* item) const;
  // The node under a point of the viewport (0: none).
  int node_at(const QPoint& viewport_pos) const;
  // Where the node's check box is drawn, in viewport coordinates.
  QRect check_box_rect(int index) const;
  const QTimer& scroll_timer() const { return timer_; }

  // Drag data: the pressed node's extra value as text/plain.
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;

  // ---- TreeViewPort ----------------------------------------------------------
  void cleared() override;
  void added(const TreeNode& node) override;
  void removed(int index) override;
  void changed(const TreeNode& node) override;
  void ensure_visible(int index) override;
  void set_drop_highlight(int index) override;
  int current() const override;
  void set_current(int index) override;
  void scroll_line(int direction) override;
  void set_timer(int interval_ms) override;
  void set_checkboxes(bool on) override;
  void set_drag_modes(bool source, bool dest) override;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  void startDrag(Qt::DropActions actions) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  Qt::DropActions supportedDropActions() const override;

 private:
  void show_node(QTreeWidgetItem* item, const TreeNode& node);
  void forget(QTreeWidgetItem* item);
  void select_if_below(QTreeWidgetItem* item);
  Qt::ItemFlags flags_for() const;
  void on_current_changed(QTreeWidgetItem* now);
  void on_expanded(QTreeWidgetItem* item);
  void on_collapsed(QTreeWidgetItem* item);
  void on_item_changed(QTreeWidgetItem* item);

  treeview& tree_;
  QHash<int, QTreeWidgetItem*> items_;
  QTimer timer_;
  int highlighted_ = 0;
  bool checkboxes_ = false;
  bool drag_source_ = false;
  bool drop_dest_ = false;
  int quiet_ = 0;          // > 0 while the widget applies the component's changes
  bool pressing_ = false;  // inside the toolkit's handling of a mouse press
};

}  // namespace vt::qtcomponents

/*
 * Shows a treeview component as a QTreeWidget and reports the user's actions back to it. Changes
 * from the component arrive through the port methods, which find the item by node index in items_
 * and redraw it. Qt emits the same signals for those changes as for the user's, so the port
 * methods hold a Quiet and the signal handlers do nothing while quiet_ is above zero. During a
 * mouse press pressing_ has a similar part, because mousePressEvent reports the click itself.
 */
#include "vt/qtcomponents/treewidget.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include "vt/components/imagelist.h"
#include "vt/qtcomponents/images.h"
#include "vt/qtforms/host.h"

namespace vt::qtcomponents {
namespace {

// Item data slot holding the node's index, which links an item back to its node.
constexpr int kIndexRole = Qt::UserRole + 1;

// Counts the widget as applying the component's own changes while alive.
struct Quiet {
  // A counter rather than a flag, since scopes nest: changed holds one while select_if_below,
  // reached through show_node, opens another.
  explicit Quiet(int& q) : q_(q) { ++q_; }
  ~Quiet() { --q_; }
  int& q_;
};

// Right is 2; any other button, the middle one included, counts as 1.
int button_of(Qt::MouseButton b) { return b == Qt::RightButton ? 2 : 1; }

}  // namespace

QtTreeWidget::QtTreeWidget(treeview& tree, QWidget* parent) : QTreeWidget(parent), tree_(tree) {
  setColumnCount(1);
  header()->hide();
  setFont(QFont(QStringLiteral("Arial"), 10));
  setEditTriggers(QAbstractItemView::NoEditTriggers);  // labels are edited by code only
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(kIconSize, kIconSize));
  setDropIndicatorShown(false);
  setAutoScroll(false);  // the component's own timer scrolls during a drag
  timer_.setSingleShot(false);
  connect(&timer_, &QTimer::timeout, this, [this] { tree_.timer_tick(); });
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* now, QTreeWidgetItem*) { on_current_changed(now); });
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) { on_expanded(i); });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* i) { on_collapsed(i); });
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* i, int) { on_item_changed(i); });
  resize(tree_.view().width(), tree_.view().height());
  // Comes last, when the signals, timer and view settings that a port call may use are in place.
  tree_.attach_port(this);
}

QtTreeWidget::~QtTreeWidget() {
  // Another widget may have taken over as port in the meantime; its connection is left alone.
  if (tree_.port() == this) tree_.attach_port(nullptr);
}

// Zero stands for no node, for example when the pointer is over empty space.
int QtTreeWidget::index_of(const QTreeWidgetItem* item) const { return item ? item->data(0, kIndexRole).toInt() : 0; }

int QtTreeWidget::node_at(const QPoint& viewport_pos) const { return index_of(itemAt(viewport_pos)); }

QRect QtTreeWidget::check_box_rect(int index) const {
  QTreeWidgetItem* item = item_of(index);
  if (!item) return {};
  QStyleOptionViewItem opt;
  initViewItemOption(&opt);
  opt.rect = visualItemRect(item);
  // Set by hand, as the general view options do not say that this item has a check box and the
  // style would give no proper rectangle.
  opt.features |= QStyleOptionViewItem::HasCheckIndicator;
  opt.checkState = item->checkState(0);
  opt.index = indexFromItem(item);
  return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
}

Qt::ItemFlags QtTreeWidget::flags_for() const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (checkboxes_) f |= Qt::ItemIsUserCheckable;  // never ItemIsAutoTristate
  if (drag_source_) f |= Qt::ItemIsDragEnabled;
  if (drop_dest_) f |= Qt::ItemIsDropEnabled;
  return f;
}

// Brings text, font, icon, check box and expansion in line with the node. These setters emit
// itemChanged and the expansion signals, so callers must hold a Quiet.
void QtTreeWidget::show_node(QTreeWidgetItem* item, const TreeNode& n) {
  item->setFlags(flags_for());
  item->setText(0, qtforms::qs(n.text));
  if (n.bold) {
    QFont f = font();
    f.setBold(true);
    item->setFont(0, f);
  } else {
    item->setData(0, Qt::FontRole, QVariant());  // the tree's own font
  }
  QIcon icon;
  if (!n.image.empty()) {
    if (const auto& list = tree_.images()) {
      const QPixmap p = pixmap(*list, n.image);
      if (!p.isNull()) icon = QIcon(p);
    }
  }
  item->setIcon(0, icon);
  // An unchecked state still draws a box; an empty value for the role removes it.
  if (checkboxes_) item->setCheckState(0, n.checked ? Qt::Checked : Qt::Unchecked);
  else item->setData(0, Qt::CheckStateRole, QVariant());
  if (item->isExpanded() != n.expanded) {
    // The selection moves up first, so that it is not left on an item that the collapse hides.
    if (!n.expanded) select_if_below(item);
    item->setExpanded(n.expanded);
  }
}

void QtTreeWidget::select_if_below(QTreeWidgetItem* item) {
  // A selection below a node that closes moves up into it.
  for (QTreeWidgetItem* c = currentItem(); c; c = c->parent())
    if (c->parent() == item) {
      // Moving the selection is a consequence of closing, so it must not be reported as a click.
      // on_collapsed calls this without a Quiet of its own.
      Quiet q(quiet_);
      setCurrentItem(item);
      return;
    }
}

// ---- TreeViewPort ------------------------------------------------------------------

void QtTreeWidget::cleared() {
  Quiet q(quiet_);
  clear();
  // clear() has deleted the items, so the pointers kept here are no longer valid.
  items_.clear();
  highlighted_ = 0;
}

void QtTreeWidget::added(const TreeNode& n) {
  Quiet q(quiet_);
  // A node whose parent is 0 goes to the top level. A parent must be added before its children,
  // because a parent without an item has the same effect.
  QTreeWidgetItem* parent = n.parent ? item_of(n.parent) : nullptr;
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setData(0, kIndexRole, n.index);
  items_.insert(n.index, item);
  show_node(item, n);
}

// Drops the item and its whole branch from the map. It has to run before the item is deleted,
// since that deletes the children too.
void QtTreeWidget::forget(QTreeWidgetItem* item) {
  items_.remove(index_of(item));
  for (int i = 0; i < item->childCount(); ++i) forget(item->child(i));
}

void QtTreeWidget::removed(int index) {
  Quiet q(quiet_);
  QTreeWidgetItem* item = item_of(index);
  if (!item) return;
  forget(item);
  // The highlighted node may have been anywhere in the removed branch.
  if (!items_.contains(highlighted_)) highlighted_ = 0;
  delete item;
}

void QtTreeWidget::changed(const TreeNode& n) {
  Quiet q(quiet_);
  if (QTreeWidgetItem* item = item_of(n.index)) show_node(item, n);
}

void QtTreeWidget::ensure_visible(int index) {
  if (QTreeWidgetItem* item = item_of(index)) scrollToItem(item);
}

void QtTreeWidget::set_drop_highlight(int index) {
  Quiet q(quiet_);
  if (QTreeWidgetItem* old = item_of(highlighted_)) old->setData(0, Qt::BackgroundRole, QVariant());
  highlighted_ = index;
  QTreeWidgetItem* item = item_of(index);
  // The selected item shows as selected already.
  if (item && item != currentItem()) {
    QColor c = palette().color(QPalette::Highlight);
    // Partly transparent, so the drop target looks different from a real selection.
    c.setAlpha(96);
    item->setData(0, Qt::BackgroundRole, c);
  }
}

int QtTreeWidget::current() const { return index_of(currentItem()); }

void QtTreeWidget::set_current(int index) {
  Quiet q(quiet_);
  setCurrentItem(item_of(index));
}

void QtTreeWidget::scroll_line(int direction) {
  verticalScrollBar()->triggerAction(direction < 0 ? QAbstractSlider::SliderSingleStepSub
                                                   : QAbstractSlider::SliderSingleStepAdd);
}

void QtTreeWidget::set_timer(int interval_ms) {
  if (interval_ms > 0) {
    // A running timer with the same interval is left alone; restarting it on each call during a
    // drag would keep putting off the next tick.
    if (!timer_.isActive() || timer_.interval() != interval_ms) timer_.start(interval_ms);
  } else {
    timer_.stop();
  }
}

void QtTreeWidget::set_checkboxes(bool on) {
  // Must be set before the loop, because show_node and flags_for read it.
  checkboxes_ = on;
  Quiet q(quiet_);
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (const TreeNode* n = tree_.nodes().node(it.key())) show_node(it.value(), *n);
}

void QtTreeWidget::set_drag_modes(bool source, bool dest) {
  drag_source_ = source;
  drop_dest_ = dest;
  setDragEnabled(source);
  setAcceptDrops(dest);
  viewport()->setAcceptDrops(dest);
  setDragDropMode(source && dest ? DragDrop : source ? DragOnly : dest ? DropOnly : NoDragDrop);
  Quiet q(quiet_);
  for (auto it = items_.begin(); it != items_.end(); ++it) it.value()->setFlags(flags_for());
}

// ---- What the user does ---------------------------------------------------------------

void QtTreeWidget::on_current_changed(QTreeWidgetItem* now) {
  // Lets through changes such as those made with the arrow keys. During a press mousePressEvent
  // reports the click, and a second report from here would double it.
  if (quiet_ || pressing_ || !now) return;
  tree_.node_click(index_of(now));
}

void QtTreeWidget::on_expanded(QTreeWidgetItem* item) {
  if (!quiet_) tree_.node_expanded(index_of(item));
}

void QtTreeWidget::on_collapsed(QTreeWidgetItem* item) {
  if (quiet_) return;
  // The order matters: the component hears of the collapse when the selection has already moved
  // up.
  select_if_below(item);
  tree_.node_collapsed(index_of(item));
}

void QtTreeWidget::on_item_changed(QTreeWidgetItem* item) {
  if (quiet_ || !checkboxes_) return;
  const int index = index_of(item);
  const TreeNode* n = tree_.nodes().node(index);
  if (!n) return;
  const bool now = item->checkState(0) == Qt::Checked;
  // itemChanged also fires for text, font or icon, so only a state that differs from the node's is
  // passed on as the user's doing.
  if (now != n->checked) tree_.user_checked(index, now);
}

// Tells the component about the press, lets Qt handle it, then reports the click. A node that was
// already current is reported too, which the signal for a changed current item would miss.
void QtTreeWidget::mousePressEvent(QMouseEvent* e) {
  const int node = node_at(e->position().toPoint());
  tree_.mouse_down(node, button_of(e->button()));
  const QTreeWidgetItem* before = item_of(node);
  // Kept as a value, since the item itself may be gone after the base class has run.
  const bool was_expanded = before && before->isExpanded();
  pressing_ = true;
  QTreeWidget::mousePressEvent(e);
  pressing_ = false;
  QTreeWidgetItem* item = item_of(node);  // the hooks may have changed the tree
  // A press on the branch arrow only opens or closes the node.
  if (!item || item->isExpanded() != was_expanded) return;
  // The pressed node is selected whatever the button.
  if (current() != node) {
    Quiet q(quiet_);
    setCurrentItem(item);
  }
  tree_.node_click(node);
}

void QtTreeWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  QTreeWidget::mouseDoubleClickEvent(e);
  // A double click on empty space gives node 0 and is not reported.
  if (node_at(e->position().toPoint())) tree_.dbl_click();
}

void QtTreeWidget::changeEvent(QEvent* e) {
  QTreeWidget::changeEvent(e);
  // Bold nodes carry their own copy of the font and would keep the old family and size; the others
  // follow the tree's font by themselves.
  if (e->type() != QEvent::FontChange) return;
  Quiet q(quiet_);
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (const TreeNode* n = tree_.nodes().node(it.key()); n && n->bold) show_node(it.value(), *n);
}

void QtTreeWidget::focusInEvent(QFocusEvent* e) {
  // The toolkit makes the first node current when the tree gets the focus
  // with none: not a choice of the user, so no click.
  Quiet q(quiet_);
  QTreeWidget::focusInEvent(e);
}

void QtTreeWidget::keyPressEvent(QKeyEvent* e) {
  // Comes before the base class, so the component knows of the key before any click that the key
  // causes.
  tree_.key_down();
  QTreeWidget::keyPressEvent(e);
}

QStringList QtTreeWidget::mimeTypes() const { return {QStringLiteral("text/plain")}; }

// Qt asks for this when a drag begins, so it is also where the component learns of the start and
// supplies the text.
QMimeData* QtTreeWidget::mimeData(const QList<QTreeWidgetItem*>& items) const {
  (void)items;
  auto* data = new QMimeData;
  data->setText(qtforms::qs(tree_.drag_start()));
  return data;
}

Qt::DropActions QtTreeWidget::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

void QtTreeWidget::startDrag(Qt::DropActions actions) {
  // Returns once the drag is over, so drag_end follows a drop made on this same tree.
  QTreeWidget::startDrag(actions);
  tree_.drag_end();
}

void QtTreeWidget::dragEnterEvent(QDragEnterEvent* e) {
  // The component's own setting and the presence of text decide here, in dragMoveEvent and in
  // dropEvent alike.
  if (!tree_.dnddest || !e->mimeData()->hasText()) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
}

void QtTreeWidget::dragMoveEvent(QDragMoveEvent* e) {
  if (!tree_.dnddest || !e->mimeData()->hasText()) {
    e->ignore();
    return;
  }
  const QPoint p = e->position().toPoint();
  // The height goes along with the pointer's position so that the component can tell how near an
  // edge it is.
  tree_.drag_over(node_at(p), p.y(), viewport()->height());
  e->acceptProposedAction();
}

void QtTreeWidget::dragLeaveEvent(QDragLeaveEvent* e) {
  tree_.drag_over(0, -1, viewport()->height());  // outside: the scroll stops
  e->accept();
}

void QtTreeWidget::dropEvent(QDropEvent* e) {
  if (!tree_.dnddest || !e->mimeData()->hasText()) {
    e->ignore();
    return;
  }
  const QPoint p = e->position().toPoint();
  // A drop on empty space arrives as node 0, with the text converted to Latin-1.
  tree_.drop(node_at(p), qtforms::latin1(e->mimeData()->text()));
  e->acceptProposedAction();
}

}  // namespace vt::qtcomponents

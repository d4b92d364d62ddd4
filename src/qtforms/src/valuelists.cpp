// The Qt widgets of the value-list controls: QComboBox, a QTreeWidget for
// the list box, a frame of radio buttons for the option group, QCheckBox.
// The control owns the entries; the widget shows them and reports what the
// user picks (the control first, then the form's user_change).
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QTreeWidget>

#include <map>

#include "vt/forms/valuelist.h"
#include "vt/qtforms/host.h"
#include "vt/qtforms/icons.h"
#include "widgets.h"

namespace vt::qtforms {

namespace {
IconProvider& provider() {
  static IconProvider p;
  return p;
}
}  // namespace

void set_icon_provider(IconProvider p) { provider() = std::move(p); }

QIcon icon_for(std::string_view key) {
  if (!provider() || key.empty()) return QIcon();
  return provider()(key);
}

namespace detail {
namespace {

using forms::CQoCheckBox;
using forms::CQoComboBox;
using forms::CQoListBox;
using forms::CQoRadioButton;

// ---- Combo box -------------------------------------------------------------------

class ComboView : public WidgetView, public forms::ValueListSink {
 public:
  ComboView(QComboBox* cb, CQoComboBox& c) : WidgetView(cb), cb_(cb), c_(c) {}
  void list_changed() override {
    setting = true;
    cb_->clear();
    for (const std::string& t : c_.items()) cb_->addItem(qs(t));
    const bool editable = c_.Style == 0;
    if (cb_->isEditable() != editable) {
      cb_->setEditable(editable);
      if (editable) {
        cb_->setInsertPolicy(QComboBox::NoInsert);
        cb_->setCompleter(nullptr);
        cb_->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
        QObject::connect(cb_->lineEdit(), &QLineEdit::textEdited, cb_, [this](const QString& text) {
          if (setting || !typed) return;
          typed(latin1(text), cb_->lineEdit()->cursorPosition());
        });
      }
    }
    setting = false;
    selection_changed();
  }
  void selection_changed() override {
    setting = true;
    cb_->setCurrentIndex(c_.ListIndex() - 1);
    if (cb_->isEditable()) {
      QLineEdit* le = cb_->lineEdit();
      le->setText(qs(c_.DisplayText()));
      // The caret stays at the start of the selection (the rest of the
      // entry, when a search found one).
      if (c_.SelLength() > 0) le->setSelection(c_.SelStart() + c_.SelLength(), -c_.SelLength());
      else le->setCursorPosition(c_.SelStart());
    }
    setting = false;
  }
  bool setting = false;
  std::function<void(std::string, int)> typed;

 private:
  QComboBox* cb_;
  CQoComboBox& c_;
};

Made make_combo(Builder& b, CQoComboBox& c, QWidget* parent) {
  auto* cb = new QComboBox(parent);
  cb->setContextMenuPolicy(Qt::NoContextMenu);
  cb->setMaxVisibleItems(12);
  auto view = std::make_unique<ComboView>(cb, c);
  ComboView* v = view.get();
  forms::QOForm& f = b.form();
  QObject::connect(cb, &QComboBox::currentIndexChanged, cb, [&b, &c, &f, v](int i) {
    if (v->setting || b.released()) return;
    c.select_from_view(i + 1);
    f.user_change(c);
  });
  v->typed = [&b, &c, &f](std::string text, int caret) {
    if (b.released()) return;
    c.typed_from_view(std::move(text), caret);
    f.user_change(c);
  };
  v->list_changed();
  return {cb, std::move(view)};
}

// ---- List box ------------------------------------------------------------------------

class ListWidget : public QTreeWidget {
 public:
  ListWidget(CQoListBox& c, QWidget* parent) : QTreeWidget(parent), c_(c) {}

 protected:
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
    (void)items;
    auto* m = new QMimeData;
    m->setText(qs(c_.DragData()));
    return m;
  }
  QStringList mimeTypes() const override { return {QStringLiteral("text/plain")}; }
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (c_.OLEDropMode && e->mimeData()->hasText()) e->acceptProposedAction();
    else e->ignore();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (!c_.OLEDropMode) {
      e->ignore();
      return;
    }
    c_.DragOver(row_at(e->position().toPoint()));
    e->acceptProposedAction();
  }
  void dragLeaveEvent(QDragLeaveEvent* e) override {
    c_.DragOver(0);
    QTreeWidget::dragLeaveEvent(e);
  }
  void dropEvent(QDropEvent* e) override {
    if (!c_.OLEDropMode) {
      e->ignore();
      return;
    }
    e->acceptProposedAction();
    c_.Drop(row_at(e->position().toPoint()), latin1(e->mimeData()->text()));
  }

 private:
  int row_at(QPoint p) const {
    QTreeWidgetItem* it = itemAt(p);
    return it ? indexOfTopLevelItem(it) + 1 : 0;
  }
  CQoListBox& c_;
};

class ListView : public WidgetView, public forms::ValueListSink {
 public:
  ListView(ListWidget* w, CQoListBox& c) : WidgetView(w), w_(w), c_(c) {}
  void list_changed() override {
    setting = true;
    w_->clear();
    const auto& cols = c_.columns();
    const int ncol = std::max<int>(1, static_cast<int>(cols.size()));
    w_->setColumnCount(ncol);
    QStringList heads;
    for (int i = 0; i < ncol; ++i) heads << (i < static_cast<int>(cols.size()) ? qs(cols[i].text) : QString());
    w_->setHeaderLabels(heads);
    for (int i = 0; i < static_cast<int>(cols.size()); ++i) w_->setColumnWidth(i, cols[i].width);
    w_->setHeaderHidden(c_.hideheaders == 1 || cols.empty());
    const bool icons = c_.uses_image_list();
    for (const auto& it : c_.list_items()) {
      auto* item = new QTreeWidgetItem(w_);
      item->setText(0, qs(it.text));
      for (int k = 0; k < static_cast<int>(it.subitems.size()) && k + 1 < ncol; ++k)
        item->setText(k + 1, qs(it.subitems[static_cast<std::size_t>(k)]));
      for (int k = 1; k < static_cast<int>(cols.size()); ++k) {
        const int a = cols[static_cast<std::size_t>(k)].alignment;
        item->setTextAlignment(k, a == 1   ? Qt::AlignRight | Qt::AlignVCenter
                                  : a == 2 ? Qt::AlignHCenter | Qt::AlignVCenter
                                           : Qt::AlignLeft | Qt::AlignVCenter);
      }
      if (icons) item->setIcon(0, icon_for(it.small_icon));
    }
    w_->setSelectionMode(c_.multiselect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    w_->setDragEnabled(c_.DragMode == 1);
    w_->setAcceptDrops(c_.OLEDropMode != 0);
    w_->viewport()->setAcceptDrops(c_.OLEDropMode != 0);
    w_->setDragDropMode(c_.OLEDropMode ? QAbstractItemView::DragDrop
                        : c_.DragMode  ? QAbstractItemView::DragOnly
                                       : QAbstractItemView::NoDragDrop);
    setting = false;
    selection_changed();
  }
  void selection_changed() override {
    setting = true;
    const auto& items = c_.list_items();
    for (int i = 0; i < w_->topLevelItemCount() && i < static_cast<int>(items.size()); ++i) {
      QTreeWidgetItem* it = w_->topLevelItem(i);
      it->setSelected(items[static_cast<std::size_t>(i)].selected);
      QFont f = it->font(0);
      f.setUnderline(c_.highlighted == i + 1);  // the drop target under the pointer
      it->setFont(0, f);
    }
    setting = false;
  }
  bool setting = false;

 private:
  ListWidget* w_;
  CQoListBox& c_;
};

Made make_list(Builder& b, CQoListBox& c, QWidget* parent) {
  auto* w = new ListWidget(c, parent);
  w->setRootIsDecorated(false);
  w->setUniformRowHeights(true);
  w->setContextMenuPolicy(Qt::NoContextMenu);
  w->setAllColumnsShowFocus(true);
  w->header()->setSectionsClickable(true);
  w->header()->setSortIndicatorShown(false);
  auto view = std::make_unique<ListView>(w, c);
  ListView* v = view.get();
  forms::QOForm& f = b.form();
  QObject::connect(w, &QTreeWidget::itemSelectionChanged, w, [&b, &c, &f, v, w] {
    if (v->setting || b.released()) return;
    std::vector<int> sel;
    for (int i = 0; i < w->topLevelItemCount(); ++i)
      if (w->topLevelItem(i)->isSelected()) sel.push_back(i + 1);
    c.selection_from_view(sel);
    f.user_change(c);
  });
  QObject::connect(w->header(), &QHeaderView::sectionClicked, w, [&b, &c](int col) {
    if (!b.released()) c.sort(col + 1);
  });
  v->list_changed();
  return {w, std::move(view)};
}

// ---- Option group ----------------------------------------------------------------------

class GroupView : public WidgetView, public forms::ValueListSink {
 public:
  GroupView(QFrame* fr, CQoRadioButton& c, Builder& b) : WidgetView(fr), fr_(fr), c_(c), b_(b) {
    group_ = new QButtonGroup(fr);
    group_->setExclusive(true);
  }
  void list_changed() override {
    setting = true;
    // The buttons there are are kept (one may have the focus); missing ones
    // are made, extra ones go.
    QList<QAbstractButton*> have = group_->buttons();
    const auto& want = c_.buttons();
    for (int i = static_cast<int>(want.size()); i < have.size(); ++i) {
      group_->removeButton(have[i]);
      delete have[i];
    }
    for (int i = 0; i < static_cast<int>(want.size()); ++i) {
      const auto& bt = want[static_cast<std::size_t>(i)];
      QAbstractButton* r = i < have.size() ? have[i] : nullptr;
      if (!r) {
        r = new QRadioButton(fr_);
        r->setFocusPolicy(Qt::StrongFocus);
        r->setContextMenuPolicy(Qt::NoContextMenu);
        group_->addButton(r, i + 1);
        b_.filter(c_, r);
      }
      r->setText(qs(bt.caption));
      QFont f = fr_->font();
      if (!bt.font_name.empty()) f.setFamily(qs(bt.font_name));
      if (bt.font_size > 0) f.setPointSizeF(bt.font_size);
      f.setItalic(bt.italic);
      f.setBold(bt.bold);
      f.setStrikeOut(bt.strikethru);
      f.setUnderline(bt.underline);
      r->setFont(f);
      r->move(bt.left, bt.top);
      if (bt.autosize) r->adjustSize();
      r->show();
    }
    if (!group_->buttons().isEmpty()) fr_->setFocusProxy(group_->buttons().front());
    setting = false;
    selection_changed();
  }
  void selection_changed() override {
    setting = true;
    const int sel = c_.ButtonIndex();
    if (QAbstractButton* r = group_->button(sel)) {
      r->setChecked(true);
    } else {
      group_->setExclusive(false);
      for (QAbstractButton* x : group_->buttons()) x->setChecked(false);
      group_->setExclusive(true);
    }
    if (QAbstractButton* r = group_->button(sel > 0 ? sel : 1)) fr_->setFocusProxy(r);
    setting = false;
  }
  QButtonGroup* group() const { return group_; }
  bool setting = false;

 private:
  QFrame* fr_;
  CQoRadioButton& c_;
  Builder& b_;
  QButtonGroup* group_;
};

Made make_group(Builder& b, CQoRadioButton& c, QWidget* parent) {
  auto* fr = new QFrame(parent);
  fr->setFrameShape(QFrame::StyledPanel);
  fr->setFocusPolicy(Qt::NoFocus);
  auto view = std::make_unique<GroupView>(fr, c, b);
  GroupView* v = view.get();
  forms::QOForm& f = b.form();
  QObject::connect(v->group(), &QButtonGroup::idClicked, fr, [&b, &c, &f, v](int id) {
    if (v->setting || b.released()) return;
    c.select_from_view(id);
    f.user_change(c);
  });
  // The buttons are made once the view is attached (they carry the filter).
  return {fr, std::move(view)};
}

// ---- Check box ----------------------------------------------------------------------------

class CheckView : public WidgetView, public forms::ValueListSink {
 public:
  CheckView(QCheckBox* cb, CQoCheckBox& c) : WidgetView(cb), cb_(cb), c_(c) {}
  void list_changed() override { selection_changed(); }
  void selection_changed() override {
    setting = true;
    cb_->setChecked(c_.State() == 1);
    setting = false;
  }
  std::string caption() const override { return latin1(cb_->text()); }
  void set_caption(std::string_view t) override { cb_->setText(qs(t)); }
  bool setting = false;

 private:
  QCheckBox* cb_;
  CQoCheckBox& c_;
};

Made make_check(Builder& b, CQoCheckBox& c, QWidget* parent) {
  auto* cb = new QCheckBox(parent);
  cb->setContextMenuPolicy(Qt::NoContextMenu);
  auto view = std::make_unique<CheckView>(cb, c);
  CheckView* v = view.get();
  forms::QOForm& f = b.form();
  QObject::connect(cb, &QCheckBox::clicked, cb, [&b, &c, &f, v](bool on) {
    if (v->setting || b.released()) return;
    c.state_from_view(on ? 1 : 0);
    f.user_change(c);
  });
  v->selection_changed();
  return {cb, std::move(view)};
}

}  // namespace

Made make_value_list(Builder& b, forms::QOControl& c, QWidget* parent) {
  if (auto* combo = dynamic_cast<CQoComboBox*>(&c)) return make_combo(b, *combo, parent);
  if (auto* list = dynamic_cast<CQoListBox*>(&c)) return make_list(b, *list, parent);
  if (auto* group = dynamic_cast<CQoRadioButton*>(&c)) return make_group(b, *group, parent);
  if (auto* check = dynamic_cast<CQoCheckBox*>(&c)) return make_check(b, *check, parent);
  return {};
}

}  // namespace detail
}  // namespace vt::qtforms

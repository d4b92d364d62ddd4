// The Qt widget of the subfile grids: a QTableView over a model of ours
// that reads the grid's rows (CQoSubFile::RowCount / Cell).  The core
// decides every move: the view's own editing triggers, Tab chain and
// keyboard and mouse navigation are off; a press on a cell goes to
// CQoSubFile::CellPress (which may veto the row change before anything
// moves), keys reach the grid through the form, and the current cell is
// only ever set from the core (GridView::current_changed).  The model
// never fetches on its own (no fetchMore): more rows come when the core
// loads them.  Row and header heights are fixed to the grid's declared
// RowHeight and HeaderHeight, so that the visible height in rows is the
// same on every machine.
//
// Each column's control has one editor widget (the host's widget of its
// kind), placed over the current cell of its column and shown only there.
#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>

#include "vt/context.h"
#include "vt/datetext.h"
#include "vt/forms/subfile.h"
#include "vt/latin1.h"
#include "vt/numfmt.h"
#include "vt/qtforms/host.h"
#include "widgets.h"

namespace vt::qtforms::detail {
namespace {

using forms::CQoSubFile;

QString cell_text(const Value& v) {
  switch (v.type()) {
    case ValueType::Character: return qs(vt::rtrim(v.text()));
    case ValueType::Number: return qs(vt::format_plain(v.number(), rt().set.point));
    case ValueType::Date: return v.date().empty() ? QString() : qs(dtoc(v.date(), rt().set));
    case ValueType::DateTime: return v.datetime().empty() ? QString() : qs(ttoc(v.datetime(), rt().set));
    case ValueType::Logical: return v.logical() ? QStringLiteral("S\u00ed") : QStringLiteral("No");
    default: return {};
  }
}

Qt::Alignment alignment_of(int a, const Value& v) {
  if (a == 1) return Qt::AlignRight | Qt::AlignVCenter;
  if (a == 2) return Qt::AlignHCenter | Qt::AlignVCenter;
  if (a == 0 && v.is_number()) return Qt::AlignRight | Qt::AlignVCenter;
  return Qt::AlignLeft | Qt::AlignVCenter;
}

class GridModel : public QAbstractTableModel {
 public:
  explicit GridModel(CQoSubFile& g) : g_(g) {}
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : g_.RowCount(); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : g_.ColumnCount(); }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid()) return {};
    if (role == Qt::DisplayRole) return cell_text(g_.Cell(i.row() + 1, i.column() + 1));
    if (role == Qt::TextAlignmentRole) {
      const auto& col = g_.column(i.column() + 1);
      return QVariant::fromValue(alignment_of(col.Alignment, g_.Cell(i.row() + 1, i.column() + 1)));
    }
    return {};
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || section < 0 || section >= g_.ColumnCount()) return {};
    if (role == Qt::DisplayRole) return qs(g_.column(section + 1).Header1.Caption);
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    return i.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }
  void reset() {
    beginResetModel();
    endResetModel();
  }
  void row(int r) {
    if (r < 1 || r > g_.RowCount() || g_.ColumnCount() == 0) return;
    emit dataChanged(index(r - 1, 0), index(r - 1, g_.ColumnCount() - 1));
  }
  void columns() { emit headerDataChanged(Qt::Horizontal, 0, std::max(0, g_.ColumnCount() - 1)); }

 private:
  CQoSubFile& g_;
};

class GridWidget : public QTableView {
 public:
  explicit GridWidget(QWidget* parent) : QTableView(parent) {}
  // Keys reach the grid through the form (the host's filter); what the core
  // left alone does not move the view either.
  void keyPressEvent(QKeyEvent* e) override { e->accept(); }

 protected:
  // Moves of the view's own (keys, clicks) never change the current cell.
  QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return currentIndex(); }
};

class GridQtView : public WidgetView, public forms::GridView, public QObject {
 public:
  GridQtView(GridWidget* w, CQoSubFile& g, Builder& b) : WidgetView(w), w_(w), g_(g), b_(b), model_(g) {
    w_->setModel(&model_);
  }

  // ---- forms::GridView
  void rows_changed() override {
    {
      Quiet q(*this);
      model_.reset();
    }
    current_changed();
  }
  void row_changed(int row) override { model_.row(row); }
  void current_changed() override {
    Quiet q(*this);
    const int r = g_.ActiveRow(), c = g_.ActiveColumn();
    if (r >= 1 && r <= g_.RowCount()) {
      const QModelIndex i = model_.index(r - 1, std::max(0, c - 1));
      w_->setCurrentIndex(i);
      w_->scrollTo(i);
    } else {
      w_->setCurrentIndex(QModelIndex());
    }
    place_editors();
  }
  void columns_changed() override {
    model_.columns();
    for (int c = 1; c <= g_.ColumnCount(); ++c) w_->setColumnWidth(c - 1, g_.column(c).Width);
    place_editors();
  }
  int top_row() const override {
    const int r = w_->rowAt(0);
    return r < 0 ? (g_.RowCount() > 0 ? 1 : 0) : r + 1;
  }
  void busy(bool on) override {
    if (on) {
      if (busy_++ == 0) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        w_->setUpdatesEnabled(false);
      }
    } else if (busy_ > 0 && --busy_ == 0) {
      w_->setUpdatesEnabled(true);
      QApplication::restoreOverrideCursor();
    }
  }

  // ---- Editors
  void make_editors() {
    for (int c = 1; c <= g_.ColumnCount(); ++c) {
      forms::QOControl& ctl = *g_.column(c).control;
      QWidget* e = b_.build(ctl, w_->viewport());
      if (!e) continue;
      e->setAutoFillBackground(true);
      if (auto* tb = dynamic_cast<forms::CQOTextBox*>(&ctl); tb && tb->bound_kind() == ValueType::Number)
        if (auto* le = qobject_cast<QLineEdit*>(e)) le->setAlignment(Qt::AlignRight);
      e->installEventFilter(this);
      e->hide();
      editors_.push_back(e);
    }
    columns_changed();
  }
  void place_editors() {
    const int r = g_.ActiveRow(), active = g_.ActiveColumn();
    for (int c = 1; c <= g_.ColumnCount(); ++c) {
      QWidget* e = b_.widget_of(*g_.column(c).control);
      if (!e) continue;
      const bool here = c == active && r >= 1 && r <= g_.RowCount();
      if (here) {
        e->setGeometry(w_->visualRect(model_.index(r - 1, c - 1)));
        e->show();
        e->raise();
      } else if (e->isVisible()) {
        // A column left: its editor goes away (the focus has moved on
        // already, or goes with the next arrival).
        if (!e->hasFocus()) e->hide();
      }
    }
  }

  // ---- What the user does
  bool eventFilter(QObject* o, QEvent* e) override {
    if (b_.released()) return false;
    if (e->type() == QEvent::FocusOut && o->isWidgetType() &&
        static_cast<QWidget*>(o)->parentWidget() == w_->viewport()) {
      place_editors();  // an editor left: it goes unless its cell is current
      return false;
    }
    if (o == w_->viewport() && e->type() == QEvent::MouseButtonPress) {
      auto* me = static_cast<QMouseEvent*>(e);
      if (me->button() != Qt::LeftButton) return true;
      const QPoint p = me->position().toPoint();
      const QModelIndex i = w_->indexAt(p);
      const QPoint in_parent = w_->viewport()->mapTo(w_->parentWidget(), p);
      g_.CellPress(i.isValid() ? i.row() + 1 : 0, i.isValid() ? i.column() + 1 : 0, in_parent.x(), in_parent.y());
      return true;
    }
    if (o == w_->viewport() && (e->type() == QEvent::MouseButtonDblClick || e->type() == QEvent::MouseMove))
      return true;
    if (o == w_->verticalScrollBar()) {
      if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint p = w_->verticalScrollBar()->mapTo(w_->parentWidget(), me->position().toPoint());
        if (e->type() == QEvent::MouseButtonPress) g_.ScrollBarDown(p.y());
        else g_.ScrollBarUp(p.y());
      }
    }
    return false;
  }
  void scrolled(int value) {
    place_editors();
    if (quiet_ || b_.released()) {
      last_value_ = value;
      return;
    }
    const int step = value - last_value_;
    last_value_ = value;
    if (step == 0) return;
    const int page = std::max(1, static_cast<int>(g_.SfLines()));
    int dir = 4;
    if (step == 1) dir = 1;
    else if (step == -1) dir = 0;
    else if (step >= page) dir = 3;
    else if (step <= -page) dir = 2;
    else dir = step > 0 ? 1 : 0;
    Quiet q(*this);
    g_.Scrolled(dir);
  }

 private:
  struct Quiet {
    explicit Quiet(GridQtView& v) : v_(v), old_(v.quiet_) { v_.quiet_ = true; }
    ~Quiet() { v_.quiet_ = old_; }
    GridQtView& v_;
    bool old_;
  };
  GridWidget* w_;
  CQoSubFile& g_;
  Builder& b_;
  GridModel model_;
  std::vector<QWidget*> editors_;
  int busy_ = 0;
  bool quiet_ = false;
  int last_value_ = 0;
};

}  // namespace

Made make_grid(Builder& b, forms::QOControl& c, QWidget* parent) {
  auto& g = static_cast<CQoSubFile&>(c);
  auto* w = new GridWidget(parent);
  w->setEditTriggers(QAbstractItemView::NoEditTriggers);
  w->setTabKeyNavigation(false);
  w->setSelectionMode(QAbstractItemView::SingleSelection);
  w->setSelectionBehavior(QAbstractItemView::SelectItems);
  w->setFrameShape(QFrame::NoFrame);
  w->setWordWrap(false);
  w->setContextMenuPolicy(Qt::NoContextMenu);
  w->setAutoScroll(false);
  QHeaderView* vh = w->verticalHeader();
  vh->hide();  // no record or delete mark column
  vh->setSectionResizeMode(QHeaderView::Fixed);
  vh->setMinimumSectionSize(1);
  vh->setDefaultSectionSize(std::max(1, g.RowHeight));
  QHeaderView* hh = w->horizontalHeader();
  hh->setFixedHeight(std::max(1, g.HeaderHeight));
  hh->setSectionsClickable(true);
  hh->setHighlightSections(false);
  hh->setSectionResizeMode(QHeaderView::Interactive);
  hh->setContextMenuPolicy(Qt::CustomContextMenu);
  auto view = std::make_unique<GridQtView>(w, g, b);
  GridQtView* v = view.get();
  w->viewport()->installEventFilter(v);
  w->verticalScrollBar()->installEventFilter(v);
  QObject::connect(w->verticalScrollBar(), &QScrollBar::valueChanged, w, [v](int value) { v->scrolled(value); });
  QObject::connect(w->horizontalScrollBar(), &QScrollBar::valueChanged, w, [v](int) { v->place_editors(); });
  QObject::connect(hh, &QHeaderView::sectionClicked, w, [&b, &g](int section) {
    if (!b.released() && section >= 0 && section < g.ColumnCount()) g.column(section + 1).Header1.Click();
  });
  QObject::connect(hh, &QHeaderView::customContextMenuRequested, w, [&b, &g, hh](const QPoint& p) {
    const int section = hh->logicalIndexAt(p);
    if (!b.released() && section >= 0 && section < g.ColumnCount()) g.column(section + 1).Header1.RightClick();
  });
  QObject::connect(hh, &QHeaderView::sectionResized, w, [&g, v](int section, int, int size) {
    if (section >= 0 && section < g.ColumnCount()) g.column(section + 1).Width = size;
    v->place_editors();
  });
  v->make_editors();
  return {w, std::move(view)};
}

}  // namespace vt::qtforms::detail

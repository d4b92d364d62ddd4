#include "vt/qtmenu/treemenu.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "vt/components/icons.h"
#include "vt/menu/treemenu.h"
#include "vt/menu/vmenu.h"
#include "vt/qtcomponents/images.h"
#include "vt/qtforms/host.h"

namespace vt::qtmenu {

namespace {

QColor colour(const ui::Rgb& c) { return QColor(c.r, c.g, c.b); }

QIcon picture(int image) {
  if (!getImageList()) (void)iniciarIconos();
  return qtcomponents::icon(icon_key(image));
}

}  // namespace

const char* icon_key(int image) {
  switch (image) {
    case 0: return "form";        // transactions
    case 1: return "report";      // reports
    case 2: return "program";     // programs
    case 3: return "edit";        // work panels
    case 4: return "question";    // help
    case 5: return "folderopen";  // an open submenu
    case 6: return "folder";      // a submenu
    case 7: return "down";        // importing
    default: return "gear";       // exporting and the rest
  }
}

QtTreeMenu::QtTreeMenu(menu::QOTViewc& model, QWidget* window)
    : QWidget(window), model_(&model), title_(new QLabel(this)), tree_(new QTreeWidget(this)) {
  setObjectName(QStringLiteral("qotviewobject"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  lay->addWidget(title_);
  lay->addWidget(tree_);
  title_->setObjectName(QStringLiteral("qo_menu_title"));
  title_->setAlignment(Qt::AlignCenter);
  tree_->setObjectName(QStringLiteral("qo_menu_tree"));
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setIconSize(QSize(qtcomponents::kIconSize, qtcomponents::kIconSize));
  tree_->setFocusPolicy(Qt::NoFocus);  // the control's widget takes the keys
  setFocusPolicy(Qt::StrongFocus);
  QObject::connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it, int) {
    if (syncing_ || !model_ || !it) return;
    const std::string key = qtforms::latin1(it->data(0, Qt::UserRole).toString());
    model_->Choose(key);
  });
  QObject::connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* it) {
    if (syncing_ || !model_) return;
    const auto* n = model_->node(qtforms::latin1(it->data(0, Qt::UserRole).toString()));
    if (n && !n->expanded) model_->Choose(n->key);
  });
  QObject::connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* it) {
    if (syncing_ || !model_) return;
    const auto* n = model_->node(qtforms::latin1(it->data(0, Qt::UserRole).toString()));
    if (n && n->expanded) model_->Choose(n->key);
  });
  model.on_change = [this] { sync(); };
  if (window) window->installEventFilter(this);
  sync();
}

QtTreeMenu::~QtTreeMenu() {
  if (model_) model_->on_change = nullptr;
}

QTreeWidgetItem* QtTreeMenu::item(std::string_view key) const {
  auto it = items_.find(std::string(key));
  return it == items_.end() ? nullptr : it->second;
}

void QtTreeMenu::sync() {
  if (!model_) return;
  syncing_ = true;
  const menu::QOTViewc& m = *model_;
  QFont f(qtforms::qs(m.FontName));
  f.setPixelSize(static_cast<int>(m.FontSize * 4 / 3));
  title_->setFont(f);
  tree_->setFont(f);
  title_->setText(qtforms::qs(m.title()));
  title_->setFixedHeight(m.HeightTitle);
  QPalette p = tree_->palette();
  p.setColor(QPalette::Base, colour(m.BackColor));
  p.setColor(QPalette::Text, colour(m.ForeColor));
  tree_->setPalette(p);
  tree_->setIndentation(m.OffsetOption);
  // The options as the model holds them, built again when they changed.
  bool same = items_.size() == m.nodes().size();
  for (const auto& n : m.nodes()) same = same && items_.count(n.key);
  if (!same) {
    tree_->clear();
    items_.clear();
    for (const menu::TreeMenuNode& n : m.nodes()) {
      QTreeWidgetItem* parent = n.parent.empty() ? nullptr : item(n.parent);
      auto* it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
      it->setText(0, qtforms::qs(n.text));
      it->setData(0, Qt::UserRole, qtforms::qs(n.key));
      it->setSizeHint(0, QSize(0, m.HeightOption));
      items_[n.key] = it;
    }
  }
  for (const menu::TreeMenuNode& n : m.nodes()) {
    QTreeWidgetItem* it = items_[n.key];
    it->setIcon(0, picture(n.submenu && n.expanded ? n.expanded_image : n.image));
    it->setExpanded(n.expanded);
  }
  if (QTreeWidgetItem* cur = item(m.current())) {
    tree_->setCurrentItem(cur);
    tree_->scrollToItem(cur);
  }
  setVisible(m.loaded());
  syncing_ = false;
  fill_window();
}

void QtTreeMenu::fill_window() {
  if (QWidget* w = parentWidget()) setGeometry(0, 0, w->width(), w->height());
}

bool QtTreeMenu::eventFilter(QObject* watched, QEvent* e) {
  if (watched == parentWidget() && e->type() == QEvent::Resize) {
    const QSize s = static_cast<QResizeEvent*>(e)->size();
    setGeometry(0, 0, s.width(), s.height());
    if (model_) {
      model_->Width = s.width();
      model_->Height = s.height();
    }
  }
  return QWidget::eventFilter(watched, e);
}

void register_tree_menu_widget() {
  qtforms::register_control_widget("QOTViewc", [](forms::QOControl& c, QWidget* window) -> QWidget* {
    auto* tv = dynamic_cast<menu::QOTViewControl*>(&c);
    if (!tv) return nullptr;
    return new QtTreeMenu(tv->tree(), window);
  });
}

}  // namespace vt::qtmenu

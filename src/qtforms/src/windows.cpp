#include "vt/qtforms/windows.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>

#include <algorithm>

#include "vt/latin1.h"
#include "vt/qtforms/host.h"
#include "vt/qtforms/toolbutton.h"

namespace vt::qtforms {

// ---- Form toolbar -------------------------------------------------------------------

QtFrmToolBar::QtFrmToolBar(forms::QOFrmToolBar& model, QMainWindow* window)
    : QToolBar(qs(model.Caption), window), model_(&model) {
  setObjectName(QStringLiteral("QOFrmToolBar"));
  setMovable(false);
  setFloatable(false);
  setIconSize(QSize(22, 22));
  if (window) window->addToolBar(Qt::TopToolBarArea, this);
  // The tool buttons' hover effect needs the application window's watcher.
  (void)QtMouseOutWatcher::of(window ? static_cast<QWidget*>(window) : this);
  model.on_change = [this] { sync(); };
  model.on_destroy = [this] {
    model_ = nullptr;
    hide();
    deleteLater();
  };
  sync();
}

QtFrmToolBar::~QtFrmToolBar() {
  if (model_) {
    model_->on_change = nullptr;
    model_->on_destroy = nullptr;
  }
}

QAction* QtFrmToolBar::member_action(std::string_view name) const {
  for (const Item& i : items_)
    if (vt::iequals(i.member.name, name)) return i.action;
  return nullptr;
}

QOToolButton* QtFrmToolBar::member_button(std::string_view name) const {
  for (const Item& i : items_)
    if (vt::iequals(i.member.name, name)) return i.button;
  return nullptr;
}

QOSeparator* QtFrmToolBar::member_separator(std::string_view name) const {
  for (const Item& i : items_)
    if (vt::iequals(i.member.name, name)) return i.separator;
  return nullptr;
}

void QtFrmToolBar::sync() {
  if (!model_) return;
  const auto& members = model_->members();
  // The same members as drawn (visibility aside): only the states change.
  auto same = [](const forms::ToolBarMember& a, const forms::ToolBarMember& b) {
    return a.name == b.name && a.kind == b.kind && a.picture == b.picture && a.tooltip == b.tooltip &&
           a.command == b.command;
  };
  bool rebuild = members.size() != items_.size();
  for (std::size_t i = 0; !rebuild && i < members.size(); ++i) rebuild = !same(members[i], items_[i].member);
  if (rebuild) {
    for (Item& i : items_) {
      removeAction(i.action);
      if (i.button) i.button->deleteLater();
      else if (i.separator) i.separator->deleteLater();
      else i.action->deleteLater();
    }
    items_.clear();
    for (const forms::ToolBarMember& m : members) {
      Item it;
      it.member = m;
      if (m.kind == forms::ToolBarMember::Kind::Separator) {
        auto* sep = new QOSeparator(this);
        sep->setObjectName(qs(m.name));
        it.separator = sep;
        it.action = addWidget(sep);
      } else {
        auto* b = new QOToolButton(this);
        b->setObjectName(qs(m.name));
        b->Init(m.picture, m.tooltip, m.enabled, m.command);
        const std::string name = m.name;
        // After the click is through: the handler may change the toolbar.
        // (The button is the toolbar's child: the toolbar outlives it, and
        // a call queued on a toolbar that goes away is dropped.)
        b->on_click = [this, name] {
          QMetaObject::invokeMethod(
              this,
              [this, name] {
                if (forms::QOFrmToolBar* model = model_) (void)model->Click(name);
              },
              Qt::QueuedConnection);
        };
        it.button = b;
        it.action = addWidget(b);
      }
      it.action->setObjectName(qs(m.name));
      items_.push_back(std::move(it));
    }
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    Item& it = items_[i];
    it.member = members[i];
    it.action->setVisible(members[i].visible);
    it.action->setEnabled(members[i].enabled || members[i].kind == forms::ToolBarMember::Kind::Separator);
    if (it.button) it.button->setEnabled(members[i].enabled);
  }
  setWindowTitle(qs(model_->Caption));
  setVisible(model_->visible());
}

// ---- Windows ---------------------------------------------------------------------------

QtFormWindows::QtFormWindows(QMainWindow* main) : main_(main) {}

QtFormWindows::~QtFormWindows() = default;

std::unique_ptr<forms::FormHost> QtFormWindows::make_host(forms::QOForm& form) {
  auto h = std::make_unique<QtFormHost>(form, main_);
  h->create();
  return h;
}

void QtFormWindows::read_events() { qtforms::read_events(); }

void QtFormWindows::clear_events() { qtforms::clear_events(); }

void QtFormWindows::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(
      qApp, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

void QtFormWindows::schedule_exit() { schedule_application_exit(); }

int QtFormWindows::popup_menu(const std::vector<std::string>& entries) {
  if (entries.empty()) return -1;
  QMenu m(QApplication::activeWindow() ? QApplication::activeWindow() : main_);
  m.setObjectName(QStringLiteral("qo_shortcut_menu"));
  std::vector<QAction*> actions;
  actions.reserve(entries.size());
  for (const std::string& e : entries) actions.push_back(m.addAction(qs(e)));
  if (popup_hook) {
    // Chosen by the test through the keyboard, as a user would.
    QTimer::singleShot(0, &m, [this, &m] {
      QAction* a = popup_hook(m);
      if (!a) {
        m.close();
        return;
      }
      m.setActiveAction(a);
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(&m, &press);
    });
  }
  QAction* chosen = m.exec(QCursor::pos());
  auto it = std::find(actions.begin(), actions.end(), chosen);
  return it == actions.end() ? -1 : static_cast<int>(it - actions.begin());
}

void QtFormWindows::attach_toolbar(forms::QOFrmToolBar& toolbar) {
  if (toolbar_of(toolbar)) return;
  toolbars_.emplace_back(new QtFrmToolBar(toolbar, main_));
}

QtFrmToolBar* QtFormWindows::toolbar_of(const forms::QOFrmToolBar& toolbar) const {
  for (const QPointer<QtFrmToolBar>& t : toolbars_)
    if (QtFrmToolBar* p = t.data(); p && p->model() == &toolbar) return p;
  return nullptr;
}

}  // namespace vt::qtforms

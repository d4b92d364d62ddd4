#include "vt/qtforms/menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "vt/forms/menu.h"
#include "vt/latin1.h"
#include "vt/qtforms/host.h"

namespace vt::qtforms {

namespace {

// The run time's hot-key marker "\<" becomes Qt's "&".
QString prompt_text(const std::string& prompt) {
  QString t = qs(prompt);
  t.replace(QStringLiteral("&"), QStringLiteral("&&"));
  t.replace(QStringLiteral("\\<"), QStringLiteral("&"));
  return t;
}

QKeySequence shortcut(const std::string& label) {
  if (label.empty()) return {};
  std::string s = vt::lower(label);
  if (!s.empty()) s[0] = vt::upper(s[0]);
  auto plus = s.find('+');
  if (plus != std::string::npos && plus + 1 < s.size()) s[plus + 1] = vt::upper(s[plus + 1]);
  return QKeySequence(qs(s));
}

}  // namespace

QtSystemMenu::QtSystemMenu(forms::SystemMenu& menu, QMenuBar* bar) : QObject(bar), menu_(menu), bar_(bar) {
  menu_.on_change = [this] { render(); };
  render();
}

QtSystemMenu::~QtSystemMenu() { menu_.on_change = nullptr; }

void QtSystemMenu::render() {
  bar_->clear();
  bar_->setVisible(menu_.on());
  for (const forms::MenuPad& pad : menu_.pads()) {
    QMenu* m = bar_->addMenu(prompt_text(pad.prompt));
    m->setObjectName(qs(pad.name));
    m->setEnabled(pad.enabled);
    const forms::MenuPopup* popup = menu_.popup(pad.popup);
    if (!popup) continue;
    for (const forms::MenuBar& b : popup->bars) {
      if (b.separator) {
        m->addSeparator();
        continue;
      }
      QAction* a = m->addAction(prompt_text(b.prompt));
      a->setEnabled(b.enabled);
      a->setCheckable(b.checked);
      a->setChecked(b.checked);
      a->setShortcut(shortcut(b.shortcut));
      const std::string name = popup->name;
      const int n = b.number;
      QObject::connect(
          a, &QAction::triggered, this, [this, name, n] { (void)menu_.choose(name, n); }, Qt::QueuedConnection);
    }
  }
}

}  // namespace vt::qtforms

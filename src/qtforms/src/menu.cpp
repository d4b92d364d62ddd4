/*
 * Mirrors the core's system menu onto a Qt menu bar and translates key labels to Qt key sequences
 * and back. The core's menu object stays the source: its change hook rebuilds the whole bar, and a
 * triggered bar is reported back through choose() instead of being acted on here. Object names and
 * a dynamic property on the Qt objects carry what later lookups need. The rows read back at the
 * end come from the live Qt actions, not from the core.
 */
#include "vt/qtforms/menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <utility>

#include "vt/latin1.h"
#include "vt/qtforms/host.h"

namespace vt::qtforms {

namespace {

// Key names of the run time and of Qt.
const std::pair<const char*, Qt::Key> kNamedKeys[] = {
    {"ENTER", Qt::Key_Return},    {"ESC", Qt::Key_Escape},       {"TAB", Qt::Key_Tab},
    {"BACKTAB", Qt::Key_Backtab}, {"UPARROW", Qt::Key_Up},       {"DNARROW", Qt::Key_Down},
    {"LEFTARROW", Qt::Key_Left},  {"RIGHTARROW", Qt::Key_Right}, {"PGUP", Qt::Key_PageUp},
    {"PGDN", Qt::Key_PageDown},   {"HOME", Qt::Key_Home},        {"END", Qt::Key_End},
    {"DEL", Qt::Key_Delete},      {"INS", Qt::Key_Insert},       {"BACKSPACE", Qt::Key_Backspace},
    {"SPACEBAR", Qt::Key_Space},
};

QString action_text(const std::string& prompt) { return qs(forms::display_text(prompt)); }

}  // namespace

// Strips the modifiers, then matches what is left as a function key, a single letter or digit, or
// a named key. Each prefix is tried once in the order below, so CTRL+ has to precede ALT+ and
// SHIFT+ in the normalized label. A remainder that names no key gives an empty sequence.
QKeySequence key_sequence(std::string_view label) {
  const std::string norm = forms::normalize_key_label(label);
  if (norm.empty()) return {};
  Qt::KeyboardModifiers mods;
  std::string rest = norm;
  for (const auto& [prefix, mod] : {std::pair<const char*, Qt::KeyboardModifier>{"CTRL+", Qt::ControlModifier},
                                    {"ALT+", Qt::AltModifier},
                                    {"SHIFT+", Qt::ShiftModifier}}) {
    const std::string p = prefix;
    if (rest.rfind(p, 0) == 0) {
      mods |= mod;
      rest = rest.substr(p.size());
    }
  }
  Qt::Key key = Qt::Key_unknown;
  // Two characters at least, so a plain "F" falls through to the letter case. "F5" gives n = 5 and
  // Key_F1 + 4; "F13" stays unknown.
  if (rest.size() >= 2 && rest[0] == 'F' && std::all_of(rest.begin() + 1, rest.end(), vt::is_digit)) {
    const int n = std::atoi(rest.c_str() + 1);
    if (n >= 1 && n <= 12) key = static_cast<Qt::Key>(Qt::Key_F1 + n - 1);
  } else if (rest.size() == 1) {
    const char c = rest[0];
    // Qt's codes for A-Z and 0-9 equal their ASCII values, hence the cast.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key = static_cast<Qt::Key>(c);
  } else {
    for (const auto& [name, k] : kNamedKeys)
      if (rest == name) key = k;
  }
  if (key == Qt::Key_unknown) return {};
  return QKeySequence(QKeyCombination(mods, key));
}

// Reads only the first chord of the sequence. Modifiers come out in the order key_sequence()
// strips them: Ctrl+Shift+F5 becomes "CTRL+SHIFT+F5".
std::string key_label(const QKeySequence& seq) {
  if (seq.isEmpty()) return {};
  const QKeyCombination kc = seq[0];
  std::string out;
  if (kc.keyboardModifiers() & Qt::ControlModifier) out += "CTRL+";
  if (kc.keyboardModifiers() & Qt::AltModifier) out += "ALT+";
  if (kc.keyboardModifiers() & Qt::ShiftModifier) out += "SHIFT+";
  const Qt::Key k = kc.key();
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return out + "F" + std::to_string(k - Qt::Key_F1 + 1);
  if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return out + static_cast<char>(k);
  for (const auto& [name, key] : kNamedKeys)
    if (key == k) return out + name;
  return out + vt::upper(seq.toString(QKeySequence::PortableText).toStdString());
}

QtSystemMenu::QtSystemMenu(forms::SystemMenu& menu, QMenuBar* bar) : QObject(bar), menu_(menu), bar_(bar) {
  menu_.on_change = [this] { render(); };
  menu_.on_open_pad = [this](const std::string& pad) { open_pad(pad); };
  render();
}

// The hooks capture this, so a change in the core after destruction would otherwise call a dead
// object.
QtSystemMenu::~QtSystemMenu() {
  menu_.on_change = nullptr;
  menu_.on_open_pad = nullptr;
}

// Never returns null: an unknown popup or a cycle gives an empty menu. seen holds the path from
// the pad down to here, not every popup visited.
QMenu* QtSystemMenu::build_popup(const std::string& name, QWidget* parent, std::vector<std::string>& seen) {
  auto* m = new QMenu(parent);
  m->setObjectName(qs(name));
  const forms::MenuPopup* popup = menu_.popup(name);
  // A sub-menu that opens one of its own ancestors is drawn once.
  if (!popup || std::find(seen.begin(), seen.end(), name) != seen.end()) return m;
  seen.push_back(name);
  for (const forms::MenuBar& b : popup->bars) {
    if (b.separator) {
      m->addSeparator();
      continue;
    }
    QAction* a = m->addAction(action_text(b.prompt));
    a->setEnabled(b.enabled);
    // Checkable has to be set first, as Qt ignores setChecked() on an action that is not
    // checkable.
    a->setCheckable(b.checked);
    a->setChecked(b.checked);
    if (!b.submenu.empty()) {
      a->setMenu(build_popup(b.submenu, m, seen));
      continue;
    }
    // Shown beside the bar and working while the application window is
    // active; in the forms' windows the core dispatches the keys itself.
    a->setShortcut(key_sequence(b.shortcut));
    a->setShortcutContext(Qt::WindowShortcut);
    // The name and number are copied because the action may fire after the core's popup data has
    // changed. The queued connection lets Qt finish the trigger before choose() runs, which
    // matters if that leads to render() discarding this menu.
    const std::string pop = popup->name;
    const int n = b.number;
    QObject::connect(
        a, &QAction::triggered, this, [this, pop, n] { (void)menu_.choose(pop, n); }, Qt::QueuedConnection);
  }
  // Leaves the path again, so sibling bars may open the same popup.
  seen.pop_back();
  return m;
}

void QtSystemMenu::render() {
  bar_->clear();
  // Clearing the bar drops only its actions; the menus are still its children. Deletion is
  // deferred because a menu may still be handling an event, and sub-menus go with their parent
  // menu.
  for (const QPointer<QMenu>& old : menus_)
    if (old) old->deleteLater();
  menus_.clear();
  bar_->setVisible(menu_.on());
  for (const forms::MenuPad& pad : menu_.pads()) {
    std::vector<std::string> seen;
    QMenu* m = pad.popup.empty() ? new QMenu(bar_) : build_popup(pad.popup, bar_, seen);
    m->setTitle(action_text(pad.prompt));
    // Replaces the popup name set by build_popup(); pad_menu() searches by pad name.
    m->setObjectName(qs(pad.name));
    m->menuAction()->setEnabled(pad.enabled);
    m->menuAction()->setObjectName(qs(pad.name));
    // Kept as a property, not a Qt shortcut, so Qt does not act on it; menu_rows() reads it back.
    m->menuAction()->setProperty("vt_key", qs(forms::normalize_key_label(pad.shortcut)));
    bar_->addMenu(m);
    menus_.push_back(m);
  }
}

QMenu* QtSystemMenu::pad_menu(std::string_view pad) const {
  const QString name = qs(vt::upper(vt::alltrim(pad)));
  for (const QPointer<QMenu>& m : menus_)
    if (m && m->objectName() == name) return m;
  return nullptr;
}

void QtSystemMenu::open_pad(const std::string& pad) {
  QMenu* m = pad_menu(pad);
  if (!m || !m->menuAction()->isEnabled() || !bar_->isVisible()) return;
  const QRect r = bar_->actionGeometry(m->menuAction());
  m->popup(bar_->mapToGlobal(r.bottomLeft()));
}

// Flattens the tree depth first, each row directly before its children. Bars under a pad have
// depth 1, those of a sub-menu 2. Hidden actions are skipped along with their sub-menus.
std::vector<forms::MenuRow> menu_rows(const QMenuBar* bar) {
  std::vector<forms::MenuRow> out;
  // The lambda receives itself as an argument, since it cannot name itself while its type is being
  // deduced.
  auto walk = [&](auto& self, const QMenu* m, int depth) -> void {
    for (const QAction* a : m->actions()) {
      if (!a->isVisible()) continue;
      forms::MenuRow r;
      r.depth = depth;
      if (a->isSeparator()) {
        r.text = "-";
        r.enabled = false;
      } else {
        r.text = latin1(a->text());
        r.enabled = a->isEnabled();
        r.checked = a->isChecked();
        r.shortcut = key_label(a->shortcut());
      }
      out.push_back(r);
      if (a->menu()) self(self, a->menu(), depth + 1);
    }
  };
  for (const QAction* a : bar->actions()) {
    if (!a->isVisible()) continue;
    forms::MenuRow r;
    r.text = latin1(a->text());
    r.enabled = a->isEnabled();
    r.shortcut = latin1(a->property("vt_key").toString());
    out.push_back(r);
    if (a->menu()) walk(walk, a->menu(), 1);
  }
  return out;
}

}  // namespace vt::qtforms

/*
 * Connects the toolkit-independent components to their Qt implementations. install_views registers
 * the progress view factory, timers, key poster, tool windows, screen resolution and icon
 * provider. The timers wrap QTimer, and posted keys become Qt key events sent from the event loop.
 * The QApplication should exist before the call, since the screen is read at once.
 */
#include "vt/qtcomponents/install.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <map>

#include "vt/components/kelui.h"
#include "vt/qtcomponents/images.h"
#include "vt/qtcomponents/progresswindow.h"
#include "vt/qtcomponents/toolwindows.h"
#include "vt/qtforms/icons.h"

namespace vt::qtcomponents {
namespace {

class QtTimer : public forms::Timer {
 public:
  explicit QtTimer(std::function<void()> tick) { QObject::connect(&t_, &QTimer::timeout, std::move(tick)); }
  void set_interval(int ms) override { t_.setInterval(ms); }
  int interval() const override { return t_.interval(); }
  void set_enabled(bool on) override {
    // A QTimer with interval zero would fire on each pass of the event loop, so enabling without a
    // positive interval stops it instead.
    if (on && t_.interval() > 0) t_.start();
    else t_.stop();
  }
  bool enabled() const override { return t_.isActive(); }

 private:
  QTimer t_;
};

class QtTimerService : public forms::TimerService {
 public:
  std::unique_ptr<forms::Timer> create(std::function<void()> tick) override {
    return std::make_unique<QtTimer>(std::move(tick));
  }
};

// The Qt key of a run-time key label.
int qt_key(const std::string& name) {
  static const std::map<std::string, int> keys = {
      {"ENTER", Qt::Key_Return},   {"TAB", Qt::Key_Tab},          {"BACKTAB", Qt::Key_Backtab},
      {"ESC", Qt::Key_Escape},     {"UPARROW", Qt::Key_Up},       {"DNARROW", Qt::Key_Down},
      {"LEFTARROW", Qt::Key_Left}, {"RIGHTARROW", Qt::Key_Right}, {"HOME", Qt::Key_Home},
      {"END", Qt::Key_End},        {"PGUP", Qt::Key_PageUp},      {"PGDN", Qt::Key_PageDown},
      {"DEL", Qt::Key_Delete},     {"INS", Qt::Key_Insert},       {"BACKSPACE", Qt::Key_Backspace},
      {"SPACEBAR", Qt::Key_Space},
  };
  if (auto it = keys.find(name); it != keys.end()) return it->second;
  // Function keys of one or two digits: "F5" becomes Key_F1 + 5 - 1. A lone "F" is too short and
  // falls through to the letters.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' &&
      name.find_first_not_of("0123456789", 1) == std::string::npos)
    return Qt::Key_F1 + std::atoi(name.c_str() + 1) - 1;
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return Qt::Key_A + (name[0] - 'A');
  // Zero means no such key, and deliver drops it.
  return 0;
}

// Types keys into whatever has the focus when each one is delivered.
class QtTypist : public KeyPoster {
 public:
  void post(const std::vector<forms::KeyEvent>& keys) override {
    // Each key waits for its own turn of the event loop, so post returns before any is delivered.
    // A key that opens a dialog lets the next one go to that dialog.
    for (const auto& k : keys) QTimer::singleShot(0, qApp, [k] { deliver(k); });
  }

 private:
  static void deliver(const forms::KeyEvent& k) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    if (!target) return;
    Qt::KeyboardModifiers mods;
    std::string name = k.label;
    // Strips the prefixes to get the bare name, "CTRL+F5" to "F5"; the modifiers themselves come
    // from k.mods.
    for (const char* p : {"CTRL+", "ALT+", "SHIFT+"})
      while (name.rfind(p, 0) == 0) name = name.substr(std::string(p).size());
    if (k.mods & forms::kCtrl) mods |= Qt::ControlModifier;
    if (k.mods & forms::kAlt) mods |= Qt::AltModifier;
    if (k.mods & forms::kShift) mods |= Qt::ShiftModifier;
    int key = 0;
    QString text;
    // True for a plain Latin-1 character, which is sent with its text. Code 97 gives the text "a"
    // and key 65, Qt::Key_A. A longer label such as "HOME" marks a named key even when its code
    // lies in this range.
    const bool typed = k.mods == 0 && k.code >= 32 && k.code <= 255 && k.code != 127 &&
                       (k.label.empty() || k.label.size() == 1 || k.label == "SPACEBAR");
    if (typed) {
      const QChar c = QChar::fromLatin1(static_cast<char>(k.code));
      text = QString(c);
      key = c.toUpper().unicode();
    } else {
      key = qt_key(name);
      if (name == "BACKTAB") mods |= Qt::ShiftModifier;
      if (key == Qt::Key_Return) text = QStringLiteral("\r");
      if (key == Qt::Key_Tab) text = QStringLiteral("\t");
    }
    if (key == 0) return;
    // The press may destroy the widget, for instance by closing its window; the release is then
    // left out.
    QPointer<QWidget> w(target);
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w.data(), &press);
    if (!w) return;
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w.data(), &release);
  }
};

}  // namespace

void install_views() {
  set_progress_view_factory([]() -> std::unique_ptr<ProgressView> { return std::make_unique<QtProgressView>(); });
  // Static, because the services are handed over by address and must outlive this call.
  static QtTimerService timers;
  static QtTypist typist;
  static QtToolWindows tools;
  set_timer_service(&timers);
  set_key_poster(&typist);
  set_tool_windows(&tools);
  if (const QScreen* s = QGuiApplication::primaryScreen())
    set_screen_dpi(s->logicalDotsPerInchX(), s->logicalDotsPerInchY());
  // The forms' list boxes show the shared icon list's pictures by key.
  qtforms::set_icon_provider([](std::string_view key) { return icon(key); });
}

}  // namespace vt::qtcomponents

#include "onscreen.h"

#include "vt/qtui/qtui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace vt::qtui {
namespace {

constexpr int kPollMs = 10;
// How long an exposed window may wait for its activation.
constexpr int kActivationMs = 500;
// How long anything waits at all.
constexpr int kBoundMs = 5000;

bool exposed(const QWidget& w) {
  const QWindow* h = w.windowHandle();
  return w.isVisible() && h && h->isExposed();
}

}  // namespace

bool interactive_platform() {
  const QString platform = QGuiApplication::platformName();
  return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

void wait_on_screen(QWidget& window) {
  // What runs meanwhile may hide the window again, or delete it.
  const QPointer<QWidget> w(&window);
  QElapsedTimer since, since_exposed;
  since.start();
  while (since.elapsed() < kBoundMs) {
    const QWidget* p = w.data();
    if (!p || !p->isVisible()) return;
    const bool on = exposed(*p);
    if (on && !since_exposed.isValid()) since_exposed.start();
    if (on && (QApplication::activeWindow() == p || since_exposed.elapsed() >= kActivationMs)) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, kPollMs);
    QThread::msleep(1);
  }
}

void when_on_screen(QWidget& window, std::function<void()> fn) {
  // The timer is the window's child: it goes with the window.
  auto* poll = new QTimer(&window);
  poll->setInterval(kPollMs);
  auto since = std::make_shared<QElapsedTimer>();
  auto since_exposed = std::make_shared<QElapsedTimer>();
  since->start();
  auto job = std::make_shared<std::function<void()>>(std::move(fn));
  QObject::connect(poll, &QTimer::timeout, &window, [poll, since, since_exposed, w = &window, job] {
    const bool on = exposed(*w);
    if (on && !since_exposed->isValid()) since_exposed->start();
    const bool active = QApplication::activeWindow() == w;
    const bool ready =
        (on && active) || (on && since_exposed->elapsed() >= kActivationMs) || since->elapsed() >= kBoundMs;
    if (!ready) return;
    poll->stop();
    // The job may run an event loop of its own: it is kept alive here, not
    // by the timer's connection.
    const std::shared_ptr<std::function<void()>> keep = job;
    poll->deleteLater();
    (*keep)();
  });
  poll->start();
}

// Asks for the window's activation, and asks again for a moment while no
// window of the program is active: when a window goes away, a window
// manager may leave the focus nowhere, and it ignores a request stamped
// with an older time than its own choice (the first request brings the
// program's clock up to date).  Nothing is asked once another window is
// active (the user or the program went there).
void activate_window(QWidget& w) {
  constexpr int kTries = 20, kEveryMs = 50;
  w.activateWindow();
  auto* t = new QTimer(&w);
  t->setInterval(kEveryMs);
  QObject::connect(t, &QTimer::timeout, &w, [t, &w, n = 0]() mutable {
    QWidget* active = QApplication::activeWindow();
    if (active || !w.isVisible() || ++n >= kTries) {
      t->stop();
      t->deleteLater();
      return;
    }
    w.activateWindow();
  });
  t->start();
}

}  // namespace vt::qtui

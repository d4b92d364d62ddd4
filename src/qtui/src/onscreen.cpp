#include "onscreen.h"

#include <QApplication>
#include <QElapsedTimer>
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

}  // namespace vt::qtui

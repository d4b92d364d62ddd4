#include "vt/qtcomponents/progresswindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

#include "vt/qtforms/host.h"

namespace vt::qtcomponents {
namespace {

// A dialog-kind window (window managers give those no minimize or maximize
// button) with a title bar only; the user cannot close it: the program does.
class Window : public QWidget {
 public:
  explicit Window(QWidget* owner) : QWidget(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {}

 protected:
  void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

}  // namespace

struct QtProgressView::Impl {
  QPointer<QWidget> window;
  QProgressBar* bar = nullptr;
  bool placed = false;
};

QtProgressView::QtProgressView() : d_(std::make_unique<Impl>()) {
  // A transient window of the active one, so that the window manager keeps
  // it in front of the program's window.
  QWidget* owner = QApplication::activeWindow();
  auto* w = new Window(owner);
  w->setObjectName(QStringLiteral("barra_de_progreso"));
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(12, 12, 12, 12);
  d_->bar = new QProgressBar(w);
  d_->bar->setObjectName(QStringLiteral("barra"));
  d_->bar->setRange(0, 100);
  d_->bar->setTextVisible(false);
  layout->addWidget(d_->bar);
  w->setFixedSize(320, 56);  // nothing to gain from another size
  d_->window = w;
}

QtProgressView::~QtProgressView() { delete d_->window.data(); }

QWidget* QtProgressView::window() const { return d_->window; }
QProgressBar* QtProgressView::bar() const { return d_->bar; }

void QtProgressView::update(const ProgressState& s) {
  QWidget* w = d_->window;
  if (!w) return;
  w->setWindowTitle(qtforms::qs(s.title));
  const int max = static_cast<int>(std::lround(s.max));
  d_->bar->setRange(0, max > 0 ? max : 1);
  d_->bar->setValue(std::clamp(static_cast<int>(std::lround(s.value)), 0, d_->bar->maximum()));
  if (s.visible && !w->isVisible()) {
    if (!d_->placed) {
      const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
      if (screen) w->move(screen->availableGeometry().center() - w->rect().center());
      d_->placed = true;
    }
    w->show();
    w->raise();
  } else if (!s.visible && w->isVisible()) {
    w->hide();
  }
  if (w->isVisible()) {
    d_->bar->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

}  // namespace vt::qtcomponents

#include "vt/qtforms/toolbutton.h"

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QVariant>

#include "vt/latin1.h"
#include "vt/messages/messages.h"
#include "vt/qtforms/host.h"
#include "vt/registry.h"

namespace vt::qtforms {

// ---- Watcher ---------------------------------------------------------------------

QtMouseOutWatcher::QtMouseOutWatcher(QWidget* main_window) : QObject(main_window) {
  setObjectName(QStringLiteral("IsMouseOut"));
  timer_.setInterval(forms::ismouseout::kInterval);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  model_.on_enabled = [this](bool on) {
    if (on) timer_.start();
    else timer_.stop();
  };
}

QtMouseOutWatcher* QtMouseOutWatcher::of(QWidget* any) {
  QWidget* top = any ? any->window() : nullptr;
  if (!top) return nullptr;
  if (auto* w = top->findChild<QtMouseOutWatcher*>(QStringLiteral("IsMouseOut"), Qt::FindDirectChildrenOnly)) return w;
  return new QtMouseOutWatcher(top);
}

void QtMouseOutWatcher::tick() {
  auto* sense = dynamic_cast<QOSense*>(model_.ToCheck());
  if (!sense) {
    model_.tick(false);
    return;
  }
  const QPoint p = cursor_pos ? cursor_pos() : QCursor::pos();
  const QRect r(sense->mapToGlobal(QPoint(0, 0)), sense->size());
  model_.tick(sense->isVisible() && r.contains(p));
}

// ---- Sensor ------------------------------------------------------------------------

QOSense::QOSense(QOToolButton* button) : QWidget(button), button_(button) {
  setToolTip(QStringLiteral("tooltip!"));
  setMouseTracking(true);
  setAttribute(Qt::WA_NoSystemBackground);
}

QOSense::~QOSense() {
  if (auto* w = QtMouseOutWatcher::of(this)) w->forget(this);
}

void QOSense::Init(std::string_view tooltip, std::string_view program) {
  show();
  setToolTip(qs(tooltip));
  qo_ToRun = std::string(program);
  resize(24, 24);
}

std::string QOSense::watch_name() const { return latin1(button_->objectName()) + "." + latin1(objectName()); }

void QOSense::OnMouseOut() {
  button_->set_look(forms::ButtonLook::Flat);
  button_->show();
}

void QOSense::mouseMoveEvent(QMouseEvent* e) {
  if (auto* w = QtMouseOutWatcher::of(this)) w->CheckForMe(this);
  if (!(e->buttons() & Qt::LeftButton)) {
    button_->set_look(forms::ButtonLook::Raised);
    button_->setLineWidth(1);
    button_->show();
  }
}

void QOSense::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    button_->set_look(forms::ButtonLook::Sunken);
    button_->show();
  } else if (e->button() == Qt::RightButton) {
    if (button_->on_right_click) button_->on_right_click();
  }
}

void QOSense::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  if (rect().contains(e->position().toPoint())) button_->run_handler();
}

// ---- Separator -------------------------------------------------------------------------

QOSeparator::QOSeparator(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::VLine | QFrame::Sunken);
  setFixedSize(kWidth, 24);
}

// ---- Tool button ---------------------------------------------------------------------

QOToolButton::QOToolButton(QWidget* parent) : QFrame(parent), image_(new QLabel(this)) {
  image_->setObjectName(QStringLiteral("Image1"));
  image_->setGeometry(2, 2, 20, 20);
  image_->setScaledContents(true);
  resize(24, 24);
  set_look(forms::ButtonLook::Flat);
  hide();
}

void QOToolButton::Init(std::string_view picture, std::string_view tooltip, bool enabled, std::string_view program) {
  (void)enabled;
  image_->setPixmap(picture.empty() ? QPixmap() : QPixmap(qs(picture)));
  sense_ = new QOSense(this);
  sense_->setObjectName(qs(program));
  sense_->Init(tooltip, program);
  sense_->raise();
  show();
}

void QOToolButton::SetDisabled() {
  for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->hide();
  hide();
}

void QOToolButton::set_look(forms::ButtonLook look) {
  look_ = look;
  switch (look) {
    case forms::ButtonLook::Raised: setFrameStyle(QFrame::Panel | QFrame::Raised); break;
    case forms::ButtonLook::Sunken: setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
    case forms::ButtonLook::Flat: setFrameStyle(QFrame::NoFrame); break;
  }
}

void QOToolButton::run_handler() {
  if (on_click) {
    on_click();
    return;
  }
  std::string handler, program;
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    QVariant h = w->property("qo_tbar_hndlr");
    if (!h.isValid()) continue;
    handler = vt::alltrim(latin1(h.toString()));
    program = vt::alltrim(latin1(w->property("qo_tbar_prg").toString()));
    break;
  }
  Args args{Value(sense_ ? sense_->qo_ToRun : std::string())};
  const std::string qualified = program + "." + handler;
  auto r =
      !program.empty() && handlers().has(qualified) ? handlers().call(qualified, args) : handlers().call(handler, args);
  if (!r.ok()) qo_errmw(Value(r.error().message));
}

}  // namespace vt::qtforms

/*
 * Paints the recorded pages of a report in a Qt window, one at a time, and answers text measures
 * from Qt fonts. Buttons, keys and zoom all end in show_page(), which clamps the page number,
 * renders the page afresh into an image and brings the label and buttons up to date. The window
 * deletes itself when it closes, so the service watches it through a guarded pointer and must test
 * that before each use. install() hands both the service and the measures to the report library.
 */
#include "vt/qtreport/qtreport.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "vt/qtforms/host.h"

namespace vt::qtreport {
namespace {

// A size of zero or less becomes 8 points, since Qt does not accept such a point size.
QFont font_of(std::string_view family, double size, bool bold) {
  QFont f(qtforms::qs(family));
  f.setPointSizeF(size > 0 ? size : 8);
  f.setBold(bold);
  return f;
}

}  // namespace

double QtAskMetrics::text_units(std::string_view text, std::string_view font, double size, bool bold) const {
  const QFontMetricsF m(font_of(font, size, bold));
  const double avg = m.averageCharWidth();
  return avg > 0 ? m.horizontalAdvance(qtforms::qs(text)) / avg : 0;
}

double QtAskMetrics::avg_char_width(std::string_view font, double size, bool bold) const {
  return QFontMetricsF(font_of(font, size, bold)).averageCharWidth();
}

double QtAskMetrics::char_height(std::string_view font, double size, bool bold) const {
  return std::ceil(QFontMetricsF(font_of(font, size, bold)).height());
}

// ---- Preview -------------------------------------------------------------------------

PreviewWindow::PreviewWindow(std::shared_ptr<const report::RecordedPages> pages, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window), pages_(std::move(pages)) {
  setObjectName("qo_report_preview");
  setWindowTitle(title);
  // Closing destroys the window, which empties the QPointer in Holder; a plain pointer kept
  // elsewhere would dangle.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  prev_ = new QPushButton("Anterior", this);
  next_ = new QPushButton("Siguiente", this);
  where_ = new QLabel(this);
  where_->setObjectName("qo_preview_page");
  auto* zoom_in = new QPushButton("+", this);
  auto* zoom_out = new QPushButton("-", this);
  bar->addWidget(prev_);
  bar->addWidget(next_);
  bar->addWidget(where_, 1);
  bar->addWidget(zoom_out);
  bar->addWidget(zoom_in);
  layout->addLayout(bar);
  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignHCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  label_ = new QLabel(scroll_);
  label_->setObjectName("qo_preview_image");
  scroll_->setWidget(label_);
  layout->addWidget(scroll_, 1);
  QObject::connect(prev_, &QPushButton::clicked, this, [this] { show_page(page_ - 1); });
  QObject::connect(next_, &QPushButton::clicked, this, [this] { show_page(page_ + 1); });
  QObject::connect(zoom_in, &QPushButton::clicked, this, [this] { set_zoom(zoom_ * 1.25); });
  QObject::connect(zoom_out, &QPushButton::clicked, this, [this] { set_zoom(zoom_ / 1.25); });
  resize(900, 1000);
  show_page(1);
}

PreviewWindow::~PreviewWindow() = default;

int PreviewWindow::pages() const { return pages_ ? pages_->count() : 0; }

QImage PreviewWindow::image() const { return label_->pixmap().toImage(); }

void PreviewWindow::show_page(int page) {
  if (pages() == 0) return;
  page_ = std::clamp(page, 1, pages());
  const report::PaperSize size = pages_->size(page_);
  // Page sizes count 72 to the inch and the screen 96: a page of 612 by 792 becomes 816 by 1056 at
  // zoom 1, and 1020 by 1320 at zoom 1.25. The lower bound of 1 keeps the image from being empty.
  const int w = std::max(1, static_cast<int>(size.width * 96 / 72 * zoom_));
  const int h = std::max(1, static_cast<int>(size.height * 96 / 72 * zoom_));
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  pages_->render(page_, w, h, reinterpret_cast<std::uint32_t*>(img.bits()), static_cast<int>(img.bytesPerLine()));
  label_->setPixmap(QPixmap::fromImage(img));
  // The scroll area leaves its widget's size alone, so the label must take the new page size
  // itself for the scroll bars to fit.
  label_->resize(w, h);
  where_->setText(QString("P\u00e1gina %1 de %2").arg(page_).arg(pages()));
  prev_->setEnabled(page_ > 1);
  next_->setEnabled(page_ < pages());
}

void PreviewWindow::set_zoom(double zoom) {
  // The buttons step by a factor of 1.25, so the seventh step up from 1 (about 4.77) stops at 4.
  // Stepping down from there gives 3.2, 2.56 and so on, not the earlier values.
  zoom_ = std::clamp(zoom, 0.25, 4.0);
  show_page(page_);
}

void PreviewWindow::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_PageDown: show_page(page_ + 1); return;
    case Qt::Key_PageUp: show_page(page_ - 1); return;
    case Qt::Key_Home: show_page(1); return;
    case Qt::Key_End: show_page(pages()); return;
    case Qt::Key_Escape: close(); return;
    default: QWidget::keyPressEvent(e);
  }
}

struct QtPreviewService::Holder {
  QPointer<PreviewWindow> window;
};

bool QtPreviewService::show(std::shared_ptr<const report::RecordedPages> pages, const std::string& title) {
  if (!holder_) holder_ = std::make_shared<Holder>();
  // One preview at a time: the old window closes before the holder is pointed at its successor.
  if (holder_->window) holder_->window->close();
  auto* w = new PreviewWindow(std::move(pages), qtforms::qs(title), parent_);
  holder_->window = w;
  w->show();
  w->raise();
  w->activateWindow();
  return true;
}

bool QtPreviewService::alive() const { return holder_ && holder_->window && holder_->window->isVisible(); }

void QtPreviewService::maximize() {
  if (alive()) holder_->window->showMaximized();
}

void QtPreviewService::normal() {
  if (alive()) holder_->window->showNormal();
}

void QtPreviewService::on_top() {
  if (!alive()) return;
  holder_->window->raise();
  holder_->window->activateWindow();
}

PreviewWindow* QtPreviewService::window() const { return holder_ ? holder_->window.data() : nullptr; }

void install(QWidget* parent) {
  // Created once and kept until the process ends, so the pointer given to the report library stays
  // valid; later calls just move the previews to another parent.
  static QtPreviewService* service = nullptr;
  if (!service) service = new QtPreviewService(parent);
  service->set_parent(parent);
  report::set_preview_service(service);
  report::set_default_ask_metrics(std::make_shared<QtAskMetrics>());
}

}  // namespace vt::qtreport

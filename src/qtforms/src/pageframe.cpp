// The Qt widget of the page frame: a tab bar of ours above a stack of page
// widgets.  The stock tab bar cannot give one tab a font of its own, and the
// active page's caption is bold, so the captions are drawn here.  A click
// on a tab goes to the core (CQOTab::TabClicked), which decides the page;
// the bar never changes pages by itself, and it takes no keys (Ctrl+Tab
// reaches the page through the focused control, before anything of Qt's).
#include <QFontMetrics>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QVBoxLayout>

#include <functional>

#include "vt/forms/pageframe.h"
#include "vt/qtforms/host.h"
#include "widgets.h"

namespace vt::qtforms::detail {
namespace {

using forms::CQOTab;
using forms::CQOTabPage;

class CaptionBar : public QTabBar {
 public:
  explicit CaptionBar(QWidget* parent) : QTabBar(parent) {
    setFocusPolicy(Qt::NoFocus);
    setDrawBase(true);
    setExpanding(false);
  }
  std::function<bool(int)> bold_of;
  std::function<void(int)> clicked;

 protected:
  QSize tabSizeHint(int index) const override {
    QSize s = QTabBar::tabSizeHint(index);
    QFont b = font();
    b.setBold(true);
    const QString t = tabText(index);
    s.setWidth(s.width() + QFontMetrics(b).horizontalAdvance(t) - QFontMetrics(font()).horizontalAdvance(t));
    return s;
  }
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    for (int i = 0; i < count(); ++i) {
      QStyleOptionTab opt;
      initStyleOption(&opt, i);
      const QString text = opt.text;
      opt.text.clear();
      p.drawControl(QStyle::CE_TabBarTabShape, opt);
      QFont f = font();
      f.setBold(bold_of && bold_of(i));
      p.setFont(f);
      p.drawText(tabRect(i), Qt::AlignCenter | Qt::TextShowMnemonic, text);
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    // The core chooses the page.
    if (e->button() == Qt::LeftButton && clicked) {
      const int i = tabAt(e->position().toPoint());
      if (i >= 0) clicked(i);
    }
    e->accept();
  }
  void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
  void wheelEvent(QWheelEvent* e) override { e->accept(); }
};

class FrameView : public WidgetView, public forms::PageFrameView {
 public:
  FrameView(QWidget* w, CaptionBar* bar, QStackedWidget* stack, CQOTab& t, Builder& b)
      : WidgetView(w), bar_(bar), stack_(stack), t_(t), b_(b) {}

  void page_added(int physical) override {
    CQOTabPage* p = t_.Page(physical);
    if (!p) return;
    auto* page = new QWidget;
    page->setObjectName(qs(p->name()));
    stack_->insertWidget(physical - 1, page);
    {
      Quiet q(*this);
      bar_->insertTab(physical - 1, qs(p->Caption));
    }
    for (const auto& c : p->controls()) (void)b_.build(*c, page);
  }
  void page_removing(int physical) override {
    CQOTabPage* p = t_.Page(physical);
    if (!p) return;
    for (const auto& c : p->controls()) b_.forget(*c);
    QWidget* page = stack_->widget(physical - 1);
    Quiet q(*this);
    stack_->removeWidget(page);
    bar_->removeTab(physical - 1);
    page->deleteLater();
  }
  void pages_changed() override {
    Quiet q(*this);
    // Controls the pages gained since (a grid's frame rectangles).
    for (int i = 1; i <= t_.PageCount(); ++i) {
      CQOTabPage* p = t_.Page(i);
      if (i <= bar_->count()) bar_->setTabText(i - 1, qs(p->Caption));
      if (QWidget* page = stack_->widget(i - 1))
        for (const auto& c : p->controls()) (void)b_.build(*c, page);
    }
    if (t_.ActivePhysical() >= 1) {
      bar_->setCurrentIndex(t_.ActivePhysical() - 1);
      stack_->setCurrentIndex(t_.ActivePhysical() - 1);
    }
    bar_->update();
  }
  void refresh() override {
    pages_changed();
    w_->update();
  }
  bool quiet() const { return quiet_; }

 private:
  struct Quiet {
    explicit Quiet(FrameView& v) : v_(v), old_(v.quiet_) { v_.quiet_ = true; }
    ~Quiet() { v_.quiet_ = old_; }
    FrameView& v_;
    bool old_;
  };
  CaptionBar* bar_;
  QStackedWidget* stack_;
  CQOTab& t_;
  Builder& b_;
  bool quiet_ = false;
};

}  // namespace

Made make_page_frame(Builder& b, forms::QOControl& c, QWidget* parent) {
  auto& t = static_cast<CQOTab&>(c);
  auto* w = new QWidget(parent);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new CaptionBar(w);
  auto* stack = new QStackedWidget(w);
  stack->setFrameShape(QFrame::StyledPanel);
  layout->addWidget(bar);
  layout->addWidget(stack, 1);
  auto view = std::make_unique<FrameView>(w, bar, stack, t, b);
  FrameView* v = view.get();
  bar->bold_of = [&t](int i) {
    CQOTabPage* p = t.Page(i + 1);
    return p && p->FontBold;
  };
  bar->clicked = [&b, &t, v](int i) {
    if (!b.released() && !v->quiet()) t.TabClicked(i + 1);
  };
  for (int i = 1; i <= t.PageCount(); ++i) v->page_added(i);
  v->pages_changed();
  return {w, std::move(view)};
}

}  // namespace vt::qtforms::detail

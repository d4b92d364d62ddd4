/*
 * Keeps one main window for the program and maps the run time's calls onto it: status texts, named
 * child windows, message boxes, key waits and common dialogs. Status calls only change the model
 * in Impl; changed() decides whether to paint now or let a timer do it, and apply() is the one
 * place that copies the model into the widgets. Many calls process events before they return, so
 * other program code may run inside them and state must be consistent by then. Boxes, dialogs and
 * key waits flush the pending status first. Closing the window or pressing Esc ends in the
 * usercancel flag of the run time, unless an installed callback takes it over.
 */
#include "vt/qtui/qtui.h"

#include "commondialogs.h"
#include "onscreen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "vt/context.h"
#include "vt/latin1.h"
#include "vt/settings.h"

namespace vt::qtui {
namespace {

QString qs(std::string_view latin1) {
  return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
}
std::string latin1(const QString& s) { return s.toLatin1().toStdString(); }
QColor qc(ui::Rgb c) { return QColor(c.r, c.g, c.b); }

// Pixels per column, and below per row. Until the run time has positive values, 6 by 13 stands in,
// so positions never collapse to zero.
double unit_x() { return rt().qosx > 0 ? rt().qosx : 6; }
double unit_y() { return rt().qosy > 0 ? rt().qosy : 13; }

// The drawings of qo_bordw on a widget, in window units.
void paint_drawings(QPainter& p, const std::vector<ui::Drawing>& drawings) {
  // Drawings keep their coordinates in rows and columns and are scaled at each paint: column 10 at
  // 6 pixels lands on x 60. Within one drawing the fill comes first, so its strokes stay visible
  // on top.
  const double sx = unit_x(), sy = unit_y();
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const auto& d : drawings) {
    if (d.fill) {
      const QRectF r(QPointF(d.fill_left * sx, d.fill_top * sy), QPointF(d.fill_right * sx, d.fill_bottom * sy));
      p.fillRect(r, qc(d.fill_colour));
    }
    for (const auto& s : d.strokes) {
      QPen pen(qc(s.colour));
      pen.setWidth(s.pen);
      pen.setCapStyle(Qt::SquareCap);
      p.setPen(pen);
      p.drawLine(QPointF(s.col1 * sx, s.row1 * sy), QPointF(s.col2 * sx, s.row2 * sy));
    }
  }
}

// One named window of the run time.
class RtWindowWidget : public QWidget {
 public:
  RtWindowWidget(QWidget* parent, ui::WindowLayout layout) : QWidget(parent), layout_(std::move(layout)) {
    // Tells Qt not to clear the background, so paintEvent() must cover the whole rectangle itself,
    // as its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    place();
  }
  // Written lines and drawings survive a new layout; only position, font and colours change.
  void set_layout(ui::WindowLayout layout) {
    layout_ = std::move(layout);
    place();
    update();
  }
  const ui::WindowLayout& layout() const { return layout_; }
  void add_line(std::string_view l) {
    lines_.emplace_back(l);
    // A window of one row shows just its latest line, so the older ones are dropped at once.
    if (layout_.rows <= 1 && lines_.size() > 1) lines_.erase(lines_.begin(), lines_.end() - 1);
    // Bounds the memory of a window that is written to for a long time: the 1001st line pushes out
    // the first.
    if (lines_.size() > 1000) lines_.erase(lines_.begin(), lines_.begin() + static_cast<long>(lines_.size() - 1000));
    update();
  }
  void add_drawing(const ui::Drawing& d) {
    // Drawings pile up and are replayed in order at every repaint, because the widget keeps no
    // picture of what was painted before.
    drawings_.push_back(d);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), qc(layout_.bg));
    QFont f(qs(layout_.font));
    f.setPointSize(layout_.font_size);
    f.setBold(layout_.bold);
    p.setFont(f);
    p.setPen(qc(layout_.fg));
    const QFontMetricsF fm(f);
    // A single-row window gives its line the full height, which centres the text. Otherwise a line
    // is at least one row unit high, so small fonts keep to the row grid.
    const double line_h = layout_.rows <= 1 ? height() : std::max(fm.height(), unit_y());
    const int fit = std::max(1, static_cast<int>(height() / line_h));
    // Shows the tail of the text: at a height of 130 and lines of 13, ten fit, so with 25 lines
    // painting begins at index 15.
    const std::size_t first = lines_.size() > static_cast<std::size_t>(fit) ? lines_.size() - fit : 0;
    double y = 0;
    for (std::size_t i = first; i < lines_.size(); ++i) {
      p.drawText(QRectF(0, y, width(), line_h), Qt::AlignLeft | Qt::AlignVCenter, qs(lines_[i]));
      y += line_h;
    }
    paint_drawings(p, drawings_);
  }

 private:
  void place() {
    const double sx = unit_x(), sy = unit_y();
    // Fractions of a pixel are cut off, and a size of at least 1 is kept: 80 columns at 6 pixels
    // make a width of 480.
    setGeometry(static_cast<int>(layout_.col * sx), static_cast<int>(layout_.row * sy),
                std::max(1, static_cast<int>(layout_.cols * sx)), std::max(1, static_cast<int>(layout_.rows * sy)));
  }
  ui::WindowLayout layout_;
  std::vector<std::string> lines_;
  std::vector<ui::Drawing> drawings_;
};

// The main window's working area: a plain background and what qo_bordw draws
// on the main window itself.
class Canvas : public QWidget {
 public:
  explicit Canvas(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }
  void set_picture(const QPixmap& p) {
    picture_ = p;
    update();
  }
  void add_drawing(const ui::Drawing& d) {
    drawings_.push_back(d);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 128, 128));
    if (!picture_.isNull()) {
      // Scaled from the original at each paint, so resizing the window back and forth does not
      // wear the picture down. The background shows at the sides where the proportions differ.
      const QPixmap scaled = picture_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
      p.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
    }
    paint_drawings(p, drawings_);
  }

 private:
  std::vector<ui::Drawing> drawings_;
  QPixmap picture_;
};

// Held in a function so that it exists on first use, whether or not a QtUi has been created. An
// empty function means that no owner was installed.
std::function<QWidget*()>& box_owner() {
  static std::function<QWidget*()> f;
  return f;
}

std::function<bool()>& main_window_close() {
  static std::function<bool()> f;
  return f;
}

class MainWindow : public QMainWindow {
 public:
  using QMainWindow::QMainWindow;

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The program ends the window itself: a program with forms through its
    // active form's Esc, the batch by stopping after the current line.
    e->ignore();
    // The callback is asked first, and only when it is absent or answers false does the close
    // become a cancel. Esc in keyPressEvent() takes the same path.
    if (main_window_close() && main_window_close()()) return;
    rt().usercancel = true;
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      if (main_window_close() && main_window_close()()) return;
      rt().usercancel = true;
      return;
    }
    QMainWindow::keyPressEvent(e);
  }
};

// Takes the keys of the application while a wait_key runs.
class KeyCatcher : public QObject {
 public:
  int key = ui::kKeyNone;
  QEventLoop* loop = nullptr;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // Installed on the application, so it sees a key before the widget with the focus does. The
    // first key with a meaning ends the wait and is swallowed; keys without text, such as Shift or
    // the arrows, go on to their receiver.
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Escape) key = ui::kKeyEsc;
      else if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) key = ui::kKeyEnter;
      else if (!k->text().isEmpty()) key = static_cast<unsigned char>(k->text().toLatin1().at(0));
      else return QObject::eventFilter(o, e);
      if (key == ui::kKeyEsc) rt().usercancel = true;
      if (loop) loop->quit();
      return true;
    }
    return QObject::eventFilter(o, e);
  }
};

QApplication* application() {
  // An application object created elsewhere in the process is used as it is, and the font aliases
  // are then not loaded here.
  if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance())) return a;
  load_font_aliases();
  // Static because QApplication keeps referring to argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "veltrana";
  static char* argv[] = {name, nullptr};
  // Kept for the whole process: Qt does not like its application object to
  // come and go.
  auto* app = new QApplication(argc, argv);
  // The name the desktop shows beside window titles.
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Veltrana"));
  return app;
}

// After a box: its window is the active one again, so the focus is back in
// the control that window had (or that the program chose meanwhile), not
// wherever the window manager's choice would put it.
// It is done from the event loop: a box shown while a control receives the
// focus must not bring that arrival back before the program has chosen
// where the focus goes.
void give_back(QWidget* owner) {
  if (!owner) return;
  // Passing the owner as context drops the call if the owner is destroyed before the event loop
  // gets to it. The checks run at that later moment, so a dialog opened meanwhile keeps the focus.
  QTimer::singleShot(0, owner, [owner] {
    if (!owner->isVisible() || QApplication::activeModalWidget()) return;
    activate_window(*owner);
  });
}

// The window a box belongs to.
QWidget* box_parent(QWidget* main) {
  // The order matters: an open modal dialog comes before the installed owner, so that the box
  // stands above that dialog. Hidden candidates are passed over, down to the main window.
  if (QWidget* m = QApplication::activeModalWidget()) return m;  // a box over a dialog
  if (box_owner()) {
    if (QWidget* o = box_owner()(); o && o->isVisible()) return o;
  }
  if (QWidget* a = QApplication::activeWindow(); a && a->isVisible()) return a;
  return main;
}

}  // namespace

// The state behind the interface. The widget pointers are children of the main window and are not
// deleted on their own; the texts and progress values are the model, which may run ahead of what
// the widgets show.
struct QtUi::Impl {
  MainWindow* window = nullptr;
  Canvas* canvas = nullptr;
  QLabel* mode = nullptr;
  QLabel* message = nullptr;
  QProgressBar* progress = nullptr;
  QLabel* progress_text = nullptr;
  // A named window may be destroyed together with its parent window; its entry then stays behind
  // with a null pointer, which find() reports as no window.
  std::map<std::string, QPointer<RtWindowWidget>> windows;  // by upper-case name

  std::string mode_text, message_text;
  int progress_done = 0, progress_total = 0;
  std::string progress_label;
  bool mode_enabled = true;
  // Set while the model holds something the widgets do not show yet.
  bool dirty = false;
  // Keeps a burst of changes from starting more than one timer.
  bool timer_pending = false;
  // Not valid before the first paint, which makes the very first change appear at once.
  QElapsedTimer since_paint;
  std::chrono::milliseconds interval{50};
  long long repaints = 0;
  bool interactive = true;
  std::function<void(QMessageBox&)> box_hook;
  std::function<void(QDialog&)> dialog_hook;
  std::unique_ptr<QObject> input_blocker;

  // Built anew for each dialog, so a hook set in between counts. The dialog code refers to this
  // object while it runs; as a temporary in the caller's expression it lives until that call
  // returns.
  dialogs::Context dialog_context() const { return dialogs::Context{window, interactive, dialog_hook}; }

  void apply() {
    // Cleared before the events are processed at the end: a status call made from there marks the
    // model dirty again and is not lost.
    dirty = false;
    mode->setText(qs(mode_text));
    mode->setEnabled(mode_enabled);
    // An empty or blank mode text hides its panel altogether instead of leaving an empty frame.
    mode->setVisible(!alltrim(mode_text).empty());
    message->setText(qs(message_text));
    // A total of zero means that no job is running; the bar disappears, and its old range and text
    // are left untouched behind it.
    progress->setVisible(progress_total > 0);
    progress_text->setVisible(progress_total > 0 && !progress_label.empty());
    if (progress_total > 0) {
      progress->setRange(0, progress_total);
      progress->setValue(std::clamp(progress_done, 0, progress_total));
      progress_text->setText(qs(progress_label));
    }
    // Restarted before the events are processed, so with a nonzero interval a nested change
    // normally waits for the timer instead of painting again inside this call.
    since_paint.restart();
    ++repaints;
    // Lets the window repaint and hands over Esc or a close.
    QCoreApplication::processEvents();
  }
  // Paints at once when the last paint is at least one interval ago, else leaves it to one timer
  // for the remainder: with 50 ms, a change 20 ms after a paint waits 30. Further changes until
  // then only overwrite the model, so the timer shows the last one.
  void changed() {
    dirty = true;
    if (!since_paint.isValid() || since_paint.elapsed() >= interval.count()) {
      apply();
      return;
    }
    if (!timer_pending) {
      timer_pending = true;
      const int wait = static_cast<int>(interval.count() - since_paint.elapsed());
      // The window is the context, so the timer cannot fire into this object after the window is
      // gone. It checks dirty because flush() or process_events() may have painted earlier.
      QTimer::singleShot(std::max(1, wait), window, [this] {
        timer_pending = false;
        if (dirty) apply();
      });
    }
  }
  QWidget* parent_of(const ui::WindowLayout& s) {
    if (!s.parent.empty()) {
      auto it = windows.find(upper(s.parent));
      // A parent that is unknown or already destroyed is no error: the window is placed on the
      // canvas instead.
      if (it != windows.end() && it->second) return it->second;
    }
    return canvas;
  }
  RtWindowWidget* find(std::string_view name) {
    auto it = windows.find(upper(name));
    return it == windows.end() ? nullptr : it->second.data();
  }
};

QtUi::QtUi() : d_(std::make_unique<Impl>()) {
  // Must come first, since no widget can be created before the application object exists.
  QApplication* app = application();
  d_->interactive = interactive_platform();
  const long long ms = settings().get_int("ui.repaint_ms", 50);
  // A negative setting counts as 0, which turns the throttling off: every change is painted
  // immediately.
  d_->interval = std::chrono::milliseconds(ms < 0 ? 0 : ms);
  (void)app;

  d_->window = new MainWindow;
  d_->window->setWindowTitle(qs(rt().qo_mnu_tit));
  d_->canvas = new Canvas(d_->window);
  d_->window->setCentralWidget(d_->canvas);
  QStatusBar* bar = d_->window->statusBar();
  bar->setSizeGripEnabled(false);
  d_->mode = new QLabel(bar);
  d_->mode->setObjectName("qo_mode_panel");
  d_->mode->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  d_->mode->setVisible(false);
  d_->message = new QLabel(bar);
  d_->message->setObjectName("qo_message_panel");
  d_->message->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  // Without an explicit minimum a long message would set the label's smallest width and could
  // force the window wider; this way the text is cut off.
  d_->message->setMinimumWidth(1);
  d_->progress_text = new QLabel(bar);
  d_->progress_text->setObjectName("qo_progress_text");
  d_->progress_text->setVisible(false);
  d_->progress = new QProgressBar(bar);
  d_->progress->setObjectName("qo_progress");
  // Shows the counts rather than a percentage, such as 3/10.
  d_->progress->setFormat(QStringLiteral("%v/%m"));
  d_->progress->setTextVisible(true);
  d_->progress->setMaximumWidth(220);
  d_->progress->setVisible(false);
  bar->addWidget(d_->mode, 0);
  // The stretch of 1 gives the message the room that the mode panel and the permanent widgets at
  // the right leave over.
  bar->addWidget(d_->message, 1);
  bar->addPermanentWidget(d_->progress_text, 0);
  bar->addPermanentWidget(d_->progress, 0);
  // The program's window fills the screen (the run time's windows are placed
  // by the screen's size).
  if (const QScreen* screen = QGuiApplication::primaryScreen()) d_->window->setGeometry(screen->availableGeometry());
  else d_->window->resize(1024, 768);
  d_->window->showMaximized();
  QCoreApplication::processEvents();
  // Under a window manager the window is mapped and activated a moment
  // later: what the program shows next (its forms, a box) comes after it,
  // above it, and keeps the activation.
  if (d_->interactive) wait_on_screen(*d_->window);
}

QtUi::~QtUi() {
  // Takes the canvas, the status widgets and the named windows along as children. The application
  // object stays, so another QtUi may be created later.
  delete d_->window;
  QCoreApplication::processEvents();
}

void QtUi::status_message(std::string_view text) {
  d_->message_text.assign(text.data(), text.size());
  d_->changed();
}

void QtUi::status_mode(std::string_view text) {
  d_->mode_text.assign(text.data(), text.size());
  d_->changed();
}

void QtUi::status_mode_enabled(bool enabled) {
  d_->mode_enabled = enabled;
  d_->changed();
}

void QtUi::status_progress(int done, int total, std::string_view text) {
  d_->progress_done = done;
  // A negative total is treated like 0 and hides the bar.
  d_->progress_total = std::max(0, total);
  d_->progress_label.assign(text.data(), text.size());
  d_->changed();
}

void QtUi::status_visible(bool visible) {
  // Takes effect immediately, outside the throttling, and leaves the pending texts pending.
  d_->window->statusBar()->setVisible(visible);
  QCoreApplication::processEvents();
}

void QtUi::flush() {
  if (d_->dirty) d_->apply();
}

long long QtUi::repaints() const { return d_->repaints; }
bool QtUi::interactive() const { return d_->interactive; }
QMainWindow* QtUi::window() const { return d_->window; }

QImage QtUi::grab() const {
  // Lets due repaints happen but does not force a status text that still waits for its timer; call
  // flush() first if the picture has to contain it.
  QCoreApplication::processEvents();
  return d_->window->grab().toImage();
}

std::string QtUi::shown_mode() const { return latin1(d_->mode->text()); }
std::string QtUi::shown_message() const { return latin1(d_->message->text()); }
QProgressBar* QtUi::progress_bar() const { return d_->progress; }
std::string QtUi::shown_progress() const {
  // Asks for visibility relative to the main window, so the answer holds even while that window
  // itself is hidden. The label keeps its last text after a job, hence the test.
  return d_->progress_text->isVisibleTo(d_->window) ? latin1(d_->progress_text->text()) : std::string();
}

void QtUi::set_box_hook(std::function<void(QMessageBox&)> hook) { d_->box_hook = std::move(hook); }

ui::Answer QtUi::message_box(const ui::MessageBox& box) {
  // The box may stay open for long, so the status line behind it should show its latest text.
  flush();
  // Warnings and errors also go to standard error, so that an operator who
  // started the program from a terminal (or its log) keeps them, e.g. the
  // message of a fatal error before the program ends.
  if (box.icon == ui::Icon::Stop || box.icon == ui::Icon::Exclamation) {
    // The console gets UTF-8, not Latin-1: title "Error" and text "Disk full" are written as
    // "Error: Disk full".
    const std::string line = latin1_to_utf8(box.title.empty() ? box.text : box.title + ": " + box.text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (box.icon) {
    case ui::Icon::Stop: icon = QMessageBox::Critical; break;
    case ui::Icon::Question: icon = QMessageBox::Question; break;
    case ui::Icon::Exclamation: icon = QMessageBox::Warning; break;
    case ui::Icon::Information: icon = QMessageBox::Information; break;
    case ui::Icon::None: break;
  }
  QWidget* parent = box_parent(d_->window);
  QMessageBox mb(icon, qs(box.title), qs(box.text), QMessageBox::NoButton, parent);
  // Remembers which answer each button stands for, as the caption no longer tells once it has been
  // translated.
  std::vector<std::pair<QAbstractButton*, ui::Answer>> buttons;
  for (ui::Answer a : box.answers()) {
    QMessageBox::StandardButton sb = QMessageBox::Ok;
    switch (a) {
      case ui::Answer::Ok: sb = QMessageBox::Ok; break;
      case ui::Answer::Cancel: sb = QMessageBox::Cancel; break;
      case ui::Answer::Abort: sb = QMessageBox::Abort; break;
      case ui::Answer::Retry: sb = QMessageBox::Retry; break;
      case ui::Answer::Ignore: sb = QMessageBox::Ignore; break;
      case ui::Answer::Yes: sb = QMessageBox::Yes; break;
      case ui::Answer::No: sb = QMessageBox::No; break;
      // A timeout is an outcome, not something to press, so it gets no button.
      case ui::Answer::Timeout: continue;
    }
    QPushButton* b = mb.addButton(sb);
    // Replaces the caption Qt chose for the standard button; the button keeps its role, which Qt
    // uses for its placement and for Esc.
    b->setText(qs(ui::button_text(a, rt().qo_msgl)));
    buttons.emplace_back(b, a);
  }
  const ui::Answer dflt = box.default_answer();
  for (auto& [b, a] : buttons)
    if (a == dflt) mb.setDefaultButton(static_cast<QPushButton*>(b));

  if (!d_->interactive) {
    // Nobody can press a button: show it, let the hook see it, take the default.
    mb.setModal(false);
    mb.show();
    QCoreApplication::processEvents();
    if (d_->box_hook) d_->box_hook(mb);
    mb.hide();
    QCoreApplication::processEvents();
    give_back(parent);
    // A hook may have clicked a button, and that answer wins; otherwise no button matches and the
    // default is taken.
    for (auto& [b, a] : buttons)
      if (mb.clickedButton() == b) return a;
    return dflt;
  }

  bool timed_out = false;
  if (box.timeout_ms > 0)
    QTimer::singleShot(box.timeout_ms, &mb, [&] {
      // Set before the box ends, because Esc also finishes it as rejected and the result alone
      // would not tell the two apart. The timer belongs to the box, so it cannot fire once the box
      // is gone.
      timed_out = true;
      mb.done(QDialog::Rejected);
    });
  // The hook sees the box once the window manager has put it on the screen.
  if (d_->box_hook) when_on_screen(mb, [this, &mb] { d_->box_hook(mb); });
  mb.exec();
  // Only queues the return of the focus; it happens when the event loop next runs, after the
  // caller has the answer.
  give_back(parent);
  if (timed_out) return ui::Answer::Timeout;
  for (auto& [b, a] : buttons)
    if (mb.clickedButton() == b) return a;
  // Closed with the window's close button or Esc: the box's escape answer.
  return box.buttons == ui::Buttons::Ok ? ui::Answer::Ok : ui::Answer::Cancel;
}

// Shorthand for window_define() with a layout that sets just name and size; position, font and
// colours keep the layout's defaults. The window stays hidden until window_show().
void QtUi::window_open(std::string_view name, int rows, int cols) {
  ui::WindowLayout s;
  s.name = std::string(name);
  s.rows = rows;
  s.cols = cols;
  window_define(s);
}

void QtUi::window_define(const ui::WindowLayout& layout) {
  if (RtWindowWidget* w = d_->find(layout.name)) {
    QWidget* parent = d_->parent_of(layout);
    // Qt hides a widget whose parent changes, so it is moved only when the parent really differs;
    // a visible window that does move needs showing again.
    if (w->parentWidget() != parent) w->setParent(parent);
    w->set_layout(layout);
    return;
  }
  auto* w = new RtWindowWidget(d_->parent_of(layout), layout);
  // Hidden explicitly, or Qt would bring it up along with its parent the next time that is shown.
  w->hide();
  // Names are compared in upper case, so "_wmsg" and "_WMSG" are the same window. An entry left
  // over from a destroyed window is reused here.
  d_->windows[upper(layout.name)] = w;
}

void QtUi::window_show(std::string_view name, bool visible) {
  if (RtWindowWidget* w = d_->find(name)) {
    w->setVisible(visible);
    // The window shown last lies above its siblings where they overlap.
    if (visible) w->raise();
    QCoreApplication::processEvents();
  }
}

void QtUi::window_write(std::string_view name, std::string_view line) {
  if (RtWindowWidget* w = d_->find(name)) {
    w->add_line(line);
    QCoreApplication::processEvents();
  }
}

void QtUi::window_close(std::string_view name) {
  auto it = d_->windows.find(upper(name));
  if (it == d_->windows.end()) return;
  // Deleting also destroys the named windows placed inside this one. The entry is erased before
  // events are processed, so code run from there no longer finds the name.
  delete it->second.data();
  d_->windows.erase(it);
  QCoreApplication::processEvents();
}

void QtUi::window_draw(std::string_view name, const ui::Drawing& drawing) {
  // Only an empty name reaches the main window's canvas; a drawing for an unknown window is
  // dropped.
  if (RtWindowWidget* w = d_->find(name)) w->add_drawing(drawing);
  else if (name.empty()) d_->canvas->add_drawing(drawing);
}

int QtUi::wait_key(int timeout_ms) {
  flush();
  // Without time to wait no events are processed beyond the flush, and a key already pressed is
  // not fetched.
  if (timeout_ms <= 0) return ui::kKeyNone;
  KeyCatcher catcher;
  QEventLoop loop;
  catcher.loop = &loop;
  // Three things can end the loop below: a key through this filter, the timeout, or the cancel
  // flag seen by the poll.
  qApp->installEventFilter(&catcher);
  QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
  // Also ends when a cancel arrives another way (a signal, the window closed).
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (rt().usercancel) loop.quit();
  });
  poll.start(20);
  loop.exec();
  // The catcher lives on the stack, so the wait ends by taking it off the application again.
  qApp->removeEventFilter(&catcher);
  // A cancel that came without a key, for instance by closing the window, is reported as Esc. A
  // flag already set on entry ends the wait the same way at the first poll, after about 20 ms.
  if (catcher.key == ui::kKeyNone && rt().usercancel) return ui::kKeyEsc;
  return catcher.key;
}

void QtUi::process_events() {
  // A pending text whose interval has passed is painted now; apply() processes events itself, so
  // one branch is enough. Since the first change is painted at once, dirty can only remain set
  // after the clock has started.
  if (d_->dirty && d_->since_paint.elapsed() >= d_->interval.count()) d_->apply();
  else QCoreApplication::processEvents();
}

int QtUi::screen_width() const {
  // The full screen, including panels and docks, unlike the available area the constructor gives
  // the main window. Without a screen both measures fall back to the constructor's 1024 by 768.
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 1024;
}

int QtUi::screen_height() const {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 768;
}

ui::FontMetrics QtUi::font_metrics(std::string_view family, double points, bool bold) const {
  QFont f(qs(family));
  // The same fallback of 8 points as in main_window(), so measured and shown text agree when no
  // size is given.
  f.setPointSizeF(points > 0 ? points : 8);
  f.setBold(bold);
  const QFontMetricsF fm(f);
  return {fm.averageCharWidth(), fm.height()};
}

void QtUi::main_window(std::string_view title, std::string_view font, double points) {
  d_->window->setWindowTitle(qs(title));
  QFont f(qs(font));
  f.setPointSizeF(points > 0 ? points : 8);
  // Widgets inside the window inherit this font unless they set their own; the named windows paint
  // with the font of their layout.
  d_->window->setFont(f);
  QCoreApplication::processEvents();
}

void QtUi::main_window_picture(std::string_view path) {
  QPixmap p;
  // The path is read in the system's 8-bit encoding, not as Latin-1 like the other texts. When
  // loading fails the previous picture stays.
  if (p.load(QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size())))) d_->canvas->set_picture(p);
}

void QtUi::set_dialog_hook(std::function<void(QDialog&)> hook) { d_->dialog_hook = std::move(hook); }

std::optional<std::string> QtUi::choose_file(const ui::FileRequest& request) {
  flush();
  return dialogs::choose_file(d_->dialog_context(), request);
}

std::optional<std::string> QtUi::choose_folder(std::string_view start, std::string_view caption) {
  flush();
  return dialogs::choose_folder(d_->dialog_context(), start, caption);
}

std::optional<ui::Rgb> QtUi::choose_colour(ui::Rgb start) {
  flush();
  return dialogs::choose_colour(d_->dialog_context(), start);
}

std::optional<ui::FontChoice> QtUi::choose_font(const ui::FontChoice& start) {
  flush();
  return dialogs::choose_font(d_->dialog_context(), start);
}

std::optional<int> QtUi::choose_item(const ui::ChoiceRequest& request) {
  flush();
  return dialogs::choose_item(d_->dialog_context(), request);
}

namespace {
// Swallows the user's input while a started program runs.
class InputBlocker : public QObject {
 public:
  // Returning true stops an event before its receiver sees it. Paint and timer events take the
  // default branch, so windows keep repainting and timers keep running.
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::ContextMenu: return true;
      case QEvent::Close:
        if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) {
          // Swallowing alone is not enough: a close event starts out accepted, and Qt would go on
          // to close the window.
          e->ignore();
          return true;
        }
        return false;
      default: return false;
    }
  }
};
}  // namespace

void QtUi::block_input(bool on) {
  // Repeated calls with the same value do nothing. That keeps the override cursor balanced, since
  // Qt stacks these cursors and one restore undoes just one set.
  if (on == static_cast<bool>(d_->input_blocker)) return;
  if (on) {
    d_->input_blocker = std::make_unique<InputBlocker>();
    QCoreApplication::instance()->installEventFilter(d_->input_blocker.get());
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QCoreApplication::instance()->removeEventFilter(d_->input_blocker.get());
    d_->input_blocker.reset();
    QGuiApplication::restoreOverrideCursor();
  }
}

bool QtUi::input_blocked() const { return static_cast<bool>(d_->input_blocker); }

// Replaces whatever was installed; passing an empty function returns to the default choice of
// window. The callback runs each time a box needs a parent, so it must stay callable for as long
// as it is installed.
void set_box_owner(std::function<QWidget*()> owner) { box_owner() = std::move(owner); }
void set_main_window_close(std::function<bool()> close) { main_window_close() = std::move(close); }

}  // namespace vt::qtui

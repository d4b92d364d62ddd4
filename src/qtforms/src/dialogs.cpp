/*
 * Builds two modal dialogs, a calendar and a calculator, that draw a model and pass the user's
 * clicks and keys to it. The picked day or the calculated result stays in the model, so callers
 * look there and not at a dialog result code. In the calendar, navigation changes the model and
 * then sync() redraws from it. The calculator sends buttons and typed keys alike through press(),
 * which also refreshes the display. Cancelling informs the model before QDialog ends, so the state
 * is settled when exec() returns.
 */
#include "vt/qtforms/dialogs.h"

#include "vt/forms/runtime.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <map>

#include "vt/context.h"
#include "vt/qtforms/host.h"

namespace vt::qtforms {

namespace {

QString colour(const ui::Rgb& c) { return QStringLiteral("rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b); }

void place(QWidget* w, const forms::QoCalendar::Rect& r) { w->setGeometry(r.left, r.top, r.width, r.height); }

// Enter, Space and Esc on a day button.
class DayKeys : public QObject {
 public:
  // The parent is the day button itself, so Qt deletes the filter along with the button. Both
  // callbacks capture the dialog, which owns that button.
  DayKeys(QObject* parent, std::function<void()> pick, std::function<void()> cancel)
      : QObject(parent), pick_(std::move(pick)), cancel_(std::move(cancel)) {}

 protected:
  // Returning true swallows the key, so neither the button nor the dialog handles the same press
  // again. Every other key, the arrows included, goes on to Qt.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    switch (k->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space: pick_(); return true;
      case Qt::Key_Escape: cancel_(); return true;
      default: return false;
    }
  }

 private:
  std::function<void()> pick_, cancel_;
};

// The dialogs' titles in the message language.
QString title(const char* spa, const char* por, const char* ita, const char* eng) {
  // An unlisted language code falls through to the English title. The texts are Latin-1, as qs()
  // expects, hence the \xe1 escape in the Portuguese title.
  const std::string& l = rt().qo_msgl;
  return qs(l == "spa" ? spa : l == "por" ? por : l == "ita" ? ita : eng);
}

}  // namespace

// ---- Calendar ---------------------------------------------------------------

struct CalendarDialog::Parts {
  // The header strip is always made. The labels, navigation buttons and line below stay null when
  // the model leaves no room for them.
  QWidget* header = nullptr;
  QLabel* month = nullptr;  // qodatetb
  QLabel* year = nullptr;   // qoyeartb
  QPushButton *month_dn = nullptr, *month_up = nullptr, *year_dn = nullptr, *year_up = nullptr;
  QFrame* line = nullptr;  // qolinesep
  std::array<QLabel*, 7> weekdays{};
  std::array<QPushButton*, 42> days{};
};

CalendarDialog::CalendarDialog(forms::QoCalendar& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint),
      model_(model),
      p_(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("qoCalendar"));
  setWindowTitle(title("Calendario", "Calend\xe1rio", "Calendario", "Calendar"));
  setModal(true);
  setWindowIcon(QApplication::windowIcon());
  // The model gives every rectangle in pixels of this area, so the size is fixed and no layout is
  // used.
  setFixedSize(model_.Width, model_.Height);

  const ui::Rgb grey = model_.qotbcolor;
  p_->header = new QWidget(this);
  p_->header->setGeometry(0, 0, model_.Width, model_.qotbheight);
  p_->header->setAutoFillBackground(true);
  p_->header->setStyleSheet(QStringLiteral("background:%1;").arg(colour(grey)));
  // Lets presses fall through to the dialog, whose mousePressEvent hands them to the model.
  p_->header->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto header_box = [&](const char* name, const forms::QoCalendar::Rect& r) {
    auto* l = new QLabel(this);
    l->setObjectName(QString::fromLatin1(name));
    place(l, r);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(16);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    l->setEnabled(false);
    l->setStyleSheet(QStringLiteral("QLabel { background:%1; color: rgb(192,0,0); border: none; }").arg(colour(grey)));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
  };
  auto nav = [&](const char* name, const char* text, const forms::QoCalendar::Rect& r,
                 void (forms::QoCalendar::*fn)()) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setObjectName(QString::fromLatin1(name));
    place(b, r);
    // Without focus of their own, these buttons leave it on the current day, so the keyboard still
    // works after a click.
    b->setFocusPolicy(Qt::NoFocus);
    // Push buttons in a QDialog are auto-default, and Enter could otherwise trigger one of them.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, fn] {
      (model_.*fn)();
      sync();
    });
    return b;
  };
  // At 20 or less no header controls are made, which is why sync() tests the month and year labels
  // for null.
  if (model_.qobuttonstop > 20) {
    p_->month = header_box("qodatetb", model_.month_box);
    p_->year = header_box("qoyeartb", model_.year_box);
    p_->month_dn = nav("qodmonthdn", "-", model_.month_down, &forms::QoCalendar::month_back);
    p_->month_up = nav("qodmonthup", "+", model_.month_up, &forms::QoCalendar::month_forward);
    p_->year_dn = nav("qodyeardn", "-", model_.year_down, &forms::QoCalendar::year_back);
    p_->year_up = nav("qodyearup", "+", model_.year_up, &forms::QoCalendar::year_forward);
    p_->line = new QFrame(this);
    p_->line->setObjectName(QStringLiteral("qolinesep"));
    p_->line->setFrameShape(QFrame::HLine);
    p_->line->setGeometry(0, model_.line_top, model_.Width, 1);
  }
  for (int i = 0; i < 7; ++i) {
    auto* l = new QLabel(this);
    const auto& m = model_.weekdays[static_cast<std::size_t>(i)];
    l->setObjectName(qs(m.name));
    place(l, m.rect);
    QFont f = l->font();
    f.setItalic(true);
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    p_->weekdays[static_cast<std::size_t>(i)] = l;
  }
  // Days count from 1 as the model's pick() expects, while the arrays count from 0: day button 42
  // is element 41.
  for (int i = 1; i <= 42; ++i) {
    auto* b = new QPushButton(this);  // QOCalButton
    b->setObjectName(qs(model_.days[static_cast<std::size_t>(i - 1)].name));
    QFont f = b->font();
    f.setItalic(true);
    b->setFont(f);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    connect(b, &QPushButton::clicked, this, [this, i] { pick(i); });
    b->installEventFilter(new DayKeys(
        b, [this, i] { pick(i); }, [this] { reject(); }));
    p_->days[static_cast<std::size_t>(i - 1)] = b;
  }
  sync();
  // The lookup goes by object name, so it must follow the loop that names the buttons. If no
  // button matches, the focus is left to Qt.
  if (QPushButton* b = findChild<QPushButton*>(qs(model_.qodatefocus))) b->setFocus();
}

CalendarDialog::~CalendarDialog() = default;

QPushButton* CalendarDialog::day_button(int i) const {
  return i >= 1 && i <= 42 ? p_->days[static_cast<std::size_t>(i - 1)] : nullptr;
}

// Day rectangles are read again along with captions and colours, so a change of layout in the
// model shows too. Object names are set once, in the constructor.
void CalendarDialog::sync() {
  if (p_->month) p_->month->setText(qs(model_.qoseldatec));
  if (p_->year) p_->year->setText(qs(model_.qoselyearc));
  for (int i = 0; i < 7; ++i)
    p_->weekdays[static_cast<std::size_t>(i)]->setText(qs(model_.weekdays[static_cast<std::size_t>(i)].caption));
  for (int i = 0; i < 42; ++i) {
    const auto& d = model_.days[static_cast<std::size_t>(i)];
    QPushButton* b = p_->days[static_cast<std::size_t>(i)];
    place(b, d.rect);
    b->setText(qs(d.caption));
    b->setStyleSheet(QStringLiteral("QPushButton { color:%1; }").arg(colour(d.forecolor)));
  }
  update();
}

void CalendarDialog::pick(int i) {
  model_.pick(i);
  // The model decides whether the day counts: the dialog stays open until the model is released.
  if (model_.released) accept();
}

void CalendarDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QDialog::keyPressEvent(e);
}

void CalendarDialog::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // The header ignores the mouse, so the position is in dialog coordinates, the same ones the
  // model's rectangles use.
  if (model_.header_press(p.x(), p.y(), e->button() == Qt::RightButton)) sync();
  QDialog::mousePressEvent(e);
}

void CalendarDialog::closeEvent(QCloseEvent* e) {
  // QDialog::closeEvent may call reject() in turn; the released test in both places avoids
  // cancelling a model that is already released.
  if (!model_.released) model_.cancel();
  QDialog::closeEvent(e);
}

void CalendarDialog::reject() {
  if (!model_.released) model_.cancel();
  QDialog::reject();
}

// ---- Calculator -----------------------------------------------------------------

struct CalculatorDialog::Parts {
  QLineEdit* display = nullptr;
  // Keyed by the model's key word, not the label: the button showing "Esc" is found under
  // "CANCEL".
  std::map<QString, QPushButton*> keys;
};

CalculatorDialog::CalculatorDialog(forms::QOCalculator& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      model_(model),
      p_(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("qocalc"));
  setWindowTitle(title("Calculadora", "Calculadora", "Calcolatrice", "Calculator"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  p_->display = new QLineEdit(this);
  p_->display->setObjectName(QStringLiteral("display"));
  p_->display->setReadOnly(true);
  p_->display->setAlignment(Qt::AlignRight);
  p_->display->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(p_->display);
  auto* grid = new QGridLayout();
  // The null entry leaves the last cell of the grid empty, giving 23 keys.
  const char* rows[6][4] = {
      {"7", "8", "9", "/"},   {"4", "5", "6", "*"},   {"1", "2", "3", "-"},
      {"0", ".", "+/-", "+"}, {"C", "CE", "BS", "="}, {"%", "OK", "CANCEL", nullptr},
  };
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 4; ++c) {
      if (!rows[r][c]) continue;
      const QString k = QString::fromLatin1(rows[r][c]);
      auto* b = new QPushButton(k == "CANCEL" ? QStringLiteral("Esc") : k, this);
      b->setObjectName(k);
      b->setAutoDefault(false);
      // Neither the keys nor the display take focus, so typed keys arrive at the dialog's
      // keyPressEvent.
      b->setFocusPolicy(Qt::NoFocus);
      connect(b, &QPushButton::clicked, this, [this, k] { press(k); });
      grid->addWidget(b, r, c);
      p_->keys[k] = b;
    }
  layout->addLayout(grid);
  p_->display->setText(qs(model_.qocalcobj.display()));
}

CalculatorDialog::~CalculatorDialog() = default;

QPushButton* CalculatorDialog::key_button(const QString& key) const {
  auto it = p_->keys.find(key);
  return it == p_->keys.end() ? nullptr : it->second;
}

QString CalculatorDialog::display_text() const { return p_->display->text(); }

// The display is refreshed before the done test, so the last key shows even when it closes the
// dialog. A finished calculation accepts only if the model calls it valid.
void CalculatorDialog::press(const QString& key) {
  forms::QoCalc& c = model_.qocalcobj;
  c.press(latin1(key));
  p_->display->setText(qs(c.display()));
  if (c.done) {
    if (c.valid) accept();
    else QDialog::reject();
  }
}

void CalculatorDialog::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    // Enter confirms and closes; "=" is typed as itself and reaches press() through the text test
    // below.
    case Qt::Key_Enter: press(QStringLiteral("OK")); return;
    case Qt::Key_Escape: press(QStringLiteral("CANCEL")); return;
    case Qt::Key_Backspace: press(QStringLiteral("BS")); return;
    case Qt::Key_Delete: press(QStringLiteral("CE")); return;
    default: break;
  }
  const QString t = e->text();
  // The length test matters because contains() is true for an empty string, which is what Shift or
  // Ctrl alone produces.
  if (t.size() == 1 && QStringLiteral("0123456789.+-*/=%").contains(t)) {
    press(t);
    return;
  }
  QDialog::keyPressEvent(e);
}

void CalculatorDialog::reject() {
  // The close box comes through here without a key press, so the model is sent CANCEL first,
  // unless it is already done.
  if (!model_.qocalcobj.done) model_.qocalcobj.press("CANCEL");
  QDialog::reject();
}

// ---- QtDialogs --------------------------------------------------------------------

void QtDialogs::calendar(forms::QoCalendar& model) {
  CalendarDialog dlg(model, parent_);
  dlg.move(model.Left, model.Top);
  dlg.exec();
  // Covers an exec() that ends with neither a pick nor a cancel, so the caller gets back a
  // released or cancelled model.
  if (!model.released) model.cancel();
}

void QtDialogs::calculator(forms::QOCalculator& model) {
  CalculatorDialog dlg(model, parent_);
  dlg.exec();
}

void install_dialog_service() {
  // Static because the service is handed over by pointer and must outlive this call. Calling again
  // installs the same object.
  static QtDialogs process_dialogs;
  forms::set_dialog_service(&process_dialogs);
}

}  // namespace vt::qtforms

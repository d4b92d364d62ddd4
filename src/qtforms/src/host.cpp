/*
 * Shows one form as a Qt window and carries events between its widgets and the form core. Creating
 * the window walks the form's controls; each gets a widget, a view through which the core reads
 * and writes it, and an event filter that hands focus, keys and right clicks to the form. Edits
 * and clicks come back through signal connections. The host's released flag is tested before most
 * calls into the form, so late events of a closing window are dropped. The host must be
 * constructed first, then created or shown; releasing hides the window, and the destructor deletes
 * it.
 */
#include "vt/qtforms/host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDate>
#include <QEventLoop>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTimer>
#include <QValidator>
#include <QVariant>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "relay.h"
#include "vt/context.h"
#include "vt/datetext.h"
#include "vt/forms/runtime.h"
#include "vt/forms/valuelist.h"
#include "vt/latin1.h"
#include "vt/numfmt.h"
#include "vt/qtforms/dialogs.h"
#include "vt/qtui/qtui.h"
#include "widgets.h"

namespace vt::qtforms {

using forms::ControlKind;
using forms::KeyEvent;
using forms::QOControl;

// Each byte becomes the character of the same number, so text of the run time goes to Qt without
// loss; the way back in latin1() is lossy.
QString qs(std::string_view latin1) {
  return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
}

std::string latin1(const QString& s) {
  // Characters above 0xFF have no Latin-1 byte and come out as a substitute. The key filter
  // refuses typed ones beforehand with latin1_only().
  QByteArray b = s.toLatin1();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

namespace {

bool latin1_only(const QString& s) {
  for (QChar ch : s)
    if (ch.unicode() > 0xFF) return false;
  return true;
}

// ---- Event loops -----------------------------------------------------------------

std::vector<QEventLoop*>& loops() {
  // A stack of the loops that read_events() is running, innermost last. It holds pointers to local
  // objects, so an entry must leave before its read_events() call returns.
  static std::vector<QEventLoop*> l;
  return l;
}

}  // namespace

// Blocks until the loop is ended. A handler run by this loop may call read_events() again, which
// nests; the push and pop keep the innermost loop at the back for clear_events().
void read_events() {
  QEventLoop loop;
  loops().push_back(&loop);
  loop.exec();
  loops().pop_back();
}

void clear_events() {
  // Ends just the innermost loop, and does nothing when none runs. The entry stays on the stack
  // until exec() has returned, so a second call before that reaches the same loop again.
  if (!loops().empty()) loops().back()->quit();
}

// Counts the loops of read_events(); the loop of show_modal() is not on this stack and does not
// count.
int event_loop_depth() { return static_cast<int>(loops().size()); }

namespace {

std::map<std::string, ControlWidgetFactory>& widget_factories() {
  static std::map<std::string, ControlWidgetFactory> f;
  return f;
}

}  // namespace

void register_control_widget(std::string_view class_name, ControlWidgetFactory factory) {
  // The key is upper-cased, as it is for the lookup in build(), so the case of the class name does
  // not matter. A second registration under the same name replaces the first.
  widget_factories()[vt::upper(class_name)] = std::move(factory);
}

// ---- Keys and masks ------------------------------------------------------------------

KeyEvent to_runtime_key(const QKeyEvent& ev) {
  // Turns a Qt key into the run time's code, modifier bits and label. Named keys are tried first,
  // then F1 to F12, then letters with Ctrl or Alt, and last the text the key typed; the order
  // matters because Ctrl+letter must not be taken for typed text.
  const Qt::KeyboardModifiers m = ev.modifiers();
  int mods = 0;
  if (m & Qt::ShiftModifier) mods |= forms::kShift;
  if (m & Qt::ControlModifier) mods |= forms::kCtrl;
  if (m & Qt::AltModifier) mods |= forms::kAlt;
  const bool ctrl = (mods & forms::kCtrl) != 0;
  auto make = [&](int code, std::string label) { return KeyEvent{code, mods, std::move(label)}; };
  const int k = ev.key();
  switch (k) {
    case Qt::Key_Tab:
      // Ctrl is tested before Shift, so Ctrl+Shift+Tab counts as CTRL+TAB. Shift+Tab can arrive as
      // Key_Tab with the modifier or as Key_Backtab, and both end as BACKTAB.
      if (ctrl) return make(forms::key::CtrlTab, "CTRL+TAB");
      if (mods & forms::kShift) return make(forms::key::BackTab, "BACKTAB");
      return make(forms::key::Tab, "TAB");
    case Qt::Key_Backtab: return make(forms::key::BackTab, "BACKTAB");
    case Qt::Key_Return:
    case Qt::Key_Enter: return make(forms::key::Enter, "ENTER");
    case Qt::Key_Escape: return make(forms::key::Esc, "ESC");
    case Qt::Key_Up: return make(forms::key::Up, "UPARROW");
    case Qt::Key_Down: return make(forms::key::Down, "DNARROW");
    // Code 26 is also what Ctrl+Z gets below, as code 2 on the next line is that of Ctrl+B; the
    // label is what tells the two keys apart.
    case Qt::Key_Left: return ctrl ? make(26, "CTRL+LEFTARROW") : make(forms::key::Left, "LEFTARROW");
    case Qt::Key_Right: return ctrl ? make(2, "CTRL+RIGHTARROW") : make(forms::key::Right, "RIGHTARROW");
    case Qt::Key_PageUp: return ctrl ? make(forms::key::CtrlPgUp, "CTRL+PGUP") : make(forms::key::PgUp, "PGUP");
    case Qt::Key_PageDown: return ctrl ? make(forms::key::CtrlPgDn, "CTRL+PGDN") : make(forms::key::PgDn, "PGDN");
    case Qt::Key_Home: return ctrl ? make(forms::key::CtrlHome, "CTRL+HOME") : make(forms::key::Home, "HOME");
    case Qt::Key_End: return ctrl ? make(forms::key::CtrlEnd, "CTRL+END") : make(forms::key::End, "END");
    case Qt::Key_Delete: return make(forms::key::Del, "DEL");
    case Qt::Key_Backspace: return make(forms::key::Backspace, "BACKSPACE");
    case Qt::Key_Insert: return make(forms::key::Ins, "INS");
    default: break;
  }
  // The difference gives the number of the key: for F5 it is 4, plus 1 makes 5.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return forms::fkey(k - Qt::Key_F1 + 1, mods);
  if (k >= Qt::Key_A && k <= Qt::Key_Z) {
    const char letter = static_cast<char>('A' + (k - Qt::Key_A));
    // Ctrl+C gives 'C' - 'A' + 1 = 3, the usual control code. With Ctrl and Alt held together
    // neither line takes the letter, and the text branch below refuses it too, so such a key ends
    // as the empty event.
    if (ctrl && !(mods & forms::kAlt)) return make(letter - 'A' + 1, std::string("CTRL+") + letter);
    if ((mods & forms::kAlt) && !ctrl) return make(forms::alt_code(letter), std::string("ALT+") + letter);
  }
  const QString t = ev.text();
  // Just a single printable Latin-1 character counts as typed text. Control characters below 32
  // and text of several characters fall through.
  if (!ctrl && !(mods & forms::kAlt) && t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() <= 0xFF) {
    const int code = t[0].unicode();
    return make(code, forms::key_label(code, 0));
  }
  // Code 0 with an empty label means that the run time has no such key. ControlFilter then leaves
  // the press to the widget.
  return make(0, "");
}

// Translates an input mask of the run time into Qt's mask language, character by character. For
// example "99/99/9999" becomes "##/##/####". The lower-case letters and "#" of Qt stand for
// optional positions, so a box that is not filled up is still accepted.
QString to_qt_mask(std::string_view mask) {
  static const QString special = QStringLiteral("AaNnXx90DdHhBb#><!\\[]{};");
  QString out;
  for (char ch : mask) {
    switch (ch) {
      case '9':
      case '#': out += '#'; break;
      case 'X': out += 'x'; break;
      case 'A': out += 'a'; break;
      case 'N': out += 'n'; break;
      // Qt has no single sign for an upper-cased character: ">" switches upper-casing on, "x"
      // takes one character, and "!" switches the conversion off again so that the following
      // positions are unaffected.
      case '!': out += QStringLiteral(">x!"); break;
      default: {
        const QChar q = QChar::fromLatin1(ch);
        // A literal that Qt would read as a mask sign needs a backslash: "D" goes out as "\D",
        // while ":" passes as it is.
        if (special.contains(q)) out += '\\';
        out += q;
      }
    }
  }
  return out;
}

namespace {

// ---- Views ----------------------------------------------------------------------------

using detail::WidgetView;

// What a line edit holds, by the kind of the bound variable.
enum class LineKind { Text, Number, Date, DateTime };

// Builds the mask from a formatted sample instead of from the settings themselves. If the settings
// write the sample as 31/12/2000, the result is "99/99/9999". Day and month both have two digits
// in the sample, so the mask gets two places for each.
std::string date_mask() {
  // The layout of the run time's date text under the current settings.
  std::string sample = dtoc(Date::ymd(2000, 12, 31), rt().set);
  for (char& ch : sample)
    if (vt::is_digit(ch)) ch = '9';
  return sample;
}

// What a numeric box without a picture takes from the user: a sign first,
// digits, and one decimal point of the installation (setting env.point).
class NumberValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Checks the whole text after each change. "12" and the empty text are acceptable, "-" or a lone
  // point is intermediate because a digit may still follow, and "1-2" or a second point is
  // refused. The point is read from the settings on each call, so a changed setting holds at once.
  State validate(QString& input, int& pos) const override {
    (void)pos;
    const QChar point = QChar::fromLatin1(rt().set.point);
    bool seen_point = false, digits = false;
    for (int i = 0; i < input.size(); ++i) {
      const QChar ch = input[i];
      if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) {
        digits = true;
      } else if ((ch == QLatin1Char('-') || ch == QLatin1Char('+')) && i == 0) {
      } else if (ch == point && !seen_point) {
        seen_point = true;
      } else {
        return Invalid;
      }
    }
    return digits || input.isEmpty() ? Acceptable : Intermediate;
  }
};

// The view of a single-line box. The kind chosen in build() decides how the text on screen is
// turned into a typed value and back.
class LineView : public WidgetView {
 public:
  LineView(QLineEdit* le, LineKind kind) : WidgetView(le), le_(le), kind_(kind) {}
  bool has_read_only() const override { return true; }
  bool read_only() const override { return le_->isReadOnly(); }
  void set_read_only(bool on) override { le_->setReadOnly(on); }
  Value value() const override {
    // With a mask, text() drops the blank positions, which would shift what follows them;
    // displayText() keeps each character in its place. The same choice is made in
    // text_unreadable().
    const std::string t = latin1(le_->inputMask().isEmpty() ? le_->text() : le_->displayText());
    switch (kind_) {
      case LineKind::Number: {
        std::string n = vt::alltrim(t);
        for (char& ch : n)
          if (ch == rt().set.point) ch = '.';
        // An empty box counts as the number 0, so the caller cannot tell it from a typed zero.
        return Value(n.empty() ? 0.0 : std::strtod(n.c_str(), nullptr));
      }
      case LineKind::Date: return Value(ctod(t, rt().set));
      case LineKind::DateTime: return Value(ctot(t, rt().set));
      case LineKind::Text: break;
    }
    return Value(t);
  }
  // Writes the value in the form that value() reads back. An empty date becomes empty text rather
  // than a formatted blank date. QLineEdit::setText() does not emit textEdited, the signal build()
  // listens to, so this write is not reported as a change by the user.
  void set_value(const Value& v) override {
    std::string t;
    switch (kind_) {
      case LineKind::Number: t = vt::format_plain(v.number(), rt().set.point); break;
      case LineKind::Date: t = v.date().empty() ? std::string() : dtoc(v.date(), rt().set); break;
      case LineKind::DateTime: t = v.datetime().empty() ? std::string() : ttoc(v.datetime(), rt().set); break;
      case LineKind::Text: t = v.is_text() ? v.text() : std::string(); break;
    }
    le_->setText(qs(t));
  }
  // Tells a wrong date from a missing one, which value() alone cannot, since both give an empty
  // date. Other kinds of text never count as unreadable here.
  bool text_unreadable() const override {
    if (kind_ != LineKind::Date && kind_ != LineKind::DateTime) return false;
    const std::string t = latin1(le_->inputMask().isEmpty() ? le_->text() : le_->displayText());
    // A masked box shows its separators even when nothing was typed, so the test is for digits and
    // not for an empty text.
    if (std::none_of(t.begin(), t.end(), [](char ch) { return vt::is_digit(ch); })) return false;  // empty
    return kind_ == LineKind::Date ? ctod(t, rt().set).empty() : ctot(t, rt().set).empty();
  }
  std::string selected_text() const override { return latin1(le_->selectedText()); }
  void replace_selection(std::string_view t) override { le_->insert(qs(t)); }
  void cut() override { le_->cut(); }
  void select_all() override { le_->selectAll(); }
  void delete_selection() override {
    // Without a selection QLineEdit::del() would remove the character after the cursor, hence the
    // test.
    if (le_->hasSelectedText()) le_->del();
  }

 private:
  QLineEdit* le_;
  LineKind kind_;
};

// The view of a multi-line box. The flag named setting is raised during the program's own writes,
// because QPlainTextEdit emits textChanged for those as well; the handler in build() reads it.
class EditView : public WidgetView {
 public:
  explicit EditView(QPlainTextEdit* e) : WidgetView(e), e_(e), normal_(e->palette()) {}
  bool has_read_only() const override { return true; }
  bool read_only() const override { return e_->isReadOnly(); }
  void set_read_only(bool on) override { e_->setReadOnly(on); }
  Value value() const override {
    // The run time's memo lines end with CR LF.
    return Value(vt::replace_all(latin1(e_->toPlainText()), "\n", "\r\n"));
  }
  void set_value(const Value& v) override {
    setting = true;
    // Qt separates lines with LF alone, so CR is taken out here and put back by value(): "a", CR
    // LF, "b" comes back unchanged. A value that is not text empties the box.
    e_->setPlainText(qs(vt::replace_all(v.is_text() ? v.text() : std::string(), "\r", "")));
    setting = false;
  }
  std::string selected_text() const override { return latin1(e_->textCursor().selectedText()); }
  void replace_selection(std::string_view t) override { e_->insertPlainText(qs(t)); }
  void cut() override { e_->cut(); }
  void select_all() override { e_->selectAll(); }
  void delete_selection() override {
    QTextCursor c = e_->textCursor();
    // Does nothing without a selection, so unlike the single-line box no test is needed. The
    // cursor is a copy and is set back so that the widget takes over its new position.
    c.removeSelectedText();
    e_->setTextCursor(c);
  }
  void paint_disabled_colours(bool on) override {
    // Starts from the palette saved at construction, not from the current one, so repeated calls
    // do not add up and turning the colours off restores the first state.
    QPalette p = normal_;
    if (on) {
      p.setColor(QPalette::Base, p.color(QPalette::Disabled, QPalette::Window));
      p.setColor(QPalette::Text, p.color(QPalette::Disabled, QPalette::Text));
    }
    e_->setPalette(p);
  }
  bool setting = false;

 private:
  QPlainTextEdit* e_;
  QPalette normal_;
};

class CaptionView : public WidgetView {
 public:
  using WidgetView::WidgetView;
  std::string caption() const override {
    // The text of a button holds Qt's hot-key marks and doubled ampersands, so the caption is
    // returned as it was given and not read back from the widget.
    if (qobject_cast<QAbstractButton*>(w_)) return caption_;
    if (auto* l = qobject_cast<QLabel*>(w_)) return latin1(l->text());
    return caption_;
  }
  // For a button, ampersands are doubled before the hot-key marker is replaced; the other way
  // round, the new "&" would be doubled too and lose its effect. So "\<Save & Go" becomes "&Save
  // && Go". Widgets that are neither button nor label just remember the caption.
  void set_caption(std::string_view t) override {
    caption_ = std::string(t);
    // The run time's hot-key marker (backslash, less-than) is Qt's "&".
    if (auto* b = qobject_cast<QAbstractButton*>(w_))
      b->setText(qs(vt::replace_all(vt::replace_all(t, "&", "&&"), "\\<", "&")));
    else if (auto* l = qobject_cast<QLabel*>(w_)) l->setText(qs(t));
  }

 private:
  std::string caption_;
};

// Adds two properties, found by name without regard to case, to the caption view. Another name
// gives nullopt on reading and false on writing, so the caller learns that it was not handled.
class ImageView : public CaptionView {
 public:
  explicit ImageView(QLabel* l) : CaptionView(l), l_(l) {}
  std::optional<Value> property(std::string_view name) const override {
    if (vt::iequals(name, "Picture")) return Value(picture_);
    if (vt::iequals(name, "PictureSizeMode")) return Value(mode_);
    return std::nullopt;
  }
  bool set_property(std::string_view name, const Value& v) override {
    if (vt::iequals(name, "Picture")) {
      picture_ = v.is_text() ? v.text() : std::string();
      // The picture is loaded from the path at the moment of the write; an empty path, or a value
      // that is not text, clears the label.
      l_->setPixmap(picture_.empty() ? QPixmap() : QPixmap(qs(picture_)));
      return true;
    }
    if (vt::iequals(name, "PictureSizeMode")) {
      mode_ = static_cast<int>(v.number());
      // Any mode other than 0 stretches the picture to the label; the number itself is kept, so
      // that reading it gives back what was written.
      l_->setScaledContents(mode_ != 0);
      return true;
    }
    return false;
  }

 private:
  QLabel* l_;
  std::string picture_;
  int mode_ = 0;
};

// The number types listed here all become one floating-point number, and a type without a case of
// its own goes through its text form. An invalid date becomes the empty date.
Value from_variant(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Bool: return Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return Value(v.toDouble());
    case QMetaType::QDate: {
      QDate d = v.toDate();
      return Value(d.isValid() ? Date::ymd(d.year(), d.month(), d.day()) : Date());
    }
    default: return Value(latin1(v.toString()));
  }
}

// Shapes a value after the property's present value, passed as "like". A type without a case here,
// such as Float, gets the text form, so 5 goes out as "5" and QObject::setProperty() converts it
// if it can.
QVariant to_variant(const Value& v, const QVariant& like) {
  switch (like.typeId()) {
    case QMetaType::Bool: return QVariant(v.is_logical() ? v.logical() : v.number() != 0);
    case QMetaType::Int: return QVariant(static_cast<int>(v.number()));
    case QMetaType::Double: return QVariant(v.number());
    case QMetaType::QDate: {
      Date d = v.date();
      return d.empty() ? QVariant(QDate()) : QVariant(QDate(d.year(), d.month(), d.day()));
    }
    default: break;
  }
  if (v.is_number()) return QVariant(qs(vt::format_plain(v.number())));
  return QVariant(qs(v.is_text() ? v.text() : std::string()));
}

// Any widget with a "value" property (or a child object named "Object" with
// one), or a "text" property.
class GenericView : public CaptionView {
 public:
  using CaptionView::CaptionView;
  // Maps the run time's property names to the two Qt names in use. A null result makes property()
  // and set_property() report the name as not handled.
  static const char* qt_name(std::string_view name) {
    if (vt::iequals(name, "Value") || vt::iequals(name, "Object.Value")) return "value";
    if (vt::iequals(name, "Text")) return "text";
    return nullptr;
  }
  QObject* holder(std::string_view name) const {
    // The search goes through the widget's descendants and gives null when there is none by that
    // name; both callers test for it.
    if (vt::iequals(name, "Object.Value")) return w_->findChild<QObject*>(QStringLiteral("Object"));
    return w_;
  }
  std::optional<Value> property(std::string_view name) const override {
    const char* p = qt_name(name);
    QObject* o = holder(name);
    if (!p || !o || o->metaObject()->indexOfProperty(p) < 0) return std::nullopt;
    return from_variant(o->property(p));
  }
  bool set_property(std::string_view name, const Value& v) override {
    const char* p = qt_name(name);
    QObject* o = holder(name);
    // Asks for a declared property first, because QObject::setProperty() with an undeclared name
    // would quietly add a dynamic one that the widget does not look at.
    if (!p || !o || o->metaObject()->indexOfProperty(p) < 0) return false;
    // The program's own write is not a change by the user.
    setting = true;
    // The current value is read to learn the type to write. The result is false when Qt cannot
    // convert the value to the property's type.
    const bool ok = o->setProperty(p, to_variant(v, o->property(p)));
    setting = false;
    return ok;
  }
  bool setting = false;
};

// ---- Timers and clipboard ----------------------------------------------------------------

class QtTimer : public forms::Timer {
 public:
  explicit QtTimer(std::function<void()> tick) {
    // The connection belongs to the timer member, so it ends with this object and tick is not
    // called afterwards.
    QObject::connect(&t_, &QTimer::timeout, [tick = std::move(tick)] { tick(); });
  }
  void set_interval(int ms) override { t_.setInterval(ms); }
  int interval() const override { return t_.interval(); }
  void set_enabled(bool on) override {
    // Starting a timer that already runs begins its interval anew.
    if (on) t_.start();
    else t_.stop();
  }
  bool enabled() const override { return t_.isActive(); }

 private:
  QTimer t_;
};

class QtTimers : public forms::TimerService {
 public:
  std::unique_ptr<forms::Timer> create(std::function<void()> tick) override {
    return std::make_unique<QtTimer>(std::move(tick));
  }
};

class QtClipboard : public forms::Clipboard {
 public:
  std::string text() const override {
    // Goes by way of UTF-8 and the run time's own lossy conversion, since other programs may have
    // put characters there that Latin-1 lacks.
    return vt::utf8_to_latin1_lossy(QGuiApplication::clipboard()->text().toStdString());
  }
  void set_text(std::string_view t) override { QGuiApplication::clipboard()->setText(qs(t)); }
};

}  // namespace

// ---- The window ---------------------------------------------------------------------------

// Where a window can stand: X11 keeps window coordinates in 16 bits, so a
// place far off the screen (the starter form's 63000) is brought within
// them, still off the screen.
static QPoint placeable(QPoint p) {
  constexpr int kFar = 30000;
  // Each coordinate is clamped by itself: (63000, 10) becomes (30000, 10). top() and left() apply
  // the same clamp when they compare positions, so the window must be moved with it too.
  return QPoint(std::clamp(p.x(), -kFar, kFar), std::clamp(p.y(), -kFar, kFar));
}

// The top-level window of a form. It holds a reference to its host, which must outlive it; the
// host's destructor deletes the window in its body, while the host still exists.
class FormWindow : public QWidget {
 public:
  FormWindow(QtFormHost& host, QWidget* parent) : QWidget(parent, Qt::Window), host_(host) {
    // Closing just hides the window. Its host keeps a plain pointer to it and deletes it itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::WindowActivate && !host_.is_released()) {
      forms::QOForm& f = host_.form();
      f.window_activated();
      // The form's activation code may have released the form, so that is tested again before the
      // focus is set. A form that already has an active control keeps it.
      if (!f.released() && !f.ActiveControl()) f.SetFocus();
    } else if (e->type() == QEvent::WindowDeactivate && !host_.is_released()) {
      host_.form().window_deactivated();
    }
    return QWidget::event(e);
  }
  void closeEvent(QCloseEvent* e) override {
    // The form decides whether its window may close; a refusal leaves the window open. Once the
    // host is released the form is no longer asked.
    if (host_.is_released() || host_.form().close_request()) e->accept();
    else e->ignore();
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    // A spontaneous event comes from the window system, as when the user drags the border; one
    // caused by resize() in the program is not, and the form is told which it was.
    if (!host_.is_released()) host_.form().resized(e->spontaneous());
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Keys with no control focused (the form itself has the focus).
    if (host_.is_released()) return;
    KeyEvent k = to_runtime_key(*e);
    // The null control tells the form that no control had the focus. What the form does not take
    // goes on to Qt.
    if (!host_.form().key_press(nullptr, k)) QWidget::keyPressEvent(e);
  }

 private:
  QtFormHost& host_;
};

// The filter on every control's widget.
class ControlFilter : public QObject {
 public:
  // The filter is a child of the widget, so it is deleted with it and nobody else has to keep it.
  ControlFilter(QtFormHost& host, QOControl& c, QWidget* w) : QObject(w), host_(host), c_(c), w_(w) {}

 protected:
  // Returning true stops the event before the widget sees it; returning false lets the widget
  // handle it as usual.
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (host_.is_released()) return false;
    forms::QOForm& f = host_.form();
    switch (e->type()) {
      case QEvent::FocusIn: {
        // The window activated again while this control's arrival runs (in
        // a box the arrival opened, by the window manager): the arrival is
        // not started a second time.
        if (arriving_) return false;
        arriving_ = true;
        f.focus_in(c_);
        arriving_ = false;
        // The arrival may have put the focus elsewhere (a pull-back): the
        // widget then does not go on with a focus it no longer has.
        return QApplication::focusWidget() != w_;
      }
      case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (!latin1_only(ke->text())) return true;  // not a character the application can hold
        KeyEvent k = to_runtime_key(*ke);
        // Keys unknown to the run time go to the widget, among them a bare modifier key or a
        // combination of Ctrl, Alt and a letter.
        if (k.code == 0 && k.label.empty()) return false;
        // The form sees the key first. When it reports the key as handled, the widget does not get
        // it, so the character is not typed.
        return f.key_press(&c_, k);
      }
      case QEvent::ShortcutOverride: {
        // Keys the framework handles itself are not taken by shortcuts.
        auto* ke = static_cast<QKeyEvent*>(e);
        KeyEvent k = to_runtime_key(*ke);
        if (k.is_cut() || k.is_copy() || k.is_paste() || k.is_tab() || k.is_backtab() || k.is_esc() ||
            k.code == forms::key::CtrlTab || forms::forms_state().keys.find(k.label)) {
          // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
          // firing a shortcut, and the KeyPress case above then hands it to the form.
          e->accept();
          return true;
        }
        return false;
      }
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::RightButton) {
          // Qt gives the focus on the press, before this filter sees it:
          // when the ordered validation refused the arrival, the focus is
          // elsewhere now and the press opens nothing.
          if (w_->focusPolicy() != Qt::NoFocus && QApplication::focusWidget() != w_) return true;
          f.right_click(c_);
          return true;
        }
        return false;
      }
      // The right click was already handled on the press, so Qt's own menu event is swallowed for
      // it and for the menu key alike.
      case QEvent::ContextMenu: return true;
      default: break;
    }
    (void)obj;
    return false;
  }

 private:
  QtFormHost& host_;
  QOControl& c_;
  QWidget* w_;
  bool arriving_ = false;
};

// ---- QtFormHost -----------------------------------------------------------------------------

struct QtFormHost::Impl : detail::Builder {
  explicit Impl(QtFormHost& h) : host(h) {}
  QtFormHost& host;
  // ---- detail::Builder
  forms::QOForm& form() override { return host.form_; }
  bool released() const override { return host.released_; }
  QWidget* build(QOControl& c, QWidget* parent) override;
  // Puts a further widget under a control, for controls made of several widgets. It is entered in
  // controls but not in widgets, so control_of() finds the control from it while widget_of() still
  // gives the main widget.
  void filter(QOControl& c, QWidget* w) override {
    w->installEventFilter(new ControlFilter(host, c, w));
    controls[w] = &c;
  }
  QWidget* widget_of(const QOControl& c) const override {
    auto it = widgets.find(&c);
    return it == widgets.end() ? nullptr : it->second;
  }
  // Removes the control from both maps, including the extra widgets added by filter(). Neither the
  // widget nor its view is deleted here; after this a call of build() makes a new widget for the
  // control.
  void forget(const QOControl& c) override {
    auto it = widgets.find(&c);
    if (it == widgets.end()) return;
    for (auto k = controls.begin(); k != controls.end();) {
      if (k->second == &c) k = controls.erase(k);
      else ++k;
    }
    widgets.erase(it);
  }

  QWidget* parent = nullptr;
  FormWindow* window = nullptr;
  std::map<const QOControl*, QWidget*> widgets;
  // Several widgets may lead to the same control, whereas the map above has one widget for each
  // control.
  std::map<const QWidget*, QOControl*> controls;
  // Widgets supplied through host_widget(). build() looks here just for the ActiveX kind, and does
  // so before it tries the registered factories.
  std::map<const QOControl*, QWidget*> custom;
  // Owns the views, while the controls hold plain pointers to them. The host's destructor
  // therefore detaches the controls before this goes.
  std::vector<std::unique_ptr<forms::ControlView>> views;
  QtTimers timers;
  QtClipboard clipboard;
  std::unique_ptr<QtDialogs> dialogs;
  QLabel* wait = nullptr;
  QTimer wait_timer;
  // Set while show_modal() runs its loop, and null otherwise; it points to a local object there.
  QEventLoop* modal_loop = nullptr;
  // While the window is modal: the windows it holds disabled, and the one
  // that was active before it.
  std::vector<QPointer<QWidget>> held;
  QPointer<QWidget> before;
  // Gives the windows back: enabled again, and the one that was active
  // before is asked to be active again.
  void give_back() {
    // The guarded pointers turn null when a window has been deleted meanwhile. The list is emptied
    // afterwards, so a second call, which show_modal() makes after release(), enables nothing
    // again.
    for (const QPointer<QWidget>& w : held)
      if (QWidget* p = w.data()) p->setEnabled(true);
    held.clear();
    if (QWidget* b = before.data(); b && b != window && b->isVisible()) qtui::activate_window(*b);
  }
  // True once the program gave a place or asked for centring; until then show() centres the window
  // each time.
  bool positioned = false;
  // The place as the program gave it, before the clamp of placeable().
  QPoint position;
};

namespace {

// The window of the form the user works in, when a Qt host shows it.
QWidget* active_form_window() {
  // The active form may be released already or be shown by another kind of host; both give null,
  // as does having no active form.
  forms::QOForm* f = forms::forms_state().active_form;
  auto* h = f && !f->released() ? dynamic_cast<QtFormHost*>(f->host()) : nullptr;
  return h && !h->is_released() ? h->window() : nullptr;
}

// Boxes and questions belong to the active form; the main window's close
// box is the active form's Esc.
void tie_main_window_to_forms() {
  // The initialiser of the static runs once in the process, however many hosts are constructed.
  // The callbacks look up the active form when they are called, so they need not be set again when
  // it changes.
  static const bool tied = [] {
    qtui::set_box_owner(active_form_window);
    qtui::set_main_window_close([] {
      forms::QOForm* f = forms::forms_state().active_form;
      if (!f || f->released()) return false;
      f->KeyEsc();
      return true;
    });
    return true;
  }();
  (void)tied;
}

}  // namespace

QtFormHost::QtFormHost(forms::QOForm& form, QWidget* parent) : form_(form), d_(std::make_unique<Impl>(*this)) {
  d_->parent = parent;
  form_.attach_host(this);
  tie_main_window_to_forms();
}

// The order matters: controls and form let go of the views and the host while these still exist,
// then the window is deleted with its child widgets. The views and maps go last, with the members.
// If the window was never created, the delete of a null pointer does nothing.
QtFormHost::~QtFormHost() {
  for (const auto& c : form_.controls()) c->attach_view(nullptr);
  if (forms::forms_state().active_form == &form_) forms::forms_state().active_form = nullptr;
  form_.attach_host(nullptr);
  delete d_->window;
}

// Must be called before the control is built, since build() does not look again once a widget
// exists.
void QtFormHost::host_widget(QOControl& control, QWidget* widget) { d_->custom[&control] = widget; }

QWidget* QtFormHost::window() const { return d_->window; }

QWidget* QtFormHost::widget(const QOControl& control) const {
  auto it = d_->widgets.find(&control);
  return it == d_->widgets.end() ? nullptr : it->second;
}

QOControl* QtFormHost::control_of(const QWidget* w) const {
  auto it = d_->controls.find(w);
  return it == d_->controls.end() ? nullptr : it->second;
}

void QtFormHost::create() {
  // A second call does nothing, so show(), show_modal() and the program may each ask for the
  // window.
  if (d_->window) return;
  d_->window = new FormWindow(*this, d_->parent);
  if (dynamic_cast<forms::QoDummyForm*>(&form_)) {
    // The starter form is never seen: off the screen, where a window
    // manager would not leave a window it manages (it would bring it back
    // with a frame round it), and without a frame or a taskbar entry.  Its
    // activation, which starts its procedure, is still the window's own.
    d_->window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
  }
  d_->window->setWindowTitle(qs(form_.Caption));
  d_->window->resize(form_.Width, form_.Height);
  // A place given by move() before the window existed takes effect here.
  if (d_->positioned) d_->window->move(placeable(d_->position));
  // The dialogs need the window as their parent, so dialogs() gives null until this point.
  d_->dialogs = std::make_unique<QtDialogs>(d_->window);
  install_dialog_service();
  d_->wait_timer.setSingleShot(true);
  QObject::connect(&d_->wait_timer, &QTimer::timeout, [this] {
    if (d_->wait) d_->wait->hide();
  });

  // Controls get their widgets before the form's Create() runs, so code there finds them. The
  // second pass below builds just the newcomers, because build() returns at once for a control
  // that has a widget.
  for (const auto& owned : form_.controls()) (void)d_->build(*owned, d_->window);
  form_.Create();
  // Controls the construction added (a grid's frame rectangles).
  for (const auto& owned : form_.controls()) (void)d_->build(*owned, d_->window);
}

// Makes the widget and view for a control, copies the model's state into them, then connects the
// control to both. Timers and kinds without a display give null and get no view.
QWidget* QtFormHost::Impl::build(QOControl& c, QWidget* parent) {
  if (auto it = widgets.find(&c); it != widgets.end()) return it->second;
  QWidget* w = nullptr;
  std::unique_ptr<forms::ControlView> view;
  const forms::ModelView& m = c.model();
  switch (c.kind()) {
    case ControlKind::TextBox: {
      auto* le = new QLineEdit(parent);
      auto& tb = static_cast<forms::CQOTextBox&>(c);
      LineKind kind = LineKind::Text;
      std::string mask = c.InputMask;
      if (tb.bound_kind() == ValueType::Number) kind = LineKind::Number;
      if (tb.bound_kind() == ValueType::Date) {
        kind = LineKind::Date;
        if (mask.empty()) mask = date_mask();
      }
      if (tb.bound_kind() == ValueType::DateTime) {
        kind = LineKind::DateTime;
        // With a date mask of "99/99/9999" this gives "99/99/9999 99:99:99". A mask declared on
        // the control itself takes precedence.
        if (mask.empty()) mask = date_mask() + " 99:99:99";
      }
      // A mask already limits what can be typed, so the number validator is for unmasked numeric
      // boxes only.
      if (!mask.empty()) le->setInputMask(to_qt_mask(mask));
      else if (kind == LineKind::Number) le->setValidator(new NumberValidator(le));
      le->setContextMenuPolicy(Qt::NoContextMenu);
      // QLineEdit emits textEdited for editing by the user and not for setText(), so no flag is
      // needed here to tell the two apart.
      QObject::connect(le, &QLineEdit::textEdited, [&host = host, &c] {
        if (!host.released_) host.form_.user_change(c);
      });
      view = std::make_unique<LineView>(le, kind);
      w = le;
      break;
    }
    case ControlKind::TextBoxDT: {
      auto* le = new QLineEdit(parent);
      le->setInputMask(to_qt_mask(c.InputMask));
      le->setContextMenuPolicy(Qt::NoContextMenu);
      QObject::connect(le, &QLineEdit::textEdited, [&host = host, &c] {
        if (!host.released_) host.form_.user_change(c);
      });
      // The value of this kind of box stays text; its characters are not turned into a date here.
      view = std::make_unique<LineView>(le, LineKind::Text);
      w = le;
      break;
    }
    case ControlKind::EditBox: {
      auto* e = new QPlainTextEdit(parent);
      e->setContextMenuPolicy(Qt::NoContextMenu);
      e->setTabChangesFocus(false);
      auto ev = std::make_unique<EditView>(e);
      // The plain pointer stays valid after the view is moved into the list of views, since moving
      // a unique_ptr does not move the object.
      EditView* evp = ev.get();
      QObject::connect(e, &QPlainTextEdit::textChanged, [&host = host, &c, evp] {
        if (!host.released_ && !evp->setting) host.form_.user_change(c);
      });
      view = std::move(ev);
      w = e;
      break;
    }
    case ControlKind::CommandButton:
    case ControlKind::PromptButton: {
      auto* b = new QPushButton(parent);
      b->setAutoDefault(false);
      QObject::connect(b, &QPushButton::clicked, [&host = host, &c] {
        if (!host.released_) host.form_.click(c);
      });
      view = std::make_unique<CaptionView>(b);
      w = b;
      break;
    }
    case ControlKind::Label: {
      auto* l = new QLabel(parent);
      const int align = static_cast<forms::CQOLabel&>(c).Alignment;
      // Alignment 1 is right and 2 is centred; other values fall back to left. Vertically the text
      // is centred in each case.
      l->setAlignment((align == 1 ? Qt::AlignRight : align == 2 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
      view = std::make_unique<CaptionView>(l);
      w = l;
      break;
    }
    case ControlKind::Shape: {
      auto* fr = new QFrame(parent);
      fr->setFrameShape(QFrame::Box);
      if (auto* r = dynamic_cast<forms::CQORect*>(&c)) {
        // Its border colour, and its back colour unless it is transparent.
        auto hex = [](int rgb) { return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')); };
        // The style rule selects by object name, so the name is needed for it to match, and the
        // border does not spread to other frames inside this one.
        fr->setObjectName(qs(c.name()));
        fr->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; background: %3; }")
                              .arg(qs(c.name()), hex(r->BorderColor),
                                   r->BackStyle == 0 ? QStringLiteral("transparent") : hex(r->BackColor)));
      }
      view = std::make_unique<CaptionView>(fr);
      w = fr;
      break;
    }
    case ControlKind::Line: {
      auto* fr = new QFrame(parent);
      fr->setFrameShape(QFrame::HLine);
      fr->setFrameShadow(QFrame::Sunken);
      view = std::make_unique<CaptionView>(fr);
      w = fr;
      break;
    }
    case ControlKind::Image: {
      auto* l = new QLabel(parent);
      auto iv = std::make_unique<ImageView>(l);
      const std::string& pic = static_cast<forms::CQOImage&>(c).picture;
      // A picture declared in the form takes the same path as one set later by the program, so
      // reading the property back gives the declared path.
      if (!pic.empty()) (void)iv->set_property("Picture", Value(pic));
      view = std::move(iv);
      w = l;
      break;
    }
    case ControlKind::Image1: {
      auto* l = new QLabel(parent);
      view = std::make_unique<ImageView>(l);
      w = l;
      break;
    }
    case ControlKind::ActiveX: {
      auto it = custom.find(&c);
      // A widget given for this very control comes first, then the factory of its class. If
      // neither yields one, a plain line edit stands in, so the form can still be shown.
      if (it != custom.end()) w = it->second;
      else if (auto f = widget_factories().find(vt::upper(c.class_name())); f != widget_factories().end())
        w = f->second(c, parent);
      if (!w) w = new QLineEdit(parent);
      // A supplied widget may have had another parent. QWidget::setParent() also hides the widget;
      // set_visible() further down settles whether it shows.
      w->setParent(parent);
      auto gv = std::make_unique<GenericView>(w);
      GenericView* gvp = gv.get();
      view = std::move(gv);
      // The control's own change notice counts as a change by the user.
      const QMetaObject* mo = w->metaObject();
      for (const char* p : {"value", "text"}) {
        int i = mo->indexOfProperty(p);
        if (i < 0 || !mo->property(i).hasNotifySignal()) continue;
        auto* relay = new ChangeRelay(w, [&host = host, &c, gvp] {
          if (!host.released_ && !gvp->setting) host.form_.user_change(c);
        });
        // The signal is known just at run time, so it is connected through the meta-object. The
        // slot takes no arguments and therefore fits a notify signal whatever its own arguments
        // are.
        QObject::connect(w, mo->property(i).notifySignal(), relay,
                         relay->metaObject()->method(relay->metaObject()->indexOfSlot("changed()")));
        break;
      }
      break;
    }
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
    case ControlKind::OptionGroup:
    case ControlKind::CheckBox: {
      detail::Made made = detail::make_value_list(*this, c, parent);
      w = made.widget;
      view = std::move(made.view);
      break;
    }
    case ControlKind::Grid: {
      // The grid calls build() again for the controls of its columns before it returns, so their
      // widgets are registered ahead of the grid's own.
      detail::Made made = detail::make_grid(*this, c, parent);
      w = made.widget;
      view = std::move(made.view);
      break;
    }
    case ControlKind::PageFrame: {
      detail::Made made = detail::make_page_frame(*this, c, parent);
      w = made.widget;
      view = std::move(made.view);
      break;
    }
    case ControlKind::Timer:
    case ControlKind::Other: break;
  }
  if (!w) return nullptr;
  w->setObjectName(qs(c.name()));
  w->setGeometry(m.left(), m.top(), m.width(), m.height());
  QFont font(qs(c.FontName));
  // A missing or negative font size becomes 8 points.
  font.setPointSizeF(c.FontSize > 0 ? c.FontSize : 8);
  font.setBold(c.FontBold);
  w->setFont(font);
  // These kinds only display or group and never hold the focus. ControlFilter reads the policy set
  // here: on a widget without focus a right click is passed on with no test of where the focus is.
  const bool takes_focus = c.kind() != ControlKind::Label && c.kind() != ControlKind::Shape &&
                           c.kind() != ControlKind::Line && c.kind() != ControlKind::Image &&
                           c.kind() != ControlKind::Image1 && c.kind() != ControlKind::OptionGroup;
  w->setFocusPolicy(takes_focus ? Qt::StrongFocus : Qt::NoFocus);
  // The initial state goes in before the filter is installed and the control is attached, so the
  // control does not see it as events. An empty caption is skipped and leaves the widget as it was
  // made.
  view->set_value(m.value());
  if (!m.caption().empty()) view->set_caption(m.caption());
  view->set_enabled(m.enabled());
  view->set_visible(m.visible());
  if (view->has_read_only()) view->set_read_only(m.read_only());
  w->installEventFilter(new ControlFilter(host, c, w));
  c.attach_view(view.get());
  widgets[&c] = w;
  controls[w] = &c;
  // Kept because the next line gives up the unique_ptr; the view itself stays at the same address.
  forms::ControlView* attached = view.get();
  views.push_back(std::move(view));
  // Lists declared before the widget existed are shown now.
  if (auto* sink = dynamic_cast<forms::ValueListSink*>(attached)) sink->list_changed();
  return w;
}

void QtFormHost::show() {
  if (!d_->window) create();
  // The form's own Create() code may have released it, and then no window must appear.
  if (released_) return;
  if (!d_->positioned) centre_window();
  d_->window->show();
  d_->window->raise();
  d_->window->activateWindow();
  if (qtui::interactive_platform()) {
    // The window manager maps and activates the window a moment later: the
    // form goes on once it has, so that an activation asked before the
    // window was mapped cannot arrive later and take the focus from a box
    // the form opened meanwhile.
    qtui::wait_on_screen(*d_->window);
  } else {
    QApplication::setActiveWindow(d_->window);
  }
}

// ---- FormHost ----------------------------------------------------------------------------------

void QtFormHost::set_focus(QOControl& control) {
  QWidget* w = widget(control);
  if (!w) {
    // Without a widget no FocusIn event will come, so the arrival is run directly.
    form_.focus_in(control);
    return;
  }
  // With the focus already there Qt sends no new FocusIn. Otherwise setFocus() leads to
  // ControlFilter, which calls the form's focus_in().
  if (QApplication::focusWidget() == w) return;
  // The core's focus moves are the form's own tabbing: a masked box starts on
  // its first blank, another one selects its text.
  w->setFocus(Qt::TabFocusReason);
}

void QtFormHost::focus_form() {
  // With the focus on the window itself, keys arrive in FormWindow::keyPressEvent() and reach the
  // form without a control.
  if (d_->window) d_->window->setFocus(Qt::OtherFocusReason);
}

// Shows the form and does not return until it is released. Other form windows are disabled
// meanwhile, and a local event loop keeps the program running. This loop is not on the stack of
// read_events(), so clear_events() does not end it.
void QtFormHost::show_modal() {
  if (!d_->window) create();
  if (released_) return;
  QPointer<QWidget> before = QApplication::activeWindow();
  // The window stays over the window of the form it was opened from (the
  // window manager keeps a transient window above its parent).
  if (QWidget* owner = before.data(); owner && owner != d_->window && dynamic_cast<FormWindow*>(owner)) {
    // Asking for the id forces the native window to be made; before that windowHandle() would be
    // null and no parent could be set.
    d_->window->winId();
    if (QWindow* wh = d_->window->windowHandle()) wh->setTransientParent(owner->windowHandle());
  }
  std::vector<QPointer<QWidget>> held;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* fw = dynamic_cast<FormWindow*>(w);
    // Windows that are disabled already are not taken into the list. If A opens B and B opens C, C
    // holds just B; when C ends, B works again and A stays disabled until B ends.
    if (!fw || fw == d_->window || !fw->isVisible() || !fw->isEnabled()) continue;
    fw->setEnabled(false);
    held.emplace_back(fw);
  }
  // Stored before show(), whose code may open further windows or release this form; the lists must
  // be complete by then.
  d_->held = std::move(held);
  d_->before = before;
  show();
  QEventLoop loop;
  d_->modal_loop = &loop;
  // The form may have been released while it was being shown. No quit() would follow then and the
  // loop would never end, so it is not started.
  if (!released_) loop.exec();
  d_->modal_loop = nullptr;
  // Normally done by release() already.
  d_->give_back();
  d_->before = nullptr;
}

void QtFormHost::release() {
  if (released_) return;
  // The flag is raised first, so that the events caused by the steps below, such as the window
  // losing activation, no longer reach the form. It also makes a second call return at once.
  released_ = true;
  if (d_->modal_loop) {
    // This marks the loop to end; show_modal() goes on after the running handlers have returned,
    // which is after the rest of this method.
    d_->modal_loop->quit();
    // The window that was active before is activated while this one still
    // has the focus: a window manager hands the focus over between windows
    // of one program, whereas once this window is gone it would pick a
    // window of its own choice, or none (and a later request, stamped with
    // an older time than its choice, would be ignored).
    d_->give_back();
  }
  if (d_->wait) d_->wait->hide();
  if (d_->window) d_->window->hide();
  form_.Destroy();
}

void QtFormHost::end_event_loop() { clear_events(); }

void schedule_application_exit() {
  // The call is queued, so the code that asked for the exit finishes before the loops are told to
  // end. Nested loops then return one by one from the innermost outwards.
  QMetaObject::invokeMethod(
      qApp,
      [] {
        for (QEventLoop* l : loops()) l->quit();
        QCoreApplication::quit();
      },
      Qt::QueuedConnection);
}

void QtFormHost::schedule_exit() { schedule_application_exit(); }

void QtFormHost::wait_window(std::string_view text, bool nowait) {
  // The text is remembered in both cases, even when no window exists to show it.
  wait_text_ = std::string(text);
  // The waiting form is a message box that holds the caller until it is answered; the other form
  // is a small label that goes away by itself.
  if (!nowait) {
    ui::MessageBox box;
    box.text = wait_text_;
    box.title = rt().qo_mnu_tit;
    (void)ui::current().message_box(box);
    return;
  }
  if (!d_->window) return;
  if (!d_->wait) {
    // Made on first use and used again afterwards. The ToolTip flag lets it float as a window of
    // its own, while its parent still deletes it.
    d_->wait = new QLabel(d_->window, Qt::ToolTip);
    d_->wait->setObjectName(QStringLiteral("qo_wait_window"));
    d_->wait->setMargin(6);
    d_->wait->setStyleSheet(QStringLiteral("background: #ffffe1; border: 1px solid black;"));
  }
  d_->wait->setText(qs(text));
  d_->wait->adjustSize();
  // The label must have its new size by now, since its width sets the place: in a window 400 wide,
  // a label of 100 starts at x = 400 - 100 - 8 = 292, 8 below the top edge.
  const QPoint corner = d_->window->mapToGlobal(QPoint(d_->window->width() - d_->wait->width() - 8, 8));
  d_->wait->move(corner);
  d_->wait->show();
  // Starting again resets the 2.5 seconds, so a new text is shown for its full time even if the
  // former was about to vanish.
  d_->wait_timer.start(2500);
}

void QtFormHost::screen_updates(bool on) {
  if (d_->window) d_->window->setUpdatesEnabled(on);
}

void QtFormHost::move(int top, int left) {
  d_->positioned = true;
  // The arguments come as top, left while QPoint takes x first. The place is kept unclamped, and
  // is kept even without a window, for create() to apply.
  d_->position = QPoint(left, top);
  if (d_->window) d_->window->move(placeable(d_->position));
}

void QtFormHost::centre_window() {
  // The area is the parent's rectangle if there is a parent, else the usable part of the primary
  // screen. For an area of 1920 by 1080 at the origin and a window of 400 by 300, the centres are
  // (959, 539) and (199, 149), so the window goes to (760, 390).
  const QRect area = d_->parent ? d_->parent->geometry() : QGuiApplication::primaryScreen()->availableGeometry();
  d_->window->move(area.center() - d_->window->rect().center());
}

void QtFormHost::center() {
  if (!d_->window) return;
  centre_window();
  // Records the centred place as a given one, so a later show() does not centre again; the
  // centring done by show() itself is not recorded.
  d_->positioned = true;
  d_->position = d_->window->pos();
}

void QtFormHost::resize(int width, int height) {
  if (d_->window) d_->window->resize(width, height);
}

void QtFormHost::controls_added() {
  if (!d_->window) return;
  // Controls that have a widget are returned unchanged by build(), so the whole list can be walked
  // each time.
  for (const auto& owned : form_.controls()) (void)d_->build(*owned, d_->window);
}

// The place the program gave, while the window stands where it was put for
// it; where the window is otherwise (the user moved it).
int QtFormHost::top() const {
  if (!d_->window) return 0;
  // For a given top of 63000 the window stands at 30000, and 63000 is what is reported. Once the
  // user has moved it the comparison fails and the real position counts.
  if (d_->positioned && d_->window->pos() == placeable(d_->position)) return d_->position.y();
  return d_->window->y();
}
int QtFormHost::left() const {
  if (!d_->window) return 0;
  // The whole point is compared, not just x, so a move up or down also ends the use of the given
  // left.
  if (d_->positioned && d_->window->pos() == placeable(d_->position)) return d_->position.x();
  return d_->window->x();
}

std::string QtFormHost::active_form_name() const {
  forms::QOForm* f = forms::forms_state().active_form;
  // The active form of the whole program, which need not be the one of this host; the name is
  // empty when there is none.
  return f ? f->name() : std::string();
}

forms::TimerService* QtFormHost::timers() { return &d_->timers; }
forms::Clipboard* QtFormHost::clipboard() { return &d_->clipboard; }
// Null until create() has run.
forms::DialogService* QtFormHost::dialogs() { return d_->dialogs.get(); }

}  // namespace vt::qtforms

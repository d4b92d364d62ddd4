// The Qt host on real widgets: keys with their modifiers, the clipboard,
// closing, the modal calendar and calculator opened by a right click, a
// hosted widget, timers, the system menu, tool buttons and the mouse-out
// watcher.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>

#include "qt_fixture.h"
#include "vt/forms/calendar.h"
#include "vt/forms/runtime.h"
#include "vt/qtforms/dialogs.h"
#include "vt/qtforms/host.h"
#include "vt/qtforms/menu.h"
#include "vt/qtforms/toolbutton.h"
#include "vt/registry.h"

namespace vt::forms::test {
namespace {

using vt::qtforms::CalculatorDialog;
using vt::qtforms::CalendarDialog;
using vt::qtforms::QtFormHost;

// The form most tests here share: text boxes for a string, a date, a number and an empty string,
// and an edit box before the last one. The type of each starting value decides how its box
// behaves, and the order of adding matters: Tab from "memo" must reach "otro".
class BoxForm : public QOForm {
 public:
  BoxForm() : QOForm("frmqt", "PQT") {
    Caption = "Prueba";
    Width = 320;
    Height = 220;
    int top = 10;
    // Stacks the controls: top is captured by reference and grows by 30 at each call, giving 10,
    // 40, 70 and 100.
    auto place = [&](QOControl& c) {
      c.qo_level = 1;
      c.model().move(top, 90);
      c.model().resize(140, 22);
      top += 30;
    };
    place(add<CQOTextBox>("txt", Value(std::string("abcdef"))));
    place(add<CQOTextBox>("fecha", Value(Date::ymd(2024, 3, 15))));
    place(add<CQOTextBox>("importe", Value(10.5)));
    auto& memo = add<CQOEditBox>("memo");
    place(memo);
    // After place, which sets a height of 22. The box now reaches from 100 to 150, so top takes 30
    // more and "otro" lands at 160 instead of overlapping at 130.
    memo.model().resize(140, 50);
    top += 30;
    place(add<CQOTextBox>("otro", Value(std::string())));
    qo_top_level = qo_curr_level = 1;
  }
  // Returning false here vetoes the closing of the form; CloseBoxRunsTheLevelChecks switches it
  // through refuse.
  bool AfterAllLevels(int) override { return !refuse; }
  bool refuse = false;
};

// Runs `fn` on the modal dialog of type D once it is up.
template <class D>
void when_modal(std::function<void(D&)> fn) {
  // Call it before the action that opens the dialog: a modal dialog blocks its opener, so fn can
  // only run from the dialog's own event loop, where this timer ticks. fn has to end the dialog,
  // or the opener never returns.
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, fn] {
    if (auto* d = dynamic_cast<D*>(QApplication::activeModalWidget())) {
      // Stopped before fn runs, since fn may process events and a further tick would find the same
      // dialog and run it twice. The timer is inside its own signal, so it is deleted later and
      // not at once.
      poll->stop();
      poll->deleteLater();
      fn(*d);
    }
  });
  poll->start();
}

class QtHost : public QtFormsTest {
 protected:
  // EXPECT and not ASSERT, because ASSERT returns from the function and a constructor does not
  // allow that. f is declared before h, so it is built first and destroyed last, as the host
  // refers to it.
  QtHost() : h(f) { EXPECT_TRUE(show_active(h)); }
  QWidget* w(const char* n) { return h.widget(*f.find(n)); }
  // Null when the control's widget is not a line edit; w needs a name that exists on the form.
  QLineEdit* le(const char* n) { return qobject_cast<QLineEdit*>(w(n)); }
  BoxForm f;
  QtFormHost h;
};

TEST_F(QtHost, KeyCodesCountOnlyWithTheirModifiers) {
  // Each Ctrl shortcut is paired with a plain key that must not be taken for it. The columns give
  // the clipboard before, then the text, the clipboard and the change mark expected after the key.
  struct Row {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* clip_before;
    const char* text;
    const char* clip;
    bool changed;
  } rows[] = {
      {"Ctrl+X cuts", Qt::Key_X, Qt::ControlModifier, "", "aef", "bcd", true},
      {"Down does not cut", Qt::Key_Down, Qt::NoModifier, "", "abcdef", "", false},
      {"Ctrl+C copies", Qt::Key_C, Qt::ControlModifier, "", "abcdef", "bcd", false},
      {"PgDn does not copy", Qt::Key_PageDown, Qt::NoModifier, "", "abcdef", "", false},
      {"Ctrl+V pastes", Qt::Key_V, Qt::ControlModifier, "ZZ", "aZZef", "ZZ", true},
      {"Ins does not paste", Qt::Key_Insert, Qt::NoModifier, "ZZ", "abcdef", "ZZ", false},
  };
  QOControl& txt = *f.find("txt");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QTest::mouseClick(w("txt"), Qt::LeftButton);
    // Every row starts again from the same value, loaded into the widget and marked as saved,
    // because the row before may have cut or pasted.
    txt.view().set_value(std::string("abcdef"));
    txt.LoadObj(0);
    txt.qo_field_saved = true;
    QGuiApplication::clipboard()->setText(QString::fromLatin1(r.clip_before));
    // Three characters from position 1, so "bcd" is selected: cutting leaves "aef", and pasting
    // "ZZ" over it gives "aZZef".
    le("txt")->setSelection(1, 3);
    QTest::keyClick(w("txt"), r.key, r.mods);
    EXPECT_EQ(le("txt")->text().toStdString(), r.text);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), r.clip);
    // qo_field_saved is true while there is no pending change, hence the negation.
    EXPECT_EQ(!txt.qo_field_saved, r.changed);
  }
}

TEST_F(QtHost, TypingMarksChangeAndLatin1IsKept) {
  QTest::mouseClick(w("otro"), Qt::LeftButton);
  QOControl& otro = *f.find("otro");
  EXPECT_TRUE(otro.qo_field_saved);
  // "Peña€", typed one key at a time (the test library's own typing knows ASCII only).
  for (QChar ch : QString::fromUtf8("Pe\xC3\xB1"
                                    "a\xE2\x82\xAC")) {
    // A plain letter gets its own key code: 'e' becomes 'E', 4 past 'A', so Key_A + 4 is Key_E.
    // The other characters have no such code here and travel only in the event's text.
    QKeyEvent press(QEvent::KeyPress,
                    ch.isLetter() && ch.unicode() < 128 ? Qt::Key_A + (ch.toUpper().unicode() - 'A') : Qt::Key_unknown,
                    ch.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w("otro"), &press);
  }
  // The euro sign has no Latin-1 code: it is not let through.
  EXPECT_EQ(otro.view().value(), Value(std::string("Pe\xF1"
                                                   "a")));
  EXPECT_FALSE(otro.qo_field_saved);
  EXPECT_TRUE(f.qo_is_updated);
}

TEST_F(QtHost, EditBoxKeepsEnterAndBindsItsCommandWhenLeft) {
  auto& memo = static_cast<CQOEditBox&>(*f.find("memo"));
  memo.qo_on_key_enter = "frmqt.on_enter";
  QTest::mouseClick(w("memo"), Qt::LeftButton);
  QTest::keyClicks(w("memo"), "uno");
  QTest::keyClick(w("memo"), Qt::Key_Return);
  QTest::keyClicks(w("memo"), "dos");
  EXPECT_EQ(QApplication::focusWidget(), w("memo"));
  // The editor's line break is stored in the value as CR LF, and Enter neither left the box nor
  // ran a command.
  EXPECT_EQ(memo.view().value(), Value(std::string("uno\r\ndos")));
  EXPECT_FALSE(memo.qo_field_saved);
  QTest::keyClick(w("memo"), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w("otro"));
  // Tab has left the box, and its command now stands under ENTER in the shared key table. The
  // entry is asserted first because the next line dereferences it.
  ASSERT_NE(forms_state().keys.find("ENTER"), nullptr);
  EXPECT_EQ(forms_state().keys.find("ENTER")->command, "frmqt.on_enter");
}

// A numeric box takes what a number of its picture can hold: a sign first,
// digits and one decimal point of the installation; nothing else gets in.
TEST_F(QtHost, NumericBoxTakesOnlyWhatANumberHolds) {
  // A refused character is dropped and typing goes on: "12a3.4x5" loses the a and the x, "5-" its
  // late sign, "1.2.3" its second point. With a comma as the decimal point a typed '.' is refused
  // as well, so "3.25" becomes 325.
  struct Case {
    char point;
    const char* typed;
    const char* shown;
    double value;
  } cases[] = {
      {'.', "12a3.4x5", "123.45", 123.45},
      {'.', "-7.5", "-7.5", -7.5},
      {'.', "5-", "5", 5},
      {'.', "1.2.3", "1.23", 1.23},
      {',', "3,25", "3,25", 3.25},
      {',', "3.25", "325", 325},
      {'.', "+8", "+8", 8},
      {'.', "e5 ", "5", 5},
  };
  QOControl& imp = *f.find("importe");
  for (const Case& c : cases) {
    // The decimal point is shared runtime state. It is put back after the loop so that later tests
    // find '.' again; the checks inside are EXPECTs, so a failing case cannot skip that line.
    rt().set.point = c.point;
    QTest::mouseClick(w("importe"), Qt::LeftButton);
    le("importe")->clear();
    QTest::keyClicks(w("importe"), QString::fromLatin1(c.typed));
    EXPECT_EQ(le("importe")->text().toStdString(), c.shown) << c.typed;
    EXPECT_EQ(imp.view().value(), Value(c.value)) << c.typed;
  }
  rt().set.point = '.';
}

TEST_F(QtHost, CloseBoxRunsTheLevelChecks) {
  // The first close is refused by AfterAllLevels, so the window stays up and the host is not
  // released. The same call goes through once the form agrees, and then both host and form are
  // released.
  f.refuse = true;
  h.window()->close();
  EXPECT_TRUE(h.window()->isVisible());
  EXPECT_FALSE(h.is_released());
  f.refuse = false;
  h.window()->close();
  EXPECT_FALSE(h.window()->isVisible());
  EXPECT_TRUE(h.is_released());
  EXPECT_TRUE(f.released());
}

TEST_F(QtHost, ProgramResizeDoesNotMoveTheFocus) {
  QTest::mouseClick(w("importe"), Qt::LeftButton);
  h.window()->resize(400, 300);
  // Lets the events caused by the resize arrive before the focus is checked; a shift of focus
  // could otherwise come after the test had looked.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), w("importe"));
}

TEST_F(QtHost, RightClickRunsTheCalendarModallyAndTakesThePickedDay) {
  // Set before the dialog opens: the month name and the day headings are expected in this
  // language.
  rt().qo_msgl = "spa";
  std::string shot;
  std::vector<std::string> headers;
  std::string red;
  // Capturing locals by reference works because the right click below does not return until the
  // dialog has closed, so they are still alive when this runs.
  when_modal<CalendarDialog>([&](CalendarDialog& dlg) {
    for (int i = 1; i <= 7; ++i)
      headers.push_back(dlg.findChild<QLabel*>(QStringLiteral("QOL%1").arg(i))->text().toStdString());
    forms::QoCalendar& m = dlg.model();
    red = m.qodatefocus;
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("qodatetb"))->text().toStdString(), "Marzo");
    EXPECT_EQ(dlg.focusWidget(), dlg.findChild<QPushButton*>(vt::qtforms::qs(m.qodatefocus)));
    shot = shot_path("calendar.png");
    EXPECT_TRUE(dlg.grab().save(QString::fromStdString(shot)));
    // The click both picks the day and ends the dialog. With 25 February on button 1, the five
    // February days come first, so 20 March is on button 25.
    QTest::mouseClick(dlg.day_button(m.button_of(Date::ymd(2024, 3, 20))), Qt::LeftButton);
  });
  QTest::mouseClick(w("fecha"), Qt::RightButton);
  EXPECT_EQ(f.find("fecha")->view().value(), Value(Date::ymd(2024, 3, 20)));
  EXPECT_EQ(le("fecha")->displayText().toStdString(), "20/03/2024");
  EXPECT_FALSE(f.find("fecha")->qo_field_saved);
  EXPECT_EQ(headers, (std::vector<std::string>{"Dom", "Lun", "Mar", "Mi\xC3\xA9", "Jue", "Vie", "Sab"}));
  // Five February buttons plus 15 give 20, the button of the date the field held.
  EXPECT_EQ(red, "QOB20");  // 15 March 2024: the first row starts on 25 February
  // The shared pointer to the open calendar must not outlive the dialog.
  EXPECT_EQ(forms_state().qoocalendar, nullptr);
  EXPECT_FALSE(shot.empty());
}

TEST_F(QtHost, EscOnTheCalendarKeepsTheDate) {
  when_modal<CalendarDialog>([](CalendarDialog& dlg) {
    // Moves the date in the model and then redraws the dialog from it, so Esc has a real change to
    // discard: the field must still hold 15 March.
    dlg.model().month_forward();
    dlg.sync();
    // Esc on the day button that has the dialog's focus.
    ASSERT_NE(dlg.focusWidget(), nullptr);
    QTest::keyClick(dlg.focusWidget(), Qt::Key_Escape);
  });
  QTest::mouseClick(w("fecha"), Qt::RightButton);
  EXPECT_EQ(f.find("fecha")->view().value(), Value(Date::ymd(2024, 3, 15)));
  EXPECT_TRUE(f.find("fecha")->qo_field_saved);
}

TEST_F(QtHost, CalendarNavigationAndDayKeys) {
  QoCalendar model(0, 0, Date::ymd(2025, 6, 15), Date::ymd(2025, 6, 15));
  bool done = false;
  // Queued before the dialog opens, because dialogs.calendar blocks; the shot fires inside the
  // dialog's event loop. An ASSERT in the lambda leaves only the lambda, so done shows that it ran
  // to its end.
  QTimer::singleShot(0, [&] {
    auto* dlg = dynamic_cast<CalendarDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("qodmonthup")), Qt::LeftButton);
    EXPECT_EQ(model.qoseldate, Date::ymd(2025, 7, 15));
    EXPECT_EQ(dlg->day_button(1)->text().toStdString(), "29");  // 29 June starts July's page
    // A right press on the year area: next year.
    QTest::mouseClick(dlg, Qt::RightButton, Qt::NoModifier, QPoint(180, 10));
    EXPECT_EQ(model.qoseldate, Date::ymd(2026, 7, 15));
    // July 2026 starts on a Wednesday and its page on Sunday 28 June, which puts 3 July on button
    // 6.
    QPushButton* b = dlg->day_button(model.button_of(Date::ymd(2026, 7, 3)));
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
    done = true;
  });
  vt::qtforms::QtDialogs dialogs;
  dialogs.calendar(model);
  EXPECT_TRUE(done);
  // The result is read from the caller's own model, which the dialog worked on; a picked day comes
  // with error 1.
  EXPECT_EQ(model.answer().date, Date::ymd(2026, 7, 3));
  EXPECT_EQ(model.answer().error, 1);
}

TEST_F(QtHost, RightClickRunsTheCalculator) {
  rt().qo_msgl = "spa";
  std::string title;
  when_modal<CalculatorDialog>([&](CalculatorDialog& dlg) {
    title = dlg.windowTitle().toStdString();
    // C clears the 10.5 the box held. After "12 + 3" the display shows only the second operand;
    // Return then completes the sum and closes the dialog, so 15 reaches the field.
    for (const char* k : {"C", "1", "2", "+", "3"})
      QTest::mouseClick(dlg.key_button(QString::fromLatin1(k)), Qt::LeftButton);
    EXPECT_EQ(dlg.display_text().toStdString(), "3");
    QTest::keyClick(&dlg, Qt::Key_Return);
  });
  QTest::mouseClick(w("importe"), Qt::RightButton);
  EXPECT_EQ(f.find("importe")->view().value(), Value(15.0));
  EXPECT_FALSE(f.find("importe")->qo_field_saved);
  EXPECT_EQ(title, "Calculadora");
  // Switched off: nothing opens (a dialog would wait for an answer).
  f.qo_allow_calc = false;
  QTest::mouseClick(w("importe"), Qt::RightButton);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(QtFormsTest, HostedWidgetByItsValueOrTextProperty) {
  QOForm g("frmax");
  auto& spin_ctl = g.add<CQOActiveX>("spin");
  auto& label_ctl = g.add<CQOActiveX>("lbl");
  spin_ctl.model().resize(80, 22);
  label_ctl.model().move(30, 0);
  QtFormHost gh(g);
  auto* spin = new QSpinBox;
  spin->setValue(4);
  // A spin box has a value property and a label only a text, so the two controls cover both ways
  // of reading and writing a hosted widget.
  gh.host_widget(spin_ctl, spin);
  gh.host_widget(label_ctl, new QLabel(QStringLiteral("hola")));
  ASSERT_TRUE(show_active(gh));
  EXPECT_EQ(spin_ctl.oldvalue(), Value(4.0));
  // A value set by the program reaches the widget without marking the field as changed, while the
  // Up key below, which steps the spin box from 7 to 8, does mark it.
  EXPECT_TRUE(spin_ctl.SetValue(Value(7)));
  EXPECT_EQ(spin->value(), 7);
  EXPECT_TRUE(spin_ctl.qo_field_saved);  // a change made by the program
  spin_ctl.LoadObj(0);
  QTest::mouseClick(spin, Qt::LeftButton);
  QTest::keyClick(spin, Qt::Key_Up);
  EXPECT_EQ(spin->value(), 8);
  EXPECT_FALSE(spin_ctl.qo_field_saved);  // the control's own change notice
  // Strings of the core are Latin-1, where the accented o is the single byte F3, and the label
  // holds Unicode. The text is converted on the way in and must come back as the same byte.
  EXPECT_TRUE(label_ctl.SetValue(Value(std::string("adi\xF3s"))));
  EXPECT_EQ(static_cast<QLabel*>(gh.widget(label_ctl))->text(), QString::fromUtf8("adi\xC3\xB3s"));
  Value v;
  EXPECT_TRUE(label_ctl.GetValue(v));
  EXPECT_EQ(v, Value(std::string("adi\xF3s")));
}

// Counts how often the form is asked for its menu.
class TimedForm : public BoxForm {
 public:
  void LoadMenuBar() override { ++menus; }
  int menus = 0;
};

TEST_F(QtFormsTest, MenuTimerRendersThenSleeps) {
  TimedForm f;
  QtFormHost h(f);
  ASSERT_TRUE(show_active(h));
  ASSERT_NE(f.menu_timer(), nullptr);
  // qWaitFor processes events while it waits, so the timer can tick; it returns as soon as the
  // menu has been loaded twice.
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.menus >= 2; }, 2000));
  // Once the menu has been rendered the interval is so long that the timer practically sleeps.
  EXPECT_EQ(f.menu_timer()->interval(), 1000000);
}

TEST_F(QtFormsTest, SystemMenuDrawnAndChoicesReachTheForm) {
  std::vector<std::string> ran;
  ScopedHandlers scoped("menu.abrir", [&](Args&) {
    ran.push_back("abrir");
    return Value();
  });
  class MenuForm : public BoxForm {
   public:
    // Row 1 is the menu title and row 2 its only choice: level -1 hangs it under the title, and
    // its action names the handler to run.
    MenuForm() {
      qo_mb_txt.resize(2, 1);
      qo_mb_lvl.resize(2, 1);
      qo_mb_act.resize(2, 1);
      qo_mb_txt.set(1, 1, "\\<Archivo");
      qo_mb_txt.set(2, 1, "Abrir");
      qo_mb_lvl.set(2, 1, -1);
      qo_mb_act.set(2, 1, "menu.abrir");
    }
  } f;
  QtFormHost h(f);
  ASSERT_TRUE(show_active(h));
  QMenuBar bar;
  // Attached to the shared menu state before SetMenu fills it, so the bar shows what the form puts
  // there.
  vt::qtforms::QtSystemMenu drawn(forms_state().menu, &bar);
  f.SetMenu();
  ASSERT_EQ(bar.actions().size(), 1);
  // The hot key mark "\<" of the form's text is drawn as Qt's "&".
  EXPECT_EQ(bar.actions()[0]->text().toStdString(), "&Archivo");
  QMenu* pop = bar.actions()[0]->menu();
  ASSERT_NE(pop, nullptr);
  ASSERT_EQ(pop->actions().size(), 1);
  pop->actions()[0]->trigger();
  // Gives a choice that is delivered through the event loop the chance to run before the result is
  // compared.
  QApplication::processEvents();
  EXPECT_EQ(ran, std::vector<std::string>{"abrir"});
}

TEST_F(QtFormsTest, StarterFormRunsItsProcedureInsideTheEventLoop) {
  QoDummyForm d;
  QtFormHost dh(d);
  QWidget other;
  other.resize(120, 80);
  int ran = 0;
  int depth_seen = 0;
  ScopedHandlers scoped("pstart.doform", [&](Args&) {
    ++ran;
    depth_seen = vt::qtforms::event_loop_depth();
    // The procedure opens a window of its own; once it closes, the starter
    // form is active again.
    other.show();
    QApplication::setActiveWindow(&other);
    // When the other window hides and the starter form becomes active again, its work is over; the
    // checks at the end expect it to have been released.
    QTimer::singleShot(10, &other, [&] {
      other.hide();
      QApplication::setActiveWindow(dh.window());
    });
    return Value();
  });
  // The names come procedure first: together they form "pstart.doform", the handler registered
  // above.
  d.Init("doform", "pstart");
  dh.create();
  QObject guard;
  // Shown from a zero timer, so the form becomes active only once read_events is running; that is
  // why the procedure sees a loop depth of 1.
  QTimer::singleShot(0, &guard, [&] { dh.show(); });
  // guard is the context of this shot: it is destroyed at the end of the test and the shot with
  // it, so it cannot end the event loop of a later test.
  QTimer::singleShot(5000, &guard, [] { vt::qtforms::clear_events(); });  // never hang the run
  vt::qtforms::read_events();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(depth_seen, 1);  // it ran from inside the loop
  EXPECT_TRUE(dh.is_released());
  // The program sees the place it gave; the window, frameless, stands off
  // every screen (a window manager leaves it there, it does not manage it).
  EXPECT_EQ(QPoint(dh.left(), dh.top()), QPoint(QoDummyForm::kLeft, QoDummyForm::kTop));
  EXPECT_EQ(dh.window()->size(), QSize(1, 1));
  EXPECT_TRUE(dh.window()->windowFlags().testFlag(Qt::FramelessWindowHint));
  for (const QScreen* s : QGuiApplication::screens())
    EXPECT_FALSE(s->geometry().intersects(dh.window()->frameGeometry())) << "off the screen";
}

// What the scripted host imitates: a focus change made inside a focus-in
// handler reaches the new widget before setFocus returns, and a window that
// is not active gets no focus-in at all.
TEST_F(QtFormsTest, QtDeliversAFocusChangeInsideFocusInAtOnce) {
  // Passes every filtered event to fn, whose result decides: false lets the event go on to its
  // widget.
  class Hook : public QObject {
   public:
    std::function<bool(QObject*, QEvent*)> fn;
    bool eventFilter(QObject* o, QEvent* e) override { return fn(o, e); }
  };
  QWidget win;
  auto* a = new QLineEdit(&win);
  auto* b = new QLineEdit(&win);
  b->move(0, 30);
  std::vector<std::string> log;
  // Declared after win and log, so it is destroyed before them; Qt forgets a destroyed filter, and
  // the events of the window's own destruction no longer reach fn.
  Hook hook;
  hook.fn = [&](QObject* o, QEvent* e) {
    if (e->type() != QEvent::FocusIn) return false;
    log.push_back(o == a ? "in:a" : "in:b");
    if (o == a) {
      b->setFocus();
      // The place of this entry is the proof: "in:b" standing before it in the log means that the
      // focus-in was delivered inside setFocus.
      log.push_back("after setFocus");
    }
    return false;
  };
  a->installEventFilter(&hook);
  b->installEventFilter(&hook);
  a->setFocus();  // not shown yet: recorded, nothing delivered
  EXPECT_TRUE(log.empty());
  win.show();
  QApplication::setActiveWindow(&win);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
  // Becoming active already gave the first box its focus-in, which passed the focus on to the
  // second. The log is emptied and the focus dropped, so only the setFocus below is recorded.
  log.clear();
  b->clearFocus();
  a->setFocus();
  EXPECT_EQ(log, (std::vector<std::string>{"in:a", "in:b", "after setFocus"}));
  EXPECT_EQ(QApplication::focusWidget(), b);
}

// ---- Tool buttons ---------------------------------------------------------------------

void move_over(QWidget* w, Qt::MouseButtons buttons = Qt::NoButton) {
  QPointF local(5, 5);
  QMouseEvent e(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Serves for press and release. As in Qt's own events, the button counts as held during its press
// and no longer during its release.
void press(QWidget* w, QEvent::Type type, Qt::MouseButton b) {
  QPointF local(5, 5);
  QMouseEvent e(type, local, w->mapToGlobal(local), b, type == QEvent::MouseButtonPress ? b : Qt::NoButton,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST_F(QtFormsTest, ToolButtonHoverClickAndMouseOut) {
  using vt::qtforms::QOToolButton;
  using vt::qtforms::QtMouseOutWatcher;
  std::vector<std::string> ran;
  ScopedHandlers scoped("tb.run", [&](Args& a) {
    ran.push_back(a.at(0).text());
    return Value();
  });
  QWidget bar;
  // The toolbar names its handler in a property. It is read at the click, as the change to
  // "tb.none" near the end takes effect without another Init.
  bar.setProperty("qo_tbar_hndlr", QStringLiteral("tb.run"));
  bar.setProperty("qo_tbar_prg", QStringLiteral(""));
  bar.resize(200, 30);
  auto* b1 = new QOToolButton(&bar);
  auto* b2 = new QOToolButton(&bar);
  b2->move(30, 0);
  EXPECT_FALSE(b1->isVisibleTo(&bar));  // hidden until initialised
  b1->Init("", "Primero", true, "QO_FIRST");
  b2->Init("", "Siguiente", true, "QO_NEXT");
  bar.show();
  EXPECT_EQ(b1->sense()->toolTip().toStdString(), "Primero");
  EXPECT_EQ(b1->sense()->size(), QSize(24, 24));
  QtMouseOutWatcher* watcher = QtMouseOutWatcher::of(b1);
  ASSERT_EQ(watcher, QtMouseOutWatcher::of(b2));  // one watcher for the window
  EXPECT_EQ(watcher->objectName().toStdString(), "IsMouseOut");
  QPoint cursor = b1->sense()->mapToGlobal(QPoint(5, 5));
  // The watcher asks this function where the mouse is. cursor is captured by reference, so
  // assigning to it moves the mouse.
  watcher->cursor_pos = [&] { return cursor; };

  move_over(b1->sense());
  EXPECT_EQ(b1->look(), ButtonLook::Raised);
  EXPECT_TRUE(watcher->timer().isActive());
  cursor = b2->sense()->mapToGlobal(QPoint(5, 5));
  move_over(b2->sense());  // straight onto the next button
  // No events are processed since the move, so the first button was flattened by the move itself
  // and not by a tick of the timer.
  EXPECT_EQ(b1->look(), ButtonLook::Flat);
  EXPECT_EQ(b2->look(), ButtonLook::Raised);
  press(b2->sense(), QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_EQ(b2->look(), ButtonLook::Sunken);
  move_over(b2->sense(), Qt::LeftButton);  // moving with the button held keeps it sunken
  EXPECT_EQ(b2->look(), ButtonLook::Sunken);
  press(b2->sense(), QEvent::MouseButtonRelease, Qt::LeftButton);
  // The handler ran at the release and received the name given to Init.
  EXPECT_EQ(ran, std::vector<std::string>{"QO_NEXT"});
  // The mouse leaves: within a tick or two of the 10 ms timer it flattens.
  cursor = QPoint(-500, -500);
  EXPECT_TRUE(QTest::qWaitFor([&] { return b2->look() == ButtonLook::Flat; }, 1000));
  // With no raised button left there is nothing to watch, and the timer stops.
  EXPECT_FALSE(watcher->timer().isActive());

  b1->SetDisabled();
  EXPECT_FALSE(b1->isVisible());
  // isVisibleTo asks whether the part itself was hidden. isVisible would be false here anyway,
  // because the whole button is hidden.
  EXPECT_FALSE(b1->Image1()->isVisibleTo(b1));
  EXPECT_FALSE(b1->sense()->isVisibleTo(b1));

  // A toolbar naming an unknown handler: shown, nothing runs.
  bar.setProperty("qo_tbar_hndlr", QStringLiteral("tb.none"));
  press(b2->sense(), QEvent::MouseButtonPress, Qt::LeftButton);
  press(b2->sense(), QEvent::MouseButtonRelease, Qt::LeftButton);
  // Still the one run from before. The unknown handler is reported in a single message box that
  // names it, and the count is asserted before that box is read.
  EXPECT_EQ(ran.size(), 1u);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_NE(ui_->boxes[0].text.find("tb.none"), std::string::npos);
}

}  // namespace
}  // namespace vt::forms::test

// The example form inside the program's main window with the Qt message
// boxes, as the operator meets them: boxes and questions belong to the form
// (the focus comes back to the field the form chose), a right click that
// the ordered validation refuses opens nothing, and the main window's close
// box is the form's Esc.  Offscreen in the test run; the same tests run
// under a real window manager (QT_QPA_PLATFORM=xcb with a display), where
// stacking and activation are the window manager's, and leave grabs of the
// screen in the screenshot folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "example_fixture.h"
#include "vt/qtforms/dialogs.h"
#include "vt/qtui/qtui.h"

namespace vt::forms::test {
namespace {

class Desktop : public ExampleForm {
 protected:
  void before_form() override {
    auto u = std::make_unique<vt::qtui::QtUi>();
    qt_ = u.get();
    qt_scope_ = std::make_unique<ui::UiScope>(std::move(u));
    host_parent_ = qt_->window();
    qt_->set_box_hook([this](QMessageBox& mb) { on_box(mb); });
  }
  void TearDown() override {
    ExampleForm::TearDown();
    qt_scope_.reset();
  }

  // What a box showed, and whose it was.
  struct Seen {
    std::string text;
    QWidget* owner = nullptr;
    std::vector<std::string> buttons;  // Latin-1, with their "&"
  };
  void on_box(QMessageBox& mb) {
    if (qt_->interactive()) (void)QTest::qWaitForWindowExposed(&mb, 3000);
    Seen s;
    s.text = vt::qtforms::latin1(mb.text());
    s.owner = mb.parentWidget() ? mb.parentWidget()->window() : nullptr;
    QAbstractButton* press = mb.defaultButton();
    for (QAbstractButton* b : mb.buttons()) {
      s.buttons.push_back(vt::qtforms::latin1(b->text()));
      if (!answers_.empty() && s.buttons.back() == answers_.front()) press = b;
    }
    if (!answers_.empty()) answers_.pop_front();
    seen_.push_back(s);
    if (reactivate_) {
      // The form's window is activated again under the box (a window
      // manager may do it): its focus widget gets the focus back.
      QApplication::setActiveWindow(host_->window());
      QApplication::processEvents();
    }
    grab_screen("desktop-box-" + std::to_string(seen_.size()));
    if (press) press->click();
  }
  // The whole screen, window manager and all (a blank picture offscreen).
  void grab_screen(const std::string& name) {
    if (QScreen* sc = QGuiApplication::primaryScreen())
      (void)sc->grabWindow(0).save(QString::fromStdString(shot_path(name + ".png")));
  }
  // Waits until the window manager (or the offscreen platform) has made
  // the form's window active again with the focus on `c`.
  bool back_in(QOControl* c) {
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == host_->window() && has_focus(c); }, 3000);
  }

  vt::qtui::QtUi* qt_ = nullptr;
  std::unique_ptr<ui::UiScope> qt_scope_;
  std::deque<std::string> answers_;  // the button each box is answered with (default when none)
  std::vector<Seen> seen_;
  bool reactivate_ = false;  // the form's window is activated again while a box is up
};

TEST_F(Desktop, BoxBelongsToTheFormAndTheFocusComesBackToTheFieldItChose) {
  CW50100& f = *form_;
  rt().qo_msgl = "spa";
  tab();  // the type is empty: the arrival at the number refuses it
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].text, "Debe indicar el tipo de documento.");
  EXPECT_EQ(seen_[0].owner, host_->window()) << "the box is the form's, not the main window's";
  EXPECT_EQ(seen_[0].buttons, std::vector<std::string>{"&Aceptar"});
  EXPECT_TRUE(back_in(f.cbocdocutip));
  grab_screen("desktop-after-box");
}

// The arrival that opened the box is not run again when the form's window
// is activated under the box: one box, and the focus back where the form
// sent it.
TEST_F(Desktop, ReactivationUnderTheBoxDoesNotRepeatTheArrival) {
  CW50100& f = *form_;
  rt().qo_msgl = "spa";
  reactivate_ = true;
  tab();
  reactivate_ = false;
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].text, "Debe indicar el tipo de documento.");
  EXPECT_TRUE(back_in(f.cbocdocutip));
}

TEST_F(Desktop, RefusedArrivalByRightClickOpensNoCalendar) {
  CW50100& f = *form_;
  bool opened = false;
  std::string title;
  auto* watch = new QTimer(host_->window());
  QObject::connect(watch, &QTimer::timeout, [&] {
    if (auto* d = dynamic_cast<vt::qtforms::CalendarDialog*>(QApplication::activeModalWidget())) {
      opened = true;
      title = d->windowTitle().toStdString();
      if (qt_->interactive()) (void)QTest::qWaitForWindowExposed(d, 3000);
      grab_screen("desktop-calendar");
      d->close();
    }
  });
  watch->start(5);
  // The key is empty: arriving at the date is refused.
  QTest::mouseClick(w(f.txtcdocufchem), Qt::RightButton);
  QTest::qWait(50);
  watch->stop();
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].text, "Debe indicar el tipo de documento.");
  EXPECT_FALSE(opened) << "the calendar opened after the refusal";
  EXPECT_TRUE(back_in(f.cbocdocutip));
  // Arrived properly, the same right click opens it.
  enter_key("FAC", "100", "1");
  watch->start(5);
  QTest::mouseClick(w(f.txtcdocufchem), Qt::RightButton);
  EXPECT_TRUE(opened);
  EXPECT_EQ(title, "Calendario");
}

TEST_F(Desktop, MainWindowCloseBoxIsTheFormsEscWithItsQuestion) {
  CW50100& f = *form_;
  rt().qo_msgl = "spa";
  enter_key("FAC", "100", "1");
  tab();
  // Another status: an unsaved change.
  auto buttons = w(f.optcdocustatu)->findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 4);
  QTest::mouseClick(buttons[2], Qt::LeftButton);
  answers_ = {"&No"};
  qt_->window()->close();
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].text,
            "Hay cambios sin grabar. \xBF"
            "Desea salir igualmente?");
  EXPECT_EQ(seen_[0].owner, host_->window());
  EXPECT_EQ(seen_[0].buttons, (std::vector<std::string>{"&S\xed", "&No"}));
  EXPECT_FALSE(host_->is_released());
  EXPECT_FALSE(rt().usercancel) << "a form program is not cancelled by the close box";
  EXPECT_TRUE(back_in(f.optcdocustatu));
  answers_ = {"&S\xed"};
  qt_->window()->close();
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_TRUE(host_->is_released()) << "Yes ends the form, and with it the program";
  EXPECT_FALSE(rt().usercancel);
  bool found = false;
  EXPECT_EQ(stored(DocumentKey{"FAC", 100, 1}, found).statu, 0);
}

}  // namespace
}  // namespace vt::forms::test

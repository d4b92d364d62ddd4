// The Qt window under the offscreen platform: a real QMainWindow, rendered
// and grabbed to PNG files (in <build>/screenshots, or $VT_SCREENSHOT_DIR) that show the status line,
// the wait window with its border, and a message box.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vt/context.h"
#include "vt/messages/messages.h"
#include "vt/qtui/qtui.h"
#include "vt/settings.h"

namespace {

// Drives the Qt main window through the runtime's own calls for messages, wait windows and boxes,
// then checks the result in widgets, in returned answers and in the pixels of a grabbed image.
// Repaints are throttled, so tests flush or grab before they look at what is shown. Message boxes
// are answered from a hook that runs while the box is open. The fixture sets up a fresh context
// and interface per test; the font test and the one on choosing an interface do without it, as
// they create their own.
std::string shot_path(const std::string& name) {
  const char* dir = std::getenv("VT_SCREENSHOT_DIR");
  std::filesystem::path p = dir && *dir ? dir : VT_SCREENSHOT_DIR;
  std::filesystem::create_directories(p);
  return (p / name).string();
}

// Each channel may differ from v by up to tol; the default 0 demands an exact match. Alpha is
// ignored.
bool is_grey(QRgb c, int v, int tol = 0) {
  return std::abs(qRed(c) - v) <= tol && std::abs(qGreen(c) - v) <= tol && std::abs(qBlue(c) - v) <= tol;
}

// Pixels of a rectangle darker than mid grey: text drawn there.
int dark_pixels(const QImage& img, QRect r) {
  int n = 0;
  // Clipping keeps pixel() inside the image; a rectangle wholly outside becomes empty and counts
  // 0.
  r = r.intersected(img.rect());
  // QRect's right() and bottom() are the last pixels inside, so both loops include them.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += qGray(img.pixel(x, y)) < 100;
  return n;
}

class QtWindow : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so the context that rt() refers to already
  // exists.
  QtWindow() {
    auto u = std::make_unique<vt::qtui::QtUi>();
    qt = u.get();
    scope = std::make_unique<vt::ui::UiScope>(std::move(u));
    auto& s = vt::rt().set;
    // Fixes how dates are written, so that 5 July 2003 reads 05/07/03 in the checks below.
    s.date_format = vt::DateFormat::British;
    s.hours = 24;
    s.rollover = 40;
  }
  // Has to stay ahead of scope: members are destroyed in reverse order, and the interface must go
  // before its context.
  vt::ContextScope ctx;
  vt::qtui::QtUi* qt = nullptr;
  std::unique_ptr<vt::ui::UiScope> scope;
};

}  // namespace

TEST(QtFonts, NamedFontsResolveThroughTheProjectsAliases) {
  // Comes before any matching, because the null configuration passed to fontconfig below means the
  // current one, which must already hold the aliases.
  ASSERT_TRUE(vt::qtui::load_font_aliases());
  // fontconfig itself, as every program of the session would see it.
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("MS Sans serif"));
  // fontconfig expects this order: apply the configuration's rules, fill in defaults, then match.
  // Without the first step the alias would not take part.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  ASSERT_NE(match, nullptr);
  FcChar8* family = nullptr;
  // The string belongs to the matched pattern, so it is compared before that pattern is destroyed.
  ASSERT_EQ(FcPatternGetString(match, FC_FAMILY, 0, &family), FcResultMatch);
  EXPECT_STREQ(reinterpret_cast<const char*>(family), "Liberation Sans");
  FcPatternDestroy(match);
  FcPatternDestroy(pat);

  vt::ContextScope ctx;
  vt::qtui::QtUi qt;
  EXPECT_EQ(QFontInfo(QFont("MS Sans Serif")).family().toStdString(), "Liberation Sans");
  // Ranges instead of exact sizes, since metrics vary with resolution and font rendering.
  const auto m = qt.font_metrics("MS Sans Serif", 8, false);
  EXPECT_GT(m.avg_width, 3);
  EXPECT_LT(m.avg_width, 9);
  EXPECT_GT(m.height, 9);
  EXPECT_LT(m.height, 20);
  EXPECT_GT(qt.font_metrics("MS Sans Serif", 13, false).height, m.height);
}

TEST_F(QtWindow, MainWindowWithStatusLine) {
  EXPECT_EQ(qt->window()->windowTitle().toStdString(), "Veltrana");
  const QString platform = QGuiApplication::platformName();
  EXPECT_EQ(qt->interactive(), platform != "offscreen" && platform != "minimal") << "a user answers on a display";
  vt::qo_msgw(vt::Date::ymd(2003, 7, 5));
  auto bar = vt::qotb();
  bar->qo_mode = "INS";
  bar->RefreshMode();
  // Pushes the pending message and mode into the panels; without it the checks could see older
  // text.
  qt->flush();
  EXPECT_EQ(qt->shown_message(), "05/07/03");
  EXPECT_EQ(qt->shown_mode(), " Insertar");

  const QImage img = qt->grab();
  ASSERT_FALSE(img.isNull());
  ASSERT_TRUE(img.save(QString::fromStdString(shot_path("qtui-status-line.png"))));
  QStatusBar* sb = qt->window()->statusBar();
  ASSERT_TRUE(sb->isVisible());
  // The grab covers the whole window, so widget positions are mapped to window coordinates before
  // they are used on the image.
  const QRect sbr(sb->mapTo(qt->window(), QPoint(0, 0)), sb->size());
  // bottom() is the last row inside: in a 400 pixel high image a bar at the very end gives 399,
  // and 398 still passes.
  EXPECT_GE(sbr.bottom(), img.height() - 2) << "the status line is at the bottom of the window";
  // Text is drawn in both panels: the mode at the left, the message after it.
  auto* mode = qt->window()->findChild<QLabel*>("qo_mode_panel");
  auto* msg = qt->window()->findChild<QLabel*>("qo_message_panel");
  ASSERT_TRUE(mode && msg);
  EXPECT_GT(dark_pixels(img, QRect(mode->mapTo(qt->window(), QPoint(0, 0)), mode->size())), 20);
  EXPECT_GT(dark_pixels(img, QRect(msg->mapTo(qt->window(), QPoint(0, 0)), msg->size())), 20);
  EXPECT_LT(mode->geometry().right(), msg->geometry().left() + 1);
  EXPECT_GT(msg->width(), mode->width()) << "panel 2 takes the free width";

  bar->HideSB();
  EXPECT_FALSE(sb->isVisible());
  // A new message brings back the status bar that HideSB took away.
  vt::qo_msgw(vt::Value("otra vez"));
  EXPECT_TRUE(sb->isVisible());
}

// A long job's progress: a bar at the right of the status bar, with its
// counts beside it, drawn on the window; gone when the job reports none.
TEST_F(QtWindow, ProgressBarInTheStatusBar) {
  QProgressBar* bar = qt->progress_bar();
  ASSERT_NE(bar, nullptr);
  qt->flush();
  EXPECT_FALSE(bar->isVisible());
  vt::qo_msgw(vt::Value("05/07/03"));
  // The text is the caller's own and independent of the bar: it says 4/23 while the bar, at value
  // 3 of 23, writes 3/23. The escapes are Latin-1 bytes.
  qt->status_progress(3, 23, "a\xf1o 4/23 \xb7 12 documentos");
  qt->flush();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->maximum(), 23);
  EXPECT_EQ(bar->value(), 3);
  EXPECT_EQ(bar->text().toStdString(), "3/23");
  EXPECT_EQ(qt->shown_progress(), "a\xf1o 4/23 \xb7 12 documentos");
  EXPECT_EQ(qt->shown_message(), "05/07/03") << "the status text stays as it is";
  const QImage img = qt->grab();
  ASSERT_TRUE(img.save(QString::fromStdString(shot_path("qtui-progress.png"))));
  const QRect r(bar->mapTo(qt->window(), QPoint(0, 0)), bar->size());
  EXPECT_GE(r.bottom(), img.height() - 30) << "in the status bar at the bottom";
  EXPECT_GT(r.left(), img.width() / 2) << "at its right";
  auto* msg = qt->window()->findChild<QLabel*>("qo_message_panel");
  EXPECT_LT(msg->geometry().right(), bar->geometry().left());
  // A value past the maximum is cut to it: 40 of 23 shows as 23.
  qt->status_progress(40, 23, "");  // beyond the end: full, no text
  qt->flush();
  EXPECT_EQ(bar->value(), 23);
  EXPECT_EQ(qt->shown_progress(), "");
  // A maximum of 0 means there is no job, and the bar is hidden.
  qt->status_progress(0, 0, "");
  qt->flush();
  EXPECT_FALSE(bar->isVisible());
}

TEST_F(QtWindow, WaitWindowWithItsBorderAndMessageLine) {
  // Sent before the wait window opens, so it lands in the status line and must still be there
  // after the second message has gone to the wait window.
  vt::qo_msgw(vt::Value("barra"));
  vt::qoauxwin("SET");
  vt::qo_msgw(vt::Value("Procesando documentos..."));
  const QImage img = qt->grab();
  ASSERT_TRUE(img.save(QString::fromStdString(shot_path("qtui-wait-window.png"))));
  EXPECT_EQ(qt->shown_message(), "barra") << "the message went to the wait window";

  const vt::RtWindow* w = vt::windows().find("_WWAIT");
  ASSERT_NE(w, nullptr);
  // Pixels per column and per row; they turn the window's character positions into image
  // positions.
  const double sx = vt::rt().qosx, sy = vt::rt().qosy;
  // Rows and columns count from the central widget, not from the window's top left corner, so its
  // offset is added first.
  const QPoint canvas = qt->window()->centralWidget()->mapTo(qt->window(), QPoint(0, 0));
  const QPoint origin = canvas + QPoint(int(w->layout.col * sx), int(w->layout.row * sy));
  // Light grey inside the wait window, away from the border and the message line.
  EXPECT_TRUE(is_grey(img.pixel(origin + QPoint(int(46 * sx), int(4.5 * sy))), 192));
  // The 3D border of qo_bordw(1, 1, 3, 48): dark grey outer top line two
  // pixels above row 1, white inner top line one pixel above it.
  const int x = origin.x() + int(20 * sx);
  // Rounded, not cut, because a line one pixel thick has to be hit exactly. If sy were 15.6, row 1
  // would start at 16, with the dark line at 14 and the white one at 15; cutting to 15 would miss
  // both.
  EXPECT_TRUE(is_grey(img.pixel(x, origin.y() + int(std::lround(1 * sy)) - 2), 128));
  EXPECT_TRUE(is_grey(img.pixel(x, origin.y() + int(std::lround(1 * sy)) - 1), 255));
  // Left outer line: dark grey two pixels left of column 1.
  EXPECT_TRUE(is_grey(img.pixel(origin.x() + int(std::lround(1 * sx)) - 2, origin.y() + int(2 * sy)), 128));
  // The message line: white, with text in it.
  const QRect line(origin + QPoint(int(3 * sx), int(2 * sy)), QSize(int(43 * sx), int(sy)));
  // Close to the right end, beyond the short text, so plain background is expected.
  EXPECT_TRUE(is_grey(img.pixel(line.right() - 2, line.center().y()), 255));
  EXPECT_GT(dark_pixels(img, line), 30);

  // An empty argument closes the wait window; the same pixel as before must then no longer be its
  // grey.
  vt::qoauxwin("");
  const QImage after = qt->grab();
  EXPECT_FALSE(is_grey(after.pixel(origin + QPoint(int(46 * sx), int(4.5 * sy))), 192)) << "closed";
}

// The buttons read in the message language, with their mnemonics, and a
// box belongs to the window the user is in.
TEST_F(QtWindow, BoxButtonsFollowTheMessageLanguage) {
  struct Case {
    const char* lang;
    std::vector<std::string> texts;  // Yes, No, Cancel
  } cases[] = {{"spa", {"&S\xed", "&No", "&Cancelar"}},
               {"por", {"&Sim", "&N\xe3o", "&Cancelar"}},
               {"ita", {"&S\xec", "&No", "&Annulla"}},
               {"eng", {"&Yes", "&No", "&Cancel"}}};
  QWidget other;
  other.resize(200, 100);
  other.show();
  // The box takes the active window as its owner, so the test waits until this one really is
  // active before it opens a box.
  QApplication::setActiveWindow(&other);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 3000));
  for (const auto& c : cases) {
    vt::rt().qo_msgl = c.lang;
    std::vector<std::string> texts;
    QWidget* owner = nullptr;
    qt->set_box_hook([&](QMessageBox& mb) {
      owner = mb.parentWidget();
      // Converted to Latin-1 because the expected texts are written as Latin-1 bytes.
      for (QAbstractButton* b : mb.buttons()) texts.push_back(b->text().toLatin1().toStdString());
      // A second loop, so that all the texts are collected before a click answers the box. The
      // button is found by role, since its text changes with the language.
      for (QAbstractButton* b : mb.buttons())
        if (mb.buttonRole(b) == QMessageBox::NoRole) b->click();
    });
    auto box = vt::ui::MessageBox::from_type("\xbfSeguro?", 3 + 32, "Veltrana");
    EXPECT_EQ(qt->message_box(box), vt::ui::Answer::No) << c.lang;
    // The order of buttons in a QMessageBox follows the platform's layout, so both lists are
    // sorted and only the set of texts is compared.
    std::sort(texts.begin(), texts.end());
    auto want = c.texts;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(texts, want) << c.lang;
    EXPECT_EQ(owner, &other) << "the active window owns the box";
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 3000)) << "and is active again after it";
  }
}

// On a display a user answers the box (here the hook presses Enter, which
// takes the default button); offscreen the box takes its default itself.
TEST_F(QtWindow, MessageBoxIsShownAndAnswered) {
  // Decides who answers: true when the hook has to press Enter, false when the box takes its
  // default by itself.
  const bool user = qt->interactive();
  std::string seen_text, seen_title;
  bool warning = false, exposed = false;
  QWidget* parent = nullptr;
  QWindow* transient = nullptr;
  // Everything is copied out here because the box is only known to exist while the hook runs.
  qt->set_box_hook([&](QMessageBox& mb) {
    seen_text = mb.text().toStdString();
    seen_title = mb.windowTitle().toStdString();
    warning = mb.icon() == QMessageBox::Warning;
    parent = mb.parentWidget();
    // windowHandle() is null until a native window exists, hence the test before each use.
    exposed = mb.windowHandle() && mb.windowHandle()->isExposed();
    transient = mb.windowHandle() ? mb.windowHandle()->transientParent() : nullptr;
    mb.grab().save(QString::fromStdString(shot_path("qtui-message-box.png")));
    if (user) {
      // The box over the main window, as the window manager stacked it.
      QGuiApplication::primaryScreen()->grabWindow(0).save(
          QString::fromStdString(shot_path("qtui-message-box-screen.png")));
      QTest::keyClick(&mb, Qt::Key_Return);
    }
  });
  ::testing::internal::CaptureStderr();
  vt::qo_errmw(vt::Value("Fin"));
  // (The offscreen platform may add notes of its own.)
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("Veltrana: Fin\n", 0), 0u)
      << "warnings reach standard error too";
  EXPECT_EQ(seen_text, "Fin");
  EXPECT_EQ(seen_title, "Veltrana");
  EXPECT_TRUE(warning);
  EXPECT_TRUE(exposed) << "the hook sees the box once it is on the screen";
  EXPECT_EQ(parent, qt->window()) << "no form is active: the box belongs to the main window";
  EXPECT_EQ(transient, qt->window()->windowHandle()) << "and stands above it";
  ASSERT_TRUE(QTest::qWaitForWindowActive(qt->window(), 3000)) << "the main window is active again after it";

  // A question takes the button the hook presses, or its default.
  qt->set_box_hook([](QMessageBox& mb) {
    for (auto* b : mb.buttons())
      if (mb.buttonRole(b) == QMessageBox::YesRole) b->click();
  });
  // This type offers Yes and No with No as the default. The click on Yes therefore proves that the
  // hook's choice wins, and the second call, where nobody picks a button, must give No.
  auto q = vt::ui::MessageBox::from_type("Continuar?", 4 + 32 + 256, "KEL");
  EXPECT_EQ(vt::ui::current().message_box(q), vt::ui::Answer::Yes);
  // With a user expected the box would wait for an answer, so Enter is pressed for it; otherwise
  // no hook is needed.
  if (user) qt->set_box_hook([](QMessageBox& mb) { QTest::keyClick(&mb, Qt::Key_Return); });
  else qt->set_box_hook(nullptr);
  EXPECT_EQ(vt::ui::current().message_box(q), vt::ui::Answer::No);
}

TEST_F(QtWindow, RepaintsAreThrottledButTheModelSeesEveryMessage) {
  const auto start = std::chrono::steady_clock::now();
  const long long before = qt->repaints();
  for (int i = 0; i < 20000; ++i) vt::qo_msgw(vt::Value("doc " + std::to_string(i)));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // At most one repaint per 50 ms, plus 2 to spare: if the loop takes 400 ms, 10 repaints are
  // allowed for 20000 messages.
  EXPECT_LE(qt->repaints() - before, ms / 50 + 2);
  // Read before any event is processed: the count and the latest text are up to date at once,
  // whatever has been painted.
  EXPECT_EQ(vt::qotb()->message_count(), 20000);
  EXPECT_EQ(vt::qotb()->GetMessageValue(), "doc 19999");
  qt->process_events();
  qt->flush();
  EXPECT_EQ(qt->shown_message(), "doc 19999") << "the latest text is shown in the end";
}

TEST_F(QtWindow, ClosingOrEscSetsTheCancelFlag) {
  EXPECT_FALSE(vt::rt().usercancel);
  qt->window()->close();
  EXPECT_TRUE(vt::rt().usercancel);
  EXPECT_TRUE(qt->window()->isVisible()) << "the program ends the window itself";
  // Cleared so that the next check can only pass through the Escape key.
  vt::rt().usercancel = false;
  QTest::keyClick(qt->window(), Qt::Key_Escape);
  EXPECT_TRUE(vt::rt().usercancel);
}

TEST_F(QtWindow, WaitKeyTakesAKeyOrTimesOut) {
  // The timer fires while wait_key is waiting, so this works only because wait_key runs the event
  // loop.
  QTimer::singleShot(30, [this] { QTest::keyClick(qt->window(), Qt::Key_A); });
  // Qt::Key_A names the key, not the letter; pressed without Shift it arrives as a lower case 'a'.
  EXPECT_EQ(qt->wait_key(5000), 'a');
  // No key is sent this time, so the wait ends after 50 ms with the "no key" value.
  EXPECT_EQ(qt->wait_key(50), vt::ui::kKeyNone);
  QTimer::singleShot(30, [this] { QTest::keyClick(qt->window(), Qt::Key_Escape); });
  EXPECT_EQ(qt->wait_key(5000), vt::ui::kKeyEsc);
  // Escape is both returned as a key and recorded as a cancel.
  EXPECT_TRUE(vt::rt().usercancel);
}

TEST(QtChoice, OptionSettingAndDisplayPickTheInterface) {
  vt::ContextScope ctx;
  std::vector<std::string> args{"akkclogfecha", "--ui=terminal", "x"};
  // The vector is changed in place: the interface option is removed and the other arguments keep
  // their order, so the program never sees it.
  auto u = vt::qtui::make_user_interface(args);
  EXPECT_STREQ(u->kind(), "terminal");
  EXPECT_EQ(args, (std::vector<std::string>{"akkclogfecha", "x"}));

  std::vector<std::string> none{"akkclogfecha"};
  EXPECT_STREQ(vt::qtui::make_user_interface(none)->kind(), "qt") << "QT_QPA_PLATFORM is set";

  // Tried with the same arguments as the call before, so the change from qt to terminal comes from
  // the setting alone.
  vt::Settings s;
  s.use_environment(false);
  s.set("ui.kind", "terminal");
  vt::set_settings(s);
  EXPECT_STREQ(vt::qtui::make_user_interface(none)->kind(), "terminal");
  std::vector<std::string> forced{"akkclogfecha", "--ui=qt"};
  EXPECT_STREQ(vt::qtui::make_user_interface(forced)->kind(), "qt") << "the option wins over the setting";
  // Puts default settings back so that the terminal choice does not outlast this test.
  vt::set_settings(vt::Settings());
}

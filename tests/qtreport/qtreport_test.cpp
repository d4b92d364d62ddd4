// Reports on the Qt host: the ask dialog of a report with questions in a
// real window (laid out with Qt's font measures, grabbed, answered with the
// mouse), and the preview window painting QORptDLL's pages.  Run offscreen
// and under Xvfb with openbox (QT_QPA_PLATFORM=xcb); the grabs go to
// <build>/screenshots with the platform in their names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "vt/latin1.h"

#include "vt/context.h"
#include "vt/forms/windows.h"
#include "vt/qtforms/windows.h"
#include "vt/qtreport/qtreport.h"
#include "vt/qtui/qtui.h"
#include "vt/report/ask.h"
#include "vt/report/rptdll.h"

using namespace vt;
namespace fs = std::filesystem;

namespace {

std::string shot(const std::string& name) {
  const char* dir = std::getenv("VT_SCREENSHOT_DIR");
  fs::path p = dir && *dir ? dir : VT_SCREENSHOT_DIR;
  fs::create_directories(p);
  return (p / (name + "_" + QGuiApplication::platformName().toStdString() + ".png")).string();
}

bool offscreen() { return QGuiApplication::platformName() == "offscreen"; }

// Saves the window (and, on a real display, the whole screen, where the
// window manager's frame shows).
void grab(QWidget* w, const std::string& name) {
  ASSERT_TRUE(w->grab().save(QString::fromStdString(shot(name))));
  if (!offscreen()) {
    // Until the window manager has mapped and the window painted it.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w->window(), 5000));
    QTest::qWait(300);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      ASSERT_TRUE(s->grabWindow(0).save(QString::fromStdString(shot(name + "_screen"))));
    }
  }
}

class Report : public report::CQOReport {
 public:
  Report() : CQOReport("Informe de ventas") {}
  void Ask() override {
    AddAsk("Desde la fecha:", "wdesde", "99/99/9999");
    AddAsk("Cliente:", "wcliente", "@! XXXXXXXXXXXX");
    AddAskCombo("Orden:", "worden", "Fecha;F;Importe;I;Cliente;C");
    EndAsk();
  }
  void InitRPT() override { printed = true; }
  bool printed = false;
};

class QtReports : public ::testing::Test {
 protected:
  void SetUp() override {
    auto u = std::make_unique<qtui::QtUi>();
    qt = u.get();
    scope = std::make_unique<ui::UiScope>(std::move(u));
    windows = std::make_unique<qtforms::QtFormWindows>(qt->window());
    forms::install_form_windows(windows.get());
    qtreport::install(qt->window());
  }
  void TearDown() override {
    report::set_preview_service(nullptr);
    forms::install_form_windows(nullptr);
    windows.reset();
    scope.reset();
  }
  ContextScope ctx;
  qtui::QtUi* qt = nullptr;
  std::unique_ptr<ui::UiScope> scope;
  std::unique_ptr<qtforms::QtFormWindows> windows;
};

}  // namespace

TEST_F(QtReports, AskDialogIsLaidOutAndAnsweredInARealWindow) {
  rt().set_var("wdesde", Value("01/03/2024"));
  rt().set_var("wcliente", Value(""));
  rt().set_var("worden", Value("I"));
  Report r;
  bool checked = false;
  // While the dialog is up: look at it, answer it, press OK.
  std::function<void()> step;
  step = [&] {
    auto* tb = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!tb || tb->objectName() != "qo_tb1" || !tb->window()->isVisible()) {
      QTimer::singleShot(50, step);
      return;
    }
    QWidget* win = tb->window();
    auto* l1 = win->findChild<QLabel*>("qo_l1");
    auto* l2 = win->findChild<QLabel*>("qo_l2");
    auto* l3 = win->findChild<QLabel*>("qo_l3");
    auto* tb2 = win->findChild<QLineEdit*>("qo_tb2");
    auto* cb = win->findChild<QComboBox*>("qo_cb3");
    auto* ok = win->findChild<QPushButton*>("qo_ok");
    auto* cancel = win->findChild<QPushButton*>("qo_cancel");
    ASSERT_TRUE(l1 && l2 && l3 && tb2 && cb && ok && cancel);
    // Labels end on one line, inputs start on the next; OK and Cancel sit
    // around the middle of the window.
    EXPECT_EQ(l1->geometry().right(), l2->geometry().right());
    EXPECT_EQ(l1->geometry().right(), l3->geometry().right());
    EXPECT_EQ(tb->x(), tb2->x());
    EXPECT_EQ(tb->x(), cb->x());
    EXPECT_EQ(l1->geometry().right() + 1, tb->x());
    EXPECT_EQ(win->width() / 2 - ok->geometry().right() - 1, 10);
    EXPECT_EQ(cancel->x() - win->width() / 2, 10);
    EXPECT_GE(win->x(), 0) << "on the screen once laid out";
    EXPECT_EQ(tb->text(), "01/03/2024");
    EXPECT_EQ(cb->currentText(), "Importe");
    EXPECT_TRUE(l1->text().contains("Desde"));
    EXPECT_GT(tb2->width(), tb->width()) << "12 characters are wider than 10";
    grab(win, "report_ask_dialog");
    // Answer as the user does: Tab to the client, type it, Tab to the
    // order, pick another, OK with the mouse.
    QTest::keyClick(tb, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tb2);
    QTest::keyClicks(tb2, "acme");
    QTest::keyClick(tb2, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), cb);
    cb->setCurrentIndex(2);
    QTest::mouseClick(ok, Qt::LeftButton);
    checked = true;
  };
  QTimer::singleShot(0, step);
  EXPECT_TRUE(report::run_report(r));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(r.printed);
  EXPECT_FALSE(rt().usercancel.load());
  EXPECT_EQ(rtrim(rt().get_var("wcliente")->text()), "ACME") << "the picture's @! function";
  EXPECT_EQ(*rt().get_var("worden"), Value("C"));
}

TEST_F(QtReports, ClosingTheAskDialogDoesNotPrint) {
  Report r;
  std::function<void()> step;
  step = [&] {
    QWidget* w = QApplication::focusWidget();
    if (!w || w->objectName() != "qo_tb1") {
      QTimer::singleShot(50, step);
      return;
    }
    w->window()->close();
  };
  QTimer::singleShot(0, step);
  EXPECT_FALSE(report::run_report(r));
  EXPECT_FALSE(r.printed);
  EXPECT_TRUE(rt().usercancel.load());
}

TEST_F(QtReports, PreviewPaintsThePages) {
  report::QORptDLL d;
  int h = -1, flag = 0;
  double x = 96, y = 96;
  ASSERT_EQ(
      d.QoPrInit(h, "SCR", x, y, "", Value(), "", "", 0, report::kPortrait, report::kPaperA4, 0, 0, 100, 1, 0, 0, 0, 0),
      1);
  for (int p = 1; p <= 3; ++p) {
    ASSERT_EQ(d.QoStartPg(h, flag), 1);
    d.QoDwRect(h, 96, 96, 698, 160, 1, 0, 0, 0, 1, 220, 230, 250);
    d.QoDwTextNB(h, "Informe de ventas - p\xE1gina " + std::to_string(p), 96, 110, 698, 150, "MS Sans Serif", 16, 1, 1,
                 0, 0, 0, 1, 0, 0, 120);
    for (int row = 0; row < 20; ++row) {
      const double top = 200 + row * 40;
      d.QoDwTextNB(h, "Documento " + std::to_string(p * 100 + row), 96, top, 400, top + 30, "MS Sans Serif", 10, 0, 0,
                   0, 0, 0, 1, 0, 0, 0);
      d.QoDwTextNB(h, std::to_string((p * 100 + row) * 37) + ",00", 400, top, 698, top + 30, "Courier New", 10, 2, 0, 0,
                   0, 0, 1, 0, 0, 0);
      d.QoDwLine(h, 96, top + 32, 698, top + 32, 0.5, 160, 160, 160);
    }
    ASSERT_EQ(d.QoEndPg(h, flag), 1);
  }
  ASSERT_EQ(d.QoEndDoc(h, flag), 1);
  EXPECT_EQ(d.QoIsAlive(), 1);
  auto* svc = dynamic_cast<qtreport::QtPreviewService*>(report::preview_service());
  ASSERT_NE(svc, nullptr);
  qtreport::PreviewWindow* w = svc->window();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 5000));
  EXPECT_EQ(w->pages(), 3);
  EXPECT_EQ(w->page(), 1);
  const QImage page1 = w->image();
  EXPECT_EQ(page1.width(), 793);  // 595 points at 96 per inch
  // The title box's fill colour at its top left, ink of the text below it.
  EXPECT_EQ(page1.pixelColor(100, 100).rgb() & 0xFFFFFF, 0xDCE6FAu);
  int ink = 0;
  for (int yy = 260; yy < 300; ++yy)
    for (int xx = 96; xx < 300; ++xx) ink += qGray(page1.pixel(xx, yy)) < 100;
  EXPECT_GT(ink, 50);
  grab(w, "report_preview");
  QTest::keyClick(w, Qt::Key_PageDown);
  EXPECT_EQ(w->page(), 2);
  QTest::keyClick(w, Qt::Key_End);
  EXPECT_EQ(w->page(), 3);
  EXPECT_NE(w->image(), page1);
  QTest::keyClick(w, Qt::Key_Escape);
  QTest::qWait(50);
  EXPECT_EQ(d.QoIsAlive(), 0);
}

/*
 * Follows one progress window from newBar() to hideBar() over a main window that is already
 * active. The free functions drive a shared bar, and the test reads the Qt widgets behind its view
 * to see the effect. Creating the bar and setting its title and maximum keep the window hidden;
 * the first setVal() shows it, and it stays up until hideBar().
 */
#include "vt/qtcomponents/install.h"
#include "vt/qtcomponents/progresswindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTest>

#include "qt_app.h"
#include "vt/context.h"
#include "vt/ui.h"

namespace {

TEST(QtProgress, WindowShowsAtOnceAndStaysAtItsMaximum) {
  vt::qtcomponents::test::qt_app();
  vt::ContextScope scope;
  vt::ui::UiScope ui(std::make_unique<vt::ui::ScriptedUi>());
  // The former factory is kept so that the last line can put it back.
  auto old = vt::set_progress_view_factory({});
  vt::qtcomponents::install_views();

  // The program's window, under the progress window.
  QLabel main(QStringLiteral("Veltrana"));
  main.setWindowTitle(QStringLiteral("Veltrana"));
  main.resize(640, 400);
  main.show();
  // Must be active before newBar(): the progress window is expected to come out as its child.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main, 5000));

  vt::newBar();
  auto* view = dynamic_cast<vt::qtcomponents::QtProgressView*>(vt::barra()->view());
  ASSERT_NE(view, nullptr);
  QWidget* w = view->window();
  EXPECT_FALSE(w->isVisible());  // made hidden
  vt::setTitle("Importando marcas del reloj");
  vt::setMax(40);
  EXPECT_FALSE(w->isVisible());
  vt::setVal(0);  // shows it, the bar at 1
  ASSERT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Importando marcas del reloj"));
  EXPECT_EQ(view->bar()->maximum(), 40);
  EXPECT_EQ(view->bar()->value(), 1);
  EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(w->findChildren<QAbstractButton*>().size(), 0);  // no Cancel
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Centred on the screen, not on the parent; the 4 pixels, horizontal and vertical together,
  // leave room for rounding.
  EXPECT_LE((w->geometry().center() - screen.center()).manhattanLength(), 4);
  EXPECT_EQ(w->parentWidget(), &main);

  vt::setVal(25);
  EXPECT_EQ(view->bar()->value(), 25);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 5000));
  QTest::qWait(50);
  EXPECT_TRUE(w->grab().save(QString::fromStdString(vt::qtcomponents::test::shot_path("progress.png"))));
  // The offscreen platform has no window manager, so there would be no frame or stacking to see.
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
    // On a display, the whole screen: the window manager's frame and the stacking.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        QString::fromStdString(vt::qtcomponents::test::shot_path("progress-screen.png"))));
  }
  vt::setVal(40);  // its maximum: it stays open
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(view->bar()->value(), 40);
  vt::hideBar();
  EXPECT_FALSE(w->isVisible());
  vt::set_progress_view_factory(old);
}

}  // namespace

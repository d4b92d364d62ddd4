/*
 * Draws one fixed chart and checks it by counting pixels of exact colours and by sending mouse
 * clicks. Chart fills a graph with two series, QtGraphWidget paints it, and point_position(point,
 * series) tells the tests where to look or click. Clicks travel the other way: series and point
 * are set in the graph by the time its hooks run.
 */
#include "vt/qtcomponents/graphwidget.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "qt_app.h"
#include "vt/context.h"
#include "vt/kernel/containers.h"

namespace {

using vt::Value;

// Ignores alpha. A null area means the whole image; any other must lie inside the image, as
// pixel() has no valid result outside it.
int count_colour(const QImage& img, QRgb c, QRect area = {}) {
  if (area.isNull()) area = img.rect();
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += (img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF);
  return n;
}

struct Chart {
  Chart() {
    vt::qtcomponents::test::qt_app();
    // Six months: sales rising, purchases flat at 40 with March missing.
    auto a = vt::xarray(6, 4);
    const char* months[] = {"Ene", "Feb", "Mar", "Abr", "May", "Jun"};
    // The fourth column is 2 in row 3 only. It marks the second series as null there: March keeps
    // its sales point of 30, while its 40 of purchases is not drawn.
    for (int r = 1; r <= 6; ++r)
      (void)a->assign(r, {Value(months[r - 1]), Value(10.0 * r), Value(40.0), Value(r == 3 ? 2 : 0)});
    EXPECT_TRUE(graph.setChartData(*a, 6, 1, std::nullopt, Value(true)));
    // Colours carry red in the low byte: 255 is pure red and 65280, that is 255 x 256, pure green.
    graph.setSeriesAttributes(1, "Ventas", Value("S"), Value("S"), Value(255));
    graph.setSeriesAttributes(2, "Compras", Value(), Value("S"), Value(65280));
    graph.setAxisTitle(0, "Mes");
    graph.setAxisTitle(1, "Miles");
    graph.setLegendVisible(Value("S"));
    graph.setTitle(Value("Primer semestre"));
  }
  vt::ContextScope scope;
  vt::CQOGraph graph;
};

TEST(QtGraph, SeriesColoursAndTheGapOfANullPoint) {
  Chart c;
  vt::qtcomponents::QtGraphWidget w(c.graph);
  w.resize(480, 320);
  // Smoothed edges would blend the colours, and the counts below match exact values only.
  w.set_antialiasing(false);
  const QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(img.save(QString::fromStdString(vt::qtcomponents::test::shot_path("graph.png"))));
  const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0);
  // Both series are there, in their colours; red also in the legend.
  EXPECT_GT(count_colour(img, red), 150);
  EXPECT_GT(count_colour(img, green), 150);

  // Purchases are flat: a horizontal line at the height of 40, but not
  // from February to April, round the missing March.
  const auto feb = w.point_position(2, 2), apr = w.point_position(4, 2), jan = w.point_position(1, 2);
  ASSERT_TRUE(feb && apr && jan);
  EXPECT_FALSE(w.point_position(3, 2));
  const int y = static_cast<int>(feb->y());
  EXPECT_EQ(static_cast<int>(apr->y()), y);
  // Both bands are 5 pixels high and stay 2 pixels clear of the points at their ends. With
  // February at x 100 and April at 200 the gap runs from 102 to 197.
  const QRect gap(static_cast<int>(feb->x()) + 2, y - 2, static_cast<int>(apr->x() - feb->x()) - 4, 5);
  const QRect drawn(static_cast<int>(jan->x()) + 2, y - 2, static_cast<int>(feb->x() - jan->x()) - 4, 5);
  EXPECT_EQ(count_colour(img, green, gap), 0);
  EXPECT_GT(count_colour(img, green, drawn), drawn.width());
  // Sales have no gap and carry markers: red around each point.
  for (int r = 1; r <= 6; ++r) {
    const auto p = w.point_position(r, 1);
    ASSERT_TRUE(p);
    EXPECT_GE(count_colour(img, red, QRect(p->toPoint() - QPoint(3, 3), QSize(7, 7))), 30) << r;
  }
  // A dotted grey guide line from a point down to the X axis.
  const auto may = w.point_position(5, 1);
  // Starts 5 pixels under the point and stops short of the axis, to leave marker and axis out.
  const QRect below(static_cast<int>(may->x()), static_cast<int>(may->y()) + 5, 1,
                    static_cast<int>(w.plot_area().bottom() - may->y()) - 7);
  const int grey = count_colour(img, qRgb(192, 192, 192), below);
  EXPECT_GT(grey, below.height() / 4);
  EXPECT_LT(grey, below.height());  // dotted, not solid
}

TEST(QtGraph, ClicksReachTheHooks) {
  Chart c;
  vt::qtcomponents::QtGraphWidget w(c.graph);
  w.resize(480, 320);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 5000));
  std::vector<std::string> hooks;
  c.graph.on_pointSelected = [&](vt::CQOGraph& g) {
    hooks.push_back("sel " + std::to_string(g.series) + "," + std::to_string(g.point));
  };
  c.graph.on_pointActivated = [&](vt::CQOGraph& g) {
    hooks.push_back("act " + std::to_string(g.series) + "," + std::to_string(g.point));
  };
  QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, w.point_position(5, 1)->toPoint() + QPoint(2, 1));
  QTest::mouseDClick(&w, Qt::LeftButton, Qt::NoModifier, w.point_position(6, 2)->toPoint());
  QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));  // no point there
  // Only the first and last entries are compared, so it does not matter what else the double click
  // reports; the click on empty ground must add nothing after it.
  ASSERT_FALSE(hooks.empty());
  EXPECT_EQ(hooks.front(), "sel 1,5");
  EXPECT_EQ(hooks.back(), "act 2,6");
  EXPECT_EQ(c.graph.series, 2);
  EXPECT_EQ(c.graph.point, 6);
  EXPECT_TRUE(w.grab().save(QString::fromStdString(vt::qtcomponents::test::shot_path("graph-aa.png"))));
}

}  // namespace

/*
 * Checks the chart component without drawing anything. A small array is handed to CQOGraph through
 * setChartData(), and the tests read back the grid of rows, labels and series values, then the
 * look of the series, the titles and the legend. Events are raised by calling the handlers
 * directly, and the series and point they leave in the object are compared. Each test opens a
 * ContextScope first.
 */
#include "vt/components/graph.h"

#include <gtest/gtest.h>

#include "vt/context.h"
#include "vt/kernel/containers.h"

namespace {

using vt::Value;

// 12 rows of: month label, three values.
std::shared_ptr<vt::array> twelve_by_four() {
  auto a = vt::xarray(12, 4);
  // Row 5, for example, is "M5", 5, 50, 0. The last column serves as a third series of zeros or,
  // when a mask is requested, as a mask with no bit set.
  for (int r = 1; r <= 12; ++r) (void)a->assign(r, {Value("M" + std::to_string(r)), Value(r), Value(r * 10), Value(0)});
  return a;
}

TEST(Graph, DataGridFromAnArray) {
  vt::ContextScope scope;
  auto a = twelve_by_four();
  struct Case {
    Value mask;
    int series, rows;
  } cases[] = {{Value(), 3, 12}, {Value(true), 2, 12}};
  // The series count is left open, so it follows from the columns: 4 minus 1 label column gives 3,
  // and the mask takes one more away, leaving 2.
  for (const auto& c : cases) {
    vt::CQOGraph g;
    ASSERT_TRUE(g.setChartData(*a, 12, 1, std::nullopt, c.mask));
    EXPECT_EQ(g.series_count(), c.series);
    EXPECT_EQ(g.rows(), c.rows);
    EXPECT_EQ(g.row_label(5), "M5");
    EXPECT_EQ(g.value(5, 2).value_or(-1), 50);
  }
  // The mask: bit j - 1 marks series j missing in that row.
  (void)a->set(3, 4, Value(2));  // series 2 of row 3
  (void)a->set(4, 4, Value(3));  // both of row 4
  vt::CQOGraph g;
  // "S" switches the mask on just as true does. Row 3 has mask 2, binary 10, so series 2 is
  // missing; row 4 has mask 3, binary 11, so both are. A missing value comes back empty, not as 0.
  ASSERT_TRUE(g.setChartData(*a, 12, 1, std::nullopt, Value("S")));
  EXPECT_EQ(g.value(3, 1).value_or(-1), 3);
  EXPECT_FALSE(g.value(3, 2));
  EXPECT_FALSE(g.value(4, 1));
  EXPECT_FALSE(g.value(4, 2));
  EXPECT_TRUE(g.value(5, 2));
  // Two label columns, an explicit series count; fewer rows than the array.
  vt::CQOGraph g2;
  ASSERT_TRUE(g2.setChartData(*a, 6, 2, 1));
  EXPECT_EQ(g2.series_count(), 1);
  EXPECT_EQ(g2.rows(), 6);
  // Column 2 is now the second label, so its number is read as text, and series 1 moves to column
  // 3, where row 2 holds 20.
  EXPECT_EQ(g2.row_label(2, 2), "2");
  EXPECT_EQ(g2.value(2, 1).value_or(-1), 20);
  // More than the array holds is refused.
  EXPECT_FALSE(g2.setChartData(*a, 12, 2, 5));
  EXPECT_FALSE(g2.setChartData(*a, 13, 1));
  // The refused calls asked for 2 + 5 = 7 columns out of 4 and for 13 rows out of 12. They leave
  // the six rows loaded before in place.
  EXPECT_EQ(g2.rows(), 6);
}

TEST(Graph, SeriesLookAxesAndEvents) {
  vt::ContextScope scope;
  auto a = twelve_by_four();
  vt::CQOGraph g;
  ASSERT_TRUE(g.setChartData(*a, 12, 1, 2));
  // Nothing but the data has been set so far, so these are the defaults.
  EXPECT_EQ(g.chart_type(), 3);
  EXPECT_EQ(g.major_grid(1).style, vt::PenStyle::Dotted);
  EXPECT_EQ(g.major_grid(1).colour, (vt::ui::Rgb{192, 192, 192}));
  EXPECT_EQ(g.major_grid(0).style, vt::PenStyle::None);
  EXPECT_EQ(g.major_grid(2).style, vt::PenStyle::None);
  EXPECT_EQ(g.axis_line(2).style, vt::PenStyle::None);

  // An empty Value leaves a flag off and "S" turns it on. The colour is a number with red in the
  // lowest byte: 255 is pure red, and 65280 = 255 * 256 is pure green.
  g.setSeriesAttributes(1, "Ventas", Value(), Value("S"), Value(255));
  g.setSeriesAttributes(2, "Compras", Value("S"), Value(), Value(65280), Value(3), Value("S"));
  EXPECT_FALSE(g.markers_shown(1));  // no marker flag, twelve points
  EXPECT_TRUE(g.markers_shown(2));
  EXPECT_TRUE(g.look(1).line);
  EXPECT_FALSE(g.look(2).line);
  EXPECT_EQ(*g.look(1).colour, (vt::ui::Rgb{255, 0, 0}));
  EXPECT_EQ(*g.look(2).colour, (vt::ui::Rgb{0, 255, 0}));
  EXPECT_TRUE(g.look(2).secondary);
  EXPECT_TRUE(g.has_secondary());
  EXPECT_EQ(g.look(1).guideline.style, vt::PenStyle::Dotted);
  EXPECT_EQ(vt::rgb_of(1 + 2 * 256 + 3 * 65536), (vt::ui::Rgb{1, 2, 3}));
  g.setSeriesAttributes(1, "Ventas", Value(), Value("S"), Value(0));
  EXPECT_EQ(g.look(1).colour, (vt::ui::Rgb{255, 0, 0}));  // 0 keeps the pen it has

  // A single point keeps its marker.
  vt::CQOGraph one;
  ASSERT_TRUE(one.setChartData(*a, 1, 1, 1));
  one.setSeriesAttributes(1, "x", Value(), Value("S"), Value());
  // The flags are those of series 1 above, which hid its markers; the difference is the single
  // row.
  EXPECT_TRUE(one.markers_shown(1));

  g.setAxisTitle(0, "Mes");
  g.setAxisTitle(1, "");
  EXPECT_EQ(g.axis_title(0), "Mes");
  EXPECT_EQ(g.axis_title(1), "");
  g.setLegendVisible(Value("S"));
  EXPECT_TRUE(g.legend_visible());
  g.setLegendVisible(Value());
  EXPECT_FALSE(g.legend_visible());
  g.setTitle(Value("Anual"));
  EXPECT_EQ(g.title(), "Anual");
  g.setTitle(Value());
  EXPECT_EQ(g.title(), "");

  std::vector<std::string> hooks;
  // The hook receives the graph rather than the numbers, so series and point must be stored before
  // it is called.
  g.on_pointSelected = [&](vt::CQOGraph& x) {
    hooks.push_back("sel " + std::to_string(x.series) + "," + std::to_string(x.point));
  };
  g.on_pointActivated = [&](vt::CQOGraph& x) {
    hooks.push_back("act " + std::to_string(x.series) + "," + std::to_string(x.point));
  };
  bool cancel = false;
  g.PointSelected(2, 7, 0, cancel);
  g.PointActivated(1, 3, 0, cancel);
  EXPECT_EQ(hooks, (std::vector<std::string>{"sel 2,7", "act 1,3"}));
  // The object keeps the position of the latest event after the hook has returned.
  EXPECT_EQ(g.series, 1);
  EXPECT_EQ(g.point, 3);

  // init() drops the loaded data as well, leaving neither rows nor series.
  g.init();
  EXPECT_EQ(g.rows(), 0);
  EXPECT_EQ(g.series_count(), 0);
}

}  // namespace

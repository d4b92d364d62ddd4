// The graph control `CQOGraph`: a two-dimensional line chart drawn from the
// rows of an `array`, reporting clicks on data points to the form.
//
// Each row of the array holds its label columns, one value column per
// series and, optionally, a null-mask column whose bit j - 1 set means that
// the value of series j in that row is missing: a missing value (or a cell
// that holds no number) leaves a gap in its series' line.
//
// This is the control's model, toolkit-free: the data grid, the look of the
// series, axes, legend and title, and the point events.  The Qt host paints
// it (vt/qtcomponents/graphwidget.h) and maps clicks back to a series and a
// row, both counted from 1.
//
// Series look (setSeriesAttributes): markers are hidden when the marker
// flag is empty and the series has more than one point (a one-point series
// keeps its marker); a dotted grey guide line runs from each point down to
// the X axis; the line shows only when the line flag is not empty; a colour
// is R + 256 G + 65536 B, and 0 (or empty) keeps the default pen; a
// non-empty secondary flag puts the series on the secondary (right) axis.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/forms/control.h"
#include "vt/ui.h"
#include "vt/value.h"

namespace vt {

class array;

// Pen styles of grid and axis lines.
enum class PenStyle { None = 0, Solid = 1, Dotted = 3 };

struct ChartPen {
  PenStyle style = PenStyle::Solid;
  int width = 1;
  ui::Rgb colour{0, 0, 0};
};

struct ChartSeries {
  std::string legend;
  bool marker_flag = true;  // markers asked for (see markers_shown)
  bool line = true;
  std::optional<ui::Rgb> colour;  // none: the default pen of its position
  bool secondary = false;
  ChartPen guideline{PenStyle::None, 1, {192, 192, 192}};
};

class CQOGraph : public forms::CQOActiveX {
 public:
  explicit CQOGraph(std::string name = "CQOGraph");
  std::string class_name() const override { return "CQOGraph"; }

  // The series and data point (from 1) last selected or activated.
  int series = 0;
  int point = 0;

  // ---- Methods -------------------------------------------------------------
  // The initial look: a two-dimensional line chart; no major grid on the X,
  // second Y and Z axes, a dotted grey (192) grid of width 1 on the Y axis;
  // the second Y axis line hidden; the data grid empty.
  void init();
  // Loads the data grid from the first `rows` rows of the array: `labels`
  // label columns (1 when 0), the series count given or the array's columns
  // less the labels (less 1 with the mask), the mask column after the value
  // columns.  False when the array's columns cannot hold them.
  bool setChartData(const array& data, int rows, int labels = 1, std::optional<int> series_count = std::nullopt,
                    const Value& null_mask = Value());
  void setSeriesAttributes(int series, std::string_view legend, const Value& marker, const Value& line,
                           const Value& colour, const Value& width = Value(), const Value& secondary = Value());
  // Axis 0 X, 1 Y, 2 second Y, 3 Z; an empty title hides it.
  void setAxisTitle(int axis, std::string_view title);
  void setLegendVisible(const Value& flag);
  void setTitle(const Value& title);

  // ---- The control's events ----------------------------------------------------
  // Store series and point, then call the hook.  `cancel` is the event's
  // cancel argument, passed through.
  void PointSelected(int series, int point, int mouse_flags, bool& cancel);
  void PointActivated(int series, int point, int mouse_flags, bool& cancel);
  // Empty hooks for the form's subclass (or set on_... ).
  virtual void pointSelectedEvent();
  virtual void pointActivatedEvent();
  std::function<void(CQOGraph&)> on_pointSelected, on_pointActivated;

  // ---- What the host paints -----------------------------------------------------
  int chart_type() const { return chart_type_; }
  int rows() const { return rows_; }
  int series_count() const { return static_cast<int>(series_.size()); }
  int row_label_count() const { return labels_; }
  // Row labels (row and label from 1), text.
  const std::string& row_label(int row, int label = 1) const;
  // The value of series s at row r (both from 1), nullopt when missing.
  std::optional<double> value(int row, int s) const;
  const ChartSeries& look(int s) const { return series_.at(static_cast<std::size_t>(s - 1)); }
  // Markers show when asked for, or when the series has one point.
  bool markers_shown(int s) const { return look(s).marker_flag || rows_ <= 1; }
  const ChartPen& major_grid(int axis) const { return grids_[static_cast<std::size_t>(axis)]; }
  const ChartPen& axis_line(int axis) const { return axis_lines_[static_cast<std::size_t>(axis)]; }
  // "" when hidden.
  const std::string& axis_title(int axis) const { return axis_titles_[static_cast<std::size_t>(axis)]; }
  bool legend_visible() const { return legend_; }
  const std::string& title() const { return title_; }
  bool has_secondary() const;
  // Rises with every change; on_change is called after it (the host repaints).
  long long version() const { return version_; }
  std::function<void()> on_change;

 private:
  void changed() {
    ++version_;
    if (on_change) on_change();
  }
  int chart_type_ = 3;
  int rows_ = 0;
  int labels_ = 1;
  std::vector<std::vector<std::string>> row_labels_;        // [row][label]
  std::vector<std::vector<std::optional<double>>> values_;  // [row][series]
  std::vector<ChartSeries> series_;
  ChartPen grids_[4];
  ChartPen axis_lines_[4];
  std::string axis_titles_[4];
  bool legend_ = false;
  std::string title_;
  long long version_ = 0;
};

// A colour of the run time, R + 256 G + 65536 B, as red, green and blue.
ui::Rgb rgb_of(long long colour);

}  // namespace vt

/*
 * Holds the data and look of a chart as plain model state. A load copies labels and values out of
 * an array into per-row vectors, so later reads go to those copies and not to the array. Setters
 * store their part and end in changed(); rows, labels and series are numbered from 1 by callers
 * and shifted to 0-based storage here. Point events from the screen side are recorded in two
 * members and then passed to a replaceable hook.
 */
#include "vt/components/graph.h"

#include <cmath>

#include "vt/components/treeview.h"
#include "vt/kernel/containers.h"
#include "vt/log.h"

namespace vt {

// Splits a packed colour with red in the lowest byte: 65280 is 255 * 256, so it gives red 0, green
// 255, blue 0.
ui::Rgb rgb_of(long long c) {
  return ui::Rgb{static_cast<int>(c % 256), static_cast<int>((c / 256) % 256), static_cast<int>((c / 65536) % 256)};
}

CQOGraph::CQOGraph(std::string name) : CQOActiveX(std::move(name)) {
  model().width_ = 400;
  model().height_ = 300;
  init();
}

// Drops the loaded data and every series' look, and puts the pens back to their defaults; the
// titles and the legend flag are not touched.
void CQOGraph::init() {
  chart_type_ = 3;
  const ChartPen off{PenStyle::None, 1, {0, 0, 0}};
  for (int a = 0; a < 4; ++a) {
    grids_[a] = off;
    axis_lines_[a] = ChartPen{PenStyle::Solid, 1, {0, 0, 0}};
  }
  grids_[1] = ChartPen{PenStyle::Dotted, 1, {192, 192, 192}};
  axis_lines_[2].style = PenStyle::None;
  rows_ = 0;
  row_labels_.clear();
  values_.clear();
  series_.clear();
  changed();
}

bool CQOGraph::setChartData(const array& data, int rows, int labels, std::optional<int> series_count,
                            const Value& null_mask) {
  if (labels <= 0) labels = 1;
  const bool mask = !null_mask.is_empty();
  // Without an explicit count, the series are the columns left after the labels and the optional
  // mask column: 5 columns with 1 label and a mask give 3 series.
  const int n = series_count ? *series_count : data.columns() - labels - (mask ? 1 : 0);
  // Checked before any member is assigned, so a refused load leaves the previous chart as it was.
  if (rows < 0 || n < 0 || labels + n + (mask ? 1 : 0) > data.stored_columns() || rows > data.rows()) {
    log::warn("CQOGraph: the array (" + std::to_string(data.rows()) + " x " + std::to_string(data.stored_columns()) +
              ") cannot hold " + std::to_string(rows) + " rows of " + std::to_string(labels) + " labels and " +
              std::to_string(n) + " series");
    return false;
  }
  rows_ = rows;
  labels_ = labels;
  row_labels_.assign(static_cast<std::size_t>(rows), {});
  values_.assign(static_cast<std::size_t>(rows), std::vector<std::optional<double>>(static_cast<std::size_t>(n)));
  // Series looks survive a reload; new series start with the default look.
  series_.resize(static_cast<std::size_t>(n));
  for (int i = 1; i <= rows; ++i) {
    auto& lab = row_labels_[static_cast<std::size_t>(i - 1)];
    for (int l = 1; l <= labels; ++l) lab.push_back(value_as_text(data.get(i, l)));
    long long bits = 0;
    // The mask column follows the last series; bit j - 1 set marks series j as missing in that
    // row. A mask of 5 (binary 101) blanks series 1 and 3.
    if (mask) {
      const Value m = data.get(i, labels + n + 1);
      bits = m.is_number() ? static_cast<long long>(m.number()) : 0;
    }
    for (int j = 1; j <= n; ++j) {
      const Value v = data.get(i, labels + j);
      const bool missing = (bits >> (j - 1)) & 1;
      // Cells that fail this test stay nullopt from the assign above, which keeps a missing value
      // distinct from 0.
      if (!missing && v.is_number() && std::isfinite(v.number()))
        values_[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)] = v.number();
    }
  }
  changed();
  return true;
}

void CQOGraph::setSeriesAttributes(int s, std::string_view legend, const Value& marker, const Value& line,
                                   const Value& colour, const Value& width, const Value& secondary) {
  (void)width;  // the width argument is not used
  if (s < 1) return;
  // Looks may be set before the data is loaded: the list grows to reach s, and a later load keeps
  // the entries within its own count.
  if (s > series_count()) series_.resize(static_cast<std::size_t>(s));
  ChartSeries& c = series_[static_cast<std::size_t>(s - 1)];
  c.legend = std::string(legend);
  c.secondary = !secondary.is_empty();
  c.marker_flag = !marker.is_empty();
  c.guideline = ChartPen{PenStyle::Dotted, 1, {192, 192, 192}};
  c.line = !line.is_empty();
  // An empty, non-numeric, zero or negative colour leaves the series' present colour.
  if (!colour.is_empty() && colour.is_number() && colour.number() > 0)
    c.colour = rgb_of(static_cast<long long>(colour.number()));
  changed();
}

void CQOGraph::setAxisTitle(int axis, std::string_view title) {
  if (axis < 0 || axis > 3) return;
  axis_titles_[axis] = std::string(title);
  changed();
}

void CQOGraph::setLegendVisible(const Value& flag) {
  legend_ = !flag.is_empty();
  changed();
}

void CQOGraph::setTitle(const Value& title) {
  title_ = title.is_text() ? title.text() : std::string();
  changed();
}

bool CQOGraph::has_secondary() const {
  for (const auto& s : series_)
    if (s.secondary) return true;
  return false;
}

const std::string& CQOGraph::row_label(int row, int label) const {
  // Static because the function returns a reference, which must outlive the call when there is no
  // such label.
  static const std::string none;
  if (row < 1 || row > rows_) return none;
  const auto& l = row_labels_[static_cast<std::size_t>(row - 1)];
  return label >= 1 && label <= static_cast<int>(l.size()) ? l[static_cast<std::size_t>(label - 1)] : none;
}

std::optional<double> CQOGraph::value(int row, int s) const {
  if (row < 1 || row > rows_ || s < 1 || s > series_count()) return std::nullopt;
  return values_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(s - 1)];
}

void CQOGraph::PointSelected(int s, int p, int mouse_flags, bool& cancel) {
  (void)mouse_flags;
  (void)cancel;
  // Both members are set before the hook runs, so that a handler can read from them which point
  // was meant.
  series = s;
  point = p;
  pointSelectedEvent();
}

void CQOGraph::PointActivated(int s, int p, int mouse_flags, bool& cancel) {
  (void)mouse_flags;
  (void)cancel;
  series = s;
  point = p;
  pointActivatedEvent();
}

void CQOGraph::pointSelectedEvent() {
  if (on_pointSelected) on_pointSelected(*this);
}

void CQOGraph::pointActivatedEvent() {
  if (on_pointActivated) on_pointActivated(*this);
}

}  // namespace vt

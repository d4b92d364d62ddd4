// The graph control (vt/components/graph.h) on the Qt host, painted with
// QPainter (the toolkit's own chart module is under another licence, so it
// is not used): title, legend, the primary axis on the left and the
// secondary one on the right, the row labels under the X axis, a line per
// series with a gap at every missing value, markers, and the dotted grey
// guide line from each point down to the X axis.
//
// A click on a data point raises the control's PointSelected with the
// series and the row (both from 1), a double click PointActivated.
//
// Inside a form, give the widget to the form's host as the control's widget
// (QtFormHost::host_widget before create()).
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>
#include <utility>

#include "vt/components/graph.h"

namespace vt::qtcomponents {

class QtGraphWidget : public QWidget {
  Q_OBJECT

 public:
  explicit QtGraphWidget(CQOGraph& graph, QWidget* parent = nullptr);
  ~QtGraphWidget() override;

  CQOGraph& graph() const { return graph_; }
  // Antialiased painting (on by default).
  void set_antialiasing(bool on);
  // The colour a series is painted in: its own, or the default of its place.
  QColor series_colour(int series) const;
  // Where a data point is drawn (nullopt for a missing value).
  std::optional<QPointF> point_position(int row, int series) const;
  // The data point (row, series) under a position, within a few pixels.
  std::optional<std::pair<int, int>> point_at(const QPointF& pos) const;
  // The plot area (inside the axes).
  QRectF plot_area() const;

  QSize sizeHint() const override { return {400, 300}; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  struct Scale {
    double lo = 0, hi = 1, step = 1;
    bool used = false;
  };
  Scale scale_for(bool secondary) const;
  double y_of(double v, const Scale& s) const;
  double x_of(int row) const;

  CQOGraph& graph_;
  bool antialiasing_ = true;
};

}  // namespace vt::qtcomponents

/*
 * Draws a chart from a CQOGraph and turns left clicks on its points into graph events. The widget
 * keeps no copy of the data: each repaint asks the graph for values, titles and pens, and the
 * graph's on_change callback schedules the next repaint. Scales are worked out from the values
 * first, the plot area from the tick labels of those scales, and pixel positions from both.
 * Painting and hit testing share point_position, so a click is measured against the same spot
 * where the marker was drawn. Rows and series count from 1.
 */
#include "vt/qtcomponents/graphwidget.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vt/qtforms/host.h"

namespace vt::qtcomponents {
namespace {

constexpr double kMargin = 8;
constexpr double kMarker = 7;   // marker size in pixels
// Greatest distance in pixels between the pointer and a point's centre that still counts as a hit.
constexpr double kHitRadius = 6;
// Number of intervals scale_for aims at. Rounding the step up to a neat value can leave fewer: a
// highest value of 51 gives step 20 and three intervals, 0 to 60.
constexpr int kTicks = 5;

const QColor kDefaults[] = {QColor(0, 0, 160),  QColor(192, 0, 0),   QColor(0, 128, 0),   QColor(224, 128, 0),
                            QColor(128, 0, 128), QColor(0, 128, 128), QColor(96, 96, 0),   QColor(64, 64, 64)};

QColor to_qcolor(const ui::Rgb& c) { return QColor(c.r, c.g, c.b); }

// Styles without a case of their own are drawn solid.
Qt::PenStyle qt_style(PenStyle s) {
  switch (s) {
    case PenStyle::None: return Qt::NoPen;
    case PenStyle::Dotted: return Qt::DotLine;
    default: return Qt::SolidLine;
  }
}

QPen pen_of(const ChartPen& p) {
  QPen pen(to_qcolor(p.colour));
  // A width of zero or less is drawn one pixel wide.
  pen.setWidth(std::max(1, p.width));
  pen.setStyle(qt_style(p.style));
  return pen;
}

// Uses the fewest decimals, up to six, that write the step exactly, so that the labels of one axis
// share a format. A step of 20 needs none, 2.5 needs one and 0.25 needs two. The small tolerance
// absorbs binary rounding of steps such as 0.1.
QString number_text(double v, double step) {
  int decimals = 0;
  while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-9)
    ++decimals;
  return QString::number(v, 'f', decimals);
}

// Packs the modifiers into bits for the graph's events: Shift 1, Ctrl 2, Alt 4, so Shift with Alt
// gives 5.
int mouse_flags(Qt::KeyboardModifiers m) {
  return ((m & Qt::ShiftModifier) ? 1 : 0) | ((m & Qt::ControlModifier) ? 2 : 0) | ((m & Qt::AltModifier) ? 4 : 0);
}

}  // namespace

QtGraphWidget::QtGraphWidget(CQOGraph& graph, QWidget* parent) : QWidget(parent), graph_(graph) {
  // Qt may skip clearing the background, because paintEvent begins by filling the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  resize(graph_.view().width(), graph_.view().height());
  // The callback captures this widget, so the destructor has to take it away again.
  graph_.on_change = [this] { update(); };
}

// Stops the graph from calling a widget that is gone. The graph is written to here, so it must
// still exist at this moment.
QtGraphWidget::~QtGraphWidget() { graph_.on_change = nullptr; }

void QtGraphWidget::set_antialiasing(bool on) {
  antialiasing_ = on;
  update();
}

// The series' own colour wins; otherwise the defaults are used in turn. With eight defaults series
// 9 gets the first again. Adding n before the second remainder keeps the index from going
// negative: s = 0 gives -1, then 7.
QColor QtGraphWidget::series_colour(int s) const {
  if (s >= 1 && s <= graph_.series_count())
    if (const auto& c = graph_.look(s).colour) return to_qcolor(*c);
  const int n = static_cast<int>(std::size(kDefaults));
  return kDefaults[((s - 1) % n + n) % n];
}

// Finds a neat value scale for the series of one axis. Values up to 87 give lo 0, hi 87 and a
// rough step of 17.4; the magnitude is 10, the first factor large enough is 2, so the step is 20
// and the scale runs from 0 to 100.
QtGraphWidget::Scale QtGraphWidget::scale_for(bool secondary) const {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (int s = 1; s <= graph_.series_count(); ++s) {
    if (graph_.look(s).secondary != secondary) continue;
    for (int r = 1; r <= graph_.rows(); ++r)
      if (auto v = graph_.value(r, s)) {
        lo = std::min(lo, *v);
        hi = std::max(hi, *v);
      }
  }
  Scale sc;
  // lo is still infinite when no series of this axis has a value; the scale then falls back to 0
  // to 1.
  sc.used = std::isfinite(lo);
  if (!sc.used) {
    lo = 0;
    hi = 1;
  }
  if (lo > 0) lo = 0;  // amounts read best from a zero baseline
  if (hi < 0) hi = 0;
  // Values that are all zero leave no range. Widening it keeps log10 away from zero here and y_of
  // from dividing by zero.
  if (hi - lo < 1e-12) hi = lo + 1;
  const double rough = (hi - lo) / kTicks;
  const double mag = std::pow(10.0, std::floor(std::log10(rough)));
  double step = mag;
  for (double f : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (f * mag >= rough - 1e-12) {
      step = f * mag;
      break;
    }
  sc.step = step;
  // Both ends move outwards to a multiple of the step. The tolerance keeps an end that is already
  // a multiple from being pushed one step further by rounding error.
  sc.lo = std::floor(lo / step + 1e-9) * step;
  sc.hi = std::ceil(hi / step - 1e-9) * step;
  if (sc.hi <= sc.lo) sc.hi = sc.lo + step;
  return sc;
}

// Takes from the widget's size what titles, tick labels, row labels and legend need. The spacings
// used here are repeated in paintEvent, so a change to one must be made in the other or texts will
// overlap.
QRectF QtGraphWidget::plot_area() const {
  const QFontMetricsF fm(font());
  const double line = fm.height();
  double top = kMargin, bottom = kMargin, left = kMargin, right = kMargin;
  if (!graph_.title().empty()) top += line * 1.4;
  top += line / 2;  // room for the top tick label
  bottom += line * std::max(1, graph_.row_label_count()) + 4;
  if (!graph_.axis_title(0).empty()) bottom += line + 2;
  auto tick_width = [&](bool secondary) {
    const Scale s = scale_for(secondary);
    double w = 0;
    // Going half a step past the end keeps the last tick even when repeated addition overshoots hi
    // slightly. The loops in paintEvent use the same bound.
    for (double v = s.lo; v <= s.hi + s.step / 2; v += s.step) w = std::max(w, fm.horizontalAdvance(number_text(v, s.step)));
    return w + 6;
  };
  left += tick_width(false);
  if (!graph_.axis_title(1).empty()) left += line + 2;
  if (graph_.has_secondary()) {
    right += tick_width(true);
    if (!graph_.axis_title(2).empty()) right += line + 2;
  }
  if (graph_.legend_visible()) {
    double w = 0;
    for (int s = 1; s <= graph_.series_count(); ++s)
      w = std::max(w, fm.horizontalAdvance(qtforms::qs(graph_.look(s).legend)));
    right += w + 32;
  }
  QRectF r(left, top, width() - left - right, height() - top - bottom);
  // A very small widget still gets a plot of positive size, which may then reach beyond the
  // widget's edge.
  if (r.width() < 10) r.setWidth(10);
  if (r.height() < 10) r.setHeight(10);
  return r;
}

// Each row has an equal slot and its point sits in the middle: four rows across 400 pixels lie at
// 50, 150, 250 and 350 from the left edge.
double QtGraphWidget::x_of(int row) const {
  const QRectF p = plot_area();
  const int n = std::max(1, graph_.rows());
  return p.left() + (row - 0.5) * p.width() / n;
}

// lo falls on the bottom edge and hi on the top, since y grows downwards. scale_for guarantees
// that hi is above lo.
double QtGraphWidget::y_of(double v, const Scale& s) const {
  const QRectF p = plot_area();
  return p.bottom() - (v - s.lo) / (s.hi - s.lo) * p.height();
}

// Empty when the cell has no value. The plot area and the scale are computed anew on each call, so
// the cost grows with the size of the data.
std::optional<QPointF> QtGraphWidget::point_position(int row, int s) const {
  auto v = graph_.value(row, s);
  if (!v) return std::nullopt;
  return QPointF(std::round(x_of(row)), std::round(y_of(*v, scale_for(graph_.look(s).secondary))));
}

// Returns row and series of the nearest point within reach. On equal distance the later one wins,
// which is also the one painted on top when points of two series coincide.
std::optional<std::pair<int, int>> QtGraphWidget::point_at(const QPointF& pos) const {
  std::optional<std::pair<int, int>> best;
  double best_d = kHitRadius;
  for (int s = 1; s <= graph_.series_count(); ++s)
    for (int r = 1; r <= graph_.rows(); ++r)
      if (auto p = point_position(r, s)) {
        const double d = std::hypot(p->x() - pos.x(), p->y() - pos.y());
        if (d <= best_d) {
          best_d = d;
          best = std::make_pair(r, s);
        }
      }
  return best;
}

void QtGraphWidget::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing, antialiasing_);
  g.setRenderHint(QPainter::TextAntialiasing, antialiasing_);
  g.fillRect(rect(), Qt::white);
  const QFontMetricsF fm(font());
  const QRectF plot = plot_area();
  const Scale primary = scale_for(false);
  const Scale second = scale_for(true);

  if (!graph_.title().empty()) {
    QFont f = font();
    f.setBold(true);
    g.setFont(f);
    g.setPen(Qt::black);
    g.drawText(QRectF(0, kMargin, width(), fm.height() * 1.4), Qt::AlignHCenter | Qt::AlignTop, qtforms::qs(graph_.title()));
    // Back to the plain font, because fm measures that one and the label positions below depend on
    // its widths.
    g.setFont(font());
  }

  // Major grid lines and tick labels of both value axes.
  auto value_axis = [&](const Scale& s, int axis, bool right_side) {
    const QPen grid = pen_of(graph_.major_grid(axis));
    for (double v = s.lo; v <= s.hi + s.step / 2; v += s.step) {
      const double y = std::round(y_of(v, s));
      // The lowest tick gets a label but no grid line, as the bottom axis runs there.
      if (grid.style() != Qt::NoPen && v > s.lo + s.step / 2) {
        g.setPen(grid);
        g.drawLine(QPointF(plot.left() + 1, y), QPointF(plot.right(), y));
      }
      g.setPen(Qt::black);
      const QString t = number_text(v, s.step);
      const double w = fm.horizontalAdvance(t);
      const double x = right_side ? plot.right() + 6 : plot.left() - 6 - w;
      g.drawText(QPointF(x, y + fm.ascent() / 2 - 1), t);
    }
  };
  value_axis(primary, 1, false);
  if (graph_.has_secondary()) value_axis(second, 2, true);

  // Axis lines.
  if (graph_.axis_line(0).style != PenStyle::None) {
    g.setPen(pen_of(graph_.axis_line(0)));
    g.drawLine(plot.bottomLeft(), plot.bottomRight());
  }
  if (graph_.axis_line(1).style != PenStyle::None) {
    g.setPen(pen_of(graph_.axis_line(1)));
    g.drawLine(plot.topLeft(), plot.bottomLeft());
  }
  if (graph_.has_secondary() && graph_.axis_line(2).style != PenStyle::None) {
    g.setPen(pen_of(graph_.axis_line(2)));
    g.drawLine(plot.topRight(), plot.bottomRight());
  }

  // Row labels, one line per label column.
  g.setPen(Qt::black);
  for (int r = 1; r <= graph_.rows(); ++r)
    for (int l = 1; l <= graph_.row_label_count(); ++l) {
      const QString t = qtforms::qs(graph_.row_label(r, l));
      const double w = fm.horizontalAdvance(t);
      g.drawText(QPointF(x_of(r) - w / 2, plot.bottom() + 4 + fm.ascent() + (l - 1) * fm.height()), t);
    }

  // Axis titles.
  if (!graph_.axis_title(0).empty())
    g.drawText(QRectF(plot.left(), height() - kMargin - fm.height(), plot.width(), fm.height()), Qt::AlignHCenter,
               qtforms::qs(graph_.axis_title(0)));
  auto vertical_title = [&](const std::string& text, double x) {
    g.save();
    g.translate(x, plot.center().y());
    g.rotate(-90);
    const QString t = qtforms::qs(text);
    g.drawText(QPointF(-fm.horizontalAdvance(t) / 2, fm.ascent() / 2), t);
    g.restore();
  };
  if (!graph_.axis_title(1).empty()) vertical_title(graph_.axis_title(1), kMargin + fm.height() / 2);
  if (graph_.has_secondary() && !graph_.axis_title(2).empty()) {
    // Measures the right axis labels again so that the title clears them. The legend below does
    // the same, and plot_area reserves the matching room.
    double w = 0;
    for (double v = second.lo; v <= second.hi + second.step / 2; v += second.step)
      w = std::max(w, fm.horizontalAdvance(number_text(v, second.step)));
    vertical_title(graph_.axis_title(2), plot.right() + 6 + w + 6 + fm.height() / 2);
  }

  // The series: guide lines, then lines with their gaps, then markers.
  for (int s = 1; s <= graph_.series_count(); ++s) {
    const ChartSeries& look = graph_.look(s);
    if (look.guideline.style != PenStyle::None) {
      g.setPen(pen_of(look.guideline));
      for (int r = 1; r <= graph_.rows(); ++r)
        if (auto p = point_position(r, s)) g.drawLine(*p, QPointF(p->x(), plot.bottom() - 1));
    }
  }
  for (int s = 1; s <= graph_.series_count(); ++s) {
    const ChartSeries& look = graph_.look(s);
    const QColor c = series_colour(s);
    if (look.line) {
      QPen pen(c);
      pen.setWidth(2);
      g.setPen(pen);
      for (int r = 2; r <= graph_.rows(); ++r) {
        auto a = point_position(r - 1, s), b = point_position(r, s);
        if (a && b) g.drawLine(*a, *b);  // a missing value on either end leaves a gap
      }
    }
    if (graph_.markers_shown(s)) {
      g.setPen(QPen(c));
      g.setBrush(c);
      // Shapes repeat after four series and default colours after eight, so series 5 has the
      // square of series 1 in another colour.
      const int shape = (s - 1) % 4;
      for (int r = 1; r <= graph_.rows(); ++r) {
        auto p = point_position(r, s);
        if (!p) continue;
        const double h = kMarker / 2;
        switch (shape) {
          case 0: g.drawRect(QRectF(p->x() - h, p->y() - h, kMarker - 1, kMarker - 1)); break;
          case 1: g.drawPolygon(QPolygonF({*p + QPointF(0, -h), *p + QPointF(h, 0), *p + QPointF(0, h), *p + QPointF(-h, 0)})); break;
          case 2: g.drawPolygon(QPolygonF({*p + QPointF(0, -h), *p + QPointF(h, h), *p + QPointF(-h, h)})); break;
          default: g.drawEllipse(*p, h, h); break;
        }
      }
      g.setBrush(Qt::NoBrush);
    }
  }

  // The legend, right of the plot.
  if (graph_.legend_visible() && graph_.series_count() > 0) {
    double x = plot.right() + 10;
    if (graph_.has_secondary()) {
      double w = 0;
      for (double v = second.lo; v <= second.hi + second.step / 2; v += second.step)
        w = std::max(w, fm.horizontalAdvance(number_text(v, second.step)));
      x += w + 6 + (graph_.axis_title(2).empty() ? 0 : fm.height() + 2);
    }
    double y = plot.top();
    for (int s = 1; s <= graph_.series_count(); ++s) {
      g.fillRect(QRectF(x, y + fm.height() / 2 - 4, 14, 8), series_colour(s));
      g.setPen(Qt::black);
      g.drawText(QPointF(x + 20, y + fm.ascent()), qtforms::qs(graph_.look(s).legend));
      y += fm.height() + 4;
    }
  }
}

void QtGraphWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  if (auto hit = point_at(e->position())) {
    bool cancel = false;
    // The event takes the series first and then the row, the reverse of the order in the pair.
    graph_.PointSelected(hit->second, hit->first, mouse_flags(e->modifiers()), cancel);
  }
}

// Qt delivers a normal press before the double click, so PointSelected is raised before
// PointActivated.
void QtGraphWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  if (auto hit = point_at(e->position())) {
    bool cancel = false;
    graph_.PointActivated(hit->second, hit->first, mouse_flags(e->modifiers()), cancel);
  }
}

}  // namespace vt::qtcomponents

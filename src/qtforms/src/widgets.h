// Inside the Qt host: the widget views that several files share, and the
// factories of the richer control kinds (value lists, grids, page frames),
// which build their widgets through the host (Builder) so that controls
// placed inside them (a page's controls, a grid's column editors) get the
// host's widgets, views and event filter like any other control.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "vt/forms/control.h"
#include "vt/forms/form.h"
#include "vt/forms/host.h"

namespace vt::qtforms::detail {

// The view of a plain widget: geometry, enabled and visible state.
class WidgetView : public forms::ControlView {
 public:
  explicit WidgetView(QWidget* w) : w_(w) {}
  bool enabled() const override { return w_->isEnabled(); }
  void set_enabled(bool on) override { w_->setEnabled(on); }
  bool visible() const override { return !w_->isHidden(); }
  void set_visible(bool on) override { w_->setVisible(on); }
  int top() const override { return w_->y(); }
  int left() const override { return w_->x(); }
  int width() const override { return w_->width(); }
  int height() const override { return w_->height(); }
  void move(int top, int left) override { w_->move(left, top); }
  void resize(int width, int height) override { w_->resize(width, height); }
  Value value() const override { return Value(); }
  void set_value(const Value&) override {}
  void refresh() override { w_->update(); }
  QWidget* widget() const { return w_; }

 protected:
  QWidget* w_;
};

// What the factories need from the host.
class Builder {
 public:
  virtual ~Builder() = default;
  virtual forms::QOForm& form() = 0;
  virtual bool released() const = 0;
  // Builds (once) the widget of a control placed inside `parent`, with its
  // view attached and the host's event filter on it.
  virtual QWidget* build(forms::QOControl& c, QWidget* parent) = 0;
  // Makes another widget stand for the control (focus arrival, keys, right
  // click), as a part of it (the buttons of an option group).
  virtual void filter(forms::QOControl& c, QWidget* w) = 0;
  // The widget of a control, once built.
  virtual QWidget* widget_of(const forms::QOControl& c) const = 0;
  // The control is about to go (a removed page's): its widget is forgotten
  // (the caller deletes it).
  virtual void forget(const forms::QOControl& c) = 0;
};

struct Made {
  QWidget* widget = nullptr;
  std::unique_ptr<forms::ControlView> view;
};

// Combo box, list box, option group, check box.
Made make_value_list(Builder& b, forms::QOControl& c, QWidget* parent);
// Subfile grids.
Made make_grid(Builder& b, forms::QOControl& c, QWidget* parent);
// Page frames (their pages and the controls on them).
Made make_page_frame(Builder& b, forms::QOControl& c, QWidget* parent);

}  // namespace vt::qtforms::detail

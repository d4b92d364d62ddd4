/*
 * Keeps a progress bar's title, maximum, value and visibility, and passes the whole state to a
 * view after each change. newBar stores the bar in a runtime variable, and the free functions find
 * it there, so newBar must come first; without a bar they log and do nothing. The view comes from
 * a replaceable factory, with a text line as the fallback.
 */
#include "vt/components/progress.h"

#include <algorithm>
#include <cmath>

#include "vt/context.h"
#include "vt/log.h"
#include "vt/ui.h"

namespace vt {
namespace {

constexpr std::string_view kGlobal = "barra";

// The default view: a progress line through the user interface.
class LineView : public ProgressView {
 public:
  void update(const ProgressState& s) override {
    if (s.visible) ui::current().status_progress(static_cast<int>(s.value), static_cast<int>(s.max), progress_line(s));
    else ui::current().status_progress(0, 0, "");
  }
};

ProgressViewFactory& factory() {
  static ProgressViewFactory f;
  return f;
}

}  // namespace

std::string progress_line(const ProgressState& s) {
  const double share = s.max > 0 ? std::clamp(s.value / s.max, 0.0, 1.0) : 0.0;
  // The 1e-9 makes up for binary rounding: 29 of 100 gives 0.29 * 100 = 28.999..., which floor
  // would show as 28%. The same share fills 5 of the 20 cells (5.8 rounded down).
  const int cells = static_cast<int>(std::floor(share * 20 + 1e-9));
  std::string line = s.title;
  if (!line.empty()) line += ' ';
  line += '[';
  line += std::string(static_cast<std::size_t>(cells), '#');
  line += std::string(static_cast<std::size_t>(20 - cells), ' ');
  line += "] " + std::to_string(static_cast<int>(std::floor(share * 100 + 1e-9))) + "%";
  return line;
}

// The previous factory is handed back so that a caller can put it back later.
ProgressViewFactory set_progress_view_factory(ProgressViewFactory f) {
  ProgressViewFactory old = std::move(factory());
  factory() = std::move(f);
  return old;
}

barra_de_progreso::barra_de_progreso(std::unique_ptr<ProgressView> view) : view_(std::move(view)) {}

void barra_de_progreso::changed() {
  if (view_) view_->update(state_);
}

void barra_de_progreso::setTitle(std::string_view title) {
  state_.title = std::string(title);
  changed();
}

void barra_de_progreso::setMax(double max) {
  // A zero maximum becomes 1; a negative one is kept, and progress_line shows it as 0%.
  state_.max = max == 0 ? 1 : max;
  changed();
}

void barra_de_progreso::setVal(double value) {
  // Zero is stored as 1 and also makes the bar visible. Other values leave visibility alone, so
  // setVal(5) after hideBar keeps the bar hidden.
  state_.value = value == 0 ? 1 : value;
  if (value == 0) state_.visible = true;
  changed();
}

void barra_de_progreso::hideBar() {
  state_.visible = false;
  changed();
}

std::shared_ptr<barra_de_progreso> barra() {
  auto v = rt().get_var(kGlobal);
  return v ? v->object_as<barra_de_progreso>() : nullptr;
}

void newBar() {
  // The old bar is hidden while it can still be reached, since the variable is about to be
  // overwritten.
  if (auto old = barra()) old->hideBar();
  std::unique_ptr<ProgressView> view = factory() ? factory()() : nullptr;
  if (!view) view = std::make_unique<LineView>();
  (void)rt().set_var(kGlobal, Value(ObjectRef(std::make_shared<barra_de_progreso>(std::move(view)))));
}

namespace {
// The raw pointer outlives b because the runtime variable also owns the bar; use it at once and do
// not store it.
barra_de_progreso* bar_or_log(std::string_view what) {
  auto b = barra();
  if (!b) log::debug("progress: " + std::string(what) + " before newBar ignored");
  return b.get();
}
}  // namespace

void setTitle(std::string_view title) {
  if (auto* b = bar_or_log("setTitle")) b->setTitle(title);
}
void setMax(double max) {
  if (auto* b = bar_or_log("setMax")) b->setMax(max);
}
void setVal(double value) {
  if (auto* b = bar_or_log("setVal")) b->setVal(value);
}
void hideBar() {
  if (auto* b = bar_or_log("hideBar")) b->hideBar();
}

}  // namespace vt

/*
 * Watches one target at a time and calls its OnMouseOut when a differently named target replaces
 * it or tick finds the mouse gone.
 */
#include "vt/forms/toolbutton.h"

namespace vt::forms {

void ismouseout::set_enabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  if (on_enabled) on_enabled(on);
}

void ismouseout::CheckForMe(MouseOutTarget* object) {
  if (!object) return;
  if (to_check_ == nullptr) {
    to_check_ = object;
    set_enabled(true);
    return;
  }
  if (to_check_->watch_name() == object->watch_name()) return;
  MouseOutTarget* old = to_check_;
  to_check_ = object;
  old->OnMouseOut();
  set_enabled(true);
}

void ismouseout::tick(bool mouse_still_over) {
  if (!enabled_ || !to_check_ || mouse_still_over) return;
  // The target is dropped before OnMouseOut runs, so a CheckForMe made from inside that call
  // registers its target and keeps it.
  MouseOutTarget* t = to_check_;
  to_check_ = nullptr;
  set_enabled(false);
  t->OnMouseOut();
}

void ismouseout::forget(MouseOutTarget* object) {
  if (to_check_ != object) return;
  to_check_ = nullptr;
  set_enabled(false);
}

}  // namespace vt::forms

// The mouse-out watcher of the tool buttons (ismouseout), without a toolkit:
// one watcher, the object "IsMouseOut" of the application window, serves
// every tool button; the host ticks it (every 10 ms while enabled)
// with a test of whether the mouse is still over the watched object.
#pragma once

#include <functional>
#include <string>

namespace vt::forms {

// What the watcher watches.
class MouseOutTarget {
 public:
  virtual ~MouseOutTarget() = default;
  virtual std::string watch_name() const = 0;
  // The mouse left the object.
  virtual void OnMouseOut() = 0;
};

class ismouseout {
 public:
  static constexpr int kInterval = 10;  // ms

  // When nothing is watched: watch the object and enable.  When another
  // object (another name) is watched: its OnMouseOut, then watch this one.
  // The same object again changes nothing.
  void CheckForMe(MouseOutTarget* object);
  // One tick: when the mouse is no longer over the watched object, its
  // OnMouseOut runs, the watcher forgets it and disables itself.
  void tick(bool mouse_still_over);
  // The object went away: forget it without calling it.
  void forget(MouseOutTarget* object);

  MouseOutTarget* ToCheck() const { return to_check_; }
  bool enabled() const { return enabled_; }
  // Called when the watcher enables or disables itself (the host's timer).
  std::function<void(bool)> on_enabled;

 private:
  void set_enabled(bool on);
  MouseOutTarget* to_check_ = nullptr;
  bool enabled_ = false;
};

// The look of a tool button (the run time's special effect).
enum class ButtonLook { Raised = 0, Sunken = 1, Flat = 2 };

}  // namespace vt::forms

// Running something once a window is really on the screen.
#pragma once

#include <functional>

class QWidget;

namespace vt::qtui {

// Runs `fn` from the event loop once `window` is exposed (mapped and shown
// by the window manager) and active, or exposed and a moment has passed
// without the activation (a window manager may keep the focus elsewhere),
// or after a bound of a few seconds whatever happened.  Nothing runs when
// the window goes away first.  Without a window manager (offscreen) the
// window is exposed and active as soon as it is shown.
void when_on_screen(QWidget& window, std::function<void()> fn);

}  // namespace vt::qtui

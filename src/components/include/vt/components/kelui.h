// The kernel's small user-interface services: the one-shot keystroke timer
// `keltimer`, finding an open form by its Tag, and pixels to twips.
//
// keltimer posts key events: when its timer ticks it stops itself and hands
// its keystrokes to the user-interface host, which delivers them, in order,
// to whatever has the focus at that moment, as if the user had typed them.
// Keystrokes are typed characters and brace labels of the run time: {ENTER},
// {TAB}, {BACKTAB}, {ESC}, {F1}..{F12}, {UPARROW}, {DNARROW}, {LEFTARROW},
// {RIGHTARROW}, {HOME}, {END}, {PGUP}, {PGDN}, {DEL}, {INS}, {BACKSPACE},
// {SPACEBAR}, {CTRL+<letter>}, {ALT+<letter>}, {SHIFT+<key>} and the like
// (letter case aside).  Nothing typed is ever run as code.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vt/forms/host.h"
#include "vt/forms/keys.h"
#include "vt/status.h"
#include "vt/value.h"

namespace vt {

namespace forms {
class QOForm;
}

// The keystrokes of a text as key events; an Error naming an unknown label.
Result<std::vector<forms::KeyEvent>> parse_keystrokes(std::string_view keys);

// Who types posted keys (the Qt host installs one); null: none.
class KeyPoster {
 public:
  virtual ~KeyPoster() = default;
  virtual void post(const std::vector<forms::KeyEvent>& keys) = 0;
};
void set_key_poster(KeyPoster* poster);
KeyPoster* key_poster();
// The timers of the components' objects (the Qt host installs its own);
// null: none.
void set_timer_service(forms::TimerService* service);
forms::TimerService* timer_service();

class keltimer : public Object {
 public:
  keltimer();
  ~keltimer() override;
  std::string class_name() const override { return "keltimer"; }

  int estado = 0;      // 0 idle, 1 armed
  std::string teclas;  // the keystrokes to send
  int interval() const { return interval_; }

  // Keeps the keystrokes, sets the interval and arms the timer.  Keystrokes
  // with an unknown label are refused (shown) and the timer stays idle.
  void start(std::string_view keys, int milliseconds);
  // Interval 0, disarmed.
  void stop();
  // The timer's tick: when armed, stops and posts the keystrokes.
  void tick();

 private:
  int interval_ = 0;
  std::unique_ptr<forms::Timer> timer_;
};

// The first open form whose Tag begins with the text (an empty text finds
// the first form); null when none matches.
forms::QOForm* findFormByTag(std::string_view tag);

// Pixels as twips: pixels / the screen's pixels per inch x 1440, across
// (direction 0) or down (any other direction).
double convertPixelsToTwips(double pixels, int direction);
// The screen's logical pixels per inch (the Qt host sets them; 96 by default).
void set_screen_dpi(double across, double down);

}  // namespace vt

/*
 * Turns key text such as "abc{ENTER}" into key events and types it later from a one-shot timer;
 * also finds forms by tag and converts pixels to twips. The host installs a key poster and a timer
 * service through the setters, and both are kept as bare pointers that are not owned here.
 * keltimer checks the text at start, waits, and at tick parses it again and hands the events to
 * the poster. Without a timer service the caller has to call tick itself.
 */
#include "vt/components/kelui.h"

#include <cstdlib>
#include <map>

#include "vt/forms/form.h"
#include "vt/forms/windows.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/messages/messages.h"

namespace vt {
namespace {

KeyPoster*& poster() {
  static KeyPoster* p = nullptr;
  return p;
}

forms::TimerService*& timers() {
  static forms::TimerService* t = nullptr;
  return t;
}

double& dpi(int axis) {
  static double d[2] = {96, 96};
  return d[axis];
}

const std::map<std::string, int>& named_keys() {
  using namespace forms::key;
  static const std::map<std::string, int> m = {
      {"ENTER", Enter},
      {"TAB", Tab},
      {"BACKTAB", BackTab},
      {"ESC", Esc},
      {"UPARROW", Up},
      {"DNARROW", Down},
      {"LEFTARROW", Left},
      {"RIGHTARROW", Right},
      {"HOME", Home},
      {"END", End},
      {"PGUP", PgUp},
      {"PGDN", PgDn},
      {"DEL", Del},
      {"INS", Ins},
      {"BACKSPACE", Backspace},
      {"SPACEBAR", Space},
      {"CTRL+HOME", CtrlHome},
      {"CTRL+END", CtrlEnd},
      {"CTRL+PGUP", CtrlPgUp},
      {"CTRL+PGDN", CtrlPgDn},
      {"CTRL+TAB", CtrlTab},
      {"CTRL+RIGHTARROW", 2},
      {"CTRL+LEFTARROW", 26},
  };
  return m;
}

// One brace label as a key event.
std::optional<forms::KeyEvent> label_key(const std::string& label) {
  const std::string u = upper(alltrim(label));
  // Whole names are tried before modifiers are taken off, so CTRL+HOME gets its own code instead
  // of failing as a modifier before HOME.
  if (auto it = named_keys().find(u); it != named_keys().end()) {
    forms::KeyEvent k = forms::make_key(it->second, u.rfind("CTRL+", 0) == 0 ? forms::kCtrl : 0);
    k.label = u;
    return k;
  }
  // Modifiers before a function key or a letter.
  int mods = 0;
  std::string rest = u;
  for (;;) {
    if (rest.rfind("CTRL+", 0) == 0) {
      mods |= forms::kCtrl;
      rest = rest.substr(5);
    } else if (rest.rfind("ALT+", 0) == 0) {
      mods |= forms::kAlt;
      rest = rest.substr(4);
    } else if (rest.rfind("SHIFT+", 0) == 0) {
      mods |= forms::kShift;
      rest = rest.substr(6);
    } else {
      break;
    }
  }
  if (rest.size() >= 2 && rest.size() <= 3 && rest[0] == 'F' &&
      rest.find_first_not_of("0123456789", 1) == std::string::npos) {
    // F1 to F12 pass with any modifiers; F0 or F13 is an unknown key.
    const int n = std::atoi(rest.c_str() + 1);
    if (n >= 1 && n <= 12) return forms::fkey(n, mods);
    return std::nullopt;
  }
  if (rest.size() == 1 && rest[0] >= 'A' && rest[0] <= 'Z') {
    // CTRL+A to CTRL+Z become codes 1 to 26, so CTRL+C is 'C' - 'A' + 1 = 3.
    if (mods == forms::kCtrl) return forms::KeyEvent{rest[0] - 'A' + 1, mods, "CTRL+" + rest};
    if (mods == forms::kAlt) return forms::alt_letter(rest[0]);
  }
  if (mods == forms::kShift && rest == "TAB") return forms::KeyEvent{forms::key::BackTab, mods, "BACKTAB"};
  return std::nullopt;
}

}  // namespace

Result<std::vector<forms::KeyEvent>> parse_keystrokes(std::string_view keys) {
  std::vector<forms::KeyEvent> out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const char c = keys[i];
    if (c == '{') {
      const auto close = keys.find('}', i + 1);
      // "{" alone, or "{}" as in the run time's "{{}" forms, types itself.
      if (close != std::string_view::npos && close > i + 1) {
        const std::string label(keys.substr(i + 1, close - i - 1));
        auto k = label_key(label);
        // One unknown label rejects the whole text, with no partial list.
        if (!k) return Error{1, "tecla desconocida {" + label + "}"};
        out.push_back(*k);
        // Stops on the closing brace; the loop's own step moves past it.
        i = close;
        continue;
      }
    }
    out.push_back(forms::printable(c));
  }
  return out;
}

void set_key_poster(KeyPoster* p) { poster() = p; }
KeyPoster* key_poster() { return poster(); }
void set_timer_service(forms::TimerService* s) { timers() = s; }
forms::TimerService* timer_service() { return timers(); }

keltimer::keltimer() = default;
keltimer::~keltimer() = default;

void keltimer::start(std::string_view keys, int milliseconds) {
  // Parsed here only to refuse bad text early; tick parses the stored text again.
  auto parsed = parse_keystrokes(keys);
  if (!parsed) {
    qo_errmw(Value("keltimer: " + parsed.error().message));
    stop();
    return;
  }
  teclas = std::string(keys);
  interval_ = milliseconds > 0 ? milliseconds : 1;
  estado = 1;
  // The timer is made once and reused; its callback holds this object's address.
  if (!timer_ && timer_service()) timer_ = timer_service()->create([this] { tick(); });
  if (timer_) {
    timer_->set_interval(interval_);
    timer_->set_enabled(true);
  } else {
    log::warn("keltimer: no timer service; the keystrokes wait for tick()");
  }
}

void keltimer::stop() {
  interval_ = 0;
  estado = 0;
  if (timer_) {
    timer_->set_enabled(false);
    timer_->set_interval(0);
  }
}

void keltimer::tick() {
  if (estado != 1) return;
  const std::string keys = teclas;
  // Stopped before posting, which makes it fire once and lets code run by the keys start it anew
  // without that start being undone.
  stop();
  auto parsed = parse_keystrokes(keys);
  if (!parsed) return;
  if (KeyPoster* p = key_poster()) p->post(*parsed);
  else log::warn("keltimer: no one to type the keystrokes");
}

forms::QOForm* findFormByTag(std::string_view tag) {
  // The tag is a prefix, so an empty one gives the first open form.
  for (forms::QOForm* f : forms::open_forms())
    if (f->Tag.size() >= tag.size() && std::string_view(f->Tag).substr(0, tag.size()) == tag) return f;
  return nullptr;
}

// At 96 dpi, 48 pixels give 48 / 96 * 1440 = 720 twips.
double convertPixelsToTwips(double pixels, int direction) { return pixels / dpi(direction == 0 ? 0 : 1) * 1440.0; }

void set_screen_dpi(double across, double down) {
  // Zero or less keeps the old value, so the divisor above stays positive.
  if (across > 0) dpi(0) = across;
  if (down > 0) dpi(1) = down;
}

}  // namespace vt

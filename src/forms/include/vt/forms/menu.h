// The system menu bar as the run time keeps it: pads on the bar, each
// opening a pop-up of numbered bars, and a stack of saved menu bars (PUSH
// MENU / POP MENU).  Forms define it (SetMenu, and the menu bar objects of
// the generated forms, vt/forms/menubar.h); the host renders it and reports
// selections.
//
// Choosing a bar runs its action: a callback the definer gave, or, for a
// pop-up defined with the form hand-off, the active form's MenuChoice.
//
// Prompts are the run time's: "\<" marks the hot key (the next letter), and
// a prompt that begins with a single backslash ("\Cerrar") is shown
// disabled, without that backslash.  display_text() gives what a toolkit
// shows ("&" before the hot key, a literal "&" doubled).
//
// Keys: the forms hand every key that their key bindings did not take to
// dispatch_key(), so bar shortcuts and pad access keys work while any form's
// window is active, not only the window that holds the bar.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vt::forms {

struct KeyEvent;

struct MenuBar {
  int number = 0;  // from 1
  std::string prompt;
  bool enabled = true;
  bool checked = false;
  bool separator = false;
  std::string shortcut;     // key label, e.g. "ALT+A", "F5"
  std::string submenu;      // pop-up the bar opens (upper case), or ""
  std::string system_name;  // a system bar of the run time ("_MED_COPY"), or ""
  std::function<void()> action;
};

struct MenuPopup {
  std::string name;  // upper case
  int color_scheme = 4;
  bool shadow = true;
  bool relative_margin = true;
  bool checked = false;  // the pop-up's own check mark
  std::vector<MenuBar> bars;
  // A selection in the pop-up hands (prompt, pop-up name, bar) to this.
  std::function<void(const std::string&, const std::string&, int)> on_selection;
};

struct MenuPad {
  std::string name;  // upper case
  std::string prompt;
  std::string popup;  // pop-up it opens (upper case)
  std::string shortcut;
  bool enabled = true;
};

struct MenuState {
  std::vector<MenuPad> pads;
  std::map<std::string, MenuPopup> popups;
  bool default_bar = true;  // the run time's default system menu
  bool on = true;
};

// One line of the menu as the user sees it (tests compare these tables
// between the model and a toolkit's rendering).
struct MenuRow {
  int depth = 0;     // 0 a pad, 1 its bars, 2 the bars of a sub-menu...
  std::string text;  // display_text() of the prompt; "-" for a separator
  bool enabled = true;
  bool checked = false;
  std::string shortcut;  // normalised key label ("" for none)
  bool operator==(const MenuRow&) const = default;
};

// Whether a prompt is the run time's disabled form (a leading backslash
// that is not a hot-key marker).
bool prompt_disabled(std::string_view prompt);
// The prompt as a toolkit shows it: the disabling backslash dropped, a
// literal "&" doubled, "\<" turned into "&".
std::string display_text(std::string_view prompt);
// The hot-key letter of a prompt (upper case), 0 when it has none.
char hot_key(std::string_view prompt);
// The prompt without its hot-key markers ("\<Acciones" -> "Acciones").
std::string strip_hot_keys(std::string_view prompt);
// A key label in the order the key events name it ("alt+ctrl+x" ->
// "CTRL+ALT+X"); "" for an empty label.
std::string normalize_key_label(std::string_view label);

class SystemMenu {
 public:
  void define_pad(std::string_view name, std::string_view prompt, std::string_view shortcut = {});
  void set_pad_enabled(std::string_view name, bool enabled);
  // Makes the pad open the pop-up.
  void pad_opens(std::string_view pad, std::string_view popup);
  // Defines the pop-up anew, without bars.
  MenuPopup& define_popup(std::string_view name);
  // The pop-up, made when missing; its bars are kept.
  MenuPopup& ensure_popup(std::string_view name);
  void define_bar(std::string_view popup, MenuBar bar);
  const MenuPad* pad(std::string_view name) const;
  const MenuPopup* popup(std::string_view name) const;
  MenuPopup* popup(std::string_view name);
  const std::vector<MenuPad>& pads() const { return state_.pads; }
  // Chooses a bar: its own action, else the pop-up's selection hand-off.
  // False when the pop-up or bar does not exist or is disabled.
  bool choose(std::string_view popup, int bar);

  // A key that no key binding took: the enabled bar whose shortcut it is
  // runs, or the pad whose shortcut or hot key (Alt with the letter) it is
  // opens (on_open_pad).  True when the key was the menu's.  Nothing while
  // the bar is off.
  bool dispatch_key(const KeyEvent& ev);
  // Asks the toolkit to open a pad's pop-up (a pad access key).
  std::function<void(const std::string& pad)> on_open_pad;

  // PUSH MENU _MSYSMENU / POP MENU _MSYSMENU.
  void push();
  bool pop();
  std::size_t depth() const { return stack_.size(); }
  // Empties the bar (SET SYSMENU TO).
  void clear();
  // The run time's default system menu (SET SYSMENU TO DEFAULT).
  void set_default();
  bool is_default() const { return state_.default_bar; }
  void set_on(bool on) {
    state_.on = on;
    changed();
  }
  bool on() const { return state_.on; }
  // SET SYSMENU AUTOMATIC: the bar shows while forms run.
  bool automatic() const { return automatic_; }
  void set_automatic(bool on) {
    automatic_ = on;
    changed();
  }

  // The menu as the user sees it: every pad, then its bars (and the bars of
  // their sub-menus, indented), in order.
  std::vector<MenuRow> rows() const;

  // Called after every change (the host redraws).
  std::function<void()> on_change;
  long long version() const { return version_; }

  // Holds the change notices while it lives: one notice at its end when
  // something changed (a whole menu drawn at once).
  class Batch {
   public:
    explicit Batch(SystemMenu& m) : m_(m) { ++m_.hold_; }
    ~Batch() {
      if (--m_.hold_ == 0 && m_.dirty_) {
        m_.dirty_ = false;
        if (m_.on_change) m_.on_change();
      }
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    SystemMenu& m_;
  };

 private:
  void changed();
  static std::string norm(std::string_view s);
  void popup_rows(const std::string& name, int depth, std::vector<std::string>& seen, std::vector<MenuRow>& out) const;
  MenuState state_;
  std::vector<MenuState> stack_;
  bool automatic_ = false;
  long long version_ = 0;
  int hold_ = 0;
  bool dirty_ = false;
};

}  // namespace vt::forms

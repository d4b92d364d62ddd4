// The system menu bar as the run time keeps it: pads on the bar, each
// opening a pop-up of numbered bars, and a stack of saved menu bars (PUSH
// MENU / POP MENU).  Forms define it (SetMenu, and the menu bar objects of
// the generated forms); the host renders it and reports selections.
//
// Choosing a bar runs its action: a callback the definer gave, or, for a
// pop-up defined with the form hand-off, the active form's MenuChoice.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vt::forms {

struct MenuBar {
  int number = 0;  // from 1
  std::string prompt;
  bool enabled = true;
  bool checked = false;
  bool separator = false;
  std::string shortcut;  // key label, e.g. "ALT+A"
  std::string submenu;   // pop-up the bar opens, or ""
  std::function<void()> action;
};

struct MenuPopup {
  std::string name;  // upper case
  int color_scheme = 4;
  bool shadow = true;
  bool relative_margin = true;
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

class SystemMenu {
 public:
  void define_pad(std::string_view name, std::string_view prompt, std::string_view shortcut = {});
  // Makes the pad open the pop-up.
  void pad_opens(std::string_view pad, std::string_view popup);
  MenuPopup& define_popup(std::string_view name);
  void define_bar(std::string_view popup, MenuBar bar);
  const MenuPad* pad(std::string_view name) const;
  const MenuPopup* popup(std::string_view name) const;
  MenuPopup* popup(std::string_view name);
  const std::vector<MenuPad>& pads() const { return state_.pads; }
  // Chooses a bar: its own action, else the pop-up's selection hand-off.
  // False when the pop-up or bar does not exist or is disabled.
  bool choose(std::string_view popup, int bar);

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

  // Called after every change (the host redraws).
  std::function<void()> on_change;
  long long version() const { return version_; }

 private:
  void changed();
  static std::string norm(std::string_view s);
  MenuState state_;
  std::vector<MenuState> stack_;
  long long version_ = 0;
};

}  // namespace vt::forms

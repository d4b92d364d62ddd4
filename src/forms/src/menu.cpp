#include "vt/forms/menu.h"

#include <algorithm>

#include "vt/forms/keys.h"
#include "vt/latin1.h"

namespace vt::forms {

bool prompt_disabled(std::string_view prompt) {
  return !prompt.empty() && prompt[0] == '\\' && (prompt.size() == 1 || prompt[1] != '<');
}

std::string display_text(std::string_view prompt) {
  if (prompt_disabled(prompt)) prompt.remove_prefix(1);
  std::string out;
  out.reserve(prompt.size() + 2);
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    const char c = prompt[i];
    if (c == '&') {
      out += "&&";
    } else if (c == '\\' && i + 1 < prompt.size() && prompt[i + 1] == '<') {
      out += '&';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

char hot_key(std::string_view prompt) {
  const std::size_t at = prompt.find("\\<");
  if (at == std::string_view::npos || at + 2 >= prompt.size()) return 0;
  const char c = vt::upper(prompt[at + 2]);
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : 0;
}

std::string strip_hot_keys(std::string_view prompt) { return vt::replace_all(prompt, "\\<", ""); }

std::string normalize_key_label(std::string_view label) {
  std::string rest = vt::upper(vt::alltrim(label));
  if (rest.empty()) return rest;
  bool ctrl = false, alt = false, shift = false;
  // Modifiers in any order before the key name ("ALT+CTRL+X", "CTRL-X").
  while (true) {
    std::size_t sep = rest.find_first_of("+-");
    if (sep == std::string::npos || sep + 1 >= rest.size()) break;
    const std::string mod = vt::alltrim(rest.substr(0, sep));
    if (mod == "CTRL") ctrl = true;
    else if (mod == "ALT") alt = true;
    else if (mod == "SHIFT") shift = true;
    else break;
    rest = vt::alltrim(rest.substr(sep + 1));
  }
  std::string out;
  if (ctrl) out += "CTRL+";
  if (alt) out += "ALT+";
  if (shift) out += "SHIFT+";
  return out + rest;
}

std::string SystemMenu::norm(std::string_view s) { return vt::upper(vt::alltrim(s)); }

void SystemMenu::changed() {
  ++version_;
  if (hold_ > 0) {
    dirty_ = true;
    return;
  }
  if (on_change) on_change();
}

void SystemMenu::define_pad(std::string_view name, std::string_view prompt, std::string_view shortcut) {
  const std::string n = norm(name);
  state_.default_bar = false;
  auto it = std::find_if(state_.pads.begin(), state_.pads.end(), [&](const MenuPad& p) { return p.name == n; });
  MenuPad& p = it != state_.pads.end() ? *it : state_.pads.emplace_back();
  p.name = n;
  p.prompt = std::string(prompt);
  p.shortcut = std::string(shortcut);
  p.enabled = !prompt_disabled(prompt);
  changed();
}

void SystemMenu::set_pad_enabled(std::string_view name, bool enabled) {
  const std::string n = norm(name);
  for (MenuPad& p : state_.pads)
    if (p.name == n) p.enabled = enabled;
  changed();
}

void SystemMenu::pad_opens(std::string_view pad, std::string_view popup) {
  const std::string n = norm(pad);
  for (MenuPad& p : state_.pads)
    if (p.name == n) p.popup = norm(popup);
  changed();
}

MenuPopup& SystemMenu::define_popup(std::string_view name) {
  const std::string n = norm(name);
  MenuPopup& p = state_.popups[n];
  p = MenuPopup{};
  p.name = n;
  changed();
  return p;
}

MenuPopup& SystemMenu::ensure_popup(std::string_view name) {
  const std::string n = norm(name);
  MenuPopup& p = state_.popups[n];
  p.name = n;
  changed();
  return p;
}

void SystemMenu::define_bar(std::string_view popup, MenuBar bar) {
  MenuPopup& p = state_.popups[norm(popup)];
  p.name = norm(popup);
  bar.submenu = norm(bar.submenu);
  if (prompt_disabled(bar.prompt)) bar.enabled = false;
  auto it = std::find_if(p.bars.begin(), p.bars.end(), [&](const MenuBar& b) { return b.number == bar.number; });
  if (it != p.bars.end()) *it = std::move(bar);
  else p.bars.push_back(std::move(bar));
  std::sort(p.bars.begin(), p.bars.end(), [](const MenuBar& a, const MenuBar& b) { return a.number < b.number; });
  changed();
}

const MenuPad* SystemMenu::pad(std::string_view name) const {
  const std::string n = norm(name);
  for (const MenuPad& p : state_.pads)
    if (p.name == n) return &p;
  return nullptr;
}

const MenuPopup* SystemMenu::popup(std::string_view name) const {
  auto it = state_.popups.find(norm(name));
  return it == state_.popups.end() ? nullptr : &it->second;
}

MenuPopup* SystemMenu::popup(std::string_view name) {
  auto it = state_.popups.find(norm(name));
  return it == state_.popups.end() ? nullptr : &it->second;
}

bool SystemMenu::choose(std::string_view popup_name, int bar) {
  MenuPopup* p = popup(popup_name);
  if (!p) return false;
  for (const MenuBar& b : p->bars) {
    if (b.number != bar) continue;
    if (!b.enabled || b.separator) return false;
    // Copies: the action may redefine the menu.
    auto action = b.action;
    auto handoff = p->on_selection;
    const std::string prompt = b.prompt, name = p->name;
    if (action) action();
    else if (handoff) handoff(prompt, name, bar);
    return true;
  }
  return false;
}

bool SystemMenu::dispatch_key(const KeyEvent& ev) {
  if (!state_.on || ev.label.empty()) return false;
  const std::string label = normalize_key_label(ev.label);
  for (const auto& [name, p] : state_.popups) {
    for (const MenuBar& b : p.bars) {
      if (b.separator || b.shortcut.empty() || normalize_key_label(b.shortcut) != label) continue;
      if (!b.enabled) return true;  // the bar's key, but the bar is off: nothing happens
      const std::string popup_name = name;
      return choose(popup_name, b.number);
    }
  }
  for (const MenuPad& p : state_.pads) {
    const char hk = hot_key(p.prompt);
    const bool by_shortcut = !p.shortcut.empty() && normalize_key_label(p.shortcut) == label;
    const bool by_hot_key = hk != 0 && label == std::string("ALT+") + hk;
    if (!by_shortcut && !by_hot_key) continue;
    if (p.enabled && on_open_pad) {
      const std::string name = p.name;
      on_open_pad(name);
    }
    return true;
  }
  return false;
}

void SystemMenu::push() { stack_.push_back(state_); }

bool SystemMenu::pop() {
  if (stack_.empty()) return false;
  state_ = std::move(stack_.back());
  stack_.pop_back();
  changed();
  return true;
}

void SystemMenu::clear() {
  state_.pads.clear();
  state_.popups.clear();
  state_.default_bar = false;
  changed();
}

void SystemMenu::set_default() {
  state_ = MenuState{};
  automatic_ = false;
  changed();
}

void SystemMenu::popup_rows(const std::string& name, int depth, std::vector<std::string>& seen,
                            std::vector<MenuRow>& out) const {
  const MenuPopup* p = popup(name);
  if (!p || std::find(seen.begin(), seen.end(), p->name) != seen.end()) return;
  seen.push_back(p->name);
  for (const MenuBar& b : p->bars) {
    MenuRow r;
    r.depth = depth;
    if (b.separator) {
      r.text = "-";
      r.enabled = false;
    } else {
      r.text = display_text(b.prompt);
      r.enabled = b.enabled;
      r.checked = b.checked;
      r.shortcut = normalize_key_label(b.shortcut);
    }
    out.push_back(r);
    if (!b.separator && !b.submenu.empty()) popup_rows(b.submenu, depth + 1, seen, out);
  }
  seen.pop_back();
}

std::vector<MenuRow> SystemMenu::rows() const {
  std::vector<MenuRow> out;
  for (const MenuPad& p : state_.pads) {
    MenuRow r;
    r.text = display_text(p.prompt);
    r.enabled = p.enabled;
    r.shortcut = normalize_key_label(p.shortcut);
    out.push_back(r);
    std::vector<std::string> seen;
    if (!p.popup.empty()) popup_rows(p.popup, 1, seen, out);
  }
  return out;
}

}  // namespace vt::forms

#include "vt/forms/keys.h"

#include "vt/latin1.h"

namespace vt::forms {

namespace {

// Alt+letter codes of the run time (the keyboard's scan codes).
constexpr int kAltCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                               49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

std::string prefix(int mods) {
  std::string p;
  if (mods & kCtrl) p += "CTRL+";
  if (mods & kAlt) p += "ALT+";
  if (mods & kShift) p += "SHIFT+";
  return p;
}

}  // namespace

int alt_code(char letter) {
  char u = vt::upper(letter);
  if (u < 'A' || u > 'Z') return 0;
  return kAltCodes[u - 'A'];
}

std::string key_label(int code, int mods) {
  const bool ctrl = (mods & kCtrl) != 0;
  const bool alt = (mods & kAlt) != 0;
  if (alt && !ctrl) {
    for (int i = 0; i < 26; ++i)
      if (kAltCodes[i] == code) return std::string("ALT+") + static_cast<char>('A' + i);
  }
  if (ctrl) {
    switch (code) {
      case key::CtrlEnd: return "CTRL+END";
      case key::CtrlHome: return "CTRL+HOME";
      case key::CtrlPgDn: return "CTRL+PGDN";
      case key::CtrlPgUp: return "CTRL+PGUP";
      case key::CtrlTab: return "CTRL+TAB";
      case 2: return "CTRL+RIGHTARROW";
      case 26: return "CTRL+LEFTARROW";
      default: break;
    }
    if (code >= 1 && code <= 26) return std::string("CTRL+") + static_cast<char>('A' + code - 1);
  }
  switch (code) {
    case key::Tab: return (mods & kShift) ? "BACKTAB" : "TAB";
    case key::BackTab: return "BACKTAB";
    case key::Enter: return "ENTER";
    case key::Esc: return "ESC";
    case key::Up: return "UPARROW";
    case key::Down: return "DNARROW";
    case key::Left: return "LEFTARROW";
    case key::Right: return "RIGHTARROW";
    case key::PgUp: return "PGUP";
    case key::PgDn: return "PGDN";
    case key::Home: return "HOME";
    case key::End: return "END";
    case key::Del: return "DEL";
    case key::Ins: return "INS";
    case key::Backspace: return "BACKSPACE";
    case key::CtrlTab: return "CTRL+TAB";
    case key::F1: return prefix(mods) + "F1";
    case 133: return prefix(mods) + "F11";
    case 134: return prefix(mods) + "F12";
    case key::Space: return "SPACEBAR";
    default: break;
  }
  if (code <= -1 && code >= -9) return prefix(mods) + "F" + std::to_string(1 - code);
  if (code > 32 && code < 256 && !ctrl && !alt) return std::string(1, vt::upper(static_cast<char>(code)));
  return "";
}

KeyEvent make_key(int code, int mods) { return KeyEvent{code, mods, key_label(code, mods)}; }

KeyEvent fkey(int n, int mods) {
  int code = n == 1 ? key::F1 : n == 11 ? 133 : n == 12 ? 134 : 1 - n;
  return KeyEvent{code, mods, prefix(mods) + "F" + std::to_string(n)};
}

KeyEvent alt_letter(char letter) { return KeyEvent{alt_code(letter), kAlt, std::string("ALT+") + vt::upper(letter)}; }

KeyEvent printable(char c) {
  int code = static_cast<unsigned char>(c);
  return KeyEvent{code, 0, key_label(code, 0)};
}

std::string KeyBindings::norm(std::string_view label) { return vt::upper(vt::alltrim(label)); }

void KeyBindings::bind(std::string_view label, std::string_view command, Args args) {
  KeyBinding b;
  b.command = vt::alltrim(command);
  b.args = std::move(args);
  table_[norm(label)] = std::move(b);
}

void KeyBindings::swallow(std::string_view label) {
  KeyBinding b;
  b.swallow = true;
  table_[norm(label)] = std::move(b);
}

bool KeyBindings::unbind(std::string_view label) { return table_.erase(norm(label)) > 0; }

const KeyBinding* KeyBindings::find(std::string_view label) const {
  if (label.empty()) return nullptr;
  auto it = table_.find(norm(label));
  return it == table_.end() ? nullptr : &it->second;
}

bool KeyBindings::is_swallowed(std::string_view label) const {
  const KeyBinding* b = find(label);
  return b && b->swallow;
}

void KeyBindings::push(bool clear) {
  stack_.push_back(table_);
  if (clear) table_.clear();
}

bool KeyBindings::pop() {
  if (stack_.empty()) return false;
  table_ = std::move(stack_.back());
  stack_.pop_back();
  return true;
}

bool KeyBindings::dispatch(const KeyEvent& ev, std::optional<Error>* failure) const {
  const KeyBinding* b = find(ev.label);
  if (!b) return false;
  if (b->swallow) return true;
  // Copies: the command may rebind keys (function-key handlers unbind their
  // own key and bind it again), which would invalidate b.
  std::string command = b->command;
  Args args = b->args;
  auto r = handlers().call(command, args);
  if (!r.ok() && failure) *failure = r.error();
  return true;
}

}  // namespace vt::forms

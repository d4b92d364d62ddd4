// Keys as the run time reports them, and its key bindings.
//
// A key event carries the run time's key code AND its modifiers (Shift 1,
// Ctrl 2, Alt 4, as the run time's KeyPress hands them).  The codes alone
// collide: 24 is both Down and Ctrl+X, 3 both PgDn and Ctrl+C, 22 both Ins
// and Ctrl+V, so nothing here decides on the code alone.  The label ("F5",
// "ALT+C", "CTRL+X", "ENTER"...) is what key bindings are keyed on.
//
// Key bindings are the run time's ON KEY LABEL table: a label bound to a
// command (a name looked up in the named-handler registry, never text run as
// code) or to the swallowing command that eats the key.  Forms save the whole
// table on a stack when they start and restore it when they end.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/registry.h"
#include "vt/status.h"

namespace vt::forms {

// Modifier bits.
inline constexpr int kShift = 1;
inline constexpr int kCtrl = 2;
inline constexpr int kAlt = 4;

// The run time's key codes that the framework handles.
namespace key {
inline constexpr int Home = 1;
inline constexpr int CtrlRight = 2;
inline constexpr int PgDn = 3;  // also Ctrl+C
inline constexpr int Right = 4;
inline constexpr int Up = 5;
inline constexpr int End = 6;
inline constexpr int Del = 7;
inline constexpr int Backspace = 127;
inline constexpr int Tab = 9;
inline constexpr int Enter = 13;
inline constexpr int BackTab = 15;  // Shift+Tab
inline constexpr int PgUp = 18;
inline constexpr int Left = 19;
inline constexpr int Ins = 22;  // also Ctrl+V
inline constexpr int CtrlEnd = 23;
inline constexpr int Down = 24;  // also Ctrl+X
inline constexpr int Esc = 27;
inline constexpr int F1 = 28;
inline constexpr int CtrlHome = 29;
inline constexpr int CtrlPgDn = 30;
inline constexpr int CtrlPgUp = 31;
inline constexpr int Space = 32;
inline constexpr int CtrlTab = 148;
inline constexpr int CtrlC = 3;
inline constexpr int CtrlV = 22;
inline constexpr int CtrlX = 24;
}  // namespace key

struct KeyEvent {
  int code = 0;
  int mods = 0;       // kShift | kCtrl | kAlt
  std::string label;  // upper case, e.g. "F5", "ALT+C", "CTRL+X", "ENTER", "DNARROW"

  bool ctrl() const { return (mods & kCtrl) != 0; }
  bool alt() const { return (mods & kAlt) != 0; }
  bool shift() const { return (mods & kShift) != 0; }
  // Tests on code and modifiers together.
  bool is(int c, int m) const { return code == c && mods == m; }
  bool is_cut() const { return code == key::CtrlX && ctrl(); }
  bool is_copy() const { return code == key::CtrlC && ctrl(); }
  bool is_paste() const { return code == key::CtrlV && ctrl(); }
  bool is_tab() const { return code == key::Tab && !ctrl() && !alt() && !shift(); }
  bool is_backtab() const { return code == key::BackTab || (code == key::Tab && shift() && !ctrl()); }
  bool is_enter() const { return code == key::Enter && !ctrl() && !alt(); }
  bool is_esc() const { return code == key::Esc && mods == 0; }
};

// Ready-made events (labels as the run time names them).
KeyEvent make_key(int code, int mods = 0);  // label derived from code and modifiers
KeyEvent fkey(int n, int mods = 0);         // F1..F12
KeyEvent alt_letter(char letter);           // Alt+A..Alt+Z (the run time's scan codes)
KeyEvent printable(char c);                 // a typed character (Latin-1)

// The label of a code with its modifiers, "" when it has none.
std::string key_label(int code, int mods);
// The run time's code of Alt+<letter> (Alt+A = 30, Alt+C = 46...), 0 for a non-letter.
int alt_code(char letter);

// One entry of the ON KEY LABEL table.
struct KeyBinding {
  bool swallow = false;  // the swallowing command: the key does nothing
  std::string command;   // handler name in vt::handlers()
  Args args;             // arguments handed to it
};

class KeyBindings {
 public:
  // Binds a label (case-insensitive) to a command.
  void bind(std::string_view label, std::string_view command, Args args = {});
  // Binds a label to the swallowing command.
  void swallow(std::string_view label);
  // Removes the label's binding; true when it had one.
  bool unbind(std::string_view label);
  const KeyBinding* find(std::string_view label) const;
  bool is_swallowed(std::string_view label) const;
  bool empty() const { return table_.empty(); }
  std::size_t size() const { return table_.size(); }

  // The run time's PUSH KEY (CLEAR: the table starts empty) and POP KEY.
  // pop() on an empty stack leaves the table as it is and answers false.
  void push(bool clear = false);
  bool pop();
  std::size_t depth() const { return stack_.size(); }

  // Runs the binding of the event's label.  Answers true when the key was
  // bound (it is then consumed, whether swallowed, run, or unknown: the
  // error of a command that could not run goes to `failure`).
  bool dispatch(const KeyEvent& ev, std::optional<Error>* failure = nullptr) const;

 private:
  static std::string norm(std::string_view label);
  std::map<std::string, KeyBinding> table_;
  std::vector<std::map<std::string, KeyBinding>> stack_;
};

}  // namespace vt::forms

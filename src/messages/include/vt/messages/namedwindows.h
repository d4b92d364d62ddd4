// The run time's small named windows, as a model that does not depend on a
// toolkit: the wait window _WWAIT, its one-line message window _WMSG and the
// reorganisation window qoReorgWindow with its `output` list.  Every change
// is handed to the installed user interface (vt/ui.h), which draws it.
//
// The model belongs to the current context (vt::rt()): tests that install a
// fresh context get a fresh set of windows.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vt/ui.h"
#include "vt/value.h"

namespace vt {

inline constexpr std::string_view kWaitWindow = "_WWAIT";
inline constexpr std::string_view kMessageWindow = "_WMSG";
inline constexpr std::string_view kReorgWindow = "qoReorgWindow";

struct RtWindow {
  ui::WindowLayout layout;
  bool active = false;             // activated (it takes output)
  bool visible = false;            // shown on the screen
  std::vector<std::string> lines;  // what was written, oldest first
};

// The named windows of this run.  Names are case-insensitive.
class Windows {
 public:
  // Defines a window, or redefines one of the same name (its text is kept).
  void define(const ui::WindowLayout& layout);
  // Activates a defined window and brings it to the front; `show` false
  // activates it hidden.  Unknown names are ignored (answers false).
  bool activate(std::string_view name, bool show = true);
  // Releases (removes) a window; the one behind it becomes the front one.
  void release(std::string_view name);
  bool exists(std::string_view name) const;
  const RtWindow* find(std::string_view name) const;
  // The active window in front, or "" when output goes to the main window.
  std::string front() const;
  // Writes a new line in a window (a one-row window then shows just it).
  void write_line(std::string_view name, std::string_view text);

  // The main window's title (the prologue sets it to qo_mnu_tit).
  std::string main_title = "Veltrana";
  // The title of the current output window: the front window's own title,
  // or the main window's when it has none.
  std::string output_title() const;

  // The reorganisation window of generated reorganisation programs: its
  // `output` list receives the lines of qo_rmsgw while it exists.
  void open_reorg_window();
  void close_reorg_window() { release(kReorgWindow); }
  const std::vector<std::string>* reorg_output() const;

 private:
  static std::string key(std::string_view name);
  std::map<std::string, RtWindow> windows_;
  std::vector<std::string> order_;  // active windows, front last (keys)
};

// The output device of the run time (its SET DEVICE): the screen, or the
// printer while a report prints.
enum class OutputDevice { Screen, Printer };

// The messages library's state in the current context.
class MessagesState : public Object {
 public:
  std::string class_name() const override { return "QOMessagesState"; }
  Windows windows;
  OutputDevice device = OutputDevice::Screen;
  bool trap_installed = false;
};

MessagesState& messages_state();
inline Windows& windows() { return messages_state().windows; }

// Size of the main window in window units (its columns and rows of qo_font
// at qo_sfont): the screen in pixels over qosx and qosy.
double main_cols();
double main_rows();

}  // namespace vt

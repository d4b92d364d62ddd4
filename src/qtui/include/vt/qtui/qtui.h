// The Qt 6 Widgets user interface.
//
// A main window titled with the program's title ("Veltrana"), a status bar
// at its bottom with the two panels of the status line (mode, messages) and
// a long job's progress bar at its right, the
// run time's named windows (_WWAIT, _WMSG, qoReorgWindow...) as child areas
// painted with their fonts and colours, the borders of qo_bordw drawn with
// QPainter, and modal message boxes.
//
// Repaints of the status line are throttled to one every 50 ms (setting
// "ui.repaint_ms"); every text reaches the model, the window shows the latest.
// Closing the main window or pressing Esc in it sets usercancel (unless a
// program with forms took the close over, see set_main_window_close).
// Message boxes with a warning or stop icon are also written to standard
// error; their buttons read in the message language (ui::button_text).
//
// Under a platform without a user (offscreen, minimal) message boxes and key
// waits behave as in the terminal: the box is shown, then takes its default
// button; the wait times out.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/ui.h"

class QDialog;
class QImage;
class QMainWindow;
class QMessageBox;
class QProgressBar;
class QWidget;

namespace vt::qtui {

class QtUi : public ui::UserInterface {
 public:
  QtUi();
  ~QtUi() override;

  const char* kind() const override { return "qt"; }
  void status_message(std::string_view text) override;
  void status_mode(std::string_view text) override;
  void status_mode_enabled(bool enabled) override;
  void status_visible(bool visible) override;
  void status_progress(int done, int total, std::string_view text) override;
  ui::Answer message_box(const ui::MessageBox& box) override;
  void window_open(std::string_view name, int rows, int cols) override;
  void window_define(const ui::WindowLayout& layout) override;
  void window_show(std::string_view name, bool visible) override;
  void window_write(std::string_view name, std::string_view line) override;
  void window_close(std::string_view name) override;
  void window_draw(std::string_view name, const ui::Drawing& drawing) override;
  int wait_key(int timeout_ms) override;
  void process_events() override;
  int screen_width() const override;
  int screen_height() const override;
  ui::FontMetrics font_metrics(std::string_view family, double points, bool bold) const override;
  void main_window(std::string_view title, std::string_view font, double points) override;
  void main_window_picture(std::string_view path) override;
  // The common dialogs: Qt's own widget dialogs, modal over the main window.
  std::optional<std::string> choose_file(const ui::FileRequest& request) override;
  std::optional<std::string> choose_folder(std::string_view start, std::string_view caption) override;
  std::optional<ui::Rgb> choose_colour(ui::Rgb start) override;
  std::optional<ui::FontChoice> choose_font(const ui::FontChoice& start) override;
  std::optional<int> choose_item(const ui::ChoiceRequest& request) override;
  // Holds back keys, mouse presses and window closes of every window (the
  // cursor shows the wait); repaints go on.
  void block_input(bool on) override;
  bool input_blocked() const;

  // Paints the pending status text now.
  void flush();
  // How often the status line was repainted.
  long long repaints() const;
  // Whether a user can answer (false under the offscreen and minimal platforms).
  bool interactive() const;

  // The main window, e.g. to grab it.
  QMainWindow* window() const;
  // The main window with its status line, rendered to an image.
  QImage grab() const;
  // The texts the status bar shows now (panel 1, panel 2).
  std::string shown_mode() const;
  std::string shown_message() const;
  // The progress bar of the status bar (hidden when no job reports one) and
  // the text of counts beside it.
  QProgressBar* progress_bar() const;
  std::string shown_progress() const;

  // Called with every message box once it is on the screen (tests grab it or
  // press its buttons).
  void set_box_hook(std::function<void(QMessageBox&)> hook);
  // Called with every common dialog once it is on the screen (tests fill it
  // in and accept it; under offscreen the dialog answers what the hook left).
  void set_dialog_hook(std::function<void(QDialog&)> hook);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// What a program with forms tells the window (the forms host installs both,
// once for the process):
//   * the owner of message boxes and questions: the window the user works
//     in (the active form's), or null.  A box is a child of the owner, so it
//     stands above that window and the focus goes back into it when the box
//     closes; without an owner it belongs to the active window, else to the
//     main window.
//   * what the main window's close box does: answers true when it took the
//     closing over (the active form's Esc, which asks about unsaved changes
//     and ends the program when the main form goes); otherwise closing sets
//     usercancel, as for the batch.
void set_box_owner(std::function<QWidget*()> owner);
void set_main_window_close(std::function<bool()> close);

// Whether the platform has a user and, as a rule, a window manager (false
// under the offscreen and minimal platforms).
bool interactive_platform();

// Waits (processing events, a few seconds at most) until a window just
// shown is on the screen: exposed, and active or given a moment to become
// so.  Under a window manager the window is mapped and activated a moment
// after show(); what the program does next (a box, another window) then
// comes after it.  Returns at once offscreen, and as soon as the window is
// hidden again (by what ran meanwhile).
void wait_on_screen(QWidget& window);

// Activates a window of the program (the one a closed box or modal window
// goes back to).  When a window goes away a window manager may leave the
// focus nowhere and ignore a request stamped older than its own choice, so
// the request is made again for a moment while no window of the program is
// active; never once another window is.
void activate_window(QWidget& window);

// Loads the project's fontconfig aliases ("MS Sans Serif" and the like) into
// the process's font configuration; call before the first Qt font is used.
// The file is the setting "ui.fontconfig", or the one installed beside the
// program, or the one of the source tree.  Answers false when none loaded.
bool load_font_aliases();

// Picks the user interface of a program: "--ui=qt" or "--ui=terminal" among
// the arguments (removed from them), else the setting "ui.kind" (qt,
// terminal, auto), else auto: Qt when a display is reachable (DISPLAY,
// WAYLAND_DISPLAY or QT_QPA_PLATFORM set), the terminal otherwise.  Forcing
// Qt without a display falls back to the terminal with a warning.
std::unique_ptr<ui::UserInterface> make_user_interface(std::vector<std::string>& args);

}  // namespace vt::qtui

// The one interface through which the runtime reaches the user: the status
// line, message boxes and questions, the run time's small text windows, and
// waiting for a key.  Implementations:
//
//   * the Qt window (the user-interface library), used when a display is up;
//   * the terminal, for headless runs;
//   * ScriptedUi (below), for tests: it records every call and answers from
//     a script.
//
// Until a program installs one, a plain terminal fallback writes to standard
// error and takes the default button of every box.
//
// All text crossing this interface is Latin-1; implementations convert at
// their edge.  Implementations may add virtuals with default bodies; callers
// only rely on what is declared here.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::ui {

// The run time's message-box type number is buttons + icon + default button
// (0, 256, 512); see from_type().
enum class Buttons : int { Ok = 0, OkCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5 };
enum class Icon : int { None = 0, Stop = 16, Question = 32, Exclamation = 48, Information = 64 };
enum class Answer : int { Timeout = -1, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageBox {
  std::string text;
  std::string title;
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::None;
  int default_button = 1;  // 1..3, left to right
  int timeout_ms = 0;      // 0 = wait for the user

  // From the run time's type number (e.g. 48 = exclamation with OK).
  static MessageBox from_type(std::string text, int type, std::string title, int timeout_ms = 0);
  // The buttons of the box, left to right.
  std::vector<Answer> answers() const;
  // What pressing the default button answers.
  Answer default_answer() const;
};

// The text of a box's button in a message language (qo_msgl: "spa", "por",
// "ita", English otherwise), Latin-1, with "&" before the letter of its
// mnemonic (unique among the buttons of any one box): "&S\xed", "&No",
// "&Aceptar", "&Cancelar"...
std::string button_text(Answer a, std::string_view language);

// Key codes the runtime cares about.
inline constexpr int kKeyNone = 0;
inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyEnter = 13;

// A colour of the run time (red, green, blue 0..255).
struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A named window of the run time as the messages library defines it.
// Positions and sizes are in the window units of the run time: rows and
// columns of the parent's font (the main window when `parent` is empty), so
// one column is qosx pixels and one row qosy pixels.  Fractions are allowed.
struct WindowLayout {
  std::string name;
  std::string parent;         // "" = the main window
  double row = 0, col = 0;    // top-left corner inside the parent
  double rows = 1, cols = 1;  // size
  std::string title;
  std::string font = "MS Sans Serif";
  int font_size = 8;  // points
  bool bold = false;
  Rgb fg{0, 0, 0};
  Rgb bg{255, 255, 255};
};

// What qo_bordw draws, in window units of the window it draws on (rows
// down, columns across, fractions being pixels).  The fill, when present,
// comes first; then the lines in order.
struct Stroke {
  double row1 = 0, col1 = 0, row2 = 0, col2 = 0;
  Rgb colour;
  int pen = 1;  // pixels
};
struct Drawing {
  bool fill = false;
  double fill_top = 0, fill_left = 0, fill_bottom = 0, fill_right = 0;
  Rgb fill_colour;
  std::vector<Stroke> strokes;
};

// Average character width and character height, in pixels, of a font.
struct FontMetrics {
  double avg_width = 0;
  double height = 0;
};

// ---- Common dialogs -------------------------------------------------------

// One entry of a file dialog's type list.
struct FileFilter {
  std::string description;              // "" when the list gave none
  std::vector<std::string> extensions;  // without the dot, as written; "*" for any
};

// What a file dialog is asked for.  Paths cross as Latin-1 text like every
// other text.
struct FileRequest {
  enum class Kind {
    Open,     // an existing file
    New,      // a file to create (may exist; the caller decides about overwriting)
    Picture,  // an existing picture, with a preview
  };
  Kind kind = Kind::Open;
  std::string folder;      // initial folder ("" or missing: the current one)
  std::string name;        // proposed file name (New)
  std::string extensions;  // the run time's type list, see filters()
  std::string caption;     // window title
  std::string button;      // caption of the accepting button ("" = the dialog's own)
  int button_type = 0;     // the run time's button type (0 Open, 1 New); kept for the host

  // The type list: entries separated by ";" or "|", each either
  // "Description:ext,ext" or a bare extension ("txt", "*.txt", ".txt");
  // bare extensions gather into one entry.  Empty list: every file.
  std::vector<FileFilter> filters() const;
  // Whether a file name has one of the extensions of the list (either
  // letter case); every name when the list is empty or holds "*".
  bool accepts(std::string_view file_name) const;
};

// A font as the font dialog shows and returns it.
struct FontChoice {
  std::string family;
  double size = 8;  // points
  bool bold = false;
  bool italic = false;
  // The run time's style letters: "N", "B", "I" or "BI".
  std::string style() const;
};

// A choice among named items (printers, the programs that open a file).
struct ChoiceRequest {
  std::string caption;
  std::string prompt;
  std::vector<std::string> items;
  int current = 0;  // index of the item selected at first
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  virtual const char* kind() const = 0;  // "qt", "terminal", "scripted", "fallback"

  // ---- Status line: panel 1 shows the mode, panel 2 the messages --------
  virtual void status_message(std::string_view text) = 0;
  virtual void status_mode(std::string_view text) = 0;
  virtual void status_mode_enabled(bool enabled) { (void)enabled; }
  virtual void status_visible(bool visible) = 0;
  // The progress of a long job beside the status line: `done` of `total`
  // steps and a short text of counts; a total of 0 takes it away.  The
  // terminal adds the text to the status line when it rewrites that line in
  // place (standard error is a terminal) and leaves plain lines as they are;
  // the Qt window shows a progress bar in its status bar.
  virtual void status_progress(int done, int total, std::string_view text) {
    (void)done;
    (void)total;
    (void)text;
  }
  // A line for whoever started the program (its end-of-run summary, say):
  // on standard error, below the status line of a terminal.
  virtual void report_line(std::string_view text);

  // ---- Modal message box; returns the button pressed --------------------
  virtual Answer message_box(const MessageBox& box) = 0;

  // ---- The run time's named text windows (wait window, message line,
  //      reorganisation list).  `name` is the window's name ("_WWAIT",
  //      "_WMSG", "qoReorgWindow"); a line replaces the window's text or is
  //      appended to a list window.
  virtual void window_open(std::string_view name, int rows, int cols) {
    (void)name;
    (void)rows;
    (void)cols;
  }
  virtual void window_write(std::string_view name, std::string_view line) {
    (void)name;
    (void)line;
  }
  virtual void window_close(std::string_view name) { (void)name; }
  // Defines (or redefines) a window with its place, font and colours; by
  // default the same as window_open.
  virtual void window_define(const WindowLayout& layout) {
    window_open(layout.name, static_cast<int>(layout.rows), static_cast<int>(layout.cols));
  }
  // Shows or hides a defined window (a window activated hidden still takes
  // output but is not drawn).
  virtual void window_show(std::string_view name, bool visible) {
    (void)name;
    (void)visible;
  }
  // Draws on a window ("" = the main window); see Drawing.
  virtual void window_draw(std::string_view name, const Drawing& drawing) {
    (void)name;
    (void)drawing;
  }

  // ---- Input ------------------------------------------------------------
  // Waits up to timeout_ms for a key and returns its code, kKeyNone on timeout.
  virtual int wait_key(int timeout_ms) = 0;
  // Lets the toolkit repaint and deliver input during long work.
  virtual void process_events() {}

  // ---- Display metrics --------------------------------------------------
  // Screen size in pixels; headless implementations report 1024 x 768.
  virtual int screen_width() const { return 1024; }
  virtual int screen_height() const { return 768; }
  // Metrics of a font at a size in points.  Headless implementations answer
  // from the proportions of the fonts the project ships aliases for.
  virtual FontMetrics font_metrics(std::string_view family, double points, bool bold) const;
  // Sets the main window's font and title.
  virtual void main_window(std::string_view title, std::string_view font, double points) {
    (void)title;
    (void)font;
    (void)points;
  }
  // Shows a picture (a file path) as the main window's background.
  virtual void main_window_picture(std::string_view path) { (void)path; }
  // Shows a topic of the program's help file.
  virtual void show_help(std::string_view help_file, std::string_view topic) {
    (void)help_file;
    (void)topic;
  }

  // ---- Common dialogs: modal; nullopt when the user cancelled.  Interfaces
  //      without dialogs (the terminal, the fallback) answer cancelled.
  virtual std::optional<std::string> choose_file(const FileRequest& request) {
    (void)request;
    return std::nullopt;
  }
  virtual std::optional<std::string> choose_folder(std::string_view start, std::string_view caption) {
    (void)start;
    (void)caption;
    return std::nullopt;
  }
  virtual std::optional<Rgb> choose_colour(Rgb start) {
    (void)start;
    return std::nullopt;
  }
  virtual std::optional<FontChoice> choose_font(const FontChoice& start) {
    (void)start;
    return std::nullopt;
  }
  // The index of the chosen item.
  virtual std::optional<int> choose_item(const ChoiceRequest& request) {
    (void)request;
    return std::nullopt;
  }

  // While on, the user's input (keys, mouse, closing windows) is held back
  // while process_events() still repaints: waiting for a started program.
  virtual void block_input(bool on) { (void)on; }
};

// The installed implementation (the fallback until one is installed).
UserInterface& current();
// Installs an implementation; returns the previous one (null for the fallback).
std::unique_ptr<UserInterface> install(std::unique_ptr<UserInterface> ui);

// Installs an implementation for its lifetime and restores the previous one.
class UiScope {
 public:
  explicit UiScope(std::unique_ptr<UserInterface> ui) : prev_(install(std::move(ui))) {}
  ~UiScope() { install(std::move(prev_)); }
  UiScope(const UiScope&) = delete;
  UiScope& operator=(const UiScope&) = delete;

 private:
  std::unique_ptr<UserInterface> prev_;
};

// For tests: records every call as an Event and answers from queues.  Message
// boxes take the next scripted answer, or their default button when the
// queue is empty; wait_key takes the next scripted key, or kKeyNone.
class ScriptedUi : public UserInterface {
 public:
  struct Event {
    std::string what;   // "message", "mode", "mode_enabled", "visible", "progress"
                        // (text; extra "done/total"), "report", "help" (file;
                        // extra the topic), "box", "open", "write", "close",
                        // "define", "show", "draw", "wait_key",
                        // "file", "folder", "colour", "font", "choice", "block_input"
    std::string text;   // the text, window name or box text
    std::string extra;  // box title / written line / "1"/"0"
  };

  const char* kind() const override { return "scripted"; }
  void status_message(std::string_view text) override;
  void status_mode(std::string_view text) override;
  void status_mode_enabled(bool enabled) override;
  void status_visible(bool visible) override;
  void status_progress(int done, int total, std::string_view text) override;
  void report_line(std::string_view text) override;
  void show_help(std::string_view help_file, std::string_view topic) override;
  Answer message_box(const MessageBox& box) override;
  void window_open(std::string_view name, int rows, int cols) override;
  void window_write(std::string_view name, std::string_view line) override;
  void window_close(std::string_view name) override;
  void window_define(const WindowLayout& layout) override;
  void window_show(std::string_view name, bool visible) override;
  void window_draw(std::string_view name, const Drawing& drawing) override;
  int wait_key(int timeout_ms) override;

  std::deque<Answer> answers;
  std::deque<int> keys;
  std::vector<Event> events;
  std::vector<MessageBox> boxes;
  std::vector<WindowLayout> defined;                      // every window_define
  std::vector<std::pair<std::string, Drawing>> drawings;  // every window_draw
  // Common dialogs: each takes the next scripted answer (nullopt: cancelled),
  // cancelled when its queue is empty; the requests are kept.
  std::optional<std::string> choose_file(const FileRequest& request) override;
  std::optional<std::string> choose_folder(std::string_view start, std::string_view caption) override;
  std::optional<Rgb> choose_colour(Rgb start) override;
  std::optional<FontChoice> choose_font(const FontChoice& start) override;
  std::optional<int> choose_item(const ChoiceRequest& request) override;
  void block_input(bool on) override;
  std::deque<std::optional<std::string>> files, folders;
  std::deque<std::optional<Rgb>> colours;
  std::deque<std::optional<FontChoice>> fonts;
  std::deque<std::optional<int>> items;
  std::vector<FileRequest> file_requests;
  std::vector<ChoiceRequest> choice_requests;
  bool input_blocked = false;
  std::string message;  // panel 2 now
  std::string mode;     // panel 1 now
  bool visible = true;
  int screen_w = 1024;
  int screen_h = 768;
  int screen_width() const override { return screen_w; }
  int screen_height() const override { return screen_h; }

  // The events whose `what` is the given kind.
  std::vector<Event> of(std::string_view what) const;
};

}  // namespace vt::ui

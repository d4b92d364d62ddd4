// Prompts and developer tools of the kernel: yes/no questions, the message
// line, pop-up menus by name, the table browser and the print-format editor.
//
// The browse window and the editor are the user-interface host's (the Qt
// host installs them, vt/qtcomponents/toolwindows.h); without one the tools
// say so and do nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vt/value.h"

namespace vt {

namespace lt {
class Cursor;
}

// A question with Yes and No (No the default), a question icon and the
// title "Confirmación de usuario": 6 Yes, 7 No.
int askYN(std::string_view message);
// The same with Yes, No and Cancel: 6, 7 or 2.
int askYNC(std::string_view message);
// The text in the message line (qo_msgw); 0.
int msgnw(const Value& text);

// Runs the pop-up menu of that name (trimmed): a pop-up defined on the
// system menu is shown at the mouse and the chosen bar runs; otherwise the
// menu program registered under that name runs.  An unknown name is shown.
void xPopUp(std::string_view menu);

// Whether a table name is an identifier (a letter or "_", then letters,
// digits and "_", at most 128): the only names the tools below send in SQL
// or open as files.
bool is_table_identifier(std::string_view name);

// The browse window and the editor of the user-interface host.
class ToolWindows {
 public:
  virtual ~ToolWindows() = default;
  // Shows the cursor's rows in a browse window (Courier New 9, resizable,
  // closable, zoomable) and returns when the user closes it.
  virtual void browse(lt::Cursor& table, std::string_view title) = 0;
  // Opens the file in the text editor and returns when the user closes it.
  virtual void edit(const std::string& path) = 0;
  // Types text at the editor's cursor (while edit() runs).
  virtual void type(std::string_view text) = 0;
  // A read-only pick list over the cursor: the record number chosen, or
  // nullopt when the user left with Esc.
  virtual std::optional<long long> pick(lt::Cursor& table) = 0;
  // Asks for one key with the prompt; 0 when none was given.
  virtual char ask_key(std::string_view prompt) = 0;
};
void set_tool_windows(ToolWindows* windows);
ToolWindows* tool_windows();

// Shows the table's rows in a browse window: on local tables the table file
// of the legacy folder (or the table already open), opened again shared in
// a work area of its own; over the legacy connection "select * from
// <table>" into a cursor of that name.  The work area is closed afterwards.
// A name that is not an identifier is refused.  False when nothing was shown.
bool xbrowse(std::string_view table);

// Edits the print-format file <format>.fmt with a pick list of the table's
// codes on F4 (see fmt_code_text).  The key bindings are saved first and
// restored at the end; the table is closed at the end when this opened it.
// Over the legacy connection the codes come from "select * from <table>
// order by codigo"; when that fails: "No se pudo traer la información".
bool xEditFmt(std::string_view format, std::string_view table);

// What the pick list types for a record: with a length of 4 or more, the
// code padded with blanks to length - 2 characters, between "[" and "]" when
// the answer is S (either case), else between "(" and ")"; with a smaller
// length the code as a number without blanks between the same brackets.
std::string fmt_code_text(const Value& code, const Value& length, char answer);

}  // namespace vt

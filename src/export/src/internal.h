// Shared pieces of the export engine (private).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vt/export/export.h"
#include "vt/localtable/table.h"
#include "vt/ui.h"

namespace vt::xp::detail {

// The one road of the engine's texts to the user: the message line (empty
// text clears it) and message boxes.  Everything the engine shows passes
// here.
void say(std::string_view text);
ui::Answer box(std::string_view text, ui::Icon icon, std::string_view title);

// The description for changing (null before xbegin); xbegin and xuse
// create and remove it.
Description* mutable_description();
void begin_description(Description d);
void end_description();
// micursor, or null when it is not open.
lt::Cursor* work_cursor();
// The text of a Value argument ("" for anything but text), and whether an
// argument was given (not null, not empty text).
std::string text_of(const Value& v);
bool given(const Value& v);
// Splits text into lines at CR LF, CR or LF.
std::vector<std::string> split_lines(std::string_view text);
// Resolves a comma-separated field list against the cursor (empty: all).
Result<std::vector<int>> field_list(const lt::Cursor& c, std::string_view list);
// Adds the extension when the name has none.
std::string with_extension(const std::string& path, std::string_view ext);

// Starts a program with arguments through vt/process.h (no shell, no
// secrets in its environment; an argument beginning with "-" is passed as
// "./-..." so that a file name never becomes an option), without waiting for
// it; it is reaped in the background.  Errors: kErrViewer.
Outcome start_program(const std::string& program, const std::vector<std::string>& args);
// Runs a program with arguments and waits for it; its exit status, or an
// error when it cannot be started.
Result<int> run_program(const std::string& program, const std::vector<std::string>& args);

// The longest text a spreadsheet cell holds; a longer one makes the file
// unreadable for the spreadsheet program.
inline constexpr std::size_t kMaxCellText = 32767;
// Counts the texts cut for a cell while it lives (one export), and writes one
// warning to the log at its end when there were any.
class CellTextCuts {
 public:
  CellTextCuts();
  ~CellTextCuts();
  CellTextCuts(const CellTextCuts&) = delete;
  CellTextCuts& operator=(const CellTextCuts&) = delete;

 private:
  friend std::string fit_cell(std::string text, std::string_view field);
  CellTextCuts* outer_;
  std::size_t cut_ = 0, longest_ = 0;
  std::vector<std::string> fields_;
};
// The text cut to kMaxCellText characters (counted by the export's
// CellTextCuts, if any).
std::string fit_cell(std::string text, std::string_view field);

// Where "MSE" puts the workbook and what opens it.
std::string export_folder();  // "" when the private temporary folder is to be used
std::string viewer();         // "" for none

}  // namespace vt::xp::detail

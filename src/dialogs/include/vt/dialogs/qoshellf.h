// Opening, exploring and printing documents, and running programs, for
// generated programs: the desktop's opener, the print scheduler and
// posix_spawn, never a shell.
//
//   * Documents and folders open with the opener of the setting
//     "shell.opener" (default "xdg-open", split like a command line) given
//     one argument: the file's absolute path (so that no name is taken for
//     an option or a command: a file named "x; touch /tmp/p" is opened,
//     nothing is run), or an http, https or mailto address as it is.  Other
//     kinds of address are refused.
//   * Programs start from an argument vector (vt/process.h): descriptors from
//     3 up closed in the child, the environment without secrets.
//   * Printing sends the file to the print scheduler's default destination,
//     which converts it for the printer.
//   * "No associated program" is decided by GIO's default application for
//     the file's content type; Open With then lists the applications that
//     could open it (every application when none claims the type).
//
// Failures (a missing file, an opener or program that cannot be started, a
// refused print job) are shown to the user in a message box and logged,
// whether or not the call waits.
#pragma once

#include <string>
#include <string_view>

#include "vt/value.h"

namespace vt::dialogs {

// Finds the opener; false (logged) when it cannot be found.  Optional: the
// calls below find it themselves.
bool QODCLSHL();

// Opens a folder in the desktop's file manager.  1 when started, else 0.
int ExploreFolder(const Value& folder, const Value& window = Value(0));
// Opens a file or an http, https or mailto address, without waiting.
// 1 when started, else 0.
int OpenDocument(const Value& file);
// Modal 1: runs the text as a command line (QOShellModal) and answers 0.
// Otherwise opens the file like OpenDocument and answers 1 when the file
// does not exist (or could not be opened), else 0.
int Shell(const Value& file, const Value& modal = Value(0), const Value& window = Value(0));
// Prints the file on the default printer.  The job's id, or 0.
int PrintDocument(const Value& file, const Value& window = Value(0));
// Runs the command line and waits for the program to end, polling every
// 200 ms while the windows keep repainting and the user's input is held
// back.  The command line is split like xrun's (blanks separate, quotes
// group); a line that as a whole names an existing file is that program.
// The program's exit status, or -1 when it could not be started.
int QOShellModal(const Value& command_line);
// The integer's 4 bytes, least significant first, as text; and back.
std::string long2str(double n);
double str2long(std::string_view bytes);
// Opens the document with its associated program; when its type has none,
// offers the Open With choice and starts the application chosen.  1 when a
// program was started, else 0.
int ShellDoc(const Value& file);

// The application GIO would open the file with ("" when none).
std::string default_application(const std::string& path);

}  // namespace vt::dialogs

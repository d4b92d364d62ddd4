// Raw printed text: lpr, xxprint and xPrint.
//
// Printed text goes, as raw jobs of the print scheduler (vt/components/
// rawprint.h), either straight to the default printer (one job per lpr
// call) or, after xPrint(<printer>), into a spool file of that printer that
// xPrint("") sends as one job.  The bytes are the application's Latin-1
// bytes, unchanged; nothing adds a line end.
//
// Spool files are made with mkstemp (mode 0600) in the folder of the
// setting "print.spool_folder" (default ~/.local/share/veltrana/spool), so
// that a spool kept after a failure survives the program.
//
// Failures are shown in a message box titled "KEL" and written to the log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt {

// Sends the text straight to the printer: the default printer, or the spool
// of the printer chosen with xPrint.  True when it was sent (or spooled).
bool lpr(std::string_view text);
// Lets the user choose a printer (the printer dialog of the user interface)
// and prints the text on it.  False when cancelled or when printing failed.
bool xxprint(std::string_view text);
// With a printer name (compared without regard to case): printed text goes
// to a new spool file of that printer (a spool already open is sent first);
// with a name the scheduler does not know, back to the default printer.
// With an empty name: printed text goes back to the default printer, and an
// open spool is sent to its printer and deleted; when sending fails the
// spool is kept and the failure reported (false).
bool xPrint(std::string_view printer);

// The spool file printed text goes to now, and its printer (nullopt: the
// default printer).
struct SpoolTarget {
  std::string path;
  std::string printer;
};
std::optional<SpoolTarget> current_spool();
// The id of the last job sent by lpr, xxprint or xPrint (0: none yet).
int last_print_job();

// Asks the user for a printer among the scheduler's queues (the current
// default selected at first); nullopt when cancelled or none exists.
std::optional<std::string> choose_printer(std::string_view caption = "Impresora");

}  // namespace vt

// Raw printing through the system's print scheduler (CUPS).
//
// A raw job carries the application's bytes to the printer unchanged: no
// driver, no conversion, no line end added (the document format is
// application/vnd.cups-raw).  Text inside the application is Latin-1 and
// reaches the printer as those same bytes.
//
// The scheduler is the one the CUPS client library finds: the setting
// "print.server" (host[:port] or a socket path) when present, else the
// environment's CUPS_SERVER, else the client configuration of the machine.
//
// Queue names compare without regard to case, as the run time compared the
// names of the system's printers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vt/status.h"

namespace vt {

// Error codes (Error::code).
enum : int {
  kErrNoPrinter = 1,    // no queue of that name, or no default queue
  kErrPrintFailed = 2,  // the scheduler refused or lost the job
  kErrSpoolRead = 3,    // the file to print could not be read
};

// The queues the scheduler offers (empty when it cannot be reached; the
// reason goes to the log).
std::vector<std::string> printer_names();
// The queue's own spelling for a name compared without regard to case.
Result<std::string> find_printer(std::string_view name);
// The default queue.
Result<std::string> default_printer();

// Sends the bytes as one raw job to the queue ("" = the default queue) and
// answers the job's id.  The job's title is `title` (shown by the
// scheduler's job list).
Result<int> print_raw(std::string_view queue, std::string_view bytes, std::string_view title = "Veltrana");
// The same with the content of a file.
Result<int> print_raw_file(std::string_view queue, const std::string& path, std::string_view title = "Veltrana");

// Prints a document file (a PDF, a picture, text...) on the queue ("" = the
// default queue): the scheduler finds out its type and converts it for the
// printer, unlike a raw job.  `copies` from 1.  Answers the job's id.
Result<int> print_file(std::string_view queue, const std::string& path, std::string_view title = "Veltrana",
                       int copies = 1);

}  // namespace vt

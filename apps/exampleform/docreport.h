// The printed document: the "print" action of CW50100 writes the stored
// document (its header and every line) as a PDF report and opens it with the
// desktop's opener (setting "shell.opener").
//
// The report CR50100 is a CQOReport without questions: it prints at once,
// through QORptPDF, A4 at 96 units per inch: a title, the header's fields in
// a frame, then the lines (number and log date) in a table over as many
// pages as they need, every page numbered "Página n de m".  The file goes to
// the folder of the setting "report.folder" (default: the private temporary
// folder, removed when the program ends) as
// "documento-<type>-<number>-<creditor>.pdf".
//
// What is printed is what is stored: a document with unsaved changes is
// refused with a message ("Confirme el documento antes de imprimirlo."), and
// so is a form without a stored document.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cdocform.h"
#include "vt/report/ask.h"

namespace vt::example {

struct PrintedDocument {
  DocumentKey key;
  DocumentData data;
  std::vector<std::pair<int, Date>> lines;  // line number, log date (empty when none)
};

// Reads the stored document and all its lines.  False when it is not
// stored (ok true) or reading failed (ok false, shown to the user).
bool read_printed_document(const DocumentKey& key, PrintedDocument& out, bool& ok);

// The status texts of the form's option group.
std::string status_text(int status);

class CR50100 : public report::CQOReport {
 public:
  CR50100(PrintedDocument doc, std::string file);
  std::string class_name() const override { return "CR50100"; }
  void InitRPT() override;
  void Layout() override;
  // Whether the PDF file was written whole, and where.
  bool written() const { return written_; }
  const std::string& file() const { return file_; }
  int pages() const { return pages_; }

  static constexpr int kLinesPerPage = 36;

 private:
  PrintedDocument doc_;
  std::string file_;
  bool written_ = false;
  int pages_ = 0;
};

// The print action: the file written and opened, or "" (the reason shown).
std::string print_document(CW50100& form);

}  // namespace vt::example

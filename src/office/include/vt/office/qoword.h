// The Word component of the Office wrappers ("QoOffice.QoWord"): documents
// opened by handle, their text read, replaced and extended in place, saved
// in other formats and printed.
//
// A .docx is edited in its own XML (see the main part's runs and
// paragraphs): what an edit does not touch keeps its formatting, styles,
// headers, tables and images, and a replaced text keeps the formatting of
// the run where it began.  Other formats (.doc, .rtf, .odt) are converted
// to a private .docx when opened and back to their own format when saved,
// by the document converter (converter.h).  A name that does not exist
// opens a new document (a copy of `Template` when it is set).
//
// Every operation answers a status, 0 for success, left in `Error`;
// last_error() has the text; DisplayMessages 1 also shows failures.
// SpellCheck and RunMacro answer kErrNotSupported: there is no spelling
// dialog and no macro runs.  Hide does nothing (documents are shown only by
// Show, with the viewer of "export.viewer").
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vt/status.h"
#include "vt/value.h"

namespace vt::office {

class QoWord : public Object {
 public:
  QoWord();
  ~QoWord() override;
  std::string class_name() const override { return "QoWord"; }

  int Error = 0;
  int ReadOnly = 0;
  std::string Template;
  int DisplayMessages = 0;
  Value MacroReturnValue;
  const std::string& last_error() const { return last_error_; }
  // Occurrences replaced by the last Replace.
  int replaced = 0;

  int OpenHost(const std::string& file, Value& handle);
  int Close(int handle);
  int Show(int handle);
  int Hide(int handle);
  int Save(int handle);
  int SpellCheck(int handle);
  // append 0: the text becomes the document's body; otherwise it is added
  // after the last paragraph.
  int Put(int handle, const std::string& text, int append = 0);
  int Get(int handle, Value& text);
  int PrintOut(int handle, int preview = 0, int background = 1);
  int Replace(int handle, const std::string& old_text, const std::string& new_text, int match_case = 0,
              int whole_word = 0);
  // Type: "doc", "docx", "rtf", "odt", "pdf", "txt" or "html".  A text file
  // ("txt") is written in Latin-1 with CR LF (dos_text 1: the DOS code page
  // 850); line_breaks is accepted and not used.
  int SaveAs(int handle, const std::string& file, const std::string& type = "doc", int dos_text = 0,
             int line_breaks = 0);
  int RunMacro(int handle, const std::string& name, const std::vector<Value>& args = {});
  ObjectRef GetDocument(int handle);

 private:
  struct Doc;
  Doc* doc(int handle);
  int fail(int code, const std::string& text);
  int ok();
  std::map<int, std::unique_ptr<Doc>> docs_;
  int next_ = 1;
  std::string last_error_;
};

}  // namespace vt::office

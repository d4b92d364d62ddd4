// QORptPDF: the report's pages into a PDF file.
//
// QoSetDocName opens the document: the pages are written into a new
// temporary file beside the named one, and QoEndDoc answers 1 only when the
// whole document was written (every write and the PDF library's status
// checked, the file flushed to disk) and renamed over the named file; on any
// failure the temporary file is removed and the named file is left as it
// was, so a partial PDF never exists under the report's name.  A document
// that is abandoned (the object destroyed, QoEndPrn before QoEndDoc) leaves
// nothing behind either.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vt/report/backend.h"

namespace vt::report {

namespace detail {
class PdfSink;
}

class QORptPDF : public QORptBackend {
 public:
  QORptPDF();
  ~QORptPDF() override;
  std::string class_name() const override { return "QORptPDF"; }

  // 1 when the folder of the file exists and a new file can be made in it.
  int QoSetDocName(int handle, std::string_view file_name) override;
  int QoEndDoc(int handle, int& flag) override;

  int QoEndPrn(int handle, int& flag) override;

  // The name the document being drawn gets ("" when none is open).
  std::string document_name() const;

 private:
  std::unique_ptr<detail::PdfSink> sink_;
};

}  // namespace vt::report

// XML document text and the edge where it leaves the application.
//
// Inside the application an XML document is Latin-1 text like every other
// text, although its declaration says encoding="UTF-8" (the structured types
// write it so, and the signing code works on it).  Such text must never reach
// a file or the wire as it is: a reader would take every accented letter for
// a broken UTF-8 sequence.  The two types below make that mistake impossible
// to write by accident:
//
//   XmlText   the document as the application holds it (Latin-1).  It has
//             no conversion to std::string; latin1() names the choice.
//   Utf8Xml   the document as bytes for a file or a socket.  It can only be
//             made by converting an XmlText (utf8(), the run time's
//             ConvertUTF8) or by checking bytes that are already UTF-8.
//
// Everything in the run time that writes XML out (save_xml_file below, the
// XML writer's file mode, the web-service client) takes a Utf8Xml.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vt/status.h"

namespace vt::xml {

class Utf8Xml;

class XmlText {
 public:
  XmlText() = default;
  explicit XmlText(std::string latin1) : text_(std::move(latin1)) {}

  // The Latin-1 text, for work inside the application (searching, signing
  // input, showing).  Not for files or the wire: use utf8().
  const std::string& latin1() const { return text_; }
  bool empty() const { return text_.empty(); }

  // The document converted to UTF-8 bytes.  Never fails: every Latin-1
  // character has a UTF-8 form.
  Utf8Xml utf8() const;

  bool operator==(const XmlText&) const = default;

 private:
  std::string text_;
};

class Utf8Xml {
 public:
  // Bytes already in UTF-8 (a document received or read from a file); nullopt
  // when they are not valid UTF-8.
  static std::optional<Utf8Xml> from_utf8(std::string bytes);

  const std::string& bytes() const { return bytes_; }
  // Back to application text; characters beyond Latin-1 become '?'.
  XmlText to_text() const;

 private:
  explicit Utf8Xml(std::string bytes) : bytes_(std::move(bytes)) {}
  friend class XmlText;
  std::string bytes_;
};

// Error codes of save_xml_file.
inline constexpr int kErrSaveOpen = 1;   // the temporary file could not be made
inline constexpr int kErrSaveWrite = 2;  // writing or renaming failed

// Writes the document to `path`: first into a new file beside it, then
// renamed over `path`, so a failure never leaves a half-written document
// under the final name.  The file is created with mode 0666 less the umask.
[[nodiscard]] Outcome save_xml_file(const std::string& path, const Utf8Xml& doc);

}  // namespace vt::xml

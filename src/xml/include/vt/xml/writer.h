// The run time's XML writer: one streaming writer shared by everything that
// produces XML (the structured types' toXml/toString, the XML output
// procedures of generated programs).  It stands over libxml2's text writer.
//
// Text handed to the writer is application text (Latin-1).  The writer
// escapes element text and attribute values as XML requires; raw text is
// appended exactly as passed.  Numbers are written locale-free: a point for
// decimals, no exponent, no trailing zeros, at most 15 significant digits.
// Elements follow one another with no line breaks or indentation.
//
// Output goes either to memory (open_to_string, then resulting_string(): the
// Latin-1 text written) or to a file (open, then close(): the document is
// converted to UTF-8 and saved with save_xml_file, so a failed run never
// leaves a half-written file under the name).
//
// Every operation answers 0 on success or one of the kErr... codes below;
// error_code() keeps the last one.  A character that XML 1.0 cannot hold at
// all (control characters other than tab, CR and LF) is left out of the
// value and the operation answers kErrInvalidChar, the rest being written.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vt::xml {

inline constexpr int kErrNotOpen = 1;      // no output open
inline constexpr int kErrNoElement = 2;    // no element is open (end, attribute)
inline constexpr int kErrBadName = 3;      // not an XML name; nothing written
inline constexpr int kErrInvalidChar = 4;  // a character left out (see above)
inline constexpr int kErrAlreadyOpen = 5;  // open while output is open
inline constexpr int kErrWrite = 6;        // the library or the file failed

class XmlWriter {
 public:
  XmlWriter();
  ~XmlWriter();
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  // Starts output into memory.
  int open_to_string();
  // Starts output for the file `path` (written at close()).
  int open(const std::string& path);
  // Ends the output: open elements are closed; in file mode the file is
  // written (kErrWrite when that fails, the file then left untouched).
  // The memory text stays readable through resulting_string().
  int close();
  bool is_open() const;

  int write_raw(std::string_view latin1);
  int write_start_element(std::string_view name);
  // Adds an attribute to the element just started.
  int write_attribute(std::string_view name, std::string_view value);
  // A whole element: start tag, escaped text, end tag.
  int write_element(std::string_view name, std::string_view value);
  int write_element(std::string_view name, double value);
  // Escaped text inside the element open.
  int write_text(std::string_view latin1);
  int write_end_element();

  // Elements started and not yet ended.
  int depth() const { return depth_; }
  // The Latin-1 text written so far (memory or file mode).
  std::string resulting_string() const;
  int error_code() const { return last_error_; }

 private:
  struct Impl;
  int fail(int code) { return last_error_ = code; }
  int done(int code) { return last_error_ = code; }
  std::unique_ptr<Impl> impl_;
  int depth_ = 0;
  int last_error_ = 0;
};

}  // namespace vt::xml

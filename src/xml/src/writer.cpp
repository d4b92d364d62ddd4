/*
 * Writes XML through libxml2 from Latin-1 input, always into a memory buffer first. One of the two
 * open calls starts the buffer and the writer, the write calls add to them, and close() ends the
 * elements still open and, in file mode, saves the result. The writer pointer tells whether a
 * document is open, and depth_ counts the elements started but not yet ended. The buffer outlives
 * close(), so resulting_string() can be called before or after it.
 */
#include "vt/xml/writer.h"

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <optional>

#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/numfmt.h"
#include "vt/xml/text.h"

namespace vt::xml {

namespace {

// The pointer is good only as long as the string lives and is unchanged, so callers keep the
// string in a local variable.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Whether the byte is a Latin-1 character that XML 1.0 can carry.
bool xml_char(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

// Latin-1 -> UTF-8 without the characters XML cannot hold; `dropped` tells.
std::string clean_utf8(std::string_view latin1, bool& dropped) {
  // Filtering comes before the conversion, while each character is still one byte: "a", 0x01, "b"
  // gives "ab" with dropped set.
  dropped = false;
  std::string kept;
  kept.reserve(latin1.size());
  for (char c : latin1) {
    if (xml_char(static_cast<unsigned char>(c))) {
      kept.push_back(c);
    } else {
      dropped = true;
    }
  }
  return latin1_to_utf8(kept);
}

// xmlValidateName returns 0 for a valid name; its second argument of 0 allows no blanks around it.
bool valid_name(const std::string& utf8) { return !utf8.empty() && xmlValidateName(X(utf8), 0) == 0; }

}  // namespace

struct XmlWriter::Impl {
  xmlBufferPtr buf = nullptr;
  xmlTextWriterPtr w = nullptr;
  std::optional<std::string> path;  // file mode
  ~Impl() { reset(); }
  void reset() {
    // The writer goes first, because freeing it can still flush output into the buffer.
    if (w) xmlFreeTextWriter(w);
    w = nullptr;
    if (buf) xmlBufferFree(buf);
    buf = nullptr;
    path.reset();
  }
  bool start() {
    // Drops the buffer of the previous document, which close() left for reading.
    reset();
    buf = xmlBufferCreate();
    if (!buf) return false;
    w = xmlNewTextWriterMemory(buf, 0);
    return w != nullptr;
  }
};

XmlWriter::XmlWriter() : impl_(std::make_unique<Impl>()) {}
XmlWriter::~XmlWriter() = default;

bool XmlWriter::is_open() const { return impl_->w != nullptr; }

int XmlWriter::open_to_string() {
  if (is_open()) return fail(kErrAlreadyOpen);
  depth_ = 0;
  if (!impl_->start()) return fail(kErrWrite);
  return done(0);
}

int XmlWriter::open(const std::string& path) {
  if (is_open()) return fail(kErrAlreadyOpen);
  depth_ = 0;
  if (!impl_->start()) return fail(kErrWrite);
  // Must come after start(), whose reset() clears the path.
  impl_->path = path;
  return done(0);
}

int XmlWriter::close() {
  if (!is_open()) return fail(kErrNotOpen);
  int rc = 0;
  // The count goes down even when ending an element fails, so the loop always finishes; the error
  // is kept in rc.
  while (depth_ > 0) {
    if (xmlTextWriterEndElement(impl_->w) < 0) rc = kErrWrite;
    --depth_;
  }
  // The writer must flush before the buffer is read below, or the end of the document could be
  // lacking.
  xmlTextWriterFlush(impl_->w);
  xmlFreeTextWriter(impl_->w);
  // Marks the document as closed while the buffer stays for resulting_string().
  impl_->w = nullptr;
  if (impl_->path) {
    std::string bytes(reinterpret_cast<const char*>(xmlBufferContent(impl_->buf)),
                      static_cast<std::size_t>(xmlBufferLength(impl_->buf)));
    auto doc = Utf8Xml::from_utf8(std::move(bytes));
    // Content that is not valid UTF-8 is reported as an error and no file is written.
    Outcome saved = doc ? save_xml_file(*impl_->path, *doc) : Outcome(Error{kErrWrite, "not UTF-8"});
    if (!saved) {
      log::error("XML writer: " + saved.error().message);
      rc = kErrWrite;
    }
    impl_->path.reset();
  }
  return done(rc);
}

std::string XmlWriter::resulting_string() const {
  if (!impl_->buf) return {};
  // An open writer may still hold output of its own, so it is flushed first; after close() there
  // is none to flush.
  if (impl_->w) xmlTextWriterFlush(impl_->w);
  std::string_view utf8(reinterpret_cast<const char*>(xmlBufferContent(impl_->buf)),
                        static_cast<std::size_t>(xmlBufferLength(impl_->buf)));
  // Everything written came from Latin-1, so this never loses a character.
  return utf8_to_latin1_lossy(utf8);
}

int XmlWriter::write_raw(std::string_view latin1) {
  if (!is_open()) return fail(kErrNotOpen);
  if (latin1.empty()) return done(0);
  std::string u = latin1_to_utf8(latin1);
  // Raw text is neither escaped nor filtered, and tags inside it do not change depth_.
  if (xmlTextWriterWriteRawLen(impl_->w, X(u), static_cast<int>(u.size())) < 0) return fail(kErrWrite);
  return done(0);
}

int XmlWriter::write_start_element(std::string_view name) {
  if (!is_open()) return fail(kErrNotOpen);
  std::string n = latin1_to_utf8(name);
  if (!valid_name(n)) return fail(kErrBadName);
  if (xmlTextWriterStartElement(impl_->w, X(n)) < 0) return fail(kErrWrite);
  // Counted only after libxml2 accepted the element, so that close() ends just those that were
  // started.
  ++depth_;
  return done(0);
}

int XmlWriter::write_attribute(std::string_view name, std::string_view value) {
  if (!is_open()) return fail(kErrNotOpen);
  if (depth_ <= 0) return fail(kErrNoElement);
  std::string n = latin1_to_utf8(name);
  if (!valid_name(n)) return fail(kErrBadName);
  bool dropped = false;
  std::string v = clean_utf8(value, dropped);
  if (xmlTextWriterWriteAttribute(impl_->w, X(n), X(v)) < 0) return fail(kErrWrite);
  // The attribute has been written, without the characters XML cannot hold; the code tells the
  // caller of the loss, not of a missing attribute.
  return done(dropped ? kErrInvalidChar : 0);
}

int XmlWriter::write_element(std::string_view name, std::string_view value) {
  if (!is_open()) return fail(kErrNotOpen);
  std::string n = latin1_to_utf8(name);
  if (!valid_name(n)) return fail(kErrBadName);
  bool dropped = false;
  std::string v = clean_utf8(value, dropped);
  // Starts and ends the element in one call, so depth_ stays as it is, and it may be used with no
  // element open.
  if (xmlTextWriterWriteElement(impl_->w, X(n), X(v)) < 0) return fail(kErrWrite);
  return done(dropped ? kErrInvalidChar : 0);
}

int XmlWriter::write_element(std::string_view name, double value) { return write_element(name, format_plain(value)); }

int XmlWriter::write_text(std::string_view latin1) {
  if (!is_open()) return fail(kErrNotOpen);
  if (depth_ <= 0) return fail(kErrNoElement);
  bool dropped = false;
  std::string v = clean_utf8(latin1, dropped);
  // Text that is empty, or has become empty by filtering, writes nothing, but dropped characters
  // are still reported.
  if (!v.empty() && xmlTextWriterWriteString(impl_->w, X(v)) < 0) return fail(kErrWrite);
  return done(dropped ? kErrInvalidChar : 0);
}

int XmlWriter::write_end_element() {
  if (!is_open()) return fail(kErrNotOpen);
  if (depth_ <= 0) return fail(kErrNoElement);
  if (xmlTextWriterEndElement(impl_->w) < 0) return fail(kErrWrite);
  --depth_;
  return done(0);
}

}  // namespace vt::xml

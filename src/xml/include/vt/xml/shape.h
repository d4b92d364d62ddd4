// Limits on the shape of received XML, checked on the bytes before a parser
// builds anything from them.
//
// A parser may take time that grows faster than the input for some shapes
// (many attributes on one element are compared with each other) and memory
// that grows with the nesting.  Every reader of outside XML passes its bytes
// through a ShapeCheck first, in the pieces it reads them in, and refuses the
// document as soon as a limit is passed: reading stays linear in the input.
//
// The check follows markup the way a parser does (quoted attribute values,
// comments, CDATA sections, processing instructions and declarations are
// skipped) in documents whose encoding keeps the ASCII characters as single
// bytes (UTF-8, the ISO-8859 family...), and in UTF-16 and UCS-4, which it
// recognises by their first bytes.  A document in EBCDIC is refused.  It
// never judges well-formedness: that is the parser's work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::xml {

struct ShapeLimits {
  int max_depth = 256;       // elements open at once
  int max_attributes = 256;  // attributes (namespace declarations included) of one element
};

class ShapeCheck {
 public:
  explicit ShapeCheck(ShapeLimits limits = {}) : limits_(limits) {}

  // Looks at the next bytes of the document.  False once the document
  // passed a limit (and from then on); message() says which, with the line.
  bool feed(std::string_view bytes);
  bool ok() const { return message_.empty(); }
  const std::string& message() const { return message_; }

  // feed() and finish() over a whole document.
  static std::string check(std::string_view bytes, ShapeLimits limits = {});
  // Ends the document: a piece of fewer than four bytes is looked at now.
  bool finish();

 private:
  enum class State { Text, Lt, Bang, Comment, CData, Decl, Pi, EndTag, StartTag, Quote };
  void unit(std::uint32_t c);
  void step(std::uint32_t c);
  void fail(std::string why);
  void take(std::string_view bytes);
  void take_bytes(const char* p, const char* e);

  ShapeLimits limits_;
  std::string message_;
  // Encoding: bytes per unit and order, decided on the first four bytes.
  int width_ = 0;  // 0 undecided, 1, 2 or 4
  bool big_endian_ = false;
  std::string head_;     // first bytes, until the encoding is decided
  std::string partial_;  // bytes of a unit split between pieces
  State state_ = State::Text;
  std::string bang_;  // what follows "<!" until it says what it is
  int run_ = 0;       // "-", "]" or "?" seen in a row; in a declaration, its "[...]" part
  bool flag_ = false;
  std::uint32_t quote_ = 0;
  int depth_ = 0;
  int attributes_ = 0;
  long line_ = 1;
};

}  // namespace vt::xml

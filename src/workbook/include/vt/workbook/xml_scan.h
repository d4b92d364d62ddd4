// A scanner over the raw bytes of a package part (a workbook's or a
// document's), for editing a part in
// place: it finds the tags and their byte offsets, so that everything the
// editor does not change is copied byte for byte.  It knows the lexical
// layer of XML only (tags, attributes, comments, CDATA, processing
// instructions, the document type); it never expands entities.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::wb {

struct XTag {
  enum Kind { Start, End, Empty };
  Kind kind = Start;
  std::size_t begin = 0;   // offset of '<'
  std::size_t end = 0;     // offset just after '>'
  std::string_view qname;  // as written, prefix included
  std::string_view local() const {
    auto c = qname.find(':');
    return c == std::string_view::npos ? qname : qname.substr(c + 1);
  }
  std::string_view prefix() const {  // "x:" or ""
    auto c = qname.find(':');
    return c == std::string_view::npos ? std::string_view() : qname.substr(0, c + 1);
  }
};

class XScan {
 public:
  explicit XScan(std::string_view text, std::size_t from = 0) : s_(text), pos_(from) {}
  // The next tag at or after the current position; comments, CDATA,
  // processing instructions and the document type are passed over.  False
  // at the end; failed() tells a malformed tag from the end.
  bool next(XTag& t);
  bool failed() const { return failed_; }
  std::size_t pos() const { return pos_; }
  void seek(std::size_t p) { pos_ = p; }
  // After a Start tag: the offset of the matching End tag's '<' (its end in
  // *after), nested elements of any name skipped.  nullopt when missing.
  std::optional<std::size_t> close_of(const XTag& start, std::size_t* after);

 private:
  std::string_view s_;
  std::size_t pos_;
  bool failed_ = false;
};

// The attributes of a tag's text ("<c r=\"A1\" s=\"2\">"), values raw (as
// written, still escaped).
std::vector<std::pair<std::string_view, std::string_view>> xattrs(std::string_view tag_text);
// One attribute by its qualified or local name; nullopt when absent.
std::optional<std::string_view> xattr(std::string_view tag_text, std::string_view name);
// Undoes the five entities and numeric character references (UTF-8 out);
// nullopt for an unknown entity or a bad reference.
std::optional<std::string> xunescape(std::string_view raw);
// The text content below an element (all character data, markup removed,
// unescaped), leaving out the content of elements whose local name is
// `skip`.  `inner` is the element's content without its own tags.
std::optional<std::string> xtext(std::string_view inner, std::string_view skip = {});
// The tag text with one attribute set (replaced or added before the '>'
// or '/>'); the value is written as given (already escaped).
std::string xset_attr(std::string_view tag_text, std::string_view name, std::string_view value);
std::string xdrop_attr(std::string_view tag_text, std::string_view name);

}  // namespace vt::wb

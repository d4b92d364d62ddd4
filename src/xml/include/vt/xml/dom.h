// The run time's XML reader: a compact, read-only document tree built by
// libxml2's parser.
//
// Documents read here come from outside (the tax authority's answers, files
// received from other companies) and are untrusted.  The reader therefore
// never reaches the network, never loads a DTD and never expands an entity:
// a document that carries a DOCTYPE is refused as soon as it is seen (which
// stops billion-laughs and external-entity documents before any entity is
// declared), and a reference to an undeclared entity makes the document not
// well-formed.  Only the five predefined entities and character references
// are understood.  A document deeper than 256 elements, or with an element
// of more than 256 attributes, is refused before the parser builds it
// (vt/xml/shape.h), so that reading time stays linear in the input.
//
// The tree holds elements and their text; comments and processing
// instructions are dropped, CDATA sections become text, and text made only of
// white space between elements is dropped (as the run time's DOM does).
// Names and text are converted to Latin-1 once, while parsing.  A document
// whose element or attribute names hold a character that Latin-1 cannot hold
// is refused (such a name could never be written again); in text and
// attribute values such a character becomes '?' (lossy_characters() counts
// them and the load logs a warning).
//
// A Document owns its tree; Element is a light handle into it, valid while
// the Document lives and is not moved from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::xml {

class Document;

class Element {
 public:
  Element() = default;
  explicit operator bool() const { return doc_ != nullptr; }

  // The name as written, with its prefix ("ds:Signature"), and without it.
  std::string_view tag_name() const;
  std::string_view local_name() const;
  // The namespace URI of the element ("" when none).
  std::string_view namespace_uri() const;
  // All text inside the element and its descendants, in document order.
  std::string text() const;
  // Whether the element has element children.
  bool has_children() const { return static_cast<bool>(first_child()); }
  // Number of element children.
  std::size_t child_count() const;
  // The value of the attribute of that name as written ("version",
  // "xsi:type"), or nullopt.  Namespace declarations are not attributes.
  std::optional<std::string_view> attribute(std::string_view name) const;

  // Element children, in document order (text is skipped).
  Element first_child() const;
  Element next_sibling() const;

  // Element children, for range-for: for (Element c : e.children()) ...
  struct Children;
  Children children() const;

 private:
  friend class Document;
  Element(const Document* d, std::int32_t i) : doc_(d), index_(i) {}
  const Document* doc_ = nullptr;
  std::int32_t index_ = -1;
};

struct Element::Children {
  class Iterator {
   public:
    explicit Iterator(Element e) : e_(e) {}
    Element operator*() const { return e_; }
    Iterator& operator++() {
      e_ = e_.next_sibling();
      return *this;
    }
    bool operator!=(const Iterator& o) const { return e_.doc_ != o.e_.doc_ || e_.index_ != o.e_.index_; }

   private:
    Element e_;
  };
  Element first;
  Iterator begin() const { return Iterator(first); }
  Iterator end() const { return Iterator(Element()); }
};
inline Element::Children Element::children() const { return Children{first_child()}; }

// How a load ended.
enum class LoadCode {
  Ok = 0,
  Missing,        // no such file
  Unreadable,     // the file exists but cannot be read
  NotWellFormed,  // not a well-formed XML document (or empty)
  Refused,        // not accepted from outside: a DOCTYPE, a name beyond Latin-1, a shape past the limits
};

struct LoadStatus {
  LoadCode code = LoadCode::Ok;
  std::string message;  // what failed, with the line, for the log
  int line = 0;
  bool ok() const { return code == LoadCode::Ok; }
};

class Document {
 public:
  Document() = default;
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Parses bytes (as received: any encoding the declaration names, UTF-8
  // when none).  On failure the document is left empty.
  [[nodiscard]] LoadStatus parse(std::string_view bytes);
  // Parses a file, read in pieces (the whole file is never held as text).
  [[nodiscard]] LoadStatus load(const std::string& path);

  // The document element; a false handle when the document is empty.
  Element root() const;
  bool empty() const { return root_ < 0; }
  // Characters outside Latin-1 replaced by '?' while loading.
  std::size_t lossy_characters() const { return lossy_; }
  // Approximate bytes held by the tree (for the memory budget of readers).
  std::size_t memory_bytes() const;

 private:
  friend class Element;
  friend struct TreeBuilder;
  struct Node {
    std::uint32_t name_off = 0, name_len = 0;  // element: qualified name; text: the text
    std::uint32_t ns_off = 0, ns_len = 0;
    std::uint32_t local_skip = 0;  // length of "prefix:" in the name
    std::int32_t first_child = -1, last_child = -1, next = -1;
    std::int32_t first_attr = -1;
    std::uint16_t attr_count = 0;
    bool is_text = false;
  };
  struct Attr {
    std::uint32_t name_off, name_len, value_off, value_len;
  };
  std::string_view str(std::uint32_t off, std::uint32_t len) const {
    return std::string_view(chars_.data() + off, len);
  }
  void clear();

  std::string chars_;
  std::vector<Node> nodes_;
  std::vector<Attr> attrs_;
  std::int32_t root_ = -1;
  std::size_t lossy_ = 0;
};

}  // namespace vt::xml

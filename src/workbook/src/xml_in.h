// The streaming XML reader of the package readers: libxml2's text reader
// without network access and without entity expansion, over a part held in
// memory or read piece by piece from the zip.
#pragma once

#include <libxml/xmlreader.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace vt::wb::detail {

// A thin layer over xmlTextReader: elements by local name.
class Xml {
 public:
  explicit Xml(const std::string& bytes) {
    if (bytes.size() > std::size_t(INT32_MAX)) return;
    r_ = xmlReaderForMemory(bytes.data(), int(bytes.size()), nullptr, nullptr, kOptions);
    quiet();
  }
  // Reads the document through `read` (bytes into the buffer, the count
  // answered; 0 at the end, -1 on an error), which must outlive the reader.
  using ReadFn = std::function<int(char* buf, int len)>;
  explicit Xml(ReadFn* read) {
    r_ = xmlReaderForIO([](void* ctx, char* buf, int len) { return (*static_cast<ReadFn*>(ctx))(buf, len); },
                        [](void*) { return 0; }, read, nullptr, nullptr, kOptions);
    quiet();
  }
  ~Xml() {
    if (r_) xmlFreeTextReader(r_);
  }
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;
  // Advances; false at the end or on an error (see failed()).
  bool next() {
    if (!r_) {
      failed_ = true;
      return false;
    }
    int rc = xmlTextReaderRead(r_);
    if (rc < 0) failed_ = true;
    return rc == 1;
  }
  bool failed() const { return failed_; }
  bool start(const char* name) const { return xmlTextReaderNodeType(r_) == XML_READER_TYPE_ELEMENT && local() == name; }
  bool end(const char* name) const {
    return xmlTextReaderNodeType(r_) == XML_READER_TYPE_END_ELEMENT && local() == name;
  }
  bool is_start() const { return xmlTextReaderNodeType(r_) == XML_READER_TYPE_ELEMENT; }
  bool empty_element() const { return xmlTextReaderIsEmptyElement(r_) == 1; }
  int depth() const { return xmlTextReaderDepth(r_); }
  std::string local() const {
    const xmlChar* n = xmlTextReaderConstLocalName(r_);
    return n ? reinterpret_cast<const char*>(n) : "";
  }
  // Attribute by local name (any namespace); "" when absent.
  std::string attr(const char* name) const {
    std::string v;
    if (xmlTextReaderMoveToFirstAttribute(r_) == 1) {
      do {
        const xmlChar* n = xmlTextReaderConstLocalName(r_);
        if (n && std::strcmp(reinterpret_cast<const char*>(n), name) == 0) {
          const xmlChar* val = xmlTextReaderConstValue(r_);
          if (val) v = reinterpret_cast<const char*>(val);
          break;
        }
      } while (xmlTextReaderMoveToNextAttribute(r_) == 1);
      xmlTextReaderMoveToElement(r_);
    }
    return v;
  }
  bool has_attr(const char* name) const {
    bool found = false;
    if (xmlTextReaderMoveToFirstAttribute(r_) == 1) {
      do {
        const xmlChar* n = xmlTextReaderConstLocalName(r_);
        if (n && std::strcmp(reinterpret_cast<const char*>(n), name) == 0) found = true;
      } while (!found && xmlTextReaderMoveToNextAttribute(r_) == 1);
      xmlTextReaderMoveToElement(r_);
    }
    return found;
  }
  // The text content of the current element (all text below it), leaving
  // the reader on its end.  Text under elements named `skip` is left out.
  std::string text(const char* skip = nullptr) {
    std::string s;
    if (empty_element()) return s;
    int d = depth();
    int skip_depth = -1;
    while (next()) {
      int t = xmlTextReaderNodeType(r_);
      if (t == XML_READER_TYPE_END_ELEMENT && depth() == d) break;
      if (skip && t == XML_READER_TYPE_ELEMENT && local() == skip && !empty_element() && skip_depth < 0)
        skip_depth = depth();
      else if (t == XML_READER_TYPE_END_ELEMENT && depth() == skip_depth) skip_depth = -1;
      else if (skip_depth < 0 && (t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
                                  t == XML_READER_TYPE_CDATA)) {
        const xmlChar* v = xmlTextReaderConstValue(r_);
        if (v) s += reinterpret_cast<const char*>(v);
      }
    }
    return s;
  }

 private:
  static constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;
  void quiet() {
    if (r_)
      xmlTextReaderSetStructuredErrorHandler(
          r_, [](void*, xmlErrorPtr) {}, nullptr);
  }
  xmlTextReaderPtr r_ = nullptr;
  bool failed_ = false;
};

}  // namespace vt::wb::detail

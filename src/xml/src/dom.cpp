/*
 * Turns XML bytes into the flat arrays behind Document and reads them back through Element.
 * parse() and load() clear the document and give run_parser a function that yields pieces;
 * run_parser shows each piece to ShapeCheck and then to libxml2's push parser. The SAX callbacks
 * forward to one TreeBuilder, which writes straight into the Document: nodes and attributes go
 * into vectors, their names and text into the shared chars_, tied together by indices and offsets.
 * A failed load therefore has a partly built tree to clear. Element methods only follow those
 * indices.
 */
#include "vt/xml/dom.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "vt/log.h"
#include "vt/xml/shape.h"

namespace vt::xml {

namespace {

// Appends UTF-8 (as libxml2 hands it: complete, valid sequences) as Latin-1.
void append_latin1(std::string& out, const unsigned char* p, std::size_t n, std::size_t& lossy) {
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // The lead byte gives the length, and the loop steps over the whole sequence, so one character
    // yields one '?'. Three- and four-byte forms start at U+0800 and can never fit. The bytes C3
    // A9 give (3 << 6) | 0x29 = 0xE9 and are kept; C5 93 gives 0x153 and is replaced.
    std::size_t len = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
    if (len == 2 && i + 1 < n) {
      unsigned cp = ((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
      if (cp <= 0xFF) {
        out.push_back(static_cast<char>(cp));
        i += 2;
        continue;
      }
    }
    out.push_back('?');
    ++lossy;
    i += len;
  }
}

bool is_blank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// Attribute values keep character references for '&' when entities are not
// replaced; only the predefined entities and character references can occur.
std::string decode_refs(std::string_view v) {
  if (v.find('&') == std::string_view::npos) return std::string(v);
  std::string out;
  // A single pass that does not look at decoded characters again: "&#38;lt;" becomes the text
  // "&lt;", not "<".
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '&') {
      out.push_back(v[i]);
      continue;
    }
    std::size_t semi = v.find(';', i);
    if (semi == std::string_view::npos) {
      out.append(v.substr(i));
      break;
    }
    std::string_view ref = v.substr(i + 1, semi - i - 1);
    long cp = -1;
    if (ref == "amp") cp = '&';
    else if (ref == "lt") cp = '<';
    else if (ref == "gt") cp = '>';
    else if (ref == "quot") cp = '"';
    else if (ref == "apos") cp = '\'';
    else if (ref.size() > 1 && ref[0] == '#') {
      std::string num(ref.substr(1));
      char* end = nullptr;
      cp = (num[0] == 'x' || num[0] == 'X') ? std::strtol(num.c_str() + 1, &end, 16)
                                            : std::strtol(num.c_str(), &end, 10);
      if (!end || *end != '\0') cp = -1;
    }
    if (cp < 0) {
      // An unknown or malformed reference stays in the value as it was written.
      out.append(v.substr(i, semi - i + 1));
    } else if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {  // back to UTF-8; converted with the rest
      // 0xE9 goes out as C3 A9: append_latin1 expects UTF-8 and would take a bare E9 for the start
      // of a three-byte sequence.
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back('?');
    }
    i = semi;
  }
  return out;
}

}  // namespace

// Receives the SAX events of one load and holds the state needed only while parsing. While a run
// of text is pending, nothing but its characters may be appended to chars_, because flush() takes
// everything from pending_off to the end as that text.
struct TreeBuilder {
  Document& d;
  // Set by run_parser while the parser exists; refuse() needs it to find the line and stop the
  // parser.
  xmlParserCtxtPtr ctxt = nullptr;
  // The open elements, innermost last, as indices into nodes_: pointers would break when push_back
  // moves the vector.
  std::vector<std::int32_t> stack;
  // Runs parallel to stack: whether that open element has had an element child. It decides in
  // end() if trailing white space is kept.
  std::vector<bool> had_child;
  bool pending = false;
  std::uint32_t pending_off = 0;
  bool refused = false;
  std::string first_error;
  int error_line = 0;
  std::unordered_map<std::string, std::pair<std::uint32_t, std::uint32_t>> names;

  explicit TreeBuilder(Document& doc) : d(doc) {}
  bool has_root() const { return d.root_ >= 0; }

  // Stores each distinct name or namespace URI once, so a thousand "item" elements share the same
  // four characters. It may append to chars_, so start() calls it only after flush().
  std::pair<std::uint32_t, std::uint32_t> intern(const std::string& latin1) {
    auto it = names.find(latin1);
    if (it != names.end()) return it->second;
    auto off = static_cast<std::uint32_t>(d.chars_.size());
    d.chars_ += latin1;
    auto v = std::make_pair(off, static_cast<std::uint32_t>(latin1.size()));
    names.emplace(latin1, v);
    return v;
  }
  std::string latin1(const xmlChar* s, std::size_t n) {
    std::string out;
    append_latin1(out, s, n, d.lossy_);
    return out;
  }
  std::string latin1(const xmlChar* s) {
    return s ? latin1(s, std::strlen(reinterpret_cast<const char*>(s))) : std::string();
  }

  // Appends the child to the innermost open element; last_child saves walking the sibling chain.
  // The child must already be in nodes_. The document element has no parent and stays unlinked.
  void link(std::int32_t child) {
    if (stack.empty()) return;
    Document::Node& parent = d.nodes_[static_cast<std::size_t>(stack.back())];
    if (parent.last_child < 0) {
      parent.first_child = child;
    } else {
      d.nodes_[static_cast<std::size_t>(parent.last_child)].next = child;
    }
    parent.last_child = child;
  }

  // Ends the run of text of the element open; white space alone is dropped
  // when it stands between elements.
  void flush(bool drop_blank) {
    if (!pending) return;
    pending = false;
    std::string_view text(d.chars_.data() + pending_off, d.chars_.size() - pending_off);
    if (text.empty() || (drop_blank && is_blank(text))) {
      // The run is still the last thing in chars_, so cutting back to pending_off removes exactly
      // its characters.
      d.chars_.resize(pending_off);
      return;
    }
    Document::Node n;
    n.is_text = true;
    n.name_off = pending_off;
    n.name_len = static_cast<std::uint32_t>(text.size());
    d.nodes_.push_back(n);
    link(static_cast<std::int32_t>(d.nodes_.size() - 1));
  }

  void characters(const xmlChar* ch, int len) {
    // Text outside the document element has no parent to hang on. The test of refused covers
    // events that still arrive after the parser was told to stop.
    if (refused || stack.empty() || len <= 0) return;
    if (!pending) {
      pending = true;
      pending_off = static_cast<std::uint32_t>(d.chars_.size());
    }
    // One run may come in several calls, and neither a CDATA section nor a comment ends it: "a<!--
    // x -->b" becomes a single text node "ab".
    append_latin1(d.chars_, ch, static_cast<std::size_t>(len), d.lossy_);
  }

  // Refuses the document: what it holds cannot be read as it was written.
  void refuse(std::string why) {
    refused = true;
    // An error already recorded keeps its message and line.
    if (first_error.empty()) {
      first_error = std::move(why);
      error_line = ctxt ? xmlSAX2GetLineNumber(ctxt) : 0;
    }
    if (ctxt) xmlStopParser(ctxt);
  }

  // A name in Latin-1, or false when Latin-1 cannot hold it (a name read as
  // '?' could never be written back).
  bool name_latin1(const xmlChar* s, std::string& out) {
    // Counted apart from lossy_, since a lost character here means refusal, not a replacement to
    // report. The name is appended to out, which may already hold the prefix and colon.
    std::size_t lost = 0;
    if (s) append_latin1(out, s, std::strlen(reinterpret_cast<const char*>(s)), lost);
    return lost == 0;
  }

  void start(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nb_attributes,
             const xmlChar** attributes) {
    if (refused) return;
    std::string qname;
    std::uint32_t local_skip = 0;
    if (prefix) {
      if (!name_latin1(prefix, qname)) return refuse("an element name holds characters that Latin-1 cannot hold");
      qname.push_back(':');
      local_skip = static_cast<std::uint32_t>(qname.size());
    }
    if (!name_latin1(localname, qname)) return refuse("an element name holds characters that Latin-1 cannot hold");
    std::vector<std::string> attr_names;
    for (int i = 0; i < nb_attributes; ++i) {
      // libxml2 passes five pointers for each attribute: local name, prefix, namespace URI, start
      // of the value and end of the value. The value has no terminating zero, hence the length
      // a[4] - a[3] below.
      const xmlChar** a = attributes + std::ptrdiff_t{5} * i;
      std::string an;
      if (a[1]) {
        if (!name_latin1(a[1], an)) return refuse("an attribute name holds characters that Latin-1 cannot hold");
        an.push_back(':');
      }
      if (!name_latin1(a[0], an)) return refuse("an attribute name holds characters that Latin-1 cannot hold");
      attr_names.push_back(std::move(an));
    }
    // Must come before the first intern(): it closes the text that stood before this tag while
    // that text is still at the end of chars_. Blank text here precedes a child element, so it is
    // dropped.
    flush(true);
    if (!stack.empty()) had_child.back() = true;
    Document::Node n;
    n.local_skip = local_skip;
    auto nm = intern(qname);
    n.name_off = nm.first;
    n.name_len = nm.second;
    if (uri) {
      auto ns = intern(latin1(uri));
      n.ns_off = ns.first;
      n.ns_len = ns.second;
    }
    if (nb_attributes > 0) {
      n.first_attr = static_cast<std::int32_t>(d.attrs_.size());
      n.attr_count = static_cast<std::uint16_t>(std::min(nb_attributes, 0xFFFF));
      for (int i = 0; i < n.attr_count; ++i) {
        const xmlChar** a = attributes + std::ptrdiff_t{5} * i;
        auto anm = intern(attr_names[static_cast<std::size_t>(i)]);
        std::string raw(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
        std::string decoded = decode_refs(raw);
        // Taken after intern(), which may itself have grown chars_; the value then lies in one
        // stretch from voff to the end.
        auto voff = static_cast<std::uint32_t>(d.chars_.size());
        append_latin1(d.chars_, reinterpret_cast<const xmlChar*>(decoded.data()), decoded.size(), d.lossy_);
        d.attrs_.push_back(
            Document::Attr{anm.first, anm.second, voff, static_cast<std::uint32_t>(d.chars_.size() - voff)});
      }
    }
    d.nodes_.push_back(n);
    auto idx = static_cast<std::int32_t>(d.nodes_.size() - 1);
    if (stack.empty()) {
      if (d.root_ < 0) d.root_ = idx;
    } else {
      link(idx);
    }
    stack.push_back(idx);
    had_child.push_back(false);
  }

  void end() {
    if (refused || stack.empty()) return;
    // Blank text is dropped only after an element child: "<a> </a>" keeps its space, "<a><b/>
    // </a>" does not.
    flush(had_child.back());
    stack.pop_back();
    had_child.pop_back();
  }
};

namespace {

TreeBuilder* B(void* ctx) { return static_cast<TreeBuilder*>(ctx); }

// The unnamed parameters carry the namespace declarations and the count of defaulted attributes;
// ignoring the former is what keeps xmlns out of attribute().
void on_start(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int, const xmlChar**,
              int nb_attributes, int, const xmlChar** attributes) {
  B(ctx)->start(localname, prefix, uri, nb_attributes, attributes);
}
void on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { B(ctx)->end(); }
void on_chars(void* ctx, const xmlChar* ch, int len) { B(ctx)->characters(ch, len); }
void on_subset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  B(ctx)->refuse("a DOCTYPE is not accepted in a received document");
}
xmlEntityPtr on_entity(void*, const xmlChar*) { return nullptr; }
void on_error(void* ctx, xmlErrorPtr err) {
  TreeBuilder* b = B(ctx);
  // Only the first error is kept, as later ones are often its consequences. Warnings do not count.
  if (!err || err->level < XML_ERR_ERROR || !b->first_error.empty()) return;
  std::string m = err->message ? err->message : "XML error";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  b->first_error = m;
  b->error_line = err->line;
}

// Callbacks left null are not called, so comments and processing instructions vanish and libxml2
// builds no tree of its own. Without XML_SAX2_MAGIC the parser would not use the namespace-aware
// element callbacks or serror.
xmlSAXHandler make_handler() {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = on_start;
  sax.endElementNs = on_end;
  sax.characters = on_chars;
  sax.cdataBlock = on_chars;
  sax.internalSubset = on_subset;
  sax.externalSubset = on_subset;
  sax.getEntity = on_entity;
  sax.getParameterEntity = on_entity;
  sax.serror = on_error;
  return sax;
}

// Runs the push parser over the pieces that `next` gives (false at the end).
template <typename Next>
LoadStatus run_parser(TreeBuilder& b, Next next) {
  xmlSAXHandler sax = make_handler();
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, &b, nullptr, 0, nullptr);
  if (!ctxt) return LoadStatus{LoadCode::NotWellFormed, "the XML parser could not start", 0};
  b.ctxt = ctxt;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOWARNING);
  // With replacement off, libxml2 hands an ampersand in an attribute value over as "&#38;", which
  // decode_refs turns back.
  ctxt->replaceEntities = 0;
  ctxt->loadsubset = 0;
  ctxt->validate = 0;
  std::string_view piece;
  bool read_error = false;
  // The shape of every piece is looked at before the parser sees it.
  ShapeCheck shape;
  while (!b.refused) {
    // A zero result marks the last piece, which may still hold bytes or be empty; it is parsed
    // like the others, but with the terminate flag set.
    int more = next(piece, read_error);
    if (read_error) break;
    if (!shape.feed(piece) || (!more && !shape.finish())) {
      b.refuse(shape.message());
      break;
    }
    if (xmlParseChunk(ctxt, piece.data(), static_cast<int>(piece.size()), more ? 0 : 1) != 0) break;
    if (!more || ctxt->instate == XML_PARSER_EOF) break;
  }
  // Read before the context is freed. errNo also catches errors that leave wellFormed set, such as
  // an undeclared namespace prefix.
  bool wf = ctxt->wellFormed != 0 && ctxt->errNo == 0;
  xmlFreeParserCtxt(ctxt);
  b.ctxt = nullptr;
  LoadStatus st;
  // The order matters: a read error or a refusal also leaves the parse incomplete, and would
  // otherwise be reported as NotWellFormed.
  if (read_error) {
    st = {LoadCode::Unreadable, "the file could not be read", 0};
  } else if (b.refused) {
    st = {LoadCode::Refused, b.first_error, b.error_line};
  } else if (!wf || !b.has_root() || !b.stack.empty()) {
    st = {LoadCode::NotWellFormed, b.first_error.empty() ? "not a well-formed XML document" : b.first_error,
          b.error_line};
  }
  return st;
}

}  // namespace

void Document::clear() {
  chars_.clear();
  chars_.shrink_to_fit();
  nodes_.clear();
  nodes_.shrink_to_fit();
  attrs_.clear();
  attrs_.shrink_to_fit();
  root_ = -1;
  lossy_ = 0;
}

LoadStatus Document::parse(std::string_view bytes) {
  clear();
  TreeBuilder b(*this);
  bool given = false;
  LoadStatus st = run_parser(b, [&](std::string_view& piece, bool&) {
    if (given) {
      piece = {};
      return 0;
    }
    given = true;
    piece = bytes;
    return 0;
  });
  if (!st.ok()) clear();
  if (st.ok() && lossy_ > 0) {
    log::warn("XML reader: " + std::to_string(lossy_) + " characters outside Latin-1 read as '?'");
  }
  return st;
}

LoadStatus Document::load(const std::string& path) {
  clear();
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return LoadStatus{LoadCode::Missing, "no file '" + path + "'", 0};
  // Tested before opening, because opening a directory may succeed and opening a FIFO may block.
  if (!S_ISREG(sb.st_mode)) return LoadStatus{LoadCode::Unreadable, "'" + path + "' is not a file", 0};
  std::ifstream in(path, std::ios::binary);
  if (!in) return LoadStatus{LoadCode::Unreadable, "cannot open '" + path + "'", 0};
  // Half the file size is only a first guess to save reallocations: 10 MB of XML reserves 5 MB,
  // and chars_ still grows if the text needs more.
  chars_.reserve(static_cast<std::size_t>(sb.st_size) / 2);
  TreeBuilder b(*this);
  std::string buf(std::size_t{64} * 1024, '\0');
  LoadStatus st = run_parser(b, [&](std::string_view& piece, bool& error) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::streamsize n = in.gcount();
    // A short last read sets failbit as well as eofbit, so only bad() means a real error. A file
    // of exactly 65536 bytes fills the first read without reaching the end; the second gives an
    // empty last piece.
    if (in.bad()) {
      error = true;
      return 0;
    }
    piece = std::string_view(buf.data(), static_cast<std::size_t>(n));
    return in.eof() ? 0 : 1;
  });
  if (!st.ok()) {
    clear();
    if (st.code != LoadCode::Unreadable) st.message = "'" + path + "': " + st.message;
  } else {
    // Gives back what the reserve and the growth of the vector left over.
    chars_.shrink_to_fit();
    nodes_.shrink_to_fit();
    if (lossy_ > 0) {
      log::warn("XML reader: '" + path + "': " + std::to_string(lossy_) + " characters outside Latin-1 read as '?'");
    }
  }
  return st;
}

Element Document::root() const { return root_ < 0 ? Element() : Element(this, root_); }

std::size_t Document::memory_bytes() const {
  return chars_.capacity() + nodes_.capacity() * sizeof(Node) + attrs_.capacity() * sizeof(Attr);
}

// ---- Element ----

std::string_view Element::tag_name() const {
  if (!doc_) return {};
  const auto& n = doc_->nodes_[static_cast<std::size_t>(index_)];
  return doc_->str(n.name_off, n.name_len);
}

std::string_view Element::local_name() const {
  if (!doc_) return {};
  const auto& n = doc_->nodes_[static_cast<std::size_t>(index_)];
  // For "ds:Signature" local_skip is 3, so the view starts at "Signature"; without a prefix it is
  // 0.
  return doc_->str(n.name_off + n.local_skip, n.name_len - n.local_skip);
}

std::string_view Element::namespace_uri() const {
  if (!doc_) return {};
  const auto& n = doc_->nodes_[static_cast<std::size_t>(index_)];
  return doc_->str(n.ns_off, n.ns_len);
}

std::string Element::text() const {
  if (!doc_) return {};
  std::string out;
  // Iterative walk: depth is bounded by the parser, but no recursion is needed.
  std::vector<std::int32_t> todo;
  std::int32_t c = doc_->nodes_[static_cast<std::size_t>(index_)].first_child;
  while (true) {
    while (c >= 0) {
      const auto& n = doc_->nodes_[static_cast<std::size_t>(c)];
      if (n.is_text) {
        out.append(doc_->str(n.name_off, n.name_len));
        c = n.next;
      } else {
        // Remembers where to go on after this element's content; -1 is pushed too and simply ends
        // the inner loop when popped. For "<a>x<b>y</b>z</a>" the walk adds x, pushes z, enters b,
        // adds y, then pops z and adds it.
        todo.push_back(n.next);
        c = n.first_child;
      }
    }
    if (todo.empty()) break;
    c = todo.back();
    todo.pop_back();
  }
  return out;
}

std::optional<std::string_view> Element::attribute(std::string_view name) const {
  if (!doc_) return std::nullopt;
  const auto& n = doc_->nodes_[static_cast<std::size_t>(index_)];
  // start() adds the attributes of one element together, so they lie side by side from first_attr.
  // With a count of 0, first_attr is -1 and is not used.
  for (int i = 0; i < n.attr_count; ++i) {
    const auto& a = doc_->attrs_[static_cast<std::size_t>(n.first_attr) + static_cast<std::size_t>(i)];
    // An empty value gives an empty view, which differs from nullopt. The view points into the
    // Document's chars_.
    if (doc_->str(a.name_off, a.name_len) == name) return doc_->str(a.value_off, a.value_len);
  }
  return std::nullopt;
}

Element Element::first_child() const {
  if (!doc_) return {};
  std::int32_t c = doc_->nodes_[static_cast<std::size_t>(index_)].first_child;
  while (c >= 0 && doc_->nodes_[static_cast<std::size_t>(c)].is_text)
    c = doc_->nodes_[static_cast<std::size_t>(c)].next;
  return c < 0 ? Element() : Element(doc_, c);
}

Element Element::next_sibling() const {
  if (!doc_) return {};
  std::int32_t c = doc_->nodes_[static_cast<std::size_t>(index_)].next;
  while (c >= 0 && doc_->nodes_[static_cast<std::size_t>(c)].is_text)
    c = doc_->nodes_[static_cast<std::size_t>(c)].next;
  // The end must be a default Element, not one with doc_ and -1: Children::end() compares both
  // fields, and operator bool tests only doc_.
  return c < 0 ? Element() : Element(doc_, c);
}

// Walks the whole sibling chain at each call, so a loop should not ask for it at every turn.
std::size_t Element::child_count() const {
  std::size_t n = 0;
  for (Element e = first_child(); e; e = e.next_sibling()) ++n;
  return n;
}

}  // namespace vt::xml

#include "vt/einvoice/c14n.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include "vt/latin1.h"
#include "vt/xml/shape.h"

namespace vt::einvoice {
namespace {

std::string error_text(xmlParserCtxtPtr ctxt) {
  const xmlError* e = xmlCtxtGetLastError(ctxt);
  if (!e || !e->message) return "not well-formed XML";
  std::string t = "line " + std::to_string(e->line) + ": " + e->message;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

}  // namespace

namespace {

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Reads untrusted text the safe way (see the header).
Result<DocPtr> parse_untrusted(std::string_view utf8_xml) {
  if (utf8_xml.size() > static_cast<std::size_t>(INT32_MAX)) return Error{kErrNotXml, "text too large"};
  // Refused before the parser sees it: no entity declaration is ever read.
  if (utf8_xml.find("<!DOCTYPE") != std::string_view::npos) return Error{kErrNotXml, "a DOCTYPE is not accepted"};
  // Nor a shape that the parser would take more than linear time on.
  if (std::string why = xml::ShapeCheck::check(utf8_xml); !why.empty()) return Error{kErrNotXml, why};
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return Error{kErrNotXml, "out of memory"};
  // No network, no DTD loading, no entity substitution, no huge-document mode.
  const int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR | XML_PARSE_COMPACT;
  DocPtr doc(
      xmlCtxtReadMemory(ctxt, utf8_xml.data(), static_cast<int>(utf8_xml.size()), "noname.xml", "UTF-8", options));
  const bool well_formed = doc && ctxt->wellFormed && ctxt->nsWellFormed;
  if (!well_formed) {
    const std::string why = error_text(ctxt);
    xmlFreeParserCtxt(ctxt);
    return Error{kErrNotXml, why};
  }
  xmlFreeParserCtxt(ctxt);
  if (doc->intSubset || doc->extSubset) return Error{kErrNotXml, "a DOCTYPE is not accepted"};
  return doc;
}

// Depth-first search for the first element whose name as written is `name`.
xmlNode* find_element(xmlNode* n, std::string_view name) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    std::string written;
    if (n->ns && n->ns->prefix) written = std::string(reinterpret_cast<const char*>(n->ns->prefix)) + ":";
    written += reinterpret_cast<const char*>(n->name);
    if (written == name) return n;
    if (xmlNode* inner = find_element(n->children, name)) return inner;
  }
  return nullptr;
}

}  // namespace

Result<std::string> canonicalize(std::string_view utf8_xml, C14n mode) {
  auto doc = parse_untrusted(utf8_xml);
  if (!doc) return doc.error();
  xmlChar* out = nullptr;
  const int len = xmlC14NDocDumpMemory(
      doc->get(), nullptr, mode == C14n::Exclusive ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0, nullptr, 0, &out);
  if (len < 0 || !out) {
    if (out) xmlFree(out);
    return Error{kErrNotXml, "canonicalization failed"};
  }
  std::string result(reinterpret_cast<const char*>(out), static_cast<std::size_t>(len));
  xmlFree(out);
  return result;
}

Result<std::string> first_element_text(std::string_view utf8_xml, std::string_view name) {
  auto doc = parse_untrusted(utf8_xml);
  if (!doc) return doc.error();
  xmlNode* n = find_element(xmlDocGetRootElement(doc->get()), name);
  if (!n) return Error{kErrNoElement, "no <" + std::string(name) + "> element"};
  xmlChar* content = xmlNodeGetContent(n);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  if (content) xmlFree(content);
  return text;
}

namespace {

bool name_start(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(unsigned char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// Reads an unprefixed ASCII name at s[i]; its end, or i when there is none.
std::size_t read_name(std::string_view s, std::size_t i) {
  if (i >= s.size() || !name_start(static_cast<unsigned char>(s[i]))) return i;
  std::size_t j = i + 1;
  while (j < s.size() && name_char(static_cast<unsigned char>(s[j]))) ++j;
  return j;
}

// Whether s holds, at i, one of the references.
std::size_t reference_at(std::string_view s, std::size_t i, std::initializer_list<std::string_view> allowed) {
  for (std::string_view r : allowed) {
    if (s.compare(i, r.size(), r) == 0) return r.size();
  }
  return 0;
}

// Characters XML allows, as far as one byte shows them: control codes but
// TAB and LF are not; U+FFFE and U+FFFF (EF BF BE/BF) are not.
bool char_ok(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20) return c == '\t' || c == '\n';
  return !(c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
           (static_cast<unsigned char>(s[i + 2]) == 0xBE || static_cast<unsigned char>(s[i + 2]) == 0xBF));
}

bool absolute_uri(std::string_view v) {
  const std::string u(v);
  xmlURIPtr uri = xmlParseURI(u.c_str());
  const bool ok = uri && uri->scheme;
  if (uri) xmlFreeURI(uri);
  return ok;
}

}  // namespace

bool plainly_canonical(std::string_view s) {
  if (s.empty() || s[0] != '<' || !is_valid_utf8(s)) return false;
  std::vector<std::string_view> open;
  std::size_t i = 0;
  const std::size_t n = s.size();
  bool root_closed = false;
  while (i < n) {
    if (s[i] != '<') {
      if (open.empty()) return false;  // text outside the element
      const std::size_t next = s.find('<', i);
      const std::size_t stop = next == std::string_view::npos ? n : next;
      for (std::size_t k = i; k < stop; ++k) {
        const char c = s[k];
        if (c == '&') {
          const std::size_t len = reference_at(s, k, {"&amp;", "&lt;", "&gt;"});
          if (!len) return false;
          k += len - 1;
        } else if (c == '>' || c == '\r' || !char_ok(s, k)) {
          return false;
        }
      }
      i = stop;
      continue;
    }
    if (root_closed) return false;
    if (i + 1 < n && s[i + 1] == '/') {
      const std::size_t e = read_name(s, i + 2);
      if (e == i + 2 || e >= n || s[e] != '>') return false;
      if (open.empty() || open.back() != s.substr(i + 2, e - i - 2)) return false;
      open.pop_back();
      root_closed = open.empty();
      i = e + 1;
      continue;
    }
    const std::size_t e = read_name(s, i + 1);
    if (e == i + 1 || e >= n) return false;
    const std::string_view name = s.substr(i + 1, e - i - 1);
    std::size_t j = e;
    if (s[j] != '>') {
      if (!open.empty()) return false;  // attributes below the element: not checked here
      // The element's attributes: xmlns, then xmlns:p by p, then plain ones by name.
      int last_kind = -1;
      std::string_view last_name;
      while (j < n && s[j] == ' ') {
        const std::size_t a = j + 1;
        std::size_t ae = read_name(s, a);
        if (ae == a) return false;
        int kind = 2;
        std::string_view key = s.substr(a, ae - a);
        if (key == "xmlns") {
          kind = 0;
          if (ae < n && s[ae] == ':') {
            const std::size_t pe = read_name(s, ae + 1);
            if (pe == ae + 1) return false;
            key = s.substr(ae + 1, pe - ae - 1);
            if (key.size() >= 3 && (key[0] | 0x20) == 'x' && (key[1] | 0x20) == 'm' && (key[2] | 0x20) == 'l')
              return false;
            kind = 1;
            ae = pe;
          }
        }
        if (kind < last_kind || (kind == last_kind && (kind == 0 || key <= last_name))) return false;
        last_kind = kind;
        last_name = key;
        if (s.compare(ae, 2, "=\"") != 0) return false;
        const std::size_t vs = ae + 2;
        const std::size_t ve = s.find('"', vs);
        if (ve == std::string_view::npos) return false;
        for (std::size_t k = vs; k < ve; ++k) {
          const char c = s[k];
          if (c == '&') {
            const std::size_t len = reference_at(s, k, {"&amp;", "&lt;", "&quot;", "&#x9;", "&#xA;", "&#xD;"});
            if (!len) return false;
            k += len - 1;
          } else if (c == '<' || c == '\t' || c == '\n' || c == '\r' || !char_ok(s, k)) {
            return false;
          }
        }
        if (kind < 2 && (ve == vs || !absolute_uri(s.substr(vs, ve - vs)))) return false;
        j = ve + 1;
      }
      if (j >= n || s[j] != '>') return false;
    }
    open.push_back(name);
    i = j + 1;
  }
  return root_closed;
}

Result<std::string> canonical_form(std::string_view utf8_xml) {
  if (plainly_canonical(utf8_xml)) return std::string(utf8_xml);
  return canonicalize(utf8_xml, C14n::Inclusive);
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string xml_unescape_latin1(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '&') {
      out.push_back(v[i]);
      continue;
    }
    const std::size_t semi = v.find(';', i);
    if (semi == std::string_view::npos || semi - i > 12) {
      out.push_back('&');
      continue;
    }
    const std::string_view ref = v.substr(i + 1, semi - i - 1);
    long cp = -1;
    if (ref == "amp") cp = '&';
    else if (ref == "lt") cp = '<';
    else if (ref == "gt") cp = '>';
    else if (ref == "quot") cp = '"';
    else if (ref == "apos") cp = '\'';
    else if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x' || ref[1] == 'X';
      const std::string digits(ref.substr(hex ? 2 : 1));
      char* end = nullptr;
      cp = digits.empty() ? -1 : std::strtol(digits.c_str(), &end, hex ? 16 : 10);
      if (!end || *end != '\0' || cp < 0) cp = -1;
      else if (cp > 0xFF) cp = -2;  // beyond Latin-1: dropped
    }
    if (cp == -1) {
      out.push_back('&');
      continue;
    }
    if (cp >= 0) out.push_back(static_cast<char>(cp));
    i = semi;
  }
  return out;
}

}  // namespace vt::einvoice

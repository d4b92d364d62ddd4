/*
 * Reads and edits the main part of a .docx as raw XML text, without building a tree. open() finds
 * that part through the package's relationships and loads it into xml_; text(), put() and
 * replace() scan xml_ afresh for the body and work on byte offsets into it; save_as() writes the
 * package with the edited part. Offsets hold only until xml_ changes, so the edits gather their
 * positions first and change the string last, from the back when there are several. Callers pass
 * and receive Latin-1, while the XML is handled as UTF-8.
 */
#include "docx.h"

#include <algorithm>
#include <vector>

#include "vt/latin1.h"
#include "vt/office/errors.h"
#include "vt/workbook/xml_scan.h"
#include "vt/workbook/zip_parts.h"

namespace vt::office::detail {

namespace {

using wb::XScan;
using wb::XTag;

const char* kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Quotes stay as they are, so the result suits element content but not attribute values.
std::string escape(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// A copy with ASCII and Latin-1 letters in lower case, byte for byte as
// long as the UTF-8 text.
std::string fold(std::string s) {
  // Only the second byte of a C3 pair changes: "É" (C3 89) becomes "é" (C3 A9). 0x97 is the
  // multiplication sign, which would turn into the division sign, and 0x9F is "ß", which has no
  // such partner. The equal length matters to replace(), which uses offsets found in folded text
  // on the unfolded one.
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') s[i] = char(c + 32);
    else if (c == 0xC3 && i + 1 < s.size()) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0x80 && d <= 0x9E && d != 0x97) s[i + 1] = char(d + 0x20);
      ++i;
    }
  }
  return s;
}

// Whether the document element is a word-processing document: its name
// "document" in the namespace of such documents, bound on the element itself.
bool is_word_document(const std::string& x) {
  XScan sc(x);
  XTag t;
  while (sc.next(t)) {
    if (t.kind == XTag::End) return false;
    if (t.local() != "document") return false;
    const std::string prefix(t.prefix());
    // The prefix comes with its colon, so "w:" looks for the attribute "xmlns:w", and an element
    // without a prefix looks for plain "xmlns".
    const std::string binding = prefix.empty() ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.size() - 1);
    for (const auto& [name, value] : wb::xattrs(std::string_view(x).substr(t.begin, t.end - t.begin)))
      if (name == binding) return value == kNsW;
    return false;
  }
  return false;
}

// Every byte of a non-ASCII UTF-8 character counts as part of a word, so a whole-word search for
// "caf" does not match inside "café".
bool word_byte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// Where the body's content lies: after its start tag, up to its last
// section properties (or its end tag).
struct Body {
  std::string w;  // the prefix of the document's elements ("w:")
  std::size_t begin = 0, end = 0;
  bool found = false;
};

// The offsets returned are positions in x. found stays false when there is no body start tag, when
// the body is an empty element or when it is not closed; open() refuses such documents, so the
// other methods can rely on a valid range.
Body body_of(const std::string& x) {
  Body b;
  XScan sc(x);
  XTag t;
  while (sc.next(t)) {
    if (t.local() == "body" && t.kind == XTag::Start) {
      b.w = std::string(t.prefix());
      b.begin = t.end;
      std::size_t after = 0;
      auto close = sc.close_of(t, &after);
      if (!close) return b;
      b.end = *close;
      // The body's own last child, when it is sectPr, stays last.
      XScan in(std::string_view(x).substr(0, *close), t.end);
      XTag c;
      int depth = 0;
      std::size_t last_sect = std::string::npos;
      while (in.next(c)) {
        // Each direct child of the body overwrites last_sect, so it ends up set only if the final
        // child is sectPr. Section properties nested inside a paragraph lie deeper than 0 and are
        // ignored.
        if (depth == 0 && c.kind != XTag::End) last_sect = c.qname == b.w + "sectPr" ? c.begin : std::string::npos;
        if (c.kind == XTag::Start) ++depth;
        else if (c.kind == XTag::End) --depth;
      }
      if (last_sect != std::string::npos) b.end = last_sect;
      b.found = true;
      return b;
    }
  }
  return b;
}

// The element starting at the tag (the whole element text).
std::string element_at(const std::string& x, XScan& sc, const XTag& t) {
  if (t.kind == XTag::Empty) return x.substr(t.begin, t.end - t.begin);
  std::size_t after = 0;
  if (!sc.close_of(t, &after)) return {};
  // Moves the caller's scanner behind the element, so the caller sees neither its contents nor its
  // end tag and must not count it in its depth.
  sc.seek(after);
  return x.substr(t.begin, after - t.begin);
}

struct TextRun {
  std::size_t begin, end;  // the content of a <w:t> in the document
  std::string text;        // unescaped (UTF-8)
  int paragraph;
  bool changed = false;
};

}  // namespace

Outcome Docx::open(const std::string& path) {
  std::string rels;
  bool found = false;
  std::string why;
  if (wb::Status s = wb::read_zip_part(path, "_rels/.rels", rels, &found, &why); !wb::ok(s) || !found)
    return Error{kErrFormat, path + " is not a word-processing document"};
  part_.clear();
  XScan sc(rels);
  XTag t;
  while (sc.next(t)) {
    if (t.local() != "Relationship" || t.kind == XTag::End) continue;
    const std::string_view tag = std::string_view(rels).substr(t.begin, t.end - t.begin);
    auto type = wb::xattr(tag, "Type");
    auto target = wb::xattr(tag, "Target");
    // Only the end of the type is compared, because the part before it differs between variants of
    // the format. If several relationships match, the last one is used.
    if (type && target && type->ends_with("/officeDocument")) part_ = std::string(*target);
  }
  while (!part_.empty() && part_.front() == '/') part_.erase(0, 1);
  if (part_.empty()) return Error{kErrFormat, path + " has no main document part"};
  if (wb::Status s = wb::read_zip_part(path, part_, xml_, &found, &why); !wb::ok(s) || !found)
    return Error{kErrFormat, path + ": its main part " + part_ + " cannot be read"};
  if (!is_word_document(xml_) || !body_of(xml_).found)
    return Error{kErrFormat, path + " is not a word-processing document"};
  // path_ is set once the checks have passed, since save_as() later takes it as the source
  // package.
  path_ = path;
  modified_ = false;
  return {};
}

// Paragraphs are joined by CR LF with none after the last: "A" and "B" give "A\r\nB". The first
// flag, rather than an empty out, decides about the separator, so an empty first paragraph still
// produces its line break.
std::string Docx::text() const {
  const Body b = body_of(xml_);
  std::string out;
  std::string para;
  int depth = 0;
  bool first = true;
  XScan sc(std::string_view(xml_).substr(0, b.end), b.begin);
  XTag t;
  while (sc.next(t)) {
    const std::string_view q = t.qname;
    if (q == b.w + "p") {
      if (t.kind == XTag::Start) ++depth;
      if (t.kind == XTag::End || t.kind == XTag::Empty) {
        if (t.kind == XTag::End) --depth;
        if (!first) out += "\r\n";
        out += para;
        para.clear();
        first = false;
      }
    } else if (q == b.w + "t" && t.kind == XTag::Start) {
      std::size_t after = 0;
      auto close = sc.close_of(t, &after);
      if (!close) break;
      para += wb::xunescape(std::string_view(xml_).substr(t.end, *close - t.end)).value_or("");
      // Continues behind the end tag, as the text has already been taken.
      sc.seek(after);
    } else if (q == b.w + "tab" && t.kind == XTag::Empty) {
      para += '\t';
    } else if ((q == b.w + "br" || q == b.w + "cr") && t.kind == XTag::Empty) {
      para += '\n';
    }
  }
  return utf8_to_latin1_lossy(out);
}

// Each line of the text becomes one paragraph with a single run, built with the document's own
// element prefix. Without append everything in the body before its final section properties is
// replaced, tables and images included.
void Docx::put(const std::string& latin1, bool append) {
  const Body b = body_of(xml_);
  const std::string& w = b.w;
  // The paragraph whose formatting the new ones take: the first (replace)
  // or the last (append) paragraph of the body.
  std::string ppr, rpr;
  {
    XScan sc(std::string_view(xml_).substr(0, b.end), b.begin);
    XTag t;
    int depth = 0;
    while (sc.next(t)) {
      // Only direct children of the body serve as the model, so paragraphs in table cells are
      // passed over. When appending, the loop runs on and each paragraph overwrites the one
      // before, which leaves the last one's formatting.
      if (depth == 0 && t.qname == w + "p" && t.kind != XTag::End) {
        const std::string p = element_at(xml_, sc, t);
        std::string this_ppr, this_rpr;
        XScan in(p);
        XTag c;
        in.next(c);  // the paragraph's own tag
        while (in.next(c)) {
          if (c.qname == w + "pPr" && c.kind != XTag::End && this_ppr.empty()) this_ppr = element_at(p, in, c);
          else if (c.qname == w + "rPr" && c.kind != XTag::End && this_rpr.empty()) this_rpr = element_at(p, in, c);
        }
        // A paragraph mark's own run properties live inside pPr; the runs' come after it.
        ppr = this_ppr;
        rpr = this_rpr;
        if (!append) break;
        continue;
      }
      if (t.kind == XTag::Start) ++depth;
      else if (t.kind == XTag::End) --depth;
    }
  }
  std::string paras;
  std::string text = latin1;
  std::vector<std::string> lines;
  std::string cur;
  // CR, LF and CR LF each count as one break. The last line is added after the loop, so "A\r\n"
  // gives "A" and an empty paragraph, and empty text still gives one paragraph.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += text[i];
    }
  }
  lines.push_back(cur);
  for (const std::string& line : lines) {
    paras += "<" + w + "p>" + ppr + "<" + w + "r>" + rpr;
    std::size_t p = 0;
    // Tabs become elements of their own between text pieces: "a\tb" gives a text, a tab and a
    // text. Empty pieces, as between two tabs, write no text element.
    while (p <= line.size()) {
      const std::size_t tab = line.find('\t', p);
      const std::string piece = line.substr(p, tab == std::string::npos ? std::string::npos : tab - p);
      if (!piece.empty())
        paras += "<" + w + "t xml:space=\"preserve\">" + escape(latin1_to_utf8(piece)) + "</" + w + "t>";
      if (tab == std::string::npos) break;
      paras += "<" + w + "tab/>";
      p = tab + 1;
    }
    paras += "</" + w + "r></" + w + "p>";
  }
  // Inserting at b.end puts the new paragraphs before the body's final section properties, which
  // have to stay last.
  if (append) xml_.insert(b.end, paras);
  else xml_.replace(b.begin, b.end - b.begin, paras);
  modified_ = true;
}

int Docx::replace(const std::string& from_latin1, const std::string& to_latin1, bool match_case, bool whole_word) {
  // An empty search text would match at every position.
  if (from_latin1.empty()) return 0;
  const Body b = body_of(xml_);
  const std::string& w = b.w;
  std::vector<TextRun> runs;
  {
    // Paragraphs can nest, as with a text box inside one, so each text belongs to the innermost
    // open paragraph. Its number is what keeps a match from running across paragraphs.
    std::vector<int> stack;
    int next_para = 0;
    XScan sc(std::string_view(xml_).substr(0, b.end), b.begin);
    XTag t;
    while (sc.next(t)) {
      if (t.qname == w + "p") {
        if (t.kind == XTag::Start) stack.push_back(next_para++);
        else if (t.kind == XTag::End && !stack.empty()) stack.pop_back();
      } else if (t.qname == w + "t" && t.kind == XTag::Start && !stack.empty()) {
        std::size_t after = 0;
        auto close = sc.close_of(t, &after);
        if (!close) break;
        runs.push_back({t.end, *close, wb::xunescape(std::string_view(xml_).substr(t.end, *close - t.end)).value_or(""),
                        stack.back()});
        sc.seek(after);
      }
    }
  }
  const std::string from = match_case ? latin1_to_utf8(from_latin1) : fold(latin1_to_utf8(from_latin1));
  const std::string to = latin1_to_utf8(to_latin1);
  int count = 0;
  for (std::size_t first = 0; first < runs.size();) {
    std::size_t last = first;
    while (last < runs.size() && runs[last].paragraph == runs[first].paragraph) ++last;
    // The paragraph's text and where each of its characters comes from.
    std::string joined;
    // A word can be split over several runs, so the search uses the joined text and origin leads
    // each byte back to its run and its offset there.
    std::vector<std::pair<std::size_t, std::size_t>> origin;  // (run, offset)
    for (std::size_t r = first; r < last; ++r)
      for (std::size_t k = 0; k < runs[r].text.size(); ++k) {
        joined += runs[r].text[k];
        origin.emplace_back(r, k);
      }
    const std::string hay = match_case ? joined : fold(joined);
    std::vector<std::size_t> hits;
    // Occurrences do not overlap: "aa" in "aaaa" is found at 0 and 2. One refused by the
    // whole-word test moves the search on by a single byte, since a valid match may start inside
    // it.
    for (std::size_t pos = hay.find(from); pos != std::string::npos; pos = hay.find(from, pos)) {
      const std::size_t end = pos + from.size();
      const bool ok = !whole_word || ((pos == 0 || !word_byte(static_cast<unsigned char>(hay[pos - 1]))) &&
                                      (end >= hay.size() || !word_byte(static_cast<unsigned char>(hay[end]))));
      if (ok) {
        hits.push_back(pos);
        pos = end;
      } else {
        ++pos;
      }
    }
    // From the last occurrence back, so that earlier offsets stay right.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
      // The new text goes into the run where the match begins, runs wholly inside it are emptied,
      // and the last run keeps what follows. With runs "Hel" and "lo wo", replacing "llo" by "y"
      // finds position 2: ri is 0 with a = 2, rj is 1 with b_end = 2, and the runs become "Hey"
      // and " wo".
      const auto [ri, a] = origin[*it];
      const auto [rj, bj] = origin[*it + from.size() - 1];
      const std::size_t b_end = bj + 1;
      if (ri == rj) {
        runs[ri].text = runs[ri].text.substr(0, a) + to + runs[ri].text.substr(b_end);
      } else {
        runs[ri].text = runs[ri].text.substr(0, a) + to;
        for (std::size_t k = ri + 1; k < rj; ++k) runs[k].text.clear(), runs[k].changed = true;
        runs[rj].text = runs[rj].text.substr(b_end);
        runs[rj].changed = true;
      }
      runs[ri].changed = true;
      ++count;
    }
    first = last;
  }
  // Written from the last run to the first, because a new text or a longer start tag shifts
  // everything behind it while the offsets of earlier runs stay valid.
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    if (!it->changed) continue;
    xml_.replace(it->begin, it->end - it->begin, escape(it->text));
    // The start tag keeps blanks at the ends of the new text.
    const std::size_t lt = xml_.rfind('<', it->begin - 1);
    std::string tag = xml_.substr(lt, it->begin - lt);
    if (!wb::xattr(tag, "xml:space")) {
      xml_.replace(lt, tag.size(), wb::xset_attr(tag, "xml:space", "preserve"));
    }
  }
  if (count) modified_ = true;
  return count;
}

// The package at path_ supplies the other parts, so that file must still exist here; part_ is
// written from xml_. After success the target becomes the source of the next save, while a failure
// leaves path_ and modified_ as they were.
Outcome Docx::save_as(const std::string& target) {
  std::string why;
  if (wb::Status s = wb::write_patched_zip(path_, target, {{part_, xml_}}, {}, &why); !wb::ok(s))
    return Error{kErrWorkbook, "The document " + target + " could not be written: " + wb::message(s) +
                                   (why.empty() ? "" : " (" + why + ")")};
  path_ = target;
  modified_ = false;
  return {};
}

// Writes the three parts open() depends on: the content types, the relationship naming the main
// part, and a body with one empty paragraph and its section properties. Nothing is loaded into an
// object, so the new file still has to be opened.
Outcome Docx::create_empty(const std::string& target) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml",
       decl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
              "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels",
       decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
              "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml",
       decl + "<w:document xmlns:w=\"" + kNsW +
           "\"><w:body><w:p/><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
           "<w:pgMar w:top=\"1417\" w:right=\"1701\" w:bottom=\"1417\" w:left=\"1701\" w:header=\"708\" "
           "w:footer=\"708\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>"},
  };
  std::string why;
  if (wb::Status s = wb::write_new_zip(target, parts, &why); !wb::ok(s))
    return Error{kErrWorkbook, "A new document could not be written: " + std::string(wb::message(s))};
  return {};
}

}  // namespace vt::office::detail

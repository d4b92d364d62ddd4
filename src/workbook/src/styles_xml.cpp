// Deriving cell formats in an existing styles part.
#include "styles_xml.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "internal.h"
#include "sheet_xml.h"
#include "vt/latin1.h"
#include "vt/workbook/xml_scan.h"

namespace vt::wb::detail {

namespace {

// The default palette of indexed colours.
const std::uint32_t kPalette[64] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x000000, 0xFFFFFF, 0xFF0000,
    0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080,
    0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080,
    0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99,
    0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, 0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699,
    0x969696, 0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// The children of an element, as (local name, whole element) pairs.
std::vector<std::pair<std::string, std::string>> children(std::string_view el, std::string* start_tag,
                                                          std::string* prefix) {
  // Stops at the first tag it cannot match and returns the children found so far, without
  // reporting an error. Both output pointers may be null.
  std::vector<std::pair<std::string, std::string>> out;
  XScan sc(el);
  XTag t;
  if (!sc.next(t)) return out;
  if (start_tag) *start_tag = std::string(el.substr(0, t.end));
  if (prefix) *prefix = std::string(t.prefix());
  // The start tag handed back here still has its closing slash, which derive() removes before
  // adding children.
  if (t.kind == XTag::Empty) return out;
  XTag c;
  while (sc.next(c)) {
    // Nested elements are skipped as a whole below, so the first end tag met here is the parent's
    // own.
    if (c.kind == XTag::End) break;
    std::size_t after = c.end;
    if (c.kind == XTag::Start) {
      if (!sc.close_of(c, &after)) break;
      sc.seek(after);
    }
    out.emplace_back(std::string(c.local()), std::string(el.substr(c.begin, after - c.begin)));
  }
  return out;
}

// A missing val gives an empty string, and text that cannot be unescaped is returned as written.
std::string val_of(const std::string& el) {
  auto v = xattr(el, "val");
  if (!v) return {};
  return xunescape(*v).value_or(std::string(*v));
}

// A flag element without val counts as on; only "0" and "false" turn it off.
bool truthy_flag(const std::string& el) {
  auto v = xattr(el, "val");
  return !v || (*v != "0" && *v != "false");
}

std::string hex6(std::uint32_t rgb) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "FF%06X", unsigned(rgb & 0xFFFFFF));
  return buf;
}

}  // namespace

// Takes the first element with this local name and copies its children whole into items, while
// begin and end record the byte range serialize() replaces. An absent section is not an error:
// present stays false and parse() decides whether that matters.
Status StylesXml::section(std::string_view local, Section& s) {
  XScan sc(bytes_);
  XTag t;
  while (sc.next(t)) {
    if (t.kind == XTag::End || t.local() != local) continue;
    s.present = true;
    s.begin = t.begin;
    s.prefix = std::string(t.prefix());
    if (t.kind == XTag::Empty) {
      s.end = t.end;
      std::string st(bytes_.substr(t.begin, t.end - t.begin));
      // Rewrites an empty element's tag as an ordinary start tag, since serialize() puts items and
      // an end tag after it.
      st.erase(st.size() - 2);
      s.start_tag = st + ">";
      return Status::Ok;
    }
    s.start_tag = bytes_.substr(t.begin, t.end - t.begin);
    std::size_t after = 0;
    auto close = sc.close_of(t, &after);
    if (!close) return Status::MalformedPart;
    s.end = after;
    std::string_view inner = std::string_view(bytes_).substr(t.end, *close - t.end);
    // This second scanner counts offsets from the start of inner, not of bytes_.
    XScan in(inner);
    XTag c;
    while (in.next(c)) {
      if (c.kind == XTag::End) return Status::MalformedPart;
      std::size_t a = c.end;
      if (c.kind == XTag::Start) {
        if (!in.close_of(c, &a)) return Status::MalformedPart;
        in.seek(a);
      }
      s.items.emplace_back(inner.substr(c.begin, a - c.begin));
    }
    return in.failed() ? Status::MalformedPart : Status::Ok;
  }
  return sc.failed() ? Status::MalformedPart : Status::Ok;
}

// Must succeed before the other methods are used, because they fall back to entry 0 of the fonts
// and cell formats. The section offsets refer to bytes_, which must stay unchanged afterwards.
Status StylesXml::parse(std::string bytes) {
  bytes_ = std::move(bytes);
  XScan sc(bytes_);
  XTag t;
  bool root = false;
  while (sc.next(t))
    if (t.kind == XTag::Start && t.local() == "styleSheet") {
      root = true;
      break;
    }
  if (!root) return Status::MalformedPart;
  // The place just after the root tag is where numfmt_id() puts a new numFmts section, as the
  // schema wants it first.
  root_end_ = t.end;
  root_prefix_ = std::string(t.prefix());
  if (Status s = section("numFmts", numfmts_); s != Status::Ok) return s;
  if (Status s = section("fonts", fonts_); s != Status::Ok) return s;
  if (Status s = section("cellXfs", xfs_); s != Status::Ok) return s;
  // Fonts and cell formats must each have an entry, or the fallback to index 0 would read past the
  // end.
  if (!fonts_.present || !xfs_.present || fonts_.items.empty() || xfs_.items.empty()) return Status::MalformedPart;
  // serialize() copies the bytes between sections in one forward pass, so the sections must come
  // in this order.
  if (!(numfmts_.begin < fonts_.begin || !numfmts_.present) || !(fonts_.begin < xfs_.begin))
    return Status::MalformedPart;
  for (const std::string& nf : numfmts_.items) {
    auto id = xattr(nf, "numFmtId");
    auto code = xattr(nf, "formatCode");
    // A format that cannot be read is left out of the lookup but stays in items, and so is still
    // written back.
    if (!id || !code) continue;
    auto u = xunescape(*code);
    if (!u) continue;
    // Codes are kept as Latin-1, so numfmt_id() finds a match only for a code in that encoding. A
    // repeated id keeps its last code.
    codes_[std::atoi(std::string(*id).c_str())] = utf8_to_latin1_lossy(unescape_x(*u));
  }
  return Status::Ok;
}

int StylesXml::attr_int(const std::string& el, std::string_view name) const {
  auto v = xattr(el, name);
  return v ? std::atoi(std::string(*v).c_str()) : 0;
}

// The file's own codes win over the built-in ones. General and an unknown xf both give an empty
// string, so empty means no special format.
std::string StylesXml::format_code(int xf) const {
  if (xf < 0 || std::size_t(xf) >= xfs_.items.size()) return {};
  const int id = attr_int(xfs_.items[std::size_t(xf)], "numFmtId");
  if (auto it = codes_.find(id); it != codes_.end()) return it->second;
  std::string code = builtin_number_format(id);
  if (code == "General") code.clear();
  // These ids are date formats that depend on the locale and have no entry in the built-in table,
  // so one date pattern stands for them all. Id 30 gives yyyy-mm-dd unless the file defines it.
  if (code.empty() && ((id >= 27 && id <= 36) || (id >= 50 && id <= 58))) code = "yyyy-mm-dd";
  return code;
}

// Unlike format_code(), an xf out of range falls back to format 0, and a bad font id to font 0.
// Properties the font does not mention keep the defaults of CellFont.
CellFont StylesXml::font_of(int xf) const {
  CellFont f;
  if (xf < 0 || std::size_t(xf) >= xfs_.items.size()) xf = 0;
  std::size_t id = std::size_t(std::max(0, attr_int(xfs_.items[std::size_t(xf)], "fontId")));
  if (id >= fonts_.items.size()) id = 0;
  for (const auto& [name, el] : children(fonts_.items[id], nullptr, nullptr)) {
    if (name == "name") f.name = utf8_to_latin1_lossy(val_of(el));
    else if (name == "sz") f.size = std::atof(val_of(el).c_str());
    else if (name == "b") f.bold = truthy_flag(el);
    else if (name == "i") f.italic = truthy_flag(el);
    else if (name == "color") {
      if (auto rgb = xattr(el, "rgb")) {
        // The mask removes the alpha byte: FF1F4E79 becomes 1F4E79.
        f.rgb = std::uint32_t(std::strtoul(std::string(*rgb).c_str(), nullptr, 16)) & 0xFFFFFF;
      } else if (auto ix = xattr(el, "indexed")) {
        int i = std::atoi(std::string(*ix).c_str());
        // Indexes 0 to 63 come from the palette and 65, the system background, is white; others
        // become black. A colour given in another way, such as by theme, leaves the default.
        f.rgb = i >= 0 && i < 64 ? kPalette[i] : (i == 65 ? 0xFFFFFF : 0);
      }
    }
  }
  return f;
}

// Reuses an id where it can, built-in ones first, so "0.00" gives 2. Otherwise it takes one above
// the highest known id, and at least 164, where custom formats start: with 170 in use the new one
// is 171.
int StylesXml::numfmt_id(const std::string& code) {
  for (int id = 0; id < 164; ++id)
    if (std::string b = builtin_number_format(id); !b.empty() && b == code) return id;
  int top = 163;
  for (const auto& [id, c] : codes_) {
    if (c == code) return id;
    top = std::max(top, id);
  }
  const int id = top + 1;
  codes_[id] = code;
  std::string el = "<" + numfmts_.prefix + "numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"";
  put_text(el, code, true);
  el += "\"/>";
  if (!numfmts_.present) {
    numfmts_.present = true;
    numfmts_.prefix = root_prefix_;
    // The text was built while the section had no prefix, so the root's prefix is inserted after
    // the opening bracket.
    el = "<" + root_prefix_ + el.substr(1);
    numfmts_.start_tag = "<" + root_prefix_ + "numFmts>";
    // Equal offsets make an empty range, so serialize() inserts the section there without
    // replacing any bytes.
    numfmts_.begin = numfmts_.end = root_end_;
  }
  numfmts_.items.push_back(std::move(el));
  return id;
}

// Appends a changed copy of format xf and returns its index through out. Existing formats and
// fonts are never altered, so cells that use them keep their look.
Status StylesXml::derive(int xf, const FontChange* font, const std::string* numfmt, int* out) {
  if (xf < 0 || std::size_t(xf) >= xfs_.items.size()) xf = 0;
  // The key holds the base format and each requested change, with a dash for a size, bold or
  // colour left alone. Base 3 with only bold switched on contains "|s-|b1|c-". A new field in
  // FontChange has to be added here too, or different requests would share one result.
  std::string key = std::to_string(xf);
  if (font) {
    key += "|n" + font->name.value_or("\x01") + "|s" + (font->size ? std::to_string(*font->size) : "-") + "|b" +
           (font->bold ? (*font->bold ? "1" : "0") : "-") + "|c" + (font->rgb ? std::to_string(*font->rgb) : "-");
  }
  if (numfmt) key += "|f" + *numfmt;
  if (auto it = derived_.find(key); it != derived_.end()) {
    *out = it->second;
    return Status::Ok;
  }
  // A copy, because push_back() below may move the items.
  std::string el = xfs_.items[std::size_t(xf)];
  // Only the attributes in the start tag change; rest carries children such as alignment over
  // untouched.
  std::string tag(cell_start_tag(el));
  std::string rest = el.substr(tag.size());
  if (font) {
    std::size_t fid = std::size_t(std::max(0, attr_int(el, "fontId")));
    if (fid >= fonts_.items.size()) fid = 0;
    std::string fstart, fprefix;
    auto kids = children(fonts_.items[fid], &fstart, &fprefix);
    // A font without children is written as an empty element and must become a start tag, since a
    // body and an end tag follow.
    if (fstart.size() >= 2 && fstart[fstart.size() - 2] == '/') fstart = fstart.substr(0, fstart.size() - 2) + ">";
    // Removes all children of that name before adding the new one, so none is doubled; without an
    // element it only removes. New children go to the end, and the ordering step below puts them
    // in place.
    auto set_child = [&](const std::string& name, std::optional<std::string> element) {
      kids.erase(std::remove_if(kids.begin(), kids.end(), [&](const auto& k) { return k.first == name; }), kids.end());
      if (element) kids.emplace_back(name, *element);
    };
    const std::string p = fprefix;
    // Switching bold off removes the element, as a font without it is not bold.
    if (font->bold) set_child("b", *font->bold ? std::optional<std::string>("<" + p + "b/>") : std::nullopt);
    if (font->size) {
      std::string v = "<" + p + "sz val=\"";
      put_number(v, *font->size);
      set_child("sz", v + "\"/>");
    }
    if (font->rgb) set_child("color", "<" + p + "color rgb=\"" + hex6(*font->rgb) + "\"/>");
    if (font->name) {
      std::string v = "<" + p + "name val=\"";
      put_text(v, *font->name, true);
      set_child("name", v + "\"/>");
      set_child("scheme", std::nullopt);  // a theme font would override the name
    }
    // The order in which the font's children are written, whatever order they were read or added
    // in.
    static const char* order[] = {"b",         "i",  "strike", "condense", "extend", "outline", "shadow", "u",
                                  "vertAlign", "sz", "color",  "name",     "family", "charset", "scheme"};
    std::string body;
    for (const char* o : order)
      for (const auto& k : kids)
        if (k.first == o) body += k.second;
    // Children with names not in the list follow at the end, so they are not lost.
    for (const auto& k : kids)
      if (std::find_if(std::begin(order), std::end(order), [&](const char* o) { return k.first == o; }) ==
          std::end(order))
        body += k.second;
    fonts_.items.push_back(fstart + body + "</" + fprefix + "font>");
    // The new font is the last one: with five fonts before, its id is 5. The apply flag beside it
    // marks the font as set by this format itself.
    tag = xset_attr(tag, "fontId", std::to_string(fonts_.items.size() - 1));
    tag = xset_attr(tag, "applyFont", "1");
  }
  if (numfmt) {
    // May also add an entry to the numFmts section.
    tag = xset_attr(tag, "numFmtId", std::to_string(numfmt_id(*numfmt)));
    tag = xset_attr(tag, "applyNumberFormat", "1");
  }
  xfs_.items.push_back(tag + rest);
  changed_ = true;
  *out = int(xfs_.items.size() - 1);
  // The same request later returns this index instead of adding another copy.
  derived_[key] = *out;
  return Status::Ok;
}

// Copies the original bytes and swaps in only the three parsed sections, so fills, borders and
// everything else stay as they were.
std::string StylesXml::serialize() const {
  auto section_text = [](const Section& s) {
    // The count must match the items, which derive() and numfmt_id() may have added to.
    std::string t = xset_attr(s.start_tag, "count", std::to_string(s.items.size()));
    for (const std::string& i : s.items) t += i;
    // Takes the name with its prefix from the start tag, so both tags agree: a tag that opens
    // x:fonts is closed as x:fonts.
    const std::string qname = s.start_tag.substr(1, s.start_tag.find_first_of(" \t\r\n>/", 1) - 1);
    t += "</" + qname + ">";
    return t;
  };
  std::string out;
  std::size_t at = 0;
  for (const Section* s : {&numfmts_, &fonts_, &xfs_}) {
    if (!s->present) continue;
    // Copies from the end of the previous section to the start of this one; at then skips the old
    // text of the section.
    out.append(bytes_, at, s->begin - at);
    out += section_text(*s);
    at = s->end;
  }
  out.append(bytes_, at, std::string::npos);
  return out;
}

}  // namespace vt::wb::detail

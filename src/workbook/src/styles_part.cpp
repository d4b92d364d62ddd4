// xl/styles.xml: number formats, fonts, fills, borders and one cell format
// per style of the workbook (the cell format index is the StyleId).
#include <cstdio>

#include "parts.h"

namespace vt::wb::detail {

namespace {

// Appends nothing for an automatic colour, so a caller that needs an element in that case must
// write its own.
void put_color(std::string& x, const char* tag, const Color& c) {
  if (c.automatic) return;
  char buf[16];
  // The leading FF is the alpha byte, fully opaque, and the rest is padded to six digits: 0x0080FF
  // gives FF0080FF. Even a full 32-bit value fits the buffer, with ten digits and the terminator.
  std::snprintf(buf, sizeof buf, "FF%06X", unsigned(c.rgb));
  x += '<';
  x += tag;
  x += " rgb=\"";
  x += buf;
  x += "\"/>";
}

// Null means no line, and put_side() then leaves out the style. The names are the exact,
// case-sensitive values of the file format.
const char* border_name(BorderStyle s) {
  switch (s) {
    case BorderStyle::None: return nullptr;
    case BorderStyle::Thin: return "thin";
    case BorderStyle::Medium: return "medium";
    case BorderStyle::Thick: return "thick";
    case BorderStyle::Dashed: return "dashed";
    case BorderStyle::Dotted: return "dotted";
    case BorderStyle::Double: return "double";
    case BorderStyle::Hair: return "hair";
    case BorderStyle::MediumDashed: return "mediumDashed";
    case BorderStyle::DashDot: return "dashDot";
    case BorderStyle::MediumDashDot: return "mediumDashDot";
    case BorderStyle::DashDotDot: return "dashDotDot";
    case BorderStyle::MediumDashDotDot: return "mediumDashDotDot";
    case BorderStyle::SlantDashDot: return "slantDashDot";
  }
  return nullptr;
}

// A side without a line is still written, as an empty element, so each border keeps its sides in
// the same order.
void put_side(std::string& x, const char* tag, const BorderLine& b) {
  const char* n = border_name(b.style);
  x += '<';
  x += tag;
  if (!n) {
    x += "/>";
    return;
  }
  x += " style=\"";
  x += n;
  x += "\">";
  // Handled here because put_color() would write nothing for an automatic colour.
  if (b.color.automatic) x += "<color auto=\"1\"/>";
  else put_color(x, "color", b.color);
  x += "</";
  x += tag;
  x += '>';
}

// Null stands for the format's default, General, which needs no attribute. styles_xml() also uses
// it to decide whether an alignment element is needed at all.
const char* halign(HAlign h) {
  switch (h) {
    case HAlign::General: return nullptr;
    case HAlign::Left: return "left";
    case HAlign::Center: return "center";
    case HAlign::Right: return "right";
    case HAlign::Fill: return "fill";
    case HAlign::Justify: return "justify";
    case HAlign::CenterContinuous: return "centerContinuous";
  }
  return nullptr;
}

// Bottom is the default vertical alignment, so it is the one that maps to null.
const char* valign(VAlign v) {
  switch (v) {
    case VAlign::Bottom: return nullptr;
    case VAlign::Top: return "top";
    case VAlign::Center: return "center";
    case VAlign::Justify: return "justify";
  }
  return nullptr;
}

}  // namespace

// Writes the sections in the sequence the schema prescribes, from number formats to table styles;
// moving one makes the part invalid. Fonts, fills, borders and cell formats are referred to by
// position, so the tables must be written in their own order without skipping entries.
std::string styles_xml(const StyleTable& t) {
  std::string x = kXmlDecl;
  x += "<styleSheet xmlns=\"";
  x += kNsMain;
  x += "\">";
  // The section is optional and is left out when there are no custom formats.
  if (!t.numfmts.empty()) {
    x += "<numFmts count=\"" + std::to_string(t.numfmts.size()) + "\">";
    for (const auto& [id, code] : t.numfmts) {
      x += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"";
      put_text(x, code, true);
      x += "\"/>";
    }
    x += "</numFmts>";
  }
  x += "<fonts count=\"" + std::to_string(t.fonts.size()) + "\">";
  for (const Font& f : t.fonts) {
    x += "<font>";
    if (f.bold) x += "<b/>";
    if (f.italic) x += "<i/>";
    if (f.underline) x += "<u/>";
    x += "<sz val=\"";
    put_number(x, f.size);
    x += "\"/>";
    // With an automatic colour the font gets no colour element.
    put_color(x, "color", f.color);
    x += "<name val=\"";
    put_text(x, f.name, true);
    x += "\"/><family val=\"2\"/></font>";
  }
  x += "</fonts>";
  x += "<fills count=\"" + std::to_string(t.fills.size()) + "\">";
  for (const Fill& f : t.fills) {
    if (f.pattern == FillPattern::None) {
      x += "<fill><patternFill patternType=\"none\"/></fill>";
    } else if (f.pattern == FillPattern::Gray125) {
      x += "<fill><patternFill patternType=\"gray125\"/></fill>";
    } else {
      x += "<fill><patternFill patternType=\"solid\">";
      // A solid fill shows its foreground colour. put_color() would drop an automatic one, so
      // black is written instead.
      put_color(x, "fgColor", f.color.automatic ? Color::black() : f.color);
      x += "<bgColor indexed=\"64\"/></patternFill></fill>";
    }
  }
  x += "</fills>";
  x += "<borders count=\"" + std::to_string(t.borders.size()) + "\">";
  for (const Border& b : t.borders) {
    x += "<border>";
    put_side(x, "left", b.left);
    put_side(x, "right", b.right);
    put_side(x, "top", b.top);
    put_side(x, "bottom", b.bottom);
    x += "<diagonal/></border>";
  }
  x += "</borders>";
  // The single base format, which each cell format below and the Normal style refer to as xfId 0.
  x += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  x += "<cellXfs count=\"" + std::to_string(t.xfs.size()) + "\">";
  for (const StyleTable::Xf& f : t.xfs) {
    x += "<xf numFmtId=\"" + std::to_string(f.numfmt) + "\" fontId=\"" + std::to_string(f.font) + "\" fillId=\"" +
         std::to_string(f.fill) + "\" borderId=\"" + std::to_string(f.border) + "\" xfId=\"0\"";
    // The base format uses index 0 throughout, so only a non-zero index differs from it and needs
    // its apply flag.
    if (f.numfmt) x += " applyNumberFormat=\"1\"";
    if (f.font) x += " applyFont=\"1\"";
    if (f.fill) x += " applyFill=\"1\"";
    if (f.border) x += " applyBorder=\"1\"";
    const char* h = halign(f.align.horizontal);
    const char* v = valign(f.align.vertical);
    // The alignment child appears only if something departs from the defaults. A centred cell with
    // wrapping gets horizontal and wrapText, while a plain one closes as an empty element.
    if (h || v || f.align.wrap || f.align.indent) {
      x += " applyAlignment=\"1\"><alignment";
      if (h) {
        x += " horizontal=\"";
        x += h;
        x += '"';
      }
      if (v) {
        x += " vertical=\"";
        x += v;
        x += '"';
      }
      if (f.align.wrap) x += " wrapText=\"1\"";
      if (f.align.indent) x += " indent=\"" + std::to_string(f.align.indent) + "\"";
      x += "/></xf>";
    } else {
      x += "/>";
    }
  }
  x += "</cellXfs>";
  x += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
  x += "<dxfs count=\"0\"/><tableStyles count=\"0\"/>";
  x += "</styleSheet>";
  return x;
}

}  // namespace vt::wb::detail

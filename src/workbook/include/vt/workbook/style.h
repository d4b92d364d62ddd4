// Cell styles of the workbook library: font, fill, border, alignment and
// number format.  A workbook interns every style it is given (equal styles
// share one id), so callers may build styles freely per cell.
#pragma once

#include <cstdint>
#include <string>

namespace vt::wb {

// A colour as 0xRRGGBB, or "automatic" (the reader's/viewer's default:
// black text, no border colour).
struct Color {
  bool automatic = true;
  std::uint32_t rgb = 0;
  static Color of(std::uint32_t rgb) { return Color{false, rgb & 0xFFFFFFu}; }
  static Color black() { return of(0x000000); }
  static Color white() { return of(0xFFFFFF); }
  bool operator==(const Color&) const = default;
};

struct Font {
  std::string name = "Arial";  // Latin-1
  double size = 10;            // points
  bool bold = false;
  bool italic = false;
  bool underline = false;  // single underline
  Color color;             // automatic: black
  bool operator==(const Font&) const = default;
};

enum class FillPattern : std::uint8_t { None, Solid, Gray125 };

struct Fill {
  FillPattern pattern = FillPattern::None;
  Color color;  // the pattern's foreground colour (the cell colour of a solid fill)
  static Fill solid(Color c) { return Fill{FillPattern::Solid, c}; }
  bool operator==(const Fill&) const = default;
};

enum class BorderStyle : std::uint8_t {
  None,
  Thin,
  Medium,
  Thick,
  Dashed,
  Dotted,
  Double,
  Hair,
  MediumDashed,
  DashDot,
  MediumDashDot,
  DashDotDot,
  MediumDashDotDot,
  SlantDashDot
};

struct BorderLine {
  BorderStyle style = BorderStyle::None;
  Color color;  // automatic: black
  bool operator==(const BorderLine&) const = default;
};

struct Border {
  BorderLine left, right, top, bottom;
  bool operator==(const Border&) const = default;
};

enum class HAlign : std::uint8_t { General, Left, Center, Right, Fill, Justify, CenterContinuous };
enum class VAlign : std::uint8_t { Bottom, Top, Center, Justify };

struct Alignment {
  HAlign horizontal = HAlign::General;
  VAlign vertical = VAlign::Bottom;
  bool wrap = false;
  int indent = 0;
  bool operator==(const Alignment&) const = default;
};

struct Style {
  Font font;
  Fill fill;
  Border border;
  Alignment alignment;
  // Number format code as a spreadsheet spells it ("#,##0.00", "dd/mm/yyyy",
  // "@"); empty for General.  Latin-1.
  std::string number_format;
  bool operator==(const Style&) const = default;
};

// Index of an interned style in its workbook; 0 is the default style
// (Arial 10, no fill, no border, General).
using StyleId = std::uint32_t;
inline constexpr StyleId kDefaultStyle = 0;

// Whether a number format code shows a date or time (d, m with d/y, y, h, s
// outside quotes, brackets and escapes; the built-in date formats 14..22,
// 45..47).  Used by the reader to tell dates from numbers.
bool is_date_format(const std::string& code);

// The code of a built-in number format id (0 "General", 14 "mm-dd-yy"...),
// or "" when the id is not a built-in one.
std::string builtin_number_format(int id);

}  // namespace vt::wb

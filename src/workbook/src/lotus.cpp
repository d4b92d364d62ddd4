// Lotus worksheet files: release 2 (.wk1) and release 1A (.wks).  A file
// is a run of records (type, length, data): the beginning with the
// release, the active range, column widths, one record per cell, the end.
#include <cmath>

#include "legacyformats_internal.h"

namespace vt::wb::legacy {

namespace {

void rec(Bytes& o, unsigned type, const Bytes& data) {
  o.u16(type);
  o.u16(unsigned(data.size()));
  o.raw(data.b);
}

// The cell format byte: unprotected (bit 7 clear), format kind in bits
// 4-6, decimals or special kind in bits 0-3.
unsigned format_byte(const std::string& code) {
  if (code.empty() || code == "General") return 0x71;  // general
  if (is_date_format(code)) {
    bool has_day = code.find('d') != std::string::npos || code.find('D') != std::string::npos;
    bool has_time = code.find('h') != std::string::npos || code.find('H') != std::string::npos;
    if (!has_day && has_time) return 0x77;  // time HH:MM:SS AM/PM
    return 0x79;                            // long international date
  }
  int decimals = 0;
  auto dot = code.find('.');
  if (dot != std::string::npos)
    for (std::size_t i = dot + 1; i < code.size() && code[i] == '0'; ++i) ++decimals;
  decimals = std::min(decimals, 15);
  if (code.find('%') != std::string::npos) return 0x30 | unsigned(decimals);  // percent
  if (code.find(',') != std::string::npos) return 0x40 | unsigned(decimals);  // comma
  return 0x00 | unsigned(decimals);                                           // fixed
}

// Text in the PC character set (code page 437), which the DOS releases of
// the program used and which readers of these files assume.  Latin-1
// letters it lacks become their unaccented letter, other characters '?'.
const unsigned char kCp437[128] = {
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xFF, 0xAD, 0x9B, 0x9C, 0x3F, 0x9D,
    0x3F, 0x3F, 0x3F, 0x3F, 0xA6, 0xAE, 0xAA, 0x3F, 0x3F, 0x3F, 0xF8, 0xF1, 0xFD, 0x3F, 0x3F, 0xE6, 0x3F, 0xFA, 0x3F,
    0x3F, 0xA7, 0xAF, 0xAC, 0xAB, 0x3F, 0xA8, 0x41, 0x41, 0x41, 0x41, 0x8E, 0x8F, 0x92, 0x80, 0x45, 0x90, 0x45, 0x45,
    0x49, 0x49, 0x49, 0x49, 0x3F, 0xA5, 0x4F, 0x4F, 0x4F, 0x4F, 0x99, 0x3F, 0x3F, 0x55, 0x55, 0x55, 0x9A, 0x59, 0x3F,
    0xE1, 0x85, 0xA0, 0x83, 0x61, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B, 0x3F, 0xA4,
    0x95, 0xA2, 0x93, 0x6F, 0x94, 0xF6, 0x3F, 0x97, 0xA3, 0x96, 0x81, 0x79, 0x3F, 0x98,
};

unsigned pc_char(char c, std::size_t& replaced) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u == 0) return ' ';
  if (u < 0x80) return u;
  unsigned char p = kCp437[u - 0x80];
  if (p < 0x80) ++replaced;
  return p;
}

}  // namespace

Status lotus_file(const Workbook& wb, const Worksheet& ws, bool wk1, std::string& out, std::string* detail) {
  const int max_rows = wk1 ? 8192 : 2048;
  auto used = ws.used_range();
  if (used && (used->last_row > max_rows || used->last_col > 256)) {
    if (detail) *detail = "the sheet has more rows or columns than the format holds";
    return Status::LimitExceeded;
  }
  Bytes o;
  {
    Bytes d;
    d.u16(wk1 ? 0x0406 : 0x0404);
    rec(o, 0x0000, d);
  }
  {
    Bytes d;
    d.u16(used ? unsigned(used->first_col - 1) : 0);
    d.u16(used ? unsigned(used->first_row - 1) : 0);
    d.u16(used ? unsigned(used->last_col - 1) : 0);
    d.u16(used ? unsigned(used->last_row - 1) : 0);
    rec(o, 0x0006, d);
  }
  for (const auto& [col, p] : ws.columns()) {
    if (col > 256) break;
    if (p.width <= 0 && !p.hidden) continue;
    Bytes d;
    d.u16(unsigned(col - 1));
    d.u8(p.hidden ? 0 : unsigned(std::clamp(std::lround(p.width), 1L, 240L)));
    rec(o, 0x0008, d);
  }
  std::size_t cuts = 0, replaced = 0;
  ws.for_each_cell([&](int r, int c, const Cell& cell) {
    const CellValue& v = cell.value;
    unsigned fmt = format_byte(wb.style(cell.style).number_format);
    Bytes d;
    d.u8(fmt);
    d.u16(unsigned(c - 1));
    d.u16(unsigned(r - 1));
    switch (v.type) {
      case CellType::Number:
        d.f64(v.number);
        rec(o, 0x000E, d);
        break;
      case CellType::Boolean:
        d.b[0] = char(0x71);
        d.f64(v.boolean ? 1 : 0);
        rec(o, 0x000E, d);
        break;
      case CellType::Text:
      case CellType::Error: {
        d.b[0] = char(0x7F);
        std::string t = v.text;
        if (t.size() > 239) {
          t.resize(239);
          ++cuts;
        }
        d.u8('\'');  // left-aligned label
        for (char ch : t) d.u8(pc_char(ch, replaced));
        d.u8(0);
        rec(o, 0x000F, d);
        break;
      }
      case CellType::Empty: break;
    }
  });
  {
    Bytes d;
    rec(o, 0x0001, d);
  }
  out = o.b;
  if (detail && (cuts || replaced))
    *detail = std::to_string(cuts) + " texts were cut to 239 characters; " + std::to_string(replaced) +
              " characters have no equivalent in the PC character set";
  return Status::Ok;
}

}  // namespace vt::wb::legacy

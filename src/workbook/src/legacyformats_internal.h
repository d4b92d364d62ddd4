// Pieces of the legacy writers: a little-endian byte buffer, the compound
// document container, the BIFF and Lotus record streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "vt/workbook/legacyformats.h"

namespace vt::wb::legacy {

struct Bytes {
  std::string b;
  void u8(unsigned v) { b += char(v & 0xFF); }
  void u16(unsigned v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void f64(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    u32(std::uint32_t(u));
    u32(std::uint32_t(u >> 32));
  }
  void raw(const std::string& s) { b += s; }
  std::size_t size() const { return b.size(); }
  void put_u32_at(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
  }
};

// A compound document holding one stream (`Workbook` or `Book`).
std::string compound_file(const std::string& stream_name, const std::string& stream);

// The BIFF8 or BIFF5 workbook stream of one sheet.  *detail notes texts
// that had to be cut to the format's limit.
Status biff_stream(const Workbook& wb, const Worksheet& ws, bool biff8, std::string& out, std::string* detail);

// A Lotus worksheet file (release 2 for wk1, release 1A for wks).
Status lotus_file(const Workbook& wb, const Worksheet& ws, bool wk1, std::string& out, std::string* detail);

}  // namespace vt::wb::legacy

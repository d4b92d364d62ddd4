// The compound document container (version 3, 512-byte sectors) holding
// one stream.  The stream is padded to the 4,096-byte threshold so that it
// lives in regular sectors and no mini stream is needed.
#include <vector>

#include "legacyformats_internal.h"

namespace vt::wb::legacy {

namespace {

constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;
constexpr std::size_t kSector = 512;

void dir_entry(Bytes& d, const std::string& name, unsigned type, std::uint32_t child, std::uint32_t start,
               std::uint32_t size) {
  std::size_t at = d.size();
  for (char c : name) d.u16(static_cast<unsigned char>(c));
  d.u16(0);
  while (d.size() < at + 64) d.u8(0);
  d.u16(unsigned((name.size() + 1) * 2));
  d.u8(type);
  d.u8(1);       // black
  d.u32(kFree);  // left sibling
  d.u32(kFree);  // right sibling
  d.u32(child);
  for (int i = 0; i < 16; ++i) d.u8(0);  // CLSID
  d.u32(0);                              // state bits
  for (int i = 0; i < 16; ++i) d.u8(0);  // times
  d.u32(start);
  d.u32(size);
  d.u32(0);
}

}  // namespace

std::string compound_file(const std::string& stream_name, const std::string& stream_in) {
  std::string stream = stream_in;
  if (stream.size() < 4096) stream.resize(4096, '\0');
  const std::size_t n_stream = (stream.size() + kSector - 1) / kSector;
  // Sectors: stream, directory (1), FAT sectors, DIFAT sectors.
  std::size_t n_fat = 1, n_difat = 0;
  for (;;) {
    std::size_t total = n_stream + 1 + n_fat + n_difat;
    std::size_t need_fat = (total + 127) / 128;
    std::size_t need_difat = need_fat > 109 ? (need_fat - 109 + 126) / 127 : 0;
    if (need_fat == n_fat && need_difat == n_difat) break;
    n_fat = need_fat;
    n_difat = need_difat;
  }
  const std::uint32_t dir_sect = std::uint32_t(n_stream);
  const std::uint32_t fat_first = dir_sect + 1;
  const std::uint32_t difat_first = fat_first + std::uint32_t(n_fat);
  std::vector<std::uint32_t> fat(n_fat * 128, kFree);
  for (std::size_t i = 0; i < n_stream; ++i) fat[i] = i + 1 < n_stream ? std::uint32_t(i + 1) : kEnd;
  fat[dir_sect] = kEnd;
  for (std::size_t i = 0; i < n_fat; ++i) fat[fat_first + i] = kFatSect;
  for (std::size_t i = 0; i < n_difat; ++i) fat[difat_first + i] = kDifSect;

  Bytes h;
  h.u32(0xE011CFD0);
  h.u32(0xE11AB1A1);
  for (int i = 0; i < 16; ++i) h.u8(0);
  h.u16(0x003E);
  h.u16(0x0003);
  h.u16(0xFFFE);
  h.u16(9);
  h.u16(6);
  for (int i = 0; i < 6; ++i) h.u8(0);
  h.u32(0);  // directory sectors (0 in version 3)
  h.u32(std::uint32_t(n_fat));
  h.u32(dir_sect);
  h.u32(0);     // transaction
  h.u32(4096);  // mini stream cutoff
  h.u32(kEnd);  // mini FAT: none
  h.u32(0);
  h.u32(n_difat ? difat_first : kEnd);
  h.u32(std::uint32_t(n_difat));
  for (std::size_t i = 0; i < 109; ++i) h.u32(i < n_fat ? fat_first + std::uint32_t(i) : kFree);

  std::string out = h.b;
  out += stream;
  out.resize(kSector + n_stream * kSector, '\0');
  Bytes d;
  dir_entry(d, "Root Entry", 5, 1, kEnd, 0);
  dir_entry(d, stream_name, 2, kFree, 0, std::uint32_t(stream.size()));
  while (d.size() < kSector) {
    // Unused entries: empty name, type 0, siblings and child "none".
    std::size_t at = d.size();
    while (d.size() < at + 68) d.u8(0);
    d.u32(kFree);
    d.u32(kFree);
    d.u32(kFree);
    while (d.size() < at + 128) d.u8(0);
  }
  out += d.b;
  Bytes f;
  for (std::uint32_t v : fat) f.u32(v);
  out += f.b;
  // DIFAT sectors: 127 FAT sector numbers each, then the next DIFAT sector.
  for (std::size_t k = 0; k < n_difat; ++k) {
    Bytes s;
    for (std::size_t i = 0; i < 127; ++i) {
      std::size_t idx = 109 + k * 127 + i;
      s.u32(idx < n_fat ? fat_first + std::uint32_t(idx) : kFree);
    }
    s.u32(k + 1 < n_difat ? difat_first + std::uint32_t(k + 1) : kEnd);
    out += s.b;
  }
  return out;
}

}  // namespace vt::wb::legacy

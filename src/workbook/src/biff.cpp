// The BIFF8 ("XLS") and BIFF5 ("XL5") workbook streams of one sheet:
// workbook globals (fonts, number formats, cell formats, the sheet entry,
// the shared strings of BIFF8), then the sheet with its cells.
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "legacyformats_internal.h"

namespace vt::wb::legacy {

namespace {

// Writes one record: the constructor puts the type and a zero length, the caller adds the body,
// and the destructor fills in the length. It keeps an offset, not a pointer, so the buffer may
// grow meanwhile. Each Rec must go out of scope before the next record starts, or its length would
// cover that one too.
struct Rec {
  Bytes& out;
  std::size_t at;
  Rec(Bytes& o, unsigned type) : out(o), at(o.size()) {
    out.u16(type);
    out.u16(0);
  }
  ~Rec() {
    // The four header bytes are not counted, so a record with no body, such as the closing 0x000A,
    // gets length 0.
    std::size_t len = out.size() - at - 4;
    out.b[at + 2] = char(len & 0xFF);
    out.b[at + 3] = char((len >> 8) & 0xFF);
  }
};

// Begins a substream: dt is 0x0005 for the globals and 0x0010 for the sheet. The body takes 16
// bytes in BIFF8 and 8 in BIFF5.
void bof(Bytes& o, bool biff8, unsigned dt) {
  Rec r(o, 0x0809);
  o.u16(biff8 ? 0x0600 : 0x0500);
  o.u16(dt);
  o.u16(biff8 ? 0x0DBB : 0x1FD2);
  o.u16(biff8 ? 0x07CC : 0x07CD);
  if (biff8) {
    o.u32(0);
    o.u32(0x00000006);
  }
}

void font(Bytes& o, bool biff8, bool bold) {
  Rec r(o, 0x0031);
  o.u16(200);     // 10 points in twips
  o.u16(0);       // attributes
  o.u16(0x7FFF);  // automatic colour
  o.u16(bold ? 700 : 400);
  o.u16(0);  // no super/subscript
  o.u8(0);   // no underline
  o.u8(2);   // swiss family
  o.u8(0);   // ANSI character set
  o.u8(0);
  const std::string name = "Arial";
  o.u8(unsigned(name.size()));
  if (biff8) o.u8(0);  // 8-bit characters
  o.raw(name);
}

void xf(Bytes& o, bool biff8, unsigned ifmt, bool style) {
  Rec r(o, 0x00E0);
  o.u16(0);  // font 0
  o.u16(ifmt);
  // A style format has no parent (0xFFF) and the style bit set; a cell format is locked and has
  // style format 0 as its parent.
  o.u16(style ? 0xFFF5 : 0x0001);
  if (biff8) {
    o.u8(0x20);  // bottom-aligned
    o.u8(0);
    o.u8(0);
    // 0x04 says that the number format is the cell's own and not taken from the parent style.
    o.u8(style ? 0x00 : (ifmt ? 0x04 : 0x00));
    o.u32(0);
    o.u32(0);
    o.u16(64 | (65 << 7));
  } else {
    o.u8(0x20);
    o.u8(style ? 0x00 : (ifmt ? 0x04 : 0x00));
    o.u32(64 | (65 << 7));  // pattern colours, no pattern, no bottom line
    o.u32(0);               // top, left and right lines
  }
}

// Bytes count as characters here, since the texts are written as 8-bit. `cuts` adds up over cell
// texts and format codes for the final diagnostic.
std::string cut(const std::string& s, std::size_t max, std::size_t& cuts) {
  if (s.size() <= max) return s;
  ++cuts;
  return s.substr(0, max);
}

}  // namespace

Status biff_stream(const Workbook& wb, const Worksheet& ws, bool biff8, std::string& out, std::string* detail) {
  const int max_rows = biff8 ? 65536 : 16384;
  if (auto u = ws.used_range())
    if (u->last_row > max_rows || u->last_col > 256) {
      if (detail) *detail = "the sheet has more rows or columns than the format holds";
      return Status::LimitExceeded;
    }
  // Number formats: one cell format per distinct code.
  std::map<std::string, unsigned> fmt_xf;                 // code -> XF index
  std::vector<std::pair<unsigned, std::string>> formats;  // custom ifmt -> code
  std::vector<unsigned> xf_fmt;                           // per cell XF from 15
  xf_fmt.push_back(0);
  // Fifteen style formats take indices 0 to 14, so the first cell format, for cells without a
  // number format, is 15.
  fmt_xf[""] = 15;
  // Gives the XF index for a style, adding one on first sight of its number format. If the first
  // new code is a custom one, it gets ifmt 164 and XF 16; a second custom code gets 165 and 17.
  // Styles that differ in other ways share one XF.
  auto xf_of = [&](StyleId id) -> unsigned {
    const std::string& code = wb.style(id).number_format;
    auto it = fmt_xf.find(code);
    if (it != fmt_xf.end()) return it->second;
    unsigned ifmt = 0;
    for (int b = 1; b <= 49 && !ifmt; ++b)
      if (builtin_number_format(b) == code) ifmt = unsigned(b);
    if (!ifmt) {
      // Custom formats are numbered from 164, clear of the built-in ones.
      ifmt = 164 + unsigned(formats.size());
      formats.emplace_back(ifmt, code);
    }
    unsigned idx = 15 + unsigned(xf_fmt.size());
    xf_fmt.push_back(ifmt);
    fmt_xf[code] = idx;
    return idx;
  };
  struct C {
    int row, col;
    unsigned xf;
    CellValue v;
  };
  // The cells are collected before anything is written, because the formats and shared strings
  // they need come ahead of the sheet in the stream.
  std::vector<C> cells;
  std::size_t cuts = 0;
  ws.for_each_cell([&](int r, int c, const Cell& cell) {
    CellValue v = cell.value;
    // Cutting comes before the shared strings are gathered, so texts that become equal by it share
    // one entry, and the later lookup by text finds it.
    if (v.type == CellType::Text) v.text = cut(v.text, biff8 ? 32767 : 255, cuts);
    cells.push_back(C{r, c, xf_of(cell.style), std::move(v)});
  });
  // Shared strings (BIFF8).
  std::vector<const std::string*> sst;
  std::map<std::string, std::uint32_t> sst_index;
  std::size_t sst_refs = 0;
  if (biff8)
    for (const C& c : cells)
      if (c.v.type == CellType::Text) {
        ++sst_refs;
        auto [it, added] = sst_index.emplace(c.v.text, std::uint32_t(sst.size()));
        // The table points at the map's keys, which stay put as the map grows. Cells "a", "b", "a"
        // give three references, two strings and the indices 0, 1, 0.
        if (added) sst.push_back(&it->first);
      }

  Bytes g;
  bof(g, biff8, 0x0005);
  {
    Rec r(g, 0x0042);
    g.u16(biff8 ? 1200 : 1252);
  }
  {
    Rec r(g, 0x003D);
    g.u16(0);
    g.u16(0);
    g.u16(0x3A00);
    g.u16(0x2000);
    g.u16(0x0038);
    g.u16(0);
    g.u16(0);
    g.u16(1);
    g.u16(0x0258);
  }
  for (int i = 0; i < 4; ++i) font(g, biff8, false);
  for (const auto& [ifmt, code] : formats) {
    Rec r(g, 0x041E);
    g.u16(ifmt);
    // BIFF5 stores this length in a single byte, so 255 is the most it can hold.
    std::string c = cut(code, 255, cuts);
    if (biff8) {
      g.u16(unsigned(c.size()));
      g.u8(0);
    } else {
      g.u8(unsigned(c.size()));
    }
    g.raw(c);
  }
  for (int i = 0; i < 15; ++i) xf(g, biff8, 0, true);
  // The order must stay that of xf_fmt, since entry i becomes XF 15 + i, the number already stored
  // in the cells.
  for (unsigned ifmt : xf_fmt) xf(g, biff8, ifmt, false);
  {
    Rec r(g, 0x0293);
    g.u16(0x8000);
    g.u8(0);
    g.u8(0xFF);
  }
  std::size_t sheet_pos_at;
  {
    Rec r(g, 0x0085);
    // Remembers where the sheet's stream offset belongs; it is known only once the globals are
    // complete.
    sheet_pos_at = g.size();
    g.u32(0);
    g.u16(0);
    const std::string& name = ws.name();
    g.u8(unsigned(name.size()));
    if (biff8) g.u8(0);
    g.raw(name);
  }
  if (biff8) {
    // SST with CONTINUE records, then EXTSST with one entry per bucket.
    const std::size_t kMax = 8224;
    // The bucket size grows with the table so that there are at most 128 buckets: 1,000 strings
    // give buckets of 8, and 2,000 give 125 buckets of 16.
    const unsigned dsst = std::max<unsigned>(8, unsigned(sst.size() / 128 + 1));
    struct Bucket {
      std::uint32_t ib;
      unsigned off;
    };
    std::vector<Bucket> buckets;
    std::size_t rec_at = g.size();
    // begin and finish do by hand what Rec does by scope, because a record here may have to end in
    // the middle of a string.
    auto begin = [&](unsigned type) {
      rec_at = g.size();
      g.u16(type);
      g.u16(0);
    };
    auto finish = [&] {
      std::size_t len = g.size() - rec_at - 4;
      g.b[rec_at + 2] = char(len & 0xFF);
      g.b[rec_at + 3] = char((len >> 8) & 0xFF);
    };
    auto room = [&] { return kMax - (g.size() - rec_at - 4); };
    begin(0x00FC);
    g.u32(std::uint32_t(sst_refs));
    g.u32(std::uint32_t(sst.size()));
    for (std::size_t i = 0; i < sst.size(); ++i) {
      const std::string& s = *sst[i];
      // The three bytes of length and flags must not be split over two records, and at least one
      // character should follow them.
      if (room() < 4) {
        finish();
        begin(0x003C);
      }
      // Taken after the possible switch to a new record, so both positions belong to the record
      // that holds the string. The second counts from that record's header.
      if (i % dsst == 0) buckets.push_back({std::uint32_t(g.size()), unsigned(g.size() - rec_at)});
      g.u16(unsigned(s.size()));
      g.u8(0);
      std::size_t done = 0;
      while (done < s.size()) {
        std::size_t n = std::min(room(), s.size() - done);
        // A full record is closed and the string goes on in a CONTINUE, which repeats the flag
        // byte. A first string of 10,000 characters puts 8,213 in the SST record, after 8 bytes of
        // counts and 3 of header, and 1,787 in the next.
        if (n == 0) {
          finish();
          begin(0x003C);
          g.u8(0);  // the rest of the string: 8-bit characters
          continue;
        }
        g.raw(s.substr(done, n));
        done += n;
      }
    }
    finish();
    Rec r(g, 0x00FF);
    g.u16(dsst);
    for (const Bucket& b : buckets) {
      g.u32(b.ib);
      g.u16(b.off);
      g.u16(0);
    }
  }
  { Rec r(g, 0x000A); }

  // The sheet.
  Bytes s;
  // The sheet follows the globals directly, so their final size is its offset; nothing may be
  // added to g after this.
  std::uint32_t sheet_pos = std::uint32_t(g.size());
  bof(s, biff8, 0x0010);
  auto used = ws.used_range();
  {
    Rec r(s, 0x0200);
    // The first row and column are zero-based and the last ones are one past the end, so B2:C5
    // gives rows 1 to 5 and columns 1 to 3.
    int r0 = used ? used->first_row - 1 : 0, r1 = used ? used->last_row : 0;
    int c0 = used ? used->first_col - 1 : 0, c1 = used ? used->last_col : 0;
    if (biff8) {
      s.u32(std::uint32_t(r0));
      s.u32(std::uint32_t(r1));
    } else {
      s.u16(unsigned(r0));
      s.u16(unsigned(r1));
    }
    s.u16(unsigned(c0));
    s.u16(unsigned(c1));
    s.u16(0);
  }
  for (const auto& [col, p] : ws.columns()) {
    // The size check above looks at the used range, so column settings beyond 256 can still turn
    // up here. Stopping at the first relies on ascending order.
    if (col > 256) break;
    if (p.width <= 0 && !p.hidden) continue;
    Rec r(s, 0x007D);
    s.u16(unsigned(col - 1));
    s.u16(unsigned(col - 1));
    // Widths are in 1/256 of a character; a hidden column without a width gets 8.43, stored as
    // 2158.
    s.u16(unsigned(std::lround((p.width > 0 ? p.width : 8.43) * 256)));
    s.u16(15);
    s.u16(p.hidden ? 1 : 0);
    s.u16(0);
  }
  for (const C& c : cells) {
    unsigned r = unsigned(c.row - 1), k = unsigned(c.col - 1);
    switch (c.v.type) {
      case CellType::Number: {
        Rec rr(s, 0x0203);
        s.u16(r);
        s.u16(k);
        s.u16(c.xf);
        s.f64(c.v.number);
        break;
      }
      case CellType::Text:
        if (biff8) {
          Rec rr(s, 0x00FD);
          s.u16(r);
          s.u16(k);
          s.u16(c.xf);
          s.u32(sst_index[c.v.text]);
        } else {
          Rec rr(s, 0x0204);
          s.u16(r);
          s.u16(k);
          s.u16(c.xf);
          s.u16(unsigned(c.v.text.size()));
          s.raw(c.v.text);
        }
        break;
      case CellType::Boolean: {
        Rec rr(s, 0x0205);
        s.u16(r);
        s.u16(k);
        s.u16(c.xf);
        s.u8(c.v.boolean ? 1 : 0);
        s.u8(0);
        break;
      }
      case CellType::Error: {
        // An error text not listed below is written as #N/A.
        unsigned code = 0x2A;  // #N/A
        if (c.v.text == "#NULL!") code = 0x00;
        else if (c.v.text == "#DIV/0!") code = 0x07;
        else if (c.v.text == "#VALUE!") code = 0x0F;
        else if (c.v.text == "#REF!") code = 0x17;
        else if (c.v.text == "#NAME?") code = 0x1D;
        else if (c.v.text == "#NUM!") code = 0x24;
        Rec rr(s, 0x0205);
        s.u16(r);
        s.u16(k);
        s.u16(c.xf);
        s.u8(code);
        // The last byte tells the two uses of this record apart: 1 for an error code, 0 for a
        // boolean.
        s.u8(1);
        break;
      }
      case CellType::Empty: {
        // An empty cell is worth a record only for its number format; XF 15 adds nothing.
        if (c.xf == 15) break;
        Rec rr(s, 0x0201);
        s.u16(r);
        s.u16(k);
        s.u16(c.xf);
        break;
      }
    }
  }
  {
    Rec r(s, 0x023E);
    s.u16(0x06B6);
    s.u16(0);
    s.u16(0);
    if (biff8) {
      s.u32(64);
      s.u16(0);
      s.u16(0);
      s.u32(0);
    } else {
      s.u32(0);
    }
  }
  { Rec r(s, 0x000A); }
  g.put_u32_at(sheet_pos_at, sheet_pos);
  out = g.b + s.b;
  // Cut texts do not fail the call: the status stays Ok and only the diagnostic tells of them.
  if (cuts && detail) *detail = std::to_string(cuts) + " texts were cut to the format's length";
  return Status::Ok;
}

}  // namespace vt::wb::legacy

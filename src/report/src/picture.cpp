/*
 * Identifies PNG, GIF, JPEG and TIFF data from its leading structures and decodes it with
 * gdk-pixbuf into 32-bit pixels that cairo can draw. read_picture_header finds type and size
 * without decoding, and decode_picture uses that to refuse a wrong type or too many pixels before
 * the decoder sees any data. The decoder is then held to the announced size, and its rows are
 * converted to premultiplied ARGB.
 */
#include "vt/report/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>

namespace vt::report {
namespace {

// The casts come before the shifts, so a first byte of 0x80 or more does not overflow a signed
// int.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::optional<PictureHeader> png(const unsigned char* b, std::size_t n) {
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 24 bytes cover the signature (8), the chunk length (4), "IHDR" (4), and the width and height
  // (4 each).
  if (n < 24 || std::memcmp(b, sig, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0) return std::nullopt;
  return PictureHeader{"png", be32(b + 16), be32(b + 20)};
}

std::optional<PictureHeader> gif(const unsigned char* b, std::size_t n) {
  if (n < 10 || (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0)) return std::nullopt;
  // Little-endian: the bytes 0x40 0x01 mean 320.
  return PictureHeader{"gif", le16(b + 6), le16(b + 8)};
}

// Walks from marker to marker until the first frame header, which holds the size. Damaged or
// truncated data ends the walk with no result.
std::optional<PictureHeader> jpeg(const unsigned char* b, std::size_t n) {
  if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  std::size_t i = 2;
  while (i + 1 < n) {
    if (b[i] != 0xFF) return std::nullopt;
    const unsigned char m = b[i + 1];
    if (m == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    i += 2;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // markers without a length
    if (m == 0xD9 || m == 0xDA) return std::nullopt;      // end or scan before any frame header
    if (i + 2 > n) return std::nullopt;
    const std::size_t len = be16(b + i);
    if (len < 2) return std::nullopt;
    // C4, C8 and CC lie in the frame range but do not start a frame.
    const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) {
      // Huffman-coded frames only (baseline, extended, progressive): the
      // decoder can spin without end on a damaged arithmetic-coded one, and
      // the lossless and hierarchical kinds it does not decode at all.
      if (m != 0xC0 && m != 0xC1 && m != 0xC2) return std::nullopt;
      if (len < 7 || i + 7 > n) return std::nullopt;
      // From i come the length (2), the precision (1), the height (2) and the width (2), so the
      // height precedes the width.
      return PictureHeader{"jpeg", be16(b + i + 5), be16(b + i + 3)};
    }
    // The length includes its own two bytes, so this lands on the next marker; refusing lengths
    // below 2 above keeps the walk moving forward.
    i += len;
  }
  return std::nullopt;
}

std::optional<PictureHeader> tiff(const unsigned char* b, std::size_t n) {
  if (n < 8) return std::nullopt;
  bool le;
  if (b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) le = true;
  else if (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42) le = false;
  else return std::nullopt;
  // Neither reader checks bounds: callers must first make sure the bytes lie within n.
  auto u16 = [&](std::size_t at) -> std::uint32_t { return le ? le16(b + at) : be16(b + at); };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return le ? (std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
                 (std::uint32_t(b[at + 3]) << 24))
              : be32(b + at);
  };
  const std::size_t ifd = u32(4);
  if (ifd < 8 || ifd + 2 > n) return std::nullopt;
  const std::size_t count = u16(ifd);
  std::int64_t w = 0, h = 0;
  for (std::size_t k = 0; k < count; ++k) {
    // Entries are 12 bytes after a 2-byte count, with tag at 0, type at 2, count at 4 and value at
    // 8. With the directory at 8, entry 3 starts at 8 + 2 + 36 = 46.
    const std::size_t e = ifd + 2 + 12 * k;
    if (e + 12 > n) return std::nullopt;
    const std::uint32_t tag = u16(e), type = u16(e + 2), cnt = u32(e + 4);
    if ((tag != 256 && tag != 257) || cnt != 1) continue;
    std::int64_t v;
    // Type 3 is a 16-bit value in the first two bytes of the field, type 4 a 32-bit one. Tag 256
    // is the width and 257 the height; if one is repeated, the last wins.
    if (type == 3) v = u16(e + 8);
    else if (type == 4) v = u32(e + 8);
    else return std::nullopt;
    (tag == 256 ? w : h) = v;
  }
  if (w <= 0 || h <= 0) return std::nullopt;
  return PictureHeader{"tiff", w, h};
}

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

}  // namespace

// The signatures exclude one another, so at most one parser answers. A size of zero on either side
// counts as no picture.
std::optional<PictureHeader> read_picture_header(std::string_view bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::optional<PictureHeader> h = png(b, n);
  if (!h) h = gif(b, n);
  if (!h) h = jpeg(b, n);
  if (!h) h = tiff(b, n);
  if (h && (h->width <= 0 || h->height <= 0)) return std::nullopt;
  return h;
}

Result<DecodedPicture> decode_picture(std::string_view bytes, std::string_view type, std::int64_t max_pixels) {
  auto header = read_picture_header(bytes);
  if (!header || header->type != type) {
    return Error{kErrPictureKind, "the content is not a " + std::string(type) + " picture"};
  }
  // Limiting each side first keeps the product within 64 bits: 65535 x 65535 is 4294836225.
  if (header->width > 65535 || header->height > 65535 || header->width * header->height > max_pixels) {
    return Error{kErrPictureTooLarge, "the picture has " + std::to_string(header->width) + " x " +
                                          std::to_string(header->height) + " pixels, more than allowed"};
  }
  GError* err = nullptr;
  const std::string t(type);
  std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(gdk_pixbuf_loader_new_with_type(t.c_str(), &err));
  if (!loader) {
    std::string why = err ? err->message : "no decoder";
    if (err) g_error_free(err);
    return Error{kErrPictureDecode, "no " + t + " decoder: " + why};
  }
  // The decoder keeps to the size the header announced.
  struct Expected {
    std::int64_t w, h;
    bool differs = false;
  } expected{header->width, header->height};
  // Runs once the decoder knows the size. On a mismatch it asks for a 1 x 1 result and sets the
  // flag that makes the picture be refused below.
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, gint w, gint h, gpointer user) {
                     auto* e = static_cast<Expected*>(user);
                     if (w != e->w || h != e->h) {
                       e->differs = true;
                       gdk_pixbuf_loader_set_size(l, 1, 1);
                     }
                   }),
                   &expected);
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &err);
  // The loader must be closed even after a failed write. It then gets no error slot, because err
  // already holds the first error and a GError must not be overwritten.
  if (!gdk_pixbuf_loader_close(loader.get(), ok ? &err : nullptr)) ok = false;
  if (!ok || expected.differs) {
    std::string why = expected.differs ? "its size differs from its header" : (err ? err->message : "unknown");
    if (err) g_error_free(err);
    return Error{kErrPictureDecode, "the " + t + " picture cannot be decoded: " + why};
  }
  if (err) g_error_free(err);
  // The loader owns this pixbuf, so the pixels are copied out before the loader goes.
  GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pb || gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pb) != 8) {
    return Error{kErrPictureDecode, "the " + t + " picture cannot be decoded"};
  }
  DecodedPicture out;
  out.width = gdk_pixbuf_get_width(pb);
  out.height = gdk_pixbuf_get_height(pb);
  out.has_alpha = gdk_pixbuf_get_has_alpha(pb);
  const int channels = gdk_pixbuf_get_n_channels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* px = gdk_pixbuf_read_pixels(pb);
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    // Source rows may be padded, so they are found by stride, while the output rows are packed at
    // width pixels.
    const guchar* row = px + static_cast<std::ptrdiff_t>(y) * stride;
    std::uint32_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width);
    for (int x = 0; x < out.width; ++x) {
      const guchar* p = row + static_cast<std::ptrdiff_t>(x) * channels;
      std::uint32_t a = out.has_alpha ? p[3] : 255;
      // cairo expects colour already multiplied by alpha: red 200 at alpha 128 is stored as 100.
      // Without an alpha channel a is 255 and the colours stay unchanged.
      std::uint32_t r = p[0] * a / 255, g = p[1] * a / 255, bl = p[2] * a / 255;
      dst[x] = (a << 24) | (r << 16) | (g << 8) | bl;
    }
  }
  return out;
}

}  // namespace vt::report

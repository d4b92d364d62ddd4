// Pictures for the reports: what kind a picture file really is and how big,
// read from its header without decoding it, and the decoding itself through
// gdk-pixbuf's loader of that one kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/status.h"

namespace vt::report {

struct PictureHeader {
  std::string type;  // "jpeg", "png", "gif", "tiff"
  std::int64_t width = 0, height = 0;
};

// The kind and pixel size from the file's bytes (PNG's IHDR, a JPEG frame
// header, GIF's screen descriptor, the first TIFF directory); nullopt for
// anything else, a truncated header or a size of 0.
std::optional<PictureHeader> read_picture_header(std::string_view bytes);

// A decoded picture: premultiplied ARGB, one 32-bit word per pixel, rows
// top to bottom.
struct DecodedPicture {
  int width = 0, height = 0;
  bool has_alpha = false;
  std::vector<std::uint32_t> pixels;
};

// Error codes of load_picture.
enum PictureError : int {
  kErrPictureUnreadable = 1,  // the file cannot be read
  kErrPictureKind = 2,        // the content is not of the kind the extension names
  kErrPictureTooLarge = 3,    // more pixels than allowed
  kErrPictureDecode = 4,      // the decoder refused the content
};

// Decodes bytes of the given kind ("jpeg", "png", "gif", "tiff") with that
// kind's decoder only, after checking the header: same kind, at most
// max_pixels pixels.
Result<DecodedPicture> decode_picture(std::string_view bytes, std::string_view type, std::int64_t max_pixels);

}  // namespace vt::report

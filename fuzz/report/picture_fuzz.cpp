// Picture files as reports draw them: the header reader on any bytes, then
// the decoder of the kind the header names, under a small pixel cap.
#include <cstdint>
#include <string_view>

#include "vt/report/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto h = vt::report::read_picture_header(bytes);
  if (h) {
    auto d = vt::report::decode_picture(bytes, h->type, 1 << 16);
    if (d && d->pixels.size() != static_cast<std::size_t>(d->width) * static_cast<std::size_t>(d->height)) {
      __builtin_trap();
    }
  }
  return 0;
}

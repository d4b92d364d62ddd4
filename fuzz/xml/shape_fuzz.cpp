// The shape check of received XML: a single-byte document, passed over by
// runs and fed in pieces of any size, gets exactly the verdict (limit and
// line) of the same document in UTF-16, which goes a unit at a time.
// Input: two bytes of limits, one of piece size, then the document.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vt/xml/shape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const vt::xml::ShapeLimits limits{1 + data[0] % 8, 1 + data[1] % 8};
  const std::size_t piece = 1 + data[2] % 32;
  // Two blanks first, so that the document is always taken as single bytes.
  const std::string doc = "  " + std::string(reinterpret_cast<const char*>(data + 3), size - 3);
  vt::xml::ShapeCheck runs(limits);
  for (std::size_t i = 0; i < doc.size(); i += piece) (void)runs.feed(std::string_view(doc).substr(i, piece));
  (void)runs.finish();
  std::string wide = "\xFF\xFE";
  for (char c : doc) {
    wide.push_back(c);
    wide.push_back('\0');
  }
  if (runs.message() != vt::xml::ShapeCheck::check(wide, limits)) __builtin_trap();
  return 0;
}

// Settings text is outside input: any bytes must parse without crashing,
// every error names its line, and no value ever holds a NUL byte (which would
// cut a path or a password short where it is used as a C string).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vt/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vt::Settings s;
  s.use_environment(false);
  s.parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
  if (s.describe().find('\0') != std::string::npos) __builtin_trap();
  for (const auto& e : s.errors())
    if (e.line <= 0) __builtin_trap();
  return 0;
}

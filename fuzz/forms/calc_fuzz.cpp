// Key presses on the calculator: each byte picks a key.  Nothing may crash;
// the display is never empty, and a confirmed result is a finite number
// equal to what the display shows.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vt/forms/calendar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* kKeys[] = {"0", "1", "2", "3", "4", "5",   "6", "7",  "8",  "9",  ".",      "+",
                                "-", "*", "/", "=", "%", "+/-", "C", "CE", "BS", "OK", "CANCEL", "?"};
  constexpr std::size_t n = sizeof kKeys / sizeof kKeys[0];
  vt::forms::QoCalc c;
  for (std::size_t i = 0; i < size && !c.done; ++i) {
    c.press(kKeys[data[i] % n]);
    if (c.display().empty()) __builtin_trap();
  }
  if (c.valid) {
    if (!std::isfinite(c.result)) __builtin_trap();
    if (c.result != std::strtod(c.display().c_str(), nullptr)) __builtin_trap();
  }
  return 0;
}

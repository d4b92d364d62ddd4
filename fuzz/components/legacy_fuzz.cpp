// Data files of the legacy routines and keystroke texts: whatever the bytes,
// the parsers never crash, fill the tables within their limits with the end
// marks in place, keep clock punches inside the period, and never type more
// keys than there are characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vt/components/kelui.h"
#include "vt/components/legacy.h"
#include "vt/context.h"
#include "vt/kernel/containers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vt::ContextScope* scope = [] {
    auto* s = new vt::ContextScope;
    vt::rt().set.rollover = 40;
    // Array errors go to the log, not to a message box.
    vt::set_array_error_handler([](int, const std::string&) { __builtin_trap(); });
    return s;
  }();
  (void)scope;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The field table and the key table, split at the first NUL.
  const auto nul = text.find('\0');
  const std::string_view fields_text = text.substr(0, nul);
  const std::string_view keys_text = nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);
  vt::array keys, fields;
  vt::parse_format_tables(fields_text, keys_text, keys, fields);
  if (keys.tope() > 99 || fields.tope() > 999) __builtin_trap();
  if (!(keys.get(keys.tope() + 1, 1) == vt::Value(0))) __builtin_trap();
  if (!(fields.get(fields.tope() + 1, 1) == vt::Value(0))) __builtin_trap();
  for (int r = 1; r <= fields.tope(); ++r)
    for (int c = 5; c <= 7; ++c)
      if (!fields.get(r, c).is_text()) __builtin_trap();

  const vt::Date from = vt::Date::ymd(2000, 1, 1), to = vt::Date::ymd(2039, 12, 31);
  for (const auto& p : vt::parse_clock_punches(text, from, to))
    if (p.day < from || p.day > to || p.key.size() != 1) __builtin_trap();

  auto keystrokes = vt::parse_keystrokes(text);
  if (keystrokes && keystrokes->size() > size) __builtin_trap();
  (void)vt::literal_value(text);
  (void)vt::literal_number(text);
  return 0;
}

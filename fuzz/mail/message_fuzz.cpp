// Received mail messages: whatever a server hands over is parsed, and the
// names of its attachments made safe, without a crash; a safe name never
// holds a folder, a leading dot or a control character.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vt/mail/message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  auto m = vt::mail::parse_message(in);
  if (!m) return 0;
  for (const auto& a : m->attachments) {
    const std::string n = vt::mail::safe_attachment_name(a.name);
    if (n.empty() || n.front() == '.' || n.find('/') != std::string::npos || n.find('\\') != std::string::npos)
      __builtin_trap();
    for (char c : n)
      if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
  }
  return 0;
}

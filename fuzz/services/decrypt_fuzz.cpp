// Encrypted texts as they come back from files and tables: any text handed
// to QODecrypt in both encodings, with and without the checksum.  A text
// that is not one of ours is refused; nothing else may happen.
#include <cstdint>
#include <string>

#include "vt/services/qoenc.h"
#include "vt/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool configured = [] {
    vt::Settings s;
    s.use_environment(false);
    s.set("crypto.server_key", "fuzzing-server-key-0123456789");
    vt::set_settings(s);
    return true;
  }();
  (void)configured;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* format : {"CHAR_BASE64", "CHAR_HEXA"}) {
    for (bool checksum : {true, false}) {
      vt::services::QoEnc e;
      e.EncodeFormat = format;
      e.UseChecksum = checksum;
      if (e.InitEncrypt("00112233445566778899AABBCCDDEEFF").empty()) __builtin_trap();
      std::string out;
      if (e.QODecrypt(text, out) != -1 && out.empty() && checksum) {
        // Only a forged tag could get here with an empty answer and a checksum.
        __builtin_trap();
      }
    }
  }
  return 0;
}

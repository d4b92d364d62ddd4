// The encryption service: short texts encrypted into Base64 or hexadecimal
// text and back, with an optional 4-character checksum inside.
//
// The cipher is AES-256-GCM (authenticated: a wrong key, a changed byte or a
// cut text is always refused) with a new random 12-byte nonce for every
// text.  The AES key is derived with HKDF-SHA256 from the 32 characters of
// the object's key (their bytes as written), with the server key as salt and
// the fixed label "veltrana qoenc v1" as info.  The encrypted value is
//
//     nonce (12 bytes) || ciphertext (n bytes) || tag (16 bytes)
//
// written as Base64 without line breaks ("CHAR_BASE64") or as upper-case
// hexadecimal ("CHAR_HEXA").  So for n bytes of plain text (the checksum's 4
// characters included) the encrypted text is 28 bytes longer than the plain
// text before encoding:
//
//     Base64        4 * ceil((n + 28) / 3) characters
//     hexadecimal   2 * (n + 28) characters
//
// (encrypted_length() computes it).  A column or field meant to hold
// encrypted text needs that room.  Data encrypted by the cipher library this
// service replaces cannot be read: its values must be encrypted again.
//
// The server key is the setting `crypto.server_key`: required, the same on
// every installation that shares encrypted data, at least 16 characters, and
// never logged or shown.  Without it nothing is encrypted or decrypted: the
// calls fail with a clear message (shown once per process, then logged).
//
// Keys: 32 characters; a new key is 16 random bytes written as 32 upper-case
// hexadecimal digits.  The key belongs to the QoEnc object (InitEncrypt sets
// it); a key of another length is refused, never replaced.
//
// PlainFormat "CHAR_RAW" encrypts the text's bytes as they are; any other
// value encrypts the text as UTF-8 (converted from and back to Latin-1), as
// other systems reading the value expect characters.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vt/status.h"
#include "vt/value.h"

namespace vt::services {

inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kEncryptionOverhead = kNonceBytes + kTagBytes;  // 28
inline constexpr const char* kHkdfInfo = "veltrana qoenc v1";

// The length of the encrypted text of n plain bytes.
constexpr std::size_t encrypted_length(std::size_t n, bool hexadecimal) {
  return hexadecimal ? 2 * (n + kEncryptionOverhead) : 4 * ((n + kEncryptionOverhead + 2) / 3);
}

// The checksum of a text, from 0 to 2^32 - 1: a Fletcher-like sum over
// 64-bit words in four lanes, mixed with the text's length (fast enough to
// cost a small part of the cipher's time; the cipher's tag, not this, is
// what protects the text).
double QOCheckSum(std::string_view text);
// The checksum suffix: the last 4 digits of Hex(251658240 + QOCheckSum(text)).
std::string checksum_suffix(std::string_view text);

class QoEnc : public Object {
 public:
  std::string class_name() const override { return "QoEnc"; }

  std::string EncodeFormat = "CHAR_BASE64";  // or "CHAR_HEXA"
  bool UseChecksum = true;
  std::string PlainFormat = "CHAR_RAW";

  // Sets the key: a trimmed key of 32 characters is used as it is, an empty
  // one is replaced by a new key.  Answers the key in use, or "" when the key
  // has another length or the server key is missing (error() says why).
  std::string InitEncrypt(std::string_view key);
  // The text without its trailing blanks, with the checksum suffix when
  // UseChecksum, encrypted and encoded; "" on failure (error()).
  std::string QOEncrypt(std::string_view text);
  // 0 with the plain text in `out`; -1 with `out` empty when the text is not
  // an encrypted text of this key (wrong key, changed, cut, bad encoding), the
  // decrypted text is shorter than the checksum, or the checksum differs.
  int QODecrypt(std::string_view encoded, std::string& out);

  const std::string& key() const { return key_; }
  const std::string& error() const { return error_; }

 private:
  bool ready();
  std::string key_;
  std::array<unsigned char, 32> aes_key_{};
  bool has_key_ = false;
  std::string error_;
};

// A new key (InitEncrypt with an empty key); "" without a server key.
std::string getEncryptionKey();
// The text encrypted under the key as Base64, no checksum, raw text; "" when
// the key is not 32 characters or the server key is missing.
std::string encrypt64(std::string_view text, std::string_view key);
// The plain text, or "" when decryption fails.
std::string decrypt64(std::string_view text, std::string_view key);

// ---- The pieces, for interoperability tests and tools -------------------------

// HKDF-SHA256 (RFC 5869) of the key's characters with the server key as
// salt and kHkdfInfo as info, 32 bytes.
Result<std::array<unsigned char, 32>> derive_key(std::string_view key, std::string_view server_key);
// AES-256-GCM with the given 12-byte nonce: nonce || ciphertext || tag.
Result<std::string> seal(const std::array<unsigned char, 32>& key, std::string_view nonce, std::string_view plain);
// The plain bytes of nonce || ciphertext || tag, or an Error when the tag
// does not verify.
Result<std::string> open_sealed(const std::array<unsigned char, 32>& key, std::string_view sealed);

// Base64 without line breaks, and its strict reading (nullopt on a
// character outside the alphabet, a wrong length or wrong padding).
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);
// Upper-case hexadecimal, and its reading (either case).
std::string hex_encode(std::string_view bytes);
std::optional<std::string> hex_decode(std::string_view text);

}  // namespace vt::services

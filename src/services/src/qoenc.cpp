#include "vt/services/qoenc.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <atomic>
#include <memory>

#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/services/numbase.h"
#include "vt/settings.h"
#include "vt/ui.h"

namespace vt::services {
namespace {

constexpr std::size_t kMinServerKey = 16;

std::atomic<bool> g_told{false};

// The configuration fault, shown once to the user and logged every time.
std::string no_server_key(std::string_view why) {
  std::string msg = "Encryption is not available: " + std::string(why);
  log::error("encryption: " + msg);
  if (!g_told.exchange(true)) {
    ui::MessageBox box = ui::MessageBox::from_type(
        "El cifrado no est\xE1 disponible: falta el valor crypto.server_key en la configuraci\xF3n (" +
            std::string(why) + ").",
        48, "KEL");
    (void)ui::current().message_box(box);
  }
  return msg;
}

std::optional<std::string> server_key(std::string* error) {
  auto k = settings().get("crypto.server_key");
  if (!k || k->empty()) {
    *error = no_server_key("the setting crypto.server_key is missing");
    return std::nullopt;
  }
  if (k->size() < kMinServerKey) {
    *error = no_server_key("the setting crypto.server_key is shorter than 16 characters");
    return std::nullopt;
  }
  return k;
}

struct CipherCtx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

const std::uint32_t* crc_table() {
  static std::uint32_t t[256];
  static const bool made = [] {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return true;
  }();
  (void)made;
  return t;
}

}  // namespace

double QOCheckSum(std::string_view text) {
  const std::uint32_t* t = crc_table();
  std::uint32_t c = 0xFFFFFFFFu;
  for (char ch : text) c = t[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
  return static_cast<double>(c ^ 0xFFFFFFFFu);
}

std::string checksum_suffix(std::string_view text) {
  auto h = Hex(251658240.0 + QOCheckSum(text));
  const std::string digits = h ? *h : std::string();
  return digits.size() >= 4 ? digits.substr(digits.size() - 4) : padl(digits, 4, '0');
}

std::string base64_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alpha =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    const bool pad = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
    if (!alpha && !pad) return std::nullopt;
  }
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t len = static_cast<std::size_t>(n);
  if (!text.empty() && text.back() == '=') --len;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --len;
  out.resize(len);
  return out;
}

std::string hex_encode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto u = static_cast<unsigned char>(ch);
    out += kDigits[u >> 4];
    out += kDigits[u & 15];
  }
  return out;
}

std::optional<std::string> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out(text.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<char>((hi << 4) | lo);
  }
  return out;
}

Result<std::array<unsigned char, 32>> derive_key(std::string_view key, std::string_view server_key) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (!kdf) return Error{1, "HKDF is not available"};
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  if (!ctx) return Error{1, "HKDF is not available"};
  std::string ikm(key), salt(server_key), info(kHkdfInfo);
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
      OSSL_PARAM_construct_end(),
  };
  std::array<unsigned char, 32> out{};
  const int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params);
  EVP_KDF_CTX_free(ctx);
  OPENSSL_cleanse(ikm.data(), ikm.size());
  OPENSSL_cleanse(salt.data(), salt.size());
  if (ok != 1) return Error{1, "the key derivation failed"};
  return out;
}

Result<std::string> seal(const std::array<unsigned char, 32>& key, std::string_view nonce, std::string_view plain) {
  if (nonce.size() != kNonceBytes) return Error{1, "the nonce must be 12 bytes"};
  CipherCtx c;
  std::string out(nonce);
  out.resize(kNonceBytes + plain.size() + kTagBytes);
  auto* dst = reinterpret_cast<unsigned char*>(out.data()) + kNonceBytes;
  int len = 0, fin = 0;
  if (!c.p || EVP_EncryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_EncryptInit_ex(c.p, nullptr, nullptr, key.data(), reinterpret_cast<const unsigned char*>(nonce.data())) !=
          1 ||
      EVP_EncryptUpdate(c.p, dst, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.p, dst + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), dst + plain.size()) != 1) {
    return Error{1, "the cipher failed"};
  }
  return out;
}

Result<std::string> open_sealed(const std::array<unsigned char, 32>& key, std::string_view sealed) {
  if (sealed.size() < kEncryptionOverhead) return Error{1, "too short to be an encrypted text"};
  const std::size_t n = sealed.size() - kEncryptionOverhead;
  const auto* src = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string out(n, '\0');
  std::array<unsigned char, kTagBytes> tag{};
  std::copy(src + kNonceBytes + n, src + sealed.size(), tag.begin());
  CipherCtx c;
  int len = 0, fin = 0;
  if (!c.p || EVP_DecryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_DecryptInit_ex(c.p, nullptr, nullptr, key.data(), src) != 1 ||
      EVP_DecryptUpdate(c.p, reinterpret_cast<unsigned char*>(out.data()), &len, src + kNonceBytes,
                        static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(c.p, reinterpret_cast<unsigned char*>(out.data()) + len, &fin) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    return Error{2, "the text was not encrypted with this key, or it was changed"};
  }
  return out;
}

std::string QoEnc::InitEncrypt(std::string_view key_in) {
  has_key_ = false;
  error_.clear();
  std::string key = alltrim(key_in);
  if (key.empty()) {
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) {
      error_ = "no random bytes for a new key";
      log::error("encryption: " + error_);
      return "";
    }
    key = hex_encode(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
    OPENSSL_cleanse(raw, sizeof raw);
  } else if (key.size() != 32) {
    error_ = "a key must have 32 characters (it has " + std::to_string(key.size()) + ")";
    log::error("encryption: " + error_);
    key_.clear();
    return "";
  }
  auto server = server_key(&error_);
  if (!server) {
    key_.clear();
    return "";
  }
  auto derived = derive_key(key, *server);
  OPENSSL_cleanse(server->data(), server->size());
  if (!derived) {
    error_ = derived.error().message;
    log::error("encryption: " + error_);
    key_.clear();
    return "";
  }
  aes_key_ = *derived;
  key_ = key;
  has_key_ = true;
  return key_;
}

bool QoEnc::ready() {
  if (has_key_) return true;
  if (error_.empty()) error_ = "no key: InitEncrypt was not called";
  return false;
}

std::string QoEnc::QOEncrypt(std::string_view text) {
  if (!ready()) return "";
  std::string plain = rtrim(text);
  if (UseChecksum) plain += checksum_suffix(plain);
  if (PlainFormat != "CHAR_RAW") plain = latin1_to_utf8(plain);
  unsigned char nonce[kNonceBytes];
  if (RAND_bytes(nonce, sizeof nonce) != 1) {
    error_ = "no random bytes for the nonce";
    log::error("encryption: " + error_);
    return "";
  }
  auto sealed = seal(aes_key_, std::string_view(reinterpret_cast<const char*>(nonce), sizeof nonce), plain);
  OPENSSL_cleanse(plain.data(), plain.size());
  if (!sealed) {
    error_ = sealed.error().message;
    return "";
  }
  return EncodeFormat == "CHAR_HEXA" ? hex_encode(*sealed) : base64_encode(*sealed);
}

int QoEnc::QODecrypt(std::string_view encoded, std::string& out) {
  out.clear();
  if (!ready()) return -1;
  const std::string t = alltrim(encoded);
  auto bytes = EncodeFormat == "CHAR_HEXA" ? hex_decode(t) : base64_decode(t);
  if (!bytes) {
    error_ = "not an encrypted text (its encoding is broken)";
    return -1;
  }
  auto plain = open_sealed(aes_key_, *bytes);
  if (!plain) {
    error_ = plain.error().message;
    return -1;
  }
  std::string text = std::move(*plain);
  if (PlainFormat != "CHAR_RAW") {
    auto latin = utf8_to_latin1(text);
    OPENSSL_cleanse(text.data(), text.size());
    if (!latin) {
      error_ = "the decrypted text is not UTF-8 text";
      return -1;
    }
    text = std::move(*latin);
  }
  text = rtrim(text);
  if (UseChecksum) {
    if (text.size() < 4) {
      error_ = "the decrypted text is shorter than its checksum";
      return -1;
    }
    const std::string rest = text.substr(0, text.size() - 4);
    if (checksum_suffix(rest) != text.substr(text.size() - 4)) {
      error_ = "the checksum does not match";
      return -1;
    }
    out = rest;
    return 0;
  }
  out = std::move(text);
  return 0;
}

std::string getEncryptionKey() {
  QoEnc e;
  return e.InitEncrypt("");
}

namespace {
QoEnc plain_base64() {
  QoEnc e;
  e.EncodeFormat = "CHAR_BASE64";
  e.UseChecksum = false;
  e.PlainFormat = "CHAR_RAW";
  return e;
}
}  // namespace

std::string encrypt64(std::string_view text, std::string_view key) {
  QoEnc e = plain_base64();
  if (alltrim(key).size() != 32) {
    log::error("encryption: encrypt64 needs a key of 32 characters; nothing is encrypted");
    return "";
  }
  if (e.InitEncrypt(key).empty()) return "";
  return e.QOEncrypt(text);
}

std::string decrypt64(std::string_view text, std::string_view key) {
  QoEnc e = plain_base64();
  if (alltrim(key).size() != 32) {
    log::error("encryption: decrypt64 needs a key of 32 characters");
    return "";
  }
  if (e.InitEncrypt(key).empty()) return "";
  std::string out;
  return e.QODecrypt(text, out) == 0 ? out : std::string();
}

}  // namespace vt::services

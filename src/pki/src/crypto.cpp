#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "internal.h"

namespace vt::pki {

using detail::fail;

namespace {

// Fetched once: implicit fetches on every call cost more than hashing a
// small document.
const EVP_MD* md_sha1() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return md;
}

const EVP_CIPHER* cipher_tdes_cbc() {
  static EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "DES-EDE3-CBC", nullptr);
  return c;
}

}  // namespace

std::string sha1(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!md_sha1() || EVP_Digest(data.data(), data.size(), out, &len, md_sha1(), nullptr) != 1) {
    detail::clear_openssl_errors();
    return {};
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

Result<std::string> sign_rsa_sha1(const PrivateKey& key, std::string_view data) {
  if (key.empty()) return fail(kErrInput, "No private key");
  detail::KeyHolder& h = *key.h_;
  if (!h.sign_ctx) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, h.pkey, nullptr);
    if (!ctx || EVP_PKEY_sign_init(ctx) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx, md_sha1()) != 1) {
      EVP_PKEY_CTX_free(ctx);
      return fail(kErrCrypto, "Cannot prepare the RSA signature");
    }
    h.sign_ctx = ctx;
  }
  const std::string digest = sha1(data);
  if (digest.size() != 20) return fail(kErrCrypto, "SHA-1 failed");
  std::string sig(static_cast<std::size_t>(EVP_PKEY_get_size(h.pkey)), '\0');
  std::size_t len = sig.size();
  if (EVP_PKEY_sign(h.sign_ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                    reinterpret_cast<const unsigned char*>(digest.data()), digest.size()) != 1) {
    return fail(kErrCrypto, "RSA signature failed");
  }
  sig.resize(len);
  return sig;
}

bool verify_rsa_sha1(const PublicKey& key, std::string_view data, std::string_view signature) {
  if (key.empty()) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, md_sha1(), nullptr, key.native()) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  detail::clear_openssl_errors();
  return ok;
}

namespace {

Result<std::string> rsa_pkcs1(EVP_PKEY* k, std::string_view data, bool encrypt) {
  if (!k) return fail(kErrInput, "No key");
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, k, nullptr);
  const bool init = ctx && (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1;
  if (!init) {
    EVP_PKEY_CTX_free(ctx);
    return fail(kErrCrypto, "Cannot prepare the RSA operation");
  }
  std::string out(static_cast<std::size_t>(EVP_PKEY_get_size(k)), '\0');
  std::size_t len = out.size();
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  const int rc =
      encrypt ? EVP_PKEY_encrypt(ctx, o, &len, in, data.size()) : EVP_PKEY_decrypt(ctx, o, &len, in, data.size());
  EVP_PKEY_CTX_free(ctx);
  if (rc != 1) return fail(kErrCrypto, encrypt ? "RSA encryption failed" : "RSA decryption failed");
  out.resize(len);
  return out;
}

Result<std::string> tdes(std::string_view key, std::string_view iv, std::string_view data, bool encrypt) {
  if (key.size() != 24 || iv.size() != 8) return fail(kErrInput, "Triple-DES needs a 24-byte key and an 8-byte vector");
  if (data.size() % 8) return fail(kErrInput, "Triple-DES data must be a multiple of 8 bytes");
  if (!cipher_tdes_cbc()) return fail(kErrCrypto, "Triple-DES is not available");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(data.size() + 8, '\0');
  int len1 = 0, len2 = 0;
  const bool ok =
      ctx &&
      EVP_CipherInit_ex2(ctx, cipher_tdes_cbc(), reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0, nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len1,
                       reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) == 1 &&
      EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len1, &len2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return fail(kErrCrypto, "Triple-DES failed");
  out.resize(static_cast<std::size_t>(len1) + static_cast<std::size_t>(len2));
  return out;
}

}  // namespace

Result<std::string> encrypt_rsa_pkcs1(const PublicKey& key, std::string_view data) {
  return rsa_pkcs1(key.native(), data, true);
}

Result<std::string> decrypt_rsa_pkcs1(const PrivateKey& key, std::string_view data) {
  return rsa_pkcs1(key.native(), data, false);
}

Result<std::string> tdes_cbc_encrypt(std::string_view key24, std::string_view iv8, std::string_view data) {
  return tdes(key24, iv8, data, true);
}

Result<std::string> tdes_cbc_decrypt(std::string_view key24, std::string_view iv8, std::string_view data) {
  return tdes(key24, iv8, data, false);
}

Result<std::string> random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (n && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return fail(kErrCrypto, "No random bytes available");
  }
  return out;
}

}  // namespace vt::pki

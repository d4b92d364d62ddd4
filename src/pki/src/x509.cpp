#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "internal.h"
#include "vt/latin1.h"
#include "vt/pki/codec.h"

namespace vt::pki {

namespace detail {
namespace {
thread_local std::string g_last_error;
}

void clear_openssl_errors() { ERR_clear_error(); }

Error fail(int code, std::string_view what) {
  std::string msg(what);
  const unsigned long e = ERR_peek_error();
  if (e != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    msg += " (";
    msg += buf;
    msg += ")";
  }
  ERR_clear_error();
  g_last_error = msg;
  return Error{code, msg};
}

std::string& last_error_ref() { return g_last_error; }
}  // namespace detail

using detail::fail;
using detail::KeyHolder;

std::string last_error() { return detail::last_error_ref(); }

std::string error_lookup(int code) {
  switch (code) {
    case 0: return "OK";
    case kErrFile: return "Cannot read file";
    case kErrFormat: return "Invalid or unsupported format";
    case kErrPassword: return "Invalid password";
    case kErrKeyMismatch: return "Private key does not match the certificate";
    case kErrNotRsa: return "Not an RSA key";
    case kErrCrypto: return "Cryptographic operation failed";
    case kErrInput: return "Invalid input length";
    default: return "Unknown error";
  }
}

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail(kErrFile, "Cannot open file '" + path + "'");
  std::string out;
  char buf[16384];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (out.size() + n > max_bytes) {
      std::fclose(f);
      return fail(kErrFile, "File too large: '" + path + "'");
    }
    out.append(buf, n);
  }
  const bool err = std::ferror(f) != 0;
  std::fclose(f);
  if (err) return fail(kErrFile, "Cannot read file '" + path + "'");
  return out;
}

// ---- Keys -----------------------------------------------------------------

namespace {

std::shared_ptr<KeyHolder> hold(EVP_PKEY* k) { return std::make_shared<KeyHolder>(k); }

int key_bits(const std::shared_ptr<KeyHolder>& h) { return h ? EVP_PKEY_get_bits(h->pkey) : 0; }

std::string bn_param(EVP_PKEY* k, const char* name) {
  BIGNUM* bn = nullptr;
  if (!EVP_PKEY_get_bn_param(k, name, &bn)) return {};
  std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  BN_free(bn);
  return out;
}

// Keeps only RSA keys.
Result<std::shared_ptr<KeyHolder>> rsa_only(EVP_PKEY* k) {
  if (!k) return fail(kErrFormat, "No key");
  if (!EVP_PKEY_is_a(k, "RSA")) {
    EVP_PKEY_free(k);
    return fail(kErrNotRsa, "The key is not an RSA key");
  }
  return hold(k);
}

}  // namespace

int PublicKey::bits() const { return key_bits(h_); }
int PublicKey::bytes() const { return h_ ? EVP_PKEY_get_size(h_->pkey) : 0; }
evp_pkey_st* PublicKey::native() const { return h_ ? h_->pkey : nullptr; }

std::string PublicKey::rsa_key_value_xml() const {
  if (!h_) return {};
  const std::string n = bn_param(h_->pkey, OSSL_PKEY_PARAM_RSA_N);
  const std::string e = bn_param(h_->pkey, OSSL_PKEY_PARAM_RSA_E);
  if (n.empty() || e.empty()) return {};
  return "<RSAKeyValue><Modulus>" + base64_encode(n) + "</Modulus><Exponent>" + base64_encode(e) +
         "</Exponent></RSAKeyValue>";
}

int PrivateKey::bits() const { return key_bits(h_); }
int PrivateKey::bytes() const { return h_ ? EVP_PKEY_get_size(h_->pkey) : 0; }
evp_pkey_st* PrivateKey::native() const { return h_ ? h_->pkey : nullptr; }

PublicKey PrivateKey::public_key() const {
  PublicKey p;
  if (!h_) return p;
  // Re-encode the public half only, so that the copy carries no secret.
  unsigned char* der = nullptr;
  const int len = i2d_PUBKEY(h_->pkey, &der);
  if (len <= 0) return p;
  const unsigned char* q = der;
  EVP_PKEY* pub = d2i_PUBKEY(nullptr, &q, len);
  OPENSSL_free(der);
  if (pub) p.h_ = hold(pub);
  return p;
}

namespace {

// Latin-1 password -> the UTF-8 bytes the PKCS #12 and PEM code expect
// (their characters are the same).
struct Password {
  std::string utf8;
  explicit Password(std::string_view latin1) : utf8(latin1_to_utf8(latin1)) {}
  ~Password() { OPENSSL_cleanse(utf8.data(), utf8.size()); }
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;
};

int pem_password_cb(char* buf, int size, int /*rwflag*/, void* u) {
  const auto* pw = static_cast<const Password*>(u);
  if (!pw || pw->utf8.size() > static_cast<std::size_t>(size)) return -1;
  std::memcpy(buf, pw->utf8.data(), pw->utf8.size());
  return static_cast<int>(pw->utf8.size());
}

}  // namespace

Result<PrivateKey> read_private_key_file(const std::string& path, std::string_view password) {
  auto data = read_file(path, 1u << 20);
  if (!data) return data.error();
  const Password pw(password);
  EVP_PKEY* k = nullptr;
  {
    BIO* bio = BIO_new_mem_buf(data->data(), static_cast<int>(data->size()));
    k = PEM_read_bio_PrivateKey(bio, nullptr, pem_password_cb, const_cast<Password*>(&pw));
    BIO_free(bio);
  }
  if (!k) {
    const unsigned long e = ERR_peek_last_error();
    const bool bad_pass = ERR_GET_REASON(e) == PEM_R_BAD_DECRYPT || ERR_GET_REASON(e) == EVP_R_BAD_DECRYPT;
    detail::clear_openssl_errors();
    if (bad_pass) return fail(kErrPassword, "Invalid password for key file '" + path + "'");
    // DER: PKCS #8 encrypted, then plain.
    const auto* p = reinterpret_cast<const unsigned char*>(data->data());
    X509_SIG* p8e = d2i_X509_SIG(nullptr, &p, static_cast<long>(data->size()));
    if (p8e) {
      PKCS8_PRIV_KEY_INFO* p8 = PKCS8_decrypt(p8e, pw.utf8.c_str(), static_cast<int>(pw.utf8.size()));
      X509_SIG_free(p8e);
      if (!p8) return fail(kErrPassword, "Invalid password for key file '" + path + "'");
      k = EVP_PKCS82PKEY(p8);
      PKCS8_PRIV_KEY_INFO_free(p8);
    } else {
      p = reinterpret_cast<const unsigned char*>(data->data());
      k = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(data->size()));
    }
  }
  if (!k) return fail(kErrFormat, "Not a private key file: '" + path + "'");
  auto h = rsa_only(k);
  if (!h) return h.error();
  PrivateKey out;
  out.h_ = *h;
  return out;
}

Result<PublicKey> read_public_key_file(const std::string& path) {
  auto data = read_file(path, 1u << 20);
  if (!data) return data.error();
  BIO* bio = BIO_new_mem_buf(data->data(), static_cast<int>(data->size()));
  EVP_PKEY* k = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  if (!k) {
    // The traditional "RSA PUBLIC KEY" form.
    detail::clear_openssl_errors();
    BIO_free(bio);
    bio = BIO_new_mem_buf(data->data(), static_cast<int>(data->size()));
    OSSL_DECODER_CTX* dctx =
        OSSL_DECODER_CTX_new_for_pkey(&k, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
    if (dctx) (void)OSSL_DECODER_from_bio(dctx, bio);
    OSSL_DECODER_CTX_free(dctx);
  }
  BIO_free(bio);
  detail::clear_openssl_errors();
  if (!k) {
    const auto* p = reinterpret_cast<const unsigned char*>(data->data());
    k = d2i_PUBKEY(nullptr, &p, static_cast<long>(data->size()));
  }
  if (!k) return fail(kErrFormat, "Not a public key file: '" + path + "'");
  auto h = rsa_only(k);
  if (!h) return h.error();
  PublicKey out;
  out.h_ = *h;
  return out;
}

// ---- Certificates -----------------------------------------------------------

Certificate::Certificate(x509_st* adopted) : x_(adopted, X509_free) {}

Result<Certificate> Certificate::from_text(std::string_view data) {
  X509* x = nullptr;
  if (data.find("-----BEGIN") != std::string_view::npos) {
    BIO* bio = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
  } else {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    x = d2i_X509(nullptr, &p, static_cast<long>(data.size()));
    if (x && p != reinterpret_cast<const unsigned char*>(data.data()) + data.size()) {
      X509_free(x);  // trailing bytes: not a DER certificate alone
      x = nullptr;
    }
    if (!x) {
      detail::clear_openssl_errors();
      if (auto der = base64_decode(data); der && !der->empty()) {
        p = reinterpret_cast<const unsigned char*>(der->data());
        x = d2i_X509(nullptr, &p, static_cast<long>(der->size()));
      }
    }
  }
  if (!x) return fail(kErrFormat, "Not a certificate");
  detail::clear_openssl_errors();
  Certificate c(x);
  // A certificate whose encoding does not come back as itself (a malformed
  // field the parser let through and writes out differently) would be sent
  // on, embedded in signatures, as bytes that no one can read: refused.
  const std::string der = c.der();
  const auto* q = reinterpret_cast<const unsigned char*>(der.data());
  X509* again = der.empty() ? nullptr : d2i_X509(nullptr, &q, static_cast<long>(der.size()));
  const bool same = again && Certificate(again).der() == der;
  detail::clear_openssl_errors();
  if (!same) return fail(kErrFormat, "Not a certificate: its encoding cannot be read back");
  return c;
}

Result<Certificate> Certificate::load_file(const std::string& path) {
  auto data = read_file(path, 1u << 20);
  if (!data) return data.error();
  auto c = from_text(*data);
  if (!c) return fail(kErrFormat, "Not a certificate file: '" + path + "'");
  return c;
}

std::string Certificate::der() const {
  if (!x_) return {};
  unsigned char* buf = nullptr;
  const int len = i2d_X509(x_.get(), &buf);
  if (len <= 0) return {};
  std::string out(reinterpret_cast<char*>(buf), static_cast<std::size_t>(len));
  OPENSSL_free(buf);
  return out;
}

std::string Certificate::base64() const { return base64_encode(der()); }

std::string Certificate::pem() const {
  const std::string b64 = base64();
  if (b64.empty()) return {};
  std::string out = "-----BEGIN CERTIFICATE-----\n";
  for (std::size_t i = 0; i < b64.size(); i += 64) {
    out.append(b64, i, 64);
    out.push_back('\n');
  }
  out += "-----END CERTIFICATE-----\n";
  return out;
}

std::string Certificate::serial_decimal() const {
  if (!x_) return {};
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x_.get()), nullptr);
  if (!bn) return {};
  char* dec = BN_bn2dec(bn);
  BN_free(bn);
  if (!dec) return {};
  std::string out(dec);
  OPENSSL_free(dec);
  return out;
}

namespace {

std::string name_text(const X509_NAME* name) {
  if (!name) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  // RFC 2253 / 4514 form, with characters as UTF-8 rather than escaped.
  const unsigned long flags = XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB;
  std::string out;
  if (X509_NAME_print_ex(bio, name, 0, flags) >= 0) {
    char* p = nullptr;
    const long n = BIO_get_mem_data(bio, &p);
    if (n > 0) out.assign(p, static_cast<std::size_t>(n));
  }
  BIO_free(bio);
  return out;
}

std::time_t asn1_to_time(const ASN1_TIME* t) {
  struct tm tm {};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  return timegm(&tm);
}

std::string iso_utc(std::time_t t) {
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

std::string Certificate::issuer_name() const { return x_ ? name_text(X509_get_issuer_name(x_.get())) : ""; }
std::string Certificate::subject_name() const { return x_ ? name_text(X509_get_subject_name(x_.get())) : ""; }
std::time_t Certificate::not_before() const { return x_ ? asn1_to_time(X509_get0_notBefore(x_.get())) : 0; }
std::time_t Certificate::not_after() const { return x_ ? asn1_to_time(X509_get0_notAfter(x_.get())) : 0; }
std::string Certificate::not_before_text() const { return x_ ? iso_utc(not_before()) : ""; }
std::string Certificate::not_after_text() const { return x_ ? iso_utc(not_after()) : ""; }

PublicKey Certificate::public_key() const {
  PublicKey p;
  if (!x_) return p;
  EVP_PKEY* k = X509_get_pubkey(x_.get());
  if (!k) {
    detail::clear_openssl_errors();
    return p;
  }
  if (!EVP_PKEY_is_a(k, "RSA")) {
    EVP_PKEY_free(k);
    return p;
  }
  p.h_ = hold(k);
  return p;
}

bool key_matches(const Certificate& cert, const PrivateKey& key) {
  if (cert.empty() || key.empty()) return false;
  const bool ok = X509_check_private_key(cert.native(), key.native()) == 1;
  detail::clear_openssl_errors();
  return ok;
}

// ---- PKCS #12 -------------------------------------------------------------

namespace {
std::mutex g_provider_mu;
bool g_legacy_loaded = false;

// The providers loaded here, unloaded when the process ends (before the
// library's own clean-up, which runs after every static object is gone).
struct LoadedProviders {
  OSSL_PROVIDER* def = nullptr;
  OSSL_PROVIDER* legacy = nullptr;
  ~LoadedProviders() {
    if (legacy) OSSL_PROVIDER_unload(legacy);
    if (def) OSSL_PROVIDER_unload(def);
  }
};

// Loads the legacy provider (and the default one explicitly, so that it stays
// available beside it).  Answers whether the legacy provider is now loaded.
bool load_legacy_provider() {
  std::lock_guard lk(g_provider_mu);
  if (g_legacy_loaded) return true;
  static LoadedProviders loaded;
  loaded.def = OSSL_PROVIDER_load(nullptr, "default");
  loaded.legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  g_legacy_loaded = loaded.legacy != nullptr;
  detail::clear_openssl_errors();
  return g_legacy_loaded;
}

// Whether the last failure was a cipher or digest that no loaded provider offers.
bool last_error_unsupported() {
  const unsigned long e = ERR_peek_last_error();
  const int r = ERR_GET_REASON(e);
  return r == ERR_R_UNSUPPORTED || r == EVP_R_UNSUPPORTED_ALGORITHM || r == ERR_R_FETCH_FAILED ||
         r == EVP_R_UNSUPPORTED_CIPHER;
}
}  // namespace

bool legacy_provider_loaded() {
  std::lock_guard lk(g_provider_mu);
  return g_legacy_loaded;
}

struct Pkcs12Reader {
  static Result<Pkcs12> read(std::string_view der, std::string_view password) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
    if (!p12) return fail(kErrFormat, "Not a PKCS #12 file");
    const Password pw(password);
    // The integrity MAC tells a wrong password from a cipher the provider
    // does not offer.  An empty password may be stored as none at all.
    bool mac_verified = false;
    if (PKCS12_mac_present(p12)) {
      bool mac_ok = PKCS12_verify_mac(p12, pw.utf8.c_str(), static_cast<int>(pw.utf8.size())) == 1;
      if (!mac_ok && pw.utf8.empty()) mac_ok = PKCS12_verify_mac(p12, nullptr, 0) == 1;
      if (!mac_ok) {
        const bool unsupported = last_error_unsupported();
        detail::clear_openssl_errors();
        if (!(unsupported && !legacy_provider_loaded() && load_legacy_provider() &&
              PKCS12_verify_mac(p12, pw.utf8.c_str(), static_cast<int>(pw.utf8.size())) == 1)) {
          PKCS12_free(p12);
          return fail(kErrPassword, "Invalid password");
        }
      }
      mac_verified = true;
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    int ok = PKCS12_parse(p12, pw.utf8.c_str(), &key, &cert, &ca);
    if (!ok && !legacy_provider_loaded() && last_error_unsupported()) {
      // Old files: RC2 or other ciphers that only the legacy provider has.
      detail::clear_openssl_errors();
      if (load_legacy_provider()) ok = PKCS12_parse(p12, pw.utf8.c_str(), &key, &cert, &ca);
    }
    if (!ok && pw.utf8.size() != password.size()) {
      // Ciphers of PKCS #5 v2 take the password as bytes: some tools wrote
      // the application's single-byte text rather than its UTF-8 form.
      detail::clear_openssl_errors();
      std::string raw(password);
      ok = PKCS12_parse(p12, raw.c_str(), &key, &cert, &ca);
      OPENSSL_cleanse(raw.data(), raw.size());
    }
    PKCS12_free(p12);
    // Without a MAC a wrong password only shows here.
    if (!ok) return fail(mac_verified ? kErrFormat : kErrPassword, "Cannot read the PKCS #12 file");
    Pkcs12 out;
    if (ca) {
      for (int i = 0; i < sk_X509_num(ca); ++i) out.chain.push_back(Certificate(sk_X509_value(ca, i)));
      sk_X509_free(ca);  // the certificates now belong to `out`
    }
    if (!key) {
      X509_free(cert);
      return fail(kErrFormat, "The PKCS #12 file holds no private key");
    }
    auto h = rsa_only(key);
    if (!h) {
      X509_free(cert);
      return h.error();
    }
    out.key.h_ = *h;
    if (cert) {
      out.certificate = Certificate(cert);
      if (!key_matches(out.certificate, out.key)) return fail(kErrKeyMismatch, "The certificate is not the key's");
    }
    detail::clear_openssl_errors();
    return out;
  }
};

Result<Pkcs12> read_pkcs12(std::string_view der, std::string_view password) {
  return Pkcs12Reader::read(der, password);
}

Result<Pkcs12> read_pkcs12_file(const std::string& path, std::string_view password) {
  auto data = read_file(path, 4u << 20);
  if (!data) return data.error();
  return read_pkcs12(*data, password);
}

}  // namespace vt::pki

// Certificates, keys and the cryptographic operations of the run time's
// electronic invoicing: X.509 certificates (PEM, DER or bare Base64), RSA
// keys from PKCS #12 files and PEM files, RSA PKCS #1 version 1.5 signatures
// with SHA-1 (the tax authority's protocol), RSA PKCS #1 version 1.5 key
// transport, triple-DES in CBC mode, SHA-1, and random bytes.
//
// Everything returns a status (Result / bool); nothing throws.  The message of
// the last failure of the calling thread is also kept for last_error(), which
// never holds a password or key material.
//
// Passwords are application text (Latin-1).  PKCS #12 files hold their
// password as the Unicode characters typed, so the Latin-1 password is handed
// to the PKCS #12 code as those same characters.
//
// PKCS #12 files written by older tools use ciphers (RC2, 40-bit) that the
// default OpenSSL provider no longer offers; when the default provider
// refuses a file, the legacy provider is loaded once for the process and the
// file is read again.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vt/status.h"

struct evp_pkey_st;
struct x509_st;

namespace vt::pki {

// Error codes carried in vt::Error::code by this library.
enum ErrorCode : int {
  kErrFile = 1,         // the file is missing, unreadable or too large
  kErrFormat = 2,       // not a certificate / key / PKCS #12 structure
  kErrPassword = 3,     // the password does not open the key
  kErrKeyMismatch = 4,  // the private key is not the certificate's
  kErrNotRsa = 5,       // the key is not an RSA key
  kErrCrypto = 6,       // a cryptographic operation failed
  kErrInput = 7,        // wrong key or vector length, data length not a multiple of the block
};

// The message of the calling thread's last failure ("" when none yet).
std::string last_error();
// A fixed description of one of the codes above.
std::string error_lookup(int code);

namespace detail {
struct KeyHolder;
}

// An RSA public key.
class PublicKey {
 public:
  PublicKey() = default;
  bool empty() const { return !h_; }
  int bits() const;   // modulus length in bits (0 when empty)
  int bytes() const;  // modulus length in bytes (0 when empty)
  // The key as the XML-DSig RSAKeyValue text:
  // <RSAKeyValue><Modulus>..</Modulus><Exponent>..</Exponent></RSAKeyValue>
  std::string rsa_key_value_xml() const;
  evp_pkey_st* native() const;

 private:
  friend class Certificate;
  friend class PrivateKey;
  friend Result<PublicKey> read_public_key_file(const std::string& path);
  std::shared_ptr<detail::KeyHolder> h_;
};

// An RSA private key.  It lives in memory as long as the last copy of this
// object; OpenSSL wipes it when freed.
class PrivateKey {
 public:
  PrivateKey() = default;
  bool empty() const { return !h_; }
  int bits() const;
  int bytes() const;
  PublicKey public_key() const;
  evp_pkey_st* native() const;

 private:
  friend struct Pkcs12Reader;
  friend Result<PrivateKey> read_private_key_file(const std::string& path, std::string_view password);
  friend Result<std::string> sign_rsa_sha1(const PrivateKey& key, std::string_view data);
  std::shared_ptr<detail::KeyHolder> h_;
};

// An X.509 certificate.
class Certificate {
 public:
  Certificate() = default;
  bool empty() const { return !x_; }

  // Reads a certificate file: PEM, DER, or the DER's Base64 text.
  static Result<Certificate> load_file(const std::string& path);
  // The same forms from memory.
  static Result<Certificate> from_text(std::string_view data);

  std::string der() const;
  // The DER in Base64, one line: the certificate's text form in signatures
  // and security tokens.
  std::string base64() const;
  // PEM text, label CERTIFICATE, lines of 64 characters, final line feed.
  std::string pem() const;
  // The serial number as decimal text.
  std::string serial_decimal() const;
  // Distinguished names in the RFC 4514 form (most specific part first,
  // "," between parts), characters as UTF-8.
  std::string issuer_name() const;
  std::string subject_name() const;
  // The validity bounds, as UTC seconds and as ISO 8601 UTC text of 20
  // characters (YYYY-MM-DDThh:mm:ssZ).
  std::time_t not_before() const;
  std::time_t not_after() const;
  std::string not_before_text() const;
  std::string not_after_text() const;
  PublicKey public_key() const;
  x509_st* native() const { return x_.get(); }

 private:
  friend struct Pkcs12Reader;
  explicit Certificate(x509_st* adopted);
  std::shared_ptr<x509_st> x_;
};

// Whether the private key is the one of the certificate's public key.
bool key_matches(const Certificate& cert, const PrivateKey& key);

// The content of a PKCS #12 file: the private key, the certificate that
// goes with it, and any further certificates (the chain).
struct Pkcs12 {
  PrivateKey key;
  Certificate certificate;
  std::vector<Certificate> chain;
};

// Opens a PKCS #12 file (or its bytes) with a password.  kErrPassword when
// the password does not open it; kErrFormat when it is not PKCS #12 or holds
// no key; kErrKeyMismatch when the certificate in it is not the key's.
Result<Pkcs12> read_pkcs12_file(const std::string& path, std::string_view password);
Result<Pkcs12> read_pkcs12(std::string_view der, std::string_view password);
// Whether this process has loaded the legacy provider to read an old file.
bool legacy_provider_loaded();

// Reads an RSA private key file: PEM (PKCS #8, encrypted or not, or the
// traditional RSA form) or DER PKCS #8.  An empty password reads
// unencrypted keys only.
Result<PrivateKey> read_private_key_file(const std::string& path, std::string_view password);
// Reads an RSA public key file (PEM SubjectPublicKeyInfo or RSA PUBLIC KEY).
Result<PublicKey> read_public_key_file(const std::string& path);

// SHA-1 of the bytes (20 bytes).
std::string sha1(std::string_view data);
// RSASSA-PKCS1-v1_5 with SHA-1 of the bytes: the block of the key's length.
// Deterministic: the same bytes and key give the same signature.
Result<std::string> sign_rsa_sha1(const PrivateKey& key, std::string_view data);
bool verify_rsa_sha1(const PublicKey& key, std::string_view data, std::string_view signature);

// RSAES-PKCS1-v1_5 encryption for the key's owner (random padding), and
// the matching decryption.
Result<std::string> encrypt_rsa_pkcs1(const PublicKey& key, std::string_view data);
Result<std::string> decrypt_rsa_pkcs1(const PrivateKey& key, std::string_view data);

// Triple-DES (three-key EDE) in CBC mode without padding: the data's length
// must be a multiple of 8, the key 24 bytes, the vector 8 bytes.
Result<std::string> tdes_cbc_encrypt(std::string_view key24, std::string_view iv8, std::string_view data);
Result<std::string> tdes_cbc_decrypt(std::string_view key24, std::string_view iv8, std::string_view data);

// Bytes from the system's cryptographic random generator.
Result<std::string> random_bytes(std::size_t n);

// Reads a whole file (at most max_bytes); kErrFile when it cannot.
Result<std::string> read_file(const std::string& path, std::size_t max_bytes = 4u << 20);

}  // namespace vt::pki

// The signing library's procedures as the programs call them by name: empty
// objects or text on failure, never an error of their own.
#include "internal.h"
#include "vt/einvoice/xcrypto.h"

namespace vt {

pki::PrivateKey rsaReadPrivateKey(const std::string& path, std::string_view password) {
  auto k = pki::read_private_key_file(path, password);
  return k ? *k : pki::PrivateKey();
}

pki::PublicKey rsaReadPublicKey(const std::string& path) {
  auto k = pki::read_public_key_file(path);
  return k ? *k : pki::PublicKey();
}

pki::PrivateKey rsaReadPrivateKeyInfo(const std::string& path) { return rsaReadPrivateKey(path, ""); }

pki::PublicKey rsaGetPublicKeyFromCert(const std::string& path) {
  auto c = pki::Certificate::load_file(path);
  return c ? c->public_key() : pki::PublicKey();
}

std::string GetRSAKeyValueFromCert(const std::string& path) {
  const pki::PublicKey k = rsaGetPublicKeyFromCert(path);
  if (k.empty()) {
    einvoice::detail::box("Cannot read certificate file '" + path + "'");
    return {};
  }
  return k.rsa_key_value_xml();
}

std::string pkiGetLastError() { return pki::last_error().substr(0, 511); }
std::string pkiErrorLookup(int code) { return pki::error_lookup(code).substr(0, 127); }

}  // namespace vt

// The test PKI of the electronic-invoicing tests, made at test time (no key
// is ever kept in the source tree): a CA, the company's certificates and key
// files, a TLS server certificate for 127.0.0.1, a CA nobody trusts with its
// own server certificate, and the tax authority's certificate.
//
// Files in the folder (all PEM unless said otherwise):
//   ca.pem, ca.key                    the test CA (issuer name with "&" and "ó")
//   empresa.pem, empresa.key          the company: subject serialNumber RUC219999830019
//   empresa.pfx                       its PKCS #12, current algorithms (AES, PBKDF2)
//   legacy.pem, legacy.pfx            the same certificate, PKCS #12 with RC2-40 / 3DES / SHA-1
//   sinclave.pem, sinclave.pfx        PKCS #12 whose password is its own base path
//   expirado.pem/.pfx, futuro.pem/.pfx  expired / not yet valid, same key
//   sinrut.pem/.pfx                   a subject without serialNumber
//   cruzado.pem, cruzado.pfx          the company certificate, but another key and certificate in the .pfx
//   otra.key                          that other key
//   server.pem, server.key            TLS server certificate (localhost, 127.0.0.1), issued by the CA
//   wronghost.pem                     a server certificate of the CA for "otherhost" (key: server.key)
//   rogue_ca.pem, rogue_server.pem, rogue_server.key   a CA nobody trusts and its server certificate
//   dgiprueba.pem, dgiprueba.key      the tax authority's certificate (key transport)
//   password.txt                      the key-file password used (the bytes, for reference)
#pragma once

#include <string>
#include <vector>

namespace vt::testpki {

// The subject serial number of the company certificate.
inline constexpr const char* kRut = "RUC219999830019";
// The serial number of the company certificate, as decimal text.
inline constexpr const char* kCompanySerial = "123456789012345678901234567890";

// The password the user types for the company's key files, and the bytes
// that protect the .pfx files made from it.
inline constexpr const char* kUserPassword =
    "Contrase\xF1"
    "a1";
std::string key_file_password();

// Makes every file above in `dir` (created when missing).  `pfx_password`
// protects the .pfx files (Latin-1 bytes; the files hold it as Unicode).
// Returns false with a reason in *why on failure.
bool make(const std::string& dir, const std::string& pfx_password, std::string* why);

// The folder of the test PKI for this test process: $VT_TEST_PKI when set
// and complete (made once by the test fixture), otherwise a folder made now
// in the private temporary folder.  Empty (with the reason) on failure.
std::string folder(const std::string& pfx_password, std::string* why);

// Runs a program (argv[0] searched in PATH) with optional standard input and
// further environment variables; returns its exit status (-1 when it could
// not run), its standard output in *out, and its standard error in *err, or
// also in *out when err is null.
int run(const std::vector<std::string>& argv, std::string* out, const std::string& stdin_text = "",
        const std::vector<std::string>& env = {}, std::string* err = nullptr);

}  // namespace vt::testpki

// The company certificate and the enveloped XML signature of fiscal
// documents (module xcrypto5).
//
// The ERP's programs open the certificate once (xCrypCreate), sign each
// document (xCryptoSign) and close at the end (xCrypClose or xBye).  The
// open certificate, its private key and the texts written into signatures
// live in one process-wide signing context, _xcryptopub.
//
// Files: the certificate <base>.pem and its private key in the PKCS #12 file
// <base>.pfx of the same folder.  The key file is protected with the run
// time's transform (xencripta) of the password the user knows; an empty
// password means the key file is protected with its own base path (lower
// case, no extension) -- kept so that existing files still open, with a
// warning in the log the first time.
//
// Validity is decided in UTC: a certificate is valid from its notBefore to
// its notAfter, both included, as told by the clock below.
//
// Failures are shown in a message box (title "KEL") with the run time's
// texts and give an empty text; nothing is written to files.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "vt/pki/pki.h"

namespace vt {

// The signing context.  Property names are those the programs know.
class xCryptoUtils {
 public:
  std::string x509certificate;  // the certificate's DER in Base64, one line
  std::string issuername;       // the issuer's distinguished name, UTF-8
  std::string issuerserial;     // the serial number, decimal
  pki::PublicKey publickey;
  pki::PrivateKey privatekey;
  std::string privkfile;  // the key file found
  std::string _base;      // the certificate path, lower case, without ".pem"
  std::string _tit;       // the key file's password: wiped once the key is read
  std::string _rut;       // "RUC" and the 12 characters after it in the subject; "RUC" when none
  std::string _notafter;  // end of validity, YYYY-MM-DDThh:mm:ssZ
  std::time_t notafter_utc = 0;
  bool includebase64cert = false;

  xCryptoUtils() = default;
  ~xCryptoUtils();
  xCryptoUtils(const xCryptoUtils&) = delete;
  xCryptoUtils& operator=(const xCryptoUtils&) = delete;

  // Reads the certificate and its key; the tax number when everything was
  // read and the certificate is valid now, empty text after a message box
  // otherwise.
  std::string FindCertificate(std::string_view path, std::string_view password);
  // Signs every element of that name in the document (Latin-1 application
  // text): cleans the texts, converts the document to UTF-8 and replaces each
  // element by its signed form.  Returns the signed document as UTF-8, or an
  // empty text when the document holds no such element or an element is not
  // well-formed XML (logged).
  std::string SignXML(std::string_view xml, std::string_view name, int include_cert);
  // Signs one element given as text (UTF-8, used as it comes): its start tag
  // rewritten with the namespace declarations, its Canonical XML digested,
  // and the Signature inserted before its end tag.  Empty text when the
  // element is not well-formed (logged).
  std::string SignTag2(std::string_view element, std::string_view name);
  // The complete WS-Security-signed SOAP envelope of a request to the tax
  // authority (see vt/einvoice/wsclient.h); empty for an unknown keyword.
  std::string SignSoap(std::string_view fragment, std::string_view keyword);

  // Whether the certificate's validity has ended at `now` (UTC seconds).
  bool expired_at(std::time_t now) const { return now > notafter_utc; }
};

// Opens the certificate (path of <base>.pem) with the password the user
// knows.  Returns the certificate as Base64 text when it was opened and is
// valid, empty text otherwise.  Opening the certificate already open keeps
// the open context (the password is not checked again); another one
// replaces it; a failure leaves no context.
std::string xCrypCreate(std::string_view path, std::string_view password);
// Signs with the open certificate: mode 2 signs the text as one element
// (SignTag2), any other mode every element of that name (SignXML).  Empty
// text when no context is open; when the certificate has expired, a message
// box, the context closed and empty text.
std::string xCryptoSign(int mode, std::string_view xml, std::string_view name, int include_cert);
// Discards the signing context.  Returns 0.
int xCrypClose();
// Discards every process-wide object of electronic invoicing: the signing
// context, the structured types' member-table index (_objidx) and those
// registered with einvoice::on_bye.  Returns 0.
int xBye();
// Writes <name>.cer (DER) and <name>.pem from the certificate in
// <name>.pfx, opened with the password as given.  0 when the PEM file was
// written; the extraction's negative status when it failed; -1 when there
// is no such PKCS #12 file.
int xmakecert(std::string_view name, std::string_view password);

// The signing context, or null when none is open.
xCryptoUtils* _xcryptopub();

// The library wrappers of the programs (empty objects / text on failure).
pki::PrivateKey rsaReadPrivateKey(const std::string& path, std::string_view password);
pki::PublicKey rsaReadPublicKey(const std::string& path);
pki::PrivateKey rsaReadPrivateKeyInfo(const std::string& path);
pki::PublicKey rsaGetPublicKeyFromCert(const std::string& path);
// The certificate's public key as an XML RSAKeyValue; a message box
// "Cannot read certificate file '<path>'" and empty text when unreadable.
std::string GetRSAKeyValueFromCert(const std::string& path);
std::string pkiGetLastError();
std::string pkiErrorLookup(int code);

}  // namespace vt

namespace vt::einvoice {

// The clock of the validity checks, UTC seconds (tests set their own).
std::time_t now_utc();
void set_clock(std::function<std::time_t()> clock);  // empty: the system clock

// Registers how xBye discards another process-wide object of electronic
// invoicing (name for the log; registering a name again replaces it).
void on_bye(std::string_view name, std::function<void()> discard);

}  // namespace vt::einvoice

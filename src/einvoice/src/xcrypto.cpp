#include "vt/einvoice/xcrypto.h"

#include <openssl/crypto.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "internal.h"
#include "signedinfo.h"
#include "vt/einvoice/c14n.h"
#include "vt/einvoice/names.h"
#include "vt/einvoice/signingtext.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/pki/codec.h"
#include "vt/sdt/member_table.h"
#include "vt/ui.h"

namespace vt {

namespace {

std::unique_ptr<xCryptoUtils> g_context;

std::function<std::time_t()>& clock_fn() {
  static std::function<std::time_t()> f;
  return f;
}

std::map<std::string, std::function<void()>>& bye_hooks() {
  static std::map<std::string, std::function<void()>> m;
  return m;
}

std::atomic<bool> g_warned_empty_password{false};

void wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

bool ends_with_pem(std::string_view p) { return p.size() >= 3 && iequals(p.substr(p.size() - 3), "pem"); }

bool file_exists(const std::string& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

xCryptoUtils::~xCryptoUtils() { wipe(_tit); }

xCryptoUtils* _xcryptopub() { return g_context.get(); }

// ---- Reading the certificate ------------------------------------------------

std::string xCryptoUtils::FindCertificate(std::string_view path_in, std::string_view password) {
  const std::string path = alltrim(path_in);
  // File names are taken as given; the lower-case form (how the programs
  // write them on a case-blind system) is tried when the given one is not there.
  std::string cert_path = path;
  if (!file_exists(cert_path) && file_exists(lower(path))) cert_path = lower(path);
  auto cert = pki::Certificate::load_file(cert_path);
  if (!cert) {
    log::error("certificate: " + cert.error().message);
    einvoice::detail::box("No pudo leerse el Archivo de Certificado '" + path + "'");
    return {};
  }
  const std::string serial = cert->serial_decimal();
  if (serial.empty()) {
    einvoice::detail::box("No pudo leerse el archivo de certificado '" + path + "'");
    return {};
  }
  const std::string issuer = cert->issuer_name();
  const std::string subject = cert->subject_name();
  const std::time_t now = einvoice::now_utc();
  if (now < cert->not_before()) {
    einvoice::detail::box("Este Certificado reci\xE9n ser\xE1 v\xE1lido a partir de " + cert->not_before_text());
    return {};
  }
  if (now > cert->not_after()) {
    einvoice::detail::box("Este Certificado caduc\xF3 en " + cert->not_after_text());
    return {};
  }

  const bool pem = ends_with_pem(path);
  _base = pem ? lower(path.substr(0, path.size() - 4)) : lower(path);

  const std::string pw = alltrim(password);
  wipe(_tit);
  if (pw.empty()) {
    _tit = _base;
  } else {
    _tit = einvoice::detail::key_password(pw);
  }

  std::string key_file;
  if (pem) {
    // <base>.pfx as written, then with the file name in lower case, then all in lower case.
    const std::string stem = path.substr(0, path.size() - 4);
    const std::size_t sep = stem.find_last_of('/') + 1;  // 0 when there is no folder
    const std::string candidates[] = {stem + ".pfx", stem.substr(0, sep) + lower(stem.substr(sep)) + ".pfx",
                                      _base + ".pfx"};
    key_file = candidates[2];
    for (const std::string& c : candidates) {
      if (file_exists(c)) {
        key_file = c;
        break;
      }
    }
    if (!file_exists(key_file)) {
      wipe(_tit);
      einvoice::detail::box("No se encuentra Archivo de Clave Privada '" + _base + ".pfx'");
      return {};
    }
    privkfile = key_file;
  }
  if (pw.empty() && !key_file.empty() && !g_warned_empty_password.exchange(true)) {
    log::warn("certificate: no password given; the key file '" + key_file +
              "' is opened with its own path as password, which protects nothing -- protect it with a password");
  }
  pki::Pkcs12 p12;
  if (!key_file.empty()) {
    auto r = pki::read_pkcs12_file(key_file, _tit);
    if (r) p12 = std::move(*r);
    else log::error("certificate: key file '" + key_file + "': " + r.error().message);
    if (!r && r.error().code == pki::kErrKeyMismatch) {
      wipe(_tit);
      einvoice::detail::box("La Clave Privada no corresponde al Certificado '" + path + "'");
      return {};
    }
  }
  wipe(_tit);  // the key is read; the password is not kept
  if (p12.key.empty()) {
    einvoice::detail::box(
        "No es v\xE1lida la contrase\xF1"
        "a");
    return {};
  }
  if (!pki::key_matches(*cert, p12.key)) {
    log::error("certificate: the key in '" + key_file + "' is not the key of '" + cert_path + "'");
    einvoice::detail::box("La Clave Privada no corresponde al Certificado '" + path + "'");
    return {};
  }
  privatekey = p12.key;
  _notafter = cert->not_after_text();
  notafter_utc = cert->not_after();
  issuername = issuer;  // already UTF-8
  issuerserial = serial;
  x509certificate = cert->base64();
  const std::size_t at = subject.find("=RUC");
  _rut = at == std::string::npos ? std::string("RUC") : subject.substr(at + 1, 15);
  publickey = cert->public_key();
  return _rut;
}

std::string xCrypCreate(std::string_view path, std::string_view password) {
  const std::string p = alltrim(path);
  std::string base = lower(p);
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".pem") == 0) base.resize(base.size() - 4);
  if (g_context && g_context->_base == base) return g_context->x509certificate;
  g_context.reset();
  auto ctx = std::make_unique<xCryptoUtils>();
  if (ctx->FindCertificate(p, password).empty()) return {};
  g_context = std::move(ctx);
  return g_context->x509certificate;
}

int xCrypClose() {
  g_context.reset();
  return 0;
}

int xBye() {
  xCrypClose();
  sdt::release_objidx();
  for (auto& [name, discard] : bye_hooks()) {
    if (discard) discard();
  }
  return 0;
}

// ---- Signing ----------------------------------------------------------------

std::string xCryptoSign(int mode, std::string_view xml, std::string_view name, int include_cert) {
  xCryptoUtils* ctx = _xcryptopub();
  if (!ctx) return {};
  if (ctx->expired_at(einvoice::now_utc())) {
    const std::string na = ctx->_notafter;
    xCrypClose();
    einvoice::detail::box("Este Certificado caduc\xF3 en " + na);
    return {};
  }
  if (mode == 2) return ctx->SignTag2(xml, name);
  return ctx->SignXML(xml, name, include_cert);
}

std::string xCryptoUtils::SignTag2(std::string_view element, std::string_view name_in) {
  const std::string name(name_in);
  const std::string end_tag = "</" + name + ">";
  const std::size_t gt = element.find('>');
  const std::size_t last_end = element.rfind(end_tag);
  if (gt == std::string_view::npos || last_end == std::string_view::npos || last_end <= gt) {
    log::error("signature: the text is not one <" + name + "> element");
    return {};
  }
  const std::string_view old_start = element.substr(0, gt + 1);
  std::string start = "<" + name + " xmlns=\"" + einvoice::NS_CFE + "\" xmlns:xsd=\"" + einvoice::NS_XSD +
                      "\" xmlns:xsi=\"" + einvoice::NS_XSI + "\"";
  if (old_start.find("version=") != std::string_view::npos) start += " version=\"1.0\"";
  start += ">";
  const std::string_view content = element.substr(gt + 1, last_end - gt - 1);
  const std::string_view after = element.substr(last_end);  // the end tag and anything after it

  std::string rewritten;
  rewritten.reserve(element.size() + 200);
  rewritten.append(start).append(content).append(end_tag);
  auto canon = einvoice::canonical_form(rewritten);
  if (!canon) {
    log::error("signature: <" + name + "> is not well-formed XML: " + canon.error().message);
    return {};
  }
  const std::string digest = pki::base64_encode(pki::sha1(*canon));

  // Enveloped: the namespaces of the signed element are in scope where the
  // signature stands, so its canonical SignedInfo carries them.
  einvoice::detail::SignedInfoFields fields;
  fields.namespaces = {{"xsd", einvoice::NS_XSD}, {"xsi", einvoice::NS_XSI}};
  fields.canonicalization = einvoice::ALG_C14N;
  fields.reference_uri = "";
  fields.transforms = {einvoice::ALG_ENVELOPED};
  fields.digest = digest;
  const std::string si = einvoice::detail::signed_info(fields);

  auto sig = pki::sign_rsa_sha1(privatekey, si);
  if (!sig) {
    log::error("signature: " + sig.error().message);
    return {};
  }
  std::string out;
  out.reserve(rewritten.size() + si.size() + x509certificate.size() + 800);
  out.append(start).append(content);
  out.append("<Signature xmlns=\"").append(einvoice::NS_DSIG).append("\">").append(si);
  out.append("<SignatureValue>").append(pki::base64_encode(*sig)).append("</SignatureValue>");
  out.append("<KeyInfo><X509Data><X509IssuerSerial><X509IssuerName>").append(einvoice::xml_escape(issuername));
  out.append("</X509IssuerName><X509SerialNumber>").append(einvoice::xml_escape(issuerserial));
  out.append("</X509SerialNumber></X509IssuerSerial><X509Certificate>").append(einvoice::xml_escape(x509certificate));
  out.append("</X509Certificate></X509Data></KeyInfo></Signature>");
  out.append(after);
  return out;
}

std::string xCryptoUtils::SignXML(std::string_view xml, std::string_view name_in, int include_cert) {
  const std::string name(name_in);
  const std::string text = latin1_to_utf8(einvoice::clean_for_signing(xml));
  std::size_t first = text.find("<" + name + " ");
  if (first == std::string::npos) first = text.find("<" + name + ">");
  const std::string end_tag = "</" + name + ">";
  const std::size_t last = text.rfind(end_tag);
  if (first == std::string::npos || last == std::string::npos || last < first) {
    log::error("signature: the document holds no <" + name + "> element");
    return {};
  }
  if (include_cert == 1) includebase64cert = true;
  std::string out = text.substr(0, first);
  for (int k = 1;; ++k) {
    const std::string element = einvoice::detail::element_occurrence(text, name, k);
    if (element.empty()) break;
    const std::string signed_element = SignTag2(element, name);
    if (signed_element.empty()) return {};
    out += signed_element;
  }
  out.append(text, last + end_tag.size(), std::string::npos);
  return out;
}

// ---- Making the PEM file ------------------------------------------------------

int xmakecert(std::string_view name_in, std::string_view password) {
  std::string name = lower(alltrim(name_in));
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".pfx") == 0) name.resize(name.size() - 4);
  const std::string pfx = name + ".pfx";
  if (!file_exists(pfx)) return -1;
  auto p12 = pki::read_pkcs12_file(pfx, password);
  if (!p12 || p12->certificate.empty()) {
    log::error("xmakecert: '" + pfx + "': " + (p12 ? std::string("no certificate inside") : p12.error().message));
    return p12 ? -pki::kErrFormat : -p12.error().code;
  }
  const std::string der = p12->certificate.der();
  if (!einvoice::detail::write_file_atomic(name + ".cer", der)) return -pki::kErrFile;
  if (!einvoice::detail::write_file_atomic(name + ".pem", p12->certificate.pem())) return -pki::kErrFile;
  return 0;
}

}  // namespace vt

namespace vt::einvoice {

std::time_t now_utc() {
  const auto& f = clock_fn();
  return f ? f() : std::time(nullptr);
}

void set_clock(std::function<std::time_t()> clock) { clock_fn() = std::move(clock); }

void on_bye(std::string_view name, std::function<void()> discard) {
  bye_hooks()[std::string(name)] = std::move(discard);
}

}  // namespace vt::einvoice

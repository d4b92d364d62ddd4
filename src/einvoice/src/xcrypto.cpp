#include "vt/einvoice/xcrypto.h"

#include <openssl/crypto.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "internal.h"
#include "vt/einvoice/c14n.h"
#include "vt/einvoice/names.h"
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

  std::string si;
  si.reserve(700);
  si.append("<SignedInfo xmlns=\"").append(einvoice::NS_DSIG).append("\" xmlns:xsd=\"").append(einvoice::NS_XSD);
  si.append("\" xmlns:xsi=\"").append(einvoice::NS_XSI).append("\">");
  si.append("<CanonicalizationMethod Algorithm=\"").append(einvoice::ALG_C14N).append("\"></CanonicalizationMethod>");
  si.append("<SignatureMethod Algorithm=\"").append(einvoice::ALG_RSA_SHA1).append("\"></SignatureMethod>");
  si.append("<Reference URI=\"\"><Transforms><Transform Algorithm=\"").append(einvoice::ALG_ENVELOPED);
  si.append("\"></Transform></Transforms><DigestMethod Algorithm=\"").append(einvoice::ALG_SHA1);
  si.append("\"></DigestMethod><DigestValue>").append(digest).append("</DigestValue></Reference></SignedInfo>");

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

// ---- Library wrappers -----------------------------------------------------------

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

namespace vt::einvoice {

std::time_t now_utc() {
  const auto& f = clock_fn();
  return f ? f() : std::time(nullptr);
}

void set_clock(std::function<std::time_t()> clock) { clock_fn() = std::move(clock); }

void on_bye(std::string_view name, std::function<void()> discard) {
  bye_hooks()[std::string(name)] = std::move(discard);
}

// ---- Cleaning -----------------------------------------------------------------

namespace {

// One character of element text or an attribute value, cleaned: "" when removed.
// Returns the replacement character, or 0 for removal.
char clean_char(unsigned char c) {
  switch (c) {
    case 9:
    case 13:
    case 39:
    case 94:
    case 96:
    case 180:
    case 38: return 0;
    case 209: return 'N';
    case 241: return 'n';
    case 224:
    case 225: return 'a';
    case 192:
    case 193: return 'A';
    case 232:
    case 233:
    case 234: return 'e';
    case 200:
    case 201: return 'E';
    case 236:
    case 237: return 'i';
    case 204:
    case 205: return 'I';
    case 242:
    case 243: return 'o';
    case 210:
    case 211: return 'O';
    case 249:
    case 250:
    case 252: return 'u';
    case 217:
    case 218: return 'U';
    default: break;
  }
  if (c >= 128) return 0;
  return static_cast<char>(c);
}

// Reads a reference at s[i] ('&'): the code it stands for and its length, or
// -1 when it is not a reference of XML.
long read_reference(std::string_view s, std::size_t i, std::size_t& len) {
  const std::size_t semi = s.find(';', i);
  if (semi == std::string_view::npos || semi - i > 12 || semi == i + 1) return -1;
  const std::string_view ref = s.substr(i + 1, semi - i - 1);
  len = semi - i + 1;
  if (ref == "amp") return '&';
  if (ref == "lt") return '<';
  if (ref == "gt") return '>';
  if (ref == "quot") return '"';
  if (ref == "apos") return '\'';
  if (ref[0] != '#' || ref.size() < 2) return -1;
  const bool hex = ref[1] == 'x' || ref[1] == 'X';
  std::string_view digits = ref.substr(hex ? 2 : 1);
  if (digits.empty()) return -1;
  long v = 0;
  for (char ch : digits) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (hex && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (hex && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return -1;
    v = v * (hex ? 16 : 10) + d;
    if (v > 0x10FFFF) return -1;
  }
  return v;
}

// Appends one value character (already cleaned) with the escaping its place needs.
void put_value_char(std::string& out, char c, char quote) {
  switch (c) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    case '"':
      if (quote == '"') out += "&quot;";
      else out.push_back(c);
      break;
    default: out.push_back(c);
  }
}

// Characters that value cleaning leaves as they are (and, in CDATA text, that need no escape).
bool ordinary(unsigned char c, bool references) {
  if (c >= 128) return false;
  switch (c) {
    case 9:
    case 13:
    case 39:
    case 94:
    case 96:
    case 38: return false;
    case '<':
    case '>': return references;
    default: return true;
  }
}

// Cleans value text, resolving references (element text and attribute
// values) or not (CDATA sections, whose "<" and ">" become references).
void clean_value(std::string& out, std::string_view s, char quote, bool references) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t run = i;
    while (i < n && ordinary(static_cast<unsigned char>(s[i]), references)) ++i;
    out.append(s, run, i - run);
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '&' && references) {
      std::size_t len = 0;
      const long code = read_reference(s, i, len);
      if (code < 0) {  // a bare "&": removed like any other ampersand
        ++i;
        continue;
      }
      i += len;
      if (code > 255) continue;  // beyond Latin-1: removed like the other codes above 127
      if (const char r = clean_char(static_cast<unsigned char>(code))) put_value_char(out, r, quote);
      continue;
    }
    ++i;
    if (c == '>') out += "&gt;";
    else if (c == '<') out += "&lt;";
    else if (const char r = clean_char(c)) out.push_back(r);
  }
}

}  // namespace

std::string clean_for_signing(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const char c = s[i];
    if (c != '<') {
      // Element text up to the next markup.
      std::size_t next = s.find('<', i);
      if (next == std::string_view::npos) next = n;
      clean_value(out, s.substr(i, next - i), 0, true);
      i = next;
      continue;
    }
    if (s.compare(i, 4, "<!--") == 0) {
      std::size_t end = s.find("-->", i + 4);
      end = end == std::string_view::npos ? n : end + 3;
      for (const char ch : s.substr(i, end - i)) {
        if (const char r = clean_char(static_cast<unsigned char>(ch))) out.push_back(r);
      }
      i = end;
      continue;
    }
    if (s.compare(i, 9, "<![CDATA[") == 0) {
      const std::size_t end = s.find("]]>", i + 9);
      const std::size_t stop = end == std::string_view::npos ? n : end;
      clean_value(out, s.substr(i + 9, stop - i - 9), 0, false);
      i = end == std::string_view::npos ? n : end + 3;
      continue;
    }
    // A tag (or a declaration or processing instruction): names and blanks
    // stay, quoted values are cleaned.
    out.push_back('<');
    ++i;
    while (i < n && s[i] != '>') {
      const char t = s[i];
      if (t == '"' || t == '\'') {
        const std::size_t close = s.find(t, i + 1);
        const std::size_t stop = close == std::string_view::npos ? n : close;
        out.push_back(t);
        clean_value(out, s.substr(i + 1, stop - i - 1), t, true);
        if (close != std::string_view::npos) out.push_back(t);
        i = close == std::string_view::npos ? n : close + 1;
        continue;
      }
      const auto u = static_cast<unsigned char>(t);
      if (t == '\t' || t == '\r') out.push_back(' ');
      else if (u >= 128) {
        if (const char r = clean_char(u)) out.push_back(r);
      } else {
        out.push_back(t);
      }
      ++i;
    }
    if (i < n) {
      out.push_back('>');
      ++i;
    }
  }
  return out;
}

}  // namespace vt::einvoice

/*
 * Builds requests to tax, exchange-rate and inbox web services, sends them through post_soap and
 * picks the wanted element out of the answer. For the tax services the path is xcall: it finds the
 * keyword's row in kActions, has SignSoap wrap and sign the fragment, takes the address from
 * service_url and returns the element that the row names. The query functions prepare fragments
 * for xcall, which needs the certificate context from _xcryptopub; the exchange-rate and inbox
 * calls work without it. Two further functions transform documents: xtriple encrypts one element,
 * and xAdenda writes a companion file.
 */
#include "vt/einvoice/wsclient.h"

#include <charconv>
#include <cmath>
#include <filesystem>

#include "internal.h"
#include "signedinfo.h"
#include "vt/einvoice/c14n.h"
#include "vt/einvoice/names.h"
#include "vt/einvoice/soappost.h"
#include "vt/einvoice/xcrypto.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/messages/messages.h"
#include "vt/pki/codec.h"
#include "vt/pki/pki.h"
#include "vt/settings.h"

namespace vt::einvoice {
namespace {

constexpr const char* kNoTransport = "En este Puesto no ha sido Registrada la Biblioteca para consumir WebServices";

// The columns are keyword, reception flag, SOAP action suffix, operation element, outer wrapper,
// inner wrapper and answer element. Keywords must be lower case, because find_action lowers its
// input before comparing. A null operation makes xcall stop before signing; a null inner wrapper
// leaves that level out of the body. The reception flag decides the service address, the escaping
// of the payload and the way the answer is read.
const Action kActions[] = {
    {"sobre", true, "action/AWS_EFACTURA.EFACRECEPCIONSOBRE", "dgi:WS_eFactura.EFACRECEPCIONSOBRE", "dgi:Datain",
     "dgi:xmlData", "xmlData"},
    {"reporte", true, "action/AWS_EFACTURA.EFACRECEPCIONREPORTE", "dgi:WS_eFactura.EFACRECEPCIONREPORTE", "dgi:Datain",
     "dgi:xmlData", "xmlData"},
    {"estado", true, "action/AWS_EFACTURA.EFACCONSULTARESTADOENVIO", "dgi:WS_eFactura.EFACCONSULTARESTADOENVIO",
     "dgi:Datain", "dgi:xmlData", "xmlData"},
    {"ruc", false, "action/AWS_eFactura_Consultas.EFACCONSULTARRUCEMISORES",
     "dgi:WS_eFactura_Consultas.EFACCONSULTARRUCEMISORES", "dgi:Consultarucemisores", nullptr, "Rucemisoresmail"},
    {"statcfe", false, "action/AWS_eFactura_Consultas.EFACCONSULTARESTADOCFE",
     "dgi:WS_eFactura_Consultas.EFACCONSULTARESTADOCFE", "dgi:Cfeid", nullptr, "Ackconsultaestadocfe"},
    {"statrep", false, "action/AWS_eFactura_Consultas.EFACCONSULTARENVIOSREPORTE",
     "dgi:WS_eFactura_Consultas.EFACCONSULTARENVIOSREPORTE", "dgi:Consultaenviosreporte", nullptr,
     "Ackconsultaenviosreporte"},
    {"resprep", false, "action/AWS_eFactura_Consultas.EFACCONSULTARRESPUESTAREPORTE", nullptr, nullptr, nullptr,
     "Ackrepdiario"},
    {"diacfe", false, "action/AWS_eFactura_Consultas.EFACCONSULTARCFERECIBIDOS",
     "dgi:WS_eFactura_Consultas.EFACCONSULTARCFERECIBIDOS", "dgi:Consultacferecibidos", nullptr,
     "Ackconsultacferecibidos"},
    {"envios", false, "action/AWS_eFactura_Consultas.EFACCONSULTARENVIOSCFE",
     "dgi:WS_eFactura_Consultas.EFACCONSULTARENVIOSCFE", "dgi:Cfeid", nullptr, "Ackconsultaenvioscfe"},
};

bool marker(const char* name) {
  std::error_code ec;
  // Looks in the current working directory, so the directory the process runs in affects which
  // service is addressed. An error during the lookup counts as "file absent".
  return std::filesystem::exists(std::filesystem::current_path(ec) / name, ec);
}

// An address from the settings of one service; empty (logged) when the host is missing or bad.
std::string url_from_settings(const std::string& section, const char* default_scheme, long default_port,
                              const char* port_key, std::string_view path) {
  const Settings& s = settings();
  const std::string host = s.get_or(section + ".host", "");
  if (alltrim(host).empty()) {
    log::error("web service: the setting " + section + ".host is not set");
    return {};
  }
  // A default port of 0 passes through make_url as "no port", which leaves the scheme's own
  // default.
  auto url = make_url(s.get_or(section + ".scheme", default_scheme), host,
                      s.get_int(section + "." + port_key, default_port), path);
  if (!url) {
    log::error("web service: settings of " + section + ": " + url.error().message);
    return {};
  }
  return *url;
}

// The answer as application text (characters beyond Latin-1 become "?").
std::string answer_text(const std::string& utf8) {
  // The strict conversion is tried first; the lossy one serves just for answers that it refuses.
  if (auto l = utf8_to_latin1(utf8)) return *l;
  return utf8_to_latin1_lossy(utf8);
}

// Truncates toward zero: 101.9 gives "101" and -1.9 gives "-1". NaN and infinity are caught first
// because converting them to an integer is undefined.
std::string int_text(double v) {
  if (!std::isfinite(v)) return "0";
  return std::to_string(static_cast<long long>(std::trunc(v)));
}

// The run time's reading of a number: the leading numeric part, 0 when none.
double number_of(std::string_view text) {
  std::string t = alltrim(text);
  double v = 0;
  const char* b = t.data();
  // from_chars does not accept a leading plus sign, so it is stepped over. Reading stops at the
  // first character that does not fit: "12.5 kg" gives 12.5 and "1,5" gives 1, whatever the
  // locale.
  if (!t.empty() && t[0] == '+') ++b;
  const auto r = std::from_chars(b, t.data() + t.size(), v);
  return r.ec == std::errc() ? v : 0;
}

// Inserts the text as it stands, so callers escape free text beforehand. The 5 in the reservation
// counts the angle brackets and the slash around the two tags.
std::string element(std::string_view tag, std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2 * tag.size() + 5);
  out.append("<").append(tag).append(">").append(text).append("</").append(tag).append(">");
  return out;
}

}  // namespace

// The pointer refers to the static table, so it stays valid and must not be freed; null means an
// unknown keyword.
const Action* find_action(std::string_view keyword) {
  const std::string k = lower(alltrim(keyword));
  for (const Action& a : kActions) {
    if (k == a.keyword) return &a;
  }
  return nullptr;
}

// Queries use one address whatever marker files exist. For reception the certification marker is
// tested before the test marker, so it wins when both are present, and with neither the production
// path is used.
std::string service_url(const Action& action) {
  if (!action.reception) {
    return url_from_settings("einvoice.dgi", "https", 6440, "query_port", "/efactura/ws_consultas");
  }
  if (marker("_dgihomologacion.txt")) {
    return url_from_settings("einvoice.dgi", "https", 6443, "certification_port", "/efactura/ws_certificacion");
  }
  if (marker("_dgiprueba.txt")) {
    // This setting holds a complete address that does not pass through make_url; post_soap still
    // checks its scheme.
    std::string u = settings().get_or("einvoice.dgi.default_url", "");
    if (u.empty()) log::error("web service: the setting einvoice.dgi.default_url is not set");
    return u;
  }
  return url_from_settings("einvoice.dgi", "https", 0, "reception_port", "/efactura/ws_efactura");
}

std::string addendum_path(const std::string& received) {
  // The folder part and the file name, for either kind of separator.
  const std::size_t sep = received.find_last_of("/\\");
  const std::string folder = sep == std::string::npos ? std::string() : received.substr(0, sep + 1);
  std::string name = sep == std::string::npos ? received : received.substr(sep + 1);
  const std::size_t dot = name.rfind('.');
  // A dot in first position is kept, so a name that consists of an extension alone is not emptied.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  name += "AD.xml";
  // Into the folder that holds a folder named ACEPTADS, when the file is
  // somewhere below one.
  const std::string lf = lower(folder);
  for (const char s : {'\\', '/'}) {
    const std::string pat = std::string(1, s) + "aceptads" + std::string(1, s);
    const std::size_t at = lf.find(pat);
    // Cuts just after the separator that precedes the folder name: "in/ACEPTADS/05/f1.xml" becomes
    // "in/f1AD.xml", while "in/f1.xml", with no such folder, becomes "in/f1AD.xml" beside the
    // original. The position comes from the lowered copy, which works as long as lowering keeps
    // the length.
    if (at != std::string::npos) return folder.substr(0, at + 1) + name;
  }
  return folder + name;
}

}  // namespace vt::einvoice

namespace vt {

using einvoice::Action;

// Builds the body first, digests it, signs a SignedInfo that carries the digest, and then
// assembles the envelope around those same strings. An empty result means an action without a
// request form, a body that is not well-formed, or a failed signature.
std::string xCryptoUtils::SignSoap(std::string_view fragment, std::string_view keyword) {
  const Action* a = einvoice::find_action(keyword);
  if (!a || !a->operation) return {};
  // The payload as the UTF-8 bytes that are digested and sent.
  std::string payload;
  // A reception document travels as escaped text inside its wrapper, so the service receives it as
  // one string. A query fragment is markup already, with its values escaped by the caller, and
  // just changes encoding.
  if (a->reception) {
    std::string doc(fragment);
    // Text that is already UTF-8 must not be converted again, or its accented letters would be
    // encoded twice.
    if (!is_valid_utf8(doc)) {
      log::warn("web service: the document to send is not UTF-8; it is taken as application text");
      doc = latin1_to_utf8(doc);
    }
    payload.reserve(doc.size() + doc.size() / 8);
    // Going byte by byte is sound in UTF-8, where the bytes of a multi-byte character are all
    // above 127. Escaping '>' as well matches the way Canonical XML writes text.
    for (char c : doc) {
      switch (c) {
        case '&': payload += "&amp;"; break;
        case '<': payload += "&lt;"; break;
        case '>': payload += "&gt;"; break;
        default: payload.push_back(c);
      }
    }
  } else {
    payload = latin1_to_utf8(fragment);
  }
  std::string body;
  body.reserve(payload.size() + 900);
  // The default namespace comes first, then the prefixes in alphabetical order, then the
  // attribute, as Canonical XML orders them. Reordering them here would make the text sent differ
  // from the text digested.
  body.append("<s:Body xmlns=\"").append(einvoice::NS_DSIG).append("\" xmlns:dgi=\"").append(einvoice::NS_DGI);
  body.append("\" xmlns:s=\"").append(einvoice::NS_SOAP).append("\" xmlns:u=\"").append(einvoice::NS_WSU);
  body.append("\" xmlns:xsd=\"").append(einvoice::NS_XSD).append("\" xmlns:xsi=\"").append(einvoice::NS_XSI);
  body.append("\" u:Id=\"TheBody\">");
  body.append("<").append(a->operation).append("><").append(a->wrapper1).append(">");
  if (a->wrapper2) body.append("<").append(a->wrapper2).append(">");
  body.append(payload);
  if (a->wrapper2) body.append("</").append(a->wrapper2).append(">");
  body.append("</").append(a->wrapper1).append("></").append(a->operation).append(">");
  body.append("</s:Body>");

  // The reference has no transforms: its digest is over the Canonical XML
  // of the body, which the body as written already is when the payload is.
  auto canon = einvoice::canonical_form(body);
  // This is also the check of the caller's markup: a query fragment with an unclosed tag is
  // stopped here, before anything is signed.
  if (!canon) {
    log::error("web service: the request is not well-formed XML: " + canon.error().message);
    return {};
  }
  const std::string digest = pki::base64_encode(pki::sha1(*canon));
  // Exclusive canonicalization: no namespace of the envelope is carried.
  einvoice::detail::SignedInfoFields fields;
  fields.canonicalization = einvoice::ALG_EXC_C14N;
  // Must stay equal to the u:Id written on the body, since the receiver finds the digested element
  // by it.
  fields.reference_uri = "#TheBody";
  fields.digest = digest;
  // The signature covers exactly this string, which goes into the envelope unchanged below;
  // reformatting it there would break verification.
  const std::string si = einvoice::detail::signed_info(fields);
  auto sig = pki::sign_rsa_sha1(privatekey, si);
  if (!sig) {
    log::error("web service: " + sig.error().message);
    return {};
  }
  std::string env;
  env.reserve(body.size() + si.size() + x509certificate.size() + 1200);
  env.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  // These prefixes are declared on the body too, with the same values, so placing the body inside
  // the envelope adds no namespace to its canonical form. The prefix o is declared on the Security
  // element, outside the body's scope, for the same result.
  env.append("<s:Envelope xmlns:dgi=\"").append(einvoice::NS_DGI).append("\" xmlns:s=\"").append(einvoice::NS_SOAP);
  env.append("\" xmlns:u=\"").append(einvoice::NS_WSU).append("\">\n");
  env.append("<s:Header><o:Security xmlns:o=\"").append(einvoice::NS_WSSE).append("\">\n");
  // The Reference in KeyInfo names this id, which leads the receiver to the certificate that
  // verifies the signature.
  env.append("<o:BinarySecurityToken u:Id=\"TheX509Certificate\" ValueType=\"").append(einvoice::WSS_X509V3);
  env.append("\" EncodingType=\"").append(einvoice::WSS_BASE64).append("\">").append(x509certificate);
  env.append("</o:BinarySecurityToken>\n");
  env.append("<Signature xmlns=\"").append(einvoice::NS_DSIG).append("\">").append(si).append("\n");
  env.append("<SignatureValue>").append(pki::base64_encode(*sig)).append("</SignatureValue>\n");
  env.append("<KeyInfo><o:SecurityTokenReference><o:Reference ValueType=\"").append(einvoice::WSS_X509V3);
  env.append("\" URI=\"#TheX509Certificate\"/>\n");
  env.append("</o:SecurityTokenReference></KeyInfo></Signature>\n");
  env.append("</o:Security></s:Header>\n");
  // The body goes in exactly as digested; the line breaks around it lie outside the signed
  // element.
  env.append(body).append("\n");
  env.append("</s:Envelope>");
  return env;
}

// Returns the answer element, tags included, or an empty string when a step fails. Signing comes
// before the transport check and the address lookup, so a request that cannot be signed ends
// there.
std::string xcall(std::string_view keyword, std::string_view fragment) {
  xCryptoUtils* ctx = _xcryptopub();
  if (!ctx) return {};
  if (ctx->expired_at(einvoice::now_utc())) {
    // The date is copied before xCrypClose ends the session, so the message does not read from a
    // context that has been closed.
    const std::string na = ctx->_notafter;
    xCrypClose();
    einvoice::detail::box("Este Certificado caduc\xF3 en " + na);
    return {};
  }
  const Action* a = einvoice::find_action(keyword);
  if (!a) {
    log::error("xcall: unknown action '" + std::string(keyword) + "': nothing sent");
    return {};
  }
  // SignSoap would also return an empty string for such a row, but without saying why; testing
  // here puts the reason in the log.
  if (!a->operation) {
    log::error("xcall: the action '" + std::string(a->keyword) + "' has no known request form: nothing sent");
    return {};
  }
  const std::string envelope = ctx->SignSoap(fragment, a->keyword);
  if (envelope.empty()) return {};
  if (!einvoice::transport_available()) {
    qo_msgw(Value(std::string(einvoice::kNoTransport)));
    return {};
  }
  const std::string url = einvoice::service_url(*a);
  if (url.empty()) return {};
  // The namespace and the suffix from the table are joined with nothing added between them.
  const std::string action = std::string(einvoice::NS_DGI) + a->soap_action;
  auto answer = einvoice::post_soap(url, action, envelope, einvoice::transport_options());
  if (!answer) return {};
  if (a->reception) {
    // An answer with an HTTP error status also gets this far, because post_soap returns it as a
    // result; it fails here when the expected element is missing.
    auto data = einvoice::first_element_text(answer->body, a->response);
    if (!data) {
      log::error("xcall: the answer of '" + std::string(a->keyword) + "' holds no " + a->response + ": " +
                 data.error().message);
      return {};
    }
    return einvoice::element(a->response, *data);
  }
  // Query answers are converted to application text before the search, unlike reception answers,
  // which are read from the raw body.
  return einvoice::detail::element_occurrence(einvoice::answer_text(answer->body), a->response, 1);
}

// ---- Queries ------------------------------------------------------------------

namespace {

std::string rut_query(std::string_view rut) {
  const std::string r = alltrim(rut);
  // Without a leading digit no request is sent, and xRutMail and xRutFecha then work on an empty
  // answer.
  if (r.empty() || !is_digit(r[0])) return {};
  // The number is the one filter that varies; the name is sent empty and the timestamp is a
  // constant.
  const std::string frag = einvoice::element("dgi:Filtro_eFacDocNro", einvoice::xml_escape(r)) +
                           einvoice::element("dgi:Filtro_eFacDenominacion", "") +
                           einvoice::element("dgi:Filtro_eFacRUCEmisorAudFchHora", "2013-05-20T15:18:58Z");
  return xcall("ruc", frag);
}

std::string first_value(std::string_view text, std::string_view name) {
  return einvoice::detail::value_of(einvoice::detail::element_occurrence(text, name, 1));
}

// Shared by the "statcfe" and "envios" queries, whose rows use the same wrapper. Both numbers
// arrive as doubles and are sent without their fraction, so 12.0 becomes "12".
std::string cfe_id(double type, std::string_view series, double number) {
  return einvoice::element("dgi:TipoCFE", einvoice::int_text(type)) +
         einvoice::element("dgi:Serie", einvoice::xml_escape(alltrim(series))) +
         einvoice::element("dgi:Nro", einvoice::int_text(number));
}

}  // namespace

std::string xRutMail(std::string_view rut) { return first_value(rut_query(rut), "MAIL"); }

// Sends a request of its own, so asking for the mail and the date of one number means two signed
// exchanges.
Date xRutFecha(std::string_view rut) {
  const std::string v = first_value(rut_query(rut), "FECHA_INICIO");
  // Ten characters are the least that hold year, month and day. From "2013-05-20T00:00:00" the
  // slices at 0, 5 and 8 give 2013, 5 and 20; the time is ignored.
  if (v.size() < 10 || !is_digit(v[0])) return Date();
  const auto num = [&](std::size_t at, std::size_t len) {
    return static_cast<int>(einvoice::number_of(v.substr(at, len)));
  };
  return Date::ymd(num(0, 4), num(5, 2), num(8, 2));
}

std::string xStatCFE(double type, std::string_view series, double number) {
  return xcall("statcfe", cfe_id(type, series, number));
}

std::string xEnviosCFE(double type, std::string_view series, double number) {
  return xcall("envios", cfe_id(type, series, number));
}

std::string xStatRep(std::string_view date, std::string_view sequence) {
  return xcall("statrep", einvoice::element("dgi:FechaResumen", einvoice::xml_escape(alltrim(date))) +
                              einvoice::element("dgi:Secuencia", einvoice::xml_escape(alltrim(sequence))) +
                              einvoice::element("dgi:IdEmisor", "0"));
}

std::string xRespRep(std::string_view receiver_id) {
  return xcall("resprep", einvoice::element("dgi:IdReceptor", einvoice::xml_escape(receiver_id)));
}

// Series and number are sent as empty and 0, which leaves the issuer, the type and the date range
// as the caller's criteria.
std::string xDiaCFE(std::string_view rut, double type, std::string_view date_from, std::string_view date_to) {
  return xcall("diacfe", einvoice::element("dgi:RUCEmisor", einvoice::xml_escape(rut)) +
                             einvoice::element("dgi:TipoCFE", einvoice::int_text(type)) +
                             einvoice::element("dgi:Serie", "") + einvoice::element("dgi:Nro", "0") +
                             einvoice::element("dgi:FechaDesde", einvoice::xml_escape(alltrim(date_from))) +
                             einvoice::element("dgi:FechaHasta", einvoice::xml_escape(alltrim(date_to))));
}

int xHayWS() { return einvoice::transport_available() ? 1 : 0; }

// ---- Encrypting the complementary fiscal data ----------------------------------

std::string xtriple(std::string_view xml) {
  // Replaces the first element of this name with an EncryptedData element: a random triple DES key
  // encrypts the element, and RSA encrypts that key for the authority. If the element is absent,
  // or a step fails, the input comes back unchanged; failures are logged, so the caller must
  // inspect the result to learn whether it was encrypted.
  const std::string name = "Compl_Fiscal_Data";
  const std::size_t at = einvoice::detail::element_position(xml, name, 1);
  if (at == std::string_view::npos) return std::string(xml);
  // A view into the input with the length of the located element; the same length later tells
  // where the rest of the document resumes.
  const std::string_view el = xml.substr(at, einvoice::detail::element_occurrence(xml, name, 1).size());
  std::string plain(el);
  // CBC needs whole blocks of 8 bytes: 21 bytes grow to 24, and 24 stay 24. The spaces fall after
  // the closing tag, where they do not alter the element.
  plain.resize((plain.size() + 7) / 8 * 8, ' ');

  auto fail = [&](const std::string& why) {
    log::error("xtriple: the fiscal data stay unencrypted: " + why);
    return std::string(xml);
  };
  // Three DES keys of 8 bytes and an IV of one block, drawn anew for each call.
  auto key = pki::random_bytes(24);
  auto iv = pki::random_bytes(8);
  if (!key || !iv) return fail("no random key");
  auto ct = pki::tdes_cbc_encrypt(*key, *iv, plain);
  if (!ct) return fail(ct.error().message);
  const std::string cert_file = settings().get_or("einvoice.authority_cert", "dgiprueba.pem");
  auto cert = pki::Certificate::load_file(cert_file);
  if (!cert) return fail("the tax authority's certificate: " + cert.error().message);
  const pki::PublicKey pub = cert->public_key();
  if (pub.empty()) return fail("the tax authority's certificate holds no RSA key");
  // The IV goes in front of the key, 8 + 24 = 32 bytes, so the receiver has to split the decrypted
  // value in that order.
  auto wrapped = pki::encrypt_rsa_pkcs1(pub, *iv + *key);
  if (!wrapped) return fail(wrapped.error().message);

  std::string enc;
  enc.append("<EncryptedData xmlns:xenc=\"").append(einvoice::NS_XENC).append("\" Type=\"");
  enc.append(einvoice::TYPE_XENC_ELEMENT).append("\">\n");
  enc.append("<EncryptionMethod Algorithm=\"").append(einvoice::ALG_TRIPLEDES_CBC).append("\"/>\n");
  enc.append("<KeyInfo xmlns:dsig=\"").append(einvoice::NS_DSIG).append("\">\n");
  enc.append("<EncryptedKey Recipient=\"name:CERT_DGI_EFACTURA\">\n");
  enc.append("<EncryptionMethod Algorithm=\"").append(einvoice::ALG_RSA_1_5).append("\"/>\n");
  enc.append("<KeyInfo><KeyName>CERT_DGI_EFACTURA</KeyName></KeyInfo>\n");
  enc.append("<CipherData><CipherValue>").append(pki::base64_encode(*wrapped));
  enc.append("</CipherValue></CipherData></EncryptedKey></KeyInfo>\n");
  enc.append("<CipherData><CipherValue>").append(pki::base64_encode(*ct)).append("</CipherValue></CipherData>");
  enc.append("</EncryptedData>");

  // What stands before and after the element is copied byte for byte.
  std::string out(xml.substr(0, at));
  out += enc;
  out += xml.substr(at + el.size());
  return out;
}

// ---- Exchange rate ---------------------------------------------------------------

double xgetCot(std::string_view date, std::string_view rut) {
  (void)rut;  // the transport needs no tax number for this service
  // Returns -1 when nothing could be exchanged. An answer whose TCC value is not a number gives 0,
  // so callers need to tell the two apart.
  if (!einvoice::transport_available()) {
    qo_msgw(Value(std::string(einvoice::kNoTransport)));
    return -1;
  }
  const std::string d = einvoice::xml_escape(date);
  std::string env = "<soapenv:Envelope xmlns:soapenv=\"";
  env.append(einvoice::NS_SOAP).append("\" xmlns:cot=\"Cotiza\">\n");
  env.append("<soapenv:Header/><soapenv:Body><cot:wsbcucotizaciones.Execute><cot:Entrada>");
  env.append("<cot:Moneda><cot:item>2225</cot:item></cot:Moneda>");
  // The same date serves as both ends of the range, which asks for a single day.
  env.append(einvoice::element("cot:FechaDesde", d)).append(einvoice::element("cot:FechaHasta", d));
  env.append("<cot:Grupo>?</cot:Grupo></cot:Entrada></cot:wsbcucotizaciones.Execute></soapenv:Body>");
  env.append("</soapenv:Envelope>");
  const std::string url =
      einvoice::url_from_settings("einvoice.rates", "https", 0, "port", "/wscotizaciones/servlet/awsbcucotizaciones");
  if (url.empty()) return -1;
  // The envelope is assembled as application text and converted here once as a whole, so the date
  // must not be converted earlier.
  auto answer = einvoice::post_soap(url, "Cotizaaction/AWSBCUCOTIZACIONES.Execute", latin1_to_utf8(env),
                                    einvoice::transport_options());
  if (!answer) return -1;
  return einvoice::number_of(first_value(einvoice::answer_text(answer->body), "TCC"));
}

// ---- Provider inbox ----------------------------------------------------------------

double xEnvioUCFE(std::string_view envelope) {
  if (!einvoice::transport_available()) {
    qo_msgw(Value(std::string(einvoice::kNoTransport)));
    return -1;
  }
  std::error_code ec;
  // The word may stand anywhere in the working directory's path, in either case. It changes just
  // the host setting; scheme, port and action are shared by both hosts.
  const bool consolid = lower(std::filesystem::current_path(ec).string()).find("consolid") != std::string::npos;
  const Settings& s = settings();
  const std::string host = s.get_or(consolid ? "einvoice.inbox.host_consolid" : "einvoice.inbox.host", "");
  if (alltrim(host).empty()) {
    log::error(std::string("web service: the setting ") +
               (consolid ? "einvoice.inbox.host_consolid" : "einvoice.inbox.host") + " is not set");
    return -1;
  }
  auto url = einvoice::make_url(s.get_or("einvoice.inbox.scheme", "http"), host, s.get_int("einvoice.inbox.port", 0),
                                "/Inbox/CfeService.svc?singleWsdl");
  if (!url) {
    log::error("web service: settings of einvoice.inbox: " + url.error().message);
    return -1;
  }
  auto answer = einvoice::post_soap(*url, s.get_or("einvoice.inbox.action", ""), latin1_to_utf8(envelope),
                                    einvoice::transport_options());
  // Stays at -1 both when the exchange fails and when the answer does not mention CodRta, so the
  // caller cannot tell these apart from the result; the log can help.
  std::string code = "-1";
  if (answer) {
    const std::string text = einvoice::answer_text(answer->body);
    if (text.find("CodRta") != std::string::npos) code = first_value(text, "CodRta");
  }
  // number_of accepts a point as the decimal mark, so "1,5" is turned into "1.5"; otherwise it
  // would be read as 1.
  return einvoice::number_of(replace_all(code, ",", "."));
}

// ---- Addendum file ------------------------------------------------------------------

void xAdenda(const std::string& path, std::string_view observations, std::string_view notes) {
  std::error_code ec;
  // A missing or unreadable source ends the function without a file and without a log entry from
  // here.
  if (!std::filesystem::is_regular_file(path, ec)) return;
  std::string doc;
  if (!einvoice::detail::read_file(path, doc)) return;
  const auto value = [&](const char* name) { return first_value(doc, name); };
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out.append("<EnvioCFE_entreEmpresas version=\"1.0\" xmlns=\"").append(einvoice::NS_CFE).append("\">\n");
  out.append("<Caratula version=\"1.0\">\n");
  out.append(einvoice::element("RutReceptor", alltrim(value("DocRecep")))).append("\n");
  out.append(einvoice::element("RUCEmisor", alltrim(value("RUCEmisor")))).append("\n");
  out.append(einvoice::element("Idemisor", alltrim(value("Idemisor")))).append("\n");
  // Fixed at 1 because exactly one CFE element, the first in the received document, is copied
  // below.
  out.append(einvoice::element("CantCFE", "1")).append("\n");
  out.append(einvoice::element("Fecha", value("Fecha"))).append("\n");
  out.append(einvoice::element("X509Certificate", value("X509Certificate"))).append("\n");
  out.append("</Caratula>\n<CFE_Adenda>\n");
  out.append(einvoice::detail::element_occurrence(doc, "CFE", 1)).append("\n");
  out.append("<Adenda>\n");
  // The two texts come from the application, so they are escaped to keep '&' and '<' as plain text
  // and converted to match the declared UTF-8.
  out.append(einvoice::element("Observaciones", latin1_to_utf8(einvoice::xml_escape(observations)))).append("\n");
  out.append(einvoice::element("Notas", latin1_to_utf8(einvoice::xml_escape(notes)))).append("\n");
  out.append("</Adenda>\n</CFE_Adenda>\n</EnvioCFE_entreEmpresas>");
  const std::string target = einvoice::addendum_path(path);
  // With no return value, a failed write shows up just in the log.
  if (!einvoice::detail::write_file_atomic(target, out)) log::error("xAdenda: cannot write '" + target + "'");
}

// With several signed references in the document, this gives the digest of the first.
std::string xGetDigest(std::string_view xml) { return first_value(xml, "DigestValue"); }

}  // namespace vt

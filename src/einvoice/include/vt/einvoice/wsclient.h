// The client of the tax authority's electronic-invoicing web services, the
// central bank's exchange-rate service and an e-invoice provider's inbox,
// and the small document services around them.
//
// Every call to the tax authority is a SOAP 1.1 message signed with
// WS-Security by the open signing context (vt/einvoice/xcrypto.h), posted
// over HTTPS by the transport of vt/einvoice/soappost.h.  Each call blocks
// until the answer comes or its time-out ends.
//
// Addresses come from the settings (vt::settings()), never from the code:
//
//   einvoice.dgi.host                the tax authority's service host (required)
//   einvoice.dgi.scheme              https (default)
//   einvoice.dgi.reception_port      production reception; 0 = the scheme's port
//   einvoice.dgi.certification_port  certification reception (default 6443)
//   einvoice.dgi.query_port          the query service (default 6440)
//   einvoice.dgi.default_url         the address used when only the marker
//                                    "_dgiprueba.txt" is present
//   einvoice.rates.host / .scheme (https) / .port
//                                    the central bank's exchange-rate service
//   einvoice.inbox.host_consolid / .host / .scheme (http) / .port / .action
//                                    the provider's inbox: the first host when the
//                                    working folder's path holds "consolid", else the
//                                    second; its SOAP action (plain http is used as
//                                    the provider offers it, with a warning in the log)
//   einvoice.authority_cert          the tax authority's certificate for the key
//                                    transport of xtriple (default "dgiprueba.pem",
//                                    in the working folder)
//   einvoice.ca_file, einvoice.connect_timeout, einvoice.timeout  (soappost.h)
//
// A call whose transport cannot be used shows "En este Puesto no ha sido
// Registrada la Biblioteca para consumir WebServices" in the message line
// (qo_msgw).  The tax numbers that the calls carry need no place in this
// transport's requests: the signed envelope identifies the company.
//
// The reception address is chosen by marker files in the working folder:
// "_dgihomologacion.txt" -> certification (path /efactura/ws_certificacion);
// else "_dgiprueba.txt" -> einvoice.dgi.default_url; else production (path
// /efactura/ws_efactura).  Queries always go to /efactura/ws_consultas.
#pragma once

#include <string>
#include <string_view>

#include "vt/date.h"

namespace vt {

// Calls a tax-authority service: the keyword names the action ("sobre",
// "reporte", "estado" for reception; "ruc", "statcfe", "statrep", "diacfe",
// "envios" for queries; "resprep" has no known request form and is refused).
// Reception payloads are UTF-8 documents (as signed); query fragments are
// application text.  Returns the answer's element of that action: for
// reception <xmlData>...</xmlData> holding the answer document unescaped, as
// UTF-8; for queries the element as received, as application text.  Empty
// text when no signing context is open, the certificate has expired (after a
// message box; the context is closed), the keyword is unknown, the transport
// is missing or fails, or the element is absent.
std::string xcall(std::string_view keyword, std::string_view fragment);

std::string xRutMail(std::string_view rut);
Date xRutFecha(std::string_view rut);
std::string xStatCFE(double type, std::string_view series, double number);
std::string xEnviosCFE(double type, std::string_view series, double number);
std::string xStatRep(std::string_view date, std::string_view sequence);
std::string xRespRep(std::string_view receiver_id);
std::string xDiaCFE(std::string_view rut, double type, std::string_view date_from, std::string_view date_to);

// 1 when the web-service transport can be used, 0 otherwise.
int xHayWS();

// The document with its first Compl_Fiscal_Data element replaced by an
// XML-Encryption element: triple-DES CBC under a fresh key and vector (made
// for this call), which travel RSA-encrypted for the tax authority.  The
// document unchanged when it has no such element or anything fails (logged).
std::string xtriple(std::string_view xml);

// The central bank's exchange rate of the day (the TCC element of the
// answer), 0 when the answer has none, -1 when the call could not be made
// or the exchange failed.
double xgetCot(std::string_view date, std::string_view rut);

// Posts the envelope (application text, sent as UTF-8) to the provider's
// inbox; the number in the answer's CodRta element, -1 when there is none.
double xEnvioUCFE(std::string_view envelope);

// Writes the addendum file of a document received from another company:
// <name>AD.xml beside the file (or beside its ACEPTADS folder), from the
// file's cover data and first CFE and the observations and notes given.
// Nothing when the file does not exist.
void xAdenda(const std::string& path, std::string_view observations, std::string_view notes);

// The text of the first DigestValue element.
std::string xGetDigest(std::string_view xml);

}  // namespace vt

namespace vt::einvoice {

// One action of the tax authority's services.
struct Action {
  const char* keyword;
  bool reception;           // reception service (payload escaped) or query service
  const char* soap_action;  // after NS_DGI
  const char* operation;    // operation element; nullptr when no request form is known
  const char* wrapper1;
  const char* wrapper2;  // nullptr when one wrapper
  const char* response;  // element returned
};
// The action of a keyword (case-insensitive), or nullptr.
const Action* find_action(std::string_view keyword);

// The address a keyword's request goes to, from the settings and the marker
// files of the working folder; empty (logged) when a needed setting is missing.
std::string service_url(const Action& action);

// The file name xAdenda writes for a received file.
std::string addendum_path(const std::string& received);

}  // namespace vt::einvoice

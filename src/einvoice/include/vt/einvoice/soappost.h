// The HTTPS transport of the web-service calls: one SOAP 1.1 request posted
// and its answer read back, over libcurl.
//
// What is sent: an HTTP POST of the body's bytes exactly as given (the
// caller has already made them the UTF-8 bytes it digested), with
// "Content-Type: text/xml; charset=utf-8" and the SOAP action in double
// quotes in the SOAPAction header.  The peer's certificate and host name are
// always checked; redirects are not followed; only http and https are spoken.
//
// Settings (vt::settings()):
//   einvoice.ca_file          CA certificates (PEM) that the peers' chains must
//                             reach; empty: the system's CA store
//   einvoice.connect_timeout  seconds to connect (default 20)
//   einvoice.timeout          seconds for the whole exchange (default 120)
//
// The options can also name an HTTP proxy and credentials for the server
// and the proxy (the web-service locations fill them, vt/services/
// location.h).  Server credentials are sent only over https: on a plain
// http address the request is refused unless allow_plain_credentials is
// set, and then a warning is logged.  Passwords are never logged.
#pragma once

#include <string>
#include <string_view>

#include "vt/status.h"

namespace vt::einvoice {

// Credentials for HTTP authentication.  method: 0 Basic, 1 Digest, 2 NTLM,
// 3 Negotiate (another number is refused when the request is made).  The
// realm is the one the caller expects; the server's challenge names the
// realm it uses, which the HTTP library follows.
struct HttpCredentials {
  int method = 0;
  std::string realm;
  std::string user;
  std::string password;
  bool empty() const { return user.empty(); }
};

struct TransportOptions {
  std::string ca_file;
  long connect_timeout_s = 20;
  long timeout_s = 120;
  std::size_t max_answer_bytes = 32u << 20;  // a longer answer is an error
  // An HTTP proxy ("" = none; port 0 = the proxy's default 1080).
  std::string proxy_host;
  long proxy_port = 0;
  HttpCredentials proxy_auth;
  HttpCredentials server_auth;
  // Lets server credentials travel over plain http (with a warning).
  bool allow_plain_credentials = false;
};

// The options from the settings above.
TransportOptions transport_options();

struct HttpAnswer {
  long status = 0;   // HTTP status (a SOAP fault comes with 500 and a body)
  std::string body;  // the answer's bytes as received
};

// Error codes of the transport (vt::Error::code).
enum TransportError : int {
  kErrTransportInit = 100,  // the HTTP library could not be set up
  kErrBadUrl = 101,         // the address is not an http(s) address
  kErrExchange = 102,       // connection, TLS, time-out or protocol failure
  kErrAnswerTooLarge = 103,
  kErrCredentials = 104,  // credentials refused: plain http, or an unknown method
};

// Posts the SOAP request and returns the answer.  Any HTTP status counts as
// an answer (the caller reads faults from the body); a connection, TLS or
// time-out failure is an error, logged with its reason.  A plain http address
// is used as given, with a warning in the log once per process.
Result<HttpAnswer> post_soap(std::string_view url, std::string_view soap_action, std::string_view body,
                             const TransportOptions& options);

// Whether the HTTP library is there and can make a connection handle.
bool transport_available();

// "scheme://host[:port]path" from its parts.  The scheme must be http or
// https; the host a name or an IPv4 address of letters, digits, "." and "-"
// (or a bracketed IPv6 address); the port 1..65535, or 0 for the scheme's
// own.  The path must start with "/".  An Error (kErrBadUrl) otherwise.
Result<std::string> make_url(std::string_view scheme, std::string_view host, long port, std::string_view path);

}  // namespace vt::einvoice

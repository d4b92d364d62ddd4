/*
 * Sends one SOAP request through libcurl and returns the HTTP status and body, or an error code
 * with a message. post_soap checks the address, the SOAP action and the credentials before it
 * creates a curl handle, so refused input causes no network traffic. make_url joins separately
 * configured parts into an address; post_soap uses it for the proxy, and callers can use it for
 * the service. Between calls, just the result of curl's global initialisation and the flag of the
 * plain-http warning are kept.
 */
#include "vt/einvoice/soappost.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>

#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/settings.h"

namespace vt::einvoice {
namespace {

bool global_init() {
  // The static local runs the initialisation once even when threads arrive together; a failure is
  // remembered too, so later calls do not retry.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

struct Sink {
  std::string* out;
  std::size_t limit;
  bool overflow = false;
};

std::size_t on_data(char* ptr, std::size_t size, std::size_t nmemb, void* user) {
  auto* s = static_cast<Sink*>(user);
  const std::size_t n = size * nmemb;
  // Tested before the append, so the body cannot grow past the limit: with a limit of 100 and 90
  // bytes held, a chunk of 10 is taken and one of 11 stops the transfer.
  if (s->out->size() + n > s->limit) {
    s->overflow = true;
    return 0;  // makes curl stop with a write error
  }
  s->out->append(ptr, n);
  return n;
}

std::atomic<bool> g_warned_plain_http{false};

// Checks characters, not whether the host exists. Refusing '/', '@' and, outside brackets, ':'
// keeps a host setting from bringing its own path, user part or port into the address.
bool host_ok(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 3) return false;
    for (char c : host.substr(1, host.size() - 2)) {
      // The ctype functions are undefined for negative values, which a plain char above 127 may
      // have.
      const auto u = static_cast<unsigned char>(c);
      if (!(std::isxdigit(u) || c == ':' || c == '.')) return false;
    }
    return true;
  }
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '.' || c == '-')) return false;
  }
  return host.front() != '-' && host.front() != '.';
}

// An unknown number gives nullopt, which post_soap turns into an error instead of falling back to
// another method.
std::optional<long> auth_mask(int method) {
  switch (method) {
    case 0: return static_cast<long>(CURLAUTH_BASIC);
    case 1: return static_cast<long>(CURLAUTH_DIGEST);
    case 2: return static_cast<long>(CURLAUTH_NTLM);
    case 3: return static_cast<long>(CURLAUTH_NEGOTIATE);
    default: return std::nullopt;
  }
}

}  // namespace

// Fills in the CA file and the two timeouts; the other fields keep their defaults, so a caller
// needing a proxy or credentials sets them on the result.
TransportOptions transport_options() {
  TransportOptions o;
  const Settings& s = settings();
  o.ca_file = s.get_or("einvoice.ca_file", "");
  o.connect_timeout_s = s.get_int("einvoice.connect_timeout", 20);
  o.timeout_s = s.get_int("einvoice.timeout", 120);
  if (o.connect_timeout_s <= 0) o.connect_timeout_s = 20;
  // To curl a total timeout of 0 means no limit, so zero and negative settings are replaced.
  if (o.timeout_s <= 0) o.timeout_s = 120;
  return o;
}

bool transport_available() {
  if (!global_init()) return false;
  CURL* c = curl_easy_init();
  if (!c) return false;
  curl_easy_cleanup(c);
  return true;
}

Result<std::string> make_url(std::string_view scheme, std::string_view host, long port, std::string_view path) {
  const std::string sc = lower(alltrim(scheme));
  if (sc != "http" && sc != "https") return Error{kErrBadUrl, "Unsupported scheme " + log::quote(scheme)};
  const std::string h = alltrim(host);
  if (!host_ok(h)) return Error{kErrBadUrl, "Invalid host " + log::quote(host)};
  if (port < 0 || port > 65535) return Error{kErrBadUrl, "Invalid port " + std::to_string(port)};
  if (path.empty() || path.front() != '/') return Error{kErrBadUrl, "Invalid path " + log::quote(path)};
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    // Spaces, control characters and non-ASCII bytes are refused, not percent-encoded; the caller
    // passes a path that is already encoded.
    if (u <= 32 || u >= 127) return Error{kErrBadUrl, "Invalid path " + log::quote(path)};
  }
  std::string url = sc + "://" + h;
  // Port 0 means "not given" and leaves the scheme's default in force; 6443 appends ":6443".
  if (port > 0) url += ":" + std::to_string(port);
  url += path;
  return url;
}

Result<HttpAnswer> post_soap(std::string_view url, std::string_view soap_action, std::string_view body,
                             const TransportOptions& options) {
  const std::string u(url);
  const std::string scheme = lower(u.substr(0, u.find(':')));
  if (u.find("://") == std::string::npos || (scheme != "http" && scheme != "https")) {
    log::error("web service: not an http(s) address: " + u);
    return Error{kErrBadUrl, "Not an http(s) address: " + u};
  }
  if (scheme == "http" && !g_warned_plain_http.exchange(true)) {
    log::warn("web service: " + u + " is plain http; the exchange is neither private nor authenticated");
  }
  // A quote would end the quoted header value early, and a line break would start another header.
  for (char c : soap_action) {
    if (c == '\r' || c == '\n' || c == '"') return Error{kErrBadUrl, "Invalid SOAP action"};
  }
  std::optional<long> server_mask, proxy_mask;
  if (!options.server_auth.empty()) {
    server_mask = auth_mask(options.server_auth.method);
    if (!server_mask) return Error{kErrCredentials, "Unknown authentication method"};
    if (scheme == "http") {
      if (!options.allow_plain_credentials) {
        log::error("web service: " + u + " is plain http; the server credentials are not sent over it");
        return Error{kErrCredentials, "Server credentials are sent only over https"};
      }
      log::warn("web service: server credentials sent in the clear to " + u + " (allowed by the settings)");
    }
  }
  if (!options.proxy_auth.empty()) {
    proxy_mask = auth_mask(options.proxy_auth.method);
    if (!proxy_mask) return Error{kErrCredentials, "Unknown proxy authentication method"};
  }
  std::string proxy;
  if (!options.proxy_host.empty()) {
    auto p = make_url("http", options.proxy_host, options.proxy_port, "/");
    if (!p) return Error{kErrBadUrl, "Invalid proxy: " + p.error().message};
    // make_url insists on a path, so "/" is passed and its one character is cut off again here.
    proxy = p->substr(0, p->size() - 1);
  }
  if (!global_init()) return Error{kErrTransportInit, "The HTTP library cannot be initialised"};
  CURL* c = curl_easy_init();
  if (!c) return Error{kErrTransportInit, "The HTTP library cannot create a connection handle"};

  HttpAnswer answer;
  Sink sink{&answer.body, options.max_answer_bytes};
  char errbuf[CURL_ERROR_SIZE] = {0};
  const std::string action_header = "SOAPAction: \"" + std::string(soap_action) + "\"";
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
  headers = curl_slist_append(headers, action_header.c_str());
  // A header with no value removes curl's own Expect, so a large request does not wait for an
  // interim 100 reply.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(c, CURLOPT_URL, u.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back as its 3xx status; the request is not repeated at another address.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // curl keeps this pointer without copying, so the body must live until the transfer ends; the
  // explicit size is needed because a string_view may lack a terminating zero.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, options.timeout_s);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  if (!proxy.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    if (proxy_mask) {
      curl_easy_setopt(c, CURLOPT_PROXYAUTH, *proxy_mask);
      curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, options.proxy_auth.user.c_str());
      curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, options.proxy_auth.password.c_str());
    }
  }
  if (server_mask) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, *server_mask);
    curl_easy_setopt(c, CURLOPT_USERNAME, options.server_auth.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, options.server_auth.password.c_str());
  }

  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);

  // Tested before rc, because an overflow also ends the transfer with a curl write error and would
  // otherwise be reported as a failed exchange.
  if (sink.overflow) {
    log::error("web service: the answer of " + u + " is longer than " + std::to_string(options.max_answer_bytes) +
               " bytes");
    return Error{kErrAnswerTooLarge, "Answer too large"};
  }
  if (rc != CURLE_OK) {
    std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    log::error("web service: " + u + ": " + why);
    return Error{kErrExchange, why};
  }
  // Logged but still returned, since SOAP faults commonly arrive with status 500 and a body worth
  // reading.
  if (answer.status < 200 || answer.status >= 300) {
    log::warn("web service: " + u + " answered HTTP " + std::to_string(answer.status));
  }
  return answer;
}

}  // namespace vt::einvoice

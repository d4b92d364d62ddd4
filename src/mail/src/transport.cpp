/*
 * Checks an SMTP login, sends mail and runs a POP3 session, all over libcurl easy handles. The two
 * SMTP calls each create a handle, use it for one transfer and free it, while the POP3 session
 * keeps one handle from open to close so that its commands can share a connection. Both sides use
 * the same setup for TLS, credentials and time limits, and map libcurl results to the library's
 * error codes. A POP3 session must be open before messages are fetched or deleted.
 */
#include "vt/mail/transport.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <sstream>

#include "vt/mail/errors.h"

namespace vt::mail {

namespace {

// The once flag makes libcurl's process-wide setup run a single time, even when several threads
// make their first mail call together.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string url_of(const Server& s, bool pop3, const std::string& path = "/") {
  const char* scheme =
      pop3 ? (s.tls == TlsMode::Implicit ? "pop3s" : "pop3") : (s.tls == TlsMode::Implicit ? "smtps" : "smtp");
  std::string host = s.host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return std::string(scheme) + "://" + host + ":" + std::to_string(s.port) + path;
}

// What every connection of the library sets.
void common(CURL* h, const Account& a, const Server& s, bool pop3, char* errbuf) {
  // Keeps libcurl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // libcurl keeps this pointer, not a copy, so the buffer must live until the handle is cleaned
  // up.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, pop3 ? "pop3,pop3s" : "smtp,smtps");
  // Without implicit TLS the connection starts in plain text and must then be upgraded; if the
  // server cannot do that, the transfer fails instead of going on unencrypted.
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!a.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, a.ca_file.c_str());
  if (!a.user.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, a.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, a.password.c_str());
  }
  // A timeout of zero or less becomes 30 seconds.
  const long t = a.timeout > 0 ? a.timeout : 30;
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, t);
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, t);
  // Gives up when less than one byte per second arrives or leaves for t seconds. There is no limit
  // on the whole transfer, so a large message may take long as long as it keeps moving.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, t);
  (void)s;
}

Error error_of(CURLcode rc, const char* errbuf, const Server& s, bool pop3) {
  // The fallback code depends on the protocol; the switch replaces it only for login, TLS and
  // connection failures.
  int code = pop3 ? kErrMailProtocol : kErrMailSend;
  switch (rc) {
    case CURLE_LOGIN_DENIED: code = kErrMailLogin; break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CERTPROBLEM: code = kErrMailTls; break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY: code = kErrMailConnect; break;
    default: break;
  }
  // The buffer holds the more detailed text but can stay empty, in which case the generic text for
  // the code is used.
  std::string what = errbuf && *errbuf ? errbuf : curl_easy_strerror(rc);
  return Error{code, (pop3 ? "POP3 " : "SMTP ") + s.host + ":" + std::to_string(s.port) + ": " + what};
}

// Write callback: libcurl may deliver one answer in several pieces, so each is appended. Returning
// anything other than the full count would abort the transfer.
size_t collect(char* p, size_t size, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, size * n);
  return size * n;
}

// Read position in a message being uploaded. The bytes are only pointed to and must outlive the
// transfer.
struct Reader {
  const std::string* data;
  std::size_t off = 0;
};

// Read callback: copies at most one buffer and moves the offset on. With a 16384-byte buffer and a
// 20000-byte message it hands over 16384 bytes, then 3616, and a further call returns 0, which
// means the end.
size_t feed(char* p, size_t size, size_t n, void* ud) {
  auto* r = static_cast<Reader*>(ud);
  const std::size_t k = std::min(size * n, r->data->size() - r->off);
  std::memcpy(p, r->data->data() + r->off, k);
  r->off += k;
  return k;
}

}  // namespace

Outcome smtp_login(const Account& a) {
  global_init();
  if (!a.smtp.configured()) return Error{kErrMailConfig, "no SMTP server"};
  CURL* h = curl_easy_init();
  if (!h) return Error{kErrMailConnect, "no connection handle"};
  char err[CURL_ERROR_SIZE] = {};
  common(h, a, a.smtp, false, err);
  curl_easy_setopt(h, CURLOPT_URL, url_of(a.smtp, false).c_str());
  // Stops after the connection, TLS and login are done, so the account is tested without any mail
  // being sent.
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  const CURLcode rc = curl_easy_perform(h);
  Outcome o;
  if (rc != CURLE_OK) o = error_of(rc, err, a.smtp, false);
  curl_easy_cleanup(h);
  return o;
}

Outcome smtp_send(const Account& a, const Built& m) {
  global_init();
  if (!a.smtp.configured()) return Error{kErrMailConfig, "no SMTP server"};
  CURL* h = curl_easy_init();
  if (!h) return Error{kErrMailConnect, "no connection handle"};
  char err[CURL_ERROR_SIZE] = {};
  common(h, a, a.smtp, false, err);
  curl_easy_setopt(h, CURLOPT_URL, url_of(a.smtp, false).c_str());
  const std::string from = "<" + m.envelope_from + ">";
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
  curl_slist* rcpts = nullptr;
  // libcurl copies each address into the list but not the list itself, which therefore has to stay
  // allocated until the transfer is over.
  for (const std::string& r : m.rcpts) rcpts = curl_slist_append(rcpts, ("<" + r + ">").c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpts);
  Reader rd{&m.bytes};
  curl_easy_setopt(h, CURLOPT_READFUNCTION, feed);
  curl_easy_setopt(h, CURLOPT_READDATA, &rd);
  // Selects sending a mail; without it libcurl would issue a command about the recipients instead.
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(m.bytes.size()));
  const CURLcode rc = curl_easy_perform(h);
  Outcome o;
  if (rc != CURLE_OK) o = error_of(rc, err, a.smtp, false);
  curl_slist_free_all(rcpts);
  curl_easy_cleanup(h);
  return o;
}

// State of an open session. It lives on the heap at a fixed address because the handle points into
// err, and it holds its own copy of the account for building later URLs.
struct Pop3Session::Impl {
  CURL* h = nullptr;
  Account a;
  char err[CURL_ERROR_SIZE] = {};

  // Runs one command on the session's handle. All options that vary are set on each call, so
  // nothing is left over from the previous command; a null command restores libcurl's default,
  // which is LIST for "/" and RETR for "/3". With body false only the status line is awaited, as
  // DELE sends nothing more.
  Result<std::string> perform(const std::string& path, const char* command, bool body) {
    std::string out;
    err[0] = '\0';
    curl_easy_setopt(h, CURLOPT_URL, url_of(a.pop3, true, path).c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, command);
    curl_easy_setopt(h, CURLOPT_NOBODY, body ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) return error_of(rc, err, a.pop3, true);
    return out;
  }
};

Pop3Session::Pop3Session() : d_(nullptr) {}
Pop3Session::~Pop3Session() { (void)close(); }

bool Pop3Session::is_open() const { return d_ != nullptr; }

Outcome Pop3Session::open(const Account& a) {
  global_init();
  if (d_) return Error{kErrMailProtocol, "the POP3 session is already open"};
  if (!a.pop3.configured()) return Error{kErrMailConfig, "no POP3 server"};
  auto* d = new Impl;
  d->h = curl_easy_init();
  d->a = a;
  if (!d->h) {
    delete d;
    return Error{kErrMailConnect, "no connection handle"};
  }
  common(d->h, a, a.pop3, true, d->err);
  // Set before the first command; the failure path below resets it, so that open can be tried
  // again.
  d_ = d;
  auto list = d->perform("/", nullptr, true);  // LIST
  if (!list) {
    Error e = list.error();
    curl_easy_cleanup(d->h);
    delete d;
    d_ = nullptr;
    return e;
  }
  list_.clear();
  std::istringstream in(*list);
  std::string line;
  while (std::getline(in, line)) {
    Pop3Message m;
    unsigned long size = 0;
    // Reads lines such as "1 1200" as number and size; a line that does not hold both is skipped.
    if (std::sscanf(line.c_str(), "%d %lu", &m.number, &size) == 2) {
      m.size = size;
      list_.push_back(m);
    }
  }
  auto uidl = d->perform("/", "UIDL", true);
  if (!uidl) return uidl.error();
  std::istringstream u(*uidl);
  while (std::getline(u, line)) {
    int n = 0;
    char id[128] = {};
    // The width of 70 keeps the id within its 128-byte buffer, and %s stops at the carriage return
    // that getline leaves on the line.
    if (std::sscanf(line.c_str(), "%d %70s", &n, id) != 2) continue;
    for (Pop3Message& m : list_)
      if (m.number == n) m.uid = id;
  }
  return {};
}

Result<std::string> Pop3Session::retrieve(int number) {
  if (!d_) return Error{kErrMailNotLoggedIn, "no POP3 session"};
  return d_->perform("/" + std::to_string(number), nullptr, true);
}

Outcome Pop3Session::remove(int number) {
  if (!d_) return Error{kErrMailNotLoggedIn, "no POP3 session"};
  auto r = d_->perform("/" + std::to_string(number), "DELE", false);
  if (!r) return r.error();
  return {};
}

// Closing a session that is not open succeeds, so the destructor can call this at any time.
Outcome Pop3Session::close() {
  if (!d_) return {};
  // QUIT ends the session and makes the deletions take effect.
  curl_easy_cleanup(d_->h);
  // Freed after the handle, which still points to the error buffer in here.
  delete d_;
  d_ = nullptr;
  list_.clear();
  return {};
}

}  // namespace vt::mail

/*
 * Turns text into mail accounts: a profile of the settings becomes an Account with one or two
 * servers, and a server text becomes a Server with host, port and TLS mode. Both routes fill in
 * the same default ports by TLS mode, 587 or 465 for SMTP and 110 or 995 for POP3.
 * account_from_settings checks the profile name, then reads the servers, then the credentials, and
 * opens a password file only when the settings hold no password. Failures come back as
 * kErrMailConfig with a text.
 */
#include "vt/mail/account.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vt/latin1.h"
#include "vt/mail/errors.h"
#include "vt/settings.h"

namespace vt::mail {

namespace {

// The name becomes one part of a settings key, so a dot is refused: "a.user" would reach into the
// keys of profile "a". The empty name passes and stands for the default account.
bool valid_profile(std::string_view p) {
  for (char c : p)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

Result<TlsMode> tls_of(const std::string& v) {
  const std::string l = lower(alltrim(v));
  if (l.empty() || l == "starttls") return TlsMode::StartTls;
  if (l == "implicit" || l == "tls" || l == "ssl") return TlsMode::Implicit;
  return Error{kErrMailConfig, "unknown TLS mode \"" + v + "\" (starttls or implicit)"};
}

}  // namespace

// Strips the text from both ends: scheme, trailing slashes, port; what is left is the host.
Result<Server> parse_server(std::string_view text, bool pop3) {
  std::string t = alltrim(text);
  Server s;
  const auto scheme = t.find("://");
  if (scheme != std::string::npos) {
    const std::string sc = lower(t.substr(0, scheme));
    if (sc == (pop3 ? "pop3s" : "smtps")) s.tls = TlsMode::Implicit;
    else if (sc == (pop3 ? "pop3" : "smtp")) s.tls = TlsMode::StartTls;
    else return Error{kErrMailConfig, "unknown server scheme " + sc};
    t = t.substr(scheme + 3);
  }
  while (!t.empty() && t.back() == '/') t.pop_back();
  // A colon starts a port only if it is the single one and no "]" occurs, so an IPv6 address keeps
  // its colons.
  const auto colon = t.rfind(':');
  if (colon != std::string::npos && t.find(']') == std::string::npos && t.find(':') == colon) {
    const std::string p = t.substr(colon + 1);
    char* end = nullptr;
    // *end catches "25x"; a number too large for long comes back as LONG_MAX and fails the range
    // check.
    const long n = std::strtol(p.c_str(), &end, 10);
    if (p.empty() || *end || n < 1 || n > 65535) return Error{kErrMailConfig, "bad port in " + std::string(text)};
    s.port = int(n);
    t = t.substr(0, colon);
    // The port picks the TLS mode only when no scheme did: "host:995" gives implicit TLS,
    // "host:2525" STARTTLS.
    if (scheme == std::string::npos) s.tls = (n == 465 || n == 995) ? TlsMode::Implicit : TlsMode::StartTls;
  }
  for (char c : t)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '[' || c == ']' ||
          c == ':'))
      return Error{kErrMailConfig, "bad server name " + std::string(text)};
  if (t.empty()) return Error{kErrMailConfig, "no server named"};
  s.host = t;
  // 0 means no port was given; the range check above keeps it free for that.
  if (!s.port) s.port = pop3 ? (s.tls == TlsMode::Implicit ? 995 : 110) : (s.tls == TlsMode::Implicit ? 465 : 587);
  return s;
}

// The checks use fstat on the open descriptor, not the path, so the file checked is the one read.
// O_NOFOLLOW refuses a symbolic link as the last part of the path.
Result<std::string> read_password_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error{kErrMailConfig, "password file " + path + ": " + std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{kErrMailConfig, "password file " + path + " is not a regular file"};
  }
  // 077 covers all bits of group and others: 0640 leaves 040 and is refused, 0600 leaves 0.
  if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    return Error{kErrMailConfig,
                 "password file " + path + " must belong to this user and be readable by nobody else (chmod 600)"};
  }
  std::string s;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, std::size_t(n));
  ::close(fd);
  if (n < 0) return Error{kErrMailConfig, "password file " + path + " cannot be read"};
  // Drops one line end, "\n" before "\r" so that "\r\n" goes whole. Other blanks stay, as they may
  // belong to the password.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

Result<Account> account_from_settings(std::string_view profile) {
  const std::string p = alltrim(profile);
  if (!valid_profile(p)) return Error{kErrMailConfig, "bad mail profile name \"" + p + "\""};
  const std::string k = p.empty() ? "mail." : "mail." + lower(p) + ".";
  const Settings& st = settings();
  Account a;
  a.profile = p;
  for (bool pop3 : {false, true}) {
    const std::string pre = k + (pop3 ? "pop3_" : "smtp_");
    auto host = st.get(pre + "host");
    // A server without a host is skipped; the account fails only if both are missing.
    if (!host || alltrim(*host).empty()) continue;
    auto tls = tls_of(st.get_or(pre + "tls", ""));
    if (!tls) return tls.error();
    Server s;
    s.host = alltrim(*host);
    s.tls = *tls;
    const long long port = st.get_int(pre + "port", 0);
    if (port < 0 || port > 65535) return Error{kErrMailConfig, pre + "port out of range"};
    s.port = port   ? int(port)
             : pop3 ? (s.tls == TlsMode::Implicit ? 995 : 110)
                    : (s.tls == TlsMode::Implicit ? 465 : 587);
    (pop3 ? a.pop3 : a.smtp) = s;
  }
  if (!a.smtp.configured() && !a.pop3.configured())
    return Error{kErrMailConfig,
                 "the mail profile \"" + p + "\" names no server (" + k + "smtp_host, " + k + "pop3_host)"};
  a.user = st.get_or(k + "user", "");
  if (auto pw = st.get(k + "password")) {
    a.password = *pw;
  } else if (auto file = st.get(k + "password_file"); file && !file->empty()) {
    auto r = read_password_file(*file);
    if (!r) return r.error();
    a.password = *r;
  }
  a.address = st.get_or(k + "address", a.user);
  a.name = st.get_or(k + "name", "");
  a.ca_file = st.get_or(k + "ca_file", "");
  // Out of range values are moved to the nearest limit: 0 becomes 1, 5000 becomes 3600.
  a.timeout = int(std::clamp<long long>(st.get_int(k + "timeout", 30), 1, 3600));
  return a;
}

}  // namespace vt::mail

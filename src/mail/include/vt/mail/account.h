// A mail account: the servers, the user and the sender, from the settings
// or from the caller.  The "profile" of the run time's mail procedures is
// the name of an account in the settings:
//
//     [mail.ventas]            keys mail.ventas.* (the profile "" uses mail.*)
//     smtp_host = smtp.example.com
//     smtp_port = 587          default 587 (STARTTLS) or 465 (implicit TLS)
//     smtp_tls = starttls      starttls (default) or implicit
//     pop3_host = pop.example.com
//     pop3_port = 110          default 110 (STARTTLS) or 995 (implicit TLS)
//     pop3_tls = starttls
//     user = ventas
//     password_file = /home/ventas/.config/veltrana/mail.pw   (mode 0600)
//     address = ventas@example.com
//     name = Ventas
//     ca_file = /etc/ssl/certs/empresa.pem    (default: the system's)
//     timeout = 30             seconds, over the connection and each exchange
//
// The password comes from mail.<profile>.password, which the environment
// sets (VELTRANA_MAIL_VENTAS_PASSWORD), or from the file named by
// password_file, which must be a regular file of this user readable by
// nobody else (mode 0600 or stricter).  Passwords are taken as they are
// (never trimmed; only the line end that ends a password file is not part
// of it) and are never logged, shown or handed to a child process.  TLS is
// always required and the server's certificate always verified: there is
// no setting to turn either off.
#pragma once

#include <string>
#include <string_view>

#include "vt/status.h"

namespace vt::mail {

enum class TlsMode { StartTls, Implicit };

struct Server {
  std::string host;
  int port = 0;
  TlsMode tls = TlsMode::StartTls;
  bool configured() const { return !host.empty(); }
};

struct Account {
  std::string profile;
  Server smtp, pop3;
  std::string user;
  std::string password;  // never logged
  std::string address;   // the sender (Latin-1)
  std::string name;      // the sender's display name (Latin-1)
  std::string ca_file;   // "" for the system's certificate authorities
  int timeout = 30;      // seconds
};

// The account of a profile.  kErrMailConfig for a profile name that is not
// letters, digits, "_" and "-", for one that names no server, and for an
// unsafe or unreadable password file.
[[nodiscard]] Result<Account> account_from_settings(std::string_view profile);
// A server as a caller names it: "host", "host:port" (TLS implicit on port
// 465 and 995, STARTTLS on any other), "smtps://host:port",
// "pop3s://host:port" (implicit), "smtp://..." or "pop3://..." (STARTTLS).
[[nodiscard]] Result<Server> parse_server(std::string_view text, bool pop3);
// The content of a password file, checked as described above.
[[nodiscard]] Result<std::string> read_password_file(const std::string& path);

}  // namespace vt::mail

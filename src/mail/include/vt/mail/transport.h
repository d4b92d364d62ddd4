// SMTP and POP3 over libcurl.  TLS is required on every connection (STARTTLS
// or implicit TLS, as the server is set: CURLUSESSL_ALL), the server's
// certificate and name are verified, and the user and password are sent
// only inside TLS: a server that offers no STARTTLS, or whose certificate
// is not trusted, gets neither.  The account's time-out bounds the
// connection and each exchange with the server.  Nothing of the exchange
// is logged.
#pragma once

#include <string>
#include <vector>

#include "vt/mail/account.h"
#include "vt/mail/message.h"
#include "vt/status.h"

namespace vt::mail {

// Connects and authenticates to the account's SMTP server, then quits.
[[nodiscard]] Outcome smtp_login(const Account& a);
// Sends the message to its envelope's recipients.
[[nodiscard]] Outcome smtp_send(const Account& a, const Built& message);

struct Pop3Message {
  int number = 0;        // the server's number in this session
  std::size_t size = 0;  // bytes
  std::string uid;       // the server's unique id (UIDL)
};

// One POP3 session: logged in by open(), messages marked for deletion are
// deleted when close() ends the session properly (QUIT); a session that
// breaks deletes nothing.
class Pop3Session {
 public:
  Pop3Session();
  ~Pop3Session();
  Pop3Session(const Pop3Session&) = delete;
  Pop3Session& operator=(const Pop3Session&) = delete;

  [[nodiscard]] Outcome open(const Account& a);
  bool is_open() const;
  const std::vector<Pop3Message>& messages() const { return list_; }
  [[nodiscard]] Result<std::string> retrieve(int number);
  [[nodiscard]] Outcome remove(int number);
  [[nodiscard]] Outcome close();

 private:
  struct Impl;
  Impl* d_;
  std::vector<Pop3Message> list_;
};

}  // namespace vt::mail

// Throw-away mail servers on free ports of 127.0.0.1, started and stopped
// by the tests themselves: a certificate authority made for the run (and a
// second one that nothing trusts), an SMTP server (aiosmtpd, STARTTLS and
// AUTH required), a POP3 server (a dovecot instance with its own
// configuration, run in the foreground) and a POP3 server that offers no
// STARTTLS.  Each server runs in a process group of its own, killed as a
// whole when the object goes.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "vt/process.h"

namespace mt {

// A folder that the servers' users can reach (0711), removed at the end.
class Folder {
 public:
  Folder();
  ~Folder();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct Certificates {
  std::string ca, server_cert, server_key;  // trusted
  std::string other_ca;                     // a CA that signed nothing of ours
  std::string error;
};
// Makes them with the openssl command in `dir`.
Certificates make_certificates(const std::string& dir);

class SmtpServer {
 public:
  SmtpServer(const Folder& f, const Certificates& c, const std::string& user, const std::string& password);
  ~SmtpServer();
  int port() const { return port_; }
  const std::string& error() const { return error_; }
  // The messages received: their bytes and envelopes ("from x", "rcpt y").
  std::vector<std::string> messages() const;
  std::vector<std::string> envelope(std::size_t i) const;
  std::string auth_log() const;

 private:
  std::string dir_;
  vt::ChildProcess proc_;
  int port_ = 0;
  std::string error_;
};

class Pop3Server {
 public:
  Pop3Server(const Folder& f, const Certificates& c, const std::string& user, const std::string& password);
  ~Pop3Server();
  int port() const { return port_; }
  const std::string& error() const { return error_; }
  // Puts a message (its bytes) into the user's mailbox.
  void deliver(const std::string& name, const std::string& bytes);
  // Messages in the mailbox now.
  int stored() const;

 private:
  std::string dir_, maildir_;
  vt::ChildProcess proc_;
  int port_ = 0;
  std::string error_;
  uid_t uid_ = uid_t(-1);
  gid_t gid_ = gid_t(-1);
};

class PlainPop3Server {
 public:
  explicit PlainPop3Server(const Folder& f);
  ~PlainPop3Server();
  int port() const { return port_; }
  const std::string& error() const { return error_; }
  std::string commands() const;

 private:
  std::string dir_;
  vt::ChildProcess proc_;
  int port_ = 0;
  std::string error_;
};

std::string slurp(const std::string& path);

}  // namespace mt

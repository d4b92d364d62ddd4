#include "servers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace mt {

namespace {

int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

bool accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Waits for a file the server writes when it is ready; its content.
std::string wait_for(const std::string& file, int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    std::string s = slurp(file);
    if (!s.empty()) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

int run(const std::vector<std::string>& argv) {
  vt::ProcessOptions o;
  o.out = vt::ProcessOptions::Output::Discard;
  o.err = vt::ProcessOptions::Output::Discard;
  auto r = vt::run_process(argv, o, std::chrono::seconds(60));
  return r ? r->status() : -1;
}

vt::Result<vt::ChildProcess> start(const std::vector<std::string>& argv, const std::string& log) {
  vt::ProcessOptions o;
  o.new_group = true;
  o.out = vt::ProcessOptions::Output::Discard;
  o.err = vt::ProcessOptions::Output::Discard;
  (void)log;
  return vt::start_process(argv, o);
}

}  // namespace

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

Folder::Folder() {
  std::string t = "/tmp/vt-mail-XXXXXX";
  if (::mkdtemp(t.data())) {
    ::chmod(t.c_str(), 0711);
    path_ = t;
  }
}

Folder::~Folder() {
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
}

Certificates make_certificates(const std::string& dir) {
  Certificates c;
  c.ca = dir + "/ca.crt";
  c.server_cert = dir + "/server.crt";
  c.server_key = dir + "/server.key";
  c.other_ca = dir + "/other-ca.crt";
  std::ofstream(dir + "/ext.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n";
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/ca.key", "-out", c.ca, "-days",
       "2", "-subj", "/CN=Veltrana test CA"},
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/other-ca.key", "-out", c.other_ca,
       "-days", "2", "-subj", "/CN=Untrusted CA"},
      {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", c.server_key, "-out", dir + "/server.csr", "-subj",
       "/CN=127.0.0.1"},
      {"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", c.ca, "-CAkey", dir + "/ca.key", "-CAcreateserial",
       "-out", c.server_cert, "-days", "2", "-extfile", dir + "/ext.cnf"},
  };
  for (const auto& s : steps)
    if (run(s) != 0) {
      c.error = "openssl failed: " + s[1];
      return c;
    }
  ::chmod(c.server_key.c_str(), 0644);  // the servers' own users read it
  return c;
}

// ---- SMTP ---------------------------------------------------------------------

SmtpServer::SmtpServer(const Folder& f, const Certificates& c, const std::string& user, const std::string& password) {
  dir_ = f / "smtp";
  std::filesystem::create_directories(dir_);
  const std::string pw = dir_ + "/password";
  {
    std::ofstream o(pw, std::ios::binary);
    o << password;
  }
  auto p =
      start({"/usr/bin/python3", (VT_MAIL_TEST_DIR "/smtp_server.py"), dir_, c.server_cert, c.server_key, user, pw},
            dir_ + "/log");
  if (!p) {
    error_ = p.error().message;
    return;
  }
  proc_ = std::move(*p);
  const std::string port = wait_for(dir_ + "/port", 20);
  port_ = std::atoi(port.c_str());
  if (!port_) error_ = "the SMTP test server did not start (python3-aiosmtpd installed?)";
}

SmtpServer::~SmtpServer() {
  if (proc_.running()) proc_.kill();
}

std::vector<std::string> SmtpServer::messages() const {
  std::vector<std::string> out;
  for (int i = 1;; ++i) {
    const std::string p = dir_ + "/msg-" + std::to_string(i) + ".eml";
    if (!std::filesystem::exists(p)) break;
    out.push_back(slurp(p));
  }
  return out;
}

std::vector<std::string> SmtpServer::envelope(std::size_t i) const {
  std::vector<std::string> out;
  std::istringstream in(slurp(dir_ + "/msg-" + std::to_string(i + 1) + ".env"));
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::string SmtpServer::auth_log() const { return slurp(dir_ + "/auth.log"); }

// ---- POP3 (dovecot) -----------------------------------------------------------

Pop3Server::Pop3Server(const Folder& f, const Certificates& c, const std::string& user, const std::string& password) {
  static int n = 0;
  dir_ = f / ("pop3-" + std::to_string(++n));
  for (const char* d : {"run", "state", "home", "mail"}) std::filesystem::create_directories(dir_ + "/" + d);
  maildir_ = dir_ + "/mail/" + user;
  for (const char* d : {"new", "cur", "tmp"}) std::filesystem::create_directories(maildir_ + "/" + d);
  port_ = free_port();
  // As root the servers' processes run as dovecot's own users; as anyone
  // else, as that user.
  const bool root = ::geteuid() == 0;
  std::string internal = "dovecot", login = "dovenull";
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (root) {
    const passwd* pw = ::getpwnam("dovecot");
    if (!pw) {
      error_ = "no dovecot user (dovecot-pop3d installed?)";
      return;
    }
    uid = pw->pw_uid;
    gid = pw->pw_gid;
  } else {
    const passwd* pw = ::getpwuid(uid);
    internal = login = pw ? pw->pw_name : "";
  }
  {
    std::ofstream o(dir_ + "/passwd");
    o << user << ":{PLAIN}" << password << "::::::\n";
  }
  std::ofstream conf(dir_ + "/dovecot.conf");
  conf << "base_dir = " << dir_ << "/run\n"
       << "state_dir = " << dir_ << "/state\n"
       << "log_path = " << dir_ << "/dovecot.log\n"
       << "protocols = pop3\nlisten = 127.0.0.1\n"
       << "ssl = required\nssl_cert = <" << c.server_cert << "\nssl_key = <" << c.server_key << "\n"
       << "auth_mechanisms = plain login\nauth_verbose = yes\nauth_failure_delay = 0\n"
       << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << dir_ << "/passwd\n}\n"
       << "userdb {\n  driver = static\n  args = uid=" << uid << " gid=" << gid << " home=" << dir_ << "/home/%u\n}\n"
       << "mail_location = maildir:" << dir_ << "/mail/%u\n"
       << "first_valid_uid = " << uid << "\nfirst_valid_gid = " << gid << "\n"
       << "default_internal_user = " << internal << "\ndefault_internal_group = " << (root ? "dovecot" : internal)
       << "\ndefault_login_user = " << login << "\n"
       << "service pop3-login {\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " << port_
       << "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n"
       << "service anvil {\n  chroot =\n}\n";
  conf.close();
  if (root) {
    std::filesystem::permissions(dir_, std::filesystem::perms(0711));
    for (const std::string& p :
         {dir_ + "/mail", dir_ + "/home", maildir_, maildir_ + "/new", maildir_ + "/cur", maildir_ + "/tmp"})
      (void)::chown(p.c_str(), uid, gid);
  }
  auto p = start({"/usr/sbin/dovecot", "-F", "-c", dir_ + "/dovecot.conf"}, dir_ + "/out.log");
  if (!p) {
    error_ = "dovecot could not be started (dovecot-pop3d installed?): " + p.error().message;
    return;
  }
  proc_ = std::move(*p);
  for (int i = 0; i < 500 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!accepts(port_)) error_ = "the POP3 test server did not start: " + slurp(dir_ + "/dovecot.log");
  if (root) uid_ = uid, gid_ = gid;
}

Pop3Server::~Pop3Server() {
  if (proc_.running()) proc_.kill();
}

void Pop3Server::deliver(const std::string& name, const std::string& bytes) {
  const std::string tmp = maildir_ + "/tmp/" + name;
  {
    std::ofstream o(tmp, std::ios::binary);
    o << bytes;
  }
  if (uid_ != uid_t(-1)) (void)::chown(tmp.c_str(), uid_, gid_);
  std::filesystem::rename(tmp, maildir_ + "/new/" + name);
}

int Pop3Server::stored() const {
  int n = 0;
  for (const char* d : {"new", "cur"})
    for (const auto& e : std::filesystem::directory_iterator(maildir_ + "/" + d))
      if (e.is_regular_file()) ++n;
  return n;
}

// ---- POP3 without STARTTLS ------------------------------------------------------

PlainPop3Server::PlainPop3Server(const Folder& f) {
  static int n = 0;
  dir_ = f / ("plain-pop3-" + std::to_string(++n));
  std::filesystem::create_directories(dir_);
  auto p = start({"/usr/bin/python3", VT_MAIL_TEST_DIR "/plain_pop3.py", dir_}, dir_ + "/log");
  if (!p) {
    error_ = p.error().message;
    return;
  }
  proc_ = std::move(*p);
  port_ = std::atoi(wait_for(dir_ + "/port", 20).c_str());
  if (!port_) error_ = "the plain POP3 test server did not start";
}

PlainPop3Server::~PlainPop3Server() {
  if (proc_.running()) proc_.kill();
}

std::string PlainPop3Server::commands() const { return slurp(dir_ + "/commands"); }

}  // namespace mt

/*
 * Carries out the logins, the sending and the POP3 reading, and reports through ok() and fail(),
 * which set the status and its text together. A successful login stores its account: Send works
 * with the SMTP one, while count and Receive walk the list of the open POP3 session from next_ on.
 * The ids of messages handed over are held in seen_ and appended to a file named after the
 * account, which the next login reads back.
 */
#include "vt/mail/qomail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/mail/errors.h"
#include "vt/mail/message.h"
#include "vt/settings.h"
#include "vt/tempdir.h"
#include "vt/ui.h"

namespace vt::mail {

namespace {

// Creates the folders from the top down: "/a/b" makes "/a", then "/a/b". Existing ones are
// accepted and keep their mode.
bool make_dirs(const std::string& path) {
  std::string cur;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      cur = path.substr(0, i);
      if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// write may take fewer bytes than asked, hence the loop. A failing close counts as a failure too,
// since some write errors show up only there. A file not written completely is removed.
bool write_new_file(const std::string& path, const std::string& bytes) {
  auto f = create_exclusive(path);
  if (!f) return false;
  std::size_t off = 0;
  bool ok = true;
  while (off < bytes.size()) {
    const ssize_t n = ::write(f->fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    off += std::size_t(n);
  }
  if (::close(f->fd) != 0) ok = false;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

// A free name in the folder for the attachment: "name", then "name (2)"...
std::string free_name(const std::string& dir, const std::string& name) {
  // The last dot splits the name: "a.tar.gz" gives "a.tar (2).gz". With no dot, or one in front,
  // the number goes at the end.
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int k = 1; k < 1000; ++k) {
    std::string n = k == 1 ? name : stem + " (" + std::to_string(k) + ")" + ext;
    struct stat st {};
    // lstat does not follow links, so a link to nowhere counts as taken.
    if (::lstat((dir + "/" + n).c_str(), &st) != 0) return n;
  }
  // 999 names are taken; Receive treats the empty name as a failed save.
  return {};
}

}  // namespace

// Splits at ";", so a comma stays part of a file name. "a; ;b" gives "a" and "b".
std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p <= list.size()) {
    const std::size_t q = list.find(';', p);
    const std::string item = alltrim(list.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (!item.empty()) out.push_back(item);
    if (q == std::string::npos) break;
    p = q + 1;
  }
  return out;
}

QoMail::QoMail() = default;
// Closing ends an open session, with its deletions; a failure has nobody left to be told.
QoMail::~QoMail() { (void)pop3_.close(); }

int QoMail::ok() {
  Error = 0;
  last_error_.clear();
  return 0;
}

// The type is written vt::Error because the member Error hides its name inside the class. The code
// is returned so that callers can leave with "return fail(...)".
int QoMail::fail(const vt::Error& e) {
  Error = e.code;
  last_error_ = e.message;
  log::warn("mail: " + e.message);
  if (DisplayMessages == 1) {
    ui::MessageBox b;
    b.text = e.message;
    b.title = "KEL";
    b.icon = ui::Icon::Stop;
    (void)ui::current().message_box(b);
  }
  return e.code;
}

// SMTP comes first and stays logged in if opening the POP3 server then fails, although the status
// is an error. Messages read through a profile are not deleted.
int QoMail::LoginMAPI(const std::string& profile, int skip_read, int mark_read) {
  auto a = account_from_settings(profile);
  if (!a) return fail(a.error());
  if (a->smtp.configured()) {
    if (auto o = smtp_login(*a); !o) return fail(o.error());
    smtp_ = *a;
    smtp_ok_ = true;
  }
  if (a->pop3.configured()) return open_pop3(*a, skip_read != 0, mark_read != 0, false);
  return ok();
}

int QoMail::LoginSMTP(const std::string& server, const std::string& name, const std::string& address,
                      const std::string& user, const std::string& password, int timeout) {
  auto s = parse_server(server, false);
  if (!s) return fail(s.error());
  Account a;
  a.smtp = *s;
  a.name = name;
  a.address = address.empty() ? user : address;
  a.user = user;
  a.password = password;
  a.ca_file = settings().get_or("mail.ca_file", "");
  a.timeout = timeout > 0 ? timeout : 30;
  // Cleared before the attempt, so that after a refused login Send cannot go on with the earlier
  // account.
  smtp_ok_ = false;
  if (auto o = smtp_login(a); !o) return fail(o.error());
  smtp_ = a;
  smtp_ok_ = true;
  return ok();
}

int QoMail::LoginPOP3(const std::string& server, const std::string& user, const std::string& password, int new_only,
                      int delete_after, int timeout) {
  auto s = parse_server(server, true);
  if (!s) return fail(s.error());
  Account a;
  a.pop3 = *s;
  a.user = user;
  a.password = password;
  a.ca_file = settings().get_or("mail.ca_file", "");
  a.timeout = timeout > 0 ? timeout : 30;
  return open_pop3(a, new_only != 0, true, delete_after != 0);
}

int QoMail::open_pop3(const Account& a, bool new_only, bool mark, bool del) {
  (void)pop3_.close();
  if (auto o = pop3_.open(a); !o) return fail(o.error());
  // Must be set before load_seen, which builds the file's name from this account.
  pop3_account_ = a;
  new_only_ = new_only;
  mark_ = mark;
  delete_ = del;
  next_ = 0;
  load_seen();
  return ok();
}

int QoMail::Logout() {
  auto o = pop3_.close();
  // The login is forgotten before the result of close is looked at, so this holds even when Logout
  // reports a failure.
  smtp_ok_ = false;
  smtp_ = Account{};
  if (!o) return fail(o.error());
  return ok();
}

int QoMail::Send(const std::string& to, const std::string& cc, const std::string& bcc, const std::string& subject,
                 const std::string& text, const std::string& attachments) {
  if (!smtp_ok_) return fail({kErrMailNotLoggedIn, "no SMTP login to send with"});
  Outgoing m;
  m.from_name = smtp_.name;
  m.from_address = smtp_.address;
  m.to = to;
  m.cc = cc;
  m.bcc = bcc;
  m.subject = subject;
  m.text = text;
  m.attachments = split_list(attachments);
  // Bad addresses and unreadable attachments end here, before the server is contacted.
  auto built = build_message(m);
  if (!built) return fail(built.error());
  if (auto o = smtp_send(smtp_, *built); !o) return fail(o.error());
  return ok();
}

// An empty result means there is no place for the file: the ids then last in seen_ until the next
// POP3 login. Relative paths in the two environment variables are ignored.
std::string QoMail::seen_file() const {
  std::string dir = settings().get_or("mail.state_folder", "");
  if (dir.empty()) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && *xdg == '/') dir = std::string(xdg) + "/veltrana/mail";
    else if (home && *home == '/') dir = std::string(home) + "/.local/share/veltrana/mail";
    else return {};
  }
  // User, host and port keep accounts apart. Replacing other characters keeps a slash out of the
  // name: user "a/b" on host "h", port 995, gives "seen-a_b@h_995".
  std::string key = pop3_account_.user + "@" + pop3_account_.pop3.host + "_" + std::to_string(pop3_account_.pop3.port);
  for (char& c : key)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '@' || c == '.' || c == '_' || c == '-')) c = '_';
  return dir + "/seen-" + key;
}

// A file that does not exist yet simply leaves the set empty.
void QoMail::load_seen() {
  seen_.clear();
  const std::string f = seen_file();
  if (f.empty()) return;
  std::ifstream in(f);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) seen_.insert(line);
}

// The set is updated before the file, so a failure to write does not bring the message back during
// this session.
void QoMail::remember(const std::string& uid) {
  if (uid.empty() || seen_.count(uid)) return;
  seen_.insert(uid);
  const std::string f = seen_file();
  if (f.empty() || !make_dirs(f.substr(0, f.rfind('/')))) return;
  const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    log::warn("mail: the ids of the messages received cannot be kept in " + f);
    return;
  }
  const std::string line = uid + "\n";
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// Counts without moving next_: with ids A, B, C, next_ at 1 and B seen, the answer is 1.
int QoMail::count() {
  if (!pop3_.is_open()) return 0;
  int n = 0;
  const auto& list = pop3_.messages();
  for (std::size_t i = next_; i < list.size(); ++i)
    if (!new_only_ || !seen_.count(list[i].uid)) ++n;
  return n;
}

int QoMail::Receive(Value& from, Value& to, Value& cc, Value& subject, Value& text, Value& attachments,
                    Value& date_sent, Value& date_received) {
  if (!pop3_.is_open()) return fail({kErrMailNotLoggedIn, "no POP3 login to receive with"});
  const auto& list = pop3_.messages();
  while (next_ < list.size() && new_only_ && seen_.count(list[next_].uid)) ++next_;
  if (next_ >= list.size()) return fail({kErrMailNoMessage, "no more messages"});
  const Pop3Message m = list[next_];
  auto raw = pop3_.retrieve(m.number);
  if (!raw) return fail(raw.error());
  auto msg = parse_message(*raw);
  if (!msg) return fail(msg.error());
  std::string saved;
  // A failed save returns before next_ moves, so the next call offers the same message again.
  // Attachments saved before the failure remain, and the retry saves them anew as "name (2)".
  // Without AttachDir nothing is saved and the list is empty.
  if (!AttachDir.empty()) {
    for (const Attachment& a : msg->attachments) {
      const std::string name = free_name(AttachDir, safe_attachment_name(a.name));
      if (name.empty() || !write_new_file(AttachDir + "/" + name, a.bytes))
        return fail({kErrMailSave, "the attachment " + a.name + " cannot be saved in " + AttachDir});
      saved += (saved.empty() ? "" : ";") + name;
    }
  }
  // Handed over: the caller has the message now.
  from = Value(msg->from);
  to = Value(msg->to);
  cc = Value(msg->cc);
  subject = Value(msg->subject);
  text = Value(msg->text);
  attachments = Value(saved);
  date_sent = Value(msg->date_sent);
  date_received = Value(msg->date_received);
  // Moves on before the deletion is tried: if that fails, the status is an error, but the caller
  // has the message and does not get it twice.
  ++next_;
  if (new_only_ || mark_) remember(m.uid);
  if (delete_)
    if (auto o = pop3_.remove(m.number); !o) return fail(o.error());
  return ok();
}

int QoMail::ChangeFolder(const std::string& folder, int skip_read, int mark_read) {
  (void)folder;
  (void)skip_read;
  (void)mark_read;
  if (!pop3_.is_open()) return fail({kErrMailNotLoggedIn, "no mailbox is open"});
  return fail({kErrMailNotSupported, "POP3 has no folders"});
}

}  // namespace vt::mail

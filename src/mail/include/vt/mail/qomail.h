// The mail component of the Office wrappers ("QoOffice.QoMail"): logins to
// an account of the settings (the "MAPI profile") or to servers the caller
// names, sending, and reading a mailbox over POP3.
//
// Every operation answers a status, 0 for success, and leaves it in
// `Error`; last_error() has the text.  With DisplayMessages 1 a failure is
// also shown in a message box.
//
// POP3 has no read flag: "new messages only" (skip read) remembers the ids
// of the messages already handed over, in a file of this user (setting
// "mail.state_folder", default ~/.local/share/veltrana/mail), and "mark as
// read" adds each one handed over to it.  With "delete", a message is
// deleted on the server only after Receive handed it over (and saved its
// attachments).  Folders are not part of POP3: ChangeFolder answers "not
// supported".  There is no editing window for a message: EditWindow is
// kept and a message is always sent as it was given.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vt/mail/account.h"
#include "vt/mail/transport.h"
#include "vt/value.h"

namespace vt::mail {

class QoMail : public Object {
 public:
  QoMail();
  ~QoMail() override;
  std::string class_name() const override { return "QoMail"; }

  // ---- properties ---------------------------------------------------------
  int Error = 0;
  std::string Mode;
  int EditWindow = 0;
  std::string AttachDir;
  int AddressFormat = 0;
  int DisplayMessages = 0;
  const std::string& last_error() const { return last_error_; }

  // ---- logins -------------------------------------------------------------
  // The account of the settings' profile: its SMTP server is logged in to
  // (and out again) to check the user and password, its POP3 server is
  // opened for reading.
  int LoginMAPI(const std::string& profile, int skip_read = 1, int mark_read = 1);
  int LoginSMTP(const std::string& server, const std::string& name, const std::string& address, const std::string& user,
                const std::string& password, int timeout = 30);
  int LoginPOP3(const std::string& server, const std::string& user, const std::string& password, int new_only = 1,
                int delete_after = 1, int timeout = 30);
  // Ends the POP3 session (deletions take effect) and forgets the logins.
  int Logout();

  // ---- sending and reading -----------------------------------------------
  int Send(const std::string& to, const std::string& cc, const std::string& bcc, const std::string& subject,
           const std::string& text, const std::string& attachments);
  // The next message: sender, recipients, subject, text, the names of the
  // attachments saved in AttachDir (";"-separated), the dates.
  // kErrMailNoMessage when none is left.
  int Receive(Value& from, Value& to, Value& cc, Value& subject, Value& text, Value& attachments, Value& date_sent,
              Value& date_received);
  // The messages left to receive.
  int count();
  int ChangeFolder(const std::string& folder, int skip_read = 1, int mark_read = 1);

  // The accounts in use (for kelMail and the tests).
  bool smtp_ready() const { return smtp_ok_; }
  bool pop3_ready() const { return pop3_.is_open(); }

 private:
  int fail(const vt::Error& e);
  int ok();
  int open_pop3(const Account& a, bool new_only, bool mark, bool del);
  std::string seen_file() const;
  void load_seen();
  void remember(const std::string& uid);

  Account smtp_;
  bool smtp_ok_ = false;
  Account pop3_account_;
  Pop3Session pop3_;
  bool new_only_ = true, mark_ = true, delete_ = true;
  std::set<std::string> seen_;
  std::size_t next_ = 0;  // index in the session's list
  std::string last_error_;
};

// The addresses or files of a list as the run time's callers write them
// (separated by ";" or ",", blanks around them dropped).
std::vector<std::string> split_list(const std::string& list);

}  // namespace vt::mail

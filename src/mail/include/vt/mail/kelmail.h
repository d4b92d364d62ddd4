// The kernel's mail: the class kelMail, which logs on to a mail account
// and sends messages, and the older procedures xmLogin, xmSend and xmLogout
// on one process-wide session.  The "profile" is the name of a mail
// account in the settings (see account.h).  Logging on really
// authenticates: the account's SMTP server is asked to accept the user and
// password, and a refused logon leaves the object inactive.  When the
// profile's logon fails, the account of the empty profile (the settings'
// "mail.*" keys) is tried once, as the run time let the user pick another
// profile.
#pragma once

#include <memory>
#include <string>

#include "vt/mail/qomail.h"
#include "vt/status.h"
#include "vt/value.h"

namespace vt::mail {

class kelMail : public Object {
 public:
  explicit kelMail(const std::string& profile);
  ~kelMail() override;
  std::string class_name() const override { return "kelMail"; }

  bool logon = false;
  bool isActive() const { return oapp != nullptr && logon; }
  // Sends when active (to, cc and bcc, the attachments' files separated
  // by ";"); an inactive object sends nothing and answers kErrMailNotLoggedIn.
  [[nodiscard]] Outcome newMessage(const std::string& to, const std::string& cc, const std::string& bcc,
                                   const std::string& subject, const std::string& text,
                                   const std::string& attachments = "");
  void exitMailApplication();
  void getMailApplication();
  void getMailSession(const std::string& profile);

 protected:
  std::unique_ptr<QoMail> oapp;
  bool newapp = false;
};

// A new kelMail for the profile, or null when it is not active.
std::shared_ptr<kelMail> getMailApplication(const std::string& profile);
[[nodiscard]] Outcome newMessage(kelMail& mail, const std::string& to, const std::string& cc, const std::string& bcc,
                                 const std::string& subject, const std::string& text,
                                 const std::string& attachments = "");

// 0 when the logon succeeded, 1 when it failed.  From then on the
// application's failures go to the error window (the error trap).
int xmLogin(const std::string& profile = "");
// Sends through the session of xmLogin: to, cc and bcc, the attachments.
[[nodiscard]] Outcome xmSend(const std::string& to, const std::string& cc, const std::string& bcc,
                             const std::string& subject, const std::string& text, const std::string& attachments = "");
void xmLogout();

}  // namespace vt::mail

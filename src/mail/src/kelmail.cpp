/*
 * Offers two ways to send mail through a QoMail: a kelMail object with one of its own, and the xm
 * functions, which share one for the whole process. Both log in by logon_to and turn the status of
 * Send into an Outcome. xmSend needs a successful xmLogin first.
 */
#include "vt/mail/kelmail.h"

#include "vt/mail/errors.h"
#include "vt/messages/errtrap.h"

namespace vt::mail {

namespace {

// A null pointer means no session. Nothing here locks it.
std::unique_ptr<QoMail>& xmailer() {
  static std::unique_ptr<QoMail> m;
  return m;
}

// Call it right after the operation, since the next one overwrites last_error().
Outcome status_of(const QoMail& m, int rc) {
  if (rc == 0) return {};
  return vt::Error{rc, m.last_error()};
}

// The logon of the run time: the profile, then once the default account.
bool logon_to(QoMail& m, const std::string& profile) {
  // A profile with only a POP3 server logs in with 0 but does not count here, because sending
  // needs SMTP.
  if (m.LoginMAPI(profile) == 0 && m.smtp_ready()) return true;
  // The empty profile was the default account already, so a second try is pointless.
  if (profile.empty()) return false;
  return m.LoginMAPI("") == 0 && m.smtp_ready();
}

}  // namespace

kelMail::kelMail(const std::string& profile) {
  getMailApplication();
  if (oapp) getMailSession(profile);
}

kelMail::~kelMail() { exitMailApplication(); }

void kelMail::getMailApplication() {
  oapp = std::make_unique<QoMail>();
  newapp = true;
}

void kelMail::getMailSession(const std::string& profile) { logon = oapp && logon_to(*oapp, profile); }

Outcome kelMail::newMessage(const std::string& to, const std::string& cc, const std::string& bcc,
                            const std::string& subject, const std::string& text, const std::string& attachments) {
  if (!isActive()) return vt::Error{kErrMailNotLoggedIn, "the mail session is not active"};
  return status_of(*oapp, oapp->Send(to, cc, bcc, subject, text, attachments));
}

void kelMail::exitMailApplication() {
  // Runs from the destructor too, so the result is dropped; the reset below makes a second call do
  // nothing.
  if (oapp && newapp && logon) (void)oapp->Logout();
  oapp.reset();
  logon = false;
}

std::shared_ptr<kelMail> getMailApplication(const std::string& profile) {
  auto m = std::make_shared<kelMail>(profile);
  if (!m->isActive()) return nullptr;
  return m;
}

Outcome newMessage(kelMail& mail, const std::string& to, const std::string& cc, const std::string& bcc,
                   const std::string& subject, const std::string& text, const std::string& attachments) {
  return mail.newMessage(to, cc, bcc, subject, text, attachments);
}

int xmLogin(const std::string& profile) {
  // Replaces an earlier session, even if the new login then fails.
  xmailer() = std::make_unique<QoMail>();
  const bool ok = logon_to(*xmailer(), profile);
  if (!ok) xmailer().reset();
  install_error_trap();
  return ok ? 0 : 1;
}

Outcome xmSend(const std::string& to, const std::string& cc, const std::string& bcc, const std::string& subject,
               const std::string& text, const std::string& attachments) {
  QoMail* m = xmailer().get();
  if (!m) return vt::Error{kErrMailNotLoggedIn, "xmSend: no session (xmLogin failed or was not called)"};
  return status_of(*m, m->Send(to, cc, bcc, subject, text, attachments));
}

void xmLogout() {
  if (xmailer()) (void)xmailer()->Logout();
  xmailer().reset();
}

}  // namespace vt::mail

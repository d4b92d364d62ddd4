// Mail against real servers started here on 127.0.0.1: an SMTP server
// that requires STARTTLS and AUTH, a dovecot POP3 server, and a POP3
// server without STARTTLS.  The test CA is made for the run; a second CA
// that nothing trusts plays the impostor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "servers.h"
#include "vt/mail/errors.h"
#include "vt/mail/kelmail.h"
#include "vt/mail/message.h"
#include "vt/mail/qomail.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

using namespace vt;
using namespace vt::mail;

namespace {

// Runs the mail classes end to end against live servers. The suite starts one SMTP server and
// shares it among its tests, while each test that reads POP3 starts a server of its own. SetUp
// points the global settings at the SMTP server and TearDown puts the former ones back. Results
// are checked on the server's side as well, through its messages, envelopes and login log, because
// a return code alone would not show what crossed the wire.
const char* kUser = "ana";
// The blank at the end matters: LogonReallyAuthenticates tries the same text without it and must
// be refused.
const char* kPassword = "s3creto con blanco ";

class MailServers : public ::testing::Test {
 protected:
  // Order matters: the certificates are made inside the folder, and the server needs both. Nothing
  // is asserted here; each object keeps its own error text for SetUp to check.
  static void SetUpTestSuite() {
    folder_ = new mt::Folder;
    certs_ = new mt::Certificates(mt::make_certificates(folder_->path()));
    smtp_ = new mt::SmtpServer(*folder_, *certs_, kUser, kPassword);
  }
  static void TearDownTestSuite() {
    // Reverse order of creation, so the server is stopped while the folder it was given still
    // exists.
    delete smtp_;
    delete certs_;
    delete folder_;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a server that did not start is
    // reported with its own error text and not as a series of odd mail failures.
    ASSERT_FALSE(folder_->path().empty());
    ASSERT_TRUE(certs_->error.empty()) << certs_->error;
    ASSERT_TRUE(smtp_->error().empty()) << smtp_->error();
    saved_ = settings();
    Settings s;
    s.use_environment(false);
    s.set("mail.ca_file", certs_->ca);
    // n_ is static and goes up before use, so the first test gets state-1, the next state-2, and
    // nothing one test leaves there reaches another.
    s.set("mail.state_folder", (*folder_) / ("state-" + std::to_string(++n_)));
    // The mail.ventas.* keys serve kelMail and the xm procedures, which are given just the name
    // "ventas". QoMail is handed server, user and password in each login call.
    s.set("mail.ventas.smtp_host", "127.0.0.1");
    s.set("mail.ventas.smtp_port", std::to_string(smtp_->port()));
    s.set("mail.ventas.user", kUser);
    s.set("mail.ventas.password", kPassword);
    s.set("mail.ventas.address", "ventas@example.com");
    s.set("mail.ventas.name", "Ventas");
    s.set("mail.ventas.ca_file", certs_->ca);
    set_settings(s);
  }
  // Undoes any set_settings made in a test body too, so tests may change the settings freely.
  void TearDown() override { set_settings(saved_); }
  std::string smtp_server() const { return "127.0.0.1:" + std::to_string(smtp_->port()); }

  static mt::Folder* folder_;
  static mt::Certificates* certs_;
  static mt::SmtpServer* smtp_;
  static int n_;
  Settings saved_;
};
mt::Folder* MailServers::folder_ = nullptr;
mt::Certificates* MailServers::certs_ = nullptr;
mt::SmtpServer* MailServers::smtp_ = nullptr;
int MailServers::n_ = 0;

TEST_F(MailServers, SendsToEveryRecipientWithoutABccHeader) {
  const std::string att = (*folder_) / "resumen.bin";
  std::string bytes;
  // 7 and 256 share no factor, so each run of 256 steps gives every byte value once (0, 7, 14 ...
  // and 3 at i = 37). 3000 bytes make eleven full rounds, zero bytes and line ends included.
  for (int i = 0; i < 3000; ++i) bytes += char(i * 7 % 256);
  {
    // The inner block closes the stream, so the bytes are on disk before Send reads the file.
    std::ofstream o(att, std::ios::binary);
    o << bytes;
  }
  QoMail m;
  ASSERT_EQ(m.LoginSMTP(smtp_server(), "Ventas", "ventas@example.com", kUser, kPassword), 0) << m.last_error();
  const std::size_t before = smtp_->messages().size();
  // The literal is cut after \xF1 because the "a" of "and" is a hex digit and would be read as
  // part of the escape.
  const std::string subject = "Resumen de cuenta \xF1" "and\xFA \xE1\xE9";
  ASSERT_EQ(m.Send("ana@example.com; Luis <luis@example.com>", "copia@example.com", "oculta@example.com", subject,
                   "Texto del mensaje", att),
            0)
      << m.last_error();
  const auto msgs = smtp_->messages();
  ASSERT_EQ(msgs.size(), before + 1);
  EXPECT_EQ(smtp_->envelope(before),
            (std::vector<std::string>{"from ventas@example.com", "rcpt ana@example.com", "rcpt luis@example.com",
                                      "rcpt copia@example.com", "rcpt oculta@example.com"}));
  // Searches the raw message whole, so the blind recipient may not show up in any header or in the
  // body.
  EXPECT_EQ(msgs.back().find("oculta"), std::string::npos);
  auto in = parse_message(msgs.back());
  ASSERT_TRUE(in);
  EXPECT_EQ(in->subject, subject);
  ASSERT_EQ(in->attachments.size(), 1u);
  EXPECT_EQ(in->attachments[0].bytes, bytes);
  EXPECT_NE(smtp_->auth_log().find("auth ana tls=1 ok=1"), std::string::npos);
}

TEST_F(MailServers, LogonReallyAuthenticates) {
  QoMail m;
  EXPECT_EQ(m.LoginSMTP(smtp_server(), "V", "v@example.com", kUser, "equivocada"), kErrMailLogin);
  // A refused login leaves no session, so Send fails with its own code.
  EXPECT_EQ(m.Send("ana@example.com", "", "", "x", "y", ""), kErrMailNotLoggedIn);
  // The password is not trimmed: with its blank gone it is another one.
  EXPECT_EQ(m.LoginSMTP(smtp_server(), "V", "v@example.com", kUser, "s3creto con blanco"), kErrMailLogin);
  EXPECT_EQ(m.last_error().find("s3creto"), std::string::npos);
  {
    kelMail ok("ventas");
    EXPECT_TRUE(ok.isActive());
    EXPECT_TRUE(ok.newMessage("ana@example.com", "", "", "por kelMail", "hola"));
  }
  // A changed copy has to be put back with set_settings; the kelMail made after it then reads the
  // wrong password.
  Settings s = settings();
  s.set("mail.ventas.password", "otra");
  set_settings(s);
  kelMail bad("ventas");
  EXPECT_FALSE(bad.isActive());
  EXPECT_FALSE(bad.newMessage("ana@example.com", "", "", "x", "y"));
  // Where kelMail gives an inactive object, this gives a null pointer, so callers must test for
  // it.
  EXPECT_EQ(getMailApplication("ventas"), nullptr);
  EXPECT_EQ(xmLogin("ventas"), 1);
  EXPECT_FALSE(xmSend("ana@example.com", "", "", "x", "y"));
  xmLogout();
}

TEST_F(MailServers, TheLegacyProceduresSendCcAndBccAndFailOnAMissingAttachment) {
  ASSERT_EQ(xmLogin("ventas"), 0);
  const std::size_t before = smtp_->messages().size();
  EXPECT_TRUE(xmSend("ana@example.com", "cc@example.com", "bcc@example.com", "legado", "texto"));
  ASSERT_EQ(smtp_->messages().size(), before + 1);
  // One sender and three recipients: To, Cc and Bcc.
  EXPECT_EQ(smtp_->envelope(before).size(), 4u);
  auto missing = xmSend("ana@example.com", "", "", "x", "y", (*folder_) / "no-existe.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, kErrMailAttachment);
  // The count is unchanged: a missing attachment stops the whole message, which does not go out
  // without it.
  EXPECT_EQ(smtp_->messages().size(), before + 1);
  xmLogout();
}

TEST_F(MailServers, AnUntrustedCertificateGetsNoCredentials) {
  // The server is shared and other tests log in to it, so the log is compared with its earlier
  // state and not with an empty one.
  const std::string log_before = smtp_->auth_log();
  Settings s = settings();
  // Only the general key changes. The profile's own mail.ventas.ca_file still names the good CA,
  // and the login below fails all the same.
  s.set("mail.ca_file", certs_->other_ca);
  set_settings(s);
  QoMail m;
  EXPECT_EQ(m.LoginSMTP(smtp_server(), "V", "v@example.com", kUser, kPassword), kErrMailTls) << m.last_error();
  EXPECT_EQ(smtp_->auth_log(), log_before);
}

TEST_F(MailServers, Pop3WithoutStartTlsGetsNoCredentials) {
  mt::PlainPop3Server plain(*folder_);
  ASSERT_TRUE(plain.error().empty()) << plain.error();
  QoMail m;
  const int rc = m.LoginPOP3("127.0.0.1:" + std::to_string(plain.port()), kUser, kPassword);
  EXPECT_EQ(rc, kErrMailTls) << m.last_error();
  const std::string cmds = plain.commands();
  // The error code alone could also follow a password already sent, so the commands the server
  // received are searched as well.
  for (const char* c : {"USER", "PASS", "AUTH", "APOP"}) EXPECT_EQ(cmds.find(c), std::string::npos) << cmds;
}

// extra_part must be a whole part that starts with "--b" and ends with a line break, as it goes
// right before the closing boundary. Subject and sender use different character sets on purpose;
// both must come out in one-byte text.
std::string message(int i, const std::string& extra_part = "") {
  std::string m =
      "From: =?ISO-8859-1?Q?Mar=EDa?= <maria@example.com>\r\nTo: ana@example.com\r\n"
      "Subject: =?UTF-8?Q?Factura_n=C2=BA_" +
      std::to_string(i) +
      "?=\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
      "Adi\xF3s " +
      std::to_string(i) + "\r\n";
  m += extra_part;
  return m + "--b--\r\n";
}

// The name goes into the header as given, path included, and b64 must be encoded already.
std::string attachment(const std::string& name, const std::string& b64) {
  return "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"" + name +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + b64 + "\r\n";
}

TEST_F(MailServers, Pop3HandsMessagesOverThenDeletesThem) {
  mt::Pop3Server pop(*folder_, *certs_, kUser, kPassword);
  ASSERT_TRUE(pop.error().empty()) << pop.error();
  pop.deliver("1.eml", message(1, attachment("../../informe.pdf", "aG9sYQ==")));
  pop.deliver("2.eml", message(2, attachment("informe.pdf", "Y2hhdQ==")));
  pop.deliver("3.eml", message(3));
  const std::string attach = (*folder_) / "adjuntos";
  std::filesystem::create_directories(attach);
  // Takes the plain name beforehand, so saving the first attachment has to find another one.
  std::ofstream(attach + "/informe.pdf") << "ya estaba";
  const std::string server = "127.0.0.1:" + std::to_string(pop.port());

  QoMail m;
  m.AttachDir = attach;
  // The last two arguments, as these tests show: the first 1 asks for new messages only, the
  // second 1 deletes those handed over.
  ASSERT_EQ(m.LoginPOP3(server, kUser, kPassword, 1, 1), 0) << m.last_error();
  EXPECT_EQ(m.count(), 3);
  EXPECT_EQ(m.ChangeFolder("INBOX"), kErrMailNotSupported);
  Value from, to, cc, subject, text, atts, sent, received;
  ASSERT_EQ(m.Receive(from, to, cc, subject, text, atts, sent, received), 0) << m.last_error();
  EXPECT_EQ(from.text(),
            "Mar\xED"
            "a <maria@example.com>");
  EXPECT_EQ(subject.text(), "Factura n\xBA 1");
  // No line break at the end: in MIME the one before a boundary belongs to the boundary.
  EXPECT_EQ(text.text(), "Adi\xF3s 1");
  EXPECT_EQ(atts.text(), "informe (2).pdf");  // its base name, the file already there kept
  EXPECT_EQ(mt::slurp(attach + "/informe.pdf"), "ya estaba");
  EXPECT_EQ(mt::slurp(attach + "/informe (2).pdf"), "hola");
  ASSERT_TRUE(sent.is_datetime());
  EXPECT_EQ(sent.datetime().date().year(), 2024);
  EXPECT_EQ(received, sent);  // no Received header: the date sent
  ASSERT_EQ(m.Receive(from, to, cc, subject, text, atts, sent, received), 0) << m.last_error();
  // Both "informe.pdf" and "informe (2).pdf" are taken by now, so the number goes on to 3.
  EXPECT_EQ(atts.text(), "informe (3).pdf");
  EXPECT_EQ(m.count(), 1);
  // POP3 removes deleted messages when the session ends, so the mailbox is counted after Logout.
  ASSERT_EQ(m.Logout(), 0);
  EXPECT_EQ(pop.stored(), 1);  // the two handed over are gone, the third stays

  // A message whose attachment cannot be saved is neither handed over nor deleted.
  pop.deliver("4.eml", message(4, attachment("x.pdf", "aG9sYQ==")));
  QoMail again;
  again.AttachDir = (*folder_) / "no-es-carpeta";
  // A plain file stands where the folder should be, so no attachment can be saved under it.
  std::ofstream(again.AttachDir) << "un archivo";
  ASSERT_EQ(again.LoginPOP3(server, kUser, kPassword, 1, 1), 0);
  ASSERT_EQ(again.Receive(from, to, cc, subject, text, atts, sent, received), 0);  // message 3: no attachment
  EXPECT_EQ(again.Receive(from, to, cc, subject, text, atts, sent, received), kErrMailSave);
  ASSERT_EQ(again.Logout(), 0);
  // Message 3 was handed over and is gone; the one left is message 4, whose save failed.
  EXPECT_EQ(pop.stored(), 1);
}

TEST_F(MailServers, Pop3NewMessagesOnlyRemembersWhatWasHandedOver) {
  mt::Pop3Server pop(*folder_, *certs_, kUser, kPassword);
  ASSERT_TRUE(pop.error().empty()) << pop.error();
  pop.deliver("1.eml", message(1));
  pop.deliver("2.eml", message(2));
  const std::string server = "127.0.0.1:" + std::to_string(pop.port());
  Value from, to, cc, subject, text, atts, sent, received;
  {
    // The block ends the first object, so what was handed over has to be remembered outside it.
    QoMail m;
    ASSERT_EQ(m.LoginPOP3(server, kUser, kPassword, 1, 0), 0) << m.last_error();
    ASSERT_EQ(m.Receive(from, to, cc, subject, text, atts, sent, received), 0);
    ASSERT_EQ(m.Logout(), 0);
  }
  EXPECT_EQ(pop.stored(), 2);  // nothing deleted
  QoMail m;
  ASSERT_EQ(m.LoginPOP3(server, kUser, kPassword, 1, 0), 0);
  EXPECT_EQ(m.count(), 1);
  ASSERT_EQ(m.Receive(from, to, cc, subject, text, atts, sent, received), 0);
  EXPECT_EQ(subject.text(), "Factura n\xBA 2");
  EXPECT_EQ(m.Receive(from, to, cc, subject, text, atts, sent, received), kErrMailNoMessage);
  ASSERT_EQ(m.Logout(), 0);
  QoMail all;
  // With 0 for new messages only, both are counted again although both were handed over before.
  ASSERT_EQ(all.LoginPOP3(server, kUser, kPassword, 0, 0), 0);
  EXPECT_EQ(all.count(), 2);
  ASSERT_EQ(all.Logout(), 0);
  // Last: the server delays the next login after a refused one.
  QoMail wrong;
  EXPECT_EQ(wrong.LoginPOP3(server, kUser, "mala"), kErrMailLogin);
  EXPECT_FALSE(wrong.pop3_ready());
}

}  // namespace

// Accounts from the settings, servers as callers name them, messages built
// and read back, what a header may not hold, and the names received
// attachments are saved under.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "servers.h"
#include "vt/latin1.h"
#include "vt/mail/account.h"
#include "vt/mail/errors.h"
#include "vt/mail/message.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

using namespace vt;
using namespace vt::mail;

namespace {

struct SettingsScope {
  Settings saved = settings();
  explicit SettingsScope(const std::vector<std::pair<std::string, std::string>>& kv) {
    Settings s;
    s.use_environment(false);
    for (const auto& [k, v] : kv) s.set(k, v);
    set_settings(s);
  }
  ~SettingsScope() { set_settings(saved); }
};

std::string temp(const std::string& name) { return private_temp_dir().value() + "/" + name; }

TEST(MailAccount, FromTheSettingsWithItsPasswordKeptAsItIs) {
  const std::string pwfile = temp("mail.pw");
  {
    std::ofstream o(pwfile, std::ios::binary);
    o << " clave con blancos \n";
  }
  ::chmod(pwfile.c_str(), 0600);
  SettingsScope s({{"mail.ventas.smtp_host", "smtp.example.com"},
                   {"mail.ventas.smtp_tls", "implicit"},
                   {"mail.ventas.pop3_host", "pop.example.com"},
                   {"mail.ventas.user", "ventas"},
                   {"mail.ventas.password_file", pwfile},
                   {"mail.ventas.name", "Ventas"},
                   {"mail.smtp_host", "smtp.default"},
                   {"mail.password", "  x  "}});
  auto a = account_from_settings("Ventas");
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->smtp.port, 465);
  EXPECT_EQ(a->smtp.tls, TlsMode::Implicit);
  EXPECT_EQ(a->pop3.port, 110);
  EXPECT_EQ(a->pop3.tls, TlsMode::StartTls);
  EXPECT_EQ(a->password, " clave con blancos ");  // only the file's line end is not part of it
  EXPECT_EQ(a->address, "ventas");
  auto d = account_from_settings("");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->smtp.port, 587);
  EXPECT_EQ(d->password, "  x  ");
  EXPECT_EQ(account_from_settings("a.b").error().code, kErrMailConfig);
  EXPECT_EQ(account_from_settings("nadie").error().code, kErrMailConfig);
  // A password file others may read is refused.
  ::chmod(pwfile.c_str(), 0644);
  auto r = account_from_settings("ventas");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, kErrMailConfig);
  EXPECT_EQ(r.error().message.find("clave"), std::string::npos);
}

TEST(MailAccount, ServersAsCallersNameThem) {
  struct Case {
    const char* text;
    bool pop3;
    const char* host;
    int port;
    TlsMode tls;
  };
  for (const Case& c : {Case{"mail.example.com", false, "mail.example.com", 587, TlsMode::StartTls},
                        Case{"mail.example.com:465", false, "mail.example.com", 465, TlsMode::Implicit},
                        Case{" smtps://h:2465 ", false, "h", 2465, TlsMode::Implicit},
                        Case{"smtp://h:25", false, "h", 25, TlsMode::StartTls},
                        Case{"pop.example.com", true, "pop.example.com", 110, TlsMode::StartTls},
                        Case{"pop3s://pop.example.com", true, "pop.example.com", 995, TlsMode::Implicit},
                        Case{"127.0.0.1:995", true, "127.0.0.1", 995, TlsMode::Implicit}}) {
    auto s = parse_server(c.text, c.pop3);
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(s->host, c.host);
    EXPECT_EQ(s->port, c.port);
    EXPECT_EQ(s->tls, c.tls) << c.text;
  }
  for (const char* bad : {"", "h:0", "h:70000", "http://h", "h; rm -rf /", "h:25x"})
    EXPECT_FALSE(parse_server(bad, false)) << bad;
}

Outgoing sample() {
  Outgoing m;
  m.from_name = "Facturaci\xF3n";
  m.from_address = "facturas@example.com";
  m.to = "Ana <ana@example.com>; juan@example.com";
  m.cc = "\"P\xE9rez, Luis\" <luis@example.com>";
  m.bcc = "oculto@example.com";
  m.subject =
      "Se\xF1"
      "al de cobro n\xBA 12 \x80";
  m.text = "L\xEDnea uno\nl\xEDnea dos con acentos: \xE1\xE9\xED\xF3\xFA \xF1";
  return m;
}

TEST(MailMessage, BuiltAndReadBack) {
  const std::string bin = temp("factura a\xF1o.pdf");
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += char(i);
  bytes += std::string(5000, '\n');
  {
    std::ofstream o(bin, std::ios::binary);
    o << bytes;
  }
  Outgoing m = sample();
  m.attachments = {bin};
  auto b = build_message(m);
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(b->envelope_from, "facturas@example.com");
  EXPECT_EQ(b->rcpts, (std::vector<std::string>{"ana@example.com", "juan@example.com", "luis@example.com",
                                                "oculto@example.com"}));
  EXPECT_EQ(b->bytes.find("oculto"), std::string::npos);  // no Bcc header
  EXPECT_EQ(b->bytes.find("\n\n"), std::string::npos);    // CR LF line ends only
  auto in = parse_message(b->bytes);
  ASSERT_TRUE(in) << in.error().message;
  EXPECT_EQ(in->subject, m.subject);
  EXPECT_EQ(in->text, "L\xEDnea uno\r\nl\xEDnea dos con acentos: \xE1\xE9\xED\xF3\xFA \xF1");  // CR LF as sent
  EXPECT_EQ(in->from, "Facturaci\xF3n <facturas@example.com>");
  EXPECT_EQ(in->to, "Ana <ana@example.com>; juan@example.com");
  EXPECT_EQ(in->cc, "\"P\xE9rez, Luis\" <luis@example.com>");
  ASSERT_EQ(in->attachments.size(), 1u);
  EXPECT_EQ(in->attachments[0].name, "factura a\xF1o.pdf");
  EXPECT_EQ(in->attachments[0].bytes, bytes);
  EXPECT_FALSE(in->date_sent.empty());
}

TEST(MailMessage, RefusesWhatWouldBreakTheHeaders) {
  struct Case {
    const char* what;
    std::function<void(Outgoing&)> change;
    int code;
  };
  const std::vector<Case> cases = {
      {"line end in the subject", [](Outgoing& m) { m.subject = "hola\r\nBcc: x@evil.example"; }, kErrMailAddress},
      {"line feed in the subject", [](Outgoing& m) { m.subject = "hola\nX: y"; }, kErrMailAddress},
      {"line end in an address", [](Outgoing& m) { m.to = "ana@example.com\r\nBcc: x@evil.example"; }, kErrMailAddress},
      {"line end in the sender's name", [](Outgoing& m) { m.from_name = "A\nB"; }, kErrMailAddress},
      {"line end in an attachment's name", [](Outgoing& m) { m.attachments = {"/tmp/a\nb"}; }, kErrMailAddress},
      {"no recipient", [](Outgoing& m) { m.to = m.cc = m.bcc = " "; }, kErrMailAddress},
      {"not an address", [](Outgoing& m) { m.to = "ana at example"; }, kErrMailAddress},
      {"two senders", [](Outgoing& m) { m.from_address = "a@example.com, b@example.com"; }, kErrMailAddress},
      {"unreadable attachment", [](Outgoing& m) { m.attachments = {temp("no-such-file.pdf")}; }, kErrMailAttachment},
      {"a folder as attachment", [](Outgoing& m) { m.attachments = {private_temp_dir().value()}; }, kErrMailAttachment},
  };
  for (const Case& c : cases) {
    Outgoing m = sample();
    c.change(m);
    auto b = build_message(m);
    ASSERT_FALSE(b) << c.what;
    EXPECT_EQ(b.error().code, c.code) << c.what;
  }
}

TEST(MailMessage, ReadsWhatOtherProgramsSend) {
  const std::string raw =
      "Received: from relay by mx; Tue, 2 Jan 2024 10:05:00 +0000\r\n"
      "Received: from client by relay; Tue, 2 Jan 2024 10:04:00 +0000\r\n"
      "From: =?ISO-8859-1?Q?Mar=EDa_L=F3pez?= <maria@example.com>\r\n"
      "To: ana@example.com, =?UTF-8?B?SsO6bGlv?= <julio@example.com>\r\n"
      "Subject: =?UTF-8?B?UmVzdW1lbiBkZSBhw7Fv?= =?ISO-8859-1?Q?_y_m=E1s?=\r\n"
      "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "Adi=F3s y gracias\r\n"
      "--b1\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename*=UTF-8''..%2Fnota%20de%20cr%C3%A9dito.txt\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\naG9sYQ==\r\n--b1--\r\n";
  auto in = parse_message(raw);
  ASSERT_TRUE(in) << in.error().message;
  EXPECT_EQ(in->from,
            "Mar\xED"
            "a L\xF3pez <maria@example.com>");
  EXPECT_EQ(in->to, "ana@example.com; J\xFAlio <julio@example.com>");
  EXPECT_EQ(in->subject, "Resumen de a\xF1o y m\xE1s");
  EXPECT_EQ(rtrim(in->text), "Adi\xF3s y gracias");
  ASSERT_EQ(in->attachments.size(), 1u);
  EXPECT_EQ(in->attachments[0].bytes, "hola");
  EXPECT_EQ(safe_attachment_name(in->attachments[0].name),
            "nota de cr\xE9"
            "dito.txt");
  EXPECT_EQ(in->date_received.minus(in->date_sent), 300);
}

TEST(MailMessage, SafeNamesForReceivedAttachments) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c :
       {Case{"informe.pdf", "informe.pdf"}, Case{"../../etc/passwd", "passwd"}, Case{"..\\..\\win.ini", "win.ini"},
        Case{".bashrc", "bashrc"}, Case{"..", "adjunto"}, Case{"", "adjunto"},
        Case{"a\x01"
             "b.txt",
             "a_b.txt"},
        Case{"/abs/x.txt", "x.txt"}, Case{"  espacio.txt ", "espacio.txt"}})
    EXPECT_EQ(safe_attachment_name(c.in), c.out) << c.in;
}

}  // namespace

/*
 * Exercises the certificate and signing calls, from opening a certificate to verifying the signed
 * text and reading digests back from it. Both fixtures are the same Session type under two names,
 * which groups the tests by topic. A successful open fills one context shared by the whole
 * process; signing uses it, and closing, a failed open or an expiry found while signing empties
 * it. The fixture gathers message boxes and log lines, so failures are judged by what the user and
 * the log were told as well as by the empty result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "common.h"
#include "vt/einvoice/c14n.h"
#include "vt/einvoice/qr.h"
#include "vt/einvoice/signingtext.h"
#include "vt/einvoice/xcrypto.h"
#include "vt/pki/codec.h"
#include "vt/pki/pki.h"

using namespace vt;
using namespace vt::testpki;

namespace {

// Start of the expiry message in Latin-1, where \xF3 is a single byte; the tests append the
// certificate's own end date.
const std::string kCaduco = "Este Certificado caduc\xF3 en ";

std::string cert_b64(const std::string& file) { return pki::Certificate::load_file(file)->base64(); }

}  // namespace

// ---- Opening the certificate --------------------------------------------------

using OpenCertificate = Session;

// Follows one context through its life: filled by opening, kept when the same certificate is
// opened again, replaced by another certificate and emptied by closing.
TEST_F(OpenCertificate, OpensWithThePasswordAndFillsTheContext) {
  const std::string b64 = open();
  ASSERT_EQ(b64, cert_b64(dir_ + "/empresa.pem")) << ::testing::PrintToString(boxes());
  xCryptoUtils* c = _xcryptopub();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->_rut, kRut);
  EXPECT_EQ(c->issuerserial, kCompanySerial);
  // The name reads from the most specific part to the country, the reverse of the order in which
  // the test CA's name is built. It is UTF-8, and the ampersand is not escaped here; escaping
  // belongs to the signed XML.
  EXPECT_EQ(c->issuername, "CN=Autoridad Certificadora de Prueba \xC3\xB3,O=Pruebas & Asociados,C=UY");
  // The base is the certificate's path in lower case without its extension. The password used for
  // an empty one is made from it, so a change here also changes which key files open without a
  // password.
  EXPECT_EQ(c->_base, lower(dir_ + "/empresa"));
  EXPECT_EQ(c->privkfile, dir_ + "/empresa.pfx");
  EXPECT_TRUE(c->_tit.empty()) << "the key file's password is not kept once the key is read";
  EXPECT_EQ(c->_notafter, pki::Certificate::load_file(dir_ + "/empresa.pem")->not_after_text());
  EXPECT_TRUE(boxes().empty());

  // The same certificate again keeps the context (the password is not checked again).
  EXPECT_EQ(xCrypCreate("  " + dir_ + "/empresa.pem ", "wrong"), b64);
  // Comparing the pointer, not just the fields, shows that the context object was kept and not
  // rebuilt. The blanks around the path did not make it another certificate.
  EXPECT_EQ(_xcryptopub(), c);
  // Another one replaces it: no serialNumber in its subject gives "RUC".
  ASSERT_FALSE(open("sinrut").empty());
  EXPECT_EQ(_xcryptopub()->_rut, "RUC");
  EXPECT_EQ(xCrypClose(), 0);
  EXPECT_EQ(_xcryptopub(), nullptr);
}

// Each round opens a good certificate and clears the boxes first, so a failure has to discard an
// existing context and show exactly one message of its own.
TEST_F(OpenCertificate, FailuresShowTheirMessageAndLeaveNoContext) {
  const pki::Certificate expired = *pki::Certificate::load_file(dir_ + "/expirado.pem");
  const pki::Certificate future = *pki::Certificate::load_file(dir_ + "/futuro.pem");
  const std::string scratch_dir = scratch("nokey");
  // The certificate is copied without its key file, so the search for solo.pfx has to fail.
  spit(scratch_dir + "/solo.pem", slurp(dir_ + "/empresa.pem"));
  struct Case {
    std::string path, password, message;
  };
  // A file that is missing and one that holds a key instead of a certificate give the same
  // message. Dates are read from the certificates, since the validity periods are relative to the
  // day the test PKI was made. An empty message marks the DER case, whose path and expected text
  // are filled in by the loop.
  const Case cases[] = {
      {dir_ + "/empresa.pem", "otra",
       "No es v\xE1lida la contrase\xF1"
       "a"},
      {dir_ + "/nada.pem", kUserPassword, "No pudo leerse el Archivo de Certificado '" + dir_ + "/nada.pem'"},
      {dir_ + "/empresa.key", kUserPassword, "No pudo leerse el Archivo de Certificado '" + dir_ + "/empresa.key'"},
      {scratch_dir + "/solo.pem", kUserPassword,
       "No se encuentra Archivo de Clave Privada '" + scratch_dir + "/solo.pfx'"},
      {dir_ + "/expirado.pem", kUserPassword, kCaduco + expired.not_after_text()},
      {dir_ + "/futuro.pem", kUserPassword,
       "Este Certificado reci\xE9n ser\xE1 v\xE1lido a partir de " + future.not_before_text()},
      // The .pfx holds another company's key: refused here rather than
      // making signatures that can never verify.
      {dir_ + "/cruzado.pem", kUserPassword,
       "La Clave Privada no corresponde al Certificado '" + dir_ + "/cruzado.pem'"},
      // A certificate path that is not a .pem has no key file.
      {dir_ + "/empresa.der", kUserPassword, ""},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(open("sinrut").empty());  // an open context that the failure must discard
    ui_->boxes.clear();
    std::string path = c.path, expect = c.message;
    // The DER case writes its file here, from the PEM certificate. No key file lies beside it, yet
    // the expected message is the one for a wrong password, not the one for a missing key file.
    if (c.message.empty()) {
      path = scratch_dir + "/cert.der";
      spit(path, pki::Certificate::load_file(dir_ + "/empresa.pem")->der());
      expect =
          "No es v\xE1lida la contrase\xF1"
          "a";
    }
    EXPECT_EQ(xCrypCreate(path, c.password), "") << path;
    EXPECT_EQ(_xcryptopub(), nullptr) << path;
    // An assertion that stops the test, because the lines below index the first box.
    ASSERT_EQ(boxes().size(), 1u) << path;
    EXPECT_EQ(boxes()[0], expect);
    EXPECT_EQ(ui_->boxes[0].title, "KEL");
  }
}

TEST_F(OpenCertificate, LegacyKeyFileAndUpperCasePath) {
  // legacy.pfx is exported with openssl's -legacy option, so its older ciphers need OpenSSL's
  // legacy provider.
  EXPECT_FALSE(open("legacy").empty()) << ::testing::PrintToString(boxes());
  EXPECT_TRUE(pki::legacy_provider_loaded());
  // "EMPRESA.PEM" finds its key file as empresa.pfx.
  const std::string d = scratch("upper");
  // On a case-sensitive file system these two names do not match, so the key file is found only if
  // its name is derived in lower case.
  spit(d + "/EMPRESA.PEM", slurp(dir_ + "/empresa.pem"));
  spit(d + "/empresa.pfx", slurp(dir_ + "/empresa.pfx"));
  ASSERT_FALSE(xCrypCreate(d + "/EMPRESA.PEM", kUserPassword).empty()) << ::testing::PrintToString(boxes());
  EXPECT_EQ(_xcryptopub()->_base, d + "/empresa");
  EXPECT_EQ(_xcryptopub()->privkfile, d + "/empresa.pfx");
}

TEST_F(OpenCertificate, EmptyPasswordMeansTheBasePathWithAWarningOnce) {
  ASSERT_FALSE(open("sinclave", "").empty()) << ::testing::PrintToString(boxes());
  xCrypClose();
  ASSERT_FALSE(open("sinclave", "  ").empty());
  // The second open gave a password of blanks, which counts as empty too. The context was closed
  // in between, so the key file really was opened twice, and still there is a single warning.
  EXPECT_EQ(log_count("own path as password"), 1);
  // The key file of the typed password does not open that way.
  xCrypClose();
  EXPECT_EQ(open("empresa", ""), "");
  EXPECT_EQ(boxes().back(),
            "No es v\xE1lida la contrase\xF1"
            "a");
}

TEST_F(OpenCertificate, ValidityIsDecidedInUtcWithBothBoundsIncluded) {
  const pki::Certificate c = *pki::Certificate::load_file(dir_ + "/empresa.pem");
  // Local clocks far from UTC in both directions: only the UTC instant counts.
  for (const char* tz : {"<-03>3", "<+11>-11"}) {
    // POSIX zone texts have the sign reversed: "<-03>3" is three hours behind UTC and "<+11>-11"
    // eleven hours ahead. tzset makes the C library take up the new value.
    setenv("TZ", tz, 1);
    tzset();
    struct Case {
      std::time_t now;
      bool valid;
    };
    // Steps of one second pin both bounds as included: not_after itself still opens and one second
    // later does not, and likewise before not_before.
    for (const Case& k :
         {Case{c.not_after(), true}, Case{c.not_after() + 1, false}, Case{c.not_before(), true},
          Case{c.not_before() - 1, false}, Case{c.not_after() + 3600, false}, Case{c.not_before() - 3600, false}}) {
      einvoice::set_clock([&] { return k.now; });
      // Without closing first, the same path would be answered from the open context, and the
      // dates would not be put to the test.
      xCrypClose();
      EXPECT_EQ(!open().empty(), k.valid) << tz << " at " << k.now - c.not_after();
    }
  }
  // The zone belongs to the process, so later tests would otherwise run under the last one set
  // here.
  unsetenv("TZ");
  tzset();
}

TEST_F(OpenCertificate, ExpiryFoundWhenSigningClosesTheContext) {
  const pki::Certificate c = *pki::Certificate::load_file(dir_ + "/empresa.pem");
  ASSERT_FALSE(open().empty());
  einvoice::set_clock([&] { return c.not_after(); });
  EXPECT_FALSE(xCryptoSign(1, sample_cfe(101, "A", 1), "CFE", 1).empty()) << "still valid to the second";
  // The clock passes the end date while the context stays open, so only a check made at each
  // signing can notice it. The opening check had already passed.
  einvoice::set_clock([&] { return c.not_after() + 1; });
  EXPECT_EQ(xCryptoSign(1, sample_cfe(101, "A", 1), "CFE", 1), "");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], kCaduco + c.not_after_text());
  EXPECT_EQ(_xcryptopub(), nullptr);
  EXPECT_EQ(xCryptoSign(1, sample_cfe(101, "A", 1), "CFE", 1), "");
  EXPECT_EQ(boxes().size(), 1u) << "closed: later calls are silent";
}

TEST_F(OpenCertificate, MakeCertWritesDerAndPemFromTheKeyFile) {
  const std::string d = scratch("makecert");
  spit(d + "/empresa.pfx", slurp(dir_ + "/empresa.pfx"));
  // This call takes the key file's own password, while xCrypCreate takes the typed one. The path
  // has upper case, an extension and a trailing blank, and still leads to the base name empresa;
  // the call further down gives the base name alone.
  EXPECT_EQ(xmakecert(d + "/EMPRESA.PFX ", key_file_password()), 0);
  EXPECT_EQ(slurp(d + "/empresa.pem"), slurp(dir_ + "/empresa.pem"));
  EXPECT_EQ(slurp(d + "/empresa.cer"), pki::Certificate::load_file(dir_ + "/empresa.pem")->der());
  // Removed first, so that a file found after the refused call could only have been written by
  // that call.
  std::filesystem::remove(d + "/empresa.pem");
  EXPECT_LT(xmakecert(d + "/empresa", "wrong"), 0);
  EXPECT_FALSE(std::filesystem::exists(d + "/empresa.pem"));
  EXPECT_EQ(xmakecert(d + "/nothere", key_file_password()), -1);
}

TEST_F(OpenCertificate, LibraryWrappers) {
  // The missing certificate is reported in a message box. The missing key further down is checked
  // through an empty key and the last error text instead.
  EXPECT_EQ(GetRSAKeyValueFromCert(dir_ + "/nada.pem"), "");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], "Cannot read certificate file '" + dir_ + "/nada.pem'");
  EXPECT_NE(GetRSAKeyValueFromCert(dir_ + "/empresa.pem").find("<RSAKeyValue><Modulus>"), std::string::npos);
  EXPECT_EQ(rsaGetPublicKeyFromCert(dir_ + "/empresa.pem").bits(), 2048);
  EXPECT_TRUE(rsaReadPrivateKey(dir_ + "/nada.key", "").empty());
  EXPECT_FALSE(pkiGetLastError().empty());
  // empresa.key is written without encryption, so this reader gets no password.
  EXPECT_EQ(rsaReadPrivateKeyInfo(dir_ + "/empresa.key").bits(), 2048);
  EXPECT_EQ(pkiErrorLookup(pki::kErrPassword), "Invalid password");
}

TEST_F(OpenCertificate, ByeDiscardsEveryProcessObject) {
  int discarded = 0;
  einvoice::on_bye("_test", [&] { ++discarded; });
  ASSERT_FALSE(open().empty());
  EXPECT_EQ(xBye(), 0);
  EXPECT_EQ(_xcryptopub(), nullptr);
  EXPECT_EQ(discarded, 1);
  // The hook refers to a local counter, so it has to be replaced before the test returns; a later
  // xBye would otherwise touch a dead variable.
  einvoice::on_bye("_test", nullptr);
}

// ---- Cleaning -----------------------------------------------------------------

TEST(CleanForSigning, ValuesAreCleanedAndMarkupKept) {
  struct Case {
    std::string in, out;
  };
  // Inputs are Latin-1 and the results plain ASCII. Accented letters fall back to their base
  // letter, while quotes, ampersands, loose accents and the c with cedilla are dropped. References
  // are decoded before the cleaning: &#209; ends as N, &#39; vanishes as an apostrophe, and
  // &#8364; vanishes too, being outside Latin-1. &lt; and &gt; stay escaped, or the text would
  // turn into markup; &quot; is decoded in text but kept inside an attribute value. CDATA becomes
  // ordinary escaped text.
  const Case cases[] = {
      {"<a>O'Neil ^`\xB4 x</a>", "<a>ONeil  x</a>"},
      {"<a>A&amp;B &lt;c&gt; &quot;</a>", "<a>AB &lt;c&gt; \"</a>"},
      {"<a>A & B</a>", "<a>A  B</a>"},
      {"<a>\xD1"
       "and\xFA \xE7"
       "a\xC0\xC9\xCD\xD3\xDA\xFC</a>",
       "<a>Nandu aAEIOUu</a>"},
      {"<a>&#209;&#x41;&#39;&#8364;&apos;</a>", "<a>NA</a>"},
      {"<a>l1\r\n\tl2\n</a>", "<a>l1\nl2\n</a>"},
      {"<a b='x&apos;y' c=\"\xD1&amp;\" d=\"&lt;&quot;\">t</a>", "<a b='xy' c=\"N\" d=\"&lt;&quot;\">t</a>"},
      {"<a\tb=\"1\"\r\n>x</a>", "<a b=\"1\" \n>x</a>"},
      {"<a><![CDATA[<b>&'</b>]]></a>", "<a>&lt;b&gt;&lt;/b&gt;</a>"},
      {"<?xml version='1.0' encoding='UTF-8'?><!-- it's \xE9 -->",
       "<?xml version='1.0' encoding='UTF-8'?><!-- its e -->"},
      {"<Raz\xF3n>x</Raz\xF3n>", "<Razon>x</Razon>"},
  };
  for (const Case& c : cases) EXPECT_EQ(einvoice::clean_for_signing(c.in), c.out) << c.in;
}

// ---- Signing documents --------------------------------------------------------

using Signing = Session;

TEST_F(Signing, SignedDocumentVerifiesAndATamperedOneDoesNot) {
  ASSERT_FALSE(open().empty());
  const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + sample_cfe(101, "A", 1234);
  const std::string s = xCryptoSign(1, doc, "CFE", 1);
  ASSERT_FALSE(s.empty()) << ::testing::PrintToString(log_);
  EXPECT_TRUE(is_valid_utf8(s));
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. It pins the order of the namespace declarations and the line break after the start tag.
  EXPECT_EQ(s.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CFE xmlns=\"http://cfe.dgi.gub.uy\" "
                    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"1.0\">\n",
                    0),
            0u)
      << s.substr(0, 300);
  // Only the ampersand goes; the blanks on both sides of it stay, hence two spaces.
  EXPECT_NE(s.find("Canas  Hijos"), std::string::npos) << "the value lost its ampersand and accent";
  EXPECT_NE(s.find("Articulo \"uno\" &lt;A&gt;"), std::string::npos) << "escaped text stays escaped";
  // The issuer name is not cleaned as the document's values are: its accent stays, in UTF-8, and
  // its ampersand is escaped, because it has to match the certificate.
  EXPECT_NE(s.find("<X509IssuerName>CN=Autoridad Certificadora de Prueba \xC3\xB3,O=Pruebas &amp; Asociados,C=UY"
                   "</X509IssuerName>"),
            std::string::npos);
  EXPECT_NE(s.find("</Detalle>\n</eTck>\n<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo "),
            std::string::npos)
      << "the signature goes right before the end tag";
  const std::string tail = "</X509Certificate></X509Data></KeyInfo></Signature></CFE>";
  EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
  std::string out;
  EXPECT_TRUE(xmlsec_verifies(s, {}, &out)) << out;

  // One byte of signed content changed, in text and in the start tag.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"Empresa de Prueba", "Empresa de Prueva"},
                                 {"<Nro>1234</Nro>", "<Nro>1235</Nro>"},
                                 {"version=\"1.0\">", "version=\"1.1\">"}}) {
    // Every round starts from the good text, so a single change is under test. If the text were
    // not found, replace would throw std::out_of_range and the test would fail, rather than verify
    // an unchanged copy. The closing bracket in the version pair keeps the match off the XML
    // declaration, which is not part of the canonical form that is signed.
    std::string t = s;
    t.replace(t.find(from), from.size(), to);
    EXPECT_FALSE(xmlsec_verifies(t)) << from;
  }
  // The same text signs the same way (PKCS #1 v1.5 is deterministic).
  EXPECT_EQ(xCryptoSign(1, doc, "CFE", 1), s);
}

TEST_F(Signing, EveryDocumentOfAnEnvelopeIsSignedAndVerifiesAlone) {
  ASSERT_FALSE(open().empty());
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EnvioCFE version=\"1.0\" "
      "xmlns=\"http://cfe.dgi.gub.uy\">\n<Caratula version=\"1.0\"><RutReceptor>214844360018"
      "</RutReceptor><CantCFE>3</CantCFE></Caratula>\n";
  const std::string doc = head + sample_cfe(101, "A", 1) + "\n" + sample_cfe(111, "B", 2) + "\n" +
                          sample_cfe(101, "A", 3) + "\n</EnvioCFE>\n";
  // The three documents differ in type, series or number, and the first and third share type and
  // series, so the digest lookups below have something to confuse.
  const std::string s = xCryptoSign(1, doc, "CFE", 0);
  ASSERT_FALSE(s.empty()) << ::testing::PrintToString(log_);
  EXPECT_EQ(s.substr(0, head.size()), head) << "the text before the first document is kept";
  EXPECT_EQ(s.substr(s.size() - 13), "\n</EnvioCFE>\n") << "and the text after the last one";
  EXPECT_NE(s.find("</CFE><CFE xmlns="), std::string::npos) << "signed documents follow each other directly";
  std::vector<std::string> digests;
  for (int k = 1; k <= 3; ++k) {
    // gettoken counts from 1, so document k has its digest at k - 1. Each signed element carries
    // its own namespace declarations, which lets it verify after being cut out of the envelope.
    const std::string one = gettoken(s, "CFE", k);
    ASSERT_FALSE(one.empty()) << k;
    std::string out;
    EXPECT_TRUE(xmlsec_verifies(one, {}, &out)) << k << ": " << out;
    digests.push_back(getValue(gettoken(one, "DigestValue", 1)));
  }
  EXPECT_TRUE(gettoken(s, "CFE", 4).empty());
  // The digest of the document asked for, not of the first one.
  EXPECT_EQ(xGetHash(s, 111, "B", 2), digests[1]);
  // Blanks around the series are ignored. Type and series also fit the first document, so getting
  // the third one's digest shows that the number is compared.
  EXPECT_EQ(xGetHash(s, 101, " A ", 3), digests[2]);
  // If these were equal, the check above could not tell the third document from the first.
  EXPECT_NE(digests[0], digests[2]);
  // The type is found in one document, and the series and number in another; no single document
  // has all three, so there is no answer.
  EXPECT_EQ(xGetHash(s, 101, "B", 2), "");
  // Elements separated by CR LF are not matched.
  const std::string crlf = replace_all(s, "</TipoCFE>\n", "</TipoCFE>\r\n");
  EXPECT_EQ(xGetHash(crlf, 111, "B", 2), "");
}

TEST_F(Signing, ModeTwoSignsTheTextAsItIs) {
  ASSERT_FALSE(open().empty());
  // Not canonical as written (single quotes, an empty-element tag, CR LF):
  // the digest is over its canonical form, so it still verifies.
  const std::string el = "<CFE version='3' id='x'>\r\n<eTck><Item a='1' b=\"O'Neil\"/><T>caf\xC3\xA9</T></eTck></CFE>";
  const std::string s = xCryptoSign(2, el, "CFE", 0);
  ASSERT_FALSE(s.empty()) << ::testing::PrintToString(log_);
  // The start tag is rebuilt: the id is dropped and version='3' becomes 1.0. The CR LF after the
  // tag stays in the text; an XML parser reads it as a single LF, and the digest has to agree with
  // that reading.
  EXPECT_EQ(s.find("<CFE xmlns=\"http://cfe.dgi.gub.uy\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"1.0\">\r\n"),
            0u)
      << "other attributes dropped, version always 1.0";
  // Mode 1 would have dropped the apostrophe; here it stays, and the UTF-8 bytes pass through
  // unchanged.
  EXPECT_NE(s.find("b=\"O'Neil\"/><T>caf\xC3\xA9</T>"), std::string::npos) << "no cleaning, no conversion";
  std::string out;
  EXPECT_TRUE(xmlsec_verifies(s, {}, &out)) << out;
  // Without a version attribute none is written.
  const std::string s2 = xCryptoSign(2, "<CFE><a>1</a></CFE>", "CFE", 0);
  EXPECT_NE(s2.find("XMLSchema-instance\"><a>1</a><Signature"), std::string::npos) << s2.substr(0, 200);
}

TEST_F(Signing, NothingToSignOrBrokenMarkupGivesEmptyText) {
  ASSERT_FALSE(open().empty());
  EXPECT_EQ(xCryptoSign(1, "<Other>x</Other>", "CFE", 1), "");
  EXPECT_EQ(xCryptoSign(1, "<CFE><a></CFE>", "CFE", 1), "");
  EXPECT_EQ(xCryptoSign(2, "<CFE><a></CFE>", "CFE", 1), "");
  // An empty-element tag has no end tag for the signature to stand before; the result is empty
  // text.
  EXPECT_EQ(xCryptoSign(2, "<CFE/>", "CFE", 1), "");
  // Each of the four refused calls above logs one error and shows no message box.
  EXPECT_EQ(log_count("error: "), 4);
  EXPECT_TRUE(boxes().empty());
  xCrypClose();
  EXPECT_EQ(xCryptoSign(1, sample_cfe(101, "A", 1), "CFE", 1), "") << "no context: empty, silently";
  EXPECT_TRUE(boxes().empty());
}

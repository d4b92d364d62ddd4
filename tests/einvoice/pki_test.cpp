#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common.h"
#include "vt/latin1.h"
#include "vt/pki/codec.h"
#include "vt/pki/pki.h"

using namespace vt;
using namespace vt::testpki;

TEST(Codec, Base64AndHexTables) {
  struct B64 {
    std::string bytes, text;
  };
  const B64 b64[] = {{"", ""},
                     {"f", "Zg=="},
                     {"fo", "Zm8="},
                     {"foo", "Zm9v"},
                     {"foob", "Zm9vYg=="},
                     {"fooba", "Zm9vYmE="},
                     {"foobar", "Zm9vYmFy"},
                     {std::string("\x00\xff\xfe", 3), "AP/+"}};
  for (const auto& c : b64) {
    EXPECT_EQ(pki::base64_encode(c.bytes), c.text);
    EXPECT_EQ(pki::base64_decode(c.text), c.bytes) << c.text;
  }
  EXPECT_EQ(pki::base64_decode("Zm9v\r\nYmFy\n"), "foobar") << "line breaks are skipped";
  EXPECT_EQ(pki::base64_decode("Zm9vYg"), "foob") << "padding may be left out";
  for (const char* bad : {"Zg=a", "Z", "Zg===", "Zm9v!", "=Zm9", "Zm9vY"}) {
    EXPECT_EQ(pki::base64_decode(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(pki::hex_encode(std::string("\x00\x1f\xab", 3)), "001FAB");
  EXPECT_EQ(pki::hex_encode("\xab", false), "ab");
  EXPECT_EQ(pki::hex_decode("001fAB"), std::string("\x00\x1f\xab", 3));
  for (const char* bad : {"0", "0g", "zz", "123"}) EXPECT_EQ(pki::hex_decode(bad), std::nullopt) << bad;

  // The programs' wrappers: empty text on failure, chains through bytes.
  EXPECT_EQ(cnvBytesFromB64Str("Zg=a"), "");
  EXPECT_EQ(cnvBytesFromHexStr("0g"), "");
  EXPECT_EQ(cnvB64StrFromHexStr("666F6F"), "Zm9v");
  EXPECT_EQ(cnvHexStrFromB64Str("Zm9v"), "666F6F");
}

TEST(Codec, Latin1Utf8Conversions) {
  const std::string latin1 =
      "\xD1"
      "and\xFA \xE7";  // Ñandú ç
  const std::string utf8 =
      "\xC3\x91"
      "and\xC3\xBA \xC3\xA7";
  EXPECT_EQ(ConvertUTF8(latin1), utf8);
  EXPECT_EQ(ConvertLatin1(utf8), latin1);
  EXPECT_EQ(ConvertUTF8(""), "");
  EXPECT_EQ(ConvertLatin1("\xC3"), "") << "truncated UTF-8";
  EXPECT_EQ(ConvertLatin1("\xE2\x82\xAC"), "") << "a euro sign has no Latin-1 form";
}

TEST(Certificate, ReadsEveryFormAndAgreesWithOpenssl) {
  const std::string d = pki_dir();
  const std::string dir = scratch("cert");
  auto pem = pki::Certificate::load_file(d + "/empresa.pem");
  ASSERT_TRUE(pem) << pem.error().message;
  // DER and bare Base64 forms of the same certificate.
  spit(dir + "/empresa-copy.der", pem->der());
  spit(dir + "/empresa-copy.b64", pem->base64() + "\n");
  for (const char* f : {"/empresa-copy.der", "/empresa-copy.b64"}) {
    auto c = pki::Certificate::load_file(dir + f);
    ASSERT_TRUE(c) << f;
    EXPECT_EQ(c->der(), pem->der()) << f;
  }
  EXPECT_EQ(pem->serial_decimal(), kCompanySerial);
  EXPECT_EQ(pem->issuer_name(), "CN=Autoridad Certificadora de Prueba \xC3\xB3,O=Pruebas & Asociados,C=UY");
  EXPECT_NE(pem->subject_name().find("serialNumber=RUC219999830019"), std::string::npos) << pem->subject_name();
  EXPECT_EQ(pem->pem(), slurp(d + "/empresa.pem")) << "PEM text as the openssl library writes it";

  // The same facts from the openssl program.
  std::string out;
  ASSERT_EQ(
      run({"openssl", "x509", "-in", d + "/empresa.pem", "-noout", "-enddate", "-startdate", "-dateopt", "iso_8601"},
          &out),
      0)
      << out;
  // "notAfter=2026-05-01 10:00:00Z" -> "2026-05-01T10:00:00Z"
  std::string na = pem->not_after_text(), nb = pem->not_before_text();
  ASSERT_EQ(na.size(), 20u);
  na[10] = ' ';
  nb[10] = ' ';
  EXPECT_NE(out.find("notAfter=" + na), std::string::npos) << out << " vs " << na;
  EXPECT_NE(out.find("notBefore=" + nb), std::string::npos) << out << " vs " << nb;
  EXPECT_LT(pem->not_before(), std::time(nullptr));
  EXPECT_GT(pem->not_after(), std::time(nullptr));

  ASSERT_EQ(run({"sh", "-c", "openssl x509 -in '" + d + "/empresa.pem' -outform DER | base64 -w0"}, &out), 0);
  EXPECT_EQ(out, pem->base64());

  // Not a certificate.
  spit(dir + "/garbage.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  auto bad = pki::Certificate::load_file(dir + "/garbage.pem");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, pki::kErrFormat);
  // The outer signature algorithm's NULL parameter made a constructed
  // universal tag 0: the parser takes it, but writes it back as bytes it
  // cannot read itself.
  std::string odd = pem->der();
  const std::string null_param = std::string("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0b\x05\x00", 11);
  const auto at = odd.rfind(null_param);
  ASSERT_NE(at, std::string::npos);
  odd[at + 9] = '\x20';
  auto odd_cert = pki::Certificate::from_text(odd);
  ASSERT_FALSE(odd_cert);
  EXPECT_EQ(odd_cert.error().code, pki::kErrFormat);
  auto missing = pki::Certificate::load_file(d + "/nothere.pem");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, pki::kErrFile);
}

TEST(Pkcs12, CurrentFileOpensWithItsPasswordOnly) {
  const std::string d = pki_dir();
  auto p = pki::read_pkcs12_file(d + "/empresa.pfx", key_file_password());
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->key.bits(), 2048);
  EXPECT_EQ(p->certificate.serial_decimal(), kCompanySerial);
  ASSERT_EQ(p->chain.size(), 1u);
  EXPECT_EQ(p->chain[0].der(), pki::Certificate::load_file(d + "/ca.pem")->der());
  EXPECT_FALSE(pki::legacy_provider_loaded()) << "a current file needs no legacy provider";

  for (const std::string& wrong : {std::string(""), std::string("Contrasena1"), std::string(kUserPassword) + " "}) {
    auto w = pki::read_pkcs12_file(d + "/empresa.pfx", wrong);
    ASSERT_FALSE(w) << "'" << wrong << "'";
    EXPECT_EQ(w.error().code, pki::kErrPassword);
  }
  auto notp12 = pki::read_pkcs12_file(d + "/empresa.pem", key_file_password());
  ASSERT_FALSE(notp12);
  EXPECT_EQ(notp12.error().code, pki::kErrFormat);
}

TEST(Pkcs12, LegacyFileLoadsTheLegacyProviderOnDemand) {
  const std::string d = pki_dir();
  ASSERT_FALSE(pki::legacy_provider_loaded());
  auto w = pki::read_pkcs12_file(d + "/legacy.pfx", "wrong");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().code, pki::kErrPassword);
  auto p = pki::read_pkcs12_file(d + "/legacy.pfx", key_file_password());
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_TRUE(pki::legacy_provider_loaded());
  EXPECT_EQ(p->certificate.serial_decimal(), kCompanySerial);
  EXPECT_TRUE(pki::key_matches(*pki::Certificate::load_file(d + "/empresa.pem"), p->key));
}

TEST(Keys, MatchAgainstTheCertificate) {
  const std::string d = pki_dir();
  auto company = pki::Certificate::load_file(d + "/empresa.pem");
  auto own = pki::read_pkcs12_file(d + "/empresa.pfx", key_file_password());
  auto other = pki::read_pkcs12_file(d + "/cruzado.pfx", key_file_password());
  ASSERT_TRUE(company && own && other);
  EXPECT_TRUE(pki::key_matches(*company, own->key));
  EXPECT_FALSE(pki::key_matches(*company, other->key));
  EXPECT_TRUE(pki::key_matches(other->certificate, other->key));
  EXPECT_FALSE(pki::key_matches(pki::Certificate(), own->key));

  auto pemkey = pki::read_private_key_file(d + "/empresa.key", "");
  ASSERT_TRUE(pemkey) << pemkey.error().message;
  EXPECT_TRUE(pki::key_matches(*company, *pemkey));
  auto notkey = pki::read_private_key_file(d + "/empresa.pem", "");
  ASSERT_FALSE(notkey);
  EXPECT_EQ(notkey.error().code, pki::kErrFormat);
}

TEST(Rsa, SignatureIsDeterministicAndVerifiesWithOpenssl) {
  const std::string d = pki_dir();
  const std::string dir = scratch("rsa");
  auto key = pki::read_private_key_file(d + "/empresa.key", "");
  auto cert = pki::Certificate::load_file(d + "/empresa.pem");
  ASSERT_TRUE(key && cert);
  const std::string data = "<SignedInfo>\xC3\xB1</SignedInfo>";
  auto s1 = pki::sign_rsa_sha1(*key, data);
  auto s2 = pki::sign_rsa_sha1(*key, data);
  ASSERT_TRUE(s1 && s2);
  EXPECT_EQ(s1->size(), 256u);
  EXPECT_EQ(*s1, *s2);
  EXPECT_TRUE(pki::verify_rsa_sha1(cert->public_key(), data, *s1));
  EXPECT_FALSE(pki::verify_rsa_sha1(cert->public_key(), data + " ", *s1));

  spit(dir + "/data", data);
  spit(dir + "/sig", *s1);
  std::string out;
  ASSERT_EQ(run({"openssl", "x509", "-in", d + "/empresa.pem", "-pubkey", "-noout", "-out", dir + "/pub.pem"}, &out),
            0);
  EXPECT_EQ(
      run({"openssl", "dgst", "-sha1", "-verify", dir + "/pub.pem", "-signature", dir + "/sig", dir + "/data"}, &out),
      0)
      << out;
  auto pub = pki::read_public_key_file(dir + "/pub.pem");
  ASSERT_TRUE(pub) << pub.error().message;
  EXPECT_TRUE(pki::verify_rsa_sha1(*pub, data, *s1));

  // The XML form of the public key carries the certificate's modulus.
  ASSERT_EQ(run({"openssl", "x509", "-in", d + "/empresa.pem", "-noout", "-modulus"}, &out), 0);
  const std::string xml = cert->public_key().rsa_key_value_xml();
  const std::string mod_b64 = xml.substr(22, xml.find("</Modulus>") - 22);
  EXPECT_EQ("Modulus=" + pki::hex_encode(*pki::base64_decode(mod_b64)) + "\n", out);
  EXPECT_NE(xml.find("<Exponent>AQAB</Exponent></RSAKeyValue>"), std::string::npos) << xml;
}

TEST(Ciphers, KeyTransportAndTripleDesDecryptWithOpenssl) {
  const std::string d = pki_dir();
  const std::string dir = scratch("ciphers");
  auto dgi = pki::Certificate::load_file(d + "/dgiprueba.pem");
  ASSERT_TRUE(dgi);
  const std::string secret = *pki::random_bytes(32);
  auto c1 = pki::encrypt_rsa_pkcs1(dgi->public_key(), secret);
  auto c2 = pki::encrypt_rsa_pkcs1(dgi->public_key(), secret);
  ASSERT_TRUE(c1 && c2);
  EXPECT_NE(*c1, *c2) << "PKCS #1 v1.5 encryption pads at random";
  spit(dir + "/c1", *c1);
  std::string out;
  ASSERT_EQ(run({"openssl", "pkeyutl", "-decrypt", "-inkey", d + "/dgiprueba.key", "-in", dir + "/c1"}, &out), 0);
  EXPECT_EQ(out, secret);

  const std::string key = secret.substr(8), iv = secret.substr(0, 8);
  const std::string plain = "<Compl_Fiscal_Data>x</Compl_Fiscal_Data>";  // 40 bytes
  auto ct = pki::tdes_cbc_encrypt(key, iv, plain);
  ASSERT_TRUE(ct);
  EXPECT_EQ(ct->size(), plain.size()) << "no padding block";
  EXPECT_EQ(*pki::tdes_cbc_decrypt(key, iv, *ct), plain);
  spit(dir + "/ct", *ct);
  ASSERT_EQ(run({"openssl", "enc", "-d", "-des-ede3-cbc", "-nopad", "-K", pki::hex_encode(key), "-iv",
                 pki::hex_encode(iv), "-in", dir + "/ct"},
                &out),
            0);
  EXPECT_EQ(out, plain);

  struct Bad {
    std::string key, iv, data;
  };
  for (const Bad& b : {Bad{key.substr(1), iv, plain}, Bad{key, iv.substr(1), plain}, Bad{key, iv, plain + "x"}}) {
    auto r = pki::tdes_cbc_encrypt(b.key, b.iv, b.data);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, pki::kErrInput);
  }
}

TEST(Pkcs12, PasswordAsUnicodeAndAsSingleByteText) {
  // PKCS #5 v2 ciphers take the password as bytes: files made from the UTF-8
  // form (the standard) and from the single-byte text both open.
  const std::string d = pki_dir();
  const std::string dir = scratch("p12pw");
  const std::string latin1 =
      "Se\xF1"
      "or";
  for (const std::string& made_with : {latin1_to_utf8(latin1), latin1}) {
    std::string out;
    ASSERT_EQ(run({"openssl", "pkcs12", "-export", "-in", d + "/empresa.pem", "-inkey", d + "/empresa.key", "-out",
                   dir + "/k.pfx", "-passout", "env:PW"},
                  &out, "", {"PW=" + made_with}),
              0)
        << out;
    auto p = pki::read_pkcs12_file(dir + "/k.pfx", latin1);
    EXPECT_TRUE(p) << (p ? "" : p.error().message);
    EXPECT_FALSE(pki::read_pkcs12_file(dir + "/k.pfx", "Senor"));
  }
  EXPECT_FALSE(pki::legacy_provider_loaded()) << "a wrong password is no reason for the legacy provider";
}

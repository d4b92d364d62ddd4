/*
 * Checks the encryption of texts under a user key and a server key, with openssl and
 * python3-cryptography as outside references. QoEnc cuts trailing blanks, adds a four-character
 * checksum if asked, converts to UTF-8 unless the format is CHAR_RAW, seals the result under a key
 * derived from both keys and writes it as base64 or hexadecimal; decryption goes back the same
 * way. The server key comes from the settings, so use_server_key must run before InitEncrypt, and
 * InitEncrypt before a text is encrypted. Failures show as an empty string or -1, with the reason
 * in error().
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "vt/context.h"
#include "vt/latin1.h"
#include "vt/services/qoenc.h"
#include "vt/settings.h"
#include "vt/ui.h"

using namespace vt;
using namespace vt::services;

namespace {

constexpr const char* kServerKey = "0123456789ABCDEF-test-server-key";
constexpr const char* kKey = "00112233445566778899AABBCCDDEEFF";
constexpr const char* kPython = "/usr/bin/python3";

// Runs a shell command and returns its standard output without the final line breaks. The status
// is the exit code, or -1 if the command did not end by exiting. If popen fails the status is not
// written, so callers should start it at a failing value.
std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = ::pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// hex_encode writes capitals while the outside tools' output is compared in lower case.
std::string lower_hex(std::string_view bytes) { return lower(hex_encode(bytes)); }

class Encryption : public ::testing::Test {
 protected:
  void SetUp() override { use_server_key(kServerKey); }
  void TearDown() override { set_settings(Settings()); }
  // A null pointer leaves the setting out altogether, which is a different case from setting it to
  // an empty string.
  void use_server_key(const char* k) {
    Settings s;
    s.use_environment(false);
    if (k) s.set("crypto.server_key", k);
    set_settings(s);
  }
  // Returns an object ready for use. InitEncrypt gives back the key it accepted, so a refused key
  // is reported here; the check is an EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  QoEnc make(const char* format = "CHAR_BASE64", bool checksum = true, const char* plain = "CHAR_RAW",
             const char* key = kKey) {
    QoEnc e;
    e.EncodeFormat = format;
    e.UseChecksum = checksum;
    e.PlainFormat = plain;
    EXPECT_EQ(e.InitEncrypt(key), key) << e.error();
    return e;
  }
  ContextScope ctx_;
};

}  // namespace

TEST_F(Encryption, RoundTripsWithTheDocumentedLengths) {
  // The texts cover what changes a length: trailing blanks that are cut, Latin-1 letters that take
  // two bytes in UTF-8, and a nul inside, which needs the explicit length 10. One literal is split
  // because the "a" after \xF1 would be read as another hexadecimal digit.
  const std::vector<std::string> texts = {"",
                                          "a",
                                          "0123456789ABCDEF",
                                          "0123456789ABCDE",
                                          "trailing blanks   ",
                                          ("A\xF1o \xF1"
                                           "and\xFA"),
                                          std::string(1000, 'x') + "end",
                                          std::string("nul\0inside", 10)};
  for (const char* format : {"CHAR_BASE64", "CHAR_HEXA"}) {
    for (bool checksum : {true, false}) {
      for (const char* plain : {"CHAR_RAW", "CHAR_TEXT"}) {
        QoEnc e = make(format, checksum, plain);
        for (const auto& t : texts) {
          const std::string enc = e.QOEncrypt(t);
          ASSERT_FALSE(enc.empty()) << e.error();
          // Rebuilds what gets sealed, in the same order: trim, checksum, then UTF-8. "a" with its
          // checksum is 5 bytes, with nonce and tag 33, so 44 characters in base64.
          std::string inner = rtrim(t) + (checksum ? checksum_suffix(rtrim(t)) : "");
          if (std::string(plain) != "CHAR_RAW") inner = latin1_to_utf8(inner);
          const bool hexa = std::string(format) == "CHAR_HEXA";
          EXPECT_EQ(enc.size(), encrypted_length(inner.size(), hexa)) << format << " " << t.size();
          EXPECT_EQ(enc.find_first_of("\r\n "), std::string::npos);
          if (hexa) {
            EXPECT_EQ(enc.find_first_not_of("0123456789ABCDEF"), std::string::npos) << enc;
          }
          // Starts with other content to show that decryption replaces it, also when the text is
          // empty.
          std::string back = "junk";
          EXPECT_EQ(e.QODecrypt(enc, back), 0) << format << checksum << plain << " " << e.error();
          EXPECT_EQ(back, rtrim(t));
        }
      }
    }
  }
  // The lengths as the header gives them: 28 bytes of nonce and tag.
  EXPECT_EQ(encrypted_length(16, false), 60u);
  // 16 bytes of text make 44 sealed bytes: 88 hexadecimal digits, or 15 base64 groups with 60
  // characters. An empty text still takes 28 bytes, hence 40 characters.
  EXPECT_EQ(encrypted_length(16, true), 88u);
  EXPECT_EQ(encrypted_length(0, false), 40u);
}

TEST_F(Encryption, EveryEncryptionHasItsOwnNonce) {
  QoEnc e = make();
  std::set<std::string> seen;
  // Key and text stay the same, so only a new nonce can make the outputs differ. A repeated one
  // would collapse in the set and lower its size.
  for (int i = 0; i < 20; ++i) seen.insert(e.QOEncrypt("same text"));
  EXPECT_EQ(seen.size(), 20u);
  std::string out;
  for (const auto& s : seen) {
    EXPECT_EQ(e.QODecrypt(s, out), 0);
    EXPECT_EQ(out, "same text");
  }
}

TEST_F(Encryption, ChangedCutOrForeignTextsAreRefused) {
  QoEnc e = make();
  const std::string enc = e.QOEncrypt("importe 1234,56");
  // The changes are made to the decoded bytes, so that the cipher's tag has to catch them and not
  // the base64 decoder.
  const std::string sealed = *base64_decode(enc);
  std::string out;
  // Every bit of nonce, ciphertext and tag counts.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    std::string bad = sealed;
    // Flips one bit per byte, and the bit moves with the index: bit 0 in byte 0, bit 1 in byte 9.
    bad[i] = static_cast<char>(bad[i] ^ (1 << (i % 8)));
    out = "x";
    EXPECT_EQ(e.QODecrypt(base64_encode(bad), out), -1) << "byte " << i;
    EXPECT_EQ(out, "");
  }
  // 27 bytes are one less than nonce and tag together need. The sealed text has 47 bytes, so its
  // base64 ends in one "=", and cutting the last character removes just that pad.
  const std::vector<std::string> broken = {base64_encode(sealed.substr(0, sealed.size() - 1)),
                                           base64_encode(sealed + "x"),
                                           base64_encode(sealed.substr(0, 27)),
                                           "",
                                           "not base64 at all!",
                                           enc.substr(0, enc.size() - 1),
                                           enc + "\n" + enc};
  for (const auto& b : broken) {
    out = "x";
    EXPECT_EQ(e.QODecrypt(b, out), -1) << b;
    EXPECT_EQ(out, "");
  }
  // Blanks around a good text are not part of it.
  EXPECT_EQ(e.QODecrypt("  " + enc + "  ", out), 0);

  QoEnc other = make("CHAR_BASE64", true, "CHAR_RAW", "FFEEDDCCBBAA99887766554433221100");
  out = "x";
  EXPECT_EQ(other.QODecrypt(enc, out), -1) << "another key";
  EXPECT_EQ(out, "");

  // The user key is the same as at the start and only the server key differs. The object is made
  // after the change, so that its key is derived from the new setting.
  use_server_key("another-server-key-of-this-site");
  QoEnc elsewhere = make();
  EXPECT_EQ(elsewhere.QODecrypt(enc, out), -1) << "another server key";
}

TEST_F(Encryption, ChecksumIsTheLastFourBase15DigitsAndIsVerified) {
  // The suffix is the last four base-15 digits of 251658240 + the checksum.
  for (const std::string& t : {std::string("hello"), std::string(), std::string(1000, 'z')}) {
    const double sum = QOCheckSum(t);
    ASSERT_GE(sum, 0);
    ASSERT_LT(sum, 4294967296.0);
    std::string digits;
    // Recomputes the digits without the code under test. 251658240 is above 15^7, so there are at
    // least eight digits and taking the last four is safe even for a checksum of 0. The sum can
    // pass 2^32, hence the wide type.
    for (auto n = static_cast<unsigned long long>(251658240.0 + sum); n; n /= 15)
      digits.insert(digits.begin(), "0123456789ABCDE"[n % 15]);
    EXPECT_EQ(checksum_suffix(t), digits.substr(digits.size() - 4)) << t.size();
  }
  // It sees every byte, its place and the length.
  std::string base(100, 'a');
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<char>('a' + i % 26);
  std::set<double> sums{QOCheckSum(base)};
  for (std::size_t i : {0u, 7u, 8u, 31u, 32u, 99u}) {
    std::string changed = base;
    changed[i] = 'Z';
    sums.insert(QOCheckSum(changed));
  }
  sums.insert(QOCheckSum(base + std::string(1, '\0')));
  sums.insert(QOCheckSum("ba" + base.substr(2)));  // two bytes swapped
  // One for the base text, six for the changed bytes, one for the added nul and one for the swap;
  // fewer would mean that two texts share a checksum.
  EXPECT_EQ(sums.size(), 9u);

  // Both objects have the same keys and differ only in the checksum, so what one writes the other
  // can open, and a refusal below comes from the checksum alone.
  QoEnc raw = make("CHAR_BASE64", false);
  QoEnc checked = make("CHAR_BASE64", true);
  std::string out;
  // A valid cipher text whose content is shorter than a checksum.
  EXPECT_EQ(checked.QODecrypt(raw.QOEncrypt("abc"), out), -1);
  EXPECT_EQ(out, "");
  // Long enough, but its last four characters are not its checksum.
  EXPECT_EQ(checked.QODecrypt(raw.QOEncrypt("hello1234"), out), -1);
  // A checksum appended by hand is accepted and removed, since it is ordinary text inside the
  // cipher.
  EXPECT_EQ(checked.QODecrypt(raw.QOEncrypt("hello" + checksum_suffix("hello")), out), 0);
  EXPECT_EQ(out, "hello");
}

TEST_F(Encryption, KeysAreThirtyTwoCharactersAndNeverReplaced) {
  const std::string k1 = getEncryptionKey(), k2 = getEncryptionKey();
  EXPECT_EQ(k1.size(), 32u);
  EXPECT_EQ(k1.find_first_not_of("0123456789ABCDEF"), std::string::npos) << k1;
  EXPECT_NE(k1, k2);

  QoEnc e;
  EXPECT_EQ(e.InitEncrypt("  " + std::string(kKey) + " "), kKey);
  EXPECT_EQ(e.key(), kKey);
  // Lengths 5, 33 and 19: a wrong key is neither cut nor filled up to 32, and an object that
  // refused its key does not encrypt afterwards.
  for (const char* bad : {"short", "00112233445566778899AABBCCDDEEFF0", "0011223344556677889"}) {
    QoEnc b;
    EXPECT_EQ(b.InitEncrypt(bad), "") << bad;
    EXPECT_NE(b.error().find("32 characters"), std::string::npos);
    EXPECT_EQ(b.QOEncrypt("text"), "");
  }
  EXPECT_EQ(encrypt64("text", "short"), "") << "not encrypted under a key nobody keeps";
  const std::string c = encrypt64("secreto", kKey);
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(decrypt64(c, kKey), "secreto");
  // decrypt64 has only its return value to report with, so a wrong key and a badly formed one both
  // give an empty text.
  EXPECT_EQ(decrypt64(c, "FFEEDDCCBBAA99887766554433221100"), "");
  EXPECT_EQ(decrypt64(c, "short"), "");
}

// Tries a missing, an empty and a short server key; each has to stop key generation, encryption
// and decryption. The count of one message box at the end requires that no earlier test in the
// same process has already caused the message.
TEST_F(Encryption, WithoutTheServerKeyNothingIsEncrypted) {
  auto scripted = std::make_unique<ui::ScriptedUi>();
  // The scope takes ownership of the interface, so this pointer is kept to look at its boxes; it
  // is used only while the scope lives.
  ui::ScriptedUi* u = scripted.get();
  ui::UiScope scope(std::move(scripted));
  for (const char* k : {static_cast<const char*>(nullptr), "", "too-short"}) {
    use_server_key(k);
    QoEnc e;
    EXPECT_EQ(e.InitEncrypt(kKey), "") << (k ? k : "(none)");
    EXPECT_NE(e.error().find("crypto.server_key"), std::string::npos) << e.error();
    EXPECT_EQ(e.QOEncrypt("text"), "");
    std::string out = "x";
    EXPECT_EQ(e.QODecrypt("AAAA", out), -1);
    EXPECT_EQ(getEncryptionKey(), "");
    EXPECT_EQ(encrypt64("text", kKey), "");
  }
  // The operator is told, once per process.
  EXPECT_EQ(u->boxes.size(), 1u);
  for (const auto& b : u->boxes) EXPECT_NE(b.text.find("crypto.server_key"), std::string::npos);
}

TEST_F(Encryption, KeyDerivationAgreesWithOpenssl) {
  auto k = derive_key(kKey, kServerKey);
  ASSERT_TRUE(k);
  // Both keys enter the derivation as they are written: the user key as 32 characters, not as 16
  // decoded bytes, and the server key as the salt.
  const std::string ours = lower_hex(std::string_view(reinterpret_cast<const char*>(k->data()), k->size()));
  int st = -1;
  std::string theirs = run(std::string("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt key:") + kKey +
                               " -kdfopt salt:" + kServerKey + " -kdfopt 'info:" + kHkdfInfo + "' HKDF",
                           &st);
  ASSERT_EQ(st, 0) << theirs;
  // openssl prints the bytes as pairs separated by colons; without them and in lower case the two
  // texts can be compared.
  theirs = lower(replace_all(theirs, ":", ""));
  EXPECT_EQ(ours, theirs);
  auto other = derive_key(kKey, "another-server-key-of-this-site");
  EXPECT_NE(*other, *k);
}

// The cipher against python3-cryptography: the same bytes for an injected
// nonce, and QOEncrypt's own output opened there with a key derived there.
TEST_F(Encryption, CipherAgreesWithAnIndependentImplementation) {
  if (std::system((std::string(kPython) + " -c 'import cryptography' 2>/dev/null").c_str()) != 0) {
    // Skipping is fine on a developer's machine, but where CI is set a missing package fails, so
    // that this comparison cannot drop out unnoticed.
    if (std::getenv("CI")) FAIL() << "python3-cryptography is not installed";
    GTEST_SKIP() << "python3-cryptography is not installed";
  }
  // The script is passed to the shell between single quotes and so must not contain one. Its info
  // text has to stay equal to kHkdfInfo, or the keys derived on both sides differ.
  const std::string script = R"PY(
import sys, binascii, base64
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives import hashes
mode, key, server, arg1, arg2 = sys.argv[1:6]
aes = HKDF(algorithm=hashes.SHA256(), length=32, salt=server.encode(), info=b"veltrana qoenc v1").derive(key.encode())
if mode == "seal":
    nonce, plain = binascii.unhexlify(arg1), binascii.unhexlify(arg2)
    print(binascii.hexlify(nonce + AESGCM(aes).encrypt(nonce, plain, None)).decode())
else:
    data = base64.b64decode(arg1, validate=True)
    print(binascii.hexlify(AESGCM(aes).decrypt(data[:12], data[12:], None)).decode())
)PY";
  const std::string py = std::string(kPython) + " -c '" + script + "' ";
  auto aes = derive_key(kKey, kServerKey);
  ASSERT_TRUE(aes);
  const std::string nonce("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12);
  for (const std::string& plain : {std::string("hola mundo"), std::string(), std::string(300, '\xE9')}) {
    auto sealed = seal(*aes, nonce, plain);
    ASSERT_TRUE(sealed);
    // The plain text is quoted because it may be empty: without quotes the argument would vanish
    // and the script, which unpacks exactly five, would stop.
    const std::string theirs =
        run(py + "seal " + kKey + " " + kServerKey + " " + lower_hex(nonce) + " '" + lower_hex(plain) + "'");
    EXPECT_EQ(lower_hex(*sealed), theirs) << plain.size();
  }
  QoEnc e = make("CHAR_BASE64", true);
  const std::string enc = e.QOEncrypt("Factura 0001 \xE1");
  // The last argument only fills the fifth place; opening does not use it.
  const std::string opened = run(py + "open " + kKey + " " + kServerKey + " " + enc + " x");
  EXPECT_EQ(opened, lower_hex("Factura 0001 \xE1" + checksum_suffix("Factura 0001 \xE1")));
}

// The vector encoders and decoders against the plain ones, over many lengths.
TEST_F(Encryption, EveryLengthEncodesAndDecodesTheSame) {
  std::string bytes;
  // A fixed seed gives the same bytes on every run, so a failing length can be repeated.
  unsigned seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<char>(seed >> 16);
  };
  // Takes every length up to 100, where remainders and block borders lie close together, then
  // steps of 37 up to 396.
  for (std::size_t n = 0; n < 400; n += (n < 100 ? 1 : 37)) {
    bytes.resize(n);
    for (char& c : bytes) c = next();
    const std::string b64 = base64_encode(bytes);
    auto back = base64_decode(b64);
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, bytes) << n;
    const std::string hx = hex_encode(bytes);
    EXPECT_EQ(*hex_decode(hx), bytes) << n;
    EXPECT_EQ(*hex_decode(lower(hx)), bytes) << n;
    // The odd step lands on high and low digits in turn and on changing places within a block.
    for (std::size_t at = 0; at < hx.size(); at += 7) {
      // Mostly the direct neighbours of the valid ranges: "/" and ":" around the digits, "@" and
      // "G" around A to F, "`" and "g" around a to f. They catch a range comparison that is off by
      // one.
      for (char bad : {'g', 'G', '/', ':', '@', '`', '\x80', ' '}) {
        std::string broken = hx;
        broken[at] = bad;
        EXPECT_FALSE(hex_decode(broken)) << n << " at " << at << " " << int(bad);
      }
    }
    if (!b64.empty()) {
      for (std::size_t at : {std::size_t{0}, b64.size() / 2, b64.size() - 1}) {
        for (char bad : {'*', '\x80', '=', '\0', '-'}) {
          std::string broken = b64;
          // A pad where padding may stand is another valid text.
          if (broken[at] == '=' || (bad == '=' && at + 2 >= broken.size())) continue;
          broken[at] = bad;
          EXPECT_FALSE(base64_decode(broken)) << n << " at " << at << " " << int(bad);
        }
      }
    }
  }
  QoEnc e = make();
  QoEnc h = make("CHAR_HEXA");
  // Small sizes and the surroundings of 16384 and 49152, so that a text ending just before, on or
  // just after such a border is covered.
  for (std::size_t n : {0u, 1u, 23u, 24u, 28u, 29u, 47u, 96u, 16383u, 16384u, 49151u, 49152u, 49153u, 200001u}) {
    std::string text(n, 'x');
    // Letters from A to P only: a random blank at the end would be cut by the encryption and the
    // comparison would fail.
    for (char& c : text) c = static_cast<char>('A' + (next() & 15));
    std::string out;
    ASSERT_EQ(e.QODecrypt(e.QOEncrypt(text), out), 0) << n;
    EXPECT_EQ(out, text) << n;
    const std::string hx = h.QOEncrypt(text);
    EXPECT_EQ(hx, upper(hx));
    ASSERT_EQ(h.QODecrypt(hx, out), 0) << n;
    EXPECT_EQ(out, text) << n;
  }
}

// Hexadecimal digits are decoded while the cipher reads them: a broken
// digit anywhere (nonce, a later piece, the tag) is a broken encoding, and
// nothing of the text comes out.
TEST_F(Encryption, BrokenHexadecimalDigitAnywhereIsABrokenEncoding) {
  QoEnc h = make("CHAR_HEXA");
  const std::string hx = h.QOEncrypt(std::string(50000, 'q'));
  // Index 23 is the last digit of the 12-byte nonce, the third is the low digit of text byte
  // 40000, and the last belongs to the tag.
  for (std::size_t at : {std::size_t(0), std::size_t(23), std::size_t(2 * 12 + 2 * 40000 + 1), hx.size() - 1}) {
    std::string bad = hx;
    bad[at] = 'G';
    std::string out = "x";
    EXPECT_EQ(h.QODecrypt(bad, out), -1) << at;
    EXPECT_EQ(out, "") << at;
    EXPECT_NE(h.error().find("encoding is broken"), std::string::npos) << at << ": " << h.error();
  }
  // An odd number of digits, a pair with a bad digit, and 40 bad characters. The last would also
  // be too short, yet it is reported as a broken encoding.
  for (const std::string& bad : {hx.substr(1), std::string("0G"), std::string(40, 'Z')}) {
    std::string out = "x";
    EXPECT_EQ(h.QODecrypt(bad, out), -1) << bad.size();
    EXPECT_NE(h.error().find("encoding is broken"), std::string::npos) << h.error();
  }
  std::string out;
  // 40 good digits are 20 bytes, less than nonce and tag need, so here the length is the reason
  // given.
  EXPECT_EQ(h.QODecrypt(hx.substr(0, 40), out), -1);
  EXPECT_NE(h.error().find("too short"), std::string::npos) << h.error();
}

TEST_F(Encryption, EncodingsReadStrictly) {
  // The decoder itself takes no blanks, line breaks or "-"; the blanks that QODecrypt allows
  // around a text have to be removed before this point.
  struct Case {
    const char* text;
    bool ok;
    const char* bytes;
  } b64[] = {{"", true, ""},       {"YQ==", true, "a"}, {"YWI=", true, "ab"}, {"YWJj", true, "abc"},
             {"YQ=", false, ""},   {"Y===", false, ""}, {"YW=j", false, ""},  {"YW\nJj", false, ""},
             {"YWJj ", false, ""}, {"Y-Jj", false, ""}};
  for (const auto& c : b64) {
    auto d = base64_decode(c.text);
    EXPECT_EQ(static_cast<bool>(d), c.ok) << c.text;
    if (d && c.ok) {
      EXPECT_EQ(*d, c.bytes) << c.text;
    }
  }
  EXPECT_EQ(base64_encode("abcd"), "YWJjZA==");
  EXPECT_EQ(hex_encode("\x01\xAB"), "01AB");
  EXPECT_EQ(*hex_decode("01ab"), "\x01\xAB");
  // A single digit is half a byte and is refused, not filled up with a zero.
  EXPECT_FALSE(hex_decode("0"));
  EXPECT_FALSE(hex_decode("0g"));
}

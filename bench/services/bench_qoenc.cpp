// QoEnc on a 1 MB text against OpenSSL's AES-256-GCM on the same bytes, in
// the same run: encryption and decryption, Base64 and hexadecimal, with the
// checksum.  Also against AES-256-GCM followed by OpenSSL's own Base64
// (EVP_EncodeBlock), the same job done with OpenSSL alone.
//
//   bench_qoenc [megabytes] [rounds]      (default 1 MB, 200 rounds)
//   bench_qoenc qoenc|openssl <rounds>    one side only, 1 MB a round (to time
//                                         whole processes against each other)
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vt/services/qoenc.h"
#include "vt/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double median_ms(int rounds, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    const auto a = Clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

std::string openssl_gcm(const unsigned char* key, const std::string& plain) {
  unsigned char iv[12];
  RAND_bytes(iv, sizeof iv);
  std::string out(12 + plain.size() + 16, '\0');
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int len = 0, fin = 0;
  EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key, iv);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  std::copy(iv, iv + 12, o);
  EVP_EncryptUpdate(c, o + 12, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                    static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(c, o + 12 + len, &fin);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, o + 12 + plain.size());
  EVP_CIPHER_CTX_free(c);
  return out;
}

std::string openssl_base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::string(argv[1]) == "qoenc" || std::string(argv[1]) == "openssl")) {
    const bool ours = std::string(argv[1]) == "qoenc";
    const int n = std::atoi(argv[2]);
    vt::Settings s;
    s.use_environment(false);
    s.set("crypto.server_key", "benchmark-server-key-0123456789");
    vt::set_settings(s);
    std::string text(1 << 20, 'x');
    unsigned char key[32];
    RAND_bytes(key, sizeof key);
    vt::services::QoEnc e;
    if (ours && e.InitEncrypt("00112233445566778899AABBCCDDEEFF").empty()) return 1;
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) total += ours ? e.QOEncrypt(text).size() : openssl_gcm(key, text).size();
    return total == 0 ? 1 : 0;
  }
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
  vt::Settings s;
  s.use_environment(false);
  s.set("crypto.server_key", "benchmark-server-key-0123456789");
  vt::set_settings(s);

  std::string text(mb << 20, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + (i * 7919 % 61));
  unsigned char key[32];
  RAND_bytes(key, sizeof key);

  std::printf("QoEnc on %zu MB, median of %d rounds (ms):\n", mb, rounds);
  volatile std::size_t sink = 0;
  const double gcm = median_ms(rounds, [&] { sink = sink + openssl_gcm(key, text).size(); });
  const double gcm64 = median_ms(rounds, [&] { sink = sink + openssl_base64(openssl_gcm(key, text)).size(); });
  std::printf("  OpenSSL AES-256-GCM                     %8.3f  (%.0f MB/s)\n", gcm, mb / gcm * 1000);
  std::printf("  OpenSSL AES-256-GCM + EVP_EncodeBlock   %8.3f\n", gcm64);
  for (const char* format : {"CHAR_BASE64", "CHAR_HEXA"}) {
    for (bool checksum : {true, false}) {
      vt::services::QoEnc e;
      e.EncodeFormat = format;
      e.UseChecksum = checksum;
      if (e.InitEncrypt("00112233445566778899AABBCCDDEEFF").empty()) {
        std::fprintf(stderr, "QoEnc: %s\n", e.error().c_str());
        return 1;
      }
      std::string enc;
      const double t_enc = median_ms(rounds, [&] { enc = e.QOEncrypt(text); });
      std::string back;
      const double t_dec = median_ms(rounds, [&] { sink = sink + static_cast<std::size_t>(e.QODecrypt(enc, back) + 1); });
      if (back != text) {
        std::fprintf(stderr, "round trip failed\n");
        return 1;
      }
      std::printf(
          "  QoEnc %-11s checksum %-3s  encrypt %8.3f (%.2fx GCM, %.2fx GCM+Base64)  decrypt %8.3f (%.2fx GCM)\n",
          format, checksum ? "on" : "off", t_enc, t_enc / gcm, t_enc / gcm64, t_dec, t_dec / gcm);
    }
  }
  return sink == 0 ? 1 : 0;
}

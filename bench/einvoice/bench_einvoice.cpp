// Signing speed of fiscal documents: documents of about 5 KB signed per
// second on one core (xCryptoSign: cleaning, UTF-8, Canonical XML, SHA-1,
// RSA-2048), next to OpenSSL's own RSA-2048 SHA-1 signature rate measured in
// the same run -- the limit of this work, since each document costs one RSA
// signature.  The target: at least 70% of that rate.
//
// A throwaway certificate and key are made in the private temporary folder.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "vt/einvoice/xcrypto.h"
#include "vt/kernel/misc.h"
#include "vt/latin1.h"
#include "vt/tempdir.h"
#include "vt/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

bool make_certificate(const std::string& base, const std::string& password, EVP_PKEY** key_out) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* x = X509_new();
  if (!key || !x) return false;
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 4242);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_NAME* n = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("BENCH"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(n, "serialNumber", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("RUC219999830019"), -1, -1, 0);
  X509_set_issuer_name(x, n);
  X509_set_pubkey(x, key);
  if (X509_sign(x, key, EVP_sha256()) <= 0) return false;
  FILE* f = std::fopen((base + ".pem").c_str(), "wb");
  if (!f) return false;
  PEM_write_X509(f, x);
  std::fclose(f);
  PKCS12* p12 = PKCS12_create(password.c_str(), "bench", key, x, nullptr, 0, 0, 0, 0, 0);
  if (!p12) return false;
  f = std::fopen((base + ".pfx").c_str(), "wb");
  if (!f) return false;
  i2d_PKCS12_fp(f, p12);
  std::fclose(f);
  PKCS12_free(p12);
  X509_free(x);
  *key_out = key;
  return true;
}

// A document of the structured types' kind, about 5 KB.
std::string document() {
  std::string d =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CFE version=\"1.0\">\n<eFact>\n<Encabezado>\n<IdDoc>\n"
      "<TipoCFE>111</TipoCFE>\n<Serie>A</Serie>\n<Nro>1234</Nro>\n<FchEmis>2024-04-30</FchEmis>\n"
      "</IdDoc>\n<Emisor><RUCEmisor>219999830019</RUCEmisor><RznSoc>Empresa de Prueba S.A.</RznSoc>"
      "</Emisor>\n<Receptor><RznSocRecep>Ca\xF1"
      "as &amp; Hijos</RznSocRecep></Receptor>\n</Encabezado>\n"
      "<Detalle>\n";
  for (int i = 1; d.size() < 4900; ++i) {
    d += "<Item><NroLinDet>" + std::to_string(i) +
         "</NroLinDet><NomItem>Art\xED"
         "culo n\xFAmero " +
         std::to_string(i) +
         "</NomItem><Cantidad>1.000</Cantidad><PrecioUnitario>150.00</PrecioUnitario>"
         "<MontoItem>150.00</MontoItem></Item>\n";
  }
  d += "</Detalle>\n</eFact>\n</CFE>\n";
  return d;
}

// Rates of two steps measured in alternating rounds, so that a change of
// the machine's speed during the run touches both alike.  Returns the median
// round of each, in steps per second.
template <typename A, typename B>
std::pair<double, double> rates(A&& a, B&& b, int rounds, double round_seconds) {
  const auto one = [&](auto& step) {
    long n = 0;
    const auto t0 = Clock::now();
    double elapsed = 0;
    do {
      for (int i = 0; i < 10; ++i) step();
      n += 10;
      elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    } while (elapsed < round_seconds);
    return static_cast<double>(n) / elapsed;
  };
  for (int i = 0; i < 20; ++i) {  // warm up
    a();
    b();
  }
  std::vector<double> ra, rb;
  for (int r = 0; r < rounds; ++r) {
    ra.push_back(one(a));
    rb.push_back(one(b));
  }
  std::sort(ra.begin(), ra.end());
  std::sort(rb.begin(), rb.end());
  return {ra[ra.size() / 2], rb[rb.size() / 2]};
}

}  // namespace

int main() {
  auto dir = vt::private_temp_dir();
  if (!dir) {
    std::fprintf(stderr, "bench_einvoice: %s\n", dir.error().message.c_str());
    return 1;
  }
  const std::string base = *dir + "/bench";
  const std::string typed = "bench";
  EVP_PKEY* key = nullptr;
  if (!make_certificate(base, vt::latin1_to_utf8(vt::xencripta(typed)), &key)) {
    std::fprintf(stderr, "bench_einvoice: cannot make the certificate\n");
    return 1;
  }
  vt::ui::UiScope quiet(std::make_unique<vt::ui::ScriptedUi>());
  if (vt::xCrypCreate(base + ".pem", typed).empty()) {
    std::fprintf(stderr, "bench_einvoice: the certificate does not open\n");
    return 1;
  }
  const std::string doc = document();
  std::size_t out_size = 0;
  // OpenSSL's own rate: RSA-2048 PKCS #1 v1.5 signatures of a SHA-1 digest,
  // with a prepared context (as its speed test does).
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
  unsigned char md[20] = {1, 2, 3};
  unsigned char sig[512];
  const auto [docs, raw] = rates(
      [&] {
        const std::string s = vt::xCryptoSign(1, doc, "CFE", 1);
        out_size = s.size();
      },
      [&] {
        std::size_t len = sizeof sig;
        EVP_PKEY_sign(ctx, sig, &len, md, sizeof md);
      },
      9, 0.5);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  if (out_size == 0) {
    std::fprintf(stderr, "bench_einvoice: signing failed\n");
    return 1;
  }

  const double ratio = docs / raw;
  std::printf("document: %zu bytes in, %zu bytes signed\n", doc.size(), out_size);
  std::printf("signed documents per second (one core): %.1f\n", docs);
  std::printf("OpenSSL RSA-2048 SHA-1 signatures per second: %.1f\n", raw);
  std::printf("ratio: %.1f%% (target at least 70%%): %s\n", ratio * 100, ratio >= 0.70 ? "met" : "NOT MET");
  (void)vt::xBye();
  return 0;  // a measurement, not a test: the figure is for the reader
}

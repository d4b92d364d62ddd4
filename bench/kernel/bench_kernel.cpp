// Throughput of the XML text extraction over a batch of signed documents:
// gettoken (the last document of the batch), getEnvToken (the batch element
// that encloses a key of the last document: its opening is found by walking
// back over the whole text) and xCleanNS (a prefixed element of every
// signature) over texts of 1, 5 and 10 MB (1,000, 5,000 and 10,000 signed
// documents of about 1 KB).  Each call scans the text once, so the time must
// grow like the text: the 10 MB / 1 MB time ratio is printed and must stay
// near 10.  Exits with status 1 when a ratio exceeds 20.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "vt/kernel/xmltext.h"

namespace {

std::string document(int n) {
  std::string nro = std::to_string(n);
  std::string d =
      "<CFE version=\"1.0\" xmlns=\"http://cfe.dgi.gub.uy\"><eTck><Encabezado><IdDoc><TipoCFE>101</TipoCFE>"
      "<Serie>A</Serie><Nro>" +
      nro +
      "</Nro><FchEmis>2024-07-01</FchEmis></IdDoc><Totales>"
      "<TpoMoneda>UYU</TpoMoneda><MntTotal>" +
      std::to_string(100 + n % 900) +
      ".50</MntTotal></Totales>"
      "</Encabezado><Detalle><Item><NroLinDet>1</NroLinDet><NomItem>Articulo</NomItem></Item></Detalle>"
      "</eTck><ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
      "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
      "<ds:Reference URI=\"\"><ds:DigestValue>q1w2e3r4t5y6u7i8o9p0AbCdEfG=</ds:DigestValue>"
      "</ds:Reference></ds:SignedInfo><ds:SignatureValue>";
  while (d.size() < 800) d += "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA";
  d += "</ds:SignatureValue><ds:KeyInfo><ds:X509Data><ds:X509Certificate>MIIC";
  while (d.size() < 925) d += "xyz0";
  d += "</ds:X509Certificate></ds:X509Data></ds:KeyInfo></ds:Signature></CFE>";
  return d;
}

std::string batch(int docs) {
  std::string t = "<EnvioCFE version=\"1.0\">";
  t.reserve(static_cast<std::size_t>(docs) * 1100);
  for (int i = 1; i <= docs; ++i) t += document(i);
  return t + "</EnvioCFE>";
}

double best_seconds(const std::function<std::size_t()>& f) {
  double best = 1e9;
  std::size_t sink = 0;
  for (int r = 0; r < 5; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    sink += f();
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    best = std::min(best, dt.count());
  }
  if (sink == 0) std::puts("(empty results)");
  return best;
}

}  // namespace

int main() {
  const int sizes[] = {1000, 5000, 10000};
  const char* names[] = {"gettoken", "getEnvToken", "xCleanNS"};
  double times[3][3] = {};
  std::printf("%-12s %8s %10s %10s\n", "routine", "MB", "ms", "MB/s");
  for (int s = 0; s < 3; ++s) {
    const int docs = sizes[s];
    const std::string text = batch(docs);
    const double mb = static_cast<double>(text.size()) / 1e6;
    const std::string key = "<Nro>" + std::to_string(docs) + "</Nro>";
    const std::function<std::size_t()> ops[] = {
        [&] { return vt::gettoken_view(text, "CFE", docs).size(); },
        [&] { return vt::getEnvToken_view(text, key, "EnvioCFE", 1).size(); },
        [&] { return vt::xCleanNS(text, "SignedInfo").size(); },
    };
    for (int o = 0; o < 3; ++o) {
      times[o][s] = best_seconds(ops[o]);
      std::printf("%-12s %8.2f %10.2f %10.1f\n", names[o], mb, times[o][s] * 1e3, mb / times[o][s]);
    }
  }
  int status = 0;
  for (int o = 0; o < 3; ++o) {
    const double ratio = times[o][2] / times[o][0];
    std::printf("%-12s time 10 MB / 1 MB = %.1f\n", names[o], ratio);
    if (ratio > 20) status = 1;
  }
  return status;
}

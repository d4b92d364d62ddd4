#include "vt/kernel/letra.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vt/context.h"
#include "vt/latin1.h"

namespace vt {
namespace {

constexpr long long kMaxCents = 100000000000000000LL;  // 10^15 in cents

const char* const kHundreds[] = {"",           "ciento",      "doscientos",  "trescientos", "cuatrocientos",
                                 "quinientos", "seiscientos", "setecientos", "ochocientos", "novecientos"};
const char* const kTens[] = {"",          "diez",    "veinte",  "treinta", "cuarenta",
                             "cincuenta", "sesenta", "setenta", "ochenta", "noventa"};
const char* const kTeens[] = {"",       "once",      "doce",       "trece",     "catorce",
                              "quince", "dieciseis", "diecisiete", "dieciocho", "diecinueve"};
const char* const kUnits[] = {"", "uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve"};

// Reads a plain decimal number (blanks around it, an optional "+", digits,
// an optional point or comma and digits) and rounds it to whole cents, halves
// up.  nullopt for anything else, a negative number or 10^15 and above.
std::optional<long long> parse_cents(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  while (n > i && s[n - 1] == ' ') --n;
  if (i < n && s[i] == '+') ++i;
  std::string ip, fp;
  while (i < n && s[i] >= '0' && s[i] <= '9') ip.push_back(s[i++]);
  if (i < n && (s[i] == '.' || s[i] == ',' || s[i] == rt().set.point)) {
    ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') fp.push_back(s[i++]);
  }
  if (i != n || (ip.empty() && fp.empty())) return std::nullopt;
  const std::size_t nz = ip.find_first_not_of('0');
  ip = nz == std::string::npos ? "" : ip.substr(nz);
  if (ip.size() > 15) return std::nullopt;
  long long cents = 0;
  for (char c : ip) cents = cents * 10 + (c - '0');
  fp.resize(std::max<std::size_t>(fp.size(), 3), '0');
  cents = cents * 100 + (fp[0] - '0') * 10LL + (fp[1] - '0');
  if (fp[2] >= '5') ++cents;
  if (cents >= kMaxCents) return std::nullopt;
  return cents;
}

std::string word(const char* w, bool up) { return up ? upper(w) : std::string(w); }

}  // namespace

std::optional<long long> amount_cents(std::string_view amount_text) { return parse_cents(amount_text); }

std::optional<long long> amount_cents(double x) {
  if (!std::isfinite(x) || x < 0 || x >= 1e15) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", x);
  const int exp10 = std::atoi(std::strchr(buf, 'e') + 1);
  if (x == 0 || exp10 < 13) {
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, 14 - exp10), x);
    return parse_cents(buf);
  }
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, x, std::chars_format::fixed);
  return parse_cents(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

std::string letra_cents(long long cents, bool up) {
  if (cents < 0 || cents >= kMaxCents) return {};
  const long long whole = cents / 100;
  const int frac = static_cast<int>(cents % 100);
  int g[6];  // g[1] units .. g[5] billions
  long long rest = whole;
  for (int k = 1; k <= 5; ++k) {
    g[k] = static_cast<int>(rest % 1000);
    rest /= 1000;
  }
  std::string out;
  auto add = [&](const char* w) {
    out += word(w, up);
    out.push_back(' ');
  };
  for (int k = 5; k >= 1; --k) {
    const int c = g[k] / 100, d = g[k] / 10 % 10, u = g[k] % 10;
    if (c == 1) add(d == 0 && u == 0 ? "cien" : "ciento");
    else if (c > 1) add(kHundreds[c]);
    if (d == 1) {
      if (u == 0) add("diez");
    } else if (d == 2) {
      if (u == 0) add("veinte");
      else out += word("veinti", up);
    } else if (d > 2) {
      add(kTens[d]);
      if (u != 0) out += "y ";
    }
    if (d == 1) {
      if (u != 0) add(kTeens[u]);
    } else if (u == 0) {
      if (k == 1 && whole == 0) add("cero");
    } else if (u == 1) {
      add(k == 1 ? "uno" : "un");
    } else {
      add(kUnits[u]);
    }
    switch (k) {
      case 2:
        if (g[2] != 0) add("mil");
        break;
      case 3:
        if (g[3] != 0 || g[4] != 0) add(g[3] == 1 && g[4] == 0 ? "millon," : "millones,");
        break;
      case 4:
        if (g[4] != 0) add("mil");
        break;
      case 5:
        if (g[5] != 0) add(g[5] == 1 ? "billon," : "billones,");
        break;
      default: break;
    }
  }
  char tail[16];
  std::snprintf(tail, sizeof tail, "%2d/100.", frac);
  return rtrim(out) + " con " + tail;
}

std::string xLetra(double amount) {
  const auto c = amount_cents(amount);
  return c ? letra_cents(*c, false) : std::string();
}
std::string xLetra(std::string_view amount_text) {
  const auto c = amount_cents(amount_text);
  return c ? letra_cents(*c, false) : std::string();
}
std::string xLetra(const char* amount_text) { return xLetra(std::string_view(amount_text ? amount_text : "")); }
std::string xLetra(const Value& amount) {
  if (amount.is_number()) return xLetra(amount.number());
  if (amount.is_text()) return xLetra(std::string_view(amount.text()));
  return {};
}

void xLetter(double amount, std::string& text) { text = xLetra(amount); }
void xLetter(const Value& amount, std::string& text) { text = xLetra(amount); }

void xUpperLetter(double amount, std::string& text) {
  const auto c = amount_cents(amount);
  text = c ? letra_cents(*c, true) : std::string();
}
void xUpperLetter(const Value& amount, std::string& text) {
  std::optional<long long> c;
  if (amount.is_number()) c = amount_cents(amount.number());
  else if (amount.is_text()) c = amount_cents(std::string_view(amount.text()));
  text = c ? letra_cents(*c, true) : std::string();
}

}  // namespace vt

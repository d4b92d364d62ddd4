#include "vt/numfmt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vt {
namespace {

// Decimal digits of |x| at 15 significant digits: digits and the position of
// the decimal point (number of integer digits, may be <= 0).
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading zeros unless the value is 0
  int point = 0;       // digits[0..point) are the integer part
};

Decimal to_decimal(double x) {
  Decimal d;
  if (!std::isfinite(x)) x = 0;
  d.negative = std::signbit(x) && x != 0.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));
  // buf: D.DDDDDDDDDDDDDDe[+-]XX
  std::string s(buf);
  const auto e = s.find('e');
  const int exp10 = std::atoi(s.c_str() + e + 1);
  d.digits = s.substr(0, 1) + s.substr(2, e - 2);
  d.point = exp10 + 1;
  if (std::fabs(x) == 0.0) {
    d.digits = "0";
    d.point = 1;
  }
  return d;
}

// Rounds to `dec` places half away from zero; returns integer-part text and
// fraction text of exactly `dec` digits (dec >= 0).
void round_parts(double x, int dec, bool& negative, std::string& ip, std::string& fp) {
  Decimal d = to_decimal(x);
  negative = d.negative;
  // Normalise to a digit string with point at `point`, pad with zeros.
  std::string digits = d.digits;
  int point = d.point;
  if (point <= 0) {
    digits.insert(0, static_cast<std::size_t>(-point) + 1, '0');
    point = 1;
  }
  const int keep = point + dec;  // digits kept
  if (static_cast<int>(digits.size()) < keep + 1)
    digits.append(static_cast<std::size_t>(keep + 1 - static_cast<int>(digits.size())), '0');
  bool up = keep >= 0 && digits[static_cast<std::size_t>(keep)] >= '5';
  std::string kept = keep > 0 ? digits.substr(0, static_cast<std::size_t>(keep)) : std::string();
  if (keep < 0) up = false;
  if (up) {
    int i = static_cast<int>(kept.size()) - 1;
    for (; i >= 0; --i) {
      if (kept[static_cast<std::size_t>(i)] == '9') {
        kept[static_cast<std::size_t>(i)] = '0';
      } else {
        ++kept[static_cast<std::size_t>(i)];
        break;
      }
    }
    if (i < 0) {
      kept.insert(0, 1, '1');
      ++point;
    }
  }
  if (static_cast<int>(kept.size()) < point + dec)
    kept.append(static_cast<std::size_t>(point + dec - static_cast<int>(kept.size())), '0');
  ip = kept.substr(0, static_cast<std::size_t>(point));
  fp = kept.substr(static_cast<std::size_t>(point), static_cast<std::size_t>(dec));
  std::size_t nz = ip.find_first_not_of('0');
  ip = nz == std::string::npos ? "0" : ip.substr(nz);
  if (ip == "0" && fp.find_first_not_of('0') == std::string::npos) negative = false;
}

}  // namespace

namespace {

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// x * 10^decimals as a whole number, without going through text, where
// that gives exactly what the decimal rounding gives: below 10^13, the
// 15-digit decimal of x lies within 0.005 of x * 10^decimals, so a
// product at least 0.01 away from a half rounds the same either way.
bool scaled_whole(double x, int decimals, double& whole) {
  if (decimals < 0 || decimals > 15) return false;
  const double y = x * kPow10[decimals];
  if (!(std::fabs(y) < 1e13)) return false;
  const double r = std::nearbyint(y);
  if (!(std::fabs(y - r) < 0.49)) return false;
  whole = r == 0 ? 0.0 : r;
  return true;
}

}  // namespace

double round_decimal(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  if (decimals < 0) {
    const double p = std::pow(10.0, -decimals);
    return round_decimal(x / p, 0) * p;
  }
  if (decimals > 15) decimals = 15;
  // A whole number over an exact power of ten: the division rounds to the
  // double nearest the decimal, as reading its text back does.
  if (double r = 0; scaled_whole(x, decimals, r)) return r / kPow10[decimals];
  return std::strtod(format_fixed(x, decimals).c_str(), nullptr);
}

std::size_t fixed_length(double x, int decimals) {
  if (decimals < 0) decimals = 0;
  if (double r = 0; std::isfinite(x) && scaled_whole(x, decimals, r)) {
    auto whole = static_cast<long long>(std::fabs(r)) / static_cast<long long>(kPow10[decimals]);
    std::size_t n = r < 0 ? 2 : 1;
    while (whole >= 10) {
      whole /= 10;
      ++n;
    }
    return n + (decimals > 0 ? std::size_t(decimals) + 1 : 0);
  }
  return format_fixed(x, decimals).size();
}

std::string format_fixed(double x, int decimals, char point) {
  if (decimals < 0) decimals = 0;
  bool neg;
  std::string ip, fp;
  round_parts(x, decimals, neg, ip, fp);
  std::string r = neg ? "-" : "";
  r += ip;
  if (decimals > 0) {
    r.push_back(point);
    r += fp;
  }
  return r;
}

std::string str_fixed(double x, int width, int decimals, char point) {
  if (width <= 0) return {};
  if (decimals < 0) decimals = 0;
  for (int dec = decimals; dec >= 0; --dec) {
    std::string t = format_fixed(x, dec, point);
    // A decimal part needs at least one digit after the point to be kept.
    if (static_cast<int>(t.size()) <= width) {
      return std::string(static_cast<std::size_t>(width) - t.size(), ' ') + t;
    }
  }
  return std::string(static_cast<std::size_t>(width), '*');
}

std::string format_plain(double x, char point) {
  if (!std::isfinite(x)) return "0";
  Decimal d = to_decimal(x);
  // Strip trailing zeros of the significant digits.
  std::string digits = d.digits;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string ip, fp;
  if (d.point <= 0) {
    ip = "0";
    fp = std::string(static_cast<std::size_t>(-d.point), '0') + digits;
  } else if (d.point >= static_cast<int>(digits.size())) {
    ip = digits + std::string(static_cast<std::size_t>(d.point) - digits.size(), '0');
  } else {
    ip = digits.substr(0, static_cast<std::size_t>(d.point));
    fp = digits.substr(static_cast<std::size_t>(d.point));
  }
  if (digits == "0") return "0";
  std::string r = d.negative ? "-" : "";
  r += ip;
  if (!fp.empty()) {
    r.push_back(point);
    r += fp;
  }
  return r;
}

}  // namespace vt

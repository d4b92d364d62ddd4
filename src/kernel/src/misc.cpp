#include "vt/kernel/misc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "internal.h"
#include "vt/context.h"
#include "vt/latin1.h"
#include "vt/numfmt.h"

namespace vt {

std::string Iso_DateString(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  const long off = tm.tm_gmtoff;  // seconds east of UTC
  const long a = off < 0 ? -off : off;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return buf;
}

std::string Iso_DateString() { return Iso_DateString(std::time(nullptr)); }

std::uint32_t buf2dword(std::string_view b) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) |
        (static_cast<std::size_t>(i) < b.size() ? static_cast<unsigned char>(b[static_cast<std::size_t>(i)]) : 0u);
  return v;
}

std::uint16_t buf2word(std::string_view b) {
  const unsigned lo = !b.empty() ? static_cast<unsigned char>(b[0]) : 0u;
  const unsigned hi = b.size() > 1 ? static_cast<unsigned char>(b[1]) : 0u;
  return static_cast<std::uint16_t>(lo | (hi << 8));
}

std::string xencripta(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ 0x80u);
  return out;
}

std::string encripta(std::string_view text) { return xencripta(padr(text, 10)); }

double xround(double x, int decimals) { return round_decimal(x, decimals); }

double xtrunc(double x, int decimals) {
  if (decimals < 0) decimals = 0;
  std::string s = format_plain(x);
  const auto dot = s.find('.');
  if (dot != std::string::npos && s.size() - dot - 1 > static_cast<std::size_t>(decimals))
    s.resize(dot + 1 + static_cast<std::size_t>(decimals));
  return std::strtod(s.c_str(), nullptr);
}

Value xmin(const Value& a, const Value& b) {
  if (a.type() != b.type()) return a;
  bool b_less = false;
  switch (a.type()) {
    case ValueType::Number: b_less = b.number() < a.number(); break;
    case ValueType::Date: b_less = b.date() < a.date(); break;
    case ValueType::DateTime: b_less = b.datetime() < a.datetime(); break;
    case ValueType::Character: b_less = kernel_detail::rt_text_order(b.text(), a.text()) < 0; break;
    case ValueType::Logical: b_less = !b.logical() && a.logical(); break;
    default: break;
  }
  return b_less ? b : a;
}

std::string xPadL(const Value& v, int length, char fill) {
  return padl(kernel_detail::value_text(v), static_cast<std::size_t>(std::max(length, 0)), fill);
}

std::string xtype(const Value& v) { return std::string(1, v.type_letter()); }
std::string xtype(const std::optional<Value>& v) { return v ? xtype(*v) : std::string("U"); }
bool xisNull(const Value& v) { return v.is_null(); }

std::string strx(double n, int length, int decimals) {
  std::string s = alltrim(str_fixed(n, length, decimals, rt().set.point));
  if (decimals > 0 && s.find_first_of(".,") != std::string::npos) {
    while (!s.empty()) {
      const char c = s.back();
      if (c == '0') {
        s.pop_back();
      } else {
        if (c == '.' || c == ',') s.pop_back();
        break;
      }
    }
  }
  return s;
}

std::string truncx(std::string_view text, int length) {
  std::string s = alltrim(text);
  if (length < 0) length = 0;
  const auto len = static_cast<std::size_t>(length);
  if (s.size() <= len) return s;
  if (length > 5) return s.substr(0, len - 3) + "...";
  return s.substr(0, len);
}

std::string transform_number(double n, std::string_view picture) {
  bool zero_blank = false, leading_zeros = false;
  std::string_view tmpl = picture;
  if (!tmpl.empty() && tmpl[0] == '@') {
    const auto sp = tmpl.find(' ');
    const std::string_view fn = tmpl.substr(1, sp == std::string_view::npos ? std::string_view::npos : sp - 1);
    for (char c : fn) {
      if (upper(c) == 'Z') zero_blank = true;
      if (upper(c) == 'L') leading_zeros = true;
    }
    tmpl = sp == std::string_view::npos ? std::string_view() : tmpl.substr(sp + 1);
  }
  if (tmpl.empty()) return format_plain(n, rt().set.point);
  const auto point = tmpl.find('.');
  int decimals = 0;
  if (point != std::string_view::npos)
    for (char c : tmpl.substr(point + 1))
      if (c == '9' || c == '#') ++decimals;
  const std::string fixed = format_fixed(n, decimals);
  if (zero_blank && fixed.find_first_not_of("-0.") == std::string::npos) return std::string(tmpl.size(), ' ');
  const bool negative = !fixed.empty() && fixed[0] == '-';
  const std::string digits = fixed.substr(negative ? 1 : 0);
  const auto dp = digits.find('.');
  std::string ip = digits.substr(0, dp);
  const std::string fp = dp == std::string::npos ? std::string() : digits.substr(dp + 1);

  std::string out(tmpl);
  const std::size_t int_end = point == std::string_view::npos ? tmpl.size() : point;
  // Integer part, right to left.
  int positions = 0;
  for (std::size_t i = 0; i < int_end; ++i)
    if (tmpl[i] == '9' || tmpl[i] == '#') ++positions;
  const int needed = static_cast<int>(ip.size()) + (negative ? 1 : 0);
  if (needed > positions) {
    for (char& c : out)
      if (c == '9' || c == '#') c = '*';
    return out;
  }
  int k = static_cast<int>(ip.size()) - 1;
  bool sign_done = !negative;
  for (std::size_t i = int_end; i-- > 0;) {
    const char t = tmpl[i];
    if (t == '9' || t == '#') {
      if (k >= 0) {
        out[i] = ip[static_cast<std::size_t>(k--)];
      } else if (!sign_done && !leading_zeros) {
        out[i] = '-';
        sign_done = true;
      } else {
        out[i] = leading_zeros ? '0' : ' ';
      }
    } else if (t == ',') {
      out[i] = (k >= 0 || (leading_zeros && i > 0)) ? ',' : ' ';
    }
  }
  if (!sign_done) {  // leading zeros: the sign takes the first digit position
    for (std::size_t i = 0; i < int_end; ++i)
      if (tmpl[i] == '9' || tmpl[i] == '#') {
        out[i] = '-';
        break;
      }
  }
  // Decimal part, left to right.
  if (point != std::string_view::npos) {
    std::size_t f = 0;
    for (std::size_t i = point + 1; i < tmpl.size(); ++i)
      if (tmpl[i] == '9' || tmpl[i] == '#') out[i] = f < fp.size() ? fp[f++] : '0';
  }
  return out;
}

std::string xtransform(double n, std::string_view picture) {
  std::string s = transform_number(n, picture);
  for (char& c : s) {
    if (c == ',') c = '.';
    else if (c == '.') c = ',';
  }
  return s;
}

int applyWordWrap(std::string_view text, int width, std::vector<std::string>& lines) {
  if (width < 1) width = 1;
  const auto w = static_cast<std::size_t>(width);
  std::string rest = alltrim(text);
  int count = 0;
  while (!rest.empty()) {
    std::string line = rest.substr(0, w);
    std::string next;
    if (rest.size() > w && rest[w] != ' ') {
      const auto blank = line.rfind(' ');
      if (blank != std::string::npos) {
        next = rest.substr(blank + 1);
        line.resize(blank);
      } else {
        next = rest.substr(w);
      }
    } else {
      next = rest.size() > w ? rest.substr(w + 1) : std::string();
    }
    rest = alltrim(next);
    ++count;
    if (static_cast<std::size_t>(count) > lines.size()) lines.push_back(std::move(line));
    else lines[static_cast<std::size_t>(count - 1)] = std::move(line);
  }
  return count;
}

int xEAN13B(std::string_view digits) {
  int sum = 0, weight = 3;
  for (std::size_t i = digits.size(); i-- > 0;) {
    const char c = digits[i];
    sum += (c >= '0' && c <= '9' ? c - '0' : 0) * weight;
    weight = weight == 3 ? 1 : 3;
  }
  return (10 - sum % 10) % 10;
}

}  // namespace vt

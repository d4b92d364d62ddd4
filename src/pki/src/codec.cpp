#include "vt/pki/codec.h"

#include <array>

#include "vt/latin1.h"

namespace vt::pki {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<short, 256> make_decode_table() {
  std::array<short, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<short>(i);
  return t;
}
constexpr auto kDecode = make_decode_table();

bool skippable(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(in[k])); };
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = in.size() - i;
  if (rest == 1) {
    const unsigned v = at(i) << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned acc = 0;
  int n = 0;        // sextets in acc
  int padding = 0;  // "=" seen
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (skippable(c)) continue;
    if (c == '=') {
      ++padding;
      if (padding > 2) return std::nullopt;
      continue;
    }
    if (padding) return std::nullopt;  // data after padding
    const int v = kDecode[c];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<unsigned>(v);
    if (++n == 4) {
      out.push_back(static_cast<char>((acc >> 16) & 0xFF));
      out.push_back(static_cast<char>((acc >> 8) & 0xFF));
      out.push_back(static_cast<char>(acc & 0xFF));
      acc = 0;
      n = 0;
    }
  }
  // A final group of 2 or 3 sextets carries 1 or 2 bytes; its padding, when
  // present, must complete the group (it may be left out).  Bits below the
  // last byte are ignored.
  if (n == 1) return std::nullopt;
  if (n == 0 && padding) return std::nullopt;
  if (n > 0 && padding && n + padding != 4) return std::nullopt;
  if (n == 2) {
    out.push_back(static_cast<char>((acc >> 4) & 0xFF));
  } else if (n == 3) {
    out.push_back(static_cast<char>((acc >> 10) & 0xFF));
    out.push_back(static_cast<char>((acc >> 2) & 0xFF));
  }
  return out;
}

std::string hex_encode(std::string_view bytes, bool upper_case) {
  const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::optional<std::string> hex_decode(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_value(static_cast<unsigned char>(text[i]));
    const int lo = hex_value(static_cast<unsigned char>(text[i + 1]));
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

}  // namespace vt::pki

namespace vt {

std::string ConvertUTF8(std::string_view latin1) { return latin1_to_utf8(latin1); }

std::string ConvertLatin1(std::string_view utf8) { return utf8_to_latin1(utf8).value_or(std::string()); }

std::string cnvB64StrFromBytes(std::string_view bytes) { return pki::base64_encode(bytes); }
std::string cnvBytesFromB64Str(std::string_view b64) { return pki::base64_decode(b64).value_or(std::string()); }
std::string cnvHexStrFromBytes(std::string_view bytes) { return pki::hex_encode(bytes); }
std::string cnvBytesFromHexStr(std::string_view hex) { return pki::hex_decode(hex).value_or(std::string()); }
std::string cnvB64StrFromHexStr(std::string_view hex) { return cnvB64StrFromBytes(cnvBytesFromHexStr(hex)); }
std::string cnvHexStrFromB64Str(std::string_view b64) { return cnvHexStrFromBytes(cnvBytesFromB64Str(b64)); }

}  // namespace vt

#include "vt/services/qoenc.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/services/numbase.h"
#include "vt/settings.h"
#include "vt/ui.h"

namespace vt::services {
namespace {

constexpr std::size_t kMinServerKey = 16;

std::atomic<bool> g_told{false};

// The configuration fault, shown once to the user and logged every time.
std::string no_server_key(std::string_view why) {
  std::string msg = "Encryption is not available: " + std::string(why);
  log::error("encryption: " + msg);
  if (!g_told.exchange(true)) {
    ui::MessageBox box = ui::MessageBox::from_type(
        "El cifrado no est\xE1 disponible: falta el valor crypto.server_key en la configuraci\xF3n (" +
            std::string(why) + ").",
        48, "KEL");
    (void)ui::current().message_box(box);
  }
  return msg;
}

std::optional<std::string> server_key(std::string* error) {
  auto k = settings().get("crypto.server_key");
  if (!k || k->empty()) {
    *error = no_server_key("the setting crypto.server_key is missing");
    return std::nullopt;
  }
  if (k->size() < kMinServerKey) {
    *error = no_server_key("the setting crypto.server_key is shorter than 16 characters");
    return std::nullopt;
  }
  return k;
}

struct CipherCtx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Two Base64 characters for every 12 bits.
const std::uint16_t* b64_pairs() {
  static std::uint16_t t[4096];
  static const bool made = [] {
    for (int i = 0; i < 4096; ++i) {
      const char pair[2] = {kB64[i >> 6], kB64[i & 63]};
      std::memcpy(&t[i], pair, 2);
    }
    return true;
  }();
  (void)made;
  return t;
}

// The value of a Base64 character, 0xFF for any other byte.
const std::uint8_t* b64_values() {
  static std::uint8_t t[256];
  static const bool made = [] {
    std::memset(t, 0xFF, sizeof t);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kB64[i])] = static_cast<std::uint8_t>(i);
    return true;
  }();
  (void)made;
  return t;
}

// Two hexadecimal digits for every byte.
const std::uint16_t* hex_pairs() {
  static std::uint16_t t[256];
  static const bool made = [] {
    for (int i = 0; i < 256; ++i) {
      const char pair[2] = {kHexDigits[i >> 4], kHexDigits[i & 15]};
      std::memcpy(&t[i], pair, 2);
    }
    return true;
  }();
  (void)made;
  return t;
}

// The value of a hexadecimal digit (either case), 0xFF for any other byte.
const std::uint8_t* hex_values() {
  static std::uint8_t t[256];
  static const bool made = [] {
    std::memset(t, 0xFF, sizeof t);
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
      t['A' + i] = static_cast<std::uint8_t>(10 + i);
      t['a' + i] = static_cast<std::uint8_t>(10 + i);
    }
    return true;
  }();
  (void)made;
  return t;
}

void b64_encode_scalar(const unsigned char* in, std::size_t n, char* out) {
  const std::uint16_t* t = b64_pairs();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, out += 4) {
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
    std::memcpy(out, &t[v >> 12], 2);
    std::memcpy(out + 2, &t[v & 0xFFF], 2);
  }
  if (n - i == 1) {
    const std::uint32_t v = std::uint32_t(in[i]) << 16;
    out[0] = kB64[v >> 18];
    out[1] = kB64[(v >> 12) & 63];
    out[2] = '=';
    out[3] = '=';
  } else if (n - i == 2) {
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8);
    out[0] = kB64[v >> 18];
    out[1] = kB64[(v >> 12) & 63];
    out[2] = kB64[(v >> 6) & 63];
    out[3] = '=';
  }
}

#if defined(__x86_64__)
// 24 input bytes to 32 characters per step (W. Mula's and D. Lemire's
// method): the bytes are spread into 32-bit words, the four 6-bit fields
// moved into bytes with multiplications, and the fields turned into
// characters by adding an offset chosen with a shuffle.  It reads from 4
// bytes before `in` to 28 bytes after each step's start, so the caller
// guarantees 4 readable bytes before the data.
__attribute__((target("avx2"))) std::size_t b64_encode_avx2(const unsigned char* in, std::size_t n, char* out) {
  std::size_t done = 0;
  const __m256i shuffle = _mm256_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1, 14, 15, 13, 14, 11, 12, 10,
                                          11, 8, 9, 7, 8, 5, 6, 4, 5);
  const __m256i lut = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4, -4,
                                       -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  while (n - done >= 28) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done - 4));
    v = _mm256_shuffle_epi8(v, shuffle);
    const __m256i t0 = _mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    const __m256i fields = _mm256_or_si256(t1, t3);
    __m256i idx = _mm256_subs_epu8(fields, _mm256_set1_epi8(51));
    idx = _mm256_sub_epi8(idx, _mm256_cmpgt_epi8(fields, _mm256_set1_epi8(25)));
    const __m256i chars = _mm256_add_epi8(fields, _mm256_shuffle_epi8(lut, idx));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
    done += 24;
    out += 32;
  }
  return done;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// Base64 of n bytes; `in` has 4 readable bytes before it when `padded`.
void b64_encode_into(const unsigned char* in, std::size_t n, char* out, bool padded = false) {
#if defined(__x86_64__)
  if (padded && has_avx2()) {
    const std::size_t done = b64_encode_avx2(in, n, out);
    in += done;
    out += done / 3 * 4;
    n -= done;
  }
#else
  (void)padded;
#endif
  b64_encode_scalar(in, n, out);
}

#if defined(__x86_64__)
// 16 bytes to 32 digits per step: the nibbles looked up with a shuffle.
__attribute__((target("ssse3"))) std::size_t hex_encode_ssse3(const unsigned char* in, std::size_t n, char* out) {
  const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i low4 = _mm_set1_epi8(0x0F);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i hi = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), low4));
    const __m128i lo = _mm_shuffle_epi8(digits, _mm_and_si128(v, low4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(hi, lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(hi, lo));
  }
  return i;
}

bool has_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}
#endif

void hex_encode_into(const unsigned char* in, std::size_t n, char* out) {
  std::size_t i = 0;
#if defined(__x86_64__)
  if (has_ssse3()) i = hex_encode_ssse3(in, n, out);
#endif
  const std::uint16_t* t = hex_pairs();
  for (; i < n; ++i) std::memcpy(out + 2 * i, &t[in[i]], 2);
}

// The text without its trailing blanks, as a view.
std::string_view rtrimmed(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// Blanks, tabs, line ends and NULs around a text, as alltrim drops them.
std::string_view trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

// A Fletcher-like sum over 64-bit words (fast enough to leave the cipher the
// cost of encrypting), folded to 32 bits; the text's length counts too.
namespace {

// Four lanes of 64-bit words, each summed twice over (a Fletcher-like sum),
// mixed down to 32 bits with the length at the end.  Fed in pieces whose
// lengths are multiples of 32 bytes, but for the last.
#if defined(__x86_64__)
// The four lanes in one vector register: lane k sums word k of every
// 32-byte block, as the plain loop does.
__attribute__((target("avx2"))) std::size_t sum_lanes_avx2(const unsigned char* p, std::size_t n, std::uint64_t* a,
                                                           std::uint64_t* b) {
  __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    va = _mm256_add_epi64(va, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
    vb = _mm256_add_epi64(vb, va);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(a), va);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(b), vb);
  return i;
}
#endif

class Checksum {
 public:
  void update(const unsigned char* p, std::size_t n) {
    length_ += n;
#if defined(__x86_64__)
    if (has_avx2()) {
      const std::size_t done = sum_lanes_avx2(p, n, a_, b_);
      p += done;
      n -= done;
    }
#endif
    for (; n >= 32; n -= 32, p += 32) {
      for (int k = 0; k < 4; ++k) {
        std::uint64_t w;
        std::memcpy(&w, p + std::ptrdiff_t{8} * k, 8);
        a_[k] += w;
        b_[k] += a_[k];
      }
    }
    if (n > 0) {
      unsigned char tail[32] = {0};
      std::memcpy(tail, p, n);
      for (int k = 0; k < 4; ++k) {
        std::uint64_t w;
        std::memcpy(&w, tail + std::ptrdiff_t{8} * k, 8);
        a_[k] += w;
        b_[k] += a_[k];
      }
    }
  }
  std::uint32_t value() const {
    std::uint64_t x = static_cast<std::uint64_t>(length_);
    for (int k = 0; k < 4; ++k) {
      x ^= a_[k] + 0x9E3779B97F4A7C15ULL * (b_[k] + static_cast<std::uint64_t>(k));
      x ^= x >> 29;
      x *= 0xBF58476D1CE4E5B9ULL;
    }
    x ^= x >> 32;
    return static_cast<std::uint32_t>(x);
  }

 private:
  std::uint64_t a_[4] = {1, 2, 3, 4}, b_[4] = {0, 0, 0, 0};
  std::size_t length_ = 0;
};

std::string suffix_of(std::uint32_t sum) {
  auto h = Hex(251658240.0 + static_cast<double>(sum));
  const std::string digits = h ? *h : std::string();
  return digits.size() >= 4 ? digits.substr(digits.size() - 4) : padl(digits, 4, '0');
}

}  // namespace

double QOCheckSum(std::string_view text) {
  Checksum c;
  c.update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return static_cast<double>(c.value());
}

std::string checksum_suffix(std::string_view text) { return suffix_of(static_cast<std::uint32_t>(QOCheckSum(text))); }

std::string base64_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  b64_encode_into(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
  return out;
}

#if defined(__x86_64__)
// 32 characters to 24 bytes per step, every character checked on the way
// (A. Klomp's and W. Mula's method): the characters' nibbles select, by
// shuffles, a class mask (any invalid character fails the step) and the
// offset that turns the character into its 6 bits; multiply-adds then pack
// the fields.  Writes 32 bytes per step (24 kept).  Answers the characters
// consumed, or SIZE_MAX for an invalid character.
__attribute__((target("avx2"))) std::size_t b64_decode_avx2(const unsigned char* in, std::size_t n, unsigned char* out,
                                                            std::size_t out_room) {
  const __m256i lut_lo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
                       0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                            -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2F);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9,
                                        8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
  std::size_t i = 0, o = 0;
  while (n - i >= 32 && out_room - o >= 32) {
    __m256i str = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(str, 4), mask_2f);
    const __m256i lo_nibbles = _mm256_and_si256(str, mask_2f);
    const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
    if (!_mm256_testz_si256(lo, hi)) return SIZE_MAX;
    const __m256i eq_2f = _mm256_cmpeq_epi8(str, mask_2f);
    const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(eq_2f, hi_nibbles));
    str = _mm256_add_epi8(str, roll);
    const __m256i ab_bc = _mm256_maddubs_epi16(str, _mm256_set1_epi32(0x01400140));
    __m256i packed = _mm256_madd_epi16(ab_bc, _mm256_set1_epi32(0x00011000));
    packed = _mm256_shuffle_epi8(packed, pack);
    packed = _mm256_permutevar8x32_epi32(packed, lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), packed);
    i += 32;
    o += 24;
  }
  return i;
}
#endif

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  const std::uint8_t* v = b64_values();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size() / 4 * 3 - pad;
  // Room for the vector decoder's whole-register stores past the end.
  std::string out(size + 32, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  const std::size_t full = pad ? text.size() - 4 : text.size();
  std::uint32_t bad = 0;
  std::size_t i = 0, j = 0;
#if defined(__x86_64__)
  if (has_avx2()) {
    const std::size_t done = b64_decode_avx2(in, full, o, size + 32);
    if (done == SIZE_MAX) return std::nullopt;
    i = done;
    j = done / 4 * 3;
  }
#endif
  for (; i < full; i += 4, j += 3) {
    const std::uint32_t a = v[in[i]], b = v[in[i + 1]], c = v[in[i + 2]], d = v[in[i + 3]];
    bad |= a | b | c | d;
    const std::uint32_t w = (a << 18) | (b << 12) | (c << 6) | d;
    o[j] = static_cast<unsigned char>(w >> 16);
    o[j + 1] = static_cast<unsigned char>(w >> 8);
    o[j + 2] = static_cast<unsigned char>(w);
  }
  if (bad & 0xC0) return std::nullopt;  // a byte outside the alphabet
  if (pad) {
    const std::uint32_t a = v[in[i]], b = v[in[i + 1]];
    const std::uint32_t c = pad == 1 ? v[in[i + 2]] : 0;
    if ((a | b | c) & 0xC0) return std::nullopt;
    const std::uint32_t w = (a << 18) | (b << 12) | (c << 6);
    o[j] = static_cast<unsigned char>(w >> 16);
    if (pad == 1) o[j + 1] = static_cast<unsigned char>(w >> 8);
  }
  out.resize(size);
  return out;
}

std::string hex_encode(std::string_view bytes) {
  std::string out(bytes.size() * 2, '\0');
  hex_encode_into(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
  return out;
}

#if defined(__x86_64__)
// 16 digits to 8 bytes per step, every digit checked.  Answers the bytes
// written, or SIZE_MAX for a character that is no digit.
__attribute__((target("ssse3"))) std::size_t hex_decode_ssse3(const unsigned char* in, std::size_t bytes,
                                                              unsigned char* out) {
  std::size_t o = 0;
  for (; o + 8 <= bytes; o += 8) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * o));
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), c));
    const __m128i alpha =
        _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('f' + 1), lower));
    if (_mm_movemask_epi8(_mm_or_si128(digit, alpha)) != 0xFFFF) return SIZE_MAX;
    const __m128i dv = _mm_and_si128(digit, _mm_sub_epi8(c, _mm_set1_epi8('0')));
    const __m128i av = _mm_andnot_si128(digit, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10)));
    const __m128i nibbles = _mm_or_si128(dv, av);
    const __m128i pairs = _mm_maddubs_epi16(nibbles, _mm_set1_epi16(0x0110));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), _mm_packus_epi16(pairs, pairs));
  }
  return o;
}
#endif

// The same, 32 digits to 16 bytes per step.
__attribute__((target("avx2"))) std::size_t hex_decode_avx2(const unsigned char* in, std::size_t bytes,
                                                            unsigned char* out) {
  std::size_t o = 0;
  for (; o + 16 <= bytes; o += 16) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * o));
    const __m256i lower = _mm256_or_si256(c, _mm256_set1_epi8(0x20));
    const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('0' - 1)),
                                           _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), c));
    const __m256i alpha = _mm256_and_si256(_mm256_cmpgt_epi8(lower, _mm256_set1_epi8('a' - 1)),
                                           _mm256_cmpgt_epi8(_mm256_set1_epi8('f' + 1), lower));
    if (_mm256_movemask_epi8(_mm256_or_si256(digit, alpha)) != -1) return SIZE_MAX;
    const __m256i dv = _mm256_and_si256(digit, _mm256_sub_epi8(c, _mm256_set1_epi8('0')));
    const __m256i av = _mm256_andnot_si256(digit, _mm256_sub_epi8(lower, _mm256_set1_epi8('a' - 10)));
    const __m256i pairs = _mm256_maddubs_epi16(_mm256_or_si256(dv, av), _mm256_set1_epi16(0x0110));
    // Packed per 128-bit lane: the low 8 bytes of each lane are the bytes.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm256_castsi256_si128(packed));
  }
  return o;
}

// `bytes` bytes from twice as many digits; false for a character that is no
// digit (what was written by then is of no use).
bool hex_decode_into(const unsigned char* in, std::size_t bytes, unsigned char* o) {
  const std::uint8_t* v = hex_values();
  std::uint32_t bad = 0;
  std::size_t i = 0;
#if defined(__x86_64__)
  if (has_avx2()) {
    i = hex_decode_avx2(in, bytes, o);
    if (i == SIZE_MAX) return false;
  }
  if (has_ssse3()) {
    const std::size_t more = hex_decode_ssse3(in + 2 * i, bytes - i, o + i);
    if (more == SIZE_MAX) return false;
    i += more;
  }
#endif
  for (; i < bytes; ++i) {
    const std::uint32_t hi = v[in[2 * i]], lo = v[in[2 * i + 1]];
    bad |= hi | lo;
    o[i] = static_cast<unsigned char>((hi << 4) | (lo & 15));
  }
  return (bad & 0xF0) == 0;
}

std::optional<std::string> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out(text.size() / 2, '\0');
  if (!hex_decode_into(reinterpret_cast<const unsigned char*>(text.data()), out.size(),
                       reinterpret_cast<unsigned char*>(out.data())))
    return std::nullopt;
  return out;
}

Result<std::array<unsigned char, 32>> derive_key(std::string_view key, std::string_view server_key) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (!kdf) return Error{1, "HKDF is not available"};
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  if (!ctx) return Error{1, "HKDF is not available"};
  std::string ikm(key), salt(server_key), info(kHkdfInfo);
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
      OSSL_PARAM_construct_end(),
  };
  std::array<unsigned char, 32> out{};
  const int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params);
  EVP_KDF_CTX_free(ctx);
  OPENSSL_cleanse(ikm.data(), ikm.size());
  OPENSSL_cleanse(salt.data(), salt.size());
  if (ok != 1) return Error{1, "the key derivation failed"};
  return out;
}

namespace {

// Encodes bytes pushed in pieces, through a buffer that stays in the cache.
class StreamEncoder {
 public:
  StreamEncoder(bool hexadecimal, std::size_t total) : hex_(hexadecimal) {
    out_.resize(hex_ ? 2 * total : 4 * ((total + 2) / 3));
  }
  void push(const unsigned char* p, std::size_t n) {
    while (n > 0) {
      const std::size_t k = std::min(n, kCap - used_);
      std::memcpy(buf_ + used_, p, k);
      used_ += k;
      p += k;
      n -= k;
      if (used_ == kCap) flush(false);
    }
  }
  // Room for `n` bytes written in place (n at most the buffer's size).
  unsigned char* reserve(std::size_t n) {
    if (kCap - used_ < n) flush(false);
    return buf_ + used_;
  }
  void commit(std::size_t n) { used_ += n; }
  std::string finish() {
    flush(true);
    return std::move(out_);
  }
  static constexpr std::size_t kChunk = std::size_t{3} * 16384;

 private:
  void flush(bool last) {
    std::size_t n = used_;
    if (!hex_ && !last) n -= n % 3;
    if (hex_) hex_encode_into(buf_, n, out_.data() + written_);
    else b64_encode_into(buf_, n, out_.data() + written_, true);
    written_ += hex_ ? 2 * n : 4 * ((n + 2) / 3);
    std::memmove(buf_, buf_ + n, used_ - n);
    used_ -= n;
  }
  bool hex_;
  static constexpr std::size_t kCap = kChunk + 64;
  // The data starts 4 bytes into the store: the vector encoder reads them.
  unsigned char store_[4 + kCap] = {};
  unsigned char* const buf_ = store_ + 4;
  std::size_t used_ = 0, written_ = 0;
  std::string out_;
};

struct SealInput {
  std::string_view first, second;  // the plain text, in two pieces
  bool checksum = false;           // the checksum suffix of `first` follows it
};

// AES-256-GCM of the pieces; the nonce, the ciphertext and the tag go to
// `sink(bytes, n)` in order, the ciphertext written in place through
// `room(n)` / `done(n)`.
template <class Encoder>
bool seal_to(const std::array<unsigned char, 32>& key, std::string_view nonce, const SealInput& in, Encoder& enc) {
  CipherCtx c;
  if (!c.p || EVP_EncryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_EncryptInit_ex(c.p, nullptr, nullptr, key.data(), reinterpret_cast<const unsigned char*>(nonce.data())) !=
          1) {
    return false;
  }
  enc.push(reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size());
  Checksum sum;
  std::string suffix;
  auto encrypt = [&](std::string_view part, bool summed) {
    const auto* p = reinterpret_cast<const unsigned char*>(part.data());
    std::size_t left = part.size();
    while (left > 0) {
      const std::size_t k = std::min<std::size_t>(left, 16384);
      // The checksum reads the piece while the cipher is about to.
      if (summed) sum.update(p, k);
      int len = 0;
      unsigned char* dst = enc.reserve(k);
      if (EVP_EncryptUpdate(c.p, dst, &len, p, static_cast<int>(k)) != 1) return false;
      enc.commit(static_cast<std::size_t>(len));
      p += k;
      left -= k;
    }
    return true;
  };
  if (!encrypt(in.first, in.checksum)) return false;
  if (in.checksum) {
    suffix = suffix_of(sum.value());
    if (!encrypt(suffix, false)) return false;
  }
  if (!encrypt(in.second, false)) return false;
  int fin = 0;
  unsigned char tail[16];
  if (EVP_EncryptFinal_ex(c.p, tail, &fin) != 1) return false;
  enc.push(tail, static_cast<std::size_t>(fin));
  unsigned char tag[kTagBytes];
  if (EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) != 1) return false;
  enc.push(tag, sizeof tag);
  return true;
}

// Collects the sealed bytes as they are (no encoding).
class RawCollector {
 public:
  explicit RawCollector(std::size_t total) { out_.reserve(total); }
  void push(const unsigned char* p, std::size_t n) { out_.append(reinterpret_cast<const char*>(p), n); }
  unsigned char* reserve(std::size_t n) {
    const std::size_t at = out_.size();
    out_.resize(at + n);
    reserved_ = at;
    return reinterpret_cast<unsigned char*>(out_.data()) + at;
  }
  void commit(std::size_t n) { out_.resize(reserved_ + n); }
  std::string finish() { return std::move(out_); }

 private:
  std::string out_;
  std::size_t reserved_ = 0;
};

// Decrypts nonce || ciphertext || tag into `out`; false when the tag does
// not verify (out is then wiped).  With `sum`, the plain bytes but the last
// `held_back` are summed as they come out of the cipher.
// Where the sealed bytes come from: the bytes themselves, or their
// hexadecimal digits decoded a piece at a time while the cipher reads them
// (no copy of the whole in between).
class SealedSource {
 public:
  static SealedSource bytes(std::string_view b) { return SealedSource(b, false); }
  static SealedSource hex_digits(std::string_view digits) { return SealedSource(digits, true); }
  std::size_t size() const { return hex_ ? text_.size() / 2 : text_.size(); }
  // Bytes [at, at + n) (n at most kPiece), in `scratch` or where they are;
  // null when the digits are broken.
  const unsigned char* get(std::size_t at, std::size_t n, unsigned char* scratch) {
    const auto* t = reinterpret_cast<const unsigned char*>(text_.data());
    if (!hex_) return t + at;
    if (!hex_decode_into(t + 2 * at, n, scratch)) {
      broken_ = true;
      return nullptr;
    }
    return scratch;
  }
  bool broken() const { return broken_; }
  static constexpr std::size_t kPiece = 16384;

 private:
  SealedSource(std::string_view text, bool hex) : text_(text), hex_(hex) {}
  std::string_view text_;
  bool hex_;
  bool broken_ = false;
};

bool open_into(const std::array<unsigned char, 32>& key, SealedSource& src, std::string& out, Checksum* sum = nullptr,
               std::size_t held_back = 0) {
  out.clear();
  if (src.size() < kEncryptionOverhead) return false;
  const std::size_t n = src.size() - kEncryptionOverhead;
  std::array<unsigned char, SealedSource::kPiece> scratch;
  std::array<unsigned char, kNonceBytes> nonce{};
  std::array<unsigned char, kTagBytes> tag{};
  const unsigned char* p = src.get(0, kNonceBytes, scratch.data());
  if (!p) return false;
  std::copy(p, p + kNonceBytes, nonce.begin());
  p = src.get(kNonceBytes + n, kTagBytes, scratch.data());
  if (!p) return false;
  std::copy(p, p + kTagBytes, tag.begin());
  out.resize(n);
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  CipherCtx c;
  bool ok = c.p && EVP_DecryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) == 1 &&
            EVP_DecryptInit_ex(c.p, nullptr, nullptr, key.data(), nonce.data()) == 1;
  const std::size_t summed_end = n > held_back ? n - held_back : 0;
  std::size_t done = 0;
  while (ok && done < n) {
    const std::size_t k = std::min<std::size_t>(n - done, SealedSource::kPiece);
    const unsigned char* piece = src.get(kNonceBytes + done, k, scratch.data());
    int len = 0;
    ok = piece && EVP_DecryptUpdate(c.p, dst + done, &len, piece, static_cast<int>(k)) == 1 &&
         static_cast<std::size_t>(len) == k;
    // Summed while the bytes are in the cache (the pieces are whole lanes
    // but for the last).
    if (ok && sum && done < summed_end) sum->update(dst + done, std::min(done + k, summed_end) - done);
    done += k;
  }
  int fin = 0;
  ok = ok && EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) == 1 &&
       EVP_DecryptFinal_ex(c.p, dst + n, &fin) == 1;
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    out.clear();
  }
  OPENSSL_cleanse(scratch.data(), scratch.size());
  return ok;
}

bool open_into(const std::array<unsigned char, 32>& key, std::string_view sealed, std::string& out) {
  SealedSource src = SealedSource::bytes(sealed);
  return open_into(key, src, out);
}

}  // namespace

Result<std::string> seal(const std::array<unsigned char, 32>& key, std::string_view nonce, std::string_view plain) {
  if (nonce.size() != kNonceBytes) return Error{1, "the nonce must be 12 bytes"};
  RawCollector c(plain.size() + kEncryptionOverhead);
  if (!seal_to(key, nonce, SealInput{plain, {}}, c)) return Error{1, "the cipher failed"};
  return c.finish();
}

Result<std::string> open_sealed(const std::array<unsigned char, 32>& key, std::string_view sealed) {
  if (sealed.size() < kEncryptionOverhead) return Error{1, "too short to be an encrypted text"};
  std::string out;
  if (!open_into(key, sealed, out)) return Error{2, "the text was not encrypted with this key, or it was changed"};
  return out;
}

std::string QoEnc::InitEncrypt(std::string_view key_in) {
  has_key_ = false;
  error_.clear();
  std::string key = alltrim(key_in);
  if (key.empty()) {
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) {
      error_ = "no random bytes for a new key";
      log::error("encryption: " + error_);
      return "";
    }
    key = hex_encode(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
    OPENSSL_cleanse(raw, sizeof raw);
  } else if (key.size() != 32) {
    error_ = "a key must have 32 characters (it has " + std::to_string(key.size()) + ")";
    log::error("encryption: " + error_);
    key_.clear();
    return "";
  }
  auto server = server_key(&error_);
  if (!server) {
    key_.clear();
    return "";
  }
  auto derived = derive_key(key, *server);
  OPENSSL_cleanse(server->data(), server->size());
  if (!derived) {
    error_ = derived.error().message;
    log::error("encryption: " + error_);
    key_.clear();
    return "";
  }
  aes_key_ = *derived;
  key_ = key;
  has_key_ = true;
  return key_;
}

bool QoEnc::ready() {
  if (has_key_) return true;
  if (error_.empty()) error_ = "no key: InitEncrypt was not called";
  return false;
}

std::string QoEnc::QOEncrypt(std::string_view text) {
  if (!ready()) return "";
  SealInput in{rtrimmed(text), {}, UseChecksum};
  std::string converted;
  if (PlainFormat != "CHAR_RAW") {
    // The checksum is of the application's text; the UTF-8 form is sealed.
    converted = latin1_to_utf8(std::string(in.first) + (UseChecksum ? checksum_suffix(in.first) : std::string()));
    in = SealInput{converted, {}, false};
  }
  unsigned char nonce[kNonceBytes];
  if (RAND_bytes(nonce, sizeof nonce) != 1) {
    error_ = "no random bytes for the nonce";
    log::error("encryption: " + error_);
    return "";
  }
  const std::size_t total = kEncryptionOverhead + in.first.size() + in.second.size() + (in.checksum ? 4 : 0);
  auto enc = std::make_unique<StreamEncoder>(EncodeFormat == "CHAR_HEXA", total);
  const bool ok = seal_to(aes_key_, std::string_view(reinterpret_cast<const char*>(nonce), sizeof nonce), in, *enc);
  if (!converted.empty()) OPENSSL_cleanse(converted.data(), converted.size());
  if (!ok) {
    error_ = "the cipher failed";
    return "";
  }
  return enc->finish();
}

int QoEnc::QODecrypt(std::string_view encoded, std::string& out) {
  out.clear();
  if (!ready()) return -1;
  const std::string_view t = trimmed(encoded);
  const bool hex = EncodeFormat == "CHAR_HEXA";
  std::optional<std::string> bytes;
  if (!hex) bytes = base64_decode(t);
  const bool broken = hex ? t.size() % 2 != 0 || (t.size() / 2 < kEncryptionOverhead && !hex_decode(t)) : !bytes;
  if (broken) {
    error_ = "not an encrypted text (its encoding is broken)";
    return -1;
  }
  // Hexadecimal digits are decoded as the cipher reads them.
  SealedSource src = hex ? SealedSource::hex_digits(t) : SealedSource::bytes(*bytes);
  const bool raw = PlainFormat == "CHAR_RAW";
  // Raw text ends in its checksum: summed on the way out of the cipher.
  Checksum along;
  const bool summed = raw && UseChecksum;
  std::string text;
  if (!open_into(aes_key_, src, text, summed ? &along : nullptr, 4)) {
    error_ = src.broken()                       ? "not an encrypted text (its encoding is broken)"
             : src.size() < kEncryptionOverhead ? "too short to be an encrypted text"
                                                : "the text was not encrypted with this key, or it was changed";
    return -1;
  }
  if (!raw) {
    auto latin = utf8_to_latin1(text);
    OPENSSL_cleanse(text.data(), text.size());
    if (!latin) {
      error_ = "the decrypted text is not UTF-8 text";
      return -1;
    }
    text = std::move(*latin);
  }
  const std::size_t decrypted = text.size();
  text.resize(rtrimmed(text).size());
  if (UseChecksum) {
    if (text.size() < 4) {
      error_ = "the decrypted text is shorter than its checksum";
      return -1;
    }
    const std::string_view all(text);
    const std::string_view rest = all.substr(0, all.size() - 4);
    // The sum along covers the text when nothing but the checksum follows it.
    const std::uint32_t sum =
        summed && text.size() == decrypted ? along.value() : static_cast<std::uint32_t>(QOCheckSum(rest));
    if (suffix_of(sum) != all.substr(all.size() - 4)) {
      error_ = "the checksum does not match";
      OPENSSL_cleanse(text.data(), text.size());
      return -1;
    }
    text.resize(rest.size());
  }
  out = std::move(text);
  return 0;
}

std::string getEncryptionKey() {
  QoEnc e;
  return e.InitEncrypt("");
}

namespace {
QoEnc plain_base64() {
  QoEnc e;
  e.EncodeFormat = "CHAR_BASE64";
  e.UseChecksum = false;
  e.PlainFormat = "CHAR_RAW";
  return e;
}
}  // namespace

std::string encrypt64(std::string_view text, std::string_view key) {
  QoEnc e = plain_base64();
  if (alltrim(key).size() != 32) {
    log::error("encryption: encrypt64 needs a key of 32 characters; nothing is encrypted");
    return "";
  }
  if (e.InitEncrypt(key).empty()) return "";
  return e.QOEncrypt(text);
}

std::string decrypt64(std::string_view text, std::string_view key) {
  QoEnc e = plain_base64();
  if (alltrim(key).size() != 32) {
    log::error("encryption: decrypt64 needs a key of 32 characters");
    return "";
  }
  if (e.InitEncrypt(key).empty()) return "";
  std::string out;
  return e.QODecrypt(text, out) == 0 ? out : std::string();
}

}  // namespace vt::services

#include "vt/kernel/xmltext.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "vt/latin1.h"

namespace vt {
namespace {

using sv = std::string_view;
constexpr std::size_t npos = sv::npos;

// Position of the k-th occurrence (k >= 1) of pat in T, occurrences as AT()
// counts them; npos when there are fewer.
std::size_t nth(sv T, sv pat, int k) {
  if (k < 1 || pat.empty()) return npos;
  std::size_t p = 0;
  for (int i = 1;; ++i) {
    p = T.find(pat, p);
    if (p == npos || i == k) return p;
    ++p;
  }
}

// The last occurrence of pat starting at or before `from` (string_view's
// rfind, but stepping from one candidate first character to the previous
// with memrchr).
std::size_t rfind_fast(sv T, sv pat, std::size_t from) {
  if (pat.empty() || pat.size() > T.size()) return npos;
  std::size_t p = std::min(from, T.size() - pat.size());
  for (;;) {
    const void* hit = ::memrchr(T.data(), pat[0], p + 1);
    if (!hit) return npos;
    p = static_cast<std::size_t>(static_cast<const char*>(hit) - T.data());
    if (T.compare(p, pat.size(), pat) == 0) return p;
    if (p == 0) return npos;
    --p;
  }
}

// Last occurrence of pat that ends at or before the character at 0-based
// position `last` (that is, lies inside T[0..last]); npos when none.
std::size_t last_ending_at(sv T, sv pat, std::size_t last) {
  if (pat.empty() || last + 1 < pat.size()) return npos;
  return rfind_fast(T, pat, last + 1 - pat.size());
}

// Counts the occurrences of a pattern inside T[from, limit) as limit grows.
class Counter {
 public:
  Counter(sv T, std::string pat, std::size_t from) : t_(T), pat_(std::move(pat)), pos_(from) {}
  void advance(std::size_t limit) {
    const sv head = t_.substr(0, limit);
    for (;;) {
      const std::size_t p = head.find(pat_, pos_);
      if (p == npos) break;
      ++count_;
      pos_ = p + 1;
    }
    if (limit + 1 > pat_.size()) pos_ = std::max(pos_, limit + 1 - pat_.size());
  }
  int count() const { return count_; }

 private:
  sv t_;
  std::string pat_;
  std::size_t pos_;
  int count_ = 0;
};

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int occurrences(sv T, sv pat) {
  if (pat.empty()) return 0;
  int n = 0;
  for (std::size_t p = T.find(pat); p != npos; p = T.find(pat, p + 1)) ++n;
  return n;
}

}  // namespace

std::string_view gettoken_view(sv T, sv X, int k) {
  if (k < 1) return {};
  const std::string attr = "<" + std::string(X) + " ";
  const std::string bare = "<" + std::string(X) + ">";
  const std::string close = "</" + std::string(X) + ">";
  std::size_t start = nth(T, attr, k);
  if (start == npos) start = nth(T, bare, k);
  if (start == npos) return {};
  std::size_t e = T.find(close, start);
  if (e == npos) return T.substr(start);
  std::size_t end = e + close.size();
  Counter ca(T, attr, start), cb(T, bare, start);
  ca.advance(end);
  cb.advance(end);
  for (int d = 2; ca.count() >= d || cb.count() >= d; ++d) {
    e = T.find(close, end);
    if (e == npos) return T.substr(start);
    end = e + close.size();
    ca.advance(end);
    cb.advance(end);
  }
  return T.substr(start, end - start);
}

std::string gettoken(sv T, sv X, int k) { return std::string(gettoken_view(T, X, k)); }

std::string_view getValue_view(sv T) {
  const std::size_t lc = T.rfind("</");
  if (lc == npos) return {};
  const std::size_t gt = T.find('>', lc + 2);
  const sv name = T.substr(lc + 2, (gt == npos ? T.size() : gt) - (lc + 2));
  const std::string open = "<" + std::string(name);
  for (std::size_t p = T.find(open); p != npos && p < lc; p = T.find(open, p + 1)) {
    const std::size_t q = p + open.size();
    if (q >= T.size()) break;
    std::size_t begin;
    if (T[q] == '>') {
      begin = q + 1;
    } else if (is_ws(T[q])) {
      const std::size_t g = T.find('>', q);
      if (g == npos || g >= lc) return {};
      begin = g + 1;
    } else {
      continue;  // another name that starts with N
    }
    if (begin > lc) return {};
    return T.substr(begin, lc - begin);
  }
  return {};
}

std::string getValue(sv T) { return std::string(getValue_view(T)); }

std::string_view getEnvToken_view(sv T, sv C, sv L, int n) {
  if (n < 1 || C.empty()) return {};
  const std::size_t P = T.find(C);
  if (P == npos) return {};
  const std::string open = "<" + std::string(L) + " ";
  const std::string close = "</" + std::string(L) + ">";

  // Backward: openings and closings that lie inside T[0..P], newest first.
  auto before = [&](const std::string& pat, std::size_t p) -> std::size_t {
    return p == 0 || p == npos ? npos : rfind_fast(T, pat, p - 1);
  };
  std::size_t A = last_ending_at(T, open, P);
  std::size_t B = last_ending_at(T, close, P);
  for (int levels = 0;;) {
    if (A == npos) return {};
    if (B != npos && B > A) {
      A = before(open, A);
      B = before(close, B);
    } else {
      if (++levels == n) break;
      A = before(open, A);
    }
  }

  // Forward: closings and openings from P on.
  std::size_t E = T.find(close, P);
  std::size_t F = T.find(open, P);
  for (int levels = 0;;) {
    if (E == npos) return {};
    if (F != npos && E > F) {
      F = T.find(open, F + 1);
      E = T.find(close, E + 1);
    } else {
      if (++levels == n) break;
      E = T.find(close, E + 1);
    }
  }
  return T.substr(A, E + close.size() - A);
}

std::string getEnvToken(sv T, sv C, sv L, int n) { return std::string(getEnvToken_view(T, C, L, n)); }

std::string_view getNextToken_view(sv T, sv C, int k, sv L) {
  const std::size_t P = nth(T, C, k);
  if (P == npos) return {};
  const std::string open = "<" + std::string(L);
  const std::size_t start = last_ending_at(T, open, P);
  if (start == npos) return {};
  const std::string close = "</" + std::string(L) + ">";
  const std::size_t e = T.find(close, P);
  if (e == npos) return T.substr(start);
  return T.substr(start, e + close.size() - start);
}

std::string getNextToken(sv T, sv C, int k, sv L) { return std::string(getNextToken_view(T, C, k, L)); }

std::string_view getOutToken_view(sv T, sv C, int n) {
  if (n < 1 || C.empty()) return {};
  const std::size_t P = T.find(C);
  if (P == npos) return {};
  std::size_t c = P;
  for (int i = 1;; ++i) {
    c = T.find("</", c);
    if (c == npos) return {};
    if (i == n) break;
    c += 1;
  }
  const std::size_t gt = T.find('>', c + 2);
  if (gt == npos) return {};
  const std::string open = "<" + std::string(T.substr(c + 2, gt - (c + 2)));
  const std::size_t start = last_ending_at(T, open, P);
  if (start == npos) return {};
  return T.substr(start, gt + 1 - start);
}

std::string getOutToken(sv T, sv C, int n) { return std::string(getOutToken_view(T, C, n)); }

std::string getInToken(sv T, sv C) {
  if (C.empty()) return {};
  const std::size_t P = T.find(C);
  if (P == npos) return {};
  const std::size_t S = P + C.size();
  const std::size_t q1 = T.find('"', S);
  if (q1 == npos) return {};
  const std::size_t q2 = T.find('"', q1 + 1);
  if (q2 == npos) return {};
  std::string r = alltrim(T.substr(S, q2 + 1 - S));
  if (!r.empty() && r.front() == '"') r.erase(0, 1);
  if (!r.empty() && r.back() == '"') r.pop_back();
  return r;
}

int getDepth(sv T, sv X) {
  const std::string attr = "<" + std::string(X) + " ";
  const std::string bare = "<" + std::string(X) + ">";
  return 1 + std::max(occurrences(T, attr), occurrences(T, bare));
}

namespace {

bool name_start(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

bool name_char(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return name_start(ch) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

// An XML name without a prefix of its own (no ":").
bool is_name(sv k) {
  if (k.empty() || !name_start(k[0])) return false;
  for (char c : k)
    if (!name_char(c)) return false;
  return true;
}

// The end (one past the last character) of the character data or markup
// declaration that starts with the "<" at `lt`, or `lt` when none starts
// there: a comment "<!--...-->", a section "<![CDATA[...]]>", any other
// "<!...>" and a processing instruction "<?...?>".  An unterminated one runs
// to the end of the text.
std::size_t opaque_end(sv T, std::size_t lt) {
  auto to = [&](std::size_t from, sv close) {
    const std::size_t e = T.find(close, from);
    return e == npos ? T.size() : e + close.size();
  };
  const sv rest = T.substr(lt);
  if (rest.substr(0, 4) == "<!--") return to(lt + 4, "-->");
  if (rest.substr(0, 9) == "<![CDATA[") return to(lt + 9, "]]>");
  if (rest.substr(0, 2) == "<!") return to(lt + 2, ">");
  if (rest.substr(0, 2) == "<?") return to(lt + 2, "?>");
  return lt;
}

}  // namespace

// One pass, left to right.  For each ":X>" the tag start is the last "<"
// before it; the prefix is dropped when the text between that "<" (and an
// optional "/") and the ":" is a name, and that "<" is not inside a comment,
// a character-data section or another "<!" or "<?" construct.  With X and
// the prefix both names, dropping a prefix never makes or breaks another
// ":X>" or any of those constructs, so taking the occurrences of the
// original text in order answers what the literal loop (first occurrence,
// replace, search again) answers.
std::string xCleanNS(sv T, sv X) {
  if (!is_name(X)) return std::string(T);
  const std::string target = ":" + std::string(X) + ">";
  std::string out;
  out.reserve(T.size());
  std::size_t copied = 0;       // T[0, copied) is in `out`
  std::size_t scanned = 0;      // characters before this were looked at
  std::size_t last_lt = npos;   // last "<" before `scanned` that may open a tag
  std::size_t last_bad = npos;  // last character since it that cannot be in a name
  for (std::size_t o = T.find(target); o != npos; o = T.find(target, o + 1)) {
    if (o < scanned) continue;  // inside a construct skipped below
    while (scanned < o) {
      const char c = T[scanned];
      if (c == '<') {
        const std::size_t e = opaque_end(T, scanned);
        if (e > scanned) {
          // Character data: nothing before its end is a tag of X.
          last_lt = npos;
          scanned = e;
          continue;
        }
        last_lt = scanned;
      } else if (!name_char(c) && !(c == '/' && scanned == last_lt + 1)) {
        last_bad = scanned;
      }
      ++scanned;
    }
    if (o < scanned || last_lt == npos || last_lt < copied || (last_bad != npos && last_bad > last_lt)) continue;
    const bool closing = T[last_lt + 1] == '/';
    const std::size_t name = last_lt + (closing ? 2 : 1);
    if (name >= o || !name_start(T[name])) continue;
    out.append(T.substr(copied, last_lt - copied));
    out.append(closing ? "</" : "<");
    copied = o + 1;  // drop the ":"
  }
  out.append(T.substr(copied));
  return out;
}

namespace {

// A declared prefix that the cleaner strips from tags: a name.  Declarations
// of anything else are removed from the text without touching any tag.
bool simple_prefix(sv k) { return is_name(k); }

}  // namespace

// The literal loop handles one declaration per pass.  When every declared
// prefix is a plain name (no "<", ">", ":", "/" or white space) the passes do
// not disturb each other's patterns, and one pass over the text gives the
// same answer: a tag's head is stripped by the pass of its prefix, and the
// prefix that then shows is stripped only by a later pass (one strip per
// pattern per pass, as the replacement does not look at its own output).
// Anything else takes the literal loop.
std::string xCleanPrefixes(sv T) {
  static constexpr sv kDecl = " xmlns:";
  struct Decl {
    std::size_t pos;
    std::size_t len;  // of " xmlns:" + K
  };
  std::vector<Decl> decls;
  std::map<std::string, std::vector<int>, std::less<>> passes;  // K -> pass numbers
  for (std::size_t p = T.find(kDecl); p != npos;) {
    const std::size_t ks = p + kDecl.size();
    const std::size_t eq = T.find('=', ks);
    if (eq == npos || !simple_prefix(T.substr(ks, eq - ks))) return detail::xCleanPrefixes_reference(T);
    passes[std::string(T.substr(ks, eq - ks))].push_back(static_cast<int>(decls.size()));
    decls.push_back({p, eq - p});
    p = T.find(kDecl, eq);
  }
  if (decls.empty()) return std::string(T);

  // The first pass after `after` that strips prefix k, or -1.
  auto next_pass = [&](sv k, int after) -> int {
    const auto it = passes.find(k);
    if (it == passes.end()) return -1;
    const auto& v = it->second;
    const auto up = std::upper_bound(v.begin(), v.end(), after);
    return up == v.end() ? -1 : *up;
  };

  std::string out;
  out.reserve(T.size());
  std::size_t d = 0;
  std::size_t i = 0;
  while (i < T.size()) {
    if (d < decls.size() && i == decls[d].pos) {
      out.push_back(' ');
      i += decls[d].len;
      ++d;
      continue;
    }
    const char c = T[i];
    if (c != '<') {
      out.push_back(c);
      ++i;
      continue;
    }
    out.push_back('<');
    std::size_t j = i + 1;
    bool closing = j < T.size() && T[j] == '/';
    if (closing) {
      out.push_back('/');
      ++j;
    }
    // Strip prefixes while a pass would.  After an opening-form strip in pass
    // t leaves "/", the closing-form replacement of the same pass applies.
    int t = -1;
    bool same_pass_ok = false;
    for (;;) {
      std::size_t e = j;
      while (e < T.size() && T[e] != ':' && name_char(T[e])) ++e;
      if (e >= T.size() || T[e] != ':') break;
      const int pass = next_pass(T.substr(j, e - j), same_pass_ok ? t - 1 : t);
      if (pass < 0) break;
      t = pass;
      same_pass_ok = false;
      j = e + 1;
      if (!closing && j < T.size() && T[j] == '/') {
        closing = true;
        out.push_back('/');
        ++j;
        same_pass_ok = true;
      }
    }
    i = j;
  }
  return out;
}

std::string xCleanTags(sv T) {
  std::string out;
  std::size_t next_lt = 0;  // the first "<" after the current ">", once looked up
  for (std::size_t g = T.find('>'); g != npos; g = T.find('>', g + 1)) {
    if (next_lt <= g) next_lt = T.find('<', g + 1);
    if (next_lt == npos) break;  // no text after this or any later ">" is kept
    if (next_lt >= g + 2) {
      out.append(T.substr(g + 1, next_lt - g - 1));
      out.push_back(' ');
    }
  }
  return out;
}

namespace detail {

std::string xCleanNS_reference(sv T, sv X) {
  std::string s(T);
  if (!is_name(X)) return s;
  const std::string target = ":" + std::string(X) + ">";
  std::size_t from = 0;
  for (;;) {
    const std::size_t o = s.find(target, from);
    if (o == npos) return s;
    from = o + 1;
    const std::size_t lt = o == 0 ? npos : s.rfind('<', o - 1);
    if (lt == npos) continue;
    const bool closing = s[lt + 1] == '/';
    if (!is_name(sv(s).substr(lt + (closing ? 2 : 1), o - lt - (closing ? 2 : 1)))) continue;
    // Is that "<" inside a comment, a character-data section or another
    // "<!" or "<?" construct of the text as it is now?
    bool opaque = false;
    for (std::size_t i = s.find('<'); i != npos && i <= lt;) {
      const std::size_t e = opaque_end(s, i);
      if (e > lt && e > i) {
        opaque = true;
        break;
      }
      i = s.find('<', e > i ? e : i + 1);
    }
    if (opaque) continue;
    s.replace(lt, o + 1 - lt, closing ? "</" : "<");
    from = 0;
  }
}

std::string xCleanPrefixes_reference(sv T) {
  std::string s(T);
  for (;;) {
    const std::size_t p = s.find(" xmlns:");
    if (p == npos) return s;
    const std::size_t ks = p + 7;
    const std::size_t eq = s.find('=', ks);
    const std::string k = s.substr(ks, (eq == npos ? s.size() : eq) - ks);
    if (simple_prefix(k)) {
      // A name holds no blank, so the replacements never touch a
      // declaration: the first one is still found below.
      s = replace_all(s, "<" + k + ":", "<");
      s = replace_all(s, "</" + k + ":", "</");
    }
    const std::size_t p2 = s.find(" xmlns:");
    s.replace(p2, std::min(s.size() - p2, 7 + k.size()), " ");
  }
}

}  // namespace detail
}  // namespace vt

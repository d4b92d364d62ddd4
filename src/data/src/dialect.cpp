/*
 * Recognises and rewrites the few SQL constructs that differ between databases: lock mode
 * statements, trailing FOR UPDATE clauses, fixed-length character columns and parameter markers.
 * It does not parse the grammar; lex cuts the text into tokens, and the other functions match
 * patterns of neighbouring tokens. Quoted pieces are single tokens and comments count as blanks,
 * so nothing inside them is matched or changed. Rewriting splices the original text at token
 * positions, which leaves everything else byte for byte as written. No state is kept between
 * calls.
 */
#include "vt/data/dialect.h"

#include <cctype>
#include <charconv>
#include <cstddef>

#include "vt/data/qodata.h"
#include "vt/latin1.h"

namespace vt::data {
namespace {

enum class Tok { Word, Number, Quoted, Punct, Space };

// Half-open range of offsets into the text given to lex. A token holds no text itself, so it is
// valid only for that text, and a changed text must be split again.
struct Token {
  Tok kind;
  std::size_t begin, end;
};

// Bytes from 0xC0 up are the accented letters of Latin-1. Digits count too, but lex tests for a
// digit first, so a word never starts with one.
bool word_char(unsigned char c) { return c == '_' || c == '$' || c == '#' || std::isalnum(c) || c >= 0xC0; }

// Splits SQL text into words, numbers, quoted pieces ('...', "...", `...`),
// punctuation and blanks (comments count as blanks).
std::vector<Token> lex(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0, n = s.size();
  while (i < n) {
    // Each branch moves i forward by at least one, so the loop ends, and the tokens cover the text
    // without gaps.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t b = i;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      while (i < n && std::string_view(" \t\r\n\f\v").find(s[i]) != std::string_view::npos) ++i;
      out.push_back({Tok::Space, b, i});
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      out.push_back({Tok::Space, b, i});
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      i += 2;
      while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) ++i;
      // A comment that is never closed runs to the end of the text.
      i = i + 1 < n ? i + 2 : n;
      out.push_back({Tok::Space, b, i});
    } else if (c == '{') {  // Informix comment
      while (i < n && s[i] != '}') ++i;
      i = i < n ? i + 1 : n;
      out.push_back({Tok::Space, b, i});
    } else if (c == '\'' || c == '"' || c == '`') {
      ++i;
      while (i < n) {
        if (static_cast<unsigned char>(s[i]) == c) {
          // A doubled quote stands for the character itself and does not close the piece: 'it''s'
          // is one token. Without a closing quote the token reaches the end of the text.
          if (i + 1 < n && static_cast<unsigned char>(s[i + 1]) == c) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      out.push_back({Tok::Quoted, b, i});
    } else if (std::isdigit(c)) {
      while (i < n && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      // A sign is not part of the number: "1.5" is one token, "-1" is a Punct and a Number.
      out.push_back({Tok::Number, b, i});
    } else if (word_char(c)) {
      while (i < n && word_char(static_cast<unsigned char>(s[i]))) ++i;
      out.push_back({Tok::Word, b, i});
    } else {
      ++i;
      out.push_back({Tok::Punct, b, i});
    }
  }
  return out;
}

std::string_view text_of(std::string_view s, const Token& t) { return s.substr(t.begin, t.end - t.begin); }

bool is_word(std::string_view s, const Token& t, std::string_view w) {
  return t.kind == Tok::Word && iequals(text_of(s, t), w);
}

bool is_punct(std::string_view s, const Token& t, char c) { return t.kind == Tok::Punct && s[t.begin] == c; }

// The tokens without blanks, keeping their positions.
std::vector<Token> solid(const std::vector<Token>& all) {
  std::vector<Token> out;
  out.reserve(all.size());
  for (const auto& t : all)
    if (t.kind != Tok::Space) out.push_back(t);
  return out;
}

// A trailing FOR UPDATE [OF col, col...] [;]: the position where "FOR"
// starts and where the clause ends, or npos.
struct Tail {
  std::size_t begin = std::string_view::npos;
  std::size_t end = 0;
};

// Works backwards from the end of the statement, first for a bare FOR UPDATE, then for one with a
// column list. A final ";" stays outside the range found, so that a caller who cuts the clause
// keeps it.
Tail find_for_update(std::string_view s, const std::vector<Token>& t) {
  Tail r;
  std::size_t last = t.size();
  if (last == 0) return r;
  std::size_t end_index = last;  // one past the clause's last token
  if (is_punct(s, t[last - 1], ';')) end_index = last - 1;
  // Walk back over "OF a, b.c, d" to find FOR UPDATE.
  std::size_t k = end_index;
  if (k >= 2 && is_word(s, t[k - 2], "FOR") && is_word(s, t[k - 1], "UPDATE")) {
    r.begin = t[k - 2].begin;
    r.end = t[k - 1].end;
    return r;
  }
  // The column list back to OF: names (a, t.b, "c") separated by commas.
  auto is_name = [&](const Token& x) {
    // The clause's own keywords are no names here, so the walk back cannot run through OF into the
    // words before it.
    return (x.kind == Tok::Word && !is_word(s, x, "OF") && !is_word(s, x, "UPDATE") && !is_word(s, x, "FOR")) ||
           (x.kind == Tok::Quoted && s[x.begin] == '"');
  };
  std::size_t j = k;
  bool want_name = true;
  // Names and separators must alternate. For "FOR UPDATE OF a, t.b" the walk takes b, ".", t, ","
  // and a, then stops with t[j - 1] at OF. For "SELECT a FROM t" it stops at FROM, and the check
  // for OF below fails.
  while (j > 0) {
    const Token& x = t[j - 1];
    if (want_name) {
      if (!is_name(x)) return r;
      want_name = false;
      --j;
    } else if (is_punct(s, x, ',') || is_punct(s, x, '.')) {
      want_name = true;
      --j;
    } else {
      break;
    }
  }
  if (want_name || j < 3) return r;
  if (!is_word(s, t[j - 1], "OF") || !is_word(s, t[j - 2], "UPDATE") || !is_word(s, t[j - 3], "FOR")) return r;
  // The clause must be at the top level of the statement.
  int depth = 0;
  for (std::size_t q = 0; q < j - 3; ++q) {
    if (is_punct(s, t[q], '(')) ++depth;
    if (is_punct(s, t[q], ')')) --depth;
  }
  if (depth != 0) return r;
  r.begin = t[j - 3].begin;
  r.end = t[end_index - 1].end;
  return r;
}

// Gives fixed-length character columns SQLite's RTRIM collation, which ignores trailing blanks
// when comparing. "CREATE TABLE t (a CHAR(10), b INT)" becomes "CREATE TABLE t (a CHAR(10) COLLATE
// RTRIM, b INT)". Text that is neither CREATE [TEMP] TABLE nor ALTER TABLE comes back unchanged.
std::string adapt_char_columns(std::string_view s) {
  const auto all = lex(s);
  const auto t = solid(all);
  if (t.empty()) return std::string(s);
  int column_depth;  // paren depth at which column types stand
  std::size_t start;
  if (is_word(s, t[0], "CREATE")) {
    std::size_t k = 1;
    while (k < t.size() && (is_word(s, t[k], "TEMP") || is_word(s, t[k], "TEMPORARY"))) ++k;
    if (k >= t.size() || !is_word(s, t[k], "TABLE")) return std::string(s);
    column_depth = 1;
    start = k + 1;
  } else if (is_word(s, t[0], "ALTER") && t.size() > 1 && is_word(s, t[1], "TABLE")) {
    column_depth = 0;
    start = 2;
  } else {
    return std::string(s);
  }
  std::vector<std::size_t> inserts;  // positions after which " COLLATE RTRIM" goes
  int depth = 0;
  for (std::size_t k = start; k < t.size(); ++k) {
    if (is_punct(s, t[k], '(')) {
      ++depth;
      continue;
    }
    if (is_punct(s, t[k], ')')) {
      --depth;
      continue;
    }
    // Skips deeper levels, such as the expression inside a CHECK.
    if (depth != column_depth) continue;
    if (!(is_word(s, t[k], "CHAR") || is_word(s, t[k], "CHARACTER") || is_word(s, t[k], "NCHAR"))) continue;
    // The type must follow a column name at the start of a column
    // definition ("(" or "," before it, or ADD [COLUMN]).
    if (!(t[k - 1].kind == Tok::Word || t[k - 1].kind == Tok::Quoted)) continue;
    // k - 2 is never negative, because start is at least 2 in both forms.
    const Token& before = t[k - 2];
    if (!(is_punct(s, before, '(') || is_punct(s, before, ',') || is_word(s, before, "ADD") ||
          is_word(s, before, "COLUMN")))
      continue;
    std::size_t after = k;  // last token of the type
    // CHARACTER VARYING has no fixed length, and CHARACTER SET is not a type.
    if (k + 1 < t.size() && (is_word(s, t[k + 1], "VARYING") || is_word(s, t[k + 1], "SET"))) continue;
    if (k + 3 < t.size() && is_punct(s, t[k + 1], '(') && t[k + 2].kind == Tok::Number && is_punct(s, t[k + 3], ')'))
      after = k + 3;
    // A column that names its collation keeps it, which also means that a second pass adds
    // nothing.
    if (after + 1 < t.size() && is_word(s, t[after + 1], "COLLATE")) continue;
    inserts.push_back(t[after].end);
    if (after != k) k = after;  // the ")" of the size is consumed here
  }
  if (inserts.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size() + inserts.size() * 14);
  std::size_t from = 0;
  for (std::size_t pos : inserts) {
    out.append(s.substr(from, pos - from));
    out.append(" COLLATE RTRIM");
    from = pos;
  }
  out.append(s.substr(from));
  return out;
}

}  // namespace

// Accepts exactly SET LOCK MODE TO NOT WAIT, WAIT or WAIT n, with an optional final ";". Seconds
// of -1 mean that no limit was given. Other text yields nullopt, and QO_DB_ExecAtConnect then runs
// it as ordinary SQL.
std::optional<LockMode> parse_lock_mode(std::string_view sql) {
  const auto t = solid(lex(sql));
  std::size_t n = t.size();
  if (n > 0 && is_punct(sql, t[n - 1], ';')) --n;
  if (n < 5) return std::nullopt;
  if (!is_word(sql, t[0], "SET") || !is_word(sql, t[1], "LOCK") || !is_word(sql, t[2], "MODE") ||
      !is_word(sql, t[3], "TO"))
    return std::nullopt;
  if (n == 6 && is_word(sql, t[4], "NOT") && is_word(sql, t[5], "WAIT")) return LockMode{false, -1};
  if (n == 5 && is_word(sql, t[4], "WAIT")) return LockMode{true, -1};
  if (n == 6 && is_word(sql, t[4], "WAIT") && t[5].kind == Tok::Number) {
    int secs = 0;
    const auto v = text_of(sql, t[5]);
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), secs);
    // The whole token must be an integer: "WAIT 1.5" stops at the point and is refused, as is a
    // number too large for int.
    if (ec != std::errc() || p != v.data() + v.size() || secs < 0) return std::nullopt;
    return LockMode{true, secs};
  }
  return std::nullopt;
}

// An empty list and nullopt differ: the empty list means the mode is accepted with nothing to
// send, nullopt that this kind has no translation and the caller must send the program's own
// statement.
std::optional<std::vector<std::string>> lock_mode_statements(int kind, const LockMode& m) {
  switch (kind) {
    case kDbmsPostgreSQL: {
      // lock_timeout in milliseconds; 0 waits for ever.
      long long ms = !m.wait ? 1 : (m.seconds < 0 ? 0 : (m.seconds == 0 ? 1 : m.seconds * 1000LL));
      // Since 0 would wait for ever, NOT WAIT and WAIT 0 both become 1 ms; WAIT 5 becomes 5000 and
      // a plain WAIT becomes 0.
      return std::vector<std::string>{"SET lock_timeout = " + std::to_string(ms)};
    }
    case kDbmsMySQL: {
      long long secs = !m.wait ? 0 : (m.seconds < 0 ? 1073741824LL : m.seconds);
      return std::vector<std::string>{"SET SESSION innodb_lock_wait_timeout = " + std::to_string(secs)};
    }
    case kDbmsSQLite: return std::vector<std::string>{};
    default: return std::nullopt;
  }
}

// Turns each "?" into $1, $2 and so on, and leaves those in quotes or comments alone: "a = ? AND b
// = '?'" becomes "a = $1 AND b = '?'" with count 1.
std::string number_markers(std::string_view sql, int& count) {
  count = 0;
  std::string out;
  out.reserve(sql.size() + 8);
  std::size_t from = 0;
  for (const auto& t : lex(sql)) {
    if (t.kind != Tok::Punct || sql[t.begin] != '?') continue;
    out.append(sql.substr(from, t.begin - from));
    out += '$';
    out += std::to_string(++count);
    from = t.end;
  }
  out.append(sql.substr(from));
  return out;
}

// Only a statement whose first word is SELECT qualifies, so one that starts with WITH counts as
// taking locks even if it just reads.
bool is_plain_query(std::string_view sql) {
  const auto t = solid(lex(sql));
  if (t.empty() || !is_word(sql, t[0], "SELECT")) return false;
  return find_for_update(sql, t).begin == std::string_view::npos;
}

std::string adapt_sql(std::string_view sql, int kind, const LockMode& lock) {
  if (kind != kDbmsPostgreSQL && kind != kDbmsMySQL && kind != kDbmsSQLite) return std::string(sql);
  std::string text(sql);
  // On SQLite the clause goes; a text that then ends in another one (written
  // twice, or before a ";" and a comment) loses that too, so that adapting
  // an adapted text changes nothing.
  for (;;) {
    // The positions change with each rewrite, so every round splits the text anew.
    const auto t = solid(lex(text));
    const Tail tail = find_for_update(text, t);
    if (tail.begin == std::string_view::npos || t.empty() || !is_word(text, t[0], "SELECT")) break;
    const std::string_view view(text);
    // PostgreSQL and MySQL lose the column list: "FOR UPDATE OF a" becomes "FOR UPDATE", or "FOR
    // UPDATE NOWAIT" when the lock mode is not to wait.
    std::string next = kind == kDbmsSQLite
                           ? rtrim(view.substr(0, tail.begin))
                           : std::string(view.substr(0, tail.begin)) + (lock.wait ? "FOR UPDATE" : "FOR UPDATE NOWAIT");
    next.append(view.substr(tail.end));
    // view and tail refer to the old text, so it is replaced only once next is complete.
    text = std::move(next);
    // The clause just written would be found again in the next round, and with a waiting lock mode
    // the loop would never end.
    if (kind != kDbmsSQLite) break;
  }
  if (kind == kDbmsSQLite) text = adapt_char_columns(text);
  return text;
}

}  // namespace vt::data

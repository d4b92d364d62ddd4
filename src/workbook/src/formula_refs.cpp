// Reference rewriting of A1 formulas.
#include "formula_refs.h"

#include <cctype>
#include <optional>

#include "vt/latin1.h"
#include "vt/workbook/cellref.h"

namespace vt::wb::detail {

namespace {

bool ident_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u) || c == '_' || c == '.' || c == '$' || c == '\\';
}

struct Part {
  bool abs = false;
  int value = 0;
};

// "$AB" / "AB" -> column; "$12" / "12" -> row.
std::optional<Part> col_part(std::string_view s) {
  Part p;
  if (!s.empty() && s[0] == '$') {
    p.abs = true;
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 3) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 26 + (std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
  }
  if (v > kMaxCols) return std::nullopt;
  p.value = v;
  return p;
}

std::optional<Part> row_part(std::string_view s) {
  Part p;
  if (!s.empty() && s[0] == '$') {
    p.abs = true;
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 7) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > kMaxRows) return std::nullopt;
  p.value = v;
  return p;
}

// A cell reference "$A$1": the split between its column and row.
std::optional<std::size_t> cell_split(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '$') ++i;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  if (i == 0 || (i == 1 && s[0] == '$')) return std::nullopt;
  if (!col_part(s.substr(0, i)) || !row_part(s.substr(i))) return std::nullopt;
  return i;
}

std::string put_col(Part p) { return (p.abs ? "$" : "") + column_letters(p.value); }
std::string put_row(Part p) { return (p.abs ? "$" : "") + std::to_string(p.value); }

bool move(Part& p, int d, int max) {
  if (p.abs) return true;
  p.value += d;
  return p.value >= 1 && p.value <= max;
}

// Copies a quoted run starting at s[i] (the quote) to out; i ends after it.
void copy_quoted(std::string_view s, std::size_t& i, std::string& out, char q) {
  out += s[i++];
  while (i < s.size()) {
    out += s[i];
    if (s[i] == q) {
      if (i + 1 < s.size() && s[i + 1] == q) {
        out += s[++i];
      } else {
        ++i;
        return;
      }
    }
    ++i;
  }
}

}  // namespace

std::string shift_formula(std::string_view s, int dr, int dc) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      copy_quoted(s, i, out, c);
      continue;
    }
    if (c == '[') {
      int depth = 0;
      while (i < s.size()) {
        if (s[i] == '[') ++depth;
        if (s[i] == ']') --depth;
        out += s[i++];
        if (depth == 0) break;
      }
      continue;
    }
    if (!ident_char(c)) {
      out += c;
      ++i;
      continue;
    }
    const bool after_alnum = i > 0 && ident_char(s[i - 1]);
    std::size_t j = i;
    while (j < s.size() && ident_char(s[j])) ++j;
    std::string_view run = s.substr(i, j - i);
    const char next = j < s.size() ? s[j] : '\0';
    if (next == '(' || next == '!' || after_alnum) {
      out += run;
      i = j;
      continue;
    }
    if (auto sp = cell_split(run)) {
      Part col = *col_part(run.substr(0, *sp)), row = *row_part(run.substr(*sp));
      if (move(col, dc, kMaxCols) && move(row, dr, kMaxRows)) out += put_col(col) + put_row(row);
      else out += "#REF!";
      i = j;
      continue;
    }
    // Whole columns (A:C) and whole rows (1:3).
    if (next == ':') {
      std::size_t k = j + 1;
      while (k < s.size() && ident_char(s[k])) ++k;
      std::string_view run2 = s.substr(j + 1, k - j - 1);
      auto c1 = col_part(run), c2 = col_part(run2);
      auto r1 = row_part(run), r2 = row_part(run2);
      if (c1 && c2) {
        if (move(*c1, dc, kMaxCols) && move(*c2, dc, kMaxCols)) out += put_col(*c1) + ":" + put_col(*c2);
        else out += "#REF!";
        i = k;
        continue;
      }
      if (r1 && r2) {
        if (move(*r1, dr, kMaxRows) && move(*r2, dr, kMaxRows)) out += put_row(*r1) + ":" + put_row(*r2);
        else out += "#REF!";
        i = k;
        continue;
      }
    }
    out += run;
    i = j;
  }
  return out;
}

std::string rename_sheet_in_formula(std::string_view s, std::string_view from, std::string_view to) {
  const std::string from_l = lower(utf8_to_latin1_lossy(from));
  auto quoted_to = [&] {
    bool plain = !to.empty() && !std::isdigit(static_cast<unsigned char>(to[0]));
    for (char c : to)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' ||
            static_cast<unsigned char>(c) >= 0x80))
        plain = false;
    if (plain && !cell_split(to)) return std::string(to);
    std::string q = "'";
    for (char c : to) {
      if (c == '\'') q += '\'';
      q += c;
    }
    return q + "'";
  };
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      copy_quoted(s, i, out, c);
      continue;
    }
    if (c == '\'') {
      std::string name;
      std::size_t j = i + 1;
      bool closed = false;
      while (j < s.size()) {
        if (s[j] == '\'') {
          if (j + 1 < s.size() && s[j + 1] == '\'') {
            name += '\'';
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        name += s[j++];
      }
      if (closed && j < s.size() && s[j] == '!' && lower(utf8_to_latin1_lossy(name)) == from_l) {
        out += quoted_to();
        i = j;
        continue;
      }
      out.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    if (ident_char(c) && !(i > 0 && ident_char(s[i - 1]))) {
      std::size_t j = i;
      while (j < s.size() && ident_char(s[j])) ++j;
      std::string_view run = s.substr(i, j - i);
      if (j < s.size() && s[j] == '!' && lower(utf8_to_latin1_lossy(run)) == from_l) out += quoted_to();
      else out += run;
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace vt::wb::detail

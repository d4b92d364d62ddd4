/*
 * Turns 1-based row and column numbers into A1 references and back, rewrites R1C1 formulas as A1,
 * and converts dates to and from spreadsheet serial numbers. References are built up from column
 * letters to cell, range and sheet-qualified range, and parsing a range rests on parsing its two
 * cells. The functions share no state. Input out of range gives an empty string, an empty date or
 * nullopt, so callers have to check the result.
 */
#include "vt/workbook/cellref.h"

#include <cmath>
#include <cstdlib>

#include "vt/latin1.h"

namespace vt::wb {

std::string column_letters(int col) {
  if (col < 1 || col > kMaxCols) return {};
  std::string s;
  while (col > 0) {
    // There is no zero digit, hence the minus one at each step: 28 gives B and leaves 1, which
    // gives A, so "AB".
    int r = (col - 1) % 26;
    s.insert(s.begin(), char('A' + r));
    col = (col - 1) / 26;
  }
  return s;
}

std::string cell_ref(int row, int col, bool absolute) {
  if (!valid_cell(row, col)) return {};
  std::string s;
  if (absolute) s += '$';
  s += column_letters(col);
  if (absolute) s += '$';
  s += std::to_string(row);
  return s;
}

std::string range_ref(const Range& r, bool absolute) {
  if (!r.valid()) return {};
  std::string a = cell_ref(r.first_row, r.first_col, absolute);
  if (r.first_row == r.last_row && r.first_col == r.last_col) return a;
  return a + ":" + cell_ref(r.last_row, r.last_col, absolute);
}

std::string quote_sheet_name(std::string_view sheet) {
  // An empty name or one that starts with a digit is quoted; bytes from 0x80 up count as letters.
  bool plain = !sheet.empty() && !is_digit(sheet[0]);
  for (char c : sheet) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '_' || c == '.' || u >= 0x80)) plain = false;
  }
  // A name that reads as a cell reference (e.g. "A1" or "R1C1") needs quotes too.
  if (plain && parse_cell_ref(sheet)) plain = false;
  if (plain) return std::string(sheet);
  std::string s = "'";
  for (char c : sheet) {
    if (c == '\'') s += '\'';
    s += c;
  }
  s += '\'';
  return s;
}

std::string sheet_range_ref(std::string_view sheet, const Range& r) {
  return quote_sheet_name(sheet) + "!" + range_ref(r, true);
}

std::optional<CellPos> parse_cell_ref(std::string_view ref) {
  std::size_t i = 0;
  if (i < ref.size() && ref[i] == '$') ++i;
  long col = 0;
  std::size_t letters = 0;
  while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
    // The caps on letters and digits keep the sums far from overflow; valid_cell then applies the
    // real sheet limits. "$AB$12" gives column 1 * 26 + 2 = 28 and row 12.
    if (++letters > 3) return std::nullopt;
    col = col * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    ++i;
  }
  if (letters == 0) return std::nullopt;
  if (i < ref.size() && ref[i] == '$') ++i;
  long row = 0;
  std::size_t digits = 0;
  while (i < ref.size() && is_digit(ref[i])) {
    if (++digits > 7) return std::nullopt;
    row = row * 10 + (ref[i] - '0');
    ++i;
  }
  if (digits == 0 || i != ref.size()) return std::nullopt;
  if (!valid_cell(int(row), int(col))) return std::nullopt;
  return CellPos{int(row), int(col)};
}

std::optional<Range> parse_range_ref(std::string_view ref) {
  auto colon = ref.find(':');
  if (colon == std::string_view::npos) {
    auto c = parse_cell_ref(ref);
    if (!c) return std::nullopt;
    return Range{c->row, c->col, c->row, c->col};
  }
  auto a = parse_cell_ref(ref.substr(0, colon));
  auto b = parse_cell_ref(ref.substr(colon + 1));
  if (!a || !b) return std::nullopt;
  // The corners may come in either order: "C5:A2" becomes rows 2 to 5 and columns 1 to 3.
  Range r{std::min(a->row, b->row), std::min(a->col, b->col), std::max(a->row, b->row), std::max(a->col, b->col)};
  return r;
}

namespace {

bool ident_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '.' || c == '$' || u >= 0x80;
}

// Reads "[n]" or "n" or nothing after R/C.  mode: 0 relative 0, 1 relative n, 2 absolute n.
bool read_offset(std::string_view s, std::size_t& i, int& mode, long& n) {
  mode = 0;
  n = 0;
  if (i < s.size() && s[i] == '[') {
    std::size_t j = i + 1;
    bool neg = false;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) neg = s[j++] == '-';
    // At most eight digits are taken, so n fits a 32-bit long; a ninth stands where ']' is
    // expected and fails the read.
    std::size_t d0 = j;
    while (j < s.size() && is_digit(s[j]) && j - d0 < 8) n = n * 10 + (s[j++] - '0');
    if (j == d0 || j >= s.size() || s[j] != ']') return false;
    if (neg) n = -n;
    mode = 1;
    i = j + 1;
    return true;
  }
  std::size_t d0 = i;
  while (i < s.size() && is_digit(s[i]) && i - d0 < 8) n = n * 10 + (s[i++] - '0');
  if (i > d0) mode = 2;
  return true;
}

}  // namespace

// Relative parts count from the cell at row and col, and the result has no leading '='. For row 5,
// column 3, "=R[-1]C*R2C1" becomes "C4*$A$2".
std::optional<std::string> formula_r1c1_to_a1(std::string_view f, int row, int col) {
  if (!f.empty() && f[0] == '=') f.remove_prefix(1);
  while (!f.empty() && (f.front() == ' ' || f.front() == '\t')) f.remove_prefix(1);
  while (!f.empty() && (f.back() == ' ' || f.back() == '\t')) f.remove_suffix(1);
  std::string out;
  std::size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    // String literals are copied unchanged, so "R1C1" inside quotes stays text. A doubled quote
    // does not end the literal, and one left open runs to the end.
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < f.size()) {
        if (f[j] == '"') {
          if (j + 1 < f.size() && f[j + 1] == '"') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      out.append(f.substr(i, std::min(j + 1, f.size()) - i));
      i = j + 1;
      continue;
    }
    // An R in the middle of a name does not start a reference.
    bool at_start = i == 0 || !ident_char(f[i - 1]);
    if (at_start && (c == 'R' || c == 'r')) {
      std::size_t j = i + 1;
      int rm, cm;
      long rn, cn;
      if (read_offset(f, j, rm, rn) && j < f.size() && (f[j] == 'C' || f[j] == 'c')) {
        ++j;
        // What follows must not continue a name or open a call, so RCOUNT falls through to the
        // word branch below.
        if (read_offset(f, j, cm, cn) && (j >= f.size() || !ident_char(f[j]) || f[j] == '$') &&
            (j >= f.size() || f[j] != '(')) {
          long r = rm == 2 ? rn : row + rn;
          long k = cm == 2 ? cn : col + cn;
          // One reference off the sheet, such as R[-1] in row 1, fails the whole formula.
          if (!valid_cell(int(r), int(k))) return std::nullopt;
          if (cm == 2) out += '$';
          out += column_letters(int(k));
          if (rm == 2) out += '$';
          out += std::to_string(r);
          i = j;
          continue;
        }
      }
    }
    if (at_start && std::isalpha(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < f.size() && ident_char(f[j])) ++j;
      std::string word(f.substr(i, j - i));
      // Only function names are put in capitals; other words keep their case.
      if (j < f.size() && f[j] == '(') word = vt::upper(word);
      out += word;
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

namespace {
// With this day as zero, serials from 1900-03-01 (61) on are plain day differences.
std::int32_t base_1899_12_30() { return Date::ymd(1899, 12, 30).serial(); }
}  // namespace

std::optional<double> date_serial(Date d) {
  if (d.empty() || d.year() < 1900) return std::nullopt;
  double s = double(d.serial() - base_1899_12_30());
  // 1900-02-28 is 60 days from the base and becomes 59, so no date yields 60.
  if (s < 61) s -= 1;  // before 1900-03-01: no phantom day yet
  return s;
}

std::optional<double> datetime_serial(DateTime t) {
  auto d = date_serial(t.date());
  if (!d) return std::nullopt;
  return *d + t.seconds_of_day() / 86400.0;
}

Date serial_date(double serial) {
  // Written as a negated test so that NaN is refused too. The upper bound is the day after
  // 9999-12-31.
  if (!(serial >= 1 && serial < 2958466)) return {};
  long n = long(std::floor(serial));
  // Serial 59 gives 28 February 1900, and so does 60, which has no real day of its own.
  if (n < 60) n += 1;  // 60 is the phantom 29 February 1900
  return Date::from_serial(std::int32_t(base_1899_12_30() + n));
}

DateTime serial_datetime(double serial) {
  Date d = serial_date(serial);
  if (d.empty()) return {};
  double frac = serial - std::floor(serial);
  // Rounding can give a full 86,400 seconds, as for a fraction of 0.999999, so the seconds are
  // added to midnight and may reach the next day.
  long secs = std::lround(frac * 86400.0);
  return DateTime::of(d).add_seconds(secs);
}

}  // namespace vt::wb

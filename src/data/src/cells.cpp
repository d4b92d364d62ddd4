// The getters of the current row and of parameter values: the cells the
// backends give, converted to what the program reads (Latin-1 text with
// CHAR(n) padded and datetimes without fractions, numbers checked against
// their kind).
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "state.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/numfmt.h"

namespace vt {
namespace data::detail {

namespace {

// Answers null with the reason in `st`: the status of find_stmt, no_data when no row is current,
// or 07009 for a column outside 1 to the column count. The success test comes first as the likely
// case, and the checks after it only sort out which condition failed.
inline Statement* current_row(Handle16 h, int col, Status16& st, Column*& out) {
  Statement* s = find_stmt(h, st);
  if (s && s->has_row && col >= 1 && static_cast<std::size_t>(col) <= s->cols.size()) [[likely]] {
    out = &s->cols[static_cast<std::size_t>(col - 1)];
    return s;
  }
  if (!s) return nullptr;
  if (!s->has_row) {
    st = no_data(*s);
    return nullptr;
  }
  st = fail_stmt(*s, "07009", "Column " + std::to_string(col) + " does not exist" + where(*s));
  return nullptr;
}

Status16 cell_of(Statement& s, int col, backend::Cell& out) {
  backend::Diagnostics d;
  // Programs count columns from 1, the backend from 0. The diagnostics are moved into the
  // statement's error, so `d` must not be used afterwards.
  if (s.b->cell(col - 1, out, d) == backend::Result::Error) return fail_stmt(s, std::move(d));
  return kOk;
}

// ORs all bytes together and looks at the high bits once at the end, so there is no early exit.
// memcpy allows a read from any alignment, and byte order does not matter because the mask tests
// the same bit in every byte.
bool is_ascii(const char* p, std::size_t n) {
  std::uint64_t acc = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    acc |= w;
  }
  for (; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
  return (acc & 0x8080808080808080ULL) == 0;
}

// The text of a cell into `out`.  On failure `out` is left as it was.
Status16 text_of_cell(Statement& s, int col, const Column& c, const backend::Cell& cell, std::string& out) {
  if (cell.repr == backend::Repr::Int) {
    // Enough room: the longest 64-bit value, -9223372036854775808, has 20 characters. to_chars
    // writes no NUL, hence the assignment by range.
    char b[24];
    auto [e, ec] = std::to_chars(b, b + sizeof b, cell.i);
    (void)ec;
    out.assign(b, e);
    return kOk;
  }
  if (cell.repr == backend::Repr::Double) {
    out = format_plain(cell.d);
    return kOk;
  }
  // ASCII bytes are the same in UTF-8 and Latin-1, so they are copied without conversion.
  if (is_ascii(cell.text, cell.len)) {
    out.assign(cell.text, cell.len);
  } else {
    // Converting into a separate string keeps `out` intact when a character does not fit; the swap
    // then hands over the result without a copy.
    static thread_local std::string scratch;
    if (!utf8_to_latin1_into(cell.text, cell.len, scratch))
      return fail_stmt(s, "22021",
                       "Column " + std::to_string(col) + " holds a character that Latin-1 cannot hold" + where(s));
    out.swap(scratch);
  }
  // "2024-03-09 08:30:00.123" is cut to its first 19 characters.
  if (c.info.type == backend::ColumnType::DateTime && out.size() > 19 && out[19] == '.') out.resize(19);
  // Padding follows the conversion, so the width counts Latin-1 characters and not UTF-8 bytes:
  // "ab" in a CHAR(5) gets three blanks.
  if (c.info.fixed && out.size() < c.info.size) out.append(c.info.size - out.size(), ' ');
  return kOk;
}

Status16 number_of_text(Statement& s, int col, std::string_view t, double& v) {
  std::string_view x = t;
  while (!x.empty() && x.front() == ' ') x.remove_prefix(1);
  while (!x.empty() && x.back() == ' ') x.remove_suffix(1);
  // A field of blanks counts as 0, not as an error.
  if (x.empty()) {
    v = 0;
    return kOk;
  }
  // from_chars does not accept a leading plus sign. It also stops quietly at the first foreign
  // character, so the end pointer is compared as well: "12a" is refused with 22018.
  if (x.front() == '+') x.remove_prefix(1);
  auto [p, ec] = std::from_chars(x.data(), x.data() + x.size(), v);
  if (ec != std::errc() || p != x.data() + x.size())
    return fail_stmt(s, "22018", "Column " + std::to_string(col) + " does not hold a number" + where(s));
  return kOk;
}

// Drops the fraction (3.9 gives 3). The limit lies just under 2^63, beyond which the cast would be
// undefined; such values, infinities and NaN give 0, so a caller that checks a range must look at
// the double too.
std::int64_t exact_of(double v) { return std::isfinite(v) && std::fabs(v) < 9.2e18 ? static_cast<std::int64_t>(v) : 0; }

// A number of the current row, the whole-number value in *exact when asked.
Status16 get_number(Handle16 h, int col, double& value, std::int64_t* exact, int& null_flag, Statement** which) {
  Status16 st = kOk;
  Column* c = nullptr;
  Statement* s = current_row(h, col, st, c);
  if (!s) return st;
  *which = s;
  backend::Cell cell;
  st = cell_of(*s, col, cell);
  if (st != kOk) return st;
  if (cell.null) {
    value = 0;
    if (exact) *exact = 0;
    null_flag = 1;
    return kOk;
  }
  switch (cell.repr) {
    case backend::Repr::Int:
      value = static_cast<double>(cell.i);
      // Taken from the integer itself, because a double cannot hold every whole number above 2^53.
      if (exact) *exact = cell.i;
      break;
    case backend::Repr::Double:
      value = cell.d;
      if (exact) *exact = exact_of(cell.d);
      break;
    case backend::Repr::Text: {
      std::string t(cell.text, cell.len);
      st = number_of_text(*s, col, t, value);
      if (st != kOk) return st;
      if (exact) *exact = exact_of(value);
      break;
    }
  }
  null_flag = 0;
  return kOk;
}

// A whole number of the current row that must fit [lo, hi].
Status16 get_whole(Handle16 h, int col, std::int64_t lo, std::int64_t hi, const char* what, std::int64_t& value,
                   int& null_flag) {
  double d = 0;
  std::int64_t e = 0;
  int nf = 0;
  Statement* s = nullptr;
  Status16 st = get_number(h, col, d, &e, nf, &s);
  if (st != kOk) return st;
  // The test on `d` catches what exact_of turned into 0, such as 1e19. The margin of 1.5 leaves
  // room for the lowest value: for a short the limit is 32768.5, so -32768 passes.
  if (e < lo || e > hi || std::fabs(d) >= static_cast<double>(hi) + 1.5)
    return fail_stmt(*s, "22003", "The value of column " + std::to_string(col) + " does not fit a " + what + where(*s));
  value = e;
  null_flag = nf;
  return kOk;
}

}  // namespace
}  // namespace data::detail

using namespace data::detail;

// On failure neither `buffer` nor `null_flag` changes; the date getters rely on this when they
// fill the buffer with blanks beforehand. A null column clears the buffer and gives kOk with the
// flag at 1.
Status16 QO_DB_GetColStr(Handle16 h, int col, std::string& buffer, int& null_flag) {
  Status16 st = kOk;
  Column* c = nullptr;
  Statement* s = current_row(h, col, st, c);
  if (!s) return st;
  backend::Cell cell;
  st = cell_of(*s, col, cell);
  if (st != kOk) return st;
  if (cell.null) {
    buffer.clear();
    null_flag = 1;
    return kOk;
  }
  st = text_of_cell(*s, col, *c, cell, buffer);
  if (st != kOk) {
    // Reads back the message from the connection's last diagnostics, so it must run before another
    // call replaces them.
    log::error(s->name + ": " + conn_of(*s).last.records.front().message);
    return st;
  }
  null_flag = 0;
  return kOk;
}

// The type of `v` selects the 32-bit overload, so a program that keeps the number in a double
// still gets the range check and loses any fraction.
Status16 QO_DB_GetColLong(Handle16 h, int col, double& value, int& null_flag) {
  std::int32_t v = 0;
  Status16 st = QO_DB_GetColLong(h, col, v, null_flag);
  if (st == kOk) value = v;
  return st;
}

Status16 QO_DB_GetColLong(Handle16 h, int col, std::int32_t& value, int& null_flag) {
  std::int64_t v = 0;
  Status16 st = get_whole(h, col, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                          "long", v, null_flag);
  if (st == kOk) value = static_cast<std::int32_t>(v);
  return st;
}

Status16 QO_DB_GetColInt(Handle16 h, int col, double& value, int& null_flag) {
  std::int16_t v = 0;
  Status16 st = QO_DB_GetColInt(h, col, v, null_flag);
  if (st == kOk) value = v;
  return st;
}

Status16 QO_DB_GetColInt(Handle16 h, int col, std::int16_t& value, int& null_flag) {
  std::int64_t v = 0;
  // A value outside -32768 to 32767 ends with 22003 and is not cut to 16 bits.
  Status16 st = get_whole(h, col, -32768, 32767, "short", v, null_flag);
  if (st == kOk) value = static_cast<std::int16_t>(v);
  return st;
}

Status16 QO_DB_GetColDouble(Handle16 h, int col, double& value, int& null_flag) {
  double d = 0;
  int nf = 0;
  Statement* s = nullptr;
  // The null pointer says that no whole-number value is wanted, so no range applies and fractions
  // are kept.
  Status16 st = get_number(h, col, d, nullptr, nf, &s);
  if (st != kOk) return st;
  value = d;
  null_flag = nf;
  return kOk;
}

Status16 QO_DB_GetParmStr(Handle16 h, int n, std::string& buffer, int& null_flag) {
  return with_stmt(h, [&](Statement& s) {
    // The order matters: the index is checked before the slot is read, and the slot before its
    // has_value. No current row is needed, unlike for columns.
    if (n < 1 || static_cast<std::size_t>(n) > s.params.size() || !s.params[static_cast<std::size_t>(n - 1)] ||
        !s.params[static_cast<std::size_t>(n - 1)]->has_value)
      return fail_stmt(s, "07009", "Parameter " + std::to_string(n) + " has no value" + where(s));
    const Param& p = *s.params[static_cast<std::size_t>(n - 1)];
    if (p.is_null) {
      buffer.clear();
      null_flag = 1;
      return kOk;
    }
    switch (p.kind) {
      case Kind::Long: buffer = std::to_string(p.l); break;
      case Kind::Int: buffer = std::to_string(p.i); break;
      case Kind::Double: buffer = format_plain(p.d); break;
      // Only the first text_len bytes belong to the value. The lossy conversion means a character
      // outside Latin-1 does not fail here, whereas in a column it ends with 22021.
      default: buffer = utf8_to_latin1_lossy(std::string_view(p.text.data(), p.text_len)); break;
    }
    null_flag = 0;
    return kOk;
  });
}

Status16 QO_DB_GetParmDouble(Handle16 h, int n, double& value, int& null_flag) {
  std::string t;
  int nf = 0;
  Status16 st = QO_DB_GetParmStr(h, n, t, nf);
  if (st != kOk) return st;
  // The number is parsed from the text form, whatever kind was bound. The statement is looked up a
  // second time because number_of_text needs it to record a failure; a null parameter skips the
  // parsing and gives 0.
  return with_stmt(h, [&](Statement& s) {
    double v = 0;
    if (nf == 0) {
      Status16 st2 = number_of_text(s, n, t, v);
      if (st2 != kOk) return st2;
    }
    value = v;
    null_flag = nf;
    return kOk;
  });
}

}  // namespace vt

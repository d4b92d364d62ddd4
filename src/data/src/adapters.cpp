/*
 * Carries dates and datetimes between program values and the fixed text form "2024-03-09 08:30:00"
 * used at the database. The setters render the value and bind it as a string. The getters take a
 * string getter as a function pointer, read into a per-thread buffer, check the text and convert
 * it, so columns and parameters share one path. Text that is no valid date gives an empty value, a
 * log line and an error under state 22007 on the statement. A year below 100 stands for "no date"
 * throughout, which is why an empty date written as 0001-01-01 reads back as empty.
 */
#include "vt/data/adapters.h"

#include "state.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/numfmt.h"

namespace vt {
namespace {

// The run time's VAL of characters [from, from + len) (1-based): leading
// blanks, an optional sign, then digits up to the first other character.
int val_field(std::string_view s, std::size_t from, std::size_t len) {
  // Without this test substr would throw for a field that starts past the end; a missing field
  // counts as 0 instead, so "2024-03-09" has hour 0.
  if (from - 1 >= s.size()) return 0;
  std::string_view f = s.substr(from - 1, len);
  std::size_t i = 0;
  while (i < f.size() && f[i] == ' ') ++i;
  bool neg = false;
  if (i < f.size() && (f[i] == '-' || f[i] == '+')) neg = f[i++] == '-';
  int v = 0;
  // No overflow check is needed as long as fields stay short: the callers here ask for at most
  // four characters.
  for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) v = v * 10 + (f[i] - '0');
  return neg ? -v : v;
}

// Digits in every position of the field.
bool digits(std::string_view s, std::size_t from, std::size_t len) {
  if (from - 1 + len > s.size()) return false;
  for (std::size_t i = from - 1; i < from - 1 + len; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The time fields: absent (the text ends before them) or two digits each.
bool time_fields_ok(std::string_view s) {
  // Eleven characters hold at most the date and its separator. One more starts a time, so
  // "2024-03-09 1" fails on its incomplete hour.
  if (s.size() <= 11) return true;
  return digits(s, 12, 2) && digits(s, 15, 2) && digits(s, 18, 2);
}

bool isd(char c) { return c >= '0' && c <= '9'; }
int d2(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The fast reading of the database form: digits in every place of the date
// fields (then VAL of each field is the number its digits make).
bool fast_date_fields(std::string_view t, int& y, int& m, int& d) {
  if (t.size() < 10) return false;
  const char* p = t.data();
  // The separators at offsets 4 and 7 are not looked at, just as the field-by-field reading
  // ignores them. On false the outputs are not set.
  if (!(isd(p[0]) && isd(p[1]) && isd(p[2]) && isd(p[3]) && isd(p[5]) && isd(p[6]) && isd(p[8]) && isd(p[9])))
    return false;
  y = d2(p) * 100 + d2(p + 2);
  m = d2(p + 5);
  d = d2(p + 8);
  return true;
}

// The same for a datetime: the date fields, then the time fields as digits
// (or no time at all), then nothing but blanks or a fraction of seconds.
bool fast_datetime_fields(std::string_view t, int& y, int& mo, int& d, int& h, int& mi, int& s) {
  // On false the outputs may already be partly filled, so the caller must set all six itself.
  if (!fast_date_fields(t, y, mo, d)) return false;
  h = mi = s = 0;
  if (t.size() == 10) return true;
  if (t.size() < 19) return false;
  const char* p = t.data();
  if (!(isd(p[11]) && isd(p[12]) && isd(p[14]) && isd(p[15]) && isd(p[17]) && isd(p[18]))) return false;
  // After the seconds, blanks may stand anywhere, but digits only behind a point at offset 19:
  // ".125" passes, while "Z" or "+01" sends the text to the slower reading.
  for (std::size_t i = 19; i < t.size(); ++i)
    if (t[i] != ' ' && !(i == 19 && t[i] == '.') && !(i > 19 && t[19] == '.' && isd(t[i]))) return false;
  h = d2(p + 11);
  mi = d2(p + 14);
  s = d2(p + 17);
  return true;
}

// True for empty text as well, which is how a null column, whose buffer was cleared, becomes an
// empty date.
bool blank_or_nul(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\0') return false;
  return true;
}

bool valid_time(int h, int m, int sec) { return h >= 0 && h < 24 && m >= 0 && m < 60 && sec >= 0 && sec < 60; }

Status16 report(Handle16 stmt, std::string_view what, std::string_view text) {
  std::string msg = "[vt-data]The database gave \"" + std::string(text) + "\", which is no valid " + std::string(what);
  log::error(msg);
  return data::detail::report_statement_error(stmt, "22007", msg);
}

// The read buffer of the date getters: 24 blanks before each read.
std::string& date_buffer() {
  // The reference is good until the next call on the same thread, which overwrites the text. The
  // blanks matter when a getter fails without touching the buffer: the text then converts to an
  // empty date instead of the previous read's value.
  static thread_local std::string b;
  b.assign(24, ' ');
  return b;
}

// `out` is set on every path. When the getter itself fails, its status is returned and the
// conversion at the end still runs over whatever the buffer holds.
Status16 get_date(Status16 (*getter)(Handle16, int, std::string&, int&), Handle16 stmt, int n, Date& out,
                  int& null_flag) {
  std::string& buffer = date_buffer();
  Status16 st = getter(stmt, n, buffer, null_flag);
  int y, m, d;
  if (st == kOk && fast_date_fields(buffer, y, m, d)) [[likely]] {
    if (y < 100) {
      out = Date();
      return st;
    }
    out = Date::ymd(y, m, d);
    // An empty result here means the digits name no real day, such as 2024-02-30.
    if (out.empty()) return report(stmt, "date", rtrim(buffer));
    return st;
  }
  if (st == kOk && !data::is_readable_date_text(buffer)) {
    out = Date();
    return report(stmt, "date", rtrim(buffer));
  }
  out = qo_str_to_date(buffer);
  return st;
}

// The check runs before the conversion because qo_str_to_datetime reports nothing: it makes some
// value of whatever fields it finds.
Status16 get_datetime(Status16 (*getter)(Handle16, int, std::string&, int&), Handle16 stmt, int n, DateTime& out,
                      int& null_flag) {
  std::string& buffer = date_buffer();
  Status16 st = getter(stmt, n, buffer, null_flag);
  if (st == kOk && !data::is_readable_datetime_text(buffer)) {
    out = DateTime();
    return report(stmt, "datetime", rtrim(buffer));
  }
  out = qo_str_to_datetime(buffer);
  return st;
}

void put2(char* p, int v) {
  // Only the last two decimal digits of `v` are kept, so the result is two characters even for a
  // larger number.
  p[0] = static_cast<char>('0' + v / 10 % 10);
  p[1] = static_cast<char>('0' + v % 10);
}

// Fills exactly ten characters and adds no terminating NUL; 2024 is written as 20 and 24.
void put_date(char* p, int y, int m, int d) {
  put2(p, y / 100);
  put2(p + 2, y % 100);
  p[4] = '-';
  put2(p + 5, m);
  p[7] = '-';
  put2(p + 8, d);
}

void put_time(char* p, int h, int m, int s) {
  put2(p, h);
  p[2] = ':';
  put2(p + 3, m);
  p[5] = ':';
  put2(p + 6, s);
}

}  // namespace

Status16 QO_DB_SetDate(Handle16 stmt, int parm, Date value, int null_flag) {
  return QO_DB_SetStr(stmt, parm, qo_date_to_Str(value), 10, null_flag);
}

Status16 QO_DB_SetDateTime(Handle16 stmt, int parm, DateTime value, int null_flag) {
  return QO_DB_SetStr(stmt, parm, qo_datetime_to_Str(value), 19, null_flag);
}

Status16 QO_DB_GetColDate(Handle16 stmt, int col, Date& out, int& null_flag) {
  return get_date(&QO_DB_GetColStr, stmt, col, out, null_flag);
}
Status16 QO_DB_GetParmDate(Handle16 stmt, int parm, Date& out, int& null_flag) {
  return get_date(&QO_DB_GetParmStr, stmt, parm, out, null_flag);
}
Status16 QO_DB_GetColDateTime(Handle16 stmt, int col, DateTime& out, int& null_flag) {
  return get_datetime(&QO_DB_GetColStr, stmt, col, out, null_flag);
}
Status16 QO_DB_GetParmDateTime(Handle16 stmt, int parm, DateTime& out, int& null_flag) {
  return get_datetime(&QO_DB_GetParmStr, stmt, parm, out, null_flag);
}

Status16 QO_DB_GetColSingle(Handle16 stmt, int col, double& value, int& length) {
  return QO_DB_GetColDouble(stmt, col, value, length);
}
Status16 QO_DB_GetParmSingle(Handle16 stmt, int parm, double& value, int& length) {
  return QO_DB_GetParmDouble(stmt, parm, value, length);
}

// `out` is written only when the statement is defined; otherwise the caller's handle stays as it
// was.
bool QO_DB_StmtIsDef(Handle16 conn, std::string_view stmt_name, Handle16& out) {
  Handle16 h = kNoHandle;
  if (dblib::QO_DB_StmtIsDef(conn, stmt_name, h) != 0) {
    out = h;
    return true;
  }
  return false;
}

bool QO_DB_StmtIsBound(Handle16 stmt) { return dblib::QO_DB_StmtIsBound(stmt) != 0; }

Status16 QO_DB_SetClosable(Handle16 stmt) {
  // A negative handle counts as nothing to do, not as an error.
  if (stmt < 0) return kOk;
  return dblib::QO_DB_SetClosable(stmt);
}

std::string qo_date_to_Str(Date d) {
  if (d.empty() || d.is_min()) return "0001-01-01";
  char b[10];
  put_date(b, d.year(), d.month(), d.day());
  return std::string(b, 10);
}

std::string qo_datetime_to_Str(DateTime t) {
  if (t.empty() || t.is_min()) return "0001-01-01 00:00:00";
  char b[19];
  const Date d = t.date();
  // A time on the minimum date keeps its time: the date part goes out as 0001-01-01, and
  // qo_str_to_datetime turns it back into the minimum date with that time.
  if (d.is_min()) put_date(b, 1, 1, 1);
  else put_date(b, d.year(), d.month(), d.day());
  b[10] = ' ';
  put_time(b + 11, t.hour(), t.minute(), t.second());
  return std::string(b, 19);
}

Date qo_str_to_date(std::string_view text) {
  int y, m, d;
  // The slower reading accepts blanks inside a field: "2024- 3- 9" gives 3 and 9. The getters are
  // stricter, since is_readable_date_text wants digits in both places.
  if (!fast_date_fields(text, y, m, d)) {
    if (blank_or_nul(text)) return Date();
    y = val_field(text, 1, 4);
    m = val_field(text, 6, 2);
    d = val_field(text, 9, 2);
  }
  if (y < 100) return Date();
  return Date::ymd(y, m, d);
}

DateTime qo_str_to_datetime(std::string_view text) {
  int y, mo, d, h, mi, s;
  if (!fast_datetime_fields(text, y, mo, d, h, mi, s)) {
    if (blank_or_nul(text)) return DateTime();
    y = val_field(text, 1, 4);
    mo = val_field(text, 6, 2);
    d = val_field(text, 9, 2);
    h = val_field(text, 12, 2);
    mi = val_field(text, 15, 2);
    s = val_field(text, 18, 2);
  }
  if (y < 100) {
    // Midnight in a year below 100 is "no datetime", but "0001-01-01 08:30:00" is a time without a
    // date and must keep its 08:30.
    if (h == 0 && mi == 0 && s == 0) return DateTime();
    return DateTime::of(Date::min(), h, mi, s);
  }
  // A missing or zero month or day becomes 1, so "2024" reads as 2024-01-01 00:00:00.
  // qo_str_to_date makes no such correction.
  if (mo == 0) mo = 1;
  if (d == 0) d = 1;
  return DateTime::of(Date::ymd(y, mo, d), h, mi, s);
}

bool qo_is_mindate(Date d) { return d.is_min(); }
bool qo_is_mindatetime(DateTime t) { return t.is_min(); }

std::string qo_str_fill(double number, int width) { return replace_all(str_fixed(number, width, 0), " ", "0"); }

std::string qo_lvchar_to_char(std::string_view text) {
  const std::size_t nul = text.find('\0');
  return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

namespace data {

// The strict form: exactly ten characters with both hyphens and a day that exists, so 2023-02-29
// fails. The length is tested first because the indexing after it relies on it.
bool is_db_date_text(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !digits(t, 1, 4) || !digits(t, 6, 2) || !digits(t, 9, 2))
    return false;
  const int y = val_field(t, 1, 4), m = val_field(t, 6, 2), d = val_field(t, 9, 2);
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  return d <= days_in_month(y, m);
}

bool is_db_datetime_text(std::string_view t) {
  if (t.size() != 19 || t[10] != ' ' || t[13] != ':' || t[16] != ':') return false;
  if (!is_db_date_text(t.substr(0, 10)) || !digits(t, 12, 2) || !digits(t, 15, 2) || !digits(t, 18, 2)) return false;
  return valid_time(val_field(t, 12, 2), val_field(t, 15, 2), val_field(t, 18, 2));
}

// The lenient form used by the getters. Blank text passes, and so does a year below 100 whatever
// follows it, since both read as an empty date.
bool is_readable_date_text(std::string_view t) {
  if (blank_or_nul(t)) return true;
  if (!digits(t, 1, 4)) return false;
  if (val_field(t, 1, 4) < 100) return true;
  return digits(t, 6, 2) && digits(t, 9, 2) && !qo_str_to_date(t).empty();
}

bool is_readable_datetime_text(std::string_view t) {
  if (blank_or_nul(t)) return true;
  // Only the first 19 characters count; a fraction of seconds may follow.
  std::string_view head = t.substr(0, std::min<std::size_t>(t.size(), 19));
  std::string_view rest = t.substr(head.size());
  // `rest` cannot be empty when front() is reached, because blank_or_nul is true for empty text.
  if (!blank_or_nul(rest) && rest.front() != '.') return false;
  // Trailing blanks are cut so that a date padded to 19 characters counts as having no time;
  // otherwise its blank hour would fail the digit test.
  std::string_view trimmed = head;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\0')) trimmed.remove_suffix(1);
  if (!digits(head, 1, 4) || !time_fields_ok(trimmed)) return false;
  const int y = val_field(head, 1, 4);
  const int h = val_field(head, 12, 2), mi = val_field(head, 15, 2), s = val_field(head, 18, 2);
  if (!valid_time(h, mi, s)) return false;
  if (y < 100) return true;
  return digits(head, 6, 2) && digits(head, 9, 2) && !qo_str_to_datetime(head).empty();
}

}  // namespace data
}  // namespace vt

/*
 * Brings data from legacy files and tables into the run time: clock punches, hours to settle,
 * payroll hours, format tables and the index programs named in xtabind. Paths with a drive letter
 * go through legacy_file; text is cut by data_lines and then by fixed columns or commas, with
 * literal_number and literal_value turning the pieces into values. LocalTable opens local tables
 * and closes what it opened. Problems go to the log, a message box or both. xconnect stores the
 * connection in xhandler, where legacy_handle finds it for xzapvmes and xdisconn.
 */
#include "vt/components/legacy.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "vt/components/legacypaths.h"
#include "vt/components/treeview.h"
#include "vt/context.h"
#include "vt/data/odbc.h"
#include "vt/data/passthrough.h"
#include "vt/datetext.h"
#include "vt/forms/runtime.h"
#include "vt/kernel/containers.h"
#include "vt/kernel/files.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/log.h"
#include "vt/messages/messages.h"
#include "vt/registry.h"
#include "vt/settings.h"
#include "vt/ui.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

void box(const std::string& text, int type = 0, const std::string& title = "KEL") {
  (void)ui::current().message_box(ui::MessageBox::from_type(text, type, title));
}

void fail(const std::string& text) {
  log::warn("legacy: " + text);
  box(text, 16);
}

}  // namespace

// Cuts at each line feed and drops one carriage return before it, so "a\r\nb" gives "a" and "b".
// Empty lines inside the text are kept, and parse_format_tables relies on that to find the end of
// a table.
std::vector<std::string> data_lines(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty() && cur.back() == '\r') cur.pop_back();
  // A last line without its end, but not the end-of-file mark of old editors.
  if (!cur.empty() && cur != "\x1A") out.push_back(cur);
  return out;
}

namespace {

// Characters `from` to `to` (1-based, included) of a line; blanks beyond it.
std::string cols(const std::string& line, std::size_t from, std::size_t to) {
  std::string s;
  // Padding short lines lets callers cut fixed columns without a length check: columns 3 to 5 of
  // "abcd" are "cd" and a blank.
  for (std::size_t i = from; i <= to; ++i) s += i <= line.size() ? line[i - 1] : ' ';
  return s;
}

// Whether the text holds a digit at all (VAL of blanks is 0, but a date
// made of blanks is no date).
bool has_digits(std::string_view s) {
  for (char c : s)
    if (is_digit(c)) return true;
  return false;
}

std::string drive_path(std::string_view drive, std::string_view rest) {
  const std::string d = alltrim(drive);
  // Just the first character of the drive counts, so "C" and "C:" give the same path. With no
  // drive the letter is a blank, which legacy_file cannot map, and the caller sees a missing file.
  return std::string(1, d.empty() ? ' ' : d[0]) + ":" + std::string(rest);
}

// A local table of the legacy folder, opened here (and closed when this
// goes) or found open already.
class LocalTable {
 public:
  // With reuse, a cursor already open under this name is shared and left open afterwards. Without
  // it the table is opened anew under an empty alias, apart from the caller's own opening. On
  // failure cursor() stays null and error() holds the text, so callers must check before use.
  LocalTable(std::string_view name, lt::OpenMode mode, bool reuse = true) {
    lt::Session& s = lt::session();
    if (reuse && lt::Session::valid_alias(name)) {
      if (lt::Cursor* c = s.cursor(name)) {
        cursor_ = c;
        return;
      }
    }
    auto path = find_nocase(legacy_folder(), std::string(name) + ".dbf");
    if (!path) {
      error_ = "No existe la tabla " + std::string(name) + " en " + legacy_folder();
      return;
    }
    lt::SelectionGuard keep;
    const int area = s.select_free();
    auto c = s.open_dbf(*path, reuse ? name : "", mode, area);
    if (!c) {
      error_ = "No se pudo abrir " + *path + ": " + c.error().message;
      return;
    }
    cursor_ = *c;
    opened_ = true;
  }
  // The outcome is dropped here, so code that writes calls close() itself to learn of a failed
  // write-back.
  ~LocalTable() { (void)close(); }
  LocalTable(const LocalTable&) = delete;
  LocalTable& operator=(const LocalTable&) = delete;

  lt::Cursor* cursor() const { return cursor_; }
  const std::string& error() const { return error_; }
  // Closes it when opened here; the write-back's failure, if any.
  Outcome close() {
    if (!opened_ || !cursor_) return {};
    // The area is read before the pointer is cleared; clearing both fields makes a second close,
    // such as the destructor's, do nothing.
    const int area = cursor_->area();
    cursor_ = nullptr;
    opened_ = false;
    return lt::session().close(area);
  }

 private:
  lt::Cursor* cursor_ = nullptr;
  bool opened_ = false;
  std::string error_;
};

// The program named in xtabind for the table (nullopt when none).
std::optional<std::string> index_program(lt::Cursor& xtabind, std::string_view table) {
  const std::string name = alltrim(table);
  // An empty name would be a prefix of each row, so it is refused first.
  if (name.empty()) return std::nullopt;
  const int fox = xtabind.field_index("foxname");
  const int qo = xtabind.field_index("qoname");
  if (fox < 0 || qo < 0) {
    fail("La tabla xtabind no tiene los campos foxname y qoname");
    return std::nullopt;
  }
  std::optional<std::string> found;
  auto walked = xtabind.scan([&](const lt::RecordView& r) {
    const std::string f = (*r.values)[static_cast<std::size_t>(fox)].text();
    // The wanted name needs to match just the start of foxname, in any letter case: "ab" is met by
    // "AB" and also by "ABC", whichever row comes first.
    if (f.size() >= name.size() && iequals(std::string_view(f).substr(0, name.size()), name)) {
      found = alltrim((*r.values)[static_cast<std::size_t>(qo)].text());
      return false;
    }
    return true;
  });
  if (!walked) fail("No se pudo leer xtabind: " + walked.error().message);
  return found;
}

// Runs a reorganisation program by name with the argument false.
void run_program(const std::string& program) {
  Args args{Value(false)};
  auto r = handlers().call(program, args);
  if (!r) qo_errmw(Value(r.error().message));
}

int legacy_handle() {
  auto v = rt().get_var("xhandler");
  return v && v->is_number() ? static_cast<int>(v->number()) : -1;
}

}  // namespace

// ---- Literals ----------------------------------------------------------------------

double literal_number(std::string_view t) {
  // Reads the longest number at the start and ignores what follows: "12.5abc" gives 12.5, and text
  // with no digits gives 0. The accepted characters are gathered by hand, so strtod never sees
  // forms such as "inf" or "0x10".
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  std::string s;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) s += t[i++];
  bool digits = false;
  while (i < t.size() && is_digit(t[i])) {
    s += t[i++];
    digits = true;
  }
  if (i < t.size() && t[i] == '.') {
    s += t[i++];
    while (i < t.size() && is_digit(t[i])) {
      s += t[i++];
      digits = true;
    }
  }
  if (!digits) return 0;
  if (i + 1 < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    std::string e = "e";
    if (j < t.size() && (t[j] == '-' || t[j] == '+')) e += t[j++];
    bool ed = false;
    while (j < t.size() && is_digit(t[j])) {
      e += t[j++];
      ed = true;
    }
    // The exponent joins only when it has digits: "3e" and "3e+" give 3.
    if (ed) s += e;
  }
  const double v = std::strtod(s.c_str(), nullptr);
  // A value too large, such as 1e999, becomes infinite in strtod and is returned as 0.
  return std::isfinite(v) ? v : 0;
}

Value literal_value(std::string_view text) {
  const std::string t = alltrim(text);
  if (t.size() >= 2) {
    const char a = t.front(), b = t.back();
    if ((a == '"' && b == '"') || (a == '\'' && b == '\'') || (a == '[' && b == ']'))
      return Value(t.substr(1, t.size() - 2));
  }
  const std::string u = upper(t);
  if (u == ".T." || u == ".Y.") return Value(true);
  if (u == ".F." || u == ".N.") return Value(false);
  // A number only when the whole field is one.
  std::size_t i = 0;
  // A sign, digits and one point at most: "-12." is a number, while "1.2.3", "1e5" and "." stay
  // text.
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  bool digits = false, ok = i < t.size();
  for (bool point = false; i < t.size(); ++i) {
    if (is_digit(t[i])) digits = true;
    else if (t[i] == '.' && !point) point = true;
    else {
      ok = false;
      break;
    }
  }
  if (ok && digits) return Value(literal_number(t));
  if (!t.empty()) log::debug("legacy: field taken as text: " + t);
  return Value(t);
}

// ---- Indexes --------------------------------------------------------------------------

void xIndex(std::string_view table) {
  if (!isdbf()) return;
  const std::string name = alltrim(table);
  // With the table already open nothing is run. Past this point it is not open under this name, so
  // the closing at the end cannot take away a caller's opening.
  if (lt::Session::valid_alias(name) && lt::session().used(name)) return;
  std::optional<std::string> program;
  {
    // The block closes xtabind before the program runs, so the program does not find this opening
    // in its way.
    LocalTable xtabind("xtabind", lt::OpenMode::ReadOnly, false);
    if (!xtabind.cursor()) {
      fail(xtabind.error());
      return;
    }
    program = index_program(*xtabind.cursor(), name);
  }
  if (!program) return;
  auto& fs = forms::forms_state();
  const bool echo = fs.echo;
  // Echo is off while the program runs and put back at the end; there is no return between the
  // two.
  fs.echo = false;
  qoauxwin("SET");
  run_program(*program);
  qoauxwin("");
  if (lt::Session::valid_alias(name) && lt::session().used(name)) {
    if (auto c = lt::session().close(name); !c) fail("No se pudo cerrar " + name + ": " + c.error().message);
  }
  fs.echo = echo;
}

void xPaIndex(std::string_view table) {
  if (!isdbf()) return;
  const std::string name = alltrim(table);
  // Declared before xtabind and so destroyed after it: the selection guard ends when the table is
  // already closed.
  lt::SelectionGuard keep;
  LocalTable xtabind("xtabind", lt::OpenMode::ReadOnly, false);
  if (!xtabind.cursor()) {
    fail(xtabind.error());
    return;
  }
  auto program = index_program(*xtabind.cursor(), name);
  if (program) {
    // An open table is selected first so the program works on it; unlike xIndex, this one does not
    // skip a table in use.
    if (lt::Session::valid_alias(name) && lt::session().used(name)) (void)lt::session().select(name);
    run_program(*program);
    lt::session().select(xtabind.cursor()->area());
  }
}

// ---- Clock punches ----------------------------------------------------------------------

std::vector<ClockPunch> parse_clock_punches(std::string_view text, const Date& from, const Date& to) {
  std::vector<ClockPunch> punches;
  for (const auto& line : data_lines(text)) {
    const std::string dd = cols(line, 6, 7), mm = cols(line, 8, 9), yy = cols(line, 10, 11);
    if (!has_digits(dd) || !has_digits(mm) || !has_digits(yy)) continue;
    const int year = expand_two_digit_year(static_cast<int>(literal_number(yy)), rt().set);
    const Date d = Date::ymd(year, static_cast<int>(literal_number(mm)), static_cast<int>(literal_number(dd)));
    if (d.empty() || d < from || d > to) continue;
    // Hours and minutes are joined as hh.mm, not as a fraction of an hour: columns 12 to 24
    // holding "1083000420007" give key "1", time 8.30, person 42 and authorization 7.
    punches.push_back({d, cols(line, 12, 12),
                       literal_number(cols(line, 13, 14)) + literal_number(cols(line, 15, 16)) / 100,
                       literal_number(cols(line, 17, 20)), literal_number(cols(line, 21, 24))});
  }
  return punches;
}

void xRImport(const Date& from, const Date& to, std::string_view drive) {
  const std::string stored = drive_path(drive, "\\synel\\comm\\sintdata.trn");
  auto path = legacy_file(stored);
  if (!path) {
    log::info("legacy: no clock file " + stored);
    return;
  }
  std::string content;
  if (!ReadStringfromFile(*path, content)) {
    fail("No se pudo leer " + *path);
    return;
  }
  // All lines go to xstr24, while reloj gets just the punches within the dates, so the text is cut
  // for both uses before a table is opened.
  const std::vector<std::string> lines = data_lines(content);
  const std::vector<ClockPunch> punches = parse_clock_punches(content, from, to);
  // The file is read: now the tables, both or neither.
  LocalTable raw("xstr24", lt::OpenMode::ReadWrite);
  LocalTable reloj("reloj", lt::OpenMode::ReadWrite);
  for (const LocalTable* t : {&raw, &reloj})
    if (!t->cursor()) {
      fail(t->error());
      return;
    }
  lt::Cursor& rc = *raw.cursor();
  lt::Cursor& pc = *reloj.cursor();
  const int f_line = rc.field_index("string24");
  const int f_day = pc.field_index("xreldia"), f_key = pc.field_index("xreltecla"), f_time = pc.field_index("xrelhora"),
            f_person = pc.field_index("xrelpers"), f_auth = pc.field_index("xrelauto");
  // Checked before the first zap, so a table of the wrong shape is not emptied.
  if (f_line < 0 || f_day < 0 || f_key < 0 || f_time < 0 || f_person < 0 || f_auth < 0) {
    fail("Las tablas xstr24 y reloj no tienen los campos esperados");
    return;
  }
  auto put = [](lt::Cursor& c, const std::vector<std::pair<int, Value>>& fields) -> Outcome {
    std::vector<Value> row(static_cast<std::size_t>(c.field_count()));
    for (int i = 0; i < c.field_count(); ++i) row[static_cast<std::size_t>(i)] = lt::blank_value(c.structure()[i]);
    for (const auto& [i, v] : fields) row[static_cast<std::size_t>(i)] = v;
    return c.append(row);
  };
  // The variable o carries the state through the steps: after the first failure the remaining
  // loops and the second zap are passed over, and one message is shown at the end.
  Outcome o = rc.zap();
  for (std::size_t i = 0; o && i < lines.size(); ++i) o = put(rc, {{f_line, Value(lines[i].substr(0, 24))}});
  if (o) o = pc.zap();
  for (std::size_t i = 0; o && i < punches.size(); ++i) {
    const ClockPunch& p = punches[i];
    o = put(pc, {{f_day, Value(p.day)},
                 {f_key, Value(p.key)},
                 {f_time, Value(p.time)},
                 {f_person, Value(p.person)},
                 {f_auth, Value(p.authorization)}});
  }
  if (!o) {
    fail("No se pudo importar " + *path + ": " + o.error().message);
    return;
  }
  // Closed by hand to report a failed write-back, which the destructor would drop. A table that
  // was open before the call stays open.
  for (LocalTable* t : {&raw, &reloj})
    if (auto c = t->close(); !c) fail(c.error().message);
}

// ---- Hours to settle, payroll hours -------------------------------------------------------

void xintrlj(const Date& date, double person_from, double person_to, std::string_view drive,
             std::shared_ptr<array>& out, int& count, int& error) {
  std::string shown;
  auto path = legacy_file(drive_path(drive, "\\hliq.txt"), &shown);
  std::string content;
  if (!path || !ReadStringfromFile(*path, content)) {
    box("No existe el archivo " + shown, 64);
    error = 1;
    return;
  }
  error = 0;
  count = 0;
  out = xarray(500, 4);
  for (const auto& line : data_lines(content)) {
    // A line with no number in columns 1 to 6 reads as person 0 and is kept only when the range
    // takes in 0. The last two values come from columns 7-9 and 10-18.
    const double person = literal_number(cols(line, 1, 6));
    if (person < person_from || person > person_to) continue;
    (void)out->assign(++count, {Value(date), Value(person), Value(literal_number(cols(line, 7, 9))),
                                Value(literal_number(cols(line, 10, 18)))});
  }
}

void xIntHRl(const Date& from, const Date& to, double person_from, double person_to, std::string_view drive,
             std::shared_ptr<array>& out, int& count, int& error) {
  auto path = legacy_file(drive_path(drive, "BertR.dbf"));
  if (!path) {
    error = 1;
    return;
  }
  lt::Session& s = lt::session();
  lt::SelectionGuard keep;
  auto opened = s.open_dbf(*path, "", lt::OpenMode::ReadOnly, s.select_free());
  if (!opened) {
    log::warn("legacy: " + *path + ": " + opened.error().message);
    error = 1;
    return;
  }
  lt::Cursor& c = **opened;
  const int f_date = c.field_index("fchdesde"), f_num = c.field_index("numero"), f_h4 = c.field_index("h_4"),
            f_h5 = c.field_index("h_5");
  if (f_date < 0 || f_num < 0 || f_h4 < 0 || f_h5 < 0) {
    log::warn("legacy: " + *path + " lacks fchdesde, numero, h_4 or h_5");
    (void)s.close(c.area());
    error = 1;
    return;
  }
  error = 0;
  count = 0;
  out = xarray(500, 4);
  auto walked = c.scan([&](const lt::RecordView& r) {
    const auto& v = *r.values;
    const Date d = v[static_cast<std::size_t>(f_date)].date();
    const Value& num = v[static_cast<std::size_t>(f_num)];
    // The column may be numeric or text; both end as a whole number, so 1234.0 and "1234" compare
    // alike with the range.
    const double person = std::trunc(num.is_number() ? num.number() : literal_number(num.text()));
    if (d.empty() || d < from || d > to || person < person_from || person > person_to) return true;
    // One row can give two entries: h_4 = 8 and h_5 = 2 add code 4 with 8 hours and code 5 with 2.
    // Zero or negative hours add none.
    for (auto [code, field] : {std::pair{4, f_h4}, std::pair{5, f_h5}}) {
      const double h = v[static_cast<std::size_t>(field)].number();
      if (h > 0) (void)out->assign(++count, {Value(d), Value(person), Value(code), Value(h)});
    }
    return true;
  });
  if (!walked) log::warn("legacy: reading " + *path + ": " + walked.error().message);
  (void)s.close(c.area());
}

// ---- Month movements --------------------------------------------------------------------------

bool xzapvmes() {
  if (isdbf()) {
    LocalTable vmes("vmes", lt::OpenMode::ReadWrite);
    if (!vmes.cursor()) {
      fail(vmes.error());
      return false;
    }
    if (auto z = vmes.cursor()->zap(); !z) {
      fail("No se pudo vaciar vmes: " + z.error().message);
      return false;
    }
    // The emptied table counts as done only after it is written back, so a failed close also
    // returns false.
    if (auto c = vmes.close(); !c) {
      fail("No se pudo grabar vmes: " + c.error().message);
      return false;
    }
    return true;
  }
  if (sqlexec(legacy_handle(), "delete from vmes") < 0) {
    fail("No se pudo vaciar vmes: " + sql_last_error());
    return false;
  }
  return true;
}

// ---- Legacy connection --------------------------------------------------------------------------

int xconnect() {
  const Settings& st = settings();
  std::string cs;
  if (auto dsn = st.get("legacy.dsn"); dsn && !dsn->empty()) {
    cs = "DSN=" + odbc::quote_attribute(*dsn) + ";";
  } else if (auto drv = st.get("legacy.driver"); drv && !drv->empty()) {
    cs = "DRIVER={" + *drv + "};";
    if (auto opt = st.get("legacy.options"); opt && !opt->empty()) {
      cs += *opt;
      if (cs.back() != ';') cs += ';';
    }
  }
  // The handle is stored in xhandler on each path, so a failed attempt replaces an older one and
  // legacy_handle then gives a negative number.
  int h = -1;
  if (cs.empty()) {
    fail("No hay conexi\xF3n configurada (legacy.dsn o legacy.driver)");
  } else {
    if (auto user = st.get("legacy.user"); user && !user->empty()) cs += "UID=" + odbc::quote_attribute(*user) + ";";
    if (auto pw = st.get("legacy.password"); pw && !pw->empty()) cs += "PWD=" + odbc::quote_attribute(*pw) + ";";
    h = sqlstringconnect(cs);
    if (h < 0) fail("No se pudo conectar con la base de datos: " + sql_last_error());
  }
  (void)rt().set_var("xhandler", Value(h));
  return h;
}

void xdisconn() {
  const int h = legacy_handle();
  if (h > 0) (void)sqldisconnect(h);
}

// ---- Two-file import format ------------------------------------------------------------------------

namespace {

// base + ext, found whatever its letter case (nullopt: none).
std::optional<std::string> format_file(std::string_view base, std::string_view ext) {
  const std::string b(base);
  // A base such as "C:\fmt\x" goes through the drive settings; others start at the root or at the
  // current folder, and the false lets ".." climb.
  if (b.size() >= 2 && b[1] == ':') return legacy_file(b + std::string(ext));
  // Every part of the path, the folders too, whatever its letter case.
  const std::string p = b + std::string(ext);
  return !p.empty() && p[0] == '/' ? find_nocase("/", p.substr(1), false) : find_nocase(".", p, false);
}

// The text without its first and last characters.
std::string unquote(std::string_view s) { return s.size() >= 2 ? std::string(s.substr(1, s.size() - 2)) : ""; }

}  // namespace

void parse_format_tables(std::string_view field_text, std::string_view key_text, array& keys, array& fields) {
  // Key table: "key;text" lines, up to 99, until the first empty line.
  keys.copy(PlainArray(1, std::vector<Value>(2)));
  int nkeys = 0;
  for (const auto& line : data_lines(key_text)) {
    if (line.empty() || nkeys == 99) break;
    // Without a semicolon the whole line is the key and its text is empty; "A1;Total;x" gives "A1"
    // and "Total;x".
    const auto semi = line.find(';');
    ++nkeys;
    (void)keys.set(nkeys, 1, Value(line.substr(0, semi)));
    (void)keys.set(nkeys, 2, Value(semi == std::string::npos ? std::string() : line.substr(semi + 1)));
  }
  // Field table: four literal fields and the rest, up to 999 lines; a line
  // whose first field is "**" continues the row before it in column 7.
  fields.copy(PlainArray(1, std::vector<Value>(7)));
  int nfields = 0, nlines = 0;
  for (const auto& line : data_lines(field_text)) {
    if (line.empty() || nlines == 999) break;
    ++nlines;
    std::vector<std::string> part;
    std::size_t at = 0;
    // Only the first four commas cut: 1,2,"N",10,"a, b" gives four fields and leaves "a, b" whole
    // for column 5, where its quotes are taken off.
    for (int i = 0; i < 4; ++i) {
      const auto comma = line.find(',', at);
      if (comma == std::string::npos) break;
      part.push_back(line.substr(at, comma - at));
      at = comma + 1;
    }
    // Set before the push below, since a line with three commas also ends up with four parts but
    // has nothing for column 5.
    const bool full = part.size() == 4;
    // A short line: the text after its last comma is its last field.
    if (!full) part.push_back(line.substr(at));
    const std::string& first = part[0];
    const Value head = literal_value(first);
    // The mark must be quoted: a bare ** is an ordinary row.
    if (head.is_text() && head.text() == "**" && alltrim(first) != "**") {
      const auto comma = line.find(',');
      if (nfields == 0) {
        log::warn("legacy: format table: a \"**\" line before any row ignored");
        continue;
      }
      (void)fields.set(nfields, 7, Value(comma == std::string::npos ? std::string() : unquote(line.substr(comma + 1))));
      continue;
    }
    ++nfields;
    for (int i = 0; i < 4; ++i)
      (void)fields.set(
          nfields, i + 1,
          i < static_cast<int>(part.size()) ? literal_value(part[static_cast<std::size_t>(i)]) : Value(std::string()));
    (void)fields.set(nfields, 5, Value(full ? unquote(line.substr(at)) : std::string()));
    (void)fields.set(nfields, 6, Value(std::string()));
    (void)fields.set(nfields, 7, Value(std::string()));
  }
  // Each field row takes the text of its key.
  for (int k = 1; k <= nkeys; ++k) {
    // Both sides are compared as trimmed text, since literal_value may have made a number of the
    // field. When a key is repeated the last one wins.
    const std::string key = alltrim(keys.get(k, 1).text());
    for (int f = 1; f <= nfields; ++f)
      if (alltrim(value_as_text(fields.get(f, 1))) == key) (void)fields.set(f, 6, keys.get(k, 2));
  }
  (void)keys.set(nkeys + 1, 1, Value(0));
  (void)fields.set(nfields + 1, 1, Value(0));
  // The row after the last one holds 0 in column 1 and is not counted in the top set here.
  keys.set_tope(nkeys);
  fields.set_tope(nfields);
}

// The .TXT file holds the field table and the .CSV file the key table. Returns 1 when both were
// read; on a 0 the arrays are untouched, because parsing starts after all checks.
int xestruct(std::string_view base, array& keys, array& fields) {
  auto txt = format_file(base, ".TXT");
  if (!txt) {
    box("No se encontr\xF3 TXT");
    return 0;
  }
  auto csv = format_file(base, ".CSV");
  if (!csv) {
    box("No se encontr\xF3 CSV");
    return 0;
  }
  std::string field_text, key_text;
  if (!ReadStringfromFile(*txt, field_text) || !ReadStringfromFile(*csv, key_text)) {
    qo_msgw(Value("No se encontr\xF3 archivo de formato"));
    return 0;
  }
  if (field_text.empty() || key_text.empty()) {
    qo_msgw(Value("El archivo est\xE1\xA0vac\xEDo"));
    return 0;
  }
  parse_format_tables(field_text, key_text, keys, fields);
  return 1;
}

}  // namespace vt

/*
 * Turns a workbook or a text file into a stream of rows with typed values. open_source looks at
 * the file's content, not its extension, and returns a reader that is already open, so the caller
 * only has to call next until it gives false and then ask error whether the end was a real one.
 * Each reader brings its texts to Latin-1 and reports per row what was lost on the way. The two
 * workbook readers take the types from the cells, while the text reader leaves that decision to
 * text_field_value.
 */
#include "import_sources.h"

#include <freexl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common.h"
#include "vt/context.h"
#include "vt/datetext.h"
#include "vt/latin1.h"
#include "vt/office/errors.h"
#include "vt/workbook/cellref.h"
#include "vt/workbook/package_editor.h"
#include "vt/workbook/sheet_reader.h"

namespace vt::office::detail {

namespace {

// ---- .xlsx ------------------------------------------------------------------

class XlsxSource : public RowSource {
 public:
  wb::SheetReader reader;
  wb::SheetReader::Row row;  // kept, so that its cells are made once
  // The reader's count runs over the whole sheet, so the row's share is the difference from the
  // last total: 5 now after 3 before means 2 for this row.
  std::size_t lossy_seen = 0;

  bool next(SourceRow& out) override {
    if (!reader.next(row)) return false;
    out.number = row.number;
    out.cells.clear();
    out.lossy = int(reader.lossy_texts() - lossy_seen);
    lossy_seen = reader.lossy_texts();
    for (auto& c : row.cells) {
      switch (c.value.type) {
        case wb::CellType::Number:
          // A date cell is a serial number whose fraction is the time of day: 45292 becomes a date
          // and 45292.5 a datetime.
          if (!c.date) out.cells.emplace_back(c.col, Value(c.value.number));
          else if (c.value.number != std::floor(c.value.number))
            out.cells.emplace_back(c.col, Value(wb::serial_datetime(c.value.number)));
          else out.cells.emplace_back(c.col, Value(wb::serial_date(c.value.number)));
          break;
        case wb::CellType::Text:
        case wb::CellType::Error: out.cells.emplace_back(c.col, Value(std::move(c.value.text))); break;
        case wb::CellType::Boolean: out.cells.emplace_back(c.col, Value(c.value.boolean)); break;
        case wb::CellType::Empty: break;
      }
    }
    return true;
  }
  // An Ok status after next has given false means the sheet simply ended.
  std::optional<Error> error() const override {
    if (reader.status() == wb::Status::Ok) return std::nullopt;
    return Error{kErrWorkbook, std::string("the sheet is damaged: ") + wb::message(reader.status())};
  }
  const char* kind() const override { return "xlsx"; }
};

// ---- .xls ---------------------------------------------------------------------

class XlsSource : public RowSource {
 public:
  // Owned by this object: open_source fills it and the destructor closes it, also when opening
  // fails at a later step.
  const void* h = nullptr;
  unsigned rows = 0;
  unsigned short cols = 0;
  unsigned at = 0;
  std::optional<Error> err;

  ~XlsSource() override {
    if (h) freexl_close(h);
  }
  // Passes over rows without values in a loop, so the numbers handed out can have gaps. Rows and
  // columns count from 0 in FreeXL and from 1 in SourceRow.
  bool next(SourceRow& out) override {
    while (at < rows) {
      const unsigned r = at++;
      out.number = int(r) + 1;
      out.cells.clear();
      out.lossy = 0;
      for (unsigned short c = 0; c < cols && c < 256; ++c) {
        FreeXL_CellValue cv;
        if (freexl_get_cell_value(h, r, c, &cv) != FREEXL_OK) {
          err = Error{kErrWorkbook, "cell " + wb::cell_ref(int(r) + 1, c + 1) + " cannot be read"};
          // One unreadable cell ends the reading, and the cells already gathered for that row are
          // not delivered, since the caller gets false.
          return false;
        }
        Value v;
        switch (cv.type) {
          case FREEXL_CELL_INT: v = Value(cv.value.int_value); break;
          case FREEXL_CELL_DOUBLE: v = Value(cv.value.double_value); break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
          // A time of day without a date arrives as text and stays text.
          case FREEXL_CELL_TIME: {
            const std::string_view u = cv.value.text_value ? cv.value.text_value : "";
            // The exact conversion is tried first; the lossy one is used, and counted, only when
            // it fails.
            if (auto l = utf8_to_latin1(u)) v = Value(*l);
            else {
              ++out.lossy;
              v = Value(utf8_to_latin1_lossy(u));
            }
            break;
          }
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME: {
            int Y = 0, M = 0, D = 0, hh = 0, mm = 0, ss = 0;
            // FreeXL hands dates over as text. "2024-03-05" fills 3 fields and "2024-03-05
            // 14:30:00" fills 6; a text with too few leaves v null, and the cell is dropped below.
            const int n = std::sscanf(cv.value.text_value ? cv.value.text_value : "", "%d-%d-%d %d:%d:%d", &Y, &M, &D,
                                      &hh, &mm, &ss);
            if (cv.type == FREEXL_CELL_DATE && n >= 3) v = Value(Date::ymd(Y, M, D));
            else if (n >= 6) v = Value(DateTime::of(Y, M, D, hh, mm, ss));
            break;
          }
          // This continues the loop over the columns, so a cell of another type leaves no entry.
          default: continue;
        }
        if (v.is_null() || (v.is_text() && v.text().empty())) continue;
        out.cells.emplace_back(c + 1, std::move(v));
      }
      if (!out.cells.empty()) return true;
    }
    return false;
  }
  std::optional<Error> error() const override { return err; }
  const char* kind() const override { return "xls"; }
};

// ---- tab-delimited text ---------------------------------------------------------

class TextSource : public RowSource {
 public:
  std::FILE* f = nullptr;
  int line = 0;
  std::optional<Error> err;

  ~TextSource() override {
    if (f) std::fclose(f);
  }
  // One record: fields split at tabs, a field in double quotes may hold
  // tabs and line ends ("" is a quote).
  bool record(std::vector<std::pair<std::string, bool>>& fields) {
    fields.clear();
    // Only an end of file before the first character means there is no record, so a last line
    // without a line end is still delivered.
    int ch = std::fgetc(f);
    if (ch == EOF) return false;
    std::string cur;
    bool quoted = false, in_quotes = false, any = true;
    while (any) {
      if (ch == EOF) break;
      if (in_quotes) {
        if (ch == '"') {
          // A quote inside quotes needs one character of lookahead: "a""b" gives a"b. If another
          // character follows, the field's quotes are closed and that character goes round the
          // loop again as an ordinary one, which lets it be a tab or a line end.
          int nx = std::fgetc(f);
          if (nx == '"') cur += '"';
          else {
            in_quotes = false;
            ch = nx;
            continue;
          }
        } else {
          if (ch == '\n') ++line;
          cur += char(ch);
        }
      } else if (ch == '"' && cur.empty() && !quoted) {
        in_quotes = quoted = true;
      } else if (ch == '\t') {
        fields.emplace_back(std::move(cur), quoted);
        cur.clear();
        quoted = false;
      } else if (ch == '\n' || ch == '\r') {
        if (ch == '\r') {
          // CR LF, a lone CR and a lone LF each end a record. The character after a lone CR
          // belongs to the next record and is put back.
          int nx = std::fgetc(f);
          if (nx != '\n' && nx != EOF) std::ungetc(nx, f);
        }
        break;
      } else {
        cur += char(ch);
      }
      ch = std::fgetc(f);
    }
    // The last field has no tab after it and is added here, so an empty line gives one empty
    // field, which next then discards.
    fields.emplace_back(std::move(cur), quoted);
    ++line;
    return true;
  }
  bool next(SourceRow& out) override {
    std::vector<std::pair<std::string, bool>> fields;
    while (record(fields)) {
      out.number = line;
      out.cells.clear();
      out.lossy = 0;
      for (std::size_t i = 0; i < fields.size() && i < 256; ++i) {
        // The count in out.lossy adds up over the fields of the row.
        const std::string text = cp1252_to_latin1(fields[i].first, &out.lossy);
        Value v = text_field_value(text, fields[i].second);
        if (v.is_text() && v.text().empty()) continue;
        out.cells.emplace_back(int(i) + 1, std::move(v));
      }
      if (!out.cells.empty()) return true;
    }
    // fgetc returns EOF both at the end and on a failed read; ferror tells them apart.
    if (std::ferror(f)) err = Error{kErrWorkbook, "the file could not be read to its end"};
    return false;
  }
  std::optional<Error> error() const override { return err; }
  const char* kind() const override { return "text"; }
};

bool all_digits(std::string_view s) {
  // An empty part is refused, so "1//24" is not taken for a date.
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

}  // namespace

// The result can be longer than the input, as byte 0x80 becomes the three letters "EUR". The
// caller may pass null for lossy when the count is not wanted.
std::string cp1252_to_latin1(std::string_view s, int* lossy) {
  // 0x80..0x9F of Windows-1252 ("" where Latin-1 has no spelling).
  static const char* const k[32] = {"EUR", "",   ",", "f",  "\"", "...", "+",  "+", "^",  "%.", "S",
                                    "<",   "OE", "",  "Z",  "",   "",    "'",  "'", "\"", "\"", "*",
                                    "-",   "-",  "~", "TM", "s",  ">",   "oe", "",  "z",  "Y"};
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // char may be signed, and bytes from 0x80 up would then compare as negative numbers.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80 || u > 0x9F) {
      out += c;
      continue;
    }
    const char* r = k[u - 0x80];
    if (*r) {
      out += r;
    } else {
      out += '?';
      if (lossy) ++*lossy;
    }
  }
  return out;
}

// Tries a number first, then a date, and falls back to text. The trials use the trimmed field, but
// the text returned is the raw one with its blanks.
Value text_field_value(const std::string& raw, bool quoted) {
  if (quoted) return Value(raw);
  const std::string t = alltrim(raw);
  if (t.empty()) return Value(std::string());
  const RuntimeSettings& set = rt().set;
  // A number: a sign, digits, one decimal point.
  {
    std::size_t i = 0;
    if (t[0] == '-' || t[0] == '+') ++i;
    std::string num = t.substr(0, i);
    // A lone sign is refused here. With "," as the run time's point, "-12,5" is rebuilt as "-12.5"
    // and read as a number, while "1.234,5" has two separators and goes on as text.
    bool digits = false, dot = false, ok = i < t.size();
    for (; i < t.size() && ok; ++i) {
      if (is_digit(t[i])) {
        num += t[i];
        digits = true;
      } else if (!dot && (t[i] == set.point || t[i] == '.')) {
        num += '.';
        dot = true;
      } else {
        ok = false;
      }
    }
    if (ok && digits) return Value(std::strtod(num.c_str(), nullptr));
  }
  // A day/month/year date, with a time after a blank.
  const std::size_t blank = t.find(' ');
  const std::string day = t.substr(0, blank);
  std::vector<std::string> parts;
  std::size_t p = 0;
  while (true) {
    const std::size_t q = day.find('/', p);
    parts.push_back(day.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) break;
    p = q + 1;
  }
  // The limits on length also keep atoi in range. "5/3/2024" passes and is read as 5 March.
  if (parts.size() == 3 && all_digits(parts[0]) && all_digits(parts[1]) && all_digits(parts[2]) &&
      parts[0].size() <= 2 && parts[1].size() <= 2 && (parts[2].size() == 2 || parts[2].size() == 4)) {
    int y = std::atoi(parts[2].c_str());
    if (parts[2].size() == 2) y = expand_two_digit_year(y, set);
    const Date d = Date::ymd(y, std::atoi(parts[1].c_str()), std::atoi(parts[0].c_str()));
    if (!d.empty()) {
      if (blank == std::string::npos) return Value(d);
      int hh = 0, mm = 0, ss = 0;
      char extra = 0;
      // The extra character catches a tail: "14:30" reads 2 items and "14:30:15" reads 3, but
      // "14:30:15x" reads 4 and the field stays text.
      const int n = std::sscanf(t.c_str() + blank + 1, "%d:%d:%d%c", &hh, &mm, &ss, &extra);
      if (n == 2 || n == 3) {
        const DateTime dt = DateTime::of(d, hh, mm, ss);
        if (!dt.empty()) return Value(dt);
      }
    }
  }
  return Value(raw);
}

Result<std::unique_ptr<RowSource>> open_source(const std::string& path) {
  switch (wb::sniff_file(path)) {
    case wb::FileKind::Missing: return Error{kErrNoFile, "File does not exist"};
    case wb::FileKind::Zip: {
      auto s = std::make_unique<XlsxSource>();
      std::string why;
      if (wb::Status st = s->reader.open(path, 0, &why); !wb::ok(st)) {
        if (st == wb::Status::NotAWorkbook)
          return Error{kErrFormat, "it is a zip package but not a workbook that can be read (a binary workbook?)"};
        return Error{kErrWorkbook, std::string(wb::message(st)) + (why.empty() ? "" : " (" + why + ")")};
      }
      return std::unique_ptr<RowSource>(std::move(s));
    }
    case wb::FileKind::Compound: {
      auto s = std::make_unique<XlsSource>();
      const int rc = freexl_open(path.c_str(), &s->h);
      if (rc != FREEXL_OK)
        return Error{kErrFormat,
                     "it is a compound document but not a workbook that can be read (an encrypted "
                     "workbook, or not a spreadsheet)"};
      unsigned int info = 0;
      // Asked before a sheet is selected, so that a protected workbook gets its own message.
      if (freexl_get_info(s->h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info != FREEXL_BIFF_PLAIN)
        return Error{kErrFormat, "the workbook is protected by a password"};
      // The selected sheet is the one that the dimensions and the later cell reads refer to, so
      // this call comes first.
      if (freexl_select_active_worksheet(s->h, 0) != FREEXL_OK ||
          freexl_worksheet_dimensions(s->h, &s->rows, &s->cols) != FREEXL_OK)
        return Error{kErrFormat, "the workbook has no sheet that can be read"};
      return std::unique_ptr<RowSource>(std::move(s));
    }
    case wb::FileKind::Other: break;
  }
  auto s = std::make_unique<TextSource>();
  // Whatever is neither a zip package nor a compound document is read as tab-delimited text, even
  // when named .xls. Binary mode lets record see the line ends as they are.
  s->f = std::fopen(path.c_str(), "rb");
  if (!s->f) return Error{kErrWorkbook, "the file cannot be read"};
  return std::unique_ptr<RowSource>(std::move(s));
}

}  // namespace vt::office::detail

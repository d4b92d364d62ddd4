/*
 * Writes the selected fields of the work cursor in the form a format code asks for: text, DBF, a
 * legacy sheet, a printed listing or a window on screen. xexport normalizes the code, finds the
 * cursor, resolves the field names to indexes and hands both to the writer for that code; "MSE"
 * leaves for toExcel before the indexes are needed. The text, legacy sheet and listing writers
 * walk the cursor with scan and pick values by those indexes, in the order given. Text reaches its
 * target through OutFile, which must be opened, filled and committed in that order; printing and
 * browsing share the same listing.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "internal.h"
#include "vt/context.h"
#include "vt/datetext.h"
#include "vt/latin1.h"
#include "vt/localtable/dbf.h"
#include "vt/newfile.h"
#include "vt/numfmt.h"
#include "vt/registry.h"
#include "vt/settings.h"
#include "vt/tempdir.h"
#include "vt/workbook/legacyformats.h"
#include "vt/workbook/workbook.h"

namespace vt::xp {
namespace detail {
namespace {

// Writes a file beside the target and renames it over the target when
// complete; a failure removes the partial file.
class OutFile {
 public:
  explicit OutFile(std::string target) : target_(std::move(target)) {}
  // Covers every return between open and commit: the stream is closed and the partial file
  // removed. After a successful commit f_ is null and tmp_ empty, so nothing is left to do.
  ~OutFile() {
    if (f_) std::fclose(f_);
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
  }
  Outcome open() {
    // The temporary file has to be beside the target because rename works only within one file
    // system.
    auto file = create_beside(target_);
    if (!file) return Error{kErrWrite, target_ + ": " + file.error().message};
    const int fd = file->fd;
    // Recorded before fdopen, so that if fdopen fails the destructor still removes the file just
    // created.
    tmp_ = file->path;
    f_ = ::fdopen(fd, "wb");
    if (!f_) {
      ::close(fd);
      return Error{kErrWrite, target_ + ": " + std::strerror(errno)};
    }
    return {};
  }
  // Needs a successful open. A short write is only remembered in bad_, so callers can go on
  // writing and learn of it from commit.
  void put(std::string_view s) {
    if (std::fwrite(s.data(), 1, s.size(), f_) != s.size()) bad_ = true;
  }
  Outcome commit() {
    const bool failed = bad_ || std::fflush(f_) != 0;
    // Kept now because fclose may change errno before the message is made.
    const int e = errno;
    std::fclose(f_);
    f_ = nullptr;
    if (failed) return Error{kErrWrite, target_ + ": " + std::strerror(e)};
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) return Error{kErrWrite, target_ + ": " + std::strerror(errno)};
    // The temporary name no longer exists after the rename, so the destructor must not unlink it.
    // When the rename fails tmp_ stays set and the destructor removes the file.
    tmp_.clear();
    return {};
  }

 private:
  std::string target_, tmp_;
  std::FILE* f_ = nullptr;
  bool bad_ = false;
};

// Eight digits without separators: 5 March 2024 gives "20240305", and an empty date gives an empty
// string.
std::string ymd(Date d) {
  if (d.empty()) return "";
  char b[16];
  std::snprintf(b, sizeof b, "%04d%02d%02d", d.year(), d.month(), d.day());
  return b;
}

// The date followed by six digits of time, so 5 March 2024 at 9:07:00 gives "20240305090700".
std::string ymdhms(DateTime t) {
  if (t.empty()) return "";
  char b[24];
  std::snprintf(b, sizeof b, "%s%02d%02d%02d", ymd(t.date()).c_str(), t.hour(), t.minute(), t.second());
  return b;
}

// Decimals to print for a numeric field: declared for N, F and B, always 4 for Y, and none for
// other types.
int places(const lt::Field& f) {
  switch (f.type) {
    case 'N':
    case 'F':
    case 'B': return f.decimals;
    case 'Y': return 4;
    default: return 0;
  }
}

// A value as delimited text.  Texts: trailing blanks dropped, quotes
// doubled, tabs and line ends turned into blanks (a quoted line end would
// still break readers that take one line per record).
std::string delimited(const lt::Field& f, const Value& v) {
  // A null leaves nothing between the separators, while an empty text gives a pair of quotes, so a
  // reader can tell them apart.
  if (v.is_null()) return "";
  switch (f.type) {
    case 'C':
    case 'M': {
      const std::string t = f.type == 'C' ? rtrim(v.text()) : v.text();
      std::string out = "\"";
      for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"') {
          out += "\"\"";
        } else if (c == '\t' || c == '\n') {
          out += ' ';
        } else if (c == '\r') {
          out += ' ';
          // A carriage return and line feed pair counts as one line end: skipping the line feed
          // here gives one blank, not two.
          if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
        } else {
          out += c;
        }
      }
      return out + "\"";
    }
    case 'D': return ymd(v.date());
    case 'T': return ymdhms(v.datetime());
    case 'L': return v.logical() ? "T" : "F";
    default: return format_fixed(v.number(), places(f));
  }
}

// Tabs and line ends as blanks, one for one (the text keeps its width).
std::string flat(std::string t) {
  for (char& c : t)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return t;
}

// A value in its fixed width (SDF).
std::string fixed(const lt::Field& f, const Value& v) {
  switch (f.type) {
    case 'C': return flat(padr(v.text(), static_cast<std::size_t>(f.width)));
    // Empty dates, and null numbers and logicals below, still fill their whole width with blanks;
    // otherwise every later field of the record would shift to the left.
    case 'D': return v.date().empty() ? std::string(8, ' ') : ymd(v.date());
    case 'T': return v.datetime().empty() ? std::string(14, ' ') : ymdhms(v.datetime());
    case 'L': return v.is_null() ? " " : v.logical() ? "T" : "F";
    case 'N':
    case 'F':
      return v.is_null() ? std::string(static_cast<std::size_t>(f.width), ' ')
                         : str_fixed(v.number(), f.width, f.decimals);
    case 'I': return str_fixed(v.number(), 11, 0);
    default: return str_fixed(v.number(), 20, places(f));
  }
}

// A value as a listing shows it.
std::string shown(const lt::Field& f, const Value& v) {
  // Comes first because the type branches below read the value itself.
  if (v.is_null()) return ".NULL.";
  switch (f.type) {
    case 'C': return flat(v.text());
    // A listing shows only this word for a memo, never its text, which is why listing gives the
    // column a width of 4.
    case 'M': return "Memo";
    case 'D': return dtoc(v.date(), rt().set);
    case 'T': return ttoc(v.datetime(), rt().set);
    case 'L': return v.logical() ? ".T." : ".F.";
    case 'N':
    case 'F': return str_fixed(v.number(), f.width, f.decimals);
    default: return format_fixed(v.number(), places(f));
  }
}

// A sep of 0 selects fixed-width records with no separators; any other character selects delimited
// ones. If the scan fails, the function returns before commit, so an existing target keeps its old
// contents.
Outcome write_text(const lt::Cursor& c, const std::vector<int>& cols, const std::string& path, char sep) {
  OutFile out(path);
  if (auto o = out.open(); !o) return o;
  const lt::Structure& s = c.structure();
  std::string line;
  auto n = c.scan([&](const lt::RecordView& r) {
    line.clear();
    bool first = true;
    for (int i : cols) {
      const lt::Field& f = s[static_cast<std::size_t>(i)];
      if (sep == 0) {
        // A memo has no fixed width to fill, so fixed-width records leave it out.
        if (f.type == 'M') continue;
        line += fixed(f, (*r.values)[static_cast<std::size_t>(i)]);
        continue;
      }
      // A flag is needed here, not a test for an empty line: a null first field adds no text, yet
      // its separator must follow. With tabs, null and 5 give a tab and then 5.
      if (!first) line += sep;
      first = false;
      line += delimited(f, (*r.values)[static_cast<std::size_t>(i)]);
    }
    line += "\r\n";
    out.put(line);
    return true;
  });
  if (!n) return Error{kErrTable, n.error().message};
  return out.commit();
}

// The listing of "PRN" and the browse fallback of "SCR".
std::vector<std::string> listing(const lt::Cursor& c, const std::vector<int>& cols) {
  const lt::Structure& s = c.structure();
  std::vector<std::size_t> width;
  for (int i : cols) {
    const lt::Field& f = s[static_cast<std::size_t>(i)];
    std::size_t w = f.type == 'C'                    ? static_cast<std::size_t>(f.width)
                    : f.type == 'D'                  ? 10
                    : f.type == 'T'                  ? 19
                    : f.type == 'L'                  ? 3
                    : f.type == 'M'                  ? 4
                    : f.type == 'N' || f.type == 'F' ? static_cast<std::size_t>(f.width)
                                                     : 20;
    // Wide enough for both the values and the heading: a numeric field of width 5 named "importe"
    // gets 7 columns.
    width.push_back(std::max(w, f.name.size()));
  }
  std::vector<std::string> lines;
  std::string head;
  for (std::size_t k = 0; k < cols.size(); ++k) {
    const lt::Field& f = s[static_cast<std::size_t>(cols[k])];
    // Headings are padded on the same side as their values, so numeric names line up with the
    // right edge of the numbers.
    head += (k ? " " : "") + (f.is_numeric() ? padl(f.name, width[k]) : padr(f.name, width[k]));
  }
  // The heading line is added before the scan, so a cursor without records still gives a listing
  // of one line.
  lines.push_back(rtrim(head));
  (void)c.scan([&](const lt::RecordView& r) {
    std::string l;
    for (std::size_t k = 0; k < cols.size(); ++k) {
      const lt::Field& f = s[static_cast<std::size_t>(cols[k])];
      const std::string t = shown(f, (*r.values)[static_cast<std::size_t>(cols[k])]);
      l += (k ? " " : "") + (f.is_numeric() ? padl(t, width[k]) : padr(t, width[k]));
    }
    lines.push_back(rtrim(l));
    return true;
  });
  return lines;
}

Outcome print_listing(const lt::Cursor& c, const std::vector<int>& cols) {
  const std::vector<std::string> lines = listing(c, cols);
  auto tmp = create_temp_file("listado", ".txt");
  if (!tmp) return Error{kErrWrite, tmp.error().message};
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  const bool ok = ::write(tmp->fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(tmp->fd);
  if (!ok) return Error{kErrWrite, tmp->path + ": " + std::strerror(errno)};
  // A registered handler takes precedence over the print command and receives the path of the
  // temporary file, not its text.
  if (const Handler* h = handlers().find("vt.print_listing")) {
    // The handler prints the file before it returns; the listing then goes.
    Args a{Value(tmp->path), Value("Reporte")};
    (*h)(a);
    ::unlink(tmp->path.c_str());
    return {};
  }
  // Without a handler the file goes to the configured command, "lp" by default, and a nonzero exit
  // status is returned as an error.
  const std::string cmd = settings().get_or("export.print_command", "lp");
  auto rc = run_program(cmd, {tmp->path});
  ::unlink(tmp->path.c_str());
  if (!rc) return rc.error();
  if (*rc != 0) return Error{kErrViewer, cmd + " ended with status " + std::to_string(*rc)};
  return {};
}

// A handler gets the cursor's alias and the field names joined by commas, such as "codigo,nombre".
// Without one, the listing is written to a window sized by its number of lines and its longest
// line.
Outcome browse(const lt::Cursor& c, const std::vector<int>& cols) {
  if (const Handler* h = handlers().find("vt.browse_cursor")) {
    std::string names;
    for (int i : cols) names += (names.empty() ? "" : ",") + c.structure()[static_cast<std::size_t>(i)].name;
    Args a{Value(c.alias()), Value("Reporte"), Value(names)};
    (*h)(a);
    return {};
  }
  const std::vector<std::string> lines = listing(c, cols);
  std::size_t w = 0;
  for (const auto& l : lines) w = std::max(w, l.size());
  ui::current().window_open("Reporte", static_cast<int>(lines.size()), static_cast<int>(w));
  for (const auto& l : lines) ui::current().window_write("Reporte", l);
  return {};
}

Outcome legacy(const lt::Cursor& c, const std::vector<int>& cols, const std::string& path, wb::LegacyFormat fmt) {
  CellTextCuts cuts;
  wb::Workbook book;
  wb::Worksheet* sh = nullptr;
  if (!wb::ok(book.add_sheet(kDefaultSheetName, wb::SheetMode::InMemory, &sh)))
    return Error{kErrWrite, "cannot make the sheet"};
  wb::Style ds;
  // The same Style object is registered twice with different formats, so date_style must be taken
  // before number_format changes.
  ds.number_format = "dd/mm/yyyy";
  const wb::StyleId date_style = book.add_style(ds);
  ds.number_format = "dd/mm/yyyy hh:mm:ss";
  const wb::StyleId dt_style = book.add_style(ds);
  const lt::Structure& s = c.structure();
  for (std::size_t k = 0; k < cols.size(); ++k)
    (void)sh->set_text(1, static_cast<int>(k) + 1, s[static_cast<std::size_t>(cols[k])].name);
  // Row 1 holds the field names; the scan advances the counter before writing, so the first record
  // lands on row 2.
  int row = 1;
  // Lives outside the scan so that the reason for stopping early survives it.
  wb::Status st = wb::Status::Ok;
  auto n = c.scan([&](const lt::RecordView& r) {
    ++row;
    for (std::size_t k = 0; k < cols.size(); ++k) {
      const lt::Field& f = s[static_cast<std::size_t>(cols[k])];
      const Value& v = (*r.values)[static_cast<std::size_t>(cols[k])];
      const int col = static_cast<int>(k) + 1;
      // Nulls, like empty dates below, leave the cell unwritten; the column number comes from k,
      // so later values keep their places.
      if (v.is_null()) continue;
      switch (f.type) {
        case 'C': st = sh->set_text(row, col, fit_cell(rtrim(v.text()), f.name)); break;
        case 'M': st = sh->set_text(row, col, fit_cell(v.text(), f.name)); break;
        case 'D':
          if (!v.date().empty()) st = sh->set_date(row, col, v.date(), date_style);
          break;
        case 'T':
          if (!v.datetime().empty()) st = sh->set_datetime(row, col, v.datetime(), dt_style);
          break;
        case 'L': st = sh->set_bool(row, col, v.logical()); break;
        default: st = sh->set_number(row, col, v.number()); break;
      }
      // Checked after each cell because the next one would overwrite st and hide the failure.
      if (!wb::ok(st)) return false;
    }
    return true;
  });
  if (!n) return Error{kErrTable, n.error().message};
  if (!wb::ok(st)) return Error{kErrWrite, wb::message(st)};
  std::string detail;
  const wb::Status w = wb::write_legacy(book, 0, path, fmt, &detail);
  if (!wb::ok(w)) return Error{kErrWrite, path + ": " + wb::message(w) + (detail.empty() ? "" : " (" + detail + ")")};
  return {};
}

}  // namespace
}  // namespace detail

Outcome xexport(const Value& target, const Value& format, const Value& fields) {
  using namespace detail;
  std::string code = upper(alltrim(text_of(format)));
  // An omitted format and an empty one both take the default.
  if (code.empty() && (format.is_null() || format.is_text())) code = "XL5";
  const std::string file = alltrim(text_of(target));
  lt::SelectionGuard keep;
  lt::Cursor* c = work_cursor();
  if (!c) return Error{kErrNoCursor, "micursor is not open"};
  // Handled before the field list and without need_file: here target is a sheet name, and toExcel
  // picks the file's path itself.
  if (code == "MSE") {
    auto r = toExcel(target, fields);
    if (!r) return r.error();
    return {};
  }
  auto cols = field_list(*c, text_of(fields));
  if (!cols) return cols.error();
  // Called only by the branches that write to a named file; PRN and SCR work without one.
  const auto need_file = [&]() -> Outcome {
    if (file.empty()) return Error{kErrWrite, "no file name for the " + code + " export"};
    return {};
  };
  if (code == "TXT" || code == "TXB" || code == "DAT") {
    if (auto o = need_file(); !o) return o;
    // TXT separates with tabs, TXB with blanks, and DAT passes 0 for fixed widths; all three ask
    // for the extension "txt".
    return write_text(*c, *cols, with_extension(file, "txt"), code == "TXT" ? '\t' : code == "TXB" ? ' ' : 0);
  }
  if (code == "DBF") {
    if (auto o = need_file(); !o) return o;
    std::vector<std::string> names;
    // write_dbf takes field names, so the resolved indexes are turned back into names in the same
    // order.
    for (int i : *cols) names.push_back(c->structure()[static_cast<std::size_t>(i)].name);
    if (auto o = lt::write_dbf(*c, with_extension(file, "dbf"), names); !o) return Error{kErrWrite, o.error().message};
    return {};
  }
  if (code == "PRN") return print_listing(*c, *cols);
  if (code == "SCR") return browse(*c, *cols);
  wb::LegacyFormat lf;
  if (wb::legacy_format_from_code(code, &lf)) {
    if (auto o = need_file(); !o) return o;
    // Legacy codes other than WK1 and WKS, the default XL5 among them, get "xls".
    const char* ext = code == "WK1" ? "wk1" : code == "WKS" ? "wks" : "xls";
    return legacy(*c, *cols, with_extension(file, ext), lf);
  }
  return Error{kErrUnknownFormat, "unknown export format \"" + code + "\""};
}

}  // namespace vt::xp

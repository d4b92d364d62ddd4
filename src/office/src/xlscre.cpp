// QOXlsCre and qoSheetLoad: a table's rows into a workbook file.
#include "vt/office/xlscre.h"

#include <unistd.h>

#include "common.h"
#include "sheet_targets.h"
#include "vt/context.h"
#include "vt/export/export.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/office/errors.h"
#include "vt/workbook/legacyformats.h"
#include "vt/workbook/xlsx.h"

namespace vt::office {

using namespace detail;

namespace {

// Shows the run time's message and answers it as an error.
Error refuse(int code, const std::string& text) {
  plain_box(text);
  return Error{code, text};
}

// A failure that the run time would have left to the spreadsheet program's
// own message: shown with the reason, logged, returned.
Error fail(const Error& e) {
  log::error("QOXlsCre: " + e.message);
  plain_box(e.message);
  return e;
}

// The cursor of the source, selected and on its first record; `opened`
// receives the work area of a table file opened here (0 when none).
Result<lt::Cursor*> source(const Value& table, const Value& alias, int* opened) {
  lt::Session& s = lt::session();
  *opened = 0;
  if (alias.is_text() && !alltrim(alias.text()).empty()) {
    lt::Cursor* c = s.select(alltrim(alias.text()));
    // A cursor that is not open is refused: writing whatever table happens
    // to be selected instead would put the wrong rows in the file.
    if (!c) return refuse(kErrNoSubfile, "Subfile does not exist");
    if (auto o = c->go_top(); !o) return Error{kErrTable, o.error().message};
    return c;
  }
  if (!given(table)) {
    auto var = rt().get_var("qosubf");
    if (!var) return refuse(kErrNoSubfileVariable, "Subfile variable does not exist");
    lt::Cursor* c = nullptr;
    if (var->is_text() && !alltrim(var->text()).empty()) c = s.select(alltrim(var->text()));
    else if (var->is_number() && var->number() >= 1 && var->number() <= 32767) {
      c = s.cursor(static_cast<int>(var->number()));
      if (c) s.select(c->area());
    }
    if (!c) return refuse(kErrNoSubfile, "Subfile does not exist");
    // Every row of the grid goes, not only those from its current row on.
    if (auto o = c->go_top(); !o) return Error{kErrTable, o.error().message};
    return c;
  }
  std::string name = alltrim(text_of(table));
  std::string file = has_point(name) ? name : name + ".dbf";
  std::string alias_name = base_name(file);
  alias_name = alias_name.substr(0, alias_name.find('.'));
  if (!file_exists(file)) return refuse(kErrNoFile, "File does not exist");
  lt::Cursor* c = s.select(alias_name);
  if (!c) {
    s.select_free();
    auto o = s.open_dbf(absolute(file), alias_name, lt::OpenMode::ReadOnly);
    if (!o) return fail(Error{kErrTable, "File " + file + ": " + o.error().message});
    c = *o;
    *opened = c->area();
  }
  if (auto o = c->go_top(); !o) return Error{kErrTable, o.error().message};
  return c;
}

// Fits the columns the table went to.
int last_column(int col, const lt::Cursor& c, const std::vector<Value>& titles) {
  int n = c.field_count();
  if (!titles.empty() && titles.front().is_text()) n = std::max(n, static_cast<int>(titles.size()));
  return col + std::max(n, 1) - 1;
}

Outcome write_new(const std::string& path, lt::Cursor& c, int row, int col, const std::vector<Value>& titles) {
  wb::Workbook book;
  wb::Worksheet* ws = nullptr;
  if (wb::Status s = book.add_sheet("Hoja1", wb::SheetMode::InMemory, &ws); !wb::ok(s))
    return workbook_error(s, "new workbook", "");
  ModelSheet target(book, *ws);
  if (auto o = qoSheetLoad(target, c, row, col, titles); !o) return o;
  (void)ws->autofit_columns(1, std::min(wb::kMaxCols, last_column(col, c, titles)));
  std::string why;
  wb::LegacyFormat lf;
  wb::Status st;
  if (extension(path) == "xls" && wb::legacy_format_from_code("XLS", &lf))
    st = wb::write_legacy(book, 0, path, lf, &why);
  else st = wb::write_xlsx(book, path, {}, &why);
  if (!wb::ok(st)) return workbook_error(st, "Workbook " + path + " could not be written", why);
  return {};
}

Outcome write_existing(const std::string& path, lt::Cursor& c, int row, int col, const std::vector<Value>& titles) {
  switch (wb::sniff_file(path)) {
    case wb::FileKind::Zip: break;
    case wb::FileKind::Compound:
      return Error{kErrFormat, "Workbook " + path +
                                   " is in the Excel 97-2003 format (or encrypted) and cannot be written in place;"
                                   " save it as an .xlsx workbook first"};
    default: return Error{kErrFormat, "File " + path + " is not a workbook"};
  }
  wb::PackageEditor ed;
  std::string why;
  if (wb::Status s = ed.open(path, &why); !wb::ok(s)) return workbook_error(s, "Workbook " + path, why);
  const std::size_t sheet = ed.active_sheet();
  PackageSheet target(ed, sheet);
  if (auto o = qoSheetLoad(target, c, row, col, titles); !o) return o;
  (void)ed.fit_columns(sheet, 1, std::min(wb::kMaxCols, last_column(col, c, titles)));
  if (wb::Status s = ed.save(&why); !wb::ok(s))
    return workbook_error(s, "Workbook " + path + " could not be saved", why);
  return {};
}

}  // namespace

std::string workbook_file_name(const std::string& name, const char* default_ext) {
  std::string n = alltrim(name);
  if (!has_point(n)) n += default_ext;
  return absolute(n);
}

Outcome qoSheetLoad(SheetTarget& sheet, lt::Cursor& cursor, int row, int col, const std::vector<Value>& titles,
                    int count, const std::vector<std::string>& fields) {
  std::vector<int> idx;
  if (fields.empty()) {
    for (int i = 0; i < cursor.field_count(); ++i) idx.push_back(i);
  } else {
    for (const std::string& f : fields) {
      const int i = cursor.field_index(alltrim(f));
      if (i < 0) return Error{kErrTable, "No field " + f + " in " + cursor.alias()};
      idx.push_back(i);
    }
  }
  if (count > 0 && static_cast<std::size_t>(count) < idx.size()) idx.resize(static_cast<std::size_t>(count));
  if (!wb::valid_cell(row, col) || !wb::valid_cell(row, col + std::max<int>(1, int(idx.size())) - 1))
    return Error{kErrArgument, "The table does not fit the sheet from " + wb::cell_ref(row, col)};
  // Header row.
  if (!titles.empty() && titles.front().is_text()) {
    for (std::size_t i = 0; i < titles.size(); ++i) {
      if (!wb::valid_cell(row, col + int(i))) break;
      if (auto o = sheet.put(row, col + int(i), titles[i]); !o) return o;
      if (auto o = sheet.bold(row, col + int(i)); !o) return o;
    }
  } else {
    for (std::size_t i = 0; i < idx.size(); ++i) {
      const auto& f = cursor.structure()[static_cast<std::size_t>(idx[i])];
      if (auto o = sheet.put(row, col + int(i), Value(f.name)); !o) return o;
      if (auto o = sheet.bold(row, col + int(i)); !o) return o;
    }
  }
  // Records from the current one to the last.
  int r = row;
  while (!cursor.eof()) {
    if (++r > wb::kMaxRows) return Error{kErrArgument, "More records than the sheet has rows"};
    const auto& rec = cursor.record();
    for (std::size_t i = 0; i < idx.size(); ++i)
      if (auto o = sheet.put(r, col + int(i), rec[static_cast<std::size_t>(idx[i])]); !o) return o;
    if (auto o = cursor.skip(1); !o) return Error{kErrTable, o.error().message};
  }
  return {};
}

Outcome QOXlsCre(const Value& file, const Value& start_row, const Value& start_col, const std::vector<Value>& titles,
                 const Value& visible, const Value& table, const Value& alias) {
  const int row = positive_or(start_row, 1);
  const int col = positive_or(start_col, 1);
  const bool show = !visible.is_number() || visible.number() == 1;
  lt::SelectionGuard keep;
  int opened = 0;
  // The position of a cursor that was already open is given back too.
  struct Position {
    lt::Cursor* c = nullptr;
    std::int64_t recno = 0;
    ~Position() {
      if (c && recno > 0) (void)c->go(recno);
    }
  } position;
  {
    lt::Cursor* before = nullptr;
    if (alias.is_text()) before = lt::session().cursor(alltrim(alias.text()));
    else if (!given(table))
      if (auto var = rt().get_var("qosubf"); var && var->is_text()) before = lt::session().cursor(alltrim(var->text()));
    if (before && !before->eof()) position = Position{before, before->recno()};
  }
  auto src = source(table, alias, &opened);
  if (!src) return src.error();
  struct CloseOpened {
    int area;
    ~CloseOpened() {
      if (area) (void)lt::session().close(area);
    }
  } closer{opened};
  const std::string path = workbook_file_name(text_of(file));
  if (alltrim(text_of(file)).empty()) return fail(Error{kErrArgument, "No workbook file name given"});
  Outcome o =
      file_exists(path) ? write_existing(path, **src, row, col, titles) : write_new(path, **src, row, col, titles);
  if (!o) return fail(o.error());
  if (show) {
    auto v = xp::open_in_viewer(path);
    if (!v) return fail(Error{kErrViewer, "The workbook " + path + " could not be shown: " + v.error().message});
  }
  return {};
}

}  // namespace vt::office

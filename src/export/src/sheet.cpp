// The formatted workbook of "MSE": the text-import layout (streamed) and the
// cell-by-cell layout (in memory), then the pivot tables, the file and the
// viewer.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>

#include "internal.h"
#include "vt/export/pivot.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/numfmt.h"
#include "vt/tempdir.h"
#include "vt/workbook/cellref.h"
#include "vt/workbook/xlsx.h"

namespace vt::xp {
namespace {

using detail::say;
using detail::text_of;

// The spreadsheet program's version as the run time read it: the file is
// meant for current spreadsheet programs, so every formatting step that the
// run time applied "from version 9 on" is applied.
[[maybe_unused]] constexpr int kExcelVersion = 16;
// Excel's name for the first sheet of a new workbook (Spanish version).
constexpr const char* kNewSheetName = "Hoja1";
constexpr const char* kRangeName = "rango_tabla";
constexpr const char* kDateFormat = "dd/mm/yyyy";
constexpr const char* kDateTimeFormat = "dd/mm/yyyy hh:mm:ss";

enum class Path { TextImport, CellByCell };

struct Placed {
  int row, col;
  wb::Cell cell;
};

// What both layouts share: the styles, the columns, the totals.
struct Builder {
  Builder(Path p, const Description& desc, lt::Cursor& cur, wb::Workbook& wbk) : path(p), d(desc), c(cur), book(wbk) {}
  Path path;
  const Description& d;
  lt::Cursor& c;
  wb::Workbook& book;
  int n = 0;           // fields of the cursor
  bool magic = false;  // value-column mode in force (two source fields at least)
  int table_cols = 0;  // columns of the table (rango_tabla)
  std::int64_t records = 0;
  int H = 0, F = 0, T = 0, footer_row = 0;
  char totals = 0;
  std::vector<int> col_field;   // per sheet column (1-based index - 1): field index, -1 for the value column
  std::map<int, double> width;  // longest shown text per column

  // ---- styles ----
  wb::StyleId font_style(double size, bool bold, bool italic = false) {
    wb::Style s;
    s.font.size = size;
    s.font.bold = bold;
    s.font.italic = italic;
    return book.add_style(s);
  }
  wb::Style header_base() const {
    wb::Style s;
    s.font.bold = true;
    s.font.size = 10;
    s.font.color = wb::Color::white();
    s.fill = wb::Fill::solid(wb::Color::black());
    return s;
  }
  // The declaration of a sheet column (declaration i describes column i).
  const ColumnDecl* decl(int col) const {
    const std::size_t i = static_cast<std::size_t>(col - 1);
    return i < d.columns.size() ? &d.columns[i] : nullptr;
  }
  const lt::Field* field_of_col(int col) const {
    const int f = col_field[static_cast<std::size_t>(col - 1)];
    return f < 0 ? nullptr : &c.structure()[static_cast<std::size_t>(f)];
  }
  // Number format and alignment of a column's cells: only columns declared
  // (or, undeclared, held) as type N are right-aligned, with the declared
  // number format; dates and datetimes get a date format so that they show
  // as dates; everything else is left-aligned.
  void column_look(int col, wb::Style& s) const {
    const lt::Field* f = field_of_col(col);
    const ColumnDecl* dc = decl(col);
    const char type = dc ? dc->type : f ? f->type : 'C';
    if (type == 'N') {
      s.alignment.horizontal = wb::HAlign::Right;
      if (dc && !(magic && path == Path::CellByCell)) s.number_format = dc->number_format;
    } else {
      s.alignment.horizontal = wb::HAlign::Left;
    }
    if (f && f->type == 'D') s.number_format = kDateFormat;
    if (f && f->type == 'T') s.number_format = kDateTimeFormat;
  }
  wb::StyleId data_style(int col, bool last_row) {
    wb::Style s;
    column_look(col, s);
    if (last_row) s.border.bottom.style = wb::BorderStyle::Medium;
    return book.add_style(s);
  }
  wb::StyleId header_style() {
    wb::Style s = header_base();
    s.border.top.style = wb::BorderStyle::Medium;  // the run time's weight 3
    s.border.bottom.style = wb::BorderStyle::Thin;
    if (path == Path::TextImport) s.alignment.horizontal = wb::HAlign::Left;
    return book.add_style(s);
  }
  wb::StyleId totals_style(int col) {
    wb::Style s = header_base();
    column_look(col, s);
    return book.add_style(s);
  }

  void note_width(int col, double chars) {
    double& w = width[col];
    w = std::max(w, chars);
  }
};

std::string first_chars(const std::string& s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// Shown length of a number under a "#,##0.00"-like format (counted, not
// formatted: this runs for every numeric cell).
double number_chars(double x, const std::string& fmt) {
  int dec = 0;
  if (auto dot = fmt.find('.'); dot != std::string::npos) dec = static_cast<int>(fmt.size() - dot - 1);
  const double a = std::fabs(x);
  const int digits = a < 1 ? 1 : static_cast<int>(std::floor(std::log10(a))) + 1;
  double len = digits + (dec > 0 ? dec + 1 : 0) + (x < 0 ? 1 : 0);
  const int separators = (digits - 1) / 3;
  if (fmt.find(',') != std::string::npos) len += separators;
  return len;
}

// A cell for a value of a field.  Texts lose their trailing blanks (and
// their leading ones too in value-column mode of the cell-by-cell path); an
// empty date is an empty cell.
std::optional<wb::CellValue> cell_value(const lt::Field& f, const Value& v, bool trim_both) {
  if (v.is_null()) return std::nullopt;
  switch (v.type()) {
    case ValueType::Character: {
      std::string t = trim_both ? alltrim(v.text()) : (f.type == 'C' ? rtrim(v.text()) : v.text());
      if (t.empty()) return std::nullopt;
      return wb::CellValue::of_text(detail::fit_cell(std::move(t), f.name));
    }
    case ValueType::Number: return wb::CellValue::of(v.number());
    case ValueType::Logical: return wb::CellValue::of_bool(v.logical());
    case ValueType::Date: {
      auto s = wb::date_serial(v.date());
      if (!s) return std::nullopt;
      return wb::CellValue::of(*s);
    }
    case ValueType::DateTime: {
      auto s = wb::datetime_serial(v.datetime());
      if (!s) return std::nullopt;
      return wb::CellValue::of(*s);
    }
    default: return std::nullopt;
  }
}

double shown_chars(const wb::CellValue& v, const wb::Style& s) {
  switch (v.type) {
    case wb::CellType::Text: return static_cast<double>(v.text.size());
    case wb::CellType::Boolean: return 5;
    case wb::CellType::Number:
      if (s.number_format == kDateFormat) return 10;
      if (s.number_format == kDateTimeFormat) return 19;
      return number_chars(v.number, s.number_format.empty() ? "0.##########" : s.number_format);
    default: return 2;
  }
}

// The SUBTOTAL formula of a totals row at row t over the data rows.
std::string subtotal_formula(const std::string& op, int h, int f, int t, int row, int col) {
  const std::string code = upper(op) == "P" ? "1" : "9";
  const int a = h + 1 - t, b = f - t;
  const std::string r1c1 = "SUBTOTAL(" + code + ", R[" + std::to_string(a) + "]C:R[" + std::to_string(b) + "]C)";
  return wb::formula_r1c1_to_a1(r1c1, row, col).value_or("");
}

// Sum and count of the numbers in each column of the table, as the totals
// row's cached results.
struct Acc {
  double sum = 0;
  std::int64_t count = 0;
};

class SheetMaker {
 public:
  SheetMaker(Path p, const Description& d, lt::Cursor& c, wb::Workbook& book) : b_(p, d, c, book) {}

  // Builds the sheet; on failure answers the status and whether the data
  // had started to be written.
  Result<std::string> build(const std::string& given_name) {
    Builder& b = b_;
    b.n = b.c.field_count();
    b.magic = b.d.magic && b.n >= 2;
    auto cnt = b.c.count();
    if (!cnt) return Error{kErrTable, cnt.error().message};
    b.records = *cnt;
    b.totals = b.d.totals_place();
    const bool import = b.path == Path::TextImport;

    // Columns.
    for (int i = 0; i < b.n; ++i) b.col_field.push_back(i);
    if (b.magic) {
      b.col_field.clear();
      for (int i = 0; i < b.n - 2; ++i) b.col_field.push_back(i);
      b.col_field.push_back(-1);  // the value column
      if (import) {
        b.col_field.push_back(b.n - 2);
        b.col_field.push_back(b.n - 1);
      }
      b.table_cols = b.n - 1;
    } else {
      b.table_cols = b.n;
    }

    // Sheet name.
    std::string name;
    if (import) {
      name = given_name.empty() ? std::string(kDefaultSheetName) : first_chars(given_name, 30);
      if (!wb::ok(b.book.check_sheet_name(name))) name = kDefaultSheetName;
    } else {
      name = given_name;
      if (name.empty() || !wb::ok(b.book.check_sheet_name(name))) name = kNewSheetName;
    }
    wb::Worksheet* sh = nullptr;
    const wb::Status added = b.book.add_sheet(name, import ? wb::SheetMode::Streaming : wb::SheetMode::InMemory, &sh);
    if (!wb::ok(added)) return Error{kErrWrite, std::string("sheet: ") + wb::message(added)};
    sheet_ = sh;

    // Blocks above the table.
    std::vector<Placed> above;
    int top = 0;  // rows above the table so far
    const auto text_cell = [&](int row, int col, const std::string& t, wb::StyleId st) {
      if (row < 1 || col < 1) return;  // the run time's automation refused these; nothing is written
      wb::Cell cell;
      cell.value = wb::CellValue::of_text(t);
      cell.style = st;
      above.push_back({row, col, cell});
    };
    const wb::StyleId heading = b.font_style(10, false), title = b.font_style(11, true),
                      comment = b.font_style(9, false), cell_comment = b.font_style(9, true);
    if (!b.d.heading.empty()) {
      text_cell(top + 1, 1, b.d.heading, heading);
      top += 2;
    }
    if (!b.d.title.empty()) {
      text_cell(top + 1, 1, b.d.title, title);
      top += 2;
    }
    if (!b.d.comment.empty()) {
      for (const auto& l : detail::split_lines(b.d.comment)) text_cell(++top, 1, alltrim(l), comment);
      top += 1;
    }
    if (!b.d.cell_comment.empty()) {
      const auto lines = detail::split_lines(b.d.cell_comment);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const int row = b.d.cell_row + static_cast<int>(i);
        if (import) {
          while (row >= top + 1) ++top;  // rows inserted above the data
        } else {
          top = std::max(top, row);
        }
        text_cell(row, b.d.cell_col, alltrim(lines[i]), cell_comment);
      }
    }
    if (b.totals == 'C') {
      b.T = top + 1;
      top += 2;
    }
    b.H = top + 1;
    if (import) {
      b.F = b.records > 0 ? b.H + static_cast<int>(b.records) : b.H + 1;
    } else {
      b.F = b.H + static_cast<int>(b.records);
    }
    if (b.totals == 'P') b.T = import ? b.F + 2 : b.F + 1;
    if (import) {
      b.footer_row = b.totals == 'P' ? b.F + 4 : b.F + 2;
    } else {
      b.footer_row = b.totals == 'P' ? b.F + 3 : b.F + 1;
    }
    if (b.F > 1048576 || b.footer_row > 1048576)
      return Error{kErrWrite, "micursor has more records than a sheet has rows"};

    // Totals: when a totals row exists and value-column mode is off; the
    // cell-by-cell path writes them only when there are records.
    const bool formulas = b.T > 0 && !b.magic && (import || b.records > 0);
    std::vector<Acc> acc(static_cast<std::size_t>(b.table_cols + 1));
    if (formulas && b.totals == 'C') {
      // The totals row comes before the data: their sums first.
      auto pre = b.c.scan([&](const lt::RecordView& r) {
        accumulate(acc, r);
        return true;
      });
      if (!pre) return Error{kErrTable, pre.error().message};
    }

    // Header row.
    const wb::StyleId hs = b.header_style();
    std::vector<Placed> header;
    for (int col = 1; col <= static_cast<int>(b.col_field.size()); ++col) {
      const int fi = b.col_field[static_cast<std::size_t>(col - 1)];
      const std::string t = fi >= 0 ? b.c.structure()[static_cast<std::size_t>(fi)].name : (import ? "valor" : "Valor");
      wb::Cell cell;
      cell.value = wb::CellValue::of_text(t);
      cell.style = hs;
      header.push_back({b.H, col, cell});
      if (col <= b.table_cols) b.note_width(col, static_cast<double>(t.size()) * 1.1);
    }

    // Everything above the data, in row order (a streamed sheet takes rows
    // in ascending order only).
    std::vector<Placed> first = above;
    if (b.totals == 'C') append_totals(first, acc, formulas);
    first.insert(first.end(), header.begin(), header.end());
    std::stable_sort(first.begin(), first.end(),
                     [](const Placed& x, const Placed& y) { return x.row != y.row ? x.row < y.row : x.col < y.col; });
    for (auto& p : first)
      if (auto o = put(p.row, p.col, std::move(p.cell)); !o) return o.error();

    // Data rows.
    std::vector<wb::StyleId> st_mid, st_last;
    for (int col = 1; col <= static_cast<int>(b.col_field.size()); ++col) {
      st_mid.push_back(b.data_style(col, false));
      st_last.push_back(b.data_style(col, true));
    }
    int row = b.H;
    std::int64_t index = 0;
    Outcome failure;
    const bool accumulate_now = formulas && b.totals == 'P';
    auto walked = b.c.scan([&](const lt::RecordView& r) {
      ++row;
      ++index;
      const bool last = index == b.records;
      if (accumulate_now) accumulate(acc, r);
      for (int col = 1; col <= static_cast<int>(b.col_field.size()); ++col) {
        const wb::StyleId st = (last ? st_last : st_mid)[static_cast<std::size_t>(col - 1)];
        wb::Cell cell;
        cell.style = st;
        if (auto v = value_at(r, col)) cell.value = *v;
        if (b.col_field[static_cast<std::size_t>(col - 1)] < 0 && b.path == Path::TextImport) {
          cell.formula = wb::formula_r1c1_to_a1("IF(ISNUMBER(RC[2]),RC[2],RC[1])", row, col).value_or("");
        }
        if (cell.value.is_empty() && cell.formula.empty() && !last) continue;
        if (col <= b.table_cols && !cell.value.is_empty()) b.note_width(col, shown_chars(cell.value, b.book.style(st)));
        if (auto o = put(row, col, std::move(cell)); !o) {
          failure = o;
          return false;
        }
      }
      return true;
    });
    if (!walked) return Error{kErrTable, walked.error().message};
    if (!failure) return failure.error();
    if (import && b.records == 0) {
      // The one empty data row, with the bottom border under it.
      for (int col = 1; col <= static_cast<int>(b.col_field.size()); ++col)
        if (auto o = put(b.F, col, wb::Cell{{}, {}, st_last[static_cast<std::size_t>(col - 1)]}); !o) return o.error();
    }

    // Below the data: totals ("P") and the footer.
    std::vector<Placed> below;
    if (b.totals == 'P') append_totals(below, acc, formulas);
    if (!b.d.footer.empty()) {
      wb::Cell cell;
      cell.value = wb::CellValue::of_text(b.d.footer);
      cell.style = b.font_style(10, false);
      below.push_back({b.footer_row, 1, cell});
    }
    for (auto& p : below)
      if (auto o = put(p.row, p.col, std::move(p.cell)); !o) return o.error();

    // Sheet features.
    int freeze_col = 1;
    for (std::size_t i = 0; i < b.d.columns.size(); ++i) {
      if (!b.d.columns[i].freeze.empty()) {
        freeze_col = static_cast<int>(i) + 2;
        break;
      }
    }
    (void)sh->freeze(b.H + 1, freeze_col);
    (void)sh->select(b.H + 1, freeze_col);
    if (import && b.magic) (void)sh->set_column_hidden(b.n, b.n + 1, true);
    if (b.records > 0) {
      const wb::Range r{b.H, 1, b.F, b.table_cols};
      (void)b.book.define_name(kRangeName, name, r, true);
      (void)sh->set_autofilter(r);
      for (const auto& [col, w] : b.width)
        if (col <= b.table_cols) (void)sh->set_column_width(col, col, std::min(255.0, w + 2.0));
    }
    return name;
  }

  // The rows of rango_tabla, as the pivot cache reads them.
  wb::PivotSource source(const std::string& sheet) {
    wb::PivotSource src;
    src.sheet = sheet;
    src.name = kRangeName;
    Builder* b = &b_;
    SheetMaker* self = this;
    for (int col = 1; col <= b->table_cols; ++col) {
      const int fi = b->col_field[static_cast<std::size_t>(col - 1)];
      src.field_names.push_back(fi >= 0 ? b->c.structure()[static_cast<std::size_t>(fi)].name
                                        : (b->path == Path::TextImport ? "valor" : "Valor"));
      wb::Style s;
      b->column_look(col, s);
      src.number_formats.push_back(s.number_format);
    }
    src.rows = [b, self](const wb::PivotSource::RowSink& sink) {
      std::vector<wb::CellValue> row(static_cast<std::size_t>(b->table_cols));
      auto n = b->c.scan([&](const lt::RecordView& r) {
        for (int col = 1; col <= b->table_cols; ++col)
          row[static_cast<std::size_t>(col - 1)] = self->value_at(r, col).value_or(wb::CellValue{});
        sink(row);
        return true;
      });
      return n ? wb::Status::Ok : wb::Status::PivotSourceMissing;
    };
    return src;
  }

  const Builder& builder() const { return b_; }

 private:
  Outcome put(int row, int col, wb::Cell cell) {
    const wb::Status s = sheet_->set(row, col, std::move(cell));
    if (!wb::ok(s)) return Error{kErrWrite, std::string("sheet: ") + wb::message(s)};
    return {};
  }

  // The value of a sheet column in a record.
  std::optional<wb::CellValue> value_at(const lt::RecordView& r, int col) const {
    const Builder& b = b_;
    const int fi = b.col_field[static_cast<std::size_t>(col - 1)];
    const auto& vals = *r.values;
    const lt::Structure& s = b.c.structure();
    const bool trim_both = b.magic && b.path == Path::CellByCell;
    if (fi >= 0) return cell_value(s[static_cast<std::size_t>(fi)], vals[static_cast<std::size_t>(fi)], trim_both);
    const std::size_t a = static_cast<std::size_t>(b.n - 2), z = static_cast<std::size_t>(b.n - 1);
    if (b.path == Path::TextImport) {
      // =IF(ISNUMBER(last), last, second-to-last)
      auto last = cell_value(s[z], vals[z], false);
      if (last && last->type == wb::CellType::Number && s[z].is_numeric()) return last;
      return cell_value(s[a], vals[a], false);
    }
    // The second-to-last field when not empty, else the last, else empty.
    if (!vals[a].is_null() && !vals[a].is_empty()) return cell_value(s[a], vals[a], true);
    if (!vals[z].is_null() && !vals[z].is_empty()) return cell_value(s[z], vals[z], true);
    return std::nullopt;
  }

  void accumulate(std::vector<Acc>& acc, const lt::RecordView& r) const {
    for (int col = 1; col <= b_.table_cols; ++col) {
      auto v = value_at(r, col);
      if (v && v->type == wb::CellType::Number) {
        acc[static_cast<std::size_t>(col)].sum += v->number;
        acc[static_cast<std::size_t>(col)].count += 1;
      }
    }
  }

  void append_totals(std::vector<Placed>& out, const std::vector<Acc>& acc, bool formulas) {
    Builder& b = b_;
    // The cell-by-cell path writes no totals row at all without records or
    // in value-column mode; the text-import path always has the styled row.
    if (b.path == Path::CellByCell && (b.records == 0 || b.magic)) return;
    for (int col = 1; col <= b.table_cols; ++col) {
      wb::Cell cell;
      cell.style = b.totals_style(col);
      const ColumnDecl* dc = b.decl(col);
      if (formulas && dc && !dc->operation.empty()) {
        cell.formula = subtotal_formula(dc->operation, b.H, b.F, b.T, b.T, col);
        const Acc& a = acc[static_cast<std::size_t>(col)];
        if (upper(dc->operation) == "P") {
          cell.value =
              a.count ? wb::CellValue::of(a.sum / static_cast<double>(a.count)) : wb::CellValue::error("#DIV/0!");
        } else {
          cell.value = wb::CellValue::of(a.sum);
        }
      }
      out.push_back({b.T, col, cell});
    }
  }

  Builder b_;
  wb::Worksheet* sheet_ = nullptr;
};

// Where the workbook goes: the export folder of the settings, or the private
// temporary folder; a new file each time, never one that exists.
Result<std::string> workbook_path(const std::string& sheet) {
  std::string folder = detail::export_folder();
  if (folder.empty()) {
    auto d = private_temp_dir();
    if (!d) return Error{kErrWrite, d.error().message};
    folder = *d;
  }
  std::string base;
  for (char ch : sheet) {
    const unsigned char u = static_cast<unsigned char>(ch);
    base += (std::isalnum(u) || u == '-' || u == '_') ? ch : '_';
  }
  if (base.empty()) base = "exportacion";
  for (int k = 1; k < 10000; ++k) {
    const std::string p = folder + "/" + base + (k > 1 ? "-" + std::to_string(k) : "") + ".xlsx";
    auto f = create_exclusive(p);
    if (f) {
      ::close(f->fd);
      return p;
    }
  }
  return Error{kErrWrite, "no free file name for the workbook in " + folder};
}

Result<SheetExport> finish(wb::Workbook& book, SheetMaker& maker, const std::string& sheet, bool cell_path) {
  const Builder& b = maker.builder();
  if (b.records > 0 && !pivot_tables().empty()) {
    say("Creando tablas din\xE1micas...");
    const wb::PivotSource src = maker.source(sheet);
    (void)createPivotTables(DataSheet{&book, sheet, &src});
  }
  auto path = workbook_path(sheet);
  if (!path) {
    const std::string msg = "No se ha podido guardar la planilla: " + path.error().message;
    log::error("export: " + msg);
    detail::box(msg, ui::Icon::Stop, "Error en exportaci\xF3n");
    return Error{kErrWrite, msg};
  }
  std::string why;
  const wb::Status st = wb::write_xlsx(book, *path, {}, &why);
  if (!wb::ok(st)) {
    ::unlink(path->c_str());
    const std::string msg = "No se ha podido guardar la planilla " + *path + ": " + wb::message(st);
    log::error("export: " + msg + (why.empty() ? "" : " (" + why + ")"));
    detail::box(msg, ui::Icon::Stop, "Error en exportaci\xF3n");
    return Error{kErrWrite, msg};
  }
  SheetExport r;
  r.path = *path;
  r.sheet = sheet;
  r.cell_by_cell = cell_path;
  const std::string v = detail::viewer();
  if (!v.empty()) {
    auto o = detail::start_program(v, {*path});
    if (!o) {
      log::error("export: " + o.error().message);
      detail::box("No se ha podido abrir la planilla " + *path + " con " + v, ui::Icon::Stop,
                  "Error en exportaci\xF3n");
    }
    r.viewer_started = o.ok();
  }
  return r;
}

const Description& current_description() {
  static const Description empty;
  const Description* d = description();
  return d ? *d : empty;
}

Result<SheetExport> cell_by_cell(const std::string& name) {
  lt::Cursor* c = detail::work_cursor();
  if (!c) return Error{kErrNoCursor, "micursor is not open"};
  say("Enviando informaci\xF3n a Microsoft Excel...");
  wb::Workbook book;
  SheetMaker maker(Path::CellByCell, current_description(), *c, book);
  auto sheet = maker.build(name);
  if (!sheet) {
    say("");
    return sheet.error();
  }
  auto r = finish(book, maker, *sheet, true);
  say("");
  return r;
}

}  // namespace

Result<SheetExport> toExcelOld(const Value& sheet_name, const Value&) {
  lt::SelectionGuard keep;
  detail::CellTextCuts cuts;
  return cell_by_cell(text_of(sheet_name));
}

Result<SheetExport> toExcel(const Value& sheet_name, const Value&) {
  lt::SelectionGuard keep;
  detail::CellTextCuts cuts;
  lt::Cursor* c = detail::work_cursor();
  if (!c) return Error{kErrNoCursor, "micursor is not open"};
  const std::string name = text_of(sheet_name);
  say("Guardando archivo temporal...");
  (void)getExcelParams();
  std::optional<Result<SheetExport>> done;
  {
    wb::Workbook book;
    SheetMaker maker(Path::TextImport, current_description(), *c, book);
    say("Dando formato a exportaci\xF3n...");
    auto sheet = maker.build(name);
    if (sheet) {
      done = finish(book, maker, *sheet, false);
    } else {
      log::warn("export: the streamed sheet failed (" + sheet.error().message + "); building it cell by cell");
    }
  }
  if (!done) return cell_by_cell(name);
  say("");
  return std::move(*done);
}

}  // namespace vt::xp

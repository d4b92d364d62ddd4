/*
 * Holds a workbook's sheets, cells, styles and names in memory, and moves the finished rows of
 * streaming sheets out to a temporary file. The typed setters end in Worksheet::set, which checks
 * the position and style, records extent and width, and stores the cell. In Streaming mode that
 * check also writes out the rows before the one addressed, after which they can't be changed;
 * finish_streaming writes the rest. Cells name their style by an index into the workbook's list,
 * where equal styles share one index. Each sheet points back to its workbook, so moving a workbook
 * re-aims those pointers.
 */
#include "vt/workbook/workbook.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "internal.h"
#include "vt/latin1.h"
#include "vt/numfmt.h"
#include "vt/tempdir.h"

namespace vt::wb {

// ---------------------------------------------------------------- spool

SheetSpool::~SheetSpool() {
  // fclose also closes the descriptor that fdopen took over, so it must not be closed a second
  // time. The file lives only as long as this object.
  if (f_) std::fclose(f_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

Status SheetSpool::open() {
  auto tf = create_temp_file("sheet", ".xml");
  if (!tf) return Status::TempFileError;
  // Kept before fdopen is tried, so the destructor removes the file even when no stream could be
  // made for it.
  path_ = tf->path;
  f_ = ::fdopen(tf->fd, "w+b");
  // When fdopen fails it has not taken the descriptor, which must then be closed by hand.
  if (!f_) {
    ::close(tf->fd);
    return Status::TempFileError;
  }
  buf_.reserve(1 << 16);
  return Status::Ok;
}

Status SheetSpool::append(const std::string& bytes) {
  if (!f_) return Status::TempFileError;
  size_ += bytes.size();
  // With an item size of 1, fwrite returns the number of bytes it took, so a smaller count means
  // the write failed.
  if (std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size()) return Status::IoError;
  return Status::Ok;
}

// Pushes out what stdio still buffers; until then a reader opening the file by its path could miss
// the last rows. The stream stays open.
Status SheetSpool::finish() {
  if (!f_) return Status::TempFileError;
  if (std::fflush(f_) != 0) return Status::IoError;
  return Status::Ok;
}

// ------------------------------------------------------------ worksheet

Worksheet::Worksheet(Workbook* wb, std::string name, SheetMode mode) : wb_(wb), name_(std::move(name)), mode_(mode) {}

Worksheet::~Worksheet() = default;

// More than a check: in Streaming mode it also writes out the earlier rows. Position and style are
// tested first, so a call refused for either leaves the held rows alone.
Status Worksheet::check_cell(int row, int col, StyleId style) {
  if (!valid_cell(row, col)) return Status::BadCellReference;
  if (!wb_->has_style(style)) return Status::BadStyle;
  if (mode_ == SheetMode::Streaming) {
    // written_up_to_ is the last row gone to the spool. With row 5 written, row 5 is refused and
    // row 6 is still accepted.
    if (row <= written_up_to_) return Status::RowOutOfOrder;
    return flush_before(row);
  }
  return Status::Ok;
}

// Writes the held rows below `row`, lowest first, by merging the cell map and the row property
// map. With cells in rows 2 and 4 and properties on row 3, flush_before(4) writes 2 and 3 and
// keeps 4, which can still take cells.
Status Worksheet::flush_before(int row) {
  // Made on the first flush even if there is no row to write, so finish_streaming finds a spool on
  // an empty sheet too. After a failed open it is dropped, so that a later call tries again.
  if (!spool_) {
    spool_ = std::make_unique<SheetSpool>();
    if (Status s = spool_->open(); s != Status::Ok) {
      spool_.reset();
      return s;
    }
  }
  std::string out;
  while (!cells_.empty() || !row_props_.empty()) {
    // kMaxRows + 1 lies past the last valid row, so with no cells left the row properties alone
    // decide which row comes next.
    int first = cells_.empty() ? kMaxRows + 1 : cells_.begin()->first;
    if (!row_props_.empty()) first = std::min(first, row_props_.begin()->first);
    if (first >= row) break;
    RowRecord rec;
    rec.row = first;
    if (auto p = row_props_.find(first); p != row_props_.end()) {
      rec.props = p->second;
      row_props_.erase(p);
    }
    if (auto c = cells_.find(first); c != cells_.end()) {
      rec.cells.reserve(c->second.size());
      // The cells are moved, not copied, as their row is erased from memory right after.
      for (auto& [col, cell] : c->second) rec.cells.emplace_back(col, std::move(cell));
      cells_.erase(c);
    }
    detail::put_row(out, rec, nullptr);
    written_up_to_ = first;
  }
  if (!out.empty()) return spool_->append(out);
  return Status::Ok;
}

std::uint64_t Worksheet::spooled_bytes() const { return spool_ ? spool_->size() : 0; }

Status Worksheet::finish_streaming() {
  if (mode_ != SheetMode::Streaming) return Status::Ok;
  // The limit lies one past the last valid row, so that even row kMaxRows is written.
  if (Status s = flush_before(kMaxRows + 1); s != Status::Ok) return s;
  return spool_->finish();
}

namespace {

// Characters a number shows in a format: digits, grouping, decimals, sign.
double number_width(double n, const std::string& fmt) {
  // Without a format of its own the number is as wide as its plain text, but counts for no more
  // than 11 characters.
  if (fmt.empty() || fmt == "General") {
    std::string t = format_plain(n);
    return double(std::min<std::size_t>(t.size(), 11));
  }
  // For dates the length of the format code serves as the width: yyyy-mm-dd gives 10. Quotes,
  // backslashes and brackets are not counted, but text between quotes is.
  if (is_date_format(fmt)) {
    std::size_t w = 0;
    bool q = false;
    for (char c : fmt) {
      if (c == '"') {
        q = !q;
        continue;
      }
      if (c != '\\' && c != '[' && c != ']') ++w;
    }
    return double(w);
  }
  // Counts the 0 and # places straight after the first point. For -1234.5 in #,##0.00 the sum is 4
  // digits, 1 comma, 3 for the point and decimals and 1 for the sign: 9, as in -1,234.50.
  int decimals = 0;
  auto dot = fmt.find('.');
  if (dot != std::string::npos)
    for (std::size_t i = dot + 1; i < fmt.size() && (fmt[i] == '0' || fmt[i] == '#'); ++i) ++decimals;
  bool group = fmt.find(',') != std::string::npos;
  double a = std::fabs(n);
  // Values below 1 show a single 0 before the point; testing for them first also keeps zero away
  // from log10, which has no finite result there.
  int digits = a < 1 ? 1 : int(std::floor(std::log10(a))) + 1;
  double w = digits + (group ? (digits - 1) / 3 : 0) + (decimals ? decimals + 1 : 0) + (n < 0 ? 1 : 0);
  // A percentage is shown times 100, which adds two digits, and the sign itself takes one more
  // place.
  if (fmt.find('%') != std::string::npos) w += 3;
  return w;
}

}  // namespace

// Estimates the room a cell needs, in characters of a plain font of size 10. Ten characters in
// bold at size 12 give 10 * 1.2 * 1.1 = 13.2. The result is 0 for an empty cell.
double Worksheet::shown_width(const Cell& c) const {
  double w = 0;
  const Style& st = wb_->style(c.style);
  switch (c.value.type) {
    // Text with line breaks is as wide as its longest line. The last line has no break after it,
    // so it is compared after the loop: "ab", a break and "cdef" give 4.
    case CellType::Text: {
      std::size_t longest = 0, cur = 0;
      for (char ch : c.value.text) {
        if (ch == '\n') {
          longest = std::max(longest, cur);
          cur = 0;
        } else ++cur;
      }
      w = double(std::max(longest, cur));
      break;
    }
    case CellType::Number: w = number_width(c.value.number, st.number_format); break;
    // Five characters, the length of FALSE, the longer of the two words.
    case CellType::Boolean: w = 5; break;
    case CellType::Error: w = double(c.value.text.size()); break;
    case CellType::Empty: return 0;
  }
  // Larger and bold fonts take more room.
  return w * (st.font.size / 10.0) * (st.font.bold ? 1.1 : 1.0);
}

// Keeps the widest content seen per column, because streamed rows are no longer there to measure
// when autofit_columns runs. The figure never shrinks, even when a wide cell is overwritten by a
// narrow one.
void Worksheet::note_width(int col, const Cell& c) {
  double w = shown_width(c);
  if (w <= 0) return;
  double& cur = text_width_[col];
  cur = std::max(cur, w);
}

// The check comes first, so a refused cell leaves no trace in the widths, the extent or the cell
// map.
Status Worksheet::set(int row, int col, Cell cell) {
  if (Status s = check_cell(row, col, cell.style); s != Status::Ok) return s;
  // Formulas are held without their equals sign and leading spaces: "= A1" is stored as "A1".
  if (!cell.formula.empty() && cell.formula[0] == '=') cell.formula.erase(0, 1);
  while (!cell.formula.empty() && cell.formula.front() == ' ') cell.formula.erase(0, 1);
  note_width(col, cell);
  // Rows and columns count from 1, so 0 means that no cell has been set yet. The extent only
  // grows; blank cells count, and rows already streamed out stay included.
  if (min_row_ == 0 || row < min_row_) min_row_ = row;
  if (row > max_row_) max_row_ = row;
  if (min_col_ == 0 || col < min_col_) min_col_ = col;
  if (col > max_col_) max_col_ = col;
  // Replaces the whole cell, style included. This must stay the last use of `cell`, whose contents
  // are moved away here.
  cells_[row][col] = std::move(cell);
  return Status::Ok;
}

Status Worksheet::set_number(int row, int col, double n, StyleId style) {
  // Infinity and NaN are stored as the error value #NUM! and the call still succeeds.
  if (!std::isfinite(n)) return set(row, col, Cell{CellValue::error("#NUM!"), {}, style});
  return set(row, col, Cell{CellValue::of(n), {}, style});
}

Status Worksheet::set_text(int row, int col, std::string_view t, StyleId style) {
  return set(row, col, Cell{CellValue::of_text(std::string(t)), {}, style});
}

Status Worksheet::set_bool(int row, int col, bool b, StyleId style) {
  return set(row, col, Cell{CellValue::of_bool(b), {}, style});
}

Status Worksheet::set_date(int row, int col, Date d, StyleId style) {
  auto s = date_serial(d);
  // A date without a serial number leaves a blank cell that keeps its style, rather than failing.
  if (!s) return set_blank(row, col, style);
  return set(row, col, Cell{CellValue::of(*s), {}, style});
}

Status Worksheet::set_datetime(int row, int col, DateTime t, StyleId style) {
  auto s = datetime_serial(t);
  if (!s) return set_blank(row, col, style);
  return set(row, col, Cell{CellValue::of(*s), {}, style});
}

// Nothing here evaluates the formula: the cached value is stored beside it, and column widths are
// measured from that value.
Status Worksheet::set_formula(int row, int col, std::string_view a1, CellValue cached, StyleId style) {
  if (!a1.empty() && a1[0] == '=') a1.remove_prefix(1);
  return set(row, col, Cell{std::move(cached), std::string(a1), style});
}

Status Worksheet::set_blank(int row, int col, StyleId style) { return set(row, col, Cell{CellValue{}, {}, style}); }

// Looks only in memory, so the answer is null for a cell never set and also for one whose row has
// gone to the spool.
const Cell* Worksheet::cell(int row, int col) const {
  auto r = cells_.find(row);
  if (r == cells_.end()) return nullptr;
  auto c = r->second.find(col);
  if (c == r->second.end()) return nullptr;
  return &c->second;
}

std::optional<Range> Worksheet::used_range() const {
  if (min_row_ == 0) return std::nullopt;
  return Range{min_row_, min_col_, max_row_, max_col_};
}

void Worksheet::for_each_cell(const std::function<void(int, int, const Cell&)>& f) const {
  for (const auto& [r, cols] : cells_)
    for (const auto& [c, cell] : cols) f(r, c, cell);
}

// Follows the same row order rule as setting a cell: in Streaming mode earlier rows are written
// out, and a row already written is refused.
Status Worksheet::set_row(int row, RowProps props) {
  if (row < 1 || row > kMaxRows) return Status::BadCellReference;
  if (props.outline_level < 0 || props.outline_level > 7) return Status::BadOutlineLevel;
  if (mode_ == SheetMode::Streaming) {
    if (row <= written_up_to_) return Status::RowOutOfOrder;
    if (Status s = flush_before(row); s != Status::Ok) return s;
  }
  max_outline_ = std::max(max_outline_, props.outline_level);
  // Default properties are not stored, so resetting a row does not leave behind a record for an
  // otherwise empty row.
  if (props == RowProps{}) row_props_.erase(row);
  else row_props_[row] = props;
  return Status::Ok;
}

// Starts from the row's present properties, since set_row replaces them as a whole and would
// otherwise lose the hidden flag and the rest.
Status Worksheet::set_row_outline_level(int row, int level) {
  const RowProps* p = row_props(row);
  RowProps n = p ? *p : RowProps{};
  n.outline_level = level;
  return set_row(row, n);
}

Status Worksheet::set_row_hidden(int row, bool hidden) {
  const RowProps* p = row_props(row);
  RowProps n = p ? *p : RowProps{};
  n.hidden = hidden;
  return set_row(row, n);
}

const RowProps* Worksheet::row_props(int row) const {
  auto it = row_props_.find(row);
  return it == row_props_.end() ? nullptr : &it->second;
}

// Everything is tested before the loop, so a refused call changes no column. Widths run from 0,
// the value in default properties, to 255.
Status Worksheet::set_columns(int first, int last, ColumnProps props) {
  if (first < 1 || last > kMaxCols || first > last) return Status::BadCellReference;
  if (props.outline_level < 0 || props.outline_level > 7) return Status::BadOutlineLevel;
  if (!wb_->has_style(props.style)) return Status::BadStyle;
  if (props.width < 0 || props.width > 255) return Status::BadRange;
  for (int c = first; c <= last; ++c) {
    if (props == ColumnProps{}) cols_.erase(c);
    else cols_[c] = props;
  }
  return Status::Ok;
}

ColumnProps Worksheet::column_props(int col) const {
  auto it = cols_.find(col);
  return it == cols_.end() ? ColumnProps{} : it->second;
}

Status Worksheet::set_column_width(int first, int last, double width) {
  if (first < 1 || last > kMaxCols || first > last) return Status::BadCellReference;
  // Goes column by column, because each may have its own style, level and hidden flag to keep. A
  // width out of range fails at the first column, before anything is stored.
  for (int c = first; c <= last; ++c) {
    ColumnProps p = column_props(c);
    p.width = width;
    if (Status s = set_columns(c, c, p); s != Status::Ok) return s;
  }
  return Status::Ok;
}

Status Worksheet::set_column_hidden(int first, int last, bool hidden) {
  if (first < 1 || last > kMaxCols || first > last) return Status::BadCellReference;
  for (int c = first; c <= last; ++c) {
    ColumnProps p = column_props(c);
    p.hidden = hidden;
    if (Status s = set_columns(c, c, p); s != Status::Ok) return s;
  }
  return Status::Ok;
}

// Sets widths from the content. Columns with nothing to show in the range are not in `widths` and
// keep the width they have.
Status Worksheet::autofit_columns(int first, int last, int first_row, int last_row) {
  if (first < 1 || last > kMaxCols || first > last || first_row < 1 || first_row > last_row)
    return Status::BadCellReference;
  std::map<int, double> widths;
  // Streamed rows can't be measured again, so the recorded column maxima are used; they cover all
  // rows set so far, whatever first_row and last_row say.
  if (mode_ == SheetMode::Streaming) {
    for (auto it = text_width_.lower_bound(first); it != text_width_.end() && it->first <= last; ++it)
      widths[it->first] = it->second;
  } else {
    for (auto r = cells_.lower_bound(first_row); r != cells_.end() && r->first <= last_row; ++r)
      for (auto c = r->second.lower_bound(first); c != r->second.end() && c->first <= last; ++c) {
        double w = shown_width(c->second);
        if (w > 0) widths[c->first] = std::max(widths[c->first], w);
      }
  }
  for (const auto& [col, w] : widths) {
    ColumnProps p = column_props(col);
    // Adds 1.7 characters of margin, rounds to two decimals and stops at 255, the most set_columns
    // accepts. A width of 13.2 becomes 14.9.
    p.width = std::min(255.0, std::round((w + 1.7) * 100) / 100);
    if (Status s = set_columns(col, col, p); s != Status::Ok) return s;
  }
  return Status::Ok;
}

Status Worksheet::merge(const Range& r) {
  if (!r.valid()) return Status::BadRange;
  // Merged ranges may not share a cell. Two are apart if one ends before the other begins, in rows
  // or in columns: A1:B2 and C1:D2 are, A1:B2 and B2:C3 meet in B2.
  for (const Range& m : merges_) {
    bool apart =
        r.last_row < m.first_row || m.last_row < r.first_row || r.last_col < m.first_col || m.last_col < r.first_col;
    if (!apart) return Status::BadRange;
  }
  merges_.push_back(r);
  return Status::Ok;
}

Status Worksheet::freeze(int row, int col) {
  if (!valid_cell(row, col)) return Status::BadCellReference;
  // Cell (1, 1) has no rows above it and no columns to its left, so freezing there means removing
  // the freeze.
  if (row == 1 && col == 1) freeze_.reset();
  else freeze_ = CellPos{row, col};
  return Status::Ok;
}

Status Worksheet::set_autofilter(const Range& r) {
  if (!r.valid()) return Status::BadRange;
  autofilter_ = r;
  return Status::Ok;
}

Status Worksheet::add_comment(int row, int col, std::string_view text, std::string_view author) {
  if (!valid_cell(row, col)) return Status::BadCellReference;
  // A cell holds one comment at most; adding another replaces its text and author in place.
  for (Comment& c : comments_)
    if (c.row == row && c.col == col) {
      c.text = std::string(text);
      c.author = std::string(author);
      return Status::Ok;
    }
  comments_.push_back(Comment{row, col, std::string(text), std::string(author)});
  return Status::Ok;
}

Status Worksheet::select(int row, int col) {
  if (!valid_cell(row, col)) return Status::BadCellReference;
  selected_ = CellPos{row, col};
  return Status::Ok;
}

// Merges cells and row properties into ascending records as flush_before does, but copies them and
// leaves the sheet as it was.
std::vector<Worksheet::RowRecord> Worksheet::rows_in_memory() const {
  std::vector<RowRecord> out;
  auto ci = cells_.begin();
  auto pi = row_props_.begin();
  while (ci != cells_.end() || pi != row_props_.end()) {
    int r = kMaxRows + 1;
    if (ci != cells_.end()) r = ci->first;
    if (pi != row_props_.end()) r = std::min(r, pi->first);
    RowRecord rec;
    rec.row = r;
    // Both iterators are compared with r, so a row that has properties and cells gives one record,
    // and each map advances only when its row was used.
    if (pi != row_props_.end() && pi->first == r) rec.props = (pi++)->second;
    if (ci != cells_.end() && ci->first == r) {
      for (const auto& [c, cell] : ci->second) rec.cells.emplace_back(c, cell);
      ++ci;
    }
    out.push_back(std::move(rec));
  }
  return out;
}

// ------------------------------------------------------------- workbook

namespace {

// Turns a style into text so that equal styles can be found by lookup. A field added to Style must
// be added here too, or styles differing only in that field would share one index.
std::string style_key(const Style& s) {
  std::string k;
  auto num = [&](double v) {
    k += detail::number_text(v);
    k += '|';
  };
  auto col = [&](const Color& c) {
    // An automatic colour ignores its rgb value, so two automatic colours are equal whatever rgb
    // they carry.
    k += c.automatic ? "a" : std::to_string(c.rgb);
    k += '|';
  };
  k += s.font.name;
  k += '|';
  num(s.font.size);
  k += char('0' + s.font.bold);
  k += char('0' + s.font.italic);
  k += char('0' + s.font.underline);
  col(s.font.color);
  k += char('0' + int(s.fill.pattern));
  col(s.fill.color);
  for (const BorderLine* b : {&s.border.left, &s.border.right, &s.border.top, &s.border.bottom}) {
    k += char('a' + int(b->style));
    col(b->color);
  }
  k += char('0' + int(s.alignment.horizontal));
  k += char('0' + int(s.alignment.vertical));
  k += char('0' + s.alignment.wrap);
  num(s.alignment.indent);
  k += s.number_format;
  return k;
}

}  // namespace

// Index 0 is the default style from the start; style() falls back on it, so the list must not
// become empty.
Workbook::Workbook() {
  styles_.push_back(Style{});
  style_index_.emplace(style_key(Style{}), 0);
}
Workbook::~Workbook() = default;

Workbook::Workbook(Workbook&& o) noexcept { *this = std::move(o); }
Workbook& Workbook::operator=(Workbook&& o) noexcept {
  if (this == &o) return *this;
  sheets_ = std::move(o.sheets_);
  styles_ = std::move(o.styles_);
  style_index_ = std::move(o.style_index_);
  names_ = std::move(o.names_);
  caches_ = std::move(o.caches_);
  tables_ = std::move(o.tables_);
  active_ = o.active_;
  // The sheets moved over still point to the old workbook and would look up their styles there.
  for (auto& s : sheets_) s->wb_ = this;
  // The emptied workbook gets its default style back, as style() needs an entry at index 0.
  o.styles_.assign(1, Style{});
  o.style_index_.clear();
  o.active_ = 0;
  return *this;
}

// `except` is the index of a sheet being renamed, which must not clash with its own present name.
Status Workbook::check_sheet_name(std::string_view name, int except) const {
  if (alltrim(name).empty()) return Status::SheetNameEmpty;
  if (name.size() > 31) return Status::SheetNameTooLong;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::strchr("[]:*?/\\", c) != nullptr) return Status::SheetNameBadChar;
  }
  if (name.front() == '\'' || name.back() == '\'') return Status::SheetNameBadChar;
  for (std::size_t i = 0; i < sheets_.size(); ++i)
    if (int(i) != except && iequals(sheets_[i]->name(), name)) return Status::SheetNameDuplicate;
  return Status::Ok;
}

Status Workbook::add_sheet(std::string_view name, SheetMode mode, Worksheet** out) {
  return insert_sheet(sheets_.size(), name, mode, out);
}

// A position past the end appends the sheet.
Status Workbook::insert_sheet(std::size_t pos, std::string_view name, SheetMode mode, Worksheet** out) {
  if (Status s = check_sheet_name(name); s != Status::Ok) return s;
  pos = std::min(pos, sheets_.size());
  auto ws = std::unique_ptr<Worksheet>(new Worksheet(this, std::string(name), mode));
  Worksheet* p = ws.get();
  sheets_.insert(sheets_.begin() + std::ptrdiff_t(pos), std::move(ws));
  // Keeps the same sheet active when one is put in at or before it: with sheet 1 active, inserting
  // at 0 makes it 2. The first sheet of a workbook leaves the index at 0.
  if (sheets_.size() > 1 && pos <= active_) ++active_;
  if (out) *out = p;
  return Status::Ok;
}

Status Workbook::rename_sheet(std::size_t index, std::string_view name) {
  if (index >= sheets_.size()) return Status::NoSuchSheet;
  if (Status s = check_sheet_name(name, int(index)); s != Status::Ok) return s;
  // Copied, because the old name is needed below to find what refers to the sheet after it has
  // been overwritten.
  std::string old = sheets_[index]->name_;
  sheets_[index]->name_ = std::string(name);
  for (DefinedName& n : names_) {
    if (iequals(n.sheet, old)) n.sheet = std::string(name);
    // The exclamation mark is part of the prefix, so that renaming Data leaves a reference to
    // Data2!A1 alone.
    std::string q = quote_sheet_name(old) + "!";
    if (n.refers_to.compare(0, q.size(), q) == 0)
      n.refers_to = quote_sheet_name(name) + "!" + n.refers_to.substr(q.size());
  }
  for (auto& c : caches_)
    if (iequals(c->source.sheet, old)) c->source.sheet = std::string(name);
  for (auto& t : tables_)
    if (iequals(t->def.sheet, old)) t->def.sheet = std::string(name);
  return Status::Ok;
}

Worksheet* Workbook::find_sheet(std::string_view name) {
  int i = sheet_index(name);
  return i < 0 ? nullptr : sheets_[std::size_t(i)].get();
}

const Worksheet* Workbook::find_sheet(std::string_view name) const {
  int i = sheet_index(name);
  return i < 0 ? nullptr : sheets_[std::size_t(i)].get();
}

int Workbook::sheet_index(std::string_view name) const {
  for (std::size_t i = 0; i < sheets_.size(); ++i)
    if (iequals(sheets_[i]->name(), name)) return int(i);
  return -1;
}

Status Workbook::set_active_sheet(std::size_t index) {
  if (index >= sheets_.size()) return Status::NoSuchSheet;
  active_ = index;
  return Status::Ok;
}

// Answers the index of an equal style if there is one and appends otherwise. Entries are not
// removed or reordered here, so an index given out keeps its meaning.
StyleId Workbook::add_style(const Style& s) {
  std::string key = style_key(s);
  auto it = style_index_.find(key);
  if (it != style_index_.end()) return it->second;
  StyleId id = StyleId(styles_.size());
  styles_.push_back(s);
  style_index_.emplace(std::move(key), id);
  return id;
}

const Style& Workbook::style(StyleId id) const { return id < styles_.size() ? styles_[id] : styles_[0]; }

bool Workbook::is_date_style(StyleId id) const { return is_date_format(style(id).number_format); }

StyleId Workbook::style_with_format(std::string_view code) {
  Style s;
  s.number_format = std::string(code);
  // General and the empty code mean the same, and storing both as empty gives them one style.
  if (s.number_format == "General") s.number_format.clear();
  return add_style(s);
}

namespace {

bool valid_name(std::string_view n) {
  if (n.empty() || n.size() > 255) return false;
  // The character tests need an unsigned value, as a negative char is not a valid argument for
  // isalpha. Bytes from 0xC0 up are accepted as accented letters.
  unsigned char f = static_cast<unsigned char>(n[0]);
  if (!(std::isalpha(f) || f == '_' || f == '\\' || f >= 0xC0)) return false;
  for (char c : n) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || u == '_' || u == '.' || u == '\\' || u >= 0xC0)) return false;
  }
  // A name that reads as a cell, such as AB12, could not be told from a reference in a formula.
  if (parse_cell_ref(n)) return false;
  std::string u = upper(n);
  if (u == "R" || u == "C") return false;
  // R1C1-style references such as "R2C3" or "RC".
  if (u[0] == 'R' && u.find_first_not_of("RC0123456789") == std::string::npos && u.find('C') != std::string::npos)
    return false;
  return true;
}

}  // namespace

// Checks and tidies a name before storing it. The sheet takes the spelling of the sheet found, and
// the equals sign is dropped before the empty test, so "=" alone is refused.
Status Workbook::add_name(DefinedName n) {
  if (!valid_name(n.name)) return Status::BadDefinedName;
  if (!n.sheet.empty()) {
    const Worksheet* ws = find_sheet(n.sheet);
    if (!ws) return Status::NoSuchSheet;
    n.sheet = ws->name();
  }
  if (!n.refers_to.empty() && n.refers_to[0] == '=') n.refers_to.erase(0, 1);
  if (n.refers_to.empty()) return Status::BadDefinedName;
  // Name and scope together must be unique, so a workbook-wide name and a name local to a sheet
  // may be the same.
  for (const DefinedName& e : names_)
    if (iequals(e.name, n.name) && iequals(e.sheet, n.sheet)) return Status::DefinedNameDuplicate;
  names_.push_back(std::move(n));
  return Status::Ok;
}

Status Workbook::define_name(std::string_view name, std::string_view sheet, const Range& r, bool local) {
  const Worksheet* ws = find_sheet(sheet);
  if (!ws) return Status::NoSuchSheet;
  if (!r.valid()) return Status::BadRange;
  DefinedName n;
  n.name = std::string(name);
  // An empty sheet makes the name valid in the whole workbook; the reference itself names the
  // sheet in both cases.
  n.sheet = local ? ws->name() : std::string();
  n.refers_to = sheet_range_ref(ws->name(), r);
  return add_name(std::move(n));
}

// A name local to the given sheet wins over a workbook-wide one. Without a sheet only
// workbook-wide names are searched.
const DefinedName* Workbook::find_name(std::string_view name, std::string_view sheet) const {
  if (!sheet.empty())
    for (const DefinedName& e : names_)
      if (iequals(e.name, name) && iequals(e.sheet, sheet)) return &e;
  for (const DefinedName& e : names_)
    if (iequals(e.name, name) && e.sheet.empty()) return &e;
  return nullptr;
}

std::optional<std::pair<std::string, Range>> Workbook::name_range(std::string_view name, std::string_view sheet) const {
  const DefinedName* n = find_name(name, sheet);
  if (!n) return std::nullopt;
  const std::string& f = n->refers_to;
  // The last exclamation mark is the divider, since a quoted sheet name may contain one itself.
  auto bang = f.rfind('!');
  if (bang == std::string::npos) return std::nullopt;
  std::string sh = f.substr(0, bang);
  if (sh.size() >= 2 && sh.front() == '\'' && sh.back() == '\'') {
    std::string u;
    // Drops the outer quotes and turns each doubled quote inside into one: 'It''s' becomes It's.
    for (std::size_t i = 1; i + 1 < sh.size(); ++i) {
      u += sh[i];
      if (sh[i] == '\'' && i + 2 < sh.size() && sh[i + 1] == '\'') ++i;
    }
    sh = u;
  }
  // Only a plain range gives a result; a name for a constant or a longer formula gives none.
  // Whether the sheet exists is not tested.
  auto r = parse_range_ref(std::string_view(f).substr(bang + 1));
  if (!r) return std::nullopt;
  return std::make_pair(sh, *r);
}

}  // namespace vt::wb

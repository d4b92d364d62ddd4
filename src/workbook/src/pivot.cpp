// Pivot caches and tables: reading the source once, computing the table
// and drawing it in the classic tabular layout.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>

#include "internal.h"
#include "vt/latin1.h"
#include "vt/numfmt.h"
#include "vt/workbook/workbook.h"

namespace vt::wb {

// An unknown code comes back as nullopt, so the caller has to decide what to do with it;
// pivot_function_name, by contrast, falls back to "sum".
std::optional<PivotFunction> pivot_function_from_code(int code) {
  switch (code) {
    case -4157: return PivotFunction::Sum;
    case -4112: return PivotFunction::Count;
    case -4106: return PivotFunction::Average;
    case -4136: return PivotFunction::Max;
    case -4139: return PivotFunction::Min;
    case -4149: return PivotFunction::Product;
    case -4113: return PivotFunction::CountNums;
    case -4155: return PivotFunction::StdDev;
    case -4156: return PivotFunction::StdDevP;
    case -4164: return PivotFunction::Var;
    case -4165: return PivotFunction::VarP;
    default: return std::nullopt;
  }
}

// The spellings, uneven capitals included ("stdDev" but "stdDevp", "varp"), are the function names
// SpreadsheetML uses, so they must not be tidied up.
const char* pivot_function_name(PivotFunction f) {
  switch (f) {
    case PivotFunction::Sum: return "sum";
    case PivotFunction::Count: return "count";
    case PivotFunction::Average: return "average";
    case PivotFunction::Max: return "max";
    case PivotFunction::Min: return "min";
    case PivotFunction::Product: return "product";
    case PivotFunction::CountNums: return "countNums";
    case PivotFunction::StdDev: return "stdDev";
    case PivotFunction::StdDevP: return "stdDevp";
    case PivotFunction::Var: return "var";
    case PivotFunction::VarP: return "varp";
  }
  // Reached only by a value outside the enumeration, since the switch has a case for each
  // function.
  return "sum";
}

namespace {

// Identity of a value inside a cache field: texts compare regardless of
// case, as spreadsheet programs group pivot items.
std::string item_key(const CellValue& v) {
  // The leading letter keeps the types apart: the number 1, the text "1" and the boolean true give
  // three different keys.
  switch (v.type) {
    case CellType::Empty: return "m";
    case CellType::Number: {
      std::string k = "n";
      // Minus zero compares equal to zero but has other bytes; without this step the two would
      // become separate items.
      double d = v.number == 0 ? 0 : v.number;
      // The raw bytes make the match exact, with no rounding: 0.3 and the result of 0.1 + 0.2 are
      // two items.
      k.append(reinterpret_cast<const char*>(&d), sizeof d);
      return k;
    }
    case CellType::Text: return "s" + upper(v.text);
    case CellType::Boolean: return v.boolean ? "b1" : "b0";
    case CellType::Error: return "e" + v.text;
  }
  return "m";
}

// Gives the order of types on an axis: numbers, texts, booleans, errors, and blanks last.
int type_rank(const CellValue& v) {
  switch (v.type) {
    case CellType::Number: return 0;
    case CellType::Text: return 1;
    case CellType::Boolean: return 2;
    case CellType::Error: return 3;
    case CellType::Empty: return 4;
  }
  return 4;
}

// Strict ordering for the sort in add_pivot_table: the type decides first, then the value. Texts
// that differ in case alone count as equal, in line with item_key.
bool item_less(const CellValue& a, const CellValue& b) {
  int ra = type_rank(a), rb = type_rank(b);
  if (ra != rb) return ra < rb;
  switch (a.type) {
    case CellType::Number: return a.number < b.number;
    case CellType::Text: {
      std::string ua = upper(a.text), ub = upper(b.text);
      if (ua != ub)
        return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end(), [](char x, char y) {
          // Where char is signed, bytes from 0x80 up are negative, and accented Latin-1 letters
          // would sort before "A" without the casts.
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
      return false;
    }
    case CellType::Boolean: return !a.boolean && b.boolean;
    case CellType::Error: return a.text < b.text;
    case CellType::Empty: return false;
  }
  return false;
}

// The text an item shows, as item hiding and captions name it.
std::string item_text(const CellValue& v, const std::string& fmt) {
  switch (v.type) {
    case CellType::Empty: return {};
    case CellType::Text:
    case CellType::Error: return v.text;  // "#N/A" and the like, as shown
    case CellType::Boolean: return v.boolean ? "VERDADERO" : "FALSO";
    case CellType::Number:
      // A number in a date-formatted field reads as day/month/year, so a hidden item or caption
      // can be named "05/03/2024". When the serial yields no date, control falls through to the
      // plain number.
      if (is_date_format(fmt)) {
        Date d = serial_date(v.number);
        if (!d.empty()) {
          char b[16];
          std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.day(), d.month(), d.year());
          return b;
        }
      }
      return format_plain(v.number);
  }
  return {};
}

}  // namespace

// Used for both hidden items and item captions. A number matches when the whole trimmed name
// parses to the same value, whatever the field's format. "05/03/2024" stops the parse at the
// slash, so it is compared with the shown text instead. Texts also match when they differ just in
// case or trailing spaces.
bool pivot_item_matches(const CellValue& v, const std::string& fmt, const std::string& name) {
  if (v.type == CellType::Number) {
    char* end = nullptr;
    std::string n = alltrim(name);
    double d = std::strtod(n.c_str(), &end);
    if (!n.empty() && end && *end == '\0' && d == v.number) return true;
  }
  return iequals(item_text(v, fmt), name) || (v.type == CellType::Text && iequals(rtrim(v.text), rtrim(name)));
}

namespace {

// Running totals for one data field in one cell of the table. A single pass collects enough for
// every function, so result() can be asked for any of them without reading the records again. The
// variance uses Welford's method: for 2 and 4 the mean goes 2, 3 and m2 goes 0, 2, which gives Var
// 2 / 1 = 2 and VarP 2 / 2 = 1.
struct Agg {
  std::size_t count = 0, nums = 0;
  // Starting from the infinities lets the first number replace both limits; result() returns 0
  // instead of them when no number came.
  double sum = 0, product = 1, min = std::numeric_limits<double>::infinity(),
         max = -std::numeric_limits<double>::infinity(), mean = 0, m2 = 0;
  void add(const CellValue& v) {
    // Blanks do not count at all, while texts, booleans and errors raise count and leave the
    // numeric totals alone. That is the difference between Count and CountNums.
    if (v.type == CellType::Empty) return;
    ++count;
    if (v.type != CellType::Number) return;
    double x = v.number;
    ++nums;
    sum += x;
    product *= x;
    min = std::min(min, x);
    max = std::max(max, x);
    // d must be taken before the mean moves and the second factor after it; m2 is wrong if these
    // three lines change places.
    double d = x - mean;
    mean += d / double(nums);
    m2 += d * (x - mean);
  }
  CellValue result(PivotFunction f) const {
    switch (f) {
      case PivotFunction::Sum: return CellValue::of(sum);
      case PivotFunction::Count: return CellValue::of(double(count));
      case PivotFunction::CountNums: return CellValue::of(double(nums));
      case PivotFunction::Average: return nums ? CellValue::of(sum / double(nums)) : CellValue::error("#DIV/0!");
      case PivotFunction::Max: return CellValue::of(nums ? max : 0);
      case PivotFunction::Min: return CellValue::of(nums ? min : 0);
      case PivotFunction::Product: return CellValue::of(nums ? product : 0);
      // The sample forms divide by nums - 1 and so need two numbers; with a single number VarP and
      // StdDevP give 0 and these give #DIV/0!.
      case PivotFunction::Var: return nums > 1 ? CellValue::of(m2 / double(nums - 1)) : CellValue::error("#DIV/0!");
      case PivotFunction::VarP: return nums > 0 ? CellValue::of(m2 / double(nums)) : CellValue::error("#DIV/0!");
      case PivotFunction::StdDev:
        return nums > 1 ? CellValue::of(std::sqrt(m2 / double(nums - 1))) : CellValue::error("#DIV/0!");
      case PivotFunction::StdDevP:
        return nums > 0 ? CellValue::of(std::sqrt(m2 / double(nums))) : CellValue::error("#DIV/0!");
    }
    return {};
  }
};

// Replaces the first "%s" alone. The name goes in as plain text, not through printf, so a percent
// sign in it has no effect; a pattern without "%s" comes back unchanged.
std::string fill_label(const std::string& pattern, const std::string& name) {
  std::string out = pattern;
  auto p = out.find("%s");
  if (p != std::string::npos) out.replace(p, 2, name);
  return out;
}

// The result refers into l, so the labels must outlive its use.
const std::string& fn_label(const PivotLabels& l, PivotFunction f) {
  switch (f) {
    case PivotFunction::Sum: return l.sum;
    case PivotFunction::Count: return l.count;
    case PivotFunction::Average: return l.average;
    case PivotFunction::Max: return l.max;
    case PivotFunction::Min: return l.min;
    case PivotFunction::Product: return l.product;
    case PivotFunction::CountNums: return l.count_nums;
    case PivotFunction::StdDev: return l.stddev;
    case PivotFunction::StdDevP: return l.stddevp;
    case PivotFunction::Var: return l.var;
    case PivotFunction::VarP: return l.varp;
  }
  return l.sum;
}

}  // namespace

// A caption set on the data field wins; otherwise the function's label is filled with the field
// name, so a pattern "Sum of %s" and the field "Amount" give "Sum of Amount".
std::string pivot_data_caption(const PivotDataField& d, const PivotCacheField& f, const PivotLabels& l) {
  if (!d.caption.empty()) return d.caption;
  return fill_label(fn_label(l, d.function), f.name);
}

// ------------------------------------------------------------------ cache

Status Workbook::add_pivot_cache(const PivotSource& source, int* id) {
  // The cache is built in a local object and joins caches_ in the last step, so an early return
  // adds no cache and leaves *id untouched.
  auto where = name_range(source.name, source.sheet);
  if (!where) return Status::PivotSourceMissing;
  const Worksheet* ws = find_sheet(where->first);
  if (!ws) return Status::PivotSourceMissing;
  const Range range = where->second;
  auto cache = std::make_unique<PivotCache>();
  cache->source = source;
  cache->source.sheet = ws->name();
  cache->range = range;
  const int nf = range.cols();
  std::vector<std::string> names = source.field_names;
  std::vector<std::string> formats = source.number_formats;
  // Without given names the header row is read from the sheet. Cells of a streaming sheet are not
  // available here, so such a source has to bring its own field_names, and its rows too.
  if (names.empty()) {
    if (ws->mode() == SheetMode::Streaming) return Status::PivotSourceUnavailable;
    for (int c = range.first_col; c <= range.last_col; ++c) {
      // A header that is missing or is neither text nor number leaves an empty name, which is
      // replaced further down.
      const Cell* h = ws->cell(range.first_row, c);
      std::string n;
      if (h && h->value.type == CellType::Text) n = h->value.text;
      else if (h && h->value.type == CellType::Number) n = format_plain(h->value.number);
      names.push_back(n);
    }
  }
  // There must be exactly one name per column of the range, because fields are matched to columns
  // by position.
  if (int(names.size()) != nf) return Status::PivotSourceMissing;
  // The first data row stands for the whole column: its cell formats become the fields' formats.
  // They later decide whether numbers are shown and matched as dates.
  if (formats.empty() && ws->mode() == SheetMode::InMemory && range.rows() > 1) {
    for (int c = range.first_col; c <= range.last_col; ++c) {
      const Cell* d = ws->cell(range.first_row + 1, c);
      formats.push_back(d ? style(d->style).number_format : std::string());
    }
  }
  // Pads missing formats with empty ones, so the loop below can index every field.
  formats.resize(std::size_t(nf));
  cache->fields.resize(std::size_t(nf));
  for (int f = 0; f < nf; ++f) {
    std::string n = names[std::size_t(f)];
    // Numbered by column, counting from 1: an unnamed third column becomes "Campo3".
    if (n.empty()) n = "Campo" + std::to_string(f + 1);
    // Field names of one cache are unique: a repeated name gets a number.
    std::string base = n;
    // Each candidate is tested again against all earlier fields, ignoring case as field_index
    // does. Three columns called "Total" become "Total", "Total2" and "Total3": the third one
    // tries "Total2", finds it taken and moves on.
    for (int k = 2;; ++k) {
      bool dup = false;
      for (int g = 0; g < f; ++g) dup = dup || iequals(cache->fields[std::size_t(g)].name, n);
      if (!dup) break;
      n = base + std::to_string(k);
    }
    cache->fields[std::size_t(f)].name = n;
    cache->fields[std::size_t(f)].number_format = formats[std::size_t(f)];
  }
  // One map per field, from item_key to the item's index in fld.items. It serves only while the
  // cache is being built.
  std::vector<std::unordered_map<std::string, std::uint32_t>> seen(static_cast<std::size_t>(nf));
  // Turns one source row into nf item indexes appended to records, so field f of record r sits at
  // records[r * nf + f]. Each distinct value is stored once, in the spelling seen first.
  auto add_row = [&](const std::vector<CellValue>& row) {
    for (int f = 0; f < nf; ++f) {
      static const CellValue kEmpty;
      // A row shorter than the field list is filled up with blanks, and cells beyond it are
      // ignored; records therefore grows by exactly nf each time.
      const CellValue& v = std::size_t(f) < row.size() ? row[std::size_t(f)] : kEmpty;
      PivotCacheField& fld = cache->fields[std::size_t(f)];
      // The current size of items is the index a new value is about to get. If the key is already
      // there, emplace changes nothing and it->second is the earlier index.
      auto [it, added] = seen[std::size_t(f)].emplace(item_key(v), std::uint32_t(fld.items.size()));
      if (added) {
        fld.items.push_back(v);
        // The flags and limits need updating for new items alone, as a repeated value cannot
        // change them.
        switch (v.type) {
          case CellType::Empty: fld.has_blank = true; break;
          case CellType::Text:
          case CellType::Error: fld.has_text = true; break;  // error items count with the text ones
          case CellType::Boolean: fld.has_bool = true; break;
          case CellType::Number:
            if (!fld.has_number) {
              fld.min = fld.max = v.number;
            }
            fld.has_number = true;
            fld.min = std::min(fld.min, v.number);
            fld.max = std::max(fld.max, v.number);
            // Whole numbers beyond the 32-bit range also clear all_integer, not just fractions.
            if (v.number != std::floor(v.number) || std::fabs(v.number) > 2147483647.0) fld.all_integer = false;
            break;
        }
      }
      cache->records.push_back(it->second);
    }
    ++cache->record_count;
  };
  // The callback delivers data rows without the header, since every row it passes becomes a
  // record. Its failure is returned as it is and the unfinished cache is dropped.
  if (source.rows) {
    if (Status s = source.rows(add_row); s != Status::Ok) return s;
  } else {
    if (ws->mode() == SheetMode::Streaming) return Status::PivotSourceUnavailable;
    std::vector<CellValue> row(static_cast<std::size_t>(nf));
    // Starts below the header row.
    for (int r = range.first_row + 1; r <= range.last_row; ++r) {
      for (int c = range.first_col; c <= range.last_col; ++c) {
        const Cell* cell = ws->cell(r, c);
        row[std::size_t(c - range.first_col)] = cell ? cell->value : CellValue{};
      }
      add_row(row);
    }
  }
  // A source with a header but no data rows is refused.
  if (cache->record_count == 0) return Status::PivotSourceMissing;
  // Ids count from 1, while pivot_cache(i) counts from 0: the first cache has id 1 and index 0.
  cache->id = int(caches_.size()) + 1;
  if (id) *id = cache->id;
  caches_.push_back(std::move(cache));
  return Status::Ok;
}

std::size_t Workbook::pivot_cache_count() const { return caches_.size(); }
std::size_t Workbook::pivot_table_count() const { return tables_.size(); }
// at() checks the index and throws std::out_of_range when it is too large.
const PivotCache& Workbook::pivot_cache(std::size_t i) const { return *caches_.at(i); }
const PivotTable& Workbook::pivot_table(std::size_t i) const { return *tables_.at(i); }

// ------------------------------------------------------------------ table

namespace {

using Key = std::vector<int>;

// Compares member by member, outermost field first. Keys that share outer items therefore end up
// next to each other, which axis_lines relies on to find its groups.
struct KeyLess {
  bool operator()(const Key& a, const Key& b) const { return a < b; }
};

// Lines of one axis: data lines for every distinct full key, subtotal
// lines after the groups of fields with subtotals, an optional grand line.
std::vector<PivotTable::Line> axis_lines(const std::vector<Key>& keys, const std::vector<bool>& subtotal, bool grand,
                                         bool blank_after_any, const std::vector<bool>& blank_line,
                                         std::vector<bool>* blank_rows) {
  // The keys must be sorted and distinct. With two fields, subtotals on the outer one and the keys
  // (0,0), (0,1), (1,0), the lines are: data (0,0), data (0,1), subtotal (0), data (1,0), subtotal
  // (1), then the grand line if wanted.
  std::vector<PivotTable::Line> lines;
  const std::size_t n = subtotal.size();
  // Adds to both lists together, so that blank_rows[i] describes lines[i].
  auto push = [&](PivotTable::Line l, bool blank) {
    lines.push_back(std::move(l));
    if (blank_rows) blank_rows->push_back(blank);
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Key& k = keys[i];
    PivotTable::Line l;
    // Kinds are 0 for data, 1 for subtotal and 2 for the grand line; the drawing code tests these
    // numbers.
    l.kind = 0;
    l.members = k;
    if (!lines.empty() && i > 0) {
      const Key& p = keys[i - 1];
      int r = 0;
      while (std::size_t(r) < n && p[std::size_t(r)] == k[std::size_t(r)]) ++r;
      // Counts the leading members shared with the previous key. Drawing starts at this level, so
      // after (0,1) the key (0,2) has repeat 1 and its outer item is not written again.
      l.repeat = r;
    }
    push(l, blank_after_any && n > 0 && blank_line[n - 1]);
    // Closing groups: from the innermost outer field to the outermost.
    const Key* next = i + 1 < keys.size() ? &keys[i + 1] : nullptr;
    // The innermost field is left out: its group is a single data line, and a subtotal would just
    // repeat it.
    for (int f = int(n) - 2; f >= 0; --f) {
      bool closes = !next;
      // A group at level f ends when any of the members 0 to f changes, so a new outer item also
      // closes the groups inside it. After the last key every group closes.
      for (int g = 0; g <= f && next; ++g) closes = closes || (*next)[std::size_t(g)] != k[std::size_t(g)];
      if (!closes) continue;
      if (subtotal[std::size_t(f)]) {
        PivotTable::Line s;
        s.kind = 1;
        s.repeat = f;
        // The members are a prefix of the full key, the same form in which add_pivot_table stores
        // its totals.
        s.members.assign(k.begin(), k.begin() + f + 1);
        push(s, false);
      }
      if (blank_after_any && blank_line[std::size_t(f)]) {
        // Marks the last line pushed, which is the group's subtotal if there is one and otherwise
        // its data line. The gap is a flag, not a line, so row_lines has no entry for it.
        if (blank_rows) blank_rows->back() = true;
      }
    }
  }
  if (grand) {
    PivotTable::Line g;
    // No members: the empty prefix is the key of the total over the whole axis.
    g.kind = 2;
    push(g, false);
  }
  return lines;
}

}  // namespace

// Works in stages: check the definition, resolve names to cache field indexes, sort and hide
// items, aggregate the records, build the axis lines, work out the geometry, and draw the cells.
// The cache is not changed. The table is stored at the end, and layout_out is filled only on
// success.
Status Workbook::add_pivot_table(int cache_id, const PivotTableDef& def, PivotLayout* layout_out) {
  const PivotCache* cache = nullptr;
  for (auto& c : caches_)
    if (c->id == cache_id) cache = c.get();
  if (!cache) return Status::PivotSourceMissing;
  Worksheet* ws = find_sheet(def.sheet);
  if (!ws) return Status::NoSuchSheet;
  if (ws->mode() == SheetMode::Streaming) return Status::PivotInvalid;
  if (def.name.empty()) return Status::PivotInvalid;
  // Table names are unique across the workbook, not just within a sheet, and case does not tell
  // them apart.
  for (const auto& t : tables_)
    if (iequals(t->def.name, def.name)) return Status::PivotInvalid;
  if (!valid_cell(def.anchor.row, def.anchor.col)) return Status::BadCellReference;

  auto table = std::make_unique<PivotTable>();
  table->def = def;
  table->def.sheet = ws->name();
  table->cache_id = cache_id;
  const std::size_t nf = cache->fields.size();

  auto field_index = [&](const std::string& name) -> int {
    for (std::size_t f = 0; f < nf; ++f)
      if (iequals(cache->fields[f].name, name)) return int(f);
    return -1;
  };
  // Shared by the three resolve_axis calls, so a field can be on one axis at most, and once there.
  // Data fields are not entered here: a field may be both on an axis and summed, or summed several
  // times.
  std::vector<bool> on_axis(nf, false);
  auto resolve_axis = [&](const std::vector<PivotAxisField>& v, std::vector<int>& out) -> Status {
    for (const PivotAxisField& a : v) {
      int f = field_index(a.field);
      if (f < 0) return Status::PivotFieldMissing;
      if (on_axis[std::size_t(f)]) return Status::PivotInvalid;
      on_axis[std::size_t(f)] = true;
      out.push_back(f);
    }
    return Status::Ok;
  };
  if (Status s = resolve_axis(def.rows, table->field_of_row_axis); s != Status::Ok) return s;
  if (Status s = resolve_axis(def.columns, table->field_of_col_axis); s != Status::Ok) return s;
  if (Status s = resolve_axis(def.pages, table->field_of_page_axis); s != Status::Ok) return s;
  for (const PivotDataField& d : def.data) {
    int f = field_index(d.field);
    if (f < 0) return Status::PivotFieldMissing;
    table->field_of_data.push_back(f);
  }

  // Item order and hiding per field.
  table->item_order.resize(nf);
  table->item_hidden.resize(nf);
  // These pointers lead into the caller's def and hold for this call alone; fields on no axis keep
  // nullptr.
  std::vector<const PivotAxisField*> axis_def(nf, nullptr);
  for (std::size_t i = 0; i < def.rows.size(); ++i) axis_def[std::size_t(table->field_of_row_axis[i])] = &def.rows[i];
  for (std::size_t i = 0; i < def.columns.size(); ++i)
    axis_def[std::size_t(table->field_of_col_axis[i])] = &def.columns[i];
  for (std::size_t i = 0; i < def.pages.size(); ++i)
    axis_def[std::size_t(table->field_of_page_axis[i])] = &def.pages[i];
  // The inverse of item_order: for the items C, A, B the order is 1, 2, 0 and the positions are 2,
  // 0, 1.
  std::vector<std::vector<int>> position(nf);  // cache item -> display position
  std::vector<std::vector<bool>> hidden_item(nf);
  for (std::size_t f = 0; f < nf; ++f) {
    const PivotCacheField& fld = cache->fields[f];
    std::vector<std::uint32_t> order(fld.items.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    bool desc = axis_def[f] && axis_def[f]->descending;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      const CellValue& va = fld.items[a];
      const CellValue& vb = fld.items[b];
      // Descending order swaps the operands except when a blank is involved, so blanks stay last
      // in both directions.
      if (desc && va.type != CellType::Empty && vb.type != CellType::Empty) return item_less(vb, va);
      return item_less(va, vb);
    });
    table->item_order[f] = order;
    position[f].assign(fld.items.size(), 0);
    for (std::size_t p = 0; p < order.size(); ++p) position[f][order[p]] = int(p);
    // Hiding is kept in two forms: hidden_item by cache index, for filtering records, and
    // item_hidden by display position, for the stored table. One name can hide several items; "5"
    // hides both the number 5 and the text "5".
    hidden_item[f].assign(fld.items.size(), false);
    table->item_hidden[f].assign(order.size(), false);
    if (axis_def[f])
      for (const std::string& h : axis_def[f]->hidden_items)
        for (std::size_t i = 0; i < fld.items.size(); ++i)
          if (pivot_item_matches(fld.items[i], fld.number_format, h)) {
            hidden_item[f][i] = true;
            table->item_hidden[f][std::size_t(position[f][i])] = true;
          }
  }

  // Aggregate the records that no hidden item filters out.
  const auto& rows_f = table->field_of_row_axis;
  const auto& cols_f = table->field_of_col_axis;
  const std::size_t nr = rows_f.size(), nc = cols_f.size(), nd = def.data.size();
  // Keyed by a row prefix and a column prefix, with one Agg per data field. Full keys are the
  // inner cells, shorter ones the subtotals, and two empty keys the grand total.
  std::map<std::pair<Key, Key>, std::vector<Agg>> agg;
  std::map<Key, bool, KeyLess> row_keys, col_keys;
  Key rk(nr), ck(nc);
  for (std::size_t r = 0; r < cache->record_count; ++r) {
    const std::uint32_t* rec = &cache->records[r * nf];
    bool skip = false;
    // Page fields are on an axis too, so their hidden items drop records just like those of row
    // and column fields.
    for (std::size_t f = 0; f < nf && !skip; ++f) skip = on_axis[f] && hidden_item[f][rec[f]];
    if (skip) continue;
    // Keys hold display positions, not cache indexes, so the order of the maps is already the
    // order on the sheet.
    for (std::size_t i = 0; i < nr; ++i) rk[i] = position[std::size_t(rows_f[i])][rec[rows_f[i]]];
    for (std::size_t i = 0; i < nc; ++i) ck[i] = position[std::size_t(cols_f[i])][rec[cols_f[i]]];
    row_keys[rk] = true;
    col_keys[ck] = true;
    // Adds the record to every pair of prefixes, (nr + 1) * (nc + 1) in all: 6 for two row fields
    // and one column field. Subtotals thus come from the records themselves; an average of
    // averages would be wrong.
    for (std::size_t a = 0; a <= nr; ++a)
      for (std::size_t b = 0; b <= nc; ++b) {
        auto& v =
            agg[{Key(rk.begin(), rk.begin() + std::ptrdiff_t(a)), Key(ck.begin(), ck.begin() + std::ptrdiff_t(b))}];
        if (v.empty()) v.resize(nd);
        for (std::size_t d = 0; d < nd; ++d)
          v[d].add(cache->fields[std::size_t(table->field_of_data[d])].items[rec[table->field_of_data[d]]]);
      }
  }

  // Lines of both axes.
  std::vector<Key> rkeys, ckeys;
  // Only combinations that occur in the remaining records get a line.
  for (auto& [k, _] : row_keys) rkeys.push_back(k);
  for (auto& [k, _] : col_keys) ckeys.push_back(k);
  std::vector<bool> rsub, csub, rblank, cblank_unused;
  for (const PivotAxisField& a : def.rows) {
    rsub.push_back(a.subtotals);
    rblank.push_back(a.blank_line);
  }
  for (const PivotAxisField& a : def.columns) {
    csub.push_back(a.subtotals);
    cblank_unused.push_back(false);
  }
  std::vector<bool> blank_rows;
  if (nr > 0) {
    table->row_lines = axis_lines(rkeys, rsub, def.row_grand_totals, true, rblank, &blank_rows);
  } else {
    // With no row fields the empty key remains, which finds the totals over all rows.
    table->row_lines.push_back(PivotTable::Line{});  // the one line of values
    blank_rows.push_back(false);
  }
  if (nc > 0) {
    table->col_lines = axis_lines(ckeys, csub, def.column_grand_totals, false, cblank_unused, nullptr);
  } else {
    table->col_lines.push_back(PivotTable::Line{});
  }

  // Value columns: every column line times every data field.
  struct VCol {
    std::size_t line;
    std::size_t data;
  };
  // The data fields vary fastest: all values of one column line stand side by side, and data == 0
  // marks the line's first column.
  std::vector<VCol> vcols;
  for (std::size_t l = 0; l < table->col_lines.size(); ++l)
    for (std::size_t d = 0; d < std::max<std::size_t>(nd, 1); ++d) vcols.push_back({l, d});
  // Without column and data fields there is nothing to show beside the row items.
  if (nd == 0 && nc == 0) vcols.clear();

  // Geometry.
  const int np = int(def.pages.size());
  const int c0 = def.anchor.col;
  // Page fields take one row each plus an empty row below them. With the anchor on row 3, two page
  // fields, one column field and two data fields, L is 3 + 3 = 6, there are 2 header rows, and the
  // body starts at D = 6 + 1 + 2 = 9.
  int L = def.anchor.row + (np > 0 ? np + 1 : 0);
  // One row per column field, and one more for the data captions when there are several data
  // fields. At least one row is needed, as it carries the row field captions.
  const int header_rows = std::max<int>(1, int(nc) + (nd > 1 ? 1 : 0));
  const int D = L + 1 + header_rows;
  const int first_vcol = c0 + int(nr);
  // The second operand keeps the table at least one column wide when there are no row fields and
  // no value columns.
  const int last_col = std::max(first_vcol + int(vcols.size()) - 1, c0 + std::max<int>(int(nr), 1) - 1);
  int body_rows = 0;
  for (std::size_t i = 0; i < table->row_lines.size(); ++i) body_rows += 1 + (blank_rows[i] ? 1 : 0);
  const int last_row = D + body_rows - 1;
  // Tested before drawing starts, so a table whose body would run off the sheet leaves no cells
  // behind.
  if (!valid_cell(last_row, last_col)) return Status::BadCellReference;

  PivotLayout lay;
  lay.table = Range{L, c0, last_row, last_col};
  // Same as the table range when there are no page fields, since L is then the anchor row.
  lay.with_pages = Range{def.anchor.row, c0, last_row, last_col};
  lay.data_label_row = L;
  lay.data_first_row = D;
  lay.data_first_col = first_vcol;
  lay.last_col = last_col;
  lay.last_row = last_row;
  // Header rows of the file format's location: L + 1 .. D - 1.

  // Styles of the drawn cells.
  auto fmt_style = [&](const std::string& code) -> StyleId {
    if (code.empty()) return kDefaultStyle;
    Style s;
    s.number_format = code;
    return add_style(s);
  };
  auto put = [&](int r, int c, const CellValue& v, StyleId st) -> Status {
    // A blank without a format is not written, so what the sheet already has there stays.
    if (v.is_empty() && st == kDefaultStyle) return Status::Ok;
    return ws->set(r, c, Cell{v, {}, st});
  };
  // Takes a display position and gives what to draw. A caption set for the item comes before
  // everything else, then the label for blanks; numbers stay numbers and carry the field's format.
  auto item_cell = [&](int field, int pos, const PivotAxisField* a) -> std::pair<CellValue, StyleId> {
    const PivotCacheField& fld = cache->fields[std::size_t(field)];
    const CellValue& v = fld.items[table->item_order[std::size_t(field)][std::size_t(pos)]];
    std::string text = item_text(v, fld.number_format);
    if (a)
      for (const auto& [item, cap] : a->item_captions)
        if (pivot_item_matches(v, fld.number_format, item)) return {CellValue::of_text(cap), kDefaultStyle};
    if (v.type == CellType::Empty) return {CellValue::of_text(def.labels.blank), kDefaultStyle};
    if (v.type == CellType::Number) return {v, fmt_style(fld.number_format)};
    return {v, kDefaultStyle};
  };
  auto field_caption = [&](int field, const PivotAxisField* a) {
    return a && !a->caption.empty() ? a->caption : cache->fields[std::size_t(field)].name;
  };
  std::vector<std::string> data_caps;
  for (std::size_t d = 0; d < nd; ++d)
    data_caps.push_back(
        pivot_data_caption(def.data[d], cache->fields[std::size_t(table->field_of_data[d])], def.labels));

  Status st = Status::Ok;
  // Keeps the first failure while drawing goes on; it is looked at once, after the last cell.
  auto chk = [&](Status s) {
    if (st == Status::Ok) st = s;
  };

  // Page fields.
  for (int p = 0; p < np; ++p) {
    int f = table->field_of_page_axis[std::size_t(p)];
    chk(put(def.anchor.row + p, c0, CellValue::of_text(field_caption(f, &def.pages[std::size_t(p)])), kDefaultStyle));
    chk(put(def.anchor.row + p, c0 + 1, CellValue::of_text(def.labels.all_items), kDefaultStyle));
  }
  // Data label row.
  if (!def.data_caption.empty()) chk(put(L, c0, CellValue::of_text(def.data_caption), kDefaultStyle));
  else if (nd == 1) chk(put(L, c0, CellValue::of_text(data_caps[0]), kDefaultStyle));
  for (std::size_t i = 0; i < nc; ++i)
    chk(put(L, first_vcol + int(i), CellValue::of_text(field_caption(cols_f[i], &def.columns[i])), kDefaultStyle));
  // With several data fields their common label follows the column field captions on the same row.
  if (nd > 1 && nc > 0) chk(put(L, first_vcol + int(nc), CellValue::of_text(def.labels.data), kDefaultStyle));
  // Header rows: row field captions on the last one; column items above.
  const int hlast = D - 1;
  for (std::size_t i = 0; i < nr; ++i)
    chk(put(hlast, c0 + int(i), CellValue::of_text(field_caption(rows_f[i], &def.rows[i])), kDefaultStyle));
  // Without column fields the last header row names the values: the total label for a single data
  // field, the data captions for several.
  if (nc == 0) {
    if (nd == 1) chk(put(hlast, first_vcol, CellValue::of_text(def.labels.total), kDefaultStyle));
    for (std::size_t d = 0; d < nd && nd > 1; ++d)
      chk(put(hlast, first_vcol + int(d), CellValue::of_text(data_caps[d]), kDefaultStyle));
  } else {
    for (std::size_t v = 0; v < vcols.size(); ++v) {
      const PivotTable::Line& line = table->col_lines[vcols[v].line];
      bool first_of_line = vcols[v].data == 0;
      int col = first_vcol + int(v);
      if (line.kind == 2) {
        if (nd > 1) chk(put(L + 1, col, CellValue::of_text("Total " + data_caps[vcols[v].data]), kDefaultStyle));
        else chk(put(L + 1, col, CellValue::of_text(def.labels.grand_total), kDefaultStyle));
        continue;
      }
      // The label goes on the header row of the field being closed, in the line's first column
      // alone. A value that is not text is first turned into its shown form, so a date reads as a
      // date inside the label.
      if (line.kind == 1) {
        if (first_of_line) {
          std::size_t f = line.members.size() - 1;
          auto ic = item_cell(cols_f[f], line.members[f], &def.columns[f]);
          std::string t = ic.first.type == CellType::Text
                              ? ic.first.text
                              : item_text(ic.first, cache->fields[std::size_t(cols_f[f])].number_format);
          chk(put(L + 1 + int(f), col, CellValue::of_text(fill_label(def.labels.subtotal, t)), kDefaultStyle));
        }
        // With several data fields this is the last header row, the one that also holds the row
        // field captions: L + nc + 1 equals D - 1.
        if (nd > 1) chk(put(L + int(nc) + 1, col, CellValue::of_text(data_caps[vcols[v].data]), kDefaultStyle));
        continue;
      }
      if (first_of_line)
        for (std::size_t f = std::size_t(line.repeat); f < nc; ++f) {
          auto ic = item_cell(cols_f[f], line.members[f], &def.columns[f]);
          chk(put(L + 1 + int(f), col, ic.first, ic.second));
        }
      if (nd > 1) chk(put(L + int(nc) + 1, col, CellValue::of_text(data_caps[vcols[v].data]), kDefaultStyle));
    }
  }
  // Body.
  std::vector<StyleId> data_style(nd);
  // The data field's own format comes first, then the one for the whole table.
  for (std::size_t d = 0; d < nd; ++d)
    data_style[d] = fmt_style(!def.data[d].number_format.empty() ? def.data[d].number_format : def.data_number_format);
  int r = D;
  for (std::size_t li = 0; li < table->row_lines.size(); ++li) {
    const PivotTable::Line& line = table->row_lines[li];
    // Stays empty for the grand line and for a table without row fields, and so selects the totals
    // over all rows.
    Key rprefix;
    if (nr > 0) {
      if (line.kind == 2) {
        chk(put(r, c0, CellValue::of_text(def.labels.grand_total), kDefaultStyle));
      } else if (line.kind == 1) {
        std::size_t f = line.members.size() - 1;
        auto ic = item_cell(rows_f[f], line.members[f], &def.rows[f]);
        std::string t = ic.first.type == CellType::Text
                            ? ic.first.text
                            : item_text(ic.first, cache->fields[std::size_t(rows_f[f])].number_format);
        chk(put(r, c0 + int(f), CellValue::of_text(fill_label(def.labels.subtotal, t)), kDefaultStyle));
      } else {
        for (std::size_t f = std::size_t(line.repeat); f < nr; ++f) {
          auto ic = item_cell(rows_f[f], line.members[f], &def.rows[f]);
          chk(put(r, c0 + int(f), ic.first, ic.second));
        }
      }
      rprefix.assign(line.members.begin(), line.members.end());
    }
    for (std::size_t v = 0; v < vcols.size() && nd > 0; ++v) {
      const PivotTable::Line& cl = table->col_lines[vcols[v].line];
      Key cprefix(cl.members.begin(), cl.members.end());
      // A combination with no records leaves its cell blank, not 0. Using find also avoids adding
      // an empty entry, which operator[] would do.
      auto it = agg.find({rprefix, cprefix});
      if (it == agg.end()) continue;
      std::size_t d = vcols[v].data;
      chk(put(r, first_vcol + int(v), it->second[d].result(def.data[d].function), data_style[d]));
    }
    // Steps over the empty row after a marked line; body_rows counted it in the same way, so the
    // last line stays within last_row.
    r += 1 + (blank_rows[li] ? 1 : 0);
  }
  // Keyed by the field name as written in def. Two data fields over the same source field share
  // one list, the columns of the first coming before those of the second.
  for (std::size_t d = 0; d < nd; ++d) {
    std::vector<int>& cols = lay.data_columns[def.data[d].field];
    for (std::size_t v = 0; v < vcols.size(); ++v)
      if (vcols[v].data == d) cols.push_back(first_vcol + int(v));
  }
  // A table with a failed cell is not registered, and the caller gets the first error.
  if (st != Status::Ok) return st;
  table->layout = lay;
  if (layout_out) *layout_out = lay;
  tables_.push_back(std::move(table));
  return Status::Ok;
}

}  // namespace vt::wb

#include <algorithm>
#include <cmath>
#include <set>

#include "internal.h"
#include "vt/export/pivot.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/numfmt.h"
#include "vt/workbook/workbook.h"

namespace vt::xp {
namespace {

using detail::text_of;

std::vector<TableDef>& tables() {
  static std::vector<TableDef> t;
  return t;
}

bool truthy(const Value& v) { return !v.is_null() && !v.is_empty(); }

int int_or(const Value& v, int fallback) {
  return v.is_number() && std::isfinite(v.number()) ? static_cast<int>(std::trunc(v.number())) : fallback;
}

Error no_table() { return Error{kErrNoDescription, "no pivot table was begun (xBeginTable)"}; }

// The text an item shows, as the pivot table compares items.
std::string item_text(const Value& v) {
  switch (v.type()) {
    case ValueType::Character: return rtrim(v.text());
    case ValueType::Number: return format_plain(v.number());
    case ValueType::Date: {
      const Date d = v.date();
      char b[16];
      std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.day(), d.month(), d.year());
      return d.empty() ? "" : b;
    }
    case ValueType::Logical: return v.logical() ? "VERDADERO" : "FALSO";
    default: return "";
  }
}

}  // namespace

const std::vector<TableDef>& pivot_tables() { return tables(); }
void clear_pivot_tables() { tables().clear(); }

void xBeginTable(const Value& name, const Value& auto_format, const Value& grand_totals, const Value& freeze,
                 const Value& autofit_depth, const Value& heading_col) {
  TableDef t;
  t.name = alltrim(text_of(name));
  t.auto_format = int_or(auto_format, 21);
  t.grand_totals = int_or(grand_totals, 0);
  t.freeze = upper(alltrim(text_of(freeze)));
  t.autofit_depth = int_or(autofit_depth, 2);
  t.heading_col = std::max(1, int_or(heading_col, 1));
  tables().push_back(std::move(t));
}

Outcome xNewField(const Value& field, const Value& orientation, const Value& function_or_text, const Value& subtotals,
                  const Value& flag, const Value& sort_or_kind, const Value& item) {
  if (tables().empty()) return no_table();
  Directive d;
  d.field = alltrim(text_of(field));
  d.orientation = int_or(orientation, 0);
  d.function_or_text = function_or_text;
  d.subtotals = truthy(subtotals);
  d.flag = truthy(flag);
  d.sort_or_kind = int_or(sort_or_kind, 1);
  d.item = item.is_null() ? Value(0) : item;
  tables().back().directives.push_back(std::move(d));
  return {};
}

Outcome xRowField(const Value& field, const Value& subtotals, const Value& page_break) {
  return xNewField(field, kRowField, {}, subtotals, page_break);
}
Outcome xColField(const Value& field, const Value& subtotals, const Value& sort) {
  return xNewField(field, kColField, {}, subtotals, {}, sort);
}
Outcome xPageField(const Value& field) { return xNewField(field, kPageField); }

Outcome xDataField(const Value& field, const Value& operation) {
  Value fn;
  if (!truthy(operation)) {
    fn = Value(kSum);
  } else if (operation.is_number() && operation.number() == 1) {
    fn = Value(kAverage);
  } else if (operation.is_number() && operation.number() == 2) {
    fn = Value(kCount);
  } else if (operation.is_number() && operation.number() == 3) {
    fn = Value(kMax);
  } else if (operation.is_number() && operation.number() == 4) {
    fn = Value(kMin);
  } else {
    fn = operation;  // the function code itself
  }
  return xNewField(field, kDataField, fn);
}

Outcome xNumberFormat(const Value& field, const Value& code, const Value& scope) {
  return xNewField(field, 0, code, {}, {}, kNumberFormat, scope.is_null() ? Value(0) : scope);
}
Outcome xFieldText(const Value& field, const Value& caption) {
  return xNewField(field, 0, caption, {}, {}, kFieldText);
}
Outcome xFieldAlign(const Value& field, const Value& letter) {
  return xNewField(field, 0, Value(upper(text_of(letter))), {}, {}, kFieldAlign);
}
Outcome xItemText(const Value& field, const Value& item, const Value& caption) {
  return xNewField(field, 0, caption, {}, {}, kItemText, item);
}
Outcome xItemHidden(const Value& field, const Value& item) {
  return xNewField(field, 0, {}, {}, {}, kItemHidden, item);
}
Outcome xFieldHidden(const Value& field) { return xNewField(field, 0, {}, {}, {}, kFieldHidden); }
Outcome xFieldBlankLine(const Value& field, const Value& value) {
  return xNewField(field, 0, {}, {}, value, kFieldBlankLine);
}

// ============================================================================
// Building

namespace {

// Changes the style of a cell (an empty cell gets a styled blank).
void restyle(wb::Workbook& book, wb::Worksheet& ws, int row, int col, const std::function<void(wb::Style&)>& change) {
  const wb::Cell* c = ws.cell(row, col);
  wb::Cell cell = c ? *c : wb::Cell{};
  wb::Style s = book.style(cell.style);
  change(s);
  cell.style = book.add_style(s);
  (void)ws.set(row, col, std::move(cell));
}

double shown_width(const wb::Workbook& book, const wb::Cell& c) {
  const wb::Style& s = book.style(c.style);
  double w = 0;
  switch (c.value.type) {
    case wb::CellType::Text: w = static_cast<double>(c.value.text.size()); break;
    case wb::CellType::Number: {
      if (wb::is_date_format(s.number_format)) {
        w = 10;
        break;
      }
      int dec = 0;
      if (auto dot = s.number_format.find('.'); dot != std::string::npos)
        dec = static_cast<int>(s.number_format.size() - dot - 1);
      w = static_cast<double>(s.number_format.empty() ? format_plain(c.value.number).size()
                                                      : format_fixed(c.value.number, dec).size());
      if (s.number_format.find(',') != std::string::npos)
        w += std::floor(std::log10(std::max(1.0, std::fabs(c.value.number))) / 3);
      break;
    }
    case wb::CellType::Boolean: w = 9; break;
    default: return 0;
  }
  if (s.font.bold) w *= 1.1;
  return w;
}

// Fits the widths of columns first..last to the cells of rows top..bottom.
void fit(wb::Workbook& book, wb::Worksheet& ws, int top, int bottom, int first, int last) {
  for (int col = first; col <= last; ++col) {
    double w = 0;
    for (int r = std::max(1, top); r <= bottom; ++r)
      if (const wb::Cell* c = ws.cell(r, col)) w = std::max(w, shown_width(book, *c));
    if (w > 0) (void)ws.set_column_width(col, col, std::min(255.0, w + 2));
  }
}

std::string default_sheet_name(const wb::Workbook& book) {
  for (int k = 1;; ++k) {
    std::string n = "Hoja" + std::to_string(k);
    if (wb::ok(book.check_sheet_name(n))) return n;
  }
}

std::string unique_pivot_name(const wb::Workbook& book, const std::string& wanted) {
  std::set<std::string> used;
  for (std::size_t i = 0; i < book.pivot_table_count(); ++i) used.insert(upper(book.pivot_table(i).def.name));
  if (!wanted.empty() && !used.count(upper(wanted))) return wanted;
  for (int k = 1;; ++k) {
    std::string n = "TablaDin\xE1mica" + std::to_string(k);
    if (!used.count(upper(n))) return n;
  }
}

struct Pending {
  std::string caption;
  bool has_caption = false;
  std::vector<std::string> hidden;
  std::map<std::string, std::string> item_captions;
  std::optional<bool> blank_line;
  bool hide_columns = false;
  std::string label_format;  // number format of a row field's labels
};

// The table definition from the directives, in their order.
wb::PivotTableDef definition(const TableDef& t, const std::vector<std::string>& fields, int& row_fields,
                             bool& has_col_field, std::map<std::string, Pending>& pend) {
  wb::PivotTableDef def;
  struct Axis {
    int orientation;
    wb::PivotAxisField f;
  };
  std::vector<Axis> axes;  // in order of placement
  const auto known = [&](const std::string& name) {
    const std::string u = upper(name);
    for (const auto& f : fields)
      if (upper(f) == u) return true;
    return false;
  };
  for (const Directive& d : t.directives) {
    const std::string u = upper(d.field);
    if (d.orientation != 0) {
      if (!known(d.field)) {
        log::info("pivot table " + t.name + ": no field " + u + "; left out");
        continue;
      }
      if (d.orientation >= 1 && d.orientation <= 3) {
        axes.erase(std::remove_if(axes.begin(), axes.end(), [&](const Axis& a) { return upper(a.f.field) == u; }),
                   axes.end());
        wb::PivotAxisField f;
        f.field = u;
        if (d.orientation == kRowField) {
          f.subtotals = d.subtotals;
          f.page_break = d.flag;
        } else if (d.orientation == kColField) {
          f.subtotals = d.subtotals;
          f.descending = d.sort_or_kind == 2;
        }
        axes.push_back({d.orientation, f});
      } else if (d.orientation == kDataField) {
        wb::PivotDataField f;
        f.field = u;
        if (d.function_or_text.is_number()) {
          if (auto fn = wb::pivot_function_from_code(static_cast<int>(d.function_or_text.number()))) f.function = *fn;
        }
        def.data.push_back(f);
      }
      continue;
    }
    const bool is_data_area = u == "DATA";
    if (!is_data_area && !known(d.field)) continue;  // the selection fails: the directive is skipped
    Pending& p = pend[u];
    switch (d.sort_or_kind) {
      case kFieldText:
        p.caption = text_of(d.function_or_text);
        p.has_caption = true;
        break;
      case kItemText: p.item_captions[item_text(d.item)] = text_of(d.function_or_text); break;
      case kItemHidden: p.hidden.push_back(item_text(d.item)); break;
      case kFieldHidden: p.hide_columns = true; break;
      case kFieldBlankLine: p.blank_line = d.flag; break;
      case kNumberFormat: {
        const std::string code = text_of(d.function_or_text);
        const int scope = int_or(d.item, 0);
        if (is_data_area) {
          def.data_number_format = code;  // the whole data area, whatever the scope
          break;
        }
        bool on_data = false;
        for (auto& df : def.data) {
          if (upper(df.field) == u && scope != 1) {
            df.number_format = code;
            on_data = true;
          }
        }
        if (!on_data && scope != 2) p.label_format = code;
        break;
      }
      default: break;  // alignment and other kinds: the field is selected, nothing changes
    }
  }
  for (auto& a : axes) {
    auto it = pend.find(upper(a.f.field));
    if (it != pend.end()) {
      const Pending& p = it->second;
      if (p.has_caption) a.f.caption = p.caption;
      a.f.hidden_items = p.hidden;
      a.f.item_captions = p.item_captions;
      if (p.blank_line && a.orientation == kRowField) a.f.blank_line = *p.blank_line;
      a.f.hide_data_columns = p.hide_columns;
    }
    if (a.orientation == kRowField) {
      def.rows.push_back(a.f);
      ++row_fields;
    } else if (a.orientation == kColField) {
      def.columns.push_back(a.f);
      has_col_field = true;
    } else {
      def.pages.push_back(a.f);
    }
  }
  // Captions of data fields given for their own field.
  for (auto& df : def.data) {
    auto it = pend.find(upper(df.field));
    if (it != pend.end() && it->second.has_caption &&
        !std::any_of(axes.begin(), axes.end(), [&](const Axis& a) { return upper(a.f.field) == upper(df.field); }))
      df.caption = it->second.caption;
  }
  // The codes name the grand totals as the spreadsheet program's automation
  // does: "column grand totals" (ColumnGrand) total each column in a row
  // under the table, which the file calls rowGrandTotals; "row grand totals"
  // (RowGrand) total each row in a column at the right, the file's
  // colGrandTotals.
  def.row_grand_totals = t.grand_totals == 1 || t.grand_totals == 3;
  def.column_grand_totals = t.grand_totals == 2 || t.grand_totals == 3;
  // The run time's automatic format 21 is "none".
  def.auto_format = t.auto_format == 21 ? 0 : std::max(0, t.auto_format);
  return def;
}

}  // namespace

int createPivotTables(const DataSheet& data) {
  const std::vector<TableDef>& defs = tables();
  if (!data.workbook || !data.source || defs.empty()) return 0;
  wb::Workbook& book = *data.workbook;
  int cache = 0;
  const wb::Status cs = book.add_pivot_cache(*data.source, &cache);
  if (!wb::ok(cs)) {
    log::warn(std::string("pivot tables: no cache over rango_tabla: ") + wb::message(cs));
    return 0;
  }
  const Description* desc = description();
  const int n = static_cast<int>(defs.size());
  int built = 0;
  for (int k = n - 1, i = 1; k >= 0; --k, ++i) {
    const TableDef& t = defs[static_cast<std::size_t>(k)];
    detail::say("Creando tabla din\xE1mica " + std::to_string(i) + "/" + std::to_string(n));
    // The sheet: the table's name when it is a valid, unused sheet name.
    std::string sheet = t.name;
    if (sheet.empty() || !wb::ok(book.check_sheet_name(sheet))) sheet = default_sheet_name(book);
    wb::Worksheet* ws = nullptr;
    if (!wb::ok(book.insert_sheet(0, sheet, wb::SheetMode::InMemory, &ws))) continue;
    (void)book.set_active_sheet(0);

    // Heading rows above the table.
    const int hc = t.heading_col;
    int top = 0;
    const auto text = [&](int row, int col, const std::string& s, double size, bool bold, bool italic) {
      if (row < 1 || col < 1) return;
      wb::Style st;
      st.font.size = size;
      st.font.bold = bold;
      st.font.italic = italic;
      (void)ws->set_text(row, col, s, book.add_style(st));
    };
    if (desc && !desc->heading.empty()) {
      text(top + 1, hc, desc->heading, 10, false, false);
      top += 2;
    }
    const bool titled = desc && !desc->title.empty();
    if (titled) {
      text(top + 1, hc, desc->title, 11, true, false);
      top += 2;
    }
    if (!t.name.empty()) {
      if (titled) {
        text(top, hc, t.name, 10, true, true);  // the empty row after the title
        top += 1;
      } else {
        text(top + 1, hc, t.name, 10, true, true);
        top += 2;
      }
    }
    if (desc && !desc->comment.empty()) {
      for (const auto& l : detail::split_lines(desc->comment)) text(++top, hc, alltrim(l), 9, false, false);
      top += 1;
    }
    if (desc && !desc->cell_comment.empty()) {
      const auto lines = detail::split_lines(desc->cell_comment);
      for (std::size_t j = 0; j < lines.size(); ++j) {
        const int row = desc->cell_row + static_cast<int>(j);
        while (row >= top + 1) ++top;
        text(row, desc->cell_col, alltrim(lines[j]), 9, true, false);
      }
    }
    for (int r = 1; r < top; ++r) (void)ws->set_row_outline_level(r, 1);

    int row_fields = 0;
    bool has_col = false;
    std::map<std::string, Pending> pend;
    wb::PivotTableDef def = definition(t, data.source->field_names, row_fields, has_col, pend);
    def.name = unique_pivot_name(book, t.name);
    def.sheet = sheet;
    def.anchor = wb::CellPos{top + 1, 1};
    wb::PivotLayout lay;
    const wb::Status ps = book.add_pivot_table(cache, def, &lay);
    if (!wb::ok(ps)) {
      log::warn("pivot table " + def.name + ": " + wb::message(ps));
      continue;
    }
    ++built;
    const std::string freeze = t.freeze.empty() ? (row_fields <= 3 ? "S" : "N") : t.freeze.substr(0, 1);
    const int L = lay.data_label_row, D = lay.data_first_row, C1 = lay.data_first_col;
    const auto used = ws->used_range();
    const int C2 = used ? std::max(lay.last_col, used->last_col) : lay.last_col;
    const int R = (used ? used->last_row : lay.last_row) + 1;
    if (D > L + 1)
      for (int col = C1; col <= C2; ++col)
        restyle(book, *ws, D - 2, col, [](wb::Style& s) { s.alignment.horizontal = wb::HAlign::Left; });
    // Labels of row fields with a number format.
    for (std::size_t j = 0; j < def.rows.size(); ++j) {
      auto it = pend.find(upper(def.rows[j].field));
      if (it == pend.end() || it->second.label_format.empty()) continue;
      const std::string code = it->second.label_format;
      for (int r = D; r <= lay.last_row; ++r)
        if (ws->cell(r, lay.table.first_col + static_cast<int>(j)))
          restyle(book, *ws, r, lay.table.first_col + static_cast<int>(j),
                  [&](wb::Style& s) { s.number_format = code; });
    }
    if (D - L > t.autofit_depth) {
      fit(book, *ws, D - t.autofit_depth, R, 1, C2);
    } else {
      fit(book, *ws, lay.table.first_row, lay.table.last_row, lay.table.first_col, lay.table.last_col);
    }
    if (has_col) {
      for (int col = 1; col <= C2; ++col)
        restyle(book, *ws, L, col, [](wb::Style& s) {
          s.fill = wb::Fill{};
          s.font.color = wb::Color::white();
        });
    }
    for (const auto& [field, p] : pend) {
      if (!p.hide_columns) continue;
      for (const auto& [name, cols] : lay.data_columns) {
        if (upper(name) != field) continue;
        for (int col : cols) (void)ws->set_column_hidden(col, col, true);
      }
    }
    if (freeze == "S") {
      (void)ws->freeze(D, C1);
      (void)ws->select(D, C1);
    } else {
      (void)ws->select(1, 1);
    }
  }
  return built;
}

}  // namespace vt::xp

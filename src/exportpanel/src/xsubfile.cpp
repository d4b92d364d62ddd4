/*
 * Turns what a form's grid shows into an export. The columns become field definitions, taken from
 * the bound cursor field or worked out from the cells; then a work cursor is opened, given those
 * fields, filled row by row, exported and closed. The calls must keep that order: xbegin, xnewatt
 * for the fields, xend, xAppendFrom, xexport, xuse. The grid's menu and the registered handlers
 * both end in the same export routine.
 */
#include "vt/exportpanel/xsubfile.h"

#include <vector>

#include "vt/export/export.h"
#include "vt/export/workcursor.h"
#include "vt/exportpanel/wexpxls.h"
#include "vt/forms/form.h"
#include "vt/forms/runtime.h"
#include "vt/forms/subfile.h"
#include "vt/forms/windows.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/messages/messages.h"
#include "vt/registry.h"

namespace vt::exportpanel {

namespace {

// A field of micursor for one column.
struct OutField {
  std::string name;
  char type = 'C';
  int width = 10;
  int decimals = 0;
};

// The field the column shows, from its ControlSource ("alias.field" or "field").
const lt::Field* bound_field(const forms::CQoSubFile& g, const forms::GridColumn& col) {
  // No cursor or no such field gives null, which sends the caller to the cell values instead. Only
  // the part after the last dot counts: "cust.name" looks up "name".
  lt::Cursor* sf = g.sf();
  if (!sf) return nullptr;
  std::string src = vt::alltrim(col.ControlSource);
  if (const auto dot = src.rfind('.'); dot != std::string::npos) src = src.substr(dot + 1);
  const int i = sf->field_index(src);
  return i < 0 ? nullptr : &sf->structure()[static_cast<std::size_t>(i)];
}

// A column bound to no field of the subfile: its type from what it shows.
OutField from_values(const forms::CQoSubFile& g, int column) {
  OutField f;
  // Zero means that no value has set a type yet.
  f.type = 0;
  std::size_t longest = 1;
  for (int r = 1; r <= g.RowCount(); ++r) {
    const Value v = g.Cell(r, column);
    char t = 'C';
    switch (v.type()) {
      case ValueType::Number: t = 'N'; break;
      case ValueType::Date: t = 'D'; break;
      case ValueType::DateTime: t = 'T'; break;
      case ValueType::Logical: t = 'L'; break;
      // This continues the row loop, so a null has no say in the type.
      case ValueType::Null: continue;
      default: longest = std::max(longest, v.text().size()); break;
    }
    // The first non-null value sets the type and a different one later turns the column into text
    // for good: N, N, D ends as C.
    if (f.type == 0) f.type = t;
    else if (f.type != t) f.type = 'C';
  }
  // A column of nulls only also lands here, as text of width 1; texts of 3 and 12 characters give
  // width 12, and 300 is cut to 254.
  if (f.type == 0 || f.type == 'C') {
    f.type = 'C';
    f.width = static_cast<int>(std::min<std::size_t>(longest, 254));
  } else if (f.type == 'N') {
    f.width = 20;
    f.decimals = 6;
  }
  return f;
}

// Takes the first grid in the form's control order, without descending into containers.
forms::CQoSubFile* first_grid_of_active_form() {
  forms::QOForm* f = forms::forms_state().active_form;
  if (!f) return nullptr;
  for (const auto& c : f->controls())
    if (auto* g = dynamic_cast<forms::CQoSubFile*>(c.get())) return g;
  return nullptr;
}

// Hands the outcome back unchanged, so a caller can report and return in one step.
Outcome shown(Outcome o) {
  if (!o) qo_errmw(Value(o.error().message));
  return o;
}

}  // namespace

// Having no grid, no columns or a panel closed without a choice counts as success. A panel that
// cannot be shown is returned as an error without a message box, unlike the failures after xbegin.
Outcome xSubfile(std::string_view option, forms::CQoSubFile* grid) {
  forms::CQoSubFile* g = grid ? grid : first_grid_of_active_form();
  if (!g) return Outcome::success();
  // The grid's cursor is selected again whatever happens.
  lt::SelectionGuard keep;

  // One field per column, named after its header; a name used twice gets a number.
  std::vector<OutField> fields;
  xp::FieldNames names;
  for (int c = 1; c <= g->ColumnCount(); ++c) {
    const forms::GridColumn& col = g->column(c);
    OutField f;
    if (const lt::Field* b = bound_field(*g, col)) {
      f.type = b->type;
      f.width = b->width;
      f.decimals = b->decimals;
    } else {
      f = from_values(*g, c);
    }
    f.name = names.make(col.Header1.Caption);
    fields.push_back(f);
  }
  if (fields.empty()) return Outcome::success();

  std::string file, format;
  if (vt::alltrim(option).empty()) {
    if (!wexpxls(file, format)) return Error{1, "the export panel could not be shown"};
  } else {
    format = vt::upper(vt::alltrim(option));
  }
  // Closed without confirming: nothing is exported.
  if (vt::alltrim(format).empty()) return Outcome::success();

  xp::xbegin(Value(std::string()), Value(std::string()));
  // From xbegin on, each early return closes the cursor first; the outcome of that xuse is dropped
  // so that the user sees the error that came first.
  for (const OutField& f : fields)
    if (auto o = xp::xnewatt(Value(f.name), Value(std::string(1, f.type)), Value(f.width), Value(f.decimals)); !o) {
      (void)xp::xuse();
      return shown(o);
    }
  if (auto o = xp::xend(); !o) {
    (void)xp::xuse();
    return shown(o);
  }
  // The rows the grid shows, in its order.
  std::vector<std::vector<Value>> rows;
  rows.reserve(static_cast<std::size_t>(g->RowCount()));
  for (int r = 1; r <= g->RowCount(); ++r) {
    std::vector<Value> row;
    // Cells are read in the same column order as the fields were declared, which is what pairs a
    // value with its field.
    for (int c = 1; c <= g->ColumnCount(); ++c) row.push_back(g->Cell(r, c));
    rows.push_back(std::move(row));
  }
  Outcome result = xp::xAppendFrom(rows);
  if (result) result = xp::xexport(Value(vt::alltrim(file)), Value(format));
  // The cursor is closed even after a failed append or export, but a closing error counts only
  // when nothing failed before it.
  if (auto o = xp::xuse(); !o && result) result = o;
  return shown(result);
}

void gridmenu(forms::CQoSubFile& grid) {
  forms::FormWindows* w = forms::form_windows();
  if (!w) return;
  const int chosen = w->popup_menu({kGridMenuPrint, kGridMenuExport, kGridMenuExcel});
  // The grid may have gone while the menu was open.
  if (chosen < 0) return;
  // Indexed by the menu position, so both lists must be reordered together: choosing the third
  // entry gives 2 and "MSE".
  static const char* const options[] = {"PRN", "", "MSE"};
  if (chosen > 2) return;
  (void)xSubfile(options[chosen], &grid);
}

void register_grid_menu_handlers() {
  register_export_panel_handlers();
  handlers().add("gridmenu", [](Args& a) {
    if (!a.empty() && a[0].is_object())
      if (auto* g = dynamic_cast<forms::CQoSubFile*>(a[0].object().get())) gridmenu(*g);
    return Value();
  });
  // An argument of the wrong kind is treated as absent: the option becomes blank, and the grid
  // falls back to the active form's first one.
  handlers().add("xSubfile", [](Args& a) {
    const std::string option = !a.empty() && a[0].is_text() ? a[0].text() : std::string();
    forms::CQoSubFile* g = nullptr;
    if (a.size() > 1 && a[1].is_object()) g = dynamic_cast<forms::CQoSubFile*>(a[1].object().get());
    return Value(xSubfile(option, g).ok());
  });
}

}  // namespace vt::exportpanel

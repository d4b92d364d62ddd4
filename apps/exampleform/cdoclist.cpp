/*
 * Shows the CDOCUM documents in a grid that can be sorted but not edited. A keyset reader fetches
 * the rows, LoadRec moves them one per call into the grid's local subfile, and the columns display
 * that subfile's fields. SortData changes only the reader's order, so the rows already in the
 * subfile stay as they are until they are loaded again. The form builds its controls in the
 * constructor and fills the grid in StartEvent.
 */
#include "cdoclist.h"

#include "vt/context.h"
#include "vt/forms/runtime.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/messages/messages.h"
#include "vt/registry.h"

namespace vt::example {

namespace {

// The reader's columns, and the subfile field of each.
enum Col { kAcreed, kNro, kTip, kStatu, kFchem };
// Indexed by Col, so both must keep the same order. The reader's column list and the structure in
// CreateTemp follow it too, because LoadRec appends a fetched row by position.
const char* const kFields[] = {"NRO_ACREED", "CDOCUNRO", "CDOCUTIP", "CDOCUSTATU", "CDOCUFCHEM"};

// A column that shows, never edits.
class ShowColumn : public forms::CQOTextBoxSf {
 public:
  ShowColumn(std::string name, Value initial) : CQOTextBoxSf(std::move(name), std::move(initial)) {
    model().read_only_ = true;
  }
};

}  // namespace

CW50200Grid::CW50200Grid(int page_rows)
    : CQoSubFile("grddocs"),
      reader_("PCW50200", "P50201", "CDOCUM",
              {{"Nro_acreed", ColKind::Long, 0, false},
               {"CDocuNro", ColKind::Long, 0, false},
               {"CDocuTip", ColKind::Text, 7, false},
               {"CDocuStatu", ColKind::Int, 0, false},
               {"CDocuFchEm", ColKind::Date, 0, true}},
              {kAcreed, kNro, kTip}, page_rows) {
  qo_level = 1;
  qo_sfalias = "SF50201";
  // Takes a Col index, so the display order is independent of the reader's order: kNro binds
  // CDOCUNRO and names the control "colcdocunro".
  auto col = [&](const char* caption, int field, int width, Value initial, int align) {
    auto& c = add_column<ShowColumn>(caption, kFields[field], width, std::string("col") + vt::lower(kFields[field]),
                                     std::move(initial));
    (void)c;
    // The column just added is the last one, so the count is its index.
    forms::GridColumn& g = column(ColumnCount());
    g.Header1.qo_attname = kFields[field];
    g.Alignment = align;
  };
  col("Tipo", kTip, 80, Value(std::string()), 0);
  col("N\xFAmero", kNro, 90, Value(0.0), 1);
  col("Acreedor", kAcreed, 80, Value(0.0), 1);
  col("Emisi\xF3n", kFchem, 100, Value(Date()), 0);
  col("Estado", kStatu, 70, Value(0.0), 1);
}

void CW50200Grid::CreateTemp() {
  lt::Structure st{*lt::make_field("NRO_ACREED", 'N', 10), *lt::make_field("CDOCUNRO", 'N', 10),
                   *lt::make_field("CDOCUTIP", 'C', 7), *lt::make_field("CDOCUSTATU", 'N', 6),
                   *lt::make_field("CDOCUFCHEM", 'D')};
  if (Outcome o = CreateSubfile(st); !o) qo_errmw(Value(o.error().message));
}

void CW50200Grid::LoadRec(int mode, int& error) {
  // Mode 1 restarts the reader; any other mode goes on after the last row fetched.
  if (mode == 1) reader_.rewind();
  std::vector<Value> row;
  bool ok = true;
  if (!reader_.next(row, ok)) {
    error = 1;
    return;
  }
  if (Outcome o = sf()->append(row); !o) {
    qo_errmw(Value(o.error().message));
    error = 1;
    return;
  }
  // Counts only rows that were really appended; both early returns leave it unchanged.
  ++qo_rec_loaded;
  error = 0;
}

// Matches the field without regard to case. CDOCUTIP is index 2 and is passed as 2, while
// NRO_ACREED is index 0 and becomes -1. An unknown field answers false and leaves the order alone.
bool CW50200Grid::SortData(std::string_view field, bool descending) {
  for (int i = 0; i < 5; ++i) {
    if (vt::iequals(field, kFields[i])) {
      // The key alone when sorting on its first column; else that column,
      // then the key.
      reader_.set_order(i == kAcreed ? -1 : i, descending);
      return true;
    }
  }
  return false;
}

CW50200::CW50200(int page_rows) : QOForm("CW50200", "PCW50200") {
  Caption = "Documentos emitidos";
  Width = 500;
  Height = 420;
  qoctrlskip = 1;
  DefineLevel(1, 0);
  qo_top_level = 1;
  lblbanner = &add<forms::CQOLabel>("lblbanner", "  Documentos (clic en un t\xEDtulo para ordenar)");
  lblbanner->model().move(0, 0);
  lblbanner->model().resize(500, 28);
  lblbanner->FontSize = 11;
  lblbanner->FontBold = true;
  grddocs = &add<CW50200Grid>(page_rows);
  grddocs->model().move(40, 20);
  // Room for the header and 16 rows, whatever page_rows the reader fetches at a time.
  grddocs->model().resize(440, grddocs->HeaderHeight + 16 * grddocs->RowHeight);
  lblcuenta = &add<forms::CQOLabel>("lblcuenta", "");
  lblcuenta->model().move(360, 20);
  lblcuenta->model().resize(300, 18);
  btncerrar = &add<forms::CQOCommandButton>("btncerrar", "Cerrar");
  btncerrar->model().move(376, 384);
  btncerrar->model().resize(96, 28);
  btncerrar->on_click = [this] { KeyEsc(); };
  qo_curr_level = 1;
}

void CW50200::StartEvent() {
  // The grid's cursor is what the workbook export and the grid's menu read.
  if (!rt().has_var("qosubf")) (void)rt().set_var("qosubf", Value(std::string()));
  grddocs->LoadObj(3);
  grddocs->RefreshFix();
}

void CW50200::DoFirst() { (void)grddocs->MoveKey(forms::key::CtrlHome); }
void CW50200::DoLast() { (void)grddocs->MoveKey(forms::key::CtrlEnd); }

void CW50200::SetFKeys() { forms::forms_state().keys.swallow("F3"); }
void CW50200::ResetFKeys() { forms::forms_state().keys.unbind("F3"); }

// The key table is shared by the forms, so the F3 binding is removed before the base class tears
// the form down.
void CW50200::Destroy() {
  ResetFKeys();
  QOForm::Destroy();
}

void register_cw50200_handlers() {
  handlers().add("CW50200.close", [](Args& a) {
    (void)a;
    // Does nothing unless the active form is this list; otherwise it takes the same KeyEsc path as
    // the Cerrar button.
    if (auto* f = dynamic_cast<CW50200*>(forms::forms_state().active_form)) f->KeyEsc();
    return Value();
  });
}

}  // namespace vt::example

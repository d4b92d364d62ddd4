/*
 * Drives a data grid whose rows live in a local work table. LoadSf pulls records in through
 * LoadRec, SyncRows lists their record numbers in rows_, and GoRow moves the table pointer and
 * binds the columns to that record. User moves go through MoveTo, which asks BeforeRowColChange,
 * changes the row, then runs AfterRowColChange; that part compares the row with qo_old_row and may
 * load more. Row and column numbers count from 1, with 0 for none. CQoSubTrn adds an insert row
 * and form modes, while CQoActiveXSf reads all its data in one load.
 */
#include "vt/forms/subfile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "vt/context.h"
#include "vt/forms/form.h"
#include "vt/forms/pageframe.h"
#include "vt/forms/runtime.h"
#include "vt/forms/valuelist.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/log.h"
#include "vt/messages/messages.h"
#include "vt/messages/statusline.h"
#include "vt/office/xlscre.h"
#include "vt/registry.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

namespace vt::forms {

namespace {

// Counts up for the life of the process, so grids created without an alias get different ones:
// QOSF1, then QOSF2.
int serial() {
  static int n = 0;
  return ++n;
}

// Sets a flag for a scope and puts the previous value back.
class FlagScope {
 public:
  // The old value is read before the new one is stored. The flag is held by reference, so it must
  // outlive the scope.
  FlagScope(bool& flag, bool value) : flag_(flag), old_(flag) { flag_ = value; }
  ~FlagScope() { flag_ = old_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};

// Gives the form another qo_mode for a scope and puts the old text back at the end. It writes the
// field directly, without SaveMode, and does nothing when there is no form.
class ModeScope {
 public:
  ModeScope(QOForm* f, std::string_view mode) : f_(f) {
    if (f_) {
      old_ = f_->qo_mode;
      f_->qo_mode = std::string(mode);
    }
  }
  ~ModeScope() {
    if (f_) f_->qo_mode = old_;
  }
  ModeScope(const ModeScope&) = delete;
  ModeScope& operator=(const ModeScope&) = delete;

 private:
  QOForm* f_;
  std::string old_;
};

}  // namespace

// ---- QOHeader ----------------------------------------------------------------

void QOHeader::Click() {
  if (!grid || vt::alltrim(qo_attname).empty() || !grid->qo_allowclicksort) return;
  // The order belongs to the grid, not to the column: after "A" on one column, a click on another
  // sorts that one by "D". Any value other than "A" turns into "A".
  grid->qo_clicksortorder = grid->qo_clicksortorder == "A" ? "D" : "A";
  if (Outcome r = grid->Sort(qo_attname, Value(grid->qo_clicksortorder)); !r) qo_errmw(Value(r.error().message));
  // Keeps the next LoadGridRows from going back to the record it finds on entry.
  grid->qo_restore_after_load = false;
}

void QOHeader::RightClick() {
  if (!grid) return;
  // The grid's shortcut menu; nothing is shown when no menu is installed.
  if (!handlers().has("gridmenu")) return;
  // The grid goes as a reference that lives only for the call.
  Args a{Value(ObjectRef(ObjectRef(), static_cast<Object*>(grid)))};
  auto r = handlers().call("gridmenu", a);
  if (!r.ok()) QOForm::report(r.error());
}

// ---- CQoSubFile: construction and columns --------------------------------------

CQoSubFile::CQoSubFile(std::string name) : QOControl(std::move(name)) {
  model().width_ = 320;
  model().height_ = 200;
}

CQoSubFile::~CQoSubFile() { Destroy(); }

void CQoSubFile::add_column_control(std::string caption, std::string field, int width, std::unique_ptr<QOControl> c) {
  GridColumn col;
  // The number is taken before the column is added, so with two columns present the new one is
  // Column3, and its header, order and tab index are 3 as well.
  col.name = "Column" + std::to_string(ColumnCount() + 1);
  col.ControlSource = std::move(field);
  col.Width = width;
  col.Header1.Caption = std::move(caption);
  // A plain pointer back to the grid, which owns the column; it holds as long as the grid stays at
  // its address.
  col.Header1.grid = this;
  col.Header1.column = ColumnCount() + 1;
  col.sf = dynamic_cast<SfColumnBase*>(c.get());
  if (col.sf) col.sf->grid = this;
  c->qoobjorder = ColumnCount() + 1;
  c->TabIndex = ColumnCount() + 1;
  // A control without a level of its own (0) takes the grid's level.
  c->qo_level = c->qo_level ? c->qo_level : qo_level;
  if (QOForm* f = form()) c->set_form(f, this);
  col.control = std::move(c);
  columns_.push_back(std::move(col));
  // Told last, when the column is already in the list the view will read.
  if (auto* v = dynamic_cast<GridView*>(&view())) v->columns_changed();
}

// Gives the column number, or 0 when the control is not one of the grid's columns; callers also
// use the result as a yes or no.
int CQoSubFile::column_of(const QOControl& c) const {
  for (int i = 1; i <= ColumnCount(); ++i)
    if (column(i).control.get() == &c) return i;
  return 0;
}

Outcome CQoSubFile::CreateSubfile(const lt::Structure& s) {
  // An alias already set is kept; a blank one is generated here, before the file name is built
  // from it.
  if (vt::alltrim(qo_sfalias).empty()) qo_sfalias = "QOSF" + std::to_string(serial());
  auto dir = private_temp_dir();
  // Alias QOSF1 gives the name qosf1 inside the private directory, or the bare qosf1 when there is
  // no such directory.
  qo_sfname = (dir ? *dir + "/" : std::string()) + vt::lower(qo_sfalias);
  lt::SelectionGuard keep;
  auto c = lt::session().create(qo_sfalias, s);
  if (!c) return c.error();
  // The table itself is kept, not just its alias, so that sf() and DeleteTemp can tell it from
  // another table under the same name.
  own_table_ = (*c)->table();
  rows_.clear();
  seen_reccount_ = 0;
  active_row_ = 0;
  return {};
}

lt::Cursor* CQoSubFile::sf() const {
  if (qo_sfalias.empty()) return nullptr;
  // Looked up by alias at each call instead of being stored, so a table closed elsewhere is not
  // used through a stale pointer. Callers must expect null.
  lt::Cursor* c = lt::session().cursor(qo_sfalias);
  // Another table opened under the alias is not the grid's.
  if (c && own_table_ && c->table() != own_table_) return nullptr;
  return c;
}

void CQoSubFile::publish_alias() {
  if (is_transaction()) return;
  // The variable is written only if it exists already; it is not created here. Transaction grids
  // have returned before this.
  if (rt().has_var("qosubf")) (void)rt().set_var("qosubf", Value(qo_sfalias));
}

void CQoSubFile::Construct() {
  CreateTemp();
  publish_alias();
  for (auto& col : columns_) {
    // A column added before the grid had a form got none in add_column_control, so it is given
    // here, ahead of the column's own Construct.
    if (QOForm* f = form()) col.control->set_form(f, this);
    col.control->Construct();
  }
}

// ---- Rows ---------------------------------------------------------------------------

std::int64_t CQoSubFile::RecordOf(int row) const {
  // A row outside the list gives 0, which callers read as no record.
  if (row < 1 || row > RowCount()) return 0;
  return rows_[static_cast<std::size_t>(row - 1)];
}

int CQoSubFile::RowOf(std::int64_t recno) const {
  // With nothing deleted, record 5 is at row 5 and is found without a search. Once row 2 is
  // deleted the list is 1, 3, 4, 5, and the search finds record 5 at row 4.
  if (recno <= 0) return 0;
  // Rows are usually in record order (load order): look there first.
  if (recno <= RowCount() && rows_[static_cast<std::size_t>(recno - 1)] == recno) return static_cast<int>(recno);
  auto it = std::find(rows_.begin(), rows_.end(), recno);
  return it == rows_.end() ? 0 : static_cast<int>(it - rows_.begin()) + 1;
}

Value CQoSubFile::Cell(int row, int c) const {
  lt::Cursor* t = sf();
  if (!t || c < 1 || c > ColumnCount()) return Value();
  const std::int64_t rec = RecordOf(row);
  if (rec == 0) return Value();
  const int field = t->field_index(column(c).ControlSource);
  if (field < 0) return Value();
  // The current record is read from the cursor. Other rows are peeked at into the shared buffer
  // peek_row_, so that showing a cell does not move the table pointer away from the current row.
  if (rec == t->recno() && !t->eof()) return t->value(field);
  auto r = t->peek(rec, peek_row_);
  if (!r || !*r) return Value();
  return peek_row_[static_cast<std::size_t>(field)];
}

int CQoSubFile::RelativeRow() const {
  const auto* v = dynamic_cast<const GridView*>(&view());
  const int top = v ? v->top_row() : 1;
  // The line on screen, counted from 1: row 12 with row 10 at the top gives 3. A current row
  // scrolled off above the top gives 0 or less.
  return active_row_ > 0 ? active_row_ - std::max(1, top) + 1 : 0;
}

double CQoSubFile::SfLines() const {
  // A row height of 0 or less counts as 1, which avoids a division by zero. The result keeps its
  // fraction: height 200, header 20 and rows of 24 give 7.5 lines, and callers round as they need.
  const int rh = RowHeight > 0 ? RowHeight : 1;
  return static_cast<double>(view().height() - HeaderHeight) / rh;
}

void CQoSubFile::SyncRows(bool rebuild) {
  lt::Cursor* t = sf();
  if (!t) {
    rows_.clear();
    seen_reccount_ = 0;
    return;
  }
  // With an order set, a new record may belong anywhere in the list, so adding it at the end would
  // not do.
  if (rebuild || !t->order().empty()) {
    // The whole order again (after a sort, or while an index is the order).
    rows_.clear();
    (void)t->scan([&](const lt::RecordView& r) {
      if (!r.deleted) rows_.push_back(r.recno);
      return true;
    });
  } else {
    std::vector<Value> tmp;
    // Looks at new records only: with 20 seen and 35 in the table, 21 to 35 are peeked at. Rows
    // already listed keep their numbers, and a record deleted since then is not noticed here.
    for (std::int64_t rec = seen_reccount_ + 1; rec <= t->reccount(); ++rec) {
      bool del = false;
      auto ok = t->peek(rec, tmp, &del);
      if (ok && *ok && !del) rows_.push_back(rec);
    }
  }
  // Counts deleted records too, so they are not examined again next time.
  seen_reccount_ = t->reccount();
}

void CQoSubFile::GoRow(int row) {
  lt::Cursor* t = sf();
  const std::int64_t rec = RecordOf(row);
  if (!t || rec == 0) return;
  // At the end of the table the record number is not relied on, and the move is made in any case.
  if (t->eof() || t->recno() != rec) {
    if (Outcome o = t->go(rec); !o) {
      log::warn("grid " + name() + ": " + o.error().message);
      return;
    }
  }
  // Set only once the table has reached the record, so a failed move leaves the old row number.
  // The columns are bound last because they read from the table's current record.
  active_row_ = row;
  BindRow();
}

void CQoSubFile::BindRow() {
  lt::Cursor* t = sf();
  if (!t || t->eof()) return;
  for (auto& col : columns_) {
    const int f = t->field_index(col.ControlSource);
    if (f < 0) continue;
    col.control->view().set_value(t->value(f));
    // Runs after the new value is in place, so the column takes its old value from this row and
    // not from the one left.
    col.control->LoadOld();
  }
}

void CQoSubFile::LoadColumnOlds() {
  for (auto& col : columns_) col.control->LoadOld();
}

void CQoSubFile::notify_rows() {
  if (auto* v = dynamic_cast<GridView*>(&view())) v->rows_changed();
}
void CQoSubFile::notify_row(int row) {
  if (auto* v = dynamic_cast<GridView*>(&view())) v->row_changed(row);
}
void CQoSubFile::notify_current() {
  if (auto* v = dynamic_cast<GridView*>(&view())) v->current_changed();
}

void CQoSubFile::SetActiveColumn(int c) {
  // Column 0 is accepted and means that no cell is active. The focus is not moved here, just the
  // grid's idea of the current cell.
  if (c < 0 || c > ColumnCount()) return;
  active_col_ = c;
  notify_current();
}

// ---- Loading ---------------------------------------------------------------------------

void CQoSubFile::LoadSf(int kind) {
  // Kind 0 empties the table and loads from the start, kind 1 loads a further screenful, and other
  // kinds do nothing. A non-zero err from LoadRec ends the data: AppendRow runs once and
  // qo_all_loaded is set, which stops later calls of kind 1.
  lt::SelectionGuard keep;
  lt::Cursor* t = sf();
  if (!t) return;
  (void)lt::session().select(qo_sfalias);
  auto* gv = dynamic_cast<GridView*>(&view());
  struct Busy {
    GridView* v;
    explicit Busy(GridView* g) : v(g) {
      if (v) v->busy(true);
    }
    ~Busy() {
      if (v) v->busy(false);
    }
  } busy(gv);

  double count = 0;
  int err = 0;
  // Three cases: -1 for nothing remembered, 0 for a pointer that stood at the end of the table,
  // and above 0 the record to go back to.
  std::int64_t remembered = -1;
  if (kind == 0) {
    qo_all_loaded = false;
    qo_old_row = 0;
    if (Outcome o = t->zap(); !o) {
      qo_errmw(Value(o.error().message));
      return;
    }
    rows_.clear();
    seen_reccount_ = 0;
    active_row_ = 0;
    notify_rows();
    qo_del_rec = 0;
    qo_rec_loaded = 0;
    // One less because the call of LoadRec(1) below brings the first record. With 7.5 lines the
    // count is 6.5, the loop runs 7 times, and 8 rows come in, enough to fill the part line too.
    count = SfLines() - 1;
    // A row to keep may lie beyond the first screenful: with row 30 the loop goes on until that
    // row exists, if there is enough data. The value -1 means no row is kept.
    if (qo_refreshkeeppos != -1 && qo_refreshkeeppos > count) count = qo_refreshkeeppos;
    LoadRec(1, err);
    // The record then current in the selected table is the data table's
    // record of the first row.
    lt::Cursor* sel = lt::session().selected_cursor();
    first_data_rec_ = sel && !sel->eof() ? sel->recno() : 0;
    (void)lt::session().select(qo_sfalias);
    if (err != 0) {
      AppendRow();
      qo_all_loaded = true;
    }
  } else if (kind == 1) {
    if (qo_all_loaded) return;
    // NeedLoad decides whether a page is due at all, and 0 ends the call before any record is
    // read.
    count = NeedLoad();
    if (count <= 0) return;
    remembered = t->eof() ? 0 : t->recno();
    LoadRec(2, err);
    (void)lt::session().select(qo_sfalias);
    // One record has been read already, so a page of 8 leaves 7 for the loop.
    count -= 1;
    if (err != 0) {
      AppendRow();
      qo_all_loaded = true;
    }
  } else {
    return;
  }
  int loaded = 0;
  while (err == 0 && (loaded < count || qo_loadall)) {
    // LoadRec can leave another table selected, so the grid's own is selected again after it.
    LoadRec(2, err);
    (void)lt::session().select(qo_sfalias);
    if (err != 0) {
      AppendRow();
      qo_all_loaded = true;
      break;
    }
    ++loaded;
  }
  // The rows are listed after the loop, in one pass, and must be there before GoRow can find any
  // of them.
  SyncRows(false);
  if (kind == 0) {
    // With no rows this does nothing, and active_row_ stays 0 as set above.
    GoRow(1);
    if (!qo_gridtbl.empty() && first_data_rec_ != 0)
      if (lt::Cursor* d = lt::session().cursor(qo_gridtbl)) (void)d->go(first_data_rec_);
    (void)lt::session().select(qo_sfalias);
    notify_rows();
    LoadVar();
    if (qo_auto_go_top && active_col_ == 0) ActivateEnabledCell();
  } else {
    // Back on the row that was current: the user stays where he was.
    if (remembered > 0) {
      if (int r = RowOf(remembered)) GoRow(r);
    } else if (remembered == 0 && RowCount() > 0) {
      // The pointer was past the end, so there is no record to return to and the last row becomes
      // current.
      GoRow(RowCount());
    }
    notify_rows();
    LoadVar();
  }
  notify_current();
}

int CQoSubFile::NeedLoad() {
  // Compared by the row shown, not the record number: on a sorted grid the
  // two differ.
  const double lines = SfLines();
  // Arriving on a row from FocusCell is not a move down, even though the row number has grown.
  const bool moved_down = active_row_ > qo_old_row && !arriving_;
  // A scroll counts from the first row shown, a move from the current one.
  const int at = std::max(active_row_, scroll_top_);
  // With 20 rows loaded and 7.5 lines, row 15 gives 22.5, which is past 20, so 8 more are asked
  // for. Row 12 gives 19.5 and nothing is loaded. An unused request in qo_need_load stays set for
  // a later call.
  if (at + lines > RowCount() && (moved_down || qo_need_load)) {
    qo_need_load = false;
    return static_cast<int>(std::ceil(lines));
  }
  return 0;
}

void CQoSubFile::LoadGridRows() {
  if (!qo_loadall) {
    lt::Cursor* t = sf();
    const std::int64_t rec = t && !t->eof() ? t->recno() : 0;
    // Any trace of an earlier load leads to the next page, since a load of kind 0 would empty the
    // table. Only a grid not filled so far is loaded from the start.
    if (qo_rec_loaded > 0 || RowCount() > 0 || (t && t->reccount() > 0)) LoadSf(1);
    else LoadSf(0);
    // Loading may have left another row current, so the record seen on entry is made current
    // again, unless a header click or a scroll bar drag has switched this off.
    if (rec != 0 && qo_restore_after_load && RecordOf(active_row_) != rec) {
      if (int r = RowOf(rec)) GoRow(r);
      notify_rows();
    }
  }
  (void)SF(3);
}

void CQoSubFile::load_until(int row) {
  // More screenfuls until the row exists or the data ends.
  while (!qo_all_loaded && RowCount() < row) {
    const int before = RowCount();
    // The current row has not moved, so without this request NeedLoad would answer 0.
    qo_need_load = true;
    LoadSf(1);
    // A pass that brought no row and did not end the data would repeat without end.
    if (RowCount() == before && !qo_all_loaded) break;
  }
}

// ---- Row operations ------------------------------------------------------------------

bool CQoSubFile::SF(int operation) {
  // For callers that do not need to know whether the table is at its end.
  int end = 0;
  return SF(operation, end);
}

bool CQoSubFile::SF(int operation, int& end) {
  lt::SelectionGuard keep;
  lt::Cursor* t = sf();
  // Reports in end whether the table is at its end after the operation: 1 for yes, 0 for no. A
  // grid without a table gives false and 0; an unknown operation also gives false.
  end = 0;
  if (!t) return false;
  (void)lt::session().select(qo_sfalias);
  bool ok = true;
  switch (operation) {
    case 3: LoadVar(); break;
    case 4: SaveTemp(); break;
    case 8:
      if (RowCount() > 0) GoRow(1);
      break;
    case 9:
      // On the last row the table is stepped past it, so that end can become 1, while active_row_
      // still names the last row.
      if (active_row_ < RowCount()) {
        GoRow(active_row_ + 1);
      } else if (RowCount() > 0) {
        (void)t->go(RecordOf(RowCount()));
        (void)t->skip(1);  // past the last row
      }
      break;
    case 10: {
      // The row is found from the table pointer, not from active_row_, so the record deleted is
      // the one the table stands on.
      const std::int64_t rec = t->eof() ? 0 : t->recno();
      const int row = RowOf(rec);
      // The insert row is no line: it cannot be deleted (the pointer would
      // rest on a deleted record, and the last line would be taken for it).
      if (row == 0 || IsInsertRow(rec)) {
        ok = false;
        break;
      }
      if (Outcome o = t->delete_record(); !o) {
        qo_errmw(Value(o.error().message));
        ok = false;
        break;
      }
      // Taken out by hand, because SyncRows without a rebuild looks at added records only. The
      // rows below move up by one number.
      rows_.erase(rows_.begin() + (row - 1));
      // Makes the after part of the protocol run even when the next row has the same number as the
      // one deleted.
      qo_sf_delete = true;
      ++qo_del_rec;
      // Forward to the next row, unless that is the end or the table's last
      // row: then back to the row before; and forward again when there is
      // none before, so that the pointer always rests on a row shown.
      int next = row;  // the row that followed now has the deleted one's number
      // Of 5 rows, deleting row 2 leaves next at 2; deleting row 4 leaves 4 rows, so next equals
      // the last one and becomes 3; deleting row 5 gives 4. Of 2 rows, deleting row 1 gives 0
      // here, and the line below turns it into 1.
      if (next > RowCount() || next == RowCount()) next = row - 1;
      if (next < 1) next = RowCount() >= 1 ? 1 : 0;
      if (next >= 1) {
        GoRow(next);
      } else {
        (void)t->go_bottom();
        // No row is left, so the pointer is put past the end of the table and no row is current.
        if (!t->eof()) (void)t->skip(1);
        active_row_ = 0;
      }
      notify_rows();
      break;
    }
    default: ok = false; break;
  }
  end = t->eof() ? 1 : 0;
  return ok;
}

bool CQoSubFile::DeleteRow() {
  if (!SF(10)) return false;
  // The row was changed by SF directly, so the after part is run here. There is no before part:
  // the line that it would validate is gone.
  AfterRowColChange(active_col_);
  notify_current();
  // The focus goes to a cell only if it was in the grid already; a deletion started elsewhere
  // keeps its focus.
  if (form() && form()->ActiveControl() && (column_of(*form()->ActiveControl()) || form()->ActiveControl() == this))
    FocusCell();
  return true;
}

// ---- Navigation -------------------------------------------------------------------------

void CQoSubFile::DoFirst() {
  QOSetFocus();
  (void)SF(8);
  (void)SF(3);
  SaveKey();
  qo_key_modif = false;
  qo_rec_modif = true;
  qo_can_changerow = true;
  // No row has the number 0, so the next FocusCell sees the current row as newly reached and runs
  // the after part for it.
  qo_old_row = 0;
  notify_current();
}

void CQoSubFile::DoPrevious() { (void)MoveKey(key::Up); }
void CQoSubFile::DoNext() { (void)MoveKey(key::Down); }

void CQoSubFile::DoLast() {
  QOSetFocus();
  {
    // Makes the loop in LoadSf run to the end of the data instead of one screenful, for this block
    // only.
    FlagScope all(qo_loadall, true);
    if (qo_rec_loaded > 0 || RowCount() > 0) {
      // Without this NeedLoad could answer 0, and LoadSf would return before reading anything.
      qo_need_load = true;
      LoadSf(1);
    } else {
      LoadSf(0);
    }
  }
  if (RowCount() > 0) GoRow(RowCount());
  (void)SF(3);
  SaveKey();
  qo_key_modif = false;
  qo_rec_modif = true;
  qo_can_changerow = true;
  qo_old_row = 0;
  notify_current();
}

void CQoSubFile::DoScrollEnd() {
  notify_rows();
  const int n = static_cast<int>(SfLines()) - RelativeRow();
  for (int i = 0; i < n; ++i) Scrolled(1);
}

bool CQoSubFile::MoveKey(int code) {
  if (RowCount() == 0) return false;
  // A page is the number of whole lines, 7 for 7.5, and at least 1 so that a very low grid can
  // still be paged.
  const int page = std::max(1, static_cast<int>(std::floor(SfLines())));
  int target = active_row_;
  switch (code) {
    case key::Up: target = active_row_ - 1; break;
    case key::Down: target = active_row_ + 1; break;
    case key::PgUp: target = active_row_ - page; break;
    case key::PgDn: target = active_row_ + page; break;
    case key::CtrlHome: target = 1; break;
    case key::CtrlEnd: target = RowCount(); break;
    default: return false;
  }
  // A work panel grid not wholly loaded loads before a move down past its
  // last row: paging is the grid's decision, not the toolkit's.
  if (target > RowCount() && !qo_loadall && !is_activex()) load_until(target);
  // From row 18 a page of 7 aims at 25; if the data ended at 22, the target is 22. RowCount is at
  // least 1, as checked on entry, which clamp needs for its bounds.
  target = std::clamp(target, 1, RowCount());
  // A move that goes nowhere is no row change: nothing is asked.
  if (target == active_row_) return false;
  // Set before MoveTo, because QO_isRowChange reads it to decide whether the row may change.
  qo_lastkey = code;
  // With no active column the first that takes the focus is used, or column 1 when the search
  // gives -1.
  const int col = active_col_ > 0 ? active_col_ : std::max(1, ToSetFocusEnabled(1, 1));
  return MoveTo(target, col, false);
}

bool CQoSubFile::MoveTo(int row, int c, bool by_mouse) {
  if (RowCount() == 0 || row < 1 || row > RowCount()) return false;
  // An unusable column number means the current column, so a caller can change the row alone.
  if (c < 1 || c > ColumnCount()) c = active_col_;
  const bool row_changes = row != active_row_;
  if (row_changes) {
    FlagScope mouse(mouse_down_, by_mouse);
    // A refusal leaves the row as it was and shows its cell again; validation may have chosen
    // another column of that row.
    if (!BeforeRowColChange(active_col_)) {
      notify_current();
      FocusCell();
      return false;
    }
  } else if (c == active_col_) {
    // Same row and same column: accepted without running the protocol or setting the focus.
    return true;
  }
  // The row moves between the two halves of the protocol: the before part still works on the row
  // being left, the after part on the one reached. A move within a row skips the before part.
  if (row_changes) GoRow(row);
  active_col_ = c;
  AfterRowColChange(c);
  notify_current();
  FocusCell();
  return true;
}

void CQoSubFile::FocusCell() {
  QOForm* f = form();
  if (!f || qo_destroy) return;
  if (active_row_ == 0) return;
  // A row that became current without the protocol (the first entry, a
  // reload) is arrived at first; arriving is not moving down, so it loads
  // nothing more.  Its OnLineActivate may change which columns take input.
  if (active_row_ != qo_old_row) {
    FlagScope arrive(arriving_, true);
    AfterRowColChange(active_col_);
  }
  if (active_col_ == 0 || !column(active_col_).control->view().enabled()) {
    // The first column that takes the focus on this row, from the current one.
    const int c = ToSetFocusEnabled(active_col_ == 0 ? 1 : active_col_, 1);
    if (c > 0) active_col_ = c;
  }
  if (active_col_ == 0) return;
  notify_current();
  QOControl* ctl = column(active_col_).control.get();
  // A control that has the focus already is not focused a second time.
  if (f->ActiveControl() != ctl) f->SetFocusTo(*ctl);
}

void CQoSubFile::EndOfRow() {
  // On the last row the move fails and the focus stays in its cell.
  if (!MoveKey(key::Down)) return;
  // MoveKey kept the column, so a second move within the new row goes to the first column that
  // takes input.
  const int c = ToSetFocusEnabled(1, 1);
  if (c > 0 && c != active_col_) MoveTo(active_row_, c, false);
}

// ---- The row-change protocol ------------------------------------------------------------

bool CQoSubFile::QO_isRowChange(bool mouse_down) {
  // Cleared when the before part has passed and set again by the after part, so that one move is
  // not validated twice.
  if (!qo_can_changerow) return false;
  if (mouse_down) {
    if (!InGridArea()) return false;
    // A click on another row is a change. A click on the same row goes on to the key test, where
    // CellPress has put 0, and so gives false.
    if (!qo_same_row) return true;
  }
  switch (qo_lastkey) {
    case key::Up:
    // From the first row there is nowhere to go up, so nothing needs validating.
    case key::PgUp: return active_row_ > 1;
    case key::Down:
    case key::PgDn:
    case key::CtrlEnd:
    case key::CtrlHome: return true;
    default: return false;
  }
}

bool CQoSubFile::InGridArea() const {
  const ControlView& v = view();
  // The edges themselves do not count as inside: with left 10 and width 100, x must be from 11 to
  // 109.
  return mouse_x_ > v.left() && mouse_x_ < v.left() + v.width() && mouse_y_ > v.top() &&
         mouse_y_ < v.top() + v.height();
}

bool CQoSubFile::BeforeRowColChange(int c) {
  (void)c;
  if (qo_destroy) return true;
  lt::SelectionGuard keep;
  if (QO_isRowChange(mouse_down_)) {
    // One past the last column, so that all columns not passed so far are validated.
    if (!GridValidObj(ColumnCount() + 1)) return false;
    // Set only after validation passed; a refused move can then be tried and checked again.
    qo_can_changerow = false;
    BeforeRowChange();
  }
  return true;
}

void CQoSubFile::AfterRowColChange(int c) {
  (void)c;
  lt::SelectionGuard keep;
  if (lt::Cursor* t = sf()) (void)lt::session().select(t->area());
  const int r = active_row_;
  // The second test is for a deletion, where the following row takes over the deleted one's number
  // and the numbers alone show no change.
  if (r != qo_old_row || qo_sf_delete) {
    qo_can_changerow = true;
    (void)SF(3);
    // Must come before SaveOldRow, since NeedLoad compares the new row with the old one to see a
    // move down.
    LoadGridRows();
    // Validation of the new row starts again from its first column.
    qo_lastvld1 = 0;
    OnLineActivate();
  }
  AfterRowChange();
  SaveOldRow(r);
  qo_sf_delete = false;
  // The form's message for the row: a text shown as it is (never evaluated).
  if (QOForm* f = form()) {
    const Value msg = f->GetProp("qo_emsg");
    if (msg.is_text() && !vt::alltrim(msg.text()).empty())
      if (auto tb = qotb()) tb->SetMessageValue(msg.text());
  }
}

// A negative number stands for the row current at the time of the call.
void CQoSubFile::SaveOldRow(int row) { qo_old_row = row >= 0 ? row : active_row_; }

bool CQoSubFile::GridValidObj(int c) {
  qo_validfailed = false;
  // Checks the columns before c that have not passed yet: with 2 passed and c at 5, columns 3 and
  // 4 are asked.
  for (int k = qo_lastvld1 + 1; k <= c - 1 && k <= ColumnCount(); ++k) {
    GridColumn& col = column(k);
    if (!col.control->ValidObj()) {
      // Raised just around the focus move, so the column can tell a return after failed validation
      // from an ordinary arrival.
      if (col.sf) col.sf->qo_valid_setfocus = true;
      SetFocusBackEnabled(k);
      if (col.sf) col.sf->qo_valid_setfocus = false;
      qo_validfailed = true;
      return false;
    }
    // Advanced one column at a time, so that after a failure the columns before it are not asked
    // again.
    qo_lastvld1 = k;
  }
  // This can also lower the mark: going back to column 2 sets it to 1, and the columns from 2 on
  // are validated again on the way forward.
  qo_lastvld1 = c - 1;
  return true;
}

void CQoSubFile::SetFocusBackEnabled(int c) {
  QOForm* f = form();
  // Goes left from the column that failed to the nearest one that can take the focus.
  for (int k = std::min(c, ColumnCount()); k >= 1; --k) {
    QOControl* ctl = column(k).control.get();
    if (ctl->view().enabled() && !ctl->qo_noacc_cond) {
      // Puts the mark just before this column, so that it is validated again when left.
      qo_lastvld1 = k - 1;
      // Worked out before SetActiveColumn changes active_col_, which would otherwise make the
      // comparison always true for the column.
      const bool already = k == active_col_ && f && f->ActiveControl() == ctl;
      SetActiveColumn(k);
      if (!already && f) f->SetFocusTo(*ctl);
      return;
    }
  }
  // No column to the left takes input, so the failing column itself gets the focus.
  if (c >= 1 && c <= ColumnCount() && f) {
    SetActiveColumn(c);
    f->SetFocusTo(*column(c).control);
  }
}

int CQoSubFile::ToSetFocusEnabled(int c, int skip) {
  QOForm* f = form();
  // While focus moves are blocked the answer is -1, the same as when no column is found.
  if (f && !f->qo_setfocus_allowed) return -1;
  if (skip == 0) skip = 1;
  const int n = ColumnCount();
  const bool outside = c < 1 || c > n;
  // The no-access condition is looked at when going backward or starting outside the columns, not
  // on a plain forward search.
  const bool look_noacc = skip < 0 || outside;
  int k = outside ? 1 : c;
  for (int pass = 0; pass < 2; ++pass) {
    // The second pass starts again from the far end. With 5 columns, a forward search from 4 that
    // finds nothing in 4 and 5 goes on at 1, so the result can be lower than the start; TabFrom
    // relies on this.
    if (pass == 1) k = skip < 0 ? n : 1;
    for (; k >= 1 && k <= n; k += skip) {
      QOControl* ctl = column(k).control.get();
      // Enabled is what counts: a column's editor is shown only on its cell.
      if (ctl->view().enabled() && (!look_noacc || !ctl->qo_noacc_cond)) return k;
    }
  }
  return -1;
}

void CQoSubFile::UpdateSameRowVar(int y, int offset) {
  const int top = view().top() + RelativeRow() * RowHeight + offset;
  qo_same_row = y >= top && y <= top + RowHeight - 2;
  qo_restore_after_load = true;
}

// ---- Sorting and position -------------------------------------------------------------

Outcome CQoSubFile::Sort(std::string_view field, const Value& descending) {
  int desc = 0;
  // Text means descending when it begins with D or d. A number is descending unless it becomes 0
  // as a whole number, so 0.5 is ascending. Other values are ascending.
  if (descending.is_text()) desc = !descending.text().empty() && vt::upper(descending.text()[0]) == 'D' ? 1 : 0;
  else if (descending.is_number()) desc = static_cast<int>(descending.number());
  lt::Cursor* t = sf();
  if (!t) return Error{lt::kErrAlias, "the grid " + name() + " has no subfile table"};
  const int fi = t->field_index(field);
  if (fi < 0) return Error{lt::kErrNoField, "no field " + std::string(field) + " in the grid " + name()};
  lt::SelectionGuard keep;
  (void)lt::session().select(qo_sfalias);
  qo_sort_ix = qo_sfname + ".CDX";
  const lt::Field& fd = t->structure()[static_cast<std::size_t>(fi)];
  const std::string fname = fd.name;
  // Text is indexed by its first 100 characters, which bounds the key; texts that differ only
  // after that are equal for the order.
  const std::string key = fd.is_text() ? "LEFT(" + fname + ", 100)" : fname;
  // True while rows may still come in later, which is what makes a sort of the loaded rows alone
  // insufficient.
  const bool paged = !qo_all_loaded && !qo_loadall && !is_activex();
  if (paged && SortData(fname, desc != 0)) {
    // The data is read again in the new order, so the rows loaded later
    // come after those shown.  The tag is kept for generated code; the load
    // order is the grid's order.
    if (Outcome o = t->index_on("ITMPSORT", key, desc != 0); !o) return o;
    // With the index still in force SyncRows would list rows by the tag; without it, the rows
    // stand in the order the data arrives.
    if (Outcome o = t->set_order(""); !o) return o;
    LoadSf(0);
    return {};
  }
  if (paged) {
    // The data cannot be read in that order: everything is loaded first, so
    // that no later page lands in the middle.
    FlagScope all(qo_loadall, true);
    qo_need_load = true;
    LoadSf(1);
  }
  if (Outcome o = t->index_on("ITMPSORT", key, desc != 0); !o) return o;
  // The old row numbers mean nothing after the sort, so the list is rebuilt before the view is
  // told and the first row made current.
  SyncRows(true);
  notify_rows();
  GoRow(1);
  LoadVar();
  notify_current();
  return {};
}

void CQoSubFile::SaveGridPos() {
  lt::Cursor* t = sf();
  // The record number is saved, not the row, so the place can be found again after a sort. At the
  // end of the table 0 is saved, meaning no position.
  qo_savedpos = t && !t->eof() ? t->recno() : 0;
}

void CQoSubFile::RestoreGridPos() {
  lt::Cursor* t = sf();
  // A saved number beyond the table's last record can be left over from before a reload, and is
  // ignored.
  if (!t || qo_savedpos == 0 || qo_savedpos > t->reccount()) return;
  if (!t->eof() && t->recno() == qo_savedpos) return;
  // A record deleted meanwhile has no row, and the current one stays.
  if (int r = RowOf(qo_savedpos)) {
    GoRow(r);
    notify_current();
  }
}

// ---- Refresh ------------------------------------------------------------------------------

void CQoSubFile::QORefreshKeep(bool set_focus) {
  QOForm* f = form();
  if (!f) {
    QORefreshSf(set_focus, false);
    return;
  }
  // QORefreshSf reads this form flag to decide whether to return to the row that is current now.
  FlagScope keep(f->qo_refkeep, true);
  QORefreshSf(set_focus, false);
}

void CQoSubFile::QORefreshSf(bool set_focus, bool ref) {
  (void)ref;
  QOForm* f = form();
  const bool keeping = f && f->qo_refkeep;
  // The row to keep: the current one (a full load loads at least as far).
  if (keeping) qo_refreshkeeppos = active_row_;
  CallRefreshEvent();
  // Type 3 leads to a full load, which uses qo_refreshkeeppos to read at least as far as the kept
  // row.
  LoadObj(3);
  if (keeping) {
    qo_restore_after_load = true;
    const int kept = qo_refreshkeeppos;
    // Back to none, so that a later full load is not stretched to this row.
    qo_refreshkeeppos = -1;
    // The place is kept by row number, not by record. If the data has become shorter than that,
    // the grid stays where the load left it.
    if (kept > 0 && kept <= RowCount()) {
      GoRow(kept);
      LoadVar();
      notify_current();
    }
  }
  if (qo_repos) QOReposSf();
  if (set_focus && f && f->qo_setfocus_allowed) QOSetFocus();
  NoDataMsg();
}

void CQoSubFile::QOSetRepos(bool value) {
  // Kept as the run time has it: the value is not looked at, repositioning
  // is switched on.  Generated callers pass false and rely on this.
  (void)value;
  qo_repos = true;
}

void CQoSubFile::QOSaveTempSf(bool ref) {
  RefreshFix();
  QOForm* f = form();
  // The row is stored only while the form handles an event, and not in its EXIT or LOAD routines
  // or when ref is set.
  if (f && f->qo_in_event && !f->InRoutine("EXIT") && !f->InRoutine("LOAD") && !ref) SaveTemp();
}

void CQoSubFile::RefreshFix() {
  publish_alias();
  QOForm* f = form();
  if (!f) return;
  for (const auto& c : f->controls()) {
    // These kinds are refreshed; other controls on the form are passed over.
    switch (c->kind()) {
      case ControlKind::TextBox:
      case ControlKind::TextBoxDT:
      case ControlKind::OptionGroup:
      case ControlKind::ComboBox:
      case ControlKind::CheckBox:
      case ControlKind::EditBox: c->Refresh(); break;
      default: break;
    }
  }
}

void CQoSubFile::ActivateEnabledCell() {
  if (RowCount() == 0) return;
  GoRow(1);
  const int c = ToSetFocusEnabled(1, 1);
  // Only the current cell is chosen here; the focus is not moved, so this can run during a load.
  if (c > 0) active_col_ = c;
  notify_current();
}

void CQoSubFile::SizeLastCol() {
  if (columns_.empty()) return;
  int total = 0;
  for (const auto& c : columns_) total += c.Width;
  // Columns of 100 and 120 in a grid 320 wide leave a gap, so the last becomes 125. Columns that
  // fill the grid are left alone.
  if (total < view().width()) {
    columns_.back().Width += 5;  // a fixed 5, whatever the gap
    if (auto* v = dynamic_cast<GridView*>(&view())) v->columns_changed();
  }
}

bool CQoSubFile::SomethingAccepted() const {
  for (const auto& c : columns_)
    if (c.control->view().enabled()) return true;
  return false;
}

// ---- Frame ------------------------------------------------------------------------------------

void CQoSubFile::QOSfBorder(int fore_color, int back_color) {
  (void)fore_color;
  (void)back_color;
  QOContainer* k = container();
  if (!k) return;
  const ControlView& v = view();
  // The two names are the grid's own plus a suffix, and SetVisible finds the rectangles by exactly
  // these names.
  auto inner = std::make_unique<CQORect>(name() + "QOSfRct2");
  inner->model().move(v.top() + 1, v.left() - 8);
  // For a grid at left 100 and top 50, the inner one starts at 92 and 51 and is 9 wide; the outer
  // one starts at 91 and 50 and is 10 wide, so it shows as an edge around the inner.
  inner->model().resize(9, v.height() - 1);
  inner->SpecialEffect = 1;
  inner->BackStyle = 1;
  inner->BorderColor = 0xFFFFFF;
  inner->model().set_visible(true);
  auto outer = std::make_unique<CQORect>(name() + "QOSfRct");
  outer->model().move(v.top(), v.left() - 9);
  outer->model().resize(10, v.height());
  outer->SpecialEffect = 1;
  outer->BackStyle = 0;
  outer->BorderColor = 0x000000;
  outer->model().set_visible(true);
  (void)k->Adopt(std::move(inner));
  (void)k->Adopt(std::move(outer));
}

void CQoSubFile::SetVisible(bool on) {
  view().set_visible(on);
  // The frame rectangles are where the grid is: on the form or on its page.
  auto* page = dynamic_cast<CQOTabPage*>(container());
  for (const char* suffix : {"QOSfRct2", "QOSfRct"}) {
    QOControl* r = page ? page->find(name() + suffix) : form() ? form()->find(name() + suffix) : nullptr;
    if (r) r->view().set_visible(on);
  }
}

bool CQoSubFile::set_property(std::string_view name, const Value& v) {
  if (vt::iequals(vt::alltrim(name), "visible")) {
    // Goes through SetVisible so that the frame follows the grid. A value that is not logical
    // counts as visible when its number is not 0.
    SetVisible(v.is_logical() ? v.logical() : v.number() != 0);
    return true;
  }
  return QOControl::set_property(name, v);
}

// ---- Export -------------------------------------------------------------------------------------

Outcome CQoSubFile::ToExcel(const Value& excel, std::string_view sheet, int row, int c,
                            const std::vector<Value>& titles) {
  lt::Cursor* t = sf();
  if (!t) return Error{lt::kErrAlias, "the grid " + name() + " has no subfile table"};
  // The rows shown: deleted ones are left out while the sheet is written.
  lt::Session& s = lt::session();
  const bool hide = s.hide_deleted();
  s.set_hide_deleted(true);
  Outcome r = office::QOXlsCre(Value(std::string(sheet)), Value(row), Value(c), titles, Value(0.0), Value(qo_sfname),
                               Value(qo_sfalias));
  // Put back before the result is examined, so the session's setting returns on failure as well as
  // on success.
  s.set_hide_deleted(hide);
  if (!r) return r;
  if (excel.is_object() && excel.object()) {
    // The Excel object's own "open", by its class's name.
    Args a{excel, Value(std::string(sheet))};
    auto opened = handlers().call(excel.object()->class_name() + ".open", a);
    // The sheet has been written by now; this error concerns the opening alone and is both
    // reported and returned.
    if (!opened.ok()) {
      QOForm::report(opened.error());
      return opened.error();
    }
  }
  return {};
}

// ---- Life --------------------------------------------------------------------------------------

void CQoSubFile::Destroy() {
  if (qo_destroy) return;
  // Set before the table is closed, so that BeforeRowColChange and FocusCell do nothing while the
  // grid goes away, and a second call returns at once.
  qo_destroy = true;
  DeleteTemp();
}

void CQoSubFile::MadeFile(std::string path) { made_files_.push_back(std::move(path)); }

void CQoSubFile::DeleteTemp() {
  if (is_activex()) ResetADO();
  if (own_table_ && !qo_sfalias.empty()) {
    lt::Cursor* c = lt::session().cursor(qo_sfalias);
    // If another table has taken the alias, that one is left open.
    if (c && c->table() == own_table_) (void)lt::session().close(c->area());
  }
  own_table_.reset();
  rows_.clear();
  for (const std::string& p : made_files_) {
    std::error_code ec;
    // Errors are ignored, so a file that is already gone does not stop the others from being
    // removed.
    std::filesystem::remove(p, ec);
  }
  made_files_.clear();
}

// ---- The control protocol ------------------------------------------------------------------

void CQoSubFile::LoadObj(int loadtype) {
  // Types 3 and 4 read the data again from the start. Other types are handed to the columns, and
  // the row is then stored with what they loaded.
  if (loadtype == 3 || loadtype == 4) {
    LoadSf(0);
    ClearOutCtrls();
    return;
  }
  for (auto& col : columns_) col.control->LoadObj(loadtype);
  SaveTemp();
}

bool CQoSubFile::InitLevel(int level) {
  for (auto& col : columns_)
    if (!col.control->InitLevel(level)) return false;
  return true;
}

bool CQoSubFile::CheckTables() {
  for (auto& col : columns_)
    if (!col.control->CheckTables()) return false;
  return true;
}

void CQoSubFile::QOSetFocus() {
  QOForm* f = form();
  if (f && f->qo_setfocus_allowed) f->SetFocusTo(*this);
}

void CQoSubFile::SaveFocus(int index) {
  // Remembers the column for RestoreInnerFocus, while the container remembers the grid as a whole
  // by its tab index.
  qo_last_focus = index;
  if (QOContainer* k = container()) k->SaveFocus(TabIndex);
}

bool CQoSubFile::GotFocus() {
  QOForm* f = form();
  if (!f) return false;
  // The entry steps run once per visit. Entering does the same when the focus goes straight to a
  // cell, and Leaving clears the mark.
  if (!entered_) {
    if (GotFocusControl(*this, *f)) return true;
    {
      // Focus moves are blocked while the grid is entered.
      FlagScope off(f->qo_setfocus_allowed, false);
      if (entering_by_mouse_) (void)SF(8);
      QOGotFocusHook();
      if (QOContainer* k = container()) k->SaveFocus(TabIndex);
      qo_focusingrid = true;
    }
    publish_alias();
    entered_ = true;
  }
  // Outside the block above, because FocusCell needs focus moves to be allowed again. On a mouse
  // entry CellPress picks the cell itself.
  if (!entering_by_mouse_) FocusCell();
  return false;
}

bool CQoSubFile::Entering(QOControl& control) {
  (void)control;
  QOForm* f = form();
  // Nothing to do when the grid was entered already, as when the focus moves between two of its
  // cells.
  if (!f || entered_) return false;
  if (GotFocusControl(*this, *f)) return true;
  {
    FlagScope off(f->qo_setfocus_allowed, false);
    if (entering_by_mouse_) (void)SF(8);
    QOGotFocusHook();
    if (QOContainer* k = container()) k->SaveFocus(TabIndex);
    qo_focusingrid = true;
  }
  publish_alias();
  entered_ = true;
  return false;
}

KeyAction CQoSubFile::KeyPress(const KeyEvent& ev) {
  if (QOForm* f = form()) f->qo_ctrreadkey = ev.code;
  // The grid's own keys come first; Enter is turned into Tab only when none of them matched.
  if (PreviewKey(*this, ev)) return KeyAction::Consumed;
  if (ev.is_enter()) return KeyAction::Tab;
  return KeyAction::Default;
}

bool CQoSubFile::LeaveFocus() {
  // The grid control itself is left (not into one of its cells).
  return true;
}

bool CQoSubFile::Leaving(QOControl& control) {
  (void)control;
  qo_focusingrid = false;
  // The next arrival in the grid then goes through the entry steps again.
  entered_ = false;
  return true;
}

bool CQoSubFile::RestoreInnerFocus() {
  // No column has been remembered, and false tells the caller that the focus was not placed here.
  if (qo_last_focus <= 0) return false;
  // A remembered number beyond the present columns is ignored, and the active column stays.
  if (qo_last_focus <= ColumnCount()) active_col_ = qo_last_focus;
  notify_current();
  QOForm* f = form();
  if (f) f->SetFocusTo(*this);
  return true;
}

void CQoSubFile::ForEachInner(const std::function<void(QOControl&)>& fn) {
  for (auto& col : columns_) fn(*col.control);
}

void CQoSubFile::restore_focus() {
  notify_current();
  FocusCell();
}

bool CQoSubFile::column_arrival(QOControl& col) {
  const int c = column_of(col);
  if (c == 0) return false;
  if (c != active_col_) SetActiveColumn(c);
  SaveFocus(c);
  // True means the arrival is refused: an earlier column did not validate and the focus has been
  // sent back. The column is made active first so that this can override it.
  return !GridValidObj(c);
}

void CQoSubFile::column_changed(QOControl& col) {
  const int c = column_of(col);
  lt::Cursor* t = sf();
  // With no current record there is nowhere to store the value.
  if (c == 0 || !t || t->eof()) return;
  const int f = t->field_index(column(c).ControlSource);
  if (f < 0) return;
  if (Outcome o = t->replace(f, col.view().value()); !o) {
    // The value does not fit the field: the user is told, and the cell
    // shows what the row holds.
    qo_errmw(Value(o.error().message));
    col.view().set_value(t->value(f));
  }
  qo_rec_modif = true;
  // Told in both cases, since a refused value has just been put back in the cell.
  notify_row(active_row_);
}

bool CQoSubFile::PreviewKey(QOControl& control, const KeyEvent& ev) {
  (void)control;
  // These keys are consumed even when the row cannot change, so that Up on the first row does
  // nothing else.
  if (ev.mods == 0 && (ev.code == key::Up || ev.code == key::Down || ev.code == key::PgUp || ev.code == key::PgDn)) {
    (void)MoveKey(ev.code);
    return true;
  }
  if (ev.mods == kCtrl && (ev.code == key::CtrlHome || ev.code == key::CtrlEnd) && !is_activex()) {
    (void)MoveKey(ev.code);
    return true;
  }
  if (ev.code == key::CtrlTab && ev.ctrl()) {
    // On a page, Ctrl+Tab is the page's; elsewhere it leaves the grid.
    QOForm* f = form();
    if (!f || container() != f) return false;
    if (QOControl* next = f->NextTabStop(this, !ev.shift())) f->SetFocusTo(*next);
    return true;
  }
  return false;
}

bool CQoSubFile::TabFrom(QOControl& control, bool forward) {
  const int cur = column_of(control);
  if (cur == 0) return false;
  if (forward) {
    const int next = ToSetFocusEnabled(cur + 1, 1);
    // Nothing takes the focus, so the key is used up and the cell keeps it.
    if (next == -1) return true;
    // From the last of 5 columns the search starts at 6, wraps to the front and finds, say, 1. A
    // result not beyond the current column therefore means the end of the row.
    if (next > cur) (void)MoveTo(active_row_, next, false);
    else EndOfRow();
    return true;
  }
  const int prev = ToSetFocusEnabled(cur - 1, -1);
  // Going backward the search can wrap to the right; such a result is no step back, and the form
  // takes over.
  if (prev >= 1 && prev < cur) {
    (void)MoveTo(active_row_, prev, false);
    return true;
  }
  return false;  // before the first column: the form goes on backward from the grid
}

// ---- What the host reports ----------------------------------------------------------------

void CQoSubFile::CellPress(int row, int c, int x, int y) {
  QOForm* f = form();
  if (!f) return;
  mouse_x_ = x;
  mouse_y_ = y;
  // Forgets the last key, so that an earlier arrow key is not taken for the cause of this move.
  qo_lastkey = 0;
  QOControl* active = f->ActiveControl();
  const bool inside = active == this || (active && column_of(*active));
  if (!inside) {
    FlagScope by_mouse(entering_by_mouse_, true);
    f->SetFocusTo(*this);
    // The entry was refused or the focus sent elsewhere, so the click changes no row.
    if (f->ActiveControl() != this && !(f->ActiveControl() && column_of(*f->ActiveControl()))) return;
  }
  if (row < 1 || row > RowCount() || c < 1 || c > ColumnCount()) {
    // Below the last row (or on no column): nothing moves.
    FocusCell();
    return;
  }
  // Must be set before MoveTo, since QO_isRowChange reads it for a mouse move.
  qo_same_row = row == active_row_;
  qo_restore_after_load = true;
  if (!MoveTo(row, c, true)) return;
  // MoveTo returns true without setting the focus when the cell is already the current one, so it
  // is done here.
  FocusCell();
}

void CQoSubFile::Scrolled(int direction) {
  if (qo_all_loaded || qo_loadall) return;
  if (direction == 0 || direction == 1 || direction == 3) {
    const auto* v = dynamic_cast<const GridView*>(&view());
    // With row 14 at the top, 7.5 lines and 20 rows loaded, the view reaches 21.5, past the rows
    // there are, and a load is requested.
    const int top = v ? std::max(1, v->top_row()) : 1;
    // Scrolled to the end of what is loaded: the next screenful.
    if (top + SfLines() > RowCount()) qo_need_load = true;
    // Lends the top row to NeedLoad for the length of the load, then sets it back to 0 so that
    // later moves count from the current row.
    struct Top {
      int& t;
      Top(int& x, int v) : t(x) { t = v; }
      ~Top() { t = 0; }
    } at(scroll_top_, top);
    LoadGridRows();
  } else if (direction == 2) {
    qo_restore_after_load = true;
  }
}

void CQoSubFile::ScrollBarDown(int y) {
  if (qo_all_loaded) return;
  qo_sb_row = y;
  // While the bar is dragged, a load must not pull the grid back to the current row.
  qo_restore_after_load = false;
}

void CQoSubFile::ScrollBarUp(int y) {
  if (qo_all_loaded) return;
  // Only a drag downward can need more rows; a drag up shows those already loaded.
  if (y > qo_sb_row) {
    qo_need_load = true;
    LoadGridRows();
  }
  qo_restore_after_load = true;
}

// ============================================================================
// CQoSubTrn

CQoSubTrn::CQoSubTrn(std::string name) : CQoSubFile(std::move(name)) {
  // Loads run to the end of the data, so the insert row added there comes after all the lines.
  qo_loadall = true;
  qo_allowclicksort = false;
  qo_auto_go_top = false;
}

void CQoSubTrn::Construct() {
  // Bound to its table, but its alias is not published in qosubf.
  CreateTemp();
  for (std::size_t i = 1; i <= static_cast<std::size_t>(ColumnCount()); ++i) {
    GridColumn& col = column(static_cast<int>(i));
    if (QOForm* f = form()) col.control->set_form(f, this);
    col.control->Construct();
  }
}

void CQoSubTrn::AppendRow() {
  lt::Cursor* t = sf();
  if (!t) return;
  // LoadSf calls this when the data ends. The blank record is an ordinary one to SyncRows, so it
  // appears as a row of the grid.
  if (Outcome o = t->append_blank(); !o) {
    qo_errmw(Value(o.error().message));
    return;
  }
  // Remembers which record is the insert row; InsertRowStored clears it once that line has become
  // a real one.
  insert_recno_ = t->recno();
}

void CQoSubTrn::LoadGridRows() {
  if (!qo_all_loaded && !qo_loadall) {
    lt::Cursor* t = sf();
    if (t && t->reccount() > 0) LoadSf(1);
    else LoadSf(0);
  }
  // The mode is worked out only when all rows are in, since the insert row does not exist before
  // that.
  if (qo_all_loaded) CalcSfMode();
}

void CQoSubTrn::CalcSfMode() {
  QOForm* f = form();
  if (!f) return;
  const std::int64_t rec = RecordOf(active_row_);
  // On the insert row itself (never the last line taken for it).
  const bool on_insert = (rec != 0 && IsInsertRow(rec)) || (!qo_loadall && f->qo_mode == "INS" && rec == 0);
  // The form's mode follows the row: "INS" on the insert row, "UPD" on a line that exists.
  if (on_insert) {
    f->SaveMode("INS", "SubFile");
    qo_in_last_row = true;
  } else {
    f->SaveMode("UPD", "SubFile");
    qo_in_last_row = false;
  }
}

bool CQoSubTrn::EmptyGrid() const {
  lt::Cursor* t = sf();
  const int live = RowCount();
  if (!t || live == 0) return true;
  QOForm* f = form();
  // A single row in "INS" mode is the line being entered, not data, so the grid counts as empty.
  return live == 1 && f && f->qo_mode == "INS";
}

bool CQoSubTrn::BeforeRowColChange(int c) {
  (void)c;
  if (qo_destroy) return true;
  QOForm* f = form();
  if (!f) return true;
  lt::SelectionGuard keep;
  if (!QO_isRowChange(mouse_down_)) return true;
  SetInLvl(true);
  ResetGoto();
  // Existing lines are validated as a whole unless the key was changed; then the change marks are
  // dropped and the move goes on. In other modes nothing is validated.
  if (f->qo_mode == "UPD" || f->qo_force_grid_vld) {
    RestoreKey();
    if (!qo_key_modif) {
      if (!GridValidObj(ColumnCount() + 1)) {
        qo_ins_row = 0;
        return false;
      }
    } else {
      qo_key_modif = false;
      qo_rec_modif = false;
    }
  } else {
    qo_key_modif = false;
    qo_rec_modif = false;
    qo_ctrl_modif = false;
    if (f->qo_mode == "INS") {
      // The line being entered and left unfinished is blanked.
      ClearRow();
      // The columns still hold what was typed until they are bound again to the blanked record.
      BindRow();
      notify_row(active_row_);
    }
  }
  qo_can_changerow = false;
  BeforeRowChange();
  return true;
}

void CQoSubTrn::after_change(int c, bool same_row) {
  (void)c;
  // Outside the grid a row change has no arrival steps, and qo_old_row is left as it was.
  if (!qo_focusingrid) return;
  lt::SelectionGuard keep;
  qo_activerow = active_row_;
  if (qo_activerow != qo_old_row || qo_sf_delete) {
    qo_can_changerow = true;
    (void)SF(3);
    SaveKey();
    LoadGridRows();
    qo_lastvld1 = 0;
    OnLineActivate();
    // The one difference between the two callers: AfterRowColChange1 leaves this mark alone.
    if (same_row) qo_same_row = true;
  }
  AfterRowChange();
  // Passes -1, so the row saved is the one current after loading, which may differ from
  // qo_activerow taken above.
  SaveOldRow(-1);
  qo_sf_delete = false;
}

void CQoSubTrn::AfterRowColChange(int c) { after_change(c, true); }
void CQoSubTrn::AfterRowColChange1(int c) { after_change(c, false); }

void CQoSubTrn::DoLast() {
  QOSetFocus();
  {
    // The data is read in "UPD" mode; both the mode and the load flag are back before the last row
    // is made current.
    ModeScope upd(form(), "UPD");
    FlagScope all(qo_loadall, true);
    if (RowCount() > 0) LoadSf(1);
    else LoadSf(0);
  }
  if (RowCount() > 0) GoRow(RowCount());
  (void)SF(3);
  SaveKey();
  qo_key_modif = false;
  qo_rec_modif = false;
  qo_can_changerow = true;
  qo_old_row = 0;
  notify_current();
}

void CQoSubTrn::enter_reload_if_empty() {
  if (RowCount() > 0 || !sf()) return;
  // No live rows: reloaded in "INS" (which leaves the insert row), the mode
  // back afterwards.
  QOForm* f = form();
  {
    ModeScope ins(f, "INS");
    LoadObj(3);
  }
  // The rows are new, so the current one must count as newly reached even if its number is the
  // same.
  qo_old_row = 0;
}

bool CQoSubTrn::GotFocus() {
  // Comes before the base's entry steps, so that FocusCell finds a row to stand on.
  enter_reload_if_empty();
  return CQoSubFile::GotFocus();
}

bool CQoSubTrn::Entering(QOControl& control) {
  enter_reload_if_empty();
  return CQoSubFile::Entering(control);
}

void CQoSubTrn::InsertRowStored() {
  lt::Cursor* t = sf();
  if (!t) return;
  // The stored line stops being the insert row before a new one is added.
  insert_recno_ = 0;
  {
    lt::SelectionGuard keep;
    (void)lt::session().select(qo_sfalias);
    AppendRow();
  }
  // Lists the new blank record, which GoRow below needs to find as the last row.
  SyncRows(false);
  notify_rows();
  // The new insert row becomes current through the protocol's after part
  // (the stored line was validated already).
  GoRow(RowCount());
  // Allows the next row change, which the line just stored may have left blocked.
  qo_can_changerow = true;
  const int c = ToSetFocusEnabled(1, 1);
  if (c > 0) active_col_ = c;
  AfterRowColChange(active_col_);
  notify_current();
  FocusCell();
}

// ============================================================================
// CQoActiveXSf

CQoActiveXSf::CQoActiveXSf(std::string name) : CQoSubFile(std::move(name)) { qo_loadall = true; }

// Makes the table only: unlike the base, it constructs no columns here and publishes no alias.
void CQoActiveXSf::Construct() { CreateTemp(); }

void CQoActiveXSf::LoadSf(int kind) {
  // There are no pages: a load of kind 0 brings everything, so a request for more has nothing to
  // do.
  if (kind != 0) return;
  lt::SelectionGuard keep;
  lt::Cursor* t = sf();
  if (!t) return;
  (void)lt::session().select(qo_sfalias);
  if (Outcome o = t->zap(); !o) {
    qo_errmw(Value(o.error().message));
    return;
  }
  rows_.clear();
  seen_reccount_ = 0;
  qo_del_rec = 0;
  qo_rec_loaded = 0;
  int err = 0;
  LoadRec(1, err);
  lt::Cursor* sel = lt::session().selected_cursor();
  first_data_rec_ = sel && !sel->eof() ? sel->recno() : 0;
  (void)lt::session().select(qo_sfalias);
  // Ends only when LoadRec reports a non-zero err. No AppendRow follows, so this grid gets no
  // extra row at the end.
  while (err == 0) {
    LoadRec(2, err);
    (void)lt::session().select(qo_sfalias);
  }
  qo_all_loaded = true;
  SyncRows(false);
  GoRow(1);
  if (!qo_gridtbl.empty() && first_data_rec_ != 0)
    if (lt::Cursor* d = lt::session().cursor(qo_gridtbl)) (void)d->go(first_data_rec_);
  (void)lt::session().select(qo_sfalias);
  LoadVar();
  notify_rows();
  // Called last, when the table is full and the first row is current.
  SetADO();
}

bool CQoActiveXSf::QO_isRowChange(bool mouse_down) {
  if (!qo_can_changerow) return false;
  // Unlike the base there is no test that the mouse is inside the grid, and below, Ctrl+Home and
  // Ctrl+End are no row change; PreviewKey does not handle them for this kind of grid either.
  if (mouse_down && !qo_same_row) return true;
  switch (qo_lastkey) {
    case key::Up:
    case key::PgUp: return active_row_ > 1;
    case key::Down:
    case key::PgDn: return true;
    default: return false;
  }
}

std::string CQoActiveXSf::GetConnStr() const {
  const Settings& s = settings();
  std::string folder = s.get("grid.free_table_folder").value_or("");
  // Without a configured folder the private temporary directory is used; if that fails too,
  // SourceDB stays empty.
  if (folder.empty()) {
    auto d = private_temp_dir();
    folder = d ? *d : std::string();
  }
  const std::string driver = s.get("grid.free_table_driver").value_or("");
  std::string cs;
  // With no driver configured the clause is left out, and the string begins with UID.
  if (!driver.empty()) cs += "DRIVER={" + driver + "};";
  cs += "UID=;PWD=;SourceDB=" + folder + ";SourceType=DBF;Exclusive=No;BackgroundFetch=No;Collate=Machine;";
  return cs;
}

}  // namespace vt::forms

/*
 * Runs a form that edits one document of CDOCUM with its lines of CDOCUL. Completing the key reads
 * the header into the fields and the lines into a grid. Line changes go to the database as rows
 * are left or deleted, but stay uncommitted; Confirm validates the form, stores the current row,
 * writes the header and commits everything together. The form's pending_ tells that uncommitted
 * line work exists, so leaving or loading another key asks first and rolls back. The key last
 * read, not the key fields, decides which rows are written.
 */
#include "cdocform.h"

#include "docreport.h"

#include <cmath>
#include <functional>

#include "vt/context.h"
#include "vt/data/adapters.h"
#include "vt/data/classify.h"
#include "vt/data/qodata.h"
#include "vt/data/repeat.h"
#include "vt/forms/runtime.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/log.h"
#include "vt/messages/messages.h"
#include "vt/registry.h"

namespace vt::example {

namespace {

constexpr const char* kProgram = "PCW50100";

const char* const kSqlP50101 =
    "SELECT CDocuStatu, CDocuFchEm FROM CDOCUM WHERE Nro_acreed = ? AND CDocuNro = ? AND CDocuTip = ?";
const char* const kSqlP50102 =
    "INSERT INTO CDOCUM (Nro_acreed, CDocuNro, CDocuTip, CDocuStatu, CDocuFchEm) VALUES (?, ?, ?, ?, ?)";
const char* const kSqlP50103 =
    "UPDATE CDOCUM SET CDocuStatu = ?, CDocuFchEm = ? WHERE Nro_acreed = ? AND CDocuNro = ? AND CDocuTip = ?";
const char* const kSqlP50112 =
    "INSERT INTO CDOCUL (CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi, CLogFecha) VALUES (?, ?, ?, ?, ?)";
// The line number appears twice: the first parameter is the new number and the last is the one the
// row is stored under.
const char* const kSqlP50113 =
    "UPDATE CDOCUL SET CDocuNroLi = ?, CLogFecha = ? WHERE CDocuTip = ? AND CDocuNro = ? AND Nro_acreed = ? AND "
    "CDocuNroLi = ?";
const char* const kSqlP50114 =
    "DELETE FROM CDOCUL WHERE CDocuTip = ? AND CDocuNro = ? AND Nro_acreed = ? AND CDocuNroLi = ?";

int mrc(Status16 status) { return Qo_odbc_mrc(status, std::nullopt, "", kProgram); }

// A repeated call (the lock-retry rule of vt/data/repeat.h).
template <typename Call>
int repeated(Call&& call) {
  return qo_repeat(call, kProgram);
}

// Declares a statement with its text; the handle, or kNoHandle when refused.
Handle16 declare(const char* name, const char* sql) {
  Handle16 s = kNoHandle;
  if (mrc(QO_DB_Declare_StmtEx(rt().hconn_default, kProgram, name, "", 1, s)) != kClassOk) return kNoHandle;
  if (mrc(QO_DB_Set_StmtCmdText(s, sql)) != kClassOk) return kNoHandle;
  return s;
}

// Declares on first use and then finds the statement by name. The text is ignored once the name is
// defined, so a name must stand for one text only.
Handle16 statement(const char* name, const char* sql) {
  Handle16 s = kNoHandle;
  if (QO_DB_StmtIsDef(rt().hconn_default, name, s) && s != kNoHandle) return s;
  return declare(name, sql);
}

// Both limits are included, and a fraction is refused: 3.5 fails because its floor is 3.
bool whole(const Value& v, double lo, double hi) {
  const double n = v.number();
  return v.is_number() && std::floor(n) == n && n >= lo && n <= hi;
}

// Always returns false, so a rule can be written as "condition || refuse(...)" and shows its
// message only when the condition fails.
bool refuse(const char* message) {
  qo_errmw(Value(message));
  return false;
}

// The same for a message put together at run time, such as one that names a line number.
bool refuse(const std::string& message) {
  qo_errmw(Value(message));
  return false;
}

// The first argument wins when it is a CW50100; otherwise the active form is tried. The result is
// null when that is another kind of form or there is none, so callers must test it.
CW50100* form_of(Args& args) {
  if (!args.empty() && args[0].is_object())
    if (auto* f = dynamic_cast<CW50100*>(args[0].object().get())) return f;
  return dynamic_cast<CW50100*>(forms::forms_state().active_form);
}

// Runs a statement with its parameters set by `set`; false when refused.
template <typename Set>
bool run(const char* name, const char* sql, Set&& set) {
  // `set` receives the handle and a check function, and must pass the status of each parameter
  // through that check.
  const Handle16 s = statement(name, sql);
  if (s == kNoHandle) return false;
  bool ok = true;
  // After the first refusal the later statuses are no longer passed to mrc, so one fault is
  // reported once. The execute below is then skipped as well.
  auto check = [&](Status16 st) { ok = ok && mrc(st) == kClassOk; };
  set(s, check);
  return ok && repeated([&] { return QO_DB_StmtExecute(s); }) == kClassOk;
}

}  // namespace

// ---- Data --------------------------------------------------------------------------

bool CDocumStore::read(const DocumentKey& key, DocumentData& out, bool& ok) {
  // Two results are needed to tell the cases apart: false with ok false is a failed read, false
  // with ok true means that no such document exists.
  ok = false;
  const Handle16 s = statement("P50101", kSqlP50101);
  if (s == kNoHandle) return false;
  if (mrc(QO_DB_SetLong(s, 1, static_cast<double>(key.acreed))) != kClassOk ||
      mrc(QO_DB_SetLong(s, 2, static_cast<double>(key.nro))) != kClassOk ||
      mrc(QO_DB_SetStr(s, 3, key.tip, 7)) != kClassOk)
    return false;
  const int cls = repeated([&] { return QO_DB_StmtFetchFirst(s); });
  // No rows is a normal answer here, since it means a new document; any other class but kClassOk
  // is a failure.
  if (cls != kClassOk && cls != kClassNoRows) return false;
  const bool found = cls == kClassOk;
  double statu = 0;
  Date fchem;
  int null = 0;
  if (found) {
    (void)QO_DB_GetColInt(s, 1, statu, null);
    (void)QO_DB_GetColDate(s, 2, fchem, null);
  }
  (void)mrc(QO_DB_StmtClose(s));
  // A document that was not found gets an empty cursor, and the caller gets status 0 and an empty
  // date.
  if (!make_cursor(found ? &statu : nullptr, fchem)) return false;
  out.statu = static_cast<int>(statu);
  out.fchem = fchem;
  ok = true;
  return found;
}

// A null `statu` leaves the cursor without a row, which is how a new document is represented;
// otherwise it holds exactly one.
bool CDocumStore::make_cursor(const double* statu, Date fchem) {
  // The record goes into the local cursor, which becomes the selected table.
  lt::Structure st;
  // The append below gives its values by position, so it must keep this order of fields.
  st.push_back(lt::make_field("cdocustatu", 'N', 6).value());
  st.push_back(lt::make_field("cdocufchem", 'D').value());
  auto cursor = lt::session().create("P50101", st);
  if (!cursor.ok()) {
    qo_errmw(Value(cursor.error().message));
    return false;
  }
  if (statu) {
    if (Outcome r = cursor.value()->append({Value(*statu), Value(fchem)}); !r) {
      qo_errmw(Value(r.error().message));
      return false;
    }
  }
  return true;
}

// Does not commit: the header joins the line changes already waiting in the unit of work. The two
// statements order their parameters differently, with the key first in the insert and last in the
// update.
bool CDocumStore::write(const DocumentKey& key, const DocumentData& d, bool insert) {
  if (insert)
    return run("P50102", kSqlP50102, [&](Handle16 s, auto& check) {
      check(QO_DB_SetLong(s, 1, static_cast<double>(key.acreed)));
      check(QO_DB_SetLong(s, 2, static_cast<double>(key.nro)));
      check(QO_DB_SetStr(s, 3, key.tip, 7));
      check(QO_DB_SetInt(s, 4, d.statu));
      check(QO_DB_SetDate(s, 5, d.fchem));
    });
  return run("P50103", kSqlP50103, [&](Handle16 s, auto& check) {
    check(QO_DB_SetInt(s, 1, d.statu));
    check(QO_DB_SetDate(s, 2, d.fchem));
    check(QO_DB_SetLong(s, 3, static_cast<double>(key.acreed)));
    check(QO_DB_SetLong(s, 4, static_cast<double>(key.nro)));
    check(QO_DB_SetStr(s, 5, key.tip, 7));
  });
}

// Does the header alone in one step. A refused write rolls back the whole unit of work, including
// line changes still waiting in it.
bool CDocumStore::write_and_commit(const DocumentKey& key, const DocumentData& d, bool insert) {
  if (!write(key, d, insert)) {
    rollback_work();
    return false;
  }
  return commit_work();
}

// An empty log date is stored as NULL through the indicator 1. The row stays uncommitted until
// commit_work.
bool CDoculStore::insert(const DocumentKey& key, int line, Date log) {
  return run("P50112", kSqlP50112, [&](Handle16 s, auto& check) {
    check(QO_DB_SetStr(s, 1, key.tip, 7));
    check(QO_DB_SetLong(s, 2, static_cast<double>(key.nro)));
    check(QO_DB_SetLong(s, 3, static_cast<double>(key.acreed)));
    check(QO_DB_SetInt(s, 4, line));
    check(QO_DB_SetDate(s, 5, log, log.empty() ? 1 : 0));
  });
}

// `old_line` finds the row and `line` becomes its number; when they are equal only the date
// changes.
bool CDoculStore::update(const DocumentKey& key, int old_line, int line, Date log) {
  return run("P50113", kSqlP50113, [&](Handle16 s, auto& check) {
    check(QO_DB_SetInt(s, 1, line));
    check(QO_DB_SetDate(s, 2, log, log.empty() ? 1 : 0));
    check(QO_DB_SetStr(s, 3, key.tip, 7));
    check(QO_DB_SetLong(s, 4, static_cast<double>(key.nro)));
    check(QO_DB_SetLong(s, 5, static_cast<double>(key.acreed)));
    check(QO_DB_SetInt(s, 6, old_line));
  });
}

// `line` must be the number the row is stored under, which is why DeleteLine passes stored_line().
bool CDoculStore::remove(const DocumentKey& key, int line) {
  return run("P50114", kSqlP50114, [&](Handle16 s, auto& check) {
    check(QO_DB_SetStr(s, 1, key.tip, 7));
    check(QO_DB_SetLong(s, 2, static_cast<double>(key.nro)));
    check(QO_DB_SetLong(s, 3, static_cast<double>(key.acreed)));
    check(QO_DB_SetInt(s, 4, line));
  });
}

// When the commit fails the work is rolled back at once, so false means that the uncommitted
// changes are gone and the caller has to read the data again.
bool commit_work() {
  const Handle16 conn = rt().hconn_default;
  if (mrc(QO_DB_ConnCommit(conn)) != kClassOk) {
    (void)QO_DB_ConnRollback(conn);
    return false;
  }
  return true;
}

void rollback_work() { (void)QO_DB_ConnRollback(rt().hconn_default); }

// ---- Fields ------------------------------------------------------------------------

CW50100Field::CW50100Field(std::string name, Value initial, int level)
    : CQOTextBox(std::move(name), std::move(initial)) {
  qo_level = level;
}

// The form's level follows the focus: arriving on a field of another level changes it first, and
// the mode is shown after that.
void CW50100Field::OnArrival() {
  auto* f = dynamic_cast<CW50100*>(form());
  if (!f) return;
  if (f->qo_curr_level != qo_level) f->SetLevel(qo_level);
  f->ShowHeaderMode();
}

// The first edit after a document was stored also removes the stored notice, through Edited.
void CW50100Field::InteractiveChange() {
  CQOTextBox::InteractiveChange();
  if (auto* f = dynamic_cast<CW50100*>(form())) f->Edited();
}

namespace {

// A field with its generated rule.
class RuledField : public CW50100Field {
 public:
  RuledField(std::string name, Value initial, int level, std::function<bool(RuledField&)> rule)
      : CW50100Field(std::move(name), std::move(initial), level), rule_(std::move(rule)) {}
  // WriteObj comes first because the rule judges the control's value.
  bool ValidObj() override {
    WriteObj("");
    return rule_(*this);
  }

 private:
  std::function<bool(RuledField&)> rule_;
};

// The document type: a combo box searched as the user types.
class TipoCombo : public forms::CQoComboBox {
 public:
  explicit TipoCombo(std::string name) : CQoComboBox(std::move(name)) {
    qo_level = 1;
    qoincrementalsearch = true;
    qo_val_desc = true;
  }
  // The first value of each pair is what goes into the key. It is passed to the database with a
  // length of 7, which FACTURA fills completely.
  void FillList() override {
    AddData(Value("FAC"), Value("Factura"));
    AddData(Value("FACTURA"), Value("Factura electr\xF3nica"));
    AddData(Value("NCR"), Value("Nota de cr\xE9"
                                "dito"));
    AddData(Value("ND"), Value("Nota de d\xE9"
                               "bito"));
    AddData(Value("REC"), Value("Recibo"));
  }
  bool ValidObj() override {
    WriteObj("");
    // The text is trimmed before the test, so a type made of blanks is refused like an empty one.
    return !vt::alltrim(GetValue().text()).empty() || refuse("Debe indicar el tipo de documento.");
  }
  void InteractiveChange() override {
    CQoComboBox::InteractiveChange();
    if (auto* f = dynamic_cast<CW50100*>(form())) f->Edited();
  }
  void OnArrival() override {
    auto* f = dynamic_cast<CW50100*>(form());
    if (!f) return;
    if (f->qo_curr_level != qo_level) f->SetLevel(qo_level);
    f->ShowHeaderMode();
  }
};

// The status: an option group.  A status that no button holds (the
// negative ones of cancelled documents) shows no button and is kept.
class StatusGroup : public forms::CQoRadioButton {
 public:
  explicit StatusGroup(std::string name) : CQoRadioButton(std::move(name)) { qo_level = 2; }
  void FillList() override {
    AddData(Value(0), Value("Pendiente"));
    AddData(Value(1), Value("Emitido"));
    AddData(Value(2), Value("Enviado"));
    AddData(Value(3), Value("Anulado"));
    InitControl();
  }
  bool ValidObj() override {
    WriteObj("");
    // The range is wider than the four buttons, so a stored status without a button, such as -1,
    // passes and the document can still be confirmed.
    return whole(GetValue(), -9, 99) || refuse("Estado inv\xE1lido (de -9 a 99).");
  }
  void InteractiveChange() override {
    CQoRadioButton::InteractiveChange();
    if (auto* f = dynamic_cast<CW50100*>(form())) f->Edited();
  }
  void OnArrival() override {
    auto* f = dynamic_cast<CW50100*>(form());
    if (!f) return;
    if (f->qo_curr_level != qo_level) f->SetLevel(qo_level);
    f->ShowHeaderMode();
  }
};

// A column of the lines grid with its rule.
class LineColumn : public forms::CQOTextBoxSf {
 public:
  LineColumn(std::string name, Value initial, std::function<bool(LineColumn&)> rule)
      : CQOTextBoxSf(std::move(name), std::move(initial)), rule_(std::move(rule)) {
    qo_level = 3;
  }
  bool ValidObj() override {
    WriteObj("");
    return rule_(*this);
  }

 private:
  std::function<bool(LineColumn&)> rule_;
};

}  // namespace

// ---- The lines grid ----------------------------------------------------------------------

CW50100Lines::CW50100Lines(CW50100& form) : CQoSubTrn("grdlineas"), f_(form) {
  // The grid works on its own cursor, SF50111. Columns are counted from 1 in the grid calls, while
  // the cursor's fields are counted from 0.
  qo_level = 3;
  qo_sfalias = "SF50111";
  colnroli = &add_column<LineColumn>("L\xEDnea", "CDOCUNROLI", 80, "colnroli", Value(0.0), [this](LineColumn& c) {
    const Value v = c.view().value();
    // 32767 is the largest value of a signed 16-bit number. The range is tested before the cast to
    // int below.
    if (!whole(v, 1, 32767)) return refuse("El n\xFAmero de l\xEDnea debe estar entre 1 y 32767.");
    if (line_taken(static_cast<int>(v.number())))
      return refuse("Ya existe la l\xEDnea " + std::to_string(static_cast<int>(v.number())) + ".");
    return true;
  });
  colfecha =
      &add_column<LineColumn>("Fecha de registro", "CLOGFECHA", 180, "colfecha", Value(Date()), [](LineColumn& c) {
        const Date d = c.view().value().date();
        // An empty date is accepted here, unlike the emission date of the header; it is stored as
        // NULL.
        return d.empty() || (d.year() >= 1900 && d.year() <= 2100) || refuse("Fecha de registro inv\xE1lida.");
      });
}

// The third field, ORIGNROLI, has no column in the grid. It keeps the number under which the row
// is stored, 0 when it is not stored yet, so that an update or a delete finds the database row.
void CW50100Lines::CreateTemp() {
  lt::Structure st{*lt::make_field("CDOCUNROLI", 'N', 5), *lt::make_field("CLOGFECHA", 'D'),
                   *lt::make_field("ORIGNROLI", 'N', 5)};
  if (Outcome o = CreateSubfile(st); !o) qo_errmw(Value(o.error().message));
}

// Appends one line per call. Mode 1 first points the reader at the loaded document, and other
// modes go on from where it stands. `error` becomes 1 when there is no document, no further line,
// or the append fails.
void CW50100Lines::LoadRec(int mode, int& error) {
  KeysetReader& r = f_.lines_.reader();
  if (mode == 1) {
    if (!f_.has_loaded()) {
      error = 1;
      return;
    }
    // The filter takes the key that was read, not what the key fields show now, so typing a new
    // key does not change the lines.
    const DocumentKey& k = f_.loaded_key();
    r.set_filter("CDocuTip = ? AND CDocuNro = ? AND Nro_acreed = ?",
                 {{ColKind::Text, Value(k.tip)},
                  {ColKind::Long, Value(static_cast<double>(k.nro))},
                  {ColKind::Long, Value(static_cast<double>(k.acreed))}});
  }
  std::vector<Value> row;
  bool ok = true;
  if (!r.next(row, ok)) {
    error = 1;
    return;
  }
  // The number goes in twice, as the shown and as the stored one, so the two agree on a row just
  // read.
  if (Outcome o = sf()->append({row[0], row[1], row[0]}); !o) {
    qo_errmw(Value(o.error().message));
    error = 1;
    return;
  }
  ++qo_rec_loaded;
  error = 0;
}

// Gives 0 when there is no current row. OnLineActivate also takes 0 to mean that no number has
// been entered yet.
int CW50100Lines::line() const {
  lt::Cursor* t = sf();
  return t && !t->eof() ? static_cast<int>(t->value(0).number()) : 0;
}

Date CW50100Lines::log_date() const {
  lt::Cursor* t = sf();
  return t && !t->eof() ? t->value(1).date() : Date();
}

// Gives 0 for a row that is not in the database, which tells DeleteLine that there is nothing to
// delete there.
int CW50100Lines::stored_line() const {
  lt::Cursor* t = sf();
  return t && !t->eof() ? static_cast<int>(t->value(2).number()) : 0;
}

bool CW50100Lines::line_taken(int n) const {
  const std::int64_t current = RecordOf(ActiveRow());
  for (int r = 1; r <= RowCount(); ++r) {
    if (RecordOf(r) == current) continue;
    if (static_cast<int>(Cell(r, 1).number()) == n && !IsInsertRow(RecordOf(r))) return true;
  }
  return false;
}

// A shown number of 0 makes OnLineActivate propose one again, and a stored number of 0 marks the
// row as not in the database.
void CW50100Lines::ClearRow() {
  lt::Cursor* t = sf();
  if (!t || t->eof()) return;
  (void)t->replace(0, Value(0.0));
  (void)t->replace(1, Value(Date()));
  (void)t->replace(2, Value(0.0));
}

void CW50100Lines::OnLineActivate() {
  // Cleared before the proposals are filled in, so a proposed number and date alone do not count
  // as a change to store.
  qo_rec_modif = false;
  lt::Cursor* t = sf();
  if (!t || t->eof()) return;
  const bool insert_row = IsInsertRow(t->recno());
  // A stored line keeps its number (the key); the insert row proposes the
  // next number and the document's emission date.
  colnroli->view().set_enabled(insert_row);
  if (insert_row) {
    SetActiveColumn(1);  // a new line starts at its number
    if (line() == 0) {
      int top = 0;
      for (int r = 1; r <= RowCount(); ++r) top = std::max(top, static_cast<int>(Cell(r, 1).number()));
      (void)t->replace(0, Value(top + 1));
    }
    if (log_date().empty()) (void)t->replace(1, Value(f_.txtcdocufchem->view().value().date()));
    // The proposals were written to the cursor, so the controls are bound to the row again after
    // them.
    BindRow();
    notify_row(ActiveRow());
  }
}

void CW50100Lines::ClearOutCtrls() {}

// The database comes first: only when it accepts the line is the stored number set. After a
// refusal that number stays as it was and the row still counts as modified.
bool CW50100Lines::store_insert() {
  if (!f_.lines_.insert(f_.loaded_key(), line(), log_date())) return false;
  f_.mark_pending();
  (void)sf()->replace(2, Value(line()));
  qo_rec_modif = false;
  return true;
}

// Looks the row up by its stored number and afterwards makes the shown number the stored one, so
// that a further update finds it again.
bool CW50100Lines::store_update() {
  if (!f_.lines_.update(f_.loaded_key(), stored_line(), line(), log_date())) return false;
  f_.mark_pending();
  (void)sf()->replace(2, Value(line()));
  qo_rec_modif = false;
  return true;
}

// A row other than the insert row is left to the base class. On the insert row, a failed check or
// a refused insert returns early, and no new insert row is opened.
void CW50100Lines::EndOfRow() {
  lt::Cursor* t = sf();
  if (!t || t->eof() || !IsInsertRow(t->recno())) {
    CQoSubTrn::EndOfRow();
    return;
  }
  // The line entered on the insert row is stored, and a new insert row follows.
  qo_lastvld1 = 0;
  // With the mark set back to 0 just before, the check covers the row from its first column to its
  // last.
  if (!GridValidObj(ColumnCount() + 1)) return;
  if (!store_insert()) return;
  InsertRowStored();
}

bool CW50100Lines::BeforeRowColChange(int column) {
  if (!CQoSubTrn::BeforeRowColChange(column)) return false;
  if (qo_can_changerow) return true;  // no row change was asked
  forms::QOForm* f = form();
  // A changed line is written as the user leaves its row, but not committed. In another mode, or
  // without a change, the move goes on without a write.
  if (f && f->qo_mode == "UPD" && qo_rec_modif && !store_update()) {
    // The database refused the line: the user stays on it.
    qo_can_changerow = true;
    return false;
  }
  return true;
}

// Confirm calls this for the row the user has not left yet. True also means that there was nothing
// to store, as on an insert row that holds only its proposals.
bool CW50100Lines::StoreCurrent() {
  lt::Cursor* t = sf();
  if (!t || t->eof() || ActiveRow() == 0 || !qo_rec_modif) return true;
  qo_lastvld1 = 0;
  if (!GridValidObj(ColumnCount() + 1)) return false;
  return IsInsertRow(t->recno()) ? store_insert() : store_update();
}

// ---- The form ----------------------------------------------------------------------

CW50100::CW50100() : QOForm("CW50100", "PCW50100") {
  Caption = "Documentos";
  Width = 560;
  Height = 440;
  qoctrlskip = 1;
  // Level 1 holds the key fields, level 2 the date and status of the header, and level 3 the lines
  // grid. The controls carry these numbers in qo_level.
  DefineLevel(1, 0);
  DefineLevel(2, 1);
  DefineLevel(3, 1);
  qo_top_level = 1;

  lblbanner = &add<forms::CQOLabel>("lblbanner", "  Documento");
  lblbanner->model().move(0, 0);
  lblbanner->model().resize(560, 28);
  lblbanner->FontSize = 11;
  lblbanner->FontBold = true;

  pgfdoc = &add<forms::CQOTab>("pgfdoc");
  pgfdoc->qo_level = 1;
  pgfdoc->model().move(34, 8);
  pgfdoc->model().resize(544, 346);
  pagcabezal = &pgfdoc->QoAddPage<forms::CQOTabPage>(1, "pagcabezal", "Cabezal");
  paglineas = &pgfdoc->QoAddPage<forms::CQOTabPage>(2, "paglineas", "L\xEDneas");

  // ---- The header page.
  forms::CQOTabPage& h = *pagcabezal;
  // `top` is the running position of the header page: `field` moves it down by 30 but `label` does
  // not, so a label has to be placed before its field. The type stands at 16, the number at 46 and
  // the creditor at 76.
  int top = 16;
  auto label = [&](const char* name, const char* caption) {
    auto& l = h.add<forms::CQOLabel>(name, caption);
    l.model().move(top + 3, 16);
    l.model().resize(120, 18);
  };
  auto field = [&](const char* name, Value initial, int level, int width, std::function<bool(RuledField&)> rule) {
    auto& f = h.add<RuledField>(name, std::move(initial), level, std::move(rule));
    f.model().move(top, 140);
    f.model().resize(width, 22);
    top += 30;
    return &f;
  };
  label("lblcdocutip", "Tipo:");
  cbocdocutip = &h.add<TipoCombo>("cbocdocutip");
  cbocdocutip->model().move(top, 140);
  cbocdocutip->model().resize(220, 22);
  top += 30;
  label("lblcdocunro", "N\xFAmero:");
  txtcdocunro = field("txtcdocunro", Value(0.0), 1, 100, [](RuledField& f) {
    return whole(f.view().value(), 1, 2147483647) || refuse("El n\xFAmero de documento debe ser mayor que cero.");
  });
  label("lblnro_acreed", "Acreedor:");
  txtnro_acreed = field("txtnro_acreed", Value(0.0), 1, 100, [this](RuledField& f) {
    // A creditor of 0 is accepted, although the message speaks of a positive number.
    if (!whole(f.view().value(), 0, 2147483647)) return refuse("El acreedor debe ser un n\xFAmero positivo.");
    // The key is complete: the document is read when the user goes on.
    return LoadKey();
  });
  auto& sep = h.add<forms::CQOLine>("linsep");
  sep.model().move(top + 2, 16);
  sep.model().resize(508, 2);
  top += 14;
  label("lblcdocufchem", "Fecha de emisi\xF3n:");
  txtcdocufchem = field("txtcdocufchem", Value(Date()), 2, 100, [](RuledField& f) {
    const Date d = f.view().value().date();
    return (!d.empty() && d.year() >= 1900 && d.year() <= 2100) || refuse("Fecha de emisi\xF3n inv\xE1lida.");
  });
  btncalendario = &h.add<forms::CQOPromptButton>("btncalendario");
  btncalendario->qocontrolsource = "txtcdocufchem";
  btncalendario->qodeltax = 2;
  // `top` has already moved past the date field, so 30 is taken off to put the button on the
  // field's row.
  btncalendario->model().move(top - 30, 244);
  btncalendario->model().resize(22, 22);
  btncalendario->on_click = [this] { txtcdocufchem->RightClick(); };
  label("lblcdocustatu", "Estado:");
  optcdocustatu = &h.add<StatusGroup>("optcdocustatu");
  optcdocustatu->model().move(top, 140);
  optcdocustatu->model().resize(160, 132);

  // ---- The lines page.
  forms::CQOTabPage& l = *paglineas;
  grdlineas = &l.add<CW50100Lines>(*this);
  grdlineas->model().move(14, 22);
  grdlineas->model().resize(262, grdlineas->HeaderHeight + 14 * grdlineas->RowHeight);
  btnborrar = &l.add<forms::CQOCommandButton>("btnborrar", "\\<Borrar l\xEDnea");
  btnborrar->model().move(22, 300);
  btnborrar->model().resize(120, 26);
  btnborrar->on_click = [this] { (void)DeleteLine(); };
  auto& hint = l.add<forms::CQOLabel>("lblayuda",
                                      "Tab o Enter al final de la fila de ingreso graba la l\xEDnea; "
                                      "Confirmar graba el documento.");
  hint.model().move(290, 22);
  hint.model().resize(500, 18);

  btnconfirmar = &add<forms::CQOCommandButton>("btnconfirmar", "\\<Confirmar");
  btnconfirmar->model().move(392, 348);
  btnconfirmar->model().resize(96, 28);
  btnconfirmar->on_click = [this] { DoEnter(); };
  btncerrar = &add<forms::CQOCommandButton>("btncerrar", "Cerrar");
  btncerrar->model().move(392, 452);
  btncerrar->model().resize(96, 28);
  btncerrar->on_click = [this] { KeyEsc(); };
}

CW50100::~CW50100() = default;

// The type is trimmed so that blanks around it do not make the key differ from the loaded one.
DocumentKey CW50100::key() const {
  DocumentKey k;
  k.tip = vt::alltrim(cbocdocutip->GetValue().text());
  k.nro = static_cast<long>(txtcdocunro->view().value().number());
  k.acreed = static_cast<long>(txtnro_acreed->view().value().number());
  return k;
}

// Before a key has been read it is not known whether the document exists, so the mode is left as
// it is.
void CW50100::ShowHeaderMode() {
  if (has_loaded_) SaveMode(exists_ ? "UPD" : "INS", "");
}

// Reads the document that the key fields name, new or stored, and makes it the loaded one. False
// means that the user kept the previous document or that the read failed. It runs as part of the
// creditor's rule, so false also holds the user on that field.
bool CW50100::LoadKey() {
  const DocumentKey k = key();
  // Validation can call this again for the same key; returning here keeps the edits made since the
  // document was read.
  if (has_loaded_ && k == loaded_) return true;
  if (has_loaded_) {
    // Changed lines get a question of their own; without them CanExitRec is asked about level 2.
    // The default button is the second, so a bare Enter does not discard anything.
    if (pending_ || grdlineas->qo_rec_modif) {
      ui::MessageBox box;
      box.text = "Hay l\xEDneas sin confirmar en el documento anterior. \xBFLas descarta?";
      box.title = rt().qo_mnu_tit;
      box.buttons = ui::Buttons::YesNo;
      box.icon = ui::Icon::Question;
      box.default_button = 2;
      if ((host() ? host()->ask(box) : ui::current().message_box(box)) != ui::Answer::Yes) return false;
    } else if (!CanExitRec(2, "Hay cambios sin grabar en el documento anterior. \xBFLos descarta?", false)) {
      return false;
    }
    // The previous document's uncommitted lines must go before the new one is read, or the next
    // commit would store them too.
    rollback_work();
    pending_ = false;
  }
  DocumentData d;
  bool ok = true;
  const bool found = store_.read(k, d, ok);
  if (!ok) return false;
  // A key that was not found gives an empty header to fill in, not an error.
  txtcdocufchem->view().set_value(found ? Value(d.fchem) : Value(Date()));
  if (found) (void)optcdocustatu->SetValue(Value(d.statu));
  else optcdocustatu->InitControl();
  for (const auto& c : pagcabezal->controls())
    if (c->qo_level == 2) c->LoadObj(3);
  SetMode("", "2");
  // The grid's LoadRec reads has_loaded_ and loaded_, so both must be set before the lines are
  // loaded below. exists_ later decides between insert and update in Confirm.
  loaded_ = k;
  has_loaded_ = true;
  exists_ = found;
  // The lines of the document, in a grid of their own.
  grdlineas->LoadObj(3);
  return true;
}

// Returns true when the form may be left. Only level 2 asks, so the user gets one question and not
// one for each level.
bool CW50100::AfterAllLevels(int level) {
  if (level != 2) return true;
  if (pending_ || grdlineas->qo_rec_modif) {
    ui::MessageBox box;
    box.text =
        "Hay cambios sin grabar. \xBF"
        "Desea salir igualmente?";
    box.title = rt().qo_mnu_tit;
    box.buttons = ui::Buttons::YesNo;
    box.icon = ui::Icon::Question;
    box.default_button = 2;
    return (host() ? host()->ask(box) : ui::current().message_box(box)) == ui::Answer::Yes;
  }
  return CanExitRec(2,
                    "Hay cambios sin grabar. \xBF"
                    "Desea salir igualmente?",
                    false);
}

void CW50100::StartEvent() {
  // Entering the lines validates the header before it (the grid validates
  // the form up to its page frame, as the page's fields do).
  grdlineas->qo_ctrl_frmno = pgfdoc->qoobjorder;
  NewDocument();
  btncalendario->Refresh();  // beside its date field
}

// Empties the fields and forgets the loaded document. pending_ is cleared without a rollback, so
// the caller must have ended the unit of work before, as Confirm does with its commit.
void CW50100::NewDocument() {
  (void)cbocdocutip->SetValue(Value(std::string()));
  txtcdocunro->view().set_value(Value(0.0));
  txtnro_acreed->view().set_value(Value(0.0));
  txtcdocufchem->view().set_value(Value(Date()));
  optcdocustatu->InitControl();
  for (const auto& c : pagcabezal->controls()) c->LoadObj(0);
  (void)CanExitRec(1, "", true);
  (void)CanExitRec(2, "", true);
  // Cleared before the grid loads: LoadRec then finds no document and ends at once, so the
  // previous lines do not come back.
  has_loaded_ = false;
  exists_ = false;
  pending_ = false;
  grdlineas->LoadObj(3);  // no document: the insert row alone
  // An empty cursor of the document's shape: the mode of a new document.
  (void)store_.make_cursor(nullptr, Date());
  SetMode("FOR", "1");
  // The validation marks go back to the start, so that the next document is checked from its first
  // field.
  qo_lastvld = 0;
  pgfdoc->qo_lastpgvld = 0;
  pgfdoc->qo_lastfdvld = 0;
  pgfdoc->qo_tab_init = true;
  (void)pgfdoc->SetActivePage(1);
  pgfdoc->qo_tab_init = false;
  SetLevel(1);
}

// Opens a document from code. The key goes into the fields first because LoadKey takes it from
// there; when it returns false, that key stays in the fields.
bool CW50100::OpenDocument(const DocumentKey& k) {
  (void)cbocdocutip->SetValue(Value(k.tip));
  txtcdocunro->view().set_value(Value(static_cast<double>(k.nro)));
  txtnro_acreed->view().set_value(Value(static_cast<double>(k.acreed)));
  for (const auto& c : pagcabezal->controls())
    if (c->qo_level == 1) c->LoadObj(0);
  if (!LoadKey()) return false;
  // The key is read: the watermarks stand after it, on the header page.
  pgfdoc->qo_lastfdvld = pagcabezal->position_of(*txtnro_acreed);
  SetLevel(2);
  return true;
}

void CW50100::DoEnter() { (void)Confirm(); }

// The notice stays on view after a document is stored and is cleared by the first edit that
// follows; later edits return at once.
void CW50100::Edited() {
  if (!stored_notice_) return;
  stored_notice_ = false;
  qo_msgw(Value(std::string()));
}

// Stores the whole document: validation, current grid row, header, commit, then an empty form for
// the next one. Each step returns false when it fails, and the later ones are not tried.
bool CW50100::Confirm() {
  SetEvent("CONFIRMAR");
  // The destructor calls EndEvent on every way out, so the early returns below need not do it
  // themselves.
  struct EndEv {
    QOForm& f;
    ~EndEv() { f.EndEvent(); }
  } end{*this};
  // Every field, in order, up to the end of the form.
  const int r = ValidObj2(qo_lastvld, count() + 1, count() + 1);
  // A result of 0 or more is the control that failed, which gets the focus here; -1 means that all
  // were valid.
  if (r >= 0) {
    (void)SetFocusEnabled(r, 0, -1, true, false);
    return false;
  }
  if (r != -1) return false;  // the page frame put the focus on the field that failed
  // The creditor's rule normally reads the key. This covers the case where validation passed
  // without running that rule.
  if (!has_loaded_ && !LoadKey()) return false;
  // The grid's current row, then the header.
  if (!grdlineas->StoreCurrent()) {
    pgfdoc->qo_tab_init = true;
    (void)pgfdoc->SetActivePage(2);
    pgfdoc->qo_tab_init = false;
    grdlineas->restore_focus();
    return false;
  }
  DocumentData d;
  d.statu = static_cast<int>(optcdocustatu->GetValue().number());
  d.fchem = txtcdocufchem->view().value().date();
  // The header is written under the key that was read, in the same unit of work as the lines. When
  // it is refused, the lines stay pending and the user can correct and confirm again.
  if (!store_.write(loaded_, d, !exists_)) return false;
  if (!commit_work()) {
    // Rolled back: what the database holds is read again.
    pending_ = false;
    // Without this, LoadKey would see the same key and return at once. It also keeps LoadKey from
    // asking about changes that the rollback has already removed.
    has_loaded_ = false;
    (void)LoadKey();
    return false;
  }
  pending_ = false;
  UpdForm();
  qo_msgw(Value("Documento grabado."));
  stored_notice_ = true;
  NewDocument();
  SetFocus();
  return true;
}

// Deletes the current line after a question whose default is no. False means that nothing was
// deleted: no line, the insert row, a refusal by the user or by the database.
bool CW50100::DeleteLine() {
  lt::Cursor* t = grdlineas->sf();
  if (!t || t->eof() || grdlineas->ActiveRow() == 0) return false;
  if (grdlineas->IsInsertRow(t->recno()))
    return refuse("La fila de ingreso no es una l\xEDnea: no hay nada que borrar.");
  const int n = grdlineas->line();
  ui::MessageBox box;
  box.text =
      "\xBF"
      "Borra la l\xEDnea " +
      std::to_string(n) + "?";
  box.title = rt().qo_mnu_tit;
  box.buttons = ui::Buttons::YesNo;
  box.icon = ui::Icon::Question;
  box.default_button = 2;
  if ((host() ? host()->ask(box) : ui::current().message_box(box)) != ui::Answer::Yes) return false;
  // The database row is found by its stored number, not by the one shown. It goes before the grid
  // row, so a refusal leaves the line on the screen.
  if (const int stored = grdlineas->stored_line(); stored != 0) {
    if (!lines_.remove(loaded_, stored)) return false;
    pending_ = true;
  }
  // The edits of a row that is about to go must not be taken for a change to store.
  grdlineas->qo_rec_modif = false;
  (void)grdlineas->DeleteRow();
  grdlineas->restore_focus();
  return true;
}

void CW50100::DoDelete() { (void)DeleteLine(); }

// Acts only when the focus is on the grid or in one of its columns; elsewhere it does nothing.
// DoLast follows the same rule.
void CW50100::DoFirst() {
  if (forms::QOControl* c = ActiveControl(); c && (c == grdlineas || grdlineas->column_of(*c)))
    (void)grdlineas->MoveKey(forms::key::CtrlHome);
}

void CW50100::DoLast() {
  if (forms::QOControl* c = ActiveControl(); c && (c == grdlineas || grdlineas->column_of(*c)))
    (void)grdlineas->MoveKey(forms::key::CtrlEnd);
}

void CW50100::LoadMenuBar() {
  // The menu of the matrices, drawn again on every activation.
  auto& m = forms::forms_state().menu;
  // The form's previous menu comes off first, so repeated activations do not pile up copies and
  // the single pop in Destroy is enough.
  if (menu_pushed_) (void)m.pop();
  qo_mb_txt.resize(5, 2);
  qo_mb_lvl.resize(5, 2);
  qo_mb_act.resize(5, 2);
  // Each matrix column is one menu: row 1 holds its title and the rows below its items. The three
  // matrices are read by the same row and column, so an item moved in one must move in all.
  qo_mb_txt.set(1, 1, "\\<Acciones");
  qo_mb_txt.set(2, 1, "\\<Confirmar");
  qo_mb_txt.set(3, 1, "\\<Borrar l\xEDnea");
  qo_mb_txt.set(4, 1, "\\<Imprimir");
  qo_mb_txt.set(5, 1, "C\\<errar");
  qo_mb_txt.set(1, 2, "\\<Ver");
  qo_mb_txt.set(2, 2, "\\<Barra de estado");
  for (int r = 2; r <= 5; ++r) qo_mb_lvl.set(r, 1, -1);
  qo_mb_lvl.set(2, 2, -1);
  // These words match the handler names registered at the end, without their "CW50100." prefix.
  qo_mb_act.set(2, 1, "confirm");
  qo_mb_act.set(3, 1, "delete");
  qo_mb_act.set(4, 1, "print");
  qo_mb_act.set(5, 1, "close");
  qo_mb_act.set(2, 2, "statusbar");
  SetMenu();
  menu_pushed_ = true;
}

// The names bound here must be registered by register_cw50100_handlers. A key added to either list
// has to be released in ResetFKeys as well.
void CW50100::SetFKeys() {
  auto& k = forms::forms_state().keys;
  k.bind("ALT+C", "CW50100.confirm");
  k.bind("ALT+B", "CW50100.delete");
  k.bind("ALT+I", "CW50100.print");
  for (const char* f : {"F3", "F6", "F9", "F10", "F11", "F12"}) k.swallow(f);
}

void CW50100::ResetFKeys() {
  auto& k = forms::forms_state().keys;
  k.unbind("ALT+C");
  k.unbind("ALT+B");
  k.unbind("ALT+I");
  for (const char* f : {"F3", "F6", "F9", "F10", "F11", "F12"}) k.unbind(f);
}

// pending_ is cleared with the rollback, so Destroy does not roll back a second time when it
// follows.
void CW50100::ReleaseAll() {
  // Whatever the unit of work holds that was not confirmed goes.
  if (pending_) {
    rollback_work();
    pending_ = false;
  }
  QOForm::ReleaseAll();
}

void CW50100::Destroy() {
  // Tested here too, so line changes are rolled back even when the form goes without passing
  // through ReleaseAll.
  if (pending_) {
    rollback_work();
    pending_ = false;
  }
  ResetFKeys();
  // Popped only when this form has pushed a menu; otherwise another form's menu would be removed.
  if (menu_pushed_) {
    (void)forms::forms_state().menu.pop();
    menu_pushed_ = false;
  }
  QOForm::Destroy();
}

// Connects the names used by the key bindings to the form. Each handler looks the form up when it
// runs and does nothing when form_of finds none. The print handler returns what print_document
// gives, or an empty string without a form; the others return an empty Value.
void register_cw50100_handlers() {
  handlers().add("CW50100.confirm", [](Args& a) {
    if (CW50100* f = form_of(a)) f->DoEnter();
    return Value();
  });
  handlers().add("CW50100.delete", [](Args& a) {
    if (CW50100* f = form_of(a)) f->DoDelete();
    return Value();
  });
  handlers().add("CW50100.close", [](Args& a) {
    if (CW50100* f = form_of(a)) f->KeyEsc();
    return Value();
  });
  handlers().add("CW50100.print", [](Args& a) {
    if (CW50100* f = form_of(a)) return Value(print_document(*f));
    return Value(std::string());
  });
  handlers().add("CW50100.statusbar", [](Args& a) {
    if (CW50100* f = form_of(a)) (void)f->MB_Local_Run("QO_STATUSBAR");
    return Value();
  });
}

}  // namespace vt::example

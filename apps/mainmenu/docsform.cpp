/*
 * Shows the issued documents in a read-only grid, with a menu to print or export it. StartEvent
 * starts the load, and LoadRec copies one database row per call into the grid's local table. The
 * statement stays open between calls, with open_ telling whether it can be fetched from or must be
 * closed. Menu commands arrive in MB_Local_Run, which passes the grid to the export panel. The
 * SELECT list, the fetched column numbers, the local table's fields and the appended values share
 * one order and must change together.
 */
#include "docsform.h"

#include "vt/context.h"
#include "vt/data/adapters.h"
#include "vt/data/classify.h"
#include "vt/data/qodata.h"
#include "vt/exportpanel/xsubfile.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/messages/messages.h"

namespace vt::example {

namespace {

constexpr const char* kProgram = "PCW50200";
// The document number orders documents of the same date. The form's banner announces the date
// order, so the two go together.
const char* const kSqlP50201 =
    "SELECT CDocuTip, CDocuNro, Nro_acreed, CDocuFchEm, CDocuStatu FROM CDOCUM ORDER BY CDocuFchEm, CDocuNro";

int mrc(Status16 status) { return Qo_odbc_mrc(status, std::nullopt, "", kProgram); }

// A fetch repeated while the data layer asks for it (a lock).
int fetch(Handle16 s, bool first) {
  // Set first so that a kEopCarryOn left by an earlier call has no say. Each turn runs the fetch
  // again, and the class returned is that of the last attempt.
  rt().qo_eop = kEopRepeat;
  int cls = kClassOk;
  do {
    cls = Qo_odbc_mrc(first ? QO_DB_StmtFetchFirst(s) : QO_DB_StmtFetchNext(s), std::nullopt, "", kProgram);
  } while (rt().qo_eop != kEopCarryOn);
  return cls;
}

}  // namespace

CW50200Grid::CW50200Grid() : CQoSubFile("grddocs") {
  qo_loadall = true;
  auto col = [&](const char* caption, const char* field, int width, Value initial) {
    auto& c = add_column<forms::CQOTextBoxSf>(caption, field, width, std::string("col") + vt::lower(field), initial);
    c.model().set_read_only(true);
  };
  col("Tipo", "CDOCUTIP", 60, Value(std::string()));
  col("N\xFAmero", "CDOCUNRO", 80, Value(0.0));
  col("Acreedor", "NRO_ACREED", 80, Value(0.0));
  col("Fecha de emisi\xF3n", "CDOCUFCHEM", 110, Value(Date()));
  col("Estado", "CDOCUSTATU", 60, Value(0.0));
}

CW50200Grid::~CW50200Grid() {
  // Covers a grid destroyed before its rows were read to the end.
  if (open_) (void)QO_DB_StmtClose(stmt_);
}

void CW50200Grid::CreateTemp() {
  lt::Structure st{*lt::make_field("CDOCUTIP", 'C', 7), *lt::make_field("CDOCUNRO", 'N', 10),
                   *lt::make_field("NRO_ACREED", 'N', 10), *lt::make_field("CDOCUFCHEM", 'D'),
                   *lt::make_field("CDOCUSTATU", 'N', 6)};
  if (Outcome o = CreateSubfile(st); !o) qo_errmw(Value(o.error().message));
}

void CW50200Grid::LoadRec(int mode, int& error) {
  // Every early return thus reports that no row was loaded; only a row really appended clears it.
  error = 1;
  if (mode == 1) {
    // Mode 1 starts over, so a statement still open from an earlier load is closed first.
    // Declaring and setting the text happen only when the connection does not know P50201 yet.
    if (open_) (void)QO_DB_StmtClose(stmt_);
    open_ = false;
    if (!QO_DB_StmtIsDef(rt().hconn_default, "P50201", stmt_) || stmt_ == kNoHandle) {
      if (mrc(QO_DB_Declare_StmtEx(rt().hconn_default, kProgram, "P50201", "", 1, stmt_)) != kClassOk) return;
      if (mrc(QO_DB_Set_StmtCmdText(stmt_, kSqlP50201)) != kClassOk) return;
    }
    open_ = true;
  }
  if (!open_) return;
  // The end of the rows and a failed fetch both close the statement, and later calls return at the
  // open_ test until mode 1 opens it again.
  if (fetch(stmt_, mode == 1) != kClassOk) {
    (void)QO_DB_StmtClose(stmt_);
    open_ = false;
    return;
  }
  std::string tip;
  double nro = 0, acreed = 0, statu = 0;
  Date fchem;
  int null = 0;
  (void)QO_DB_GetColStr(stmt_, 1, tip, null);
  (void)QO_DB_GetColLong(stmt_, 2, nro, null);
  (void)QO_DB_GetColLong(stmt_, 3, acreed, null);
  (void)QO_DB_GetColDate(stmt_, 4, fchem, null);
  (void)QO_DB_GetColInt(stmt_, 5, statu, null);
  // The type loses its trailing blanks here, before it is stored.
  if (!sf()->append({Value(vt::rtrim(tip)), Value(nro), Value(acreed), Value(fchem), Value(statu)})) return;
  ++qo_rec_loaded;
  error = 0;
}

CW50200::CW50200() : QOForm("CW50200", "PCW50200") {
  Caption = "Documentos emitidos";
  Width = 460;
  Height = 330;
  qoctrlskip = 1;
  lblbanner = &add<forms::CQOLabel>("lblbanner", "  Documentos por fecha de emisi\xF3n");
  // move() takes top before left, while resize() takes width before height. The grid at 36, 10
  // with 440 by 240 ends at 276 down and 450 across; the button at 292, 354 is 96 wide and ends at
  // 450 too.
  lblbanner->model().move(0, 0);
  lblbanner->model().resize(Width, 28);
  lblbanner->FontSize = 11;
  lblbanner->FontBold = true;
  grddocs = &add<CW50200Grid>();
  grddocs->model().move(36, 10);
  grddocs->model().resize(440, 240);
  btncerrar = &add<forms::CQOCommandButton>("btncerrar", "Cerrar");
  btncerrar->model().move(292, 354);
  btncerrar->model().resize(96, 26);
  btncerrar->on_click = [this] { KeyEsc(); };
  menubar = &add<forms::QOMenuBar>("qomenubar");
}

void CW50200::StartEvent() { grddocs->LoadObj(3); }

void CW50200::LoadMenuBar() {
  forms::QOMenuBar& m = *menubar;
  m.AddPad("Qo_actions", "QOPADACC", "QOPOPACC", "\\<Acciones", 1, "ALT+A");
  // The three grid commands are compared by name in MB_Local_Run, so a renamed one must change
  // there as well.
  m.AddBar("ID_1", "QOPOPACC", 1, "\\<Listar por impresora", 1, "", "QO_PRINTGRID");
  m.AddBar("ID_2", "QOPOPACC", 2, "\\<Exportar a un archivo", 1, "F4", "QO_EXPORTGRID");
  m.AddBar("ID_3", "QOPOPACC", 3, "\\<Abrir en Microsoft Excel", 1, "", "QO_EXCELGRID");
  m.AddSeparatorBar("ID_4", "QOPOPACC", 4);
  m.AddBar("Qo_close", "QOPOPACC", 5, "\\<Cerrar", 1, "", "QO_CLOSE");
  m.Reset();
  m.Render();
}

bool CW50200::MB_Local_Run(std::string_view command) {
  const std::string c = vt::upper(vt::alltrim(command));
  // The empty string is a valid option (export to a file) and differs from nullptr, which marks a
  // command not handled here. Such commands, QO_CLOSE among them, go to the base class.
  const char* option = c == "QO_PRINTGRID" ? "PRN" : c == "QO_EXPORTGRID" ? "" : c == "QO_EXCELGRID" ? "MSE" : nullptr;
  if (!option) return QOForm::MB_Local_Run(command);
  (void)exportpanel::xSubfile(option, grddocs);
  return true;
}

}  // namespace vt::example

#include "cdocform.h"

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

Handle16 statement(const char* name, const char* sql) {
  Handle16 s = kNoHandle;
  if (QO_DB_StmtIsDef(rt().hconn_default, name, s) && s != kNoHandle) return s;
  return declare(name, sql);
}

bool whole(const Value& v, double lo, double hi) {
  const double n = v.number();
  return v.is_number() && std::floor(n) == n && n >= lo && n <= hi;
}

CW50100* form_of(Args& args) {
  if (!args.empty() && args[0].is_object())
    if (auto* f = dynamic_cast<CW50100*>(args[0].object().get())) return f;
  return dynamic_cast<CW50100*>(forms::forms_state().active_form);
}

}  // namespace

// ---- Data --------------------------------------------------------------------------

bool CDocumStore::read(const DocumentKey& key, DocumentData& out, bool& ok) {
  ok = false;
  const Handle16 s = statement("P50101", kSqlP50101);
  if (s == kNoHandle) return false;
  if (mrc(QO_DB_SetLong(s, 1, static_cast<double>(key.acreed))) != kClassOk ||
      mrc(QO_DB_SetLong(s, 2, static_cast<double>(key.nro))) != kClassOk ||
      mrc(QO_DB_SetStr(s, 3, key.tip, 7)) != kClassOk)
    return false;
  const int cls = repeated([&] { return QO_DB_StmtFetchFirst(s); });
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
  if (!make_cursor(found ? &statu : nullptr, fchem)) return false;
  out.statu = static_cast<int>(statu);
  out.fchem = fchem;
  ok = true;
  return found;
}

bool CDocumStore::make_cursor(const double* statu, Date fchem) {
  // The record goes into the local cursor, which becomes the selected table.
  lt::Structure st;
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

bool CDocumStore::write(const DocumentKey& key, const DocumentData& d, bool insert) {
  const Handle16 conn = rt().hconn_default;
  const Handle16 s = insert ? statement("P50102", kSqlP50102) : statement("P50103", kSqlP50103);
  if (s == kNoHandle) return false;
  bool set = true;
  auto check = [&](Status16 st) { set = set && mrc(st) == kClassOk; };
  if (insert) {
    check(QO_DB_SetLong(s, 1, static_cast<double>(key.acreed)));
    check(QO_DB_SetLong(s, 2, static_cast<double>(key.nro)));
    check(QO_DB_SetStr(s, 3, key.tip, 7));
    check(QO_DB_SetInt(s, 4, d.statu));
    check(QO_DB_SetDate(s, 5, d.fchem));
  } else {
    check(QO_DB_SetInt(s, 1, d.statu));
    check(QO_DB_SetDate(s, 2, d.fchem));
    check(QO_DB_SetLong(s, 3, static_cast<double>(key.acreed)));
    check(QO_DB_SetLong(s, 4, static_cast<double>(key.nro)));
    check(QO_DB_SetStr(s, 5, key.tip, 7));
  }
  if (!set || repeated([&] { return QO_DB_StmtExecute(s); }) != kClassOk) {
    (void)QO_DB_ConnRollback(conn);
    return false;
  }
  if (mrc(QO_DB_ConnCommit(conn)) != kClassOk) {
    (void)QO_DB_ConnRollback(conn);
    return false;
  }
  return true;
}

// ---- Fields ------------------------------------------------------------------------

CW50100Field::CW50100Field(std::string name, Value initial, int level)
    : CQOTextBox(std::move(name), std::move(initial)) {
  qo_level = level;
}

void CW50100Field::OnArrival() {
  if (form() && form()->qo_curr_level != qo_level) form()->SetLevel(qo_level);
}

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
  bool ValidObj() override {
    WriteObj("");
    return rule_(*this);
  }

 private:
  std::function<bool(RuledField&)> rule_;
};

bool refuse(const char* message) {
  qo_errmw(Value(message));
  return false;
}

}  // namespace

// ---- The form ----------------------------------------------------------------------

CW50100::CW50100() : QOForm("CW50100", "PCW50100") {
  Caption = "Documentos";
  Width = 430;
  Height = 250;
  qoctrlskip = 1;
  DefineLevel(1, 0);
  DefineLevel(2, 1);
  qo_top_level = 1;

  lblbanner = &add<forms::CQOLabel>("lblbanner", "  Cabezal de documento");
  lblbanner->model().move(0, 0);
  lblbanner->model().resize(430, 28);
  lblbanner->FontSize = 11;
  lblbanner->FontBold = true;

  int top = 44;
  auto label = [&](const char* name, const char* caption) {
    auto& l = add<forms::CQOLabel>(name, caption);
    l.model().move(top + 3, 16);
    l.model().resize(112, 18);
  };
  auto field = [&](const char* name, Value initial, int level, int width, std::function<bool(RuledField&)> rule) {
    auto& f = add<RuledField>(name, std::move(initial), level, std::move(rule));
    f.model().move(top, 132);
    f.model().resize(width, 22);
    top += 30;
    return &f;
  };

  label("lblcdocutip", "Tipo:");
  txtcdocutip = field("txtcdocutip", Value(std::string()), 1, 80, [](RuledField& f) {
    return !vt::alltrim(f.view().value().text()).empty() || refuse("Debe indicar el tipo de documento.");
  });
  txtcdocutip->InputMask = "!!!!!!!";
  label("lblcdocunro", "N\xFAmero:");
  txtcdocunro = field("txtcdocunro", Value(0.0), 1, 100, [](RuledField& f) {
    return whole(f.view().value(), 1, 2147483647) || refuse("El n\xFAmero de documento debe ser mayor que cero.");
  });
  label("lblnro_acreed", "Acreedor:");
  txtnro_acreed = field("txtnro_acreed", Value(0.0), 1, 100, [this](RuledField& f) {
    if (!whole(f.view().value(), 0, 2147483647)) return refuse("El acreedor debe ser un n\xFAmero positivo.");
    // The key is complete: the document is read when the user goes on.
    return LoadKey();
  });
  auto& sep = add<forms::CQOLine>("linsep");
  sep.model().move(top + 2, 16);
  sep.model().resize(398, 2);
  top += 14;
  label("lblcdocufchem", "Fecha de emisi\xF3n:");
  txtcdocufchem = field("txtcdocufchem", Value(Date()), 2, 100, [](RuledField& f) {
    const Date d = f.view().value().date();
    return (!d.empty() && d.year() >= 1900 && d.year() <= 2100) || refuse("Fecha de emisi\xF3n inv\xE1lida.");
  });
  btncalendario = &add<forms::CQOPromptButton>("btncalendario");
  btncalendario->qocontrolsource = "txtcdocufchem";
  btncalendario->qodeltax = 2;
  btncalendario->model().move(top - 30, 234);
  btncalendario->model().resize(22, 22);
  btncalendario->on_click = [this] { txtcdocufchem->RightClick(); };
  label("lblcdocustatu", "Estado:");
  txtcdocustatu = field("txtcdocustatu", Value(0.0), 2, 60, [](RuledField& f) {
    return whole(f.view().value(), -9, 99) || refuse("Estado inv\xE1lido (de -9 a 99).");
  });

  btnconfirmar = &add<forms::CQOCommandButton>("btnconfirmar", "\\<Confirmar");
  btnconfirmar->model().move(top + 10, 226);
  btnconfirmar->model().resize(92, 26);
  btnconfirmar->on_click = [this] { DoEnter(); };
  btncerrar = &add<forms::CQOCommandButton>("btncerrar", "Cerrar");
  btncerrar->model().move(top + 10, 324);
  btncerrar->model().resize(92, 26);
  btncerrar->on_click = [this] { KeyEsc(); };
}

CW50100::~CW50100() = default;

DocumentKey CW50100::key() const {
  DocumentKey k;
  k.tip = vt::alltrim(txtcdocutip->view().value().text());
  k.nro = static_cast<long>(txtcdocunro->view().value().number());
  k.acreed = static_cast<long>(txtnro_acreed->view().value().number());
  return k;
}

bool CW50100::LoadKey() {
  const DocumentKey k = key();
  if (has_loaded_ && k == loaded_) return true;
  if (has_loaded_ && !CanExitRec(2, "Hay cambios sin grabar en el documento anterior. \xBFLos descarta?", false))
    return false;
  DocumentData d;
  bool ok = true;
  const bool found = store_.read(k, d, ok);
  if (!ok) return false;
  txtcdocufchem->view().set_value(found ? Value(d.fchem) : Value(Date()));
  txtcdocustatu->view().set_value(Value(found ? static_cast<double>(d.statu) : 0.0));
  for (const auto& c : controls())
    if (c->qo_level == 2) c->LoadObj(3);
  SetMode("", "2");
  loaded_ = k;
  has_loaded_ = true;
  return true;
}

bool CW50100::AfterAllLevels(int level) {
  if (level != 2) return true;
  return CanExitRec(2,
                    "Hay cambios sin grabar. \xBF"
                    "Desea salir igualmente?",
                    false);
}

void CW50100::StartEvent() {
  NewDocument();
  btncalendario->Refresh();  // beside its date field
}

void CW50100::NewDocument() {
  txtcdocutip->view().set_value(Value(std::string()));
  txtcdocunro->view().set_value(Value(0.0));
  txtnro_acreed->view().set_value(Value(0.0));
  txtcdocufchem->view().set_value(Value(Date()));
  txtcdocustatu->view().set_value(Value(0.0));
  for (const auto& c : controls()) c->LoadObj(0);
  (void)CanExitRec(1, "", true);
  has_loaded_ = false;
  // An empty cursor of the document's shape: the mode of a new document.
  (void)store_.make_cursor(nullptr, Date());
  SetMode("FOR", "1");
  qo_lastvld = 0;
  SetLevel(1);
}

void CW50100::DoEnter() { (void)Confirm(); }

void CW50100::Edited() {
  if (!stored_notice_) return;
  stored_notice_ = false;
  qo_msgw(Value(std::string()));
}

bool CW50100::Confirm() {
  SetEvent("CONFIRMAR");
  struct EndEv {
    QOForm& f;
    ~EndEv() { f.EndEvent(); }
  } end{*this};
  // Every field, in order, up to the end of the form.
  const int r = ValidObj2(qo_lastvld, count() + 1, count() + 1);
  if (r >= 0) {
    if (!SetFocusEnabled(r, 0, -1, true, false)) ReleaseAll();
    return false;
  }
  DocumentData d;
  d.statu = static_cast<int>(txtcdocustatu->view().value().number());
  d.fchem = txtcdocufchem->view().value().date();
  if (!store_.write(key(), d, qo_mode == "INS")) return false;
  UpdForm();
  qo_msgw(Value("Documento grabado."));
  stored_notice_ = true;
  NewDocument();
  SetFocus();
  return true;
}

void CW50100::LoadMenuBar() {
  // The menu of the matrices, drawn again on every activation.
  auto& m = forms::forms_state().menu;
  if (menu_pushed_) (void)m.pop();
  qo_mb_txt.resize(3, 2);
  qo_mb_lvl.resize(3, 2);
  qo_mb_act.resize(3, 2);
  qo_mb_txt.set(1, 1, "\\<Acciones");
  qo_mb_txt.set(2, 1, "\\<Confirmar");
  qo_mb_txt.set(3, 1, "C\\<errar");
  qo_mb_txt.set(1, 2, "\\<Ver");
  qo_mb_txt.set(2, 2, "\\<Barra de estado");
  qo_mb_lvl.set(2, 1, -1);
  qo_mb_lvl.set(3, 1, -1);
  qo_mb_lvl.set(2, 2, -1);
  qo_mb_act.set(2, 1, "confirm");
  qo_mb_act.set(3, 1, "close");
  qo_mb_act.set(2, 2, "statusbar");
  SetMenu();
  menu_pushed_ = true;
}

void CW50100::SetFKeys() {
  auto& k = forms::forms_state().keys;
  k.bind("ALT+C", "CW50100.confirm");
  for (const char* f : {"F3", "F6", "F9", "F10", "F11", "F12"}) k.swallow(f);
}

void CW50100::ResetFKeys() {
  auto& k = forms::forms_state().keys;
  k.unbind("ALT+C");
  for (const char* f : {"F3", "F6", "F9", "F10", "F11", "F12"}) k.unbind(f);
}

void CW50100::Destroy() {
  ResetFKeys();
  if (menu_pushed_) {
    (void)forms::forms_state().menu.pop();
    menu_pushed_ = false;
  }
  QOForm::Destroy();
}

void register_cw50100_handlers() {
  handlers().add("CW50100.confirm", [](Args& a) {
    if (CW50100* f = form_of(a)) f->DoEnter();
    return Value();
  });
  handlers().add("CW50100.close", [](Args& a) {
    if (CW50100* f = form_of(a)) f->KeyEsc();
    return Value();
  });
  handlers().add("CW50100.statusbar", [](Args& a) {
    if (CW50100* f = form_of(a)) (void)f->MB_Local_Run("QO_STATUSBAR");
    return Value();
  });
}

}  // namespace vt::example

/*
 * Runs the modal panel that asks for a file name and an export format. wexpxls builds a CW549 on
 * its stack; the constructor's Load saves the runtime settings and copies the caller's two
 * strings, and U11xpXLS prepares the boxes. Buttons, keys and menu entries then lead to the event
 * methods, of which U14xpXLS checks the name and stores the result. ReleaseAll ends the panel,
 * with Unload writing AV22arc and AV27format back to the caller. The format travels both ways
 * between AV26fmt and the combo box, so LoadLocalVar has to run before a refresh.
 */
#include "vt/exportpanel/wexpxls.h"

#include <filesystem>
#include <system_error>

#include "vt/context.h"
#include "vt/forms/frmtoolbar.h"
#include "vt/forms/runtime.h"
#include "vt/forms/windows.h"
#include "vt/latin1.h"
#include "vt/messages/messages.h"
#include "vt/messages/statusline.h"
#include "vt/registry.h"
#include "vt/ui.h"

namespace vt::exportpanel {

namespace {

// The code, which becomes the combo box's value and the format handed back, then the text for it.
// RTF is absent here; U11xpXLS adds it when the caller imposes it.
constexpr const char* kEntries[][2] = {
    {"XLS", "Microsoft Excel worksheet"},
    {"XL5", "Microsoft Excel version 5.0 worksheet "},
    {"WK1", "Lotus 1-2-3 revision 2.x spreadsheet "},
    {"WKS", "Lotus 1-2-3 spreadsheet"},
    {"TXT", "Texto delimitado por tabulaciones"},
    {"DBF", "DBF (dBASE)"},
    {"DAT", "Texto (DAT) sin delimitadores"},
};

CW549* panel_of(const forms::QOControl& c) { return dynamic_cast<CW549*>(c.form()); }

// Null while another form is active, which turns the key commands into no-ops.
CW549* active_panel() { return dynamic_cast<CW549*>(forms::forms_state().active_form); }

// Uses the overload that reports through `ec` instead of throwing; a path that cannot be examined
// counts as not existing.
bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

std::string overwrite_question(std::string_view name) {
  return "El archivo " + std::string(name) + " ya existe, \xBF desea sobreescribirlo ?";
}

std::string xgetFile(std::string_view types) {
  ui::FileRequest r;
  // A file to write: a new name may be typed; overwriting is asked later.
  r.kind = ui::FileRequest::Kind::New;
  // A list of blanks counts as empty too, and AV29lista starts as 60 blanks, so the panel normally
  // offers kDefaultTypes.
  r.extensions = vt::alltrim(types).empty() ? std::string(kDefaultTypes) : vt::alltrim(types);
  r.caption = "Seleccionar archivo";
  r.button = "Seleccionar";
  auto chosen = ui::current().choose_file(r);
  return chosen ? *chosen : std::string();
}

// "/home/ana/datos" with "xls" splits into "/home/ana/" and "DATOS" and gives
// "/home/ana/DATOS.XLS". Only the wanted extension is recognised: "datos.txt" becomes
// "DATOS.TXT.XLS".
std::string xgetFullName(std::string_view name, std::string_view extension) {
  const std::string n = vt::alltrim(name);
  const std::size_t slash = n.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : n.substr(0, slash + 1);
  const std::string file = vt::upper(slash == std::string::npos ? n : n.substr(slash + 1));
  // A name without a file name would become a hidden file of the extension only.
  if (vt::alltrim(file).empty()) return {};
  const std::string ext = "." + vt::upper(vt::alltrim(extension));
  // The size test against `ext` must come before compare: the sizes are unsigned, and a name
  // shorter than the extension would wrap the start position round.
  if (file.size() > 3 && file.size() >= ext.size() && file.compare(file.size() - ext.size(), ext.size(), ext) == 0)
    return folder + file;
  return folder + file + ext;
}

// ---- Controls ----------------------------------------------------------------------

CW549V23::CW549V23() : CQOTextBox("txtav23archiv", Value(std::string(40, ' '))) {
  qo_level = 2;
  // No mask of 40 places: a longer path, typed or chosen, is never cut.
  Format = "K";
}

bool CW549V23::InitLevel(int level) {
  if (level != 2) return true;
  CW549* f = panel_of(*this);
  if (!f) return true;
  f->AV32Pgmnam = "WExpXLS";
  f->txtav32pgmnam->view().set_value(Value(f->AV32Pgmnam));
  f->txtav32pgmnam->view().refresh();
  f->txtav32pgmnam->view().set_enabled(false);
  f->qo_err = 0;
  f->qo_lastvld = qoobjorder - 1;
  return true;
}

// True from the base class ends the method at once, before the panel's keys and cursor name are
// touched.
bool CW549V23::GotFocus() {
  if (CQOTextBox::GotFocus()) return true;
  CW549* f = panel_of(*this);
  if (!f) return false;
  if (f->host()) f->host()->set_help_topic(kHelpContext);
  // U13xpXLS opens the file dialog only while qo_cursor holds this name.
  f->qo_cursor = "AV23archiv";
  f->SetFKeys();
  (void)forms::forms_state().keys.unbind("ENTER");
  f->qo_1_accepted = true;
  view().select_all();
  return false;
}

CW549V26::CW549V26() : CQoComboBox("cmbav26fmt") {
  qo_level = 2;
  empty_value = Value(std::string());
}

void CW549V26::FillList() {
  for (const auto& e : kEntries) AddData(Value(e[0]), Value(e[1]));
}

// Takes the box's choice into AV26fmt. A blank or non-text value is ignored, so the last valid
// format stays.
void CW549V26::LoadLocalVar() {
  if (CW549* f = panel_of(*this)) {
    const Value v = GetValue();
    if (v.is_text() && !vt::alltrim(v.text()).empty()) f->AV26fmt = vt::alltrim(v.text());
  }
}

// Goes the other way, from AV26fmt to the box; a choice not yet taken by LoadLocalVar is
// overwritten here.
void CW549V26::Refresh() {
  if (CW549* f = panel_of(*this)) (void)SetValue(Value(f->AV26fmt));
  CQoComboBox::Refresh();
}

bool CW549V26::GotFocus() {
  if (CQoComboBox::GotFocus()) return true;
  if (CW549* f = panel_of(*this)) {
    f->qo_cursor = "AV26fmt";
    f->SetFKeys();
    (void)forms::forms_state().keys.unbind("ENTER");
    f->qo_1_accepted = true;
  }
  return false;
}

void CW549V26::Click() {
  CW549* f = panel_of(*this);
  if (!f) return;
  LoadLocalVar();
  f->qo_lastvld = qoobjorder;
}

forms::KeyAction CW549V26::KeyPress(const forms::KeyEvent& ev) {
  // Leaving the box by the keyboard confirms the export from here.
  if (ev.is_tab() || ev.is_enter()) {
    CW549* f = panel_of(*this);
    if (!f) return forms::KeyAction::Default;
    LoadLocalVar();
    // This may release the panel. The key is consumed whatever the outcome, so a refused name or a
    // declined overwrite does not also move the focus by this key.
    f->DoEnter();
    return forms::KeyAction::Consumed;
  }
  return CQoComboBox::KeyPress(ev);
}

CW549V32::CW549V32() : CQOTextBox("txtav32pgmnam", Value(std::string("WExpXLS"))) {
  qo_level = 2;
  InputMask = std::string(31, 'X');
  model().set_enabled(false);
  model().set_visible(false);
}

bool CW549V32::GotFocus() {
  CW549* f = panel_of(*this);
  if (!f) return false;
  // It never keeps the focus: the focus goes on, backwards after Shift+Tab.
  const bool back = f->qo_frmreadkey == forms::key::BackTab || f->qo_frmreadkey == forms::key::Left;
  (void)f->SetFocusEnabled(TabIndex, back ? -1 : 1, back ? -1 : 1, true, true, false);
  return true;
}

// Reloads and redraws only after the file or format box has had the focus, since their GotFocus
// sets qo_1_accepted.
bool CW549V32::ValidObj() {
  CW549* f = panel_of(*this);
  if (f && f->qo_1_accepted) {
    f->LoadObj(0);
    f->FormRefresh(false, true);
  }
  return true;
}

forms::KeyAction CW549V32::KeyPress(const forms::KeyEvent& ev) {
  if (ev.is_tab() || ev.is_enter()) {
    if (CW549* f = panel_of(*this)) f->DoEnter();
    return forms::KeyAction::Consumed;
  }
  return CQOTextBox::KeyPress(ev);
}

// ---- The form ------------------------------------------------------------------------------

CW549::CW549(std::string& pav22arc, std::string& pav27format)
    : QOForm("CW549", "WEXPXLS"), pav22arc_(pav22arc), pav27format_(pav27format) {
  Caption = kCaption;
  Width = 440;
  Height = 180;
  qoctrlskip = 1;
  DefineLevel(1, 0);
  DefineLevel(2, 1);
  qo_top_level = 1;

  imgbanner = &add<forms::CQOImage>("imgbanner", "confgra.bmp");
  // move takes the top before the left, while resize takes the width before the height.
  imgbanner->model().move(0, 0);
  imgbanner->model().resize(Width, 24);
  txtav23archiv = &add<CW549V23>();
  txtav23archiv->model().move(52, 16);
  txtav23archiv->model().resize(408, 22);
  txtav23archiv->HelpContextID = kHelpContext;
  cmbav26fmt = &add<CW549V26>();
  cmbav26fmt->model().move(102, 16);
  cmbav26fmt->model().resize(280, 22);
  cmbav26fmt->HelpContextID = kHelpContext;
  txtav32pgmnam = &add<CW549V32>();
  txtav32pgmnam->model().move(102, 300);
  txtav32pgmnam->model().resize(124, 22);
  lblarchivo = &add<forms::CQOLabel>("lblarchivo", "Ingrese el nombre completo del archivo");
  lblarchivo->model().move(32, 16);
  lblarchivo->model().resize(300, 18);
  lblformato = &add<forms::CQOLabel>("lblformato", "Formato de exportaci\xF3n");
  lblformato->model().move(82, 16);
  lblformato->model().resize(200, 18);
  // The buttons share one row at top 140 and differ in their left edge; the last one ends at 328 +
  // 96 = 424 in a panel 440 wide.
  auto button = [&](const char* name, const char* caption, const char* tip, int left) {
    auto& b = add<forms::CQOCommandButton>(name, caption);
    b.model().move(140, left);
    b.model().resize(96, 26);
    (void)b.set_property("ToolTipText", Value(tip));
    return &b;
  };
  btnconfirm = button("btnconfirm", "\\<Confirmar", "Confirmar", 16);
  btnclose = button("btnclose", "Cerrar", "Cerrar", 118);
  btnhelp = button("btnhelp", "Ayuda", "Ayuda", 220);
  btnselect = button("btnselect", "\\<Seleccionar", "Seleccionar", 328);
  // U14xpXLS may have released the panel, so the focus goes back only if it is still there. The
  // select button follows the same rule.
  btnconfirm->on_click = [this] {
    qo_refresh = 1;
    U14xpXLS();
    if (!released()) RestoreFocus();
  };
  // Closing sets neither AV22arc nor AV27format, so the caller gets the blank name from U11xpXLS
  // and its own format.
  btnclose->on_click = [this] {
    if (AfterLevel(qo_curr_level, -1)) ReleaseAll();
  };
  btnhelp->on_click = [this] { DoHelp(); };
  btnselect->on_click = [this] {
    U13xpXLS();
    if (!released()) RestoreFocus();
  };
  menubar = &add<forms::QOMenuBar>("qomenubar");
  QOMBTime = &add<forms::CQOTimer>("QOMBTime");
  QOMBTime->on_tick = [this] { menu_timer_tick(); };
  Load();
}

// Covers a panel destroyed without Unload. Once Unload has run, loaded_ is false, and settings
// changed since then are not overwritten.
CW549::~CW549() {
  if (loaded_) rt().set = saved_set_;
}

void CW549::Load() {
  // The panel works in a data workspace of its own: the conventions it sets
  // are given back when it closes.
  saved_set_ = rt().set;
  loaded_ = true;
  RuntimeSettings& s = rt().set;
  s.safety = false;
  s.bell = false;
  s.reprocess = 1;
  s.date_format = DateFormat::British;
  s.century = 19;
  s.rollover = 40;
  s.hours = 24;
  // Both marks change together, so a decimal comma cannot end up equal to the separator. With '.'
  // already set, the separator is left alone.
  if (s.point != '.') {
    s.point = '.';
    s.separator = ',';
  }
  // The panel works on copies; the caller's strings stay unchanged until Unload.
  AV22arc = pav22arc_;
  AV27format = pav27format_;
}

// Reads the control itself, because AV23archiv may lag behind what has been typed.
std::string CW549::file_text() const {
  const Value v = txtav23archiv->view().value();
  return v.is_text() ? v.text() : std::string();
}

void CW549::set_file_text(const std::string& text) {
  AV23archiv = text;
  txtav23archiv->view().set_value(Value(text));
  txtav23archiv->view().refresh();
}

// "Panel Id On/Off" and "Seleccionar" are commands that MB_Local_Run compares by text, so both
// places must change together; the other commands go on to QOForm.
void CW549::LoadMenuBar() {
  forms::QOMenuBar& m = *menubar;
  m.AddPad("Qo_actions", "QOPADACC", "QOPOPACC", "\\<Acciones", 1, "ALT+A");
  m.AddBar("Qo_confirm", "QOPOPACC", 1, "\\<Confirmar", 1, "", "QO_CONFIRM");
  m.AddBar("Qo_close", "QOPOPACC", 2, "C\\<errar", 1, "", "QO_CLOSE");
  m.AddBar("ID_3", "QOPOPACC", 3, "\\<Renovar", 1, "F5", "QO_REFRESH");
  m.AddBar("ID_4", "QOPOPACC", 4, "\\<Panel Id On/Off", 1, "F2", "Panel Id On/Off");
  m.AddBar("ID_5", "QOPOPACC", 5, "\\<Seleccionar", 1, "F4", "Seleccionar");
  m.AddPad("Qo_view", "QOPADVER", "QOPOPVER", "\\<Ver", 1, "ALT+V");
  m.AddBar("Qo_first", "QOPOPVER", 1, "\\<Primero", 1, "", "QO_FIRST");
  m.AddBar("Qo_prev", "QOPOPVER", 2, "\\<Anterior", 1, "F7", "QO_PREV");
  m.AddBar("Qo_next", "QOPOPVER", 3, "\\<Siguiente", 1, "F8", "QO_NEXT");
  m.AddBar("Qo_last", "QOPOPVER", 4, "\\<Ultimo", 1, "", "QO_LAST");
  m.AddPad("Qo_help", "QOPADAYU", "QOPOPAYU", "A\\<yuda", 1, "ALT+Y");
  m.AddBar("Qo_index", "QOPOPAYU", 1, "\\<Contenido", 1, "", "QO_HELP");
  m.Reset();
  m.Render();
  (void)m.Set("Automatic");
  // The toolbar is hidden before the shared reference to it is dropped.
  if (auto tb = std::dynamic_pointer_cast<forms::QOFrmToolBar>(forms::forms_state().qo_frmtbar)) tb->Hide();
  forms::forms_state().qo_frmtbar.reset();
}

void CW549::SetMBTimer() {
  QOMBTime->firsttime = true;
  QOMBTime->SetTimer(50);
}

void CW549::menu_timer_tick() {
  if (!QOMBTime->firsttime) return;
  QOMBTime->firsttime = false;
  QOMBTime->SetTimer(1000000);
  // A panel that is no longer the active form never draws its menu over
  // the active form's.
  if (released() || forms::forms_state().active_form != this) return;
  LoadMenuBar();
}

void CW549::QOShow() {
  if (host()) host()->center();
}

void CW549::LostFocus() {
  forms::KeyBindings& k = forms::forms_state().keys;
  for (const char* f : {"F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "ALT+C", "ENTER"})
    (void)k.unbind(f);
  keys_lost_ = true;
}

// EndEvent comes first because SetFKeys does nothing while qo_currentevent holds a name. For the
// same reason, keys lost during an event wait until here to be bound again.
void CW549::end_event() {
  EndEvent();
  if (keys_lost_ && !released() && forms::forms_state().active_form == this) SetFKeys();
}

// In "DSP" mode the select button keeps the state it has.
void CW549::SetLevel(int level) {
  qo_curr_level = level;
  if (qo_mode != "DSP") btnselect->view().set_enabled(level == 2);
}

// The command names must be those added by register_export_panel_handlers. An early return leaves
// keys_lost_ set, so end_event can still try again.
void CW549::SetFKeys() {
  if (!qo_currentevent.empty()) return;
  forms::KeyBindings& k = forms::forms_state().keys;
  k.bind("F2", "CW549.F2");
  k.bind("F4", "CW549.F4");
  k.bind("F5", "CW549.F5");
  k.bind("F7", "CW549.F7");
  k.bind("F8", "CW549.F8");
  k.bind("ALT+C", "CW549.ALT_C");
  for (const char* f : {"F3", "F6", "F9", "F10", "F11", "F12"}) k.swallow(f);
  (void)k.unbind("F1");
  keys_lost_ = false;
}

void CW549::ResetFKeys() {
  forms::KeyBindings& k = forms::forms_state().keys;
  for (const char* f : {"F2", "F4", "F5", "F7", "F8"}) k.swallow(f);
  (void)k.unbind("F1");
  (void)k.unbind("ALT+C");
}

// The label must spell the key as SetFKeys binds it: 4 gives "F4", 0 gives "ALT+C". With the key
// unbound, a second press cannot start the action again while a dialog is open.
void CW549::FunctionKey(int n) {
  forms::KeyBindings& k = forms::forms_state().keys;
  const std::string label = n == 0 ? "ALT+C" : "F" + std::to_string(n);
  (void)k.unbind(label);
  // Both boxes are read before the action, since a refresh inside it would put the older AV26fmt
  // back in the combo box.
  cmbav26fmt->LoadLocalVar();
  AV23archiv = file_text();
  qo_on_button = true;
  switch (n) {
    case 2: DoU12xpXLS(); break;
    case 4: DoU13xpXLS(); break;
    case 5:
      qo_force_refresh = false;
      DoRefresh();
      break;
    case 7: DoPrevious(); break;
    case 8: DoNext(); break;
    case 0: btnconfirm->Click(); break;
    default: break;
  }
  qo_on_button = false;
  // Alt+C can confirm and release the panel; binding the keys again would then leave them pointing
  // at a closed one.
  if (!released()) SetFKeys();
}

void CW549::EnterKey() {
  cmbav26fmt->LoadLocalVar();
  FormRefresh(false, true);
  DoEnter();
  if (!released()) FormRefresh(true, false);
}

bool CW549::MB_Local_Run(std::string_view command) {
  const std::string c = vt::alltrim(command);
  if (vt::iequals(c, "Panel Id On/Off")) {
    DoU12xpXLS();
    return true;
  }
  if (vt::iequals(c, "Seleccionar")) {
    DoU13xpXLS();
    return true;
  }
  return QOForm::MB_Local_Run(c);
}

void CW549::DoHelp() {
  ui::current().show_help("", std::to_string(kHelpContext));
  if (host()) host()->set_help_topic(0);
}

void CW549::DoRefresh() {
  if (qo_mode == "DSP") return;
  // Asks FormRefresh to load again through LoadObj(3); without it, no load takes place.
  qo_refresh = 1;
  FormRefresh(true, false);
}

void CW549::DoU12xpXLS() {
  if (qo_mode != "DSP") U12xpXLS();
}

void CW549::DoU13xpXLS() {
  if (qo_mode != "DSP") U13xpXLS();
}

void CW549::FormRefresh(bool set_focus, bool refresh_form) {
  (void)set_focus;
  // The event's name is kept and put back after LoadObj, so that the tests below judge the event
  // that called, whatever the load does to it.
  const std::string event = qo_currentevent;
  if (qo_refresh != 0) {
    // Cleared before the load, so a FormRefresh called from within it does not load a second time.
    qo_refresh = 0;
    LoadObj(3);
  }
  qo_currentevent = event;
  if (event == "EXIT" || event == "LOAD" || event == "REFRESH") return;
  // The event methods clear qo_in_event before calling with refresh_form false, so for them this
  // step redraws nothing.
  if (qo_in_event || refresh_form) {
    cmbav26fmt->Refresh();
    txtav23archiv->view().refresh();
  }
}

// A second call returns at once, so the result is written back only once. Unload runs before the
// base class releases the form, and the keys go first so that none reaches a panel being taken
// down.
void CW549::ReleaseAll() {
  if (released()) return;
  qo_exit_gotfocus = true;
  ResetFKeys();
  forms::KeyBindings& k = forms::forms_state().keys;
  for (const char* f : {"F2", "F4", "F5", "F7", "F8"}) (void)k.unbind(f);
  (void)k.unbind("ENTER");
  (void)rt().release_var("ocw549");
  Unload();
  QOForm::ReleaseAll();
}

void CW549::Unload() {
  qo_refresh = 0;
  pav22arc_ = AV22arc;
  pav27format_ = AV27format;
  if (loaded_) {
    rt().set = saved_set_;
    loaded_ = false;
  }
}

// ---- Events ----------------------------------------------------------------------------------

void CW549::U11xpXLS() {
  SetEvent("START");
  txtav32pgmnam->view().set_visible(false);
  // This is the name the caller receives if the panel closes unconfirmed.
  AV22arc = std::string(40, ' ');
  // An imposed format is normalised first, "rtf " to "RTF", and the combo box is locked on it. RTF
  // has to be added to the list before the Refresh below selects it; it also gets its own type
  // list for the file dialog.
  if (!vt::alltrim(AV27format).empty()) {
    const std::string imposed = vt::upper(vt::alltrim(AV27format));
    if (imposed == "RTF") {
      cmbav26fmt->AddData(Value("RTF"), Value("Riched Text Format (RTF)"));
      AV29lista = "Riched Text Format:RTF";
    } else {
      AV29lista.clear();
    }
    AV26fmt = imposed;
    cmbav26fmt->view().set_enabled(false);
  }
  cmbav26fmt->Refresh();
  qo_in_event = false;
  FormRefresh(false, false);
  end_event();
}

void CW549::U12xpXLS() {
  SetEvent("'PANEL ID ON/OFF'");
  forms::ControlView& v = txtav32pgmnam->view();
  v.set_visible(!v.visible());
  qo_in_event = false;
  FormRefresh(false, false);
  end_event();
}

void CW549::U13xpXLS() {
  SetEvent("'SELECCIONAR'");
  // With the focus last in the format box, the command opens no dialog.
  if (qo_cursor == "AV23archiv") set_file_text(xgetFile(AV29lista));
  qo_in_event = false;
  FormRefresh(false, false);
  end_event();
}

void CW549::U14xpXLS() {
  SetEvent("ENTER");
  // Its destructor closes the event on each way out. After a release it skips the refresh, but
  // still ends the event.
  struct End {
    CW549& f;
    ~End() {
      if (!f.released()) {
        f.qo_in_event = false;
        f.FormRefresh(false, false);
      }
      f.end_event();
    }
  } end{*this};
  cmbav26fmt->LoadLocalVar();
  const std::string fmt = vt::upper(vt::alltrim(AV26fmt));
  // XL5 shares the XLS extension but remains the format: "ventas" with XL5 gives the file
  // "VENTAS.XLS" and the format "XL5".
  AV28ext = fmt == "XL5" ? "XLS" : fmt;
  const std::string full = xgetFullName(file_text(), AV28ext);
  if (full.empty()) {
    // Confirming no name would write a hidden file named after the extension.
    qo_errmw(Value(kEmptyName));
    txtav23archiv->QOSetFocus();
    return;
  }
  // The completed name is shown before the question, so it stays in the box for editing if the
  // user declines.
  set_file_text(full);
  if (file_exists(full)) {
    ui::MessageBox box;
    box.text = overwrite_question(full);
    box.title = "KEL";
    box.buttons = ui::Buttons::YesNo;
    box.icon = ui::Icon::Question;
    const ui::Answer a = host() ? host()->ask(box) : ui::current().message_box(box);
    AV24res = static_cast<double>(static_cast<int>(a));
    // An answer other than Yes, such as a dismissed box, keeps the panel open and the result
    // unset.
    if (a != ui::Answer::Yes) return;
  }
  // Both must be set before ReleaseAll, whose Unload copies them to the caller.
  AV27format = fmt;
  AV22arc = full;
  ReleaseAll();
}

void CW549::U15xpXLS() {
  SetEvent("LOAD");
  qo_in_event = false;
  FormRefresh(false, false);
  end_event();
}

// ---- The program ------------------------------------------------------------------------------

bool wexpxls(std::string& file, std::string& format) {
  // The commands must exist before the panel binds its keys to them by name.
  register_export_panel_handlers();
  Context& c = rt();
  // Clears cancel and error marks left by earlier work, so they are not taken for this panel's.
  c.usercancel = false;
  c.qo_err = 0;
  c.qo_dbe = 0;
  c.qo_dbt.clear();
  c.qo_ope.clear();
  c.qo_etb.clear();
  c.qo_eop = 0;
  // An existing value is kept; the variable is only created when missing.
  if (!c.has_var("qosubf")) (void)c.set_var("qosubf", Value(std::string()));
  if (auto tb = qotb_create()) tb->ShowSB();
  // The form lives in this call and holds references to both strings. The "ocw549" variable points
  // at it, so it has to be released before the return.
  CW549 form(file, format);
  (void)c.set_var("ocw549", Value(ObjectRef(ObjectRef(), &form)));
  const bool shown = forms::run_modal(form);
  (void)c.release_var("ocw549");
  // Covers a modal run that ended, or never began, without a release. If the start event did not
  // run, AV22arc still holds what Load copied, and the caller gets its own name back.
  if (!form.released()) form.ReleaseAll();
  return shown;
}

void register_export_panel_handlers() {
  HandlerRegistry& h = handlers();
  // The handlers are added together, so this one name stands for the whole set.
  if (h.has("CW549.F2")) return;
  for (int n : {2, 4, 5, 7, 8, 0}) {
    const std::string name = n == 0 ? "CW549.ALT_C" : "CW549.F" + std::to_string(n);
    h.add(name, [n](Args&) {
      // The panel is looked up at each key press, not captured, because every wexpxls call has a
      // form of its own.
      if (CW549* f = active_panel()) f->FunctionKey(n);
      return Value();
    });
  }
}

}  // namespace vt::exportpanel

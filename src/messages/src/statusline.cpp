/*
 * Runs the status bar: panel 1 shows the edit mode, and the other panel texts go to the message
 * area. The toolbar object changes its panels, which store the state and pass it on to the user
 * interface. One toolbar is shared through the context variable "qotb", where callers look it up
 * or have it created.
 */
#include "vt/messages/statusline.h"

#include "vt/context.h"
#include "vt/ui.h"

namespace vt {

std::string IdiomMode(std::string_view mode) {
  const std::string& l = rt().qo_msgl;
  // The index picks the same column in each table; a language not listed gets English.
  const int lang = l == "spa" ? 0 : l == "por" ? 1 : l == "ita" ? 2 : 3;
  static constexpr const char* kIns[] = {"Insertar", "Inserir", "Inserimento", "Add"};
  static constexpr const char* kUpd[] = {"Modificar", "Atualizar", "Variazione", "Update"};
  static constexpr const char* kDlt[] = {"Eliminar", "Eliminar", "Eliminazione", "Delete"};
  if (mode == "INS") return kIns[lang];
  if (mode == "UPD") return kUpd[lang];
  if (mode == "DLT") return kDlt[lang];
  return std::string(mode);
}

void cqostatus::set_panel_text(int index, std::string_view text) {
  panel(index).text = std::string(text);
  if (index == 1) ui::current().status_mode(text);
  else ui::current().status_message(text);
}

void cqostatus::set_panel_enabled(int index, bool enabled) {
  panel(index).enabled = enabled;
  // For other panels the flag is only stored, and the user interface is not told.
  if (index == 1) ui::current().status_mode_enabled(enabled);
}

void cqostatus::SetPanelIcon(std::string_view text, const Value& icon) {
  (void)icon;
  set_panel_text(2, text);
}

QOToolBar::QOToolBar() = default;

void QOToolBar::Init() { dock_ = Dock::Bottom; }

void QOToolBar::AfterDock() {
  if (dock_ != Dock::Bottom) dock_ = Dock::Bottom;
}

// AfterDock puts the bar back at once, so whatever place is asked for, it ends at the bottom.
void QOToolBar::dock(Dock where) {
  dock_ = where;
  AfterDock();
}

// With qo_mode "INS" and the language "spa" the panel reads " Insertar".
void QOToolBar::RefreshMode() { qosb.set_panel_text(1, " " + IdiomMode(qo_mode)); }

void QOToolBar::HideMode() { qosb.set_panel_enabled(1, false); }

void QOToolBar::ShowMode() { qosb.set_panel_enabled(1, true); }

void QOToolBar::HideSB() {
  visible_ = false;
  ui::current().status_visible(false);
}

void QOToolBar::ShowSB() {
  visible_ = true;
  ui::current().status_visible(true);
}

void QOToolBar::SetMessageValue(std::string_view text) {
  // Clearing counts as a message too, since ClearMessageValue comes through here.
  ++messages_;
  qosb.set_panel_text(2, text);
}

void QOToolBar::ClearMessageValue() { SetMessageValue(""); }

void QOToolBar::SetIconText(std::string_view text, const Value& icon) {
  ++messages_;
  qosb.SetPanelIcon(text, icon);
}

std::shared_ptr<QOToolBar> qotb() {
  const auto v = rt().get_var("qotb");
  // A variable that holds something other than an object counts as no bar.
  if (!v || !v->is_object()) return nullptr;
  return v->object_as<QOToolBar>();
}

std::shared_ptr<QOToolBar> qotb_create() {
  // An existing bar is returned as it is, even hidden; only a new one is shown here.
  if (auto t = qotb()) return t;
  auto t = std::make_shared<QOToolBar>();
  (void)rt().set_var("qotb", Value(ObjectRef(t)));
  t->Init();
  t->ShowSB();
  return t;
}

}  // namespace vt

// The menu of a work panel, shared by the scripted-host and the Qt tests:
// the form that draws it (as the generator writes LoadMenuBar) and the rows
// the user must see.
#pragma once

#include <string>
#include <vector>

#include "vt/forms/control.h"
#include "vt/forms/form.h"
#include "vt/forms/menu.h"
#include "vt/forms/menubar.h"
#include "vt/forms/runtime.h"
#include "vt/registry.h"

namespace vt::forms::test {

// A work panel's menu, as the generator writes LoadMenuBar.
class MenuForm : public QOForm {
 public:
  explicit MenuForm(std::string name = "CWTEST") : QOForm(std::move(name), "PTEST") {
    box = &add<CQOTextBox>("txtbox");
    menubar = &add<QOMenuBar>("qomenubar");
  }
  void LoadMenuBar() override {
    ++loads;
    QOMenuBar& m = *menubar;
    m.AddPad("Qo_actions", "QOPADACC", "QOPOPACC", "\\<Acciones", 1, "ALT+A");
    m.AddBar("Qo_confirm", "QOPOPACC", 1, "\\<Confirmar", 1, "", "QO_CONFIRM");
    m.AddBar("Qo_close", "QOPOPACC", 2, "C\\<errar", 1, "", "QO_CLOSE");
    m.AddBar("ID_3", "QOPOPACC", 3, "\\<Renovar", 1, "F5", "QO_REFRESH");
    m.AddSeparatorBar("Qo_sep", "QOPOPACC", 4);
    m.AddBar("ID_5", "QOPOPACC", 5, "\\<Seleccionar", 0, "", "QO_SELECT");
    m.AddPopUpBar("ID_6", "QOPOPACC", 6, "\\<M\xE1s", 1, "", "", "QOPOPMAS");
    m.AddBar("ID_61", "QOPOPMAS", 1, "Uno & dos", 1, "CTRL+U", "cmd.uno");
    m.AddBar("ID_62", "QOPOPMAS", 2, "Nada", 1, "", "no.such");
    m.AddSystemBar("ID_7", "QOPOPACC", "_MED_COPY", "\\<Copiar", 1);
    m.AddPad("Qo_view", "QOPADVER", "QOPOPVER", "\\<Ver", 1, "ALT+V");
    m.AddBar("Qo_first", "QOPOPVER", 1, "\\<Primero", 1, "", "QO_FIRST");
    if (m.AddBar("Qo_hidden", "QOPOPVER", 2, "Oculto", 1, "", "QO_LAST")) m.option("Qo_hidden")->visible = 0;
    m.AddPad("Qo_help", "QOPADAYU", "QOPOPAYU", "Ay\\<uda", 0);
    if (checked_refresh) m.option("ID_3")->checked = 1;
    m.Reset();
    m.Render();
  }
  // Every activation binds the keys again: F5 swallowed, or bound to the
  // command "k.f5" when f5_command is set.
  void SetFKeys() override {
    KeyBindings& k = forms_state().keys;
    for (const char* f : {"F3", "F5", "F6", "F9", "F10", "F11", "F12"}) k.swallow(f);
    if (f5_command) k.bind("F5", "k.f5");
  }
  void DoEnter() override { ran.push_back("enter"); }
  void DoRefresh() override { ran.push_back("refresh"); }
  void DoFirst() override { ran.push_back("first"); }
  void DoLast() override { ran.push_back("last"); }

  CQOTextBox* box = nullptr;
  QOMenuBar* menubar = nullptr;
  int loads = 0;
  bool checked_refresh = true;
  bool f5_command = false;
  std::vector<std::string> ran;
};

// The menu MenuForm draws, as the user sees it.
inline const std::vector<MenuRow>& expected_rows() {
  static const std::vector<MenuRow> rows = {
      {0, "&Acciones", true, false, "ALT+A"},
      {1, "&Confirmar", true, false, ""},
      {1, "C&errar", true, false, ""},
      {1, "&Renovar", true, true, "F5"},
      {1, "-", false, false, ""},
      {1, "Seleccionar", false, false, ""},  // disabled: greyed, no backslash, no hot key
      {1, "&M\xE1s", true, false, ""},
      {2, "Uno && dos", true, false, "CTRL+U"},
      {2, "Nada", true, false, ""},
      {1, "&Copiar", true, false, ""},
      {0, "&Ver", true, false, "ALT+V"},
      {1, "&Primero", true, false, ""},  // the invisible bar is not drawn
      {0, "Ayuda", false, false, ""},
  };
  return rows;
}

}  // namespace vt::forms::test

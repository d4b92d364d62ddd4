// The forms library's state of the current run (one per vt::Context): the
// run time's key bindings and their stack, the system menu bar and its
// stack, the active form, the forms alive, the windows of the host library,
// the dialog objects while they are open (the globals qoocalendar and
// qoocalculator), the form toolbar qo_frmtbar, the help topic, and the
// run-time switches that forms turn off (command echo, the Esc interrupt).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vt/forms/keys.h"
#include "vt/forms/menu.h"
#include "vt/value.h"

namespace vt::forms {

class FormHost;
class FormWindows;
class QOForm;
class QOFrmToolBar;

class FormsState : public Object {
 public:
  FormsState();
  ~FormsState() override;
  std::string class_name() const override { return "QOFormsState"; }

  KeyBindings keys;
  SystemMenu menu;
  // The active form (the host sets it when a form's window becomes active).
  QOForm* active_form = nullptr;
  // Every form alive, in the order they were made (QOForm keeps it).
  std::vector<QOForm*> forms;
  // The forms that open_form() took over, with their windows.
  struct Owned {
    std::unique_ptr<QOForm> form;
    std::unique_ptr<FormHost> host;  // destroyed before the form
  };
  std::vector<Owned> owned;
  // The host library's windows (vt/forms/windows.h), null until installed.
  FormWindows* windows = nullptr;
  // Every form toolbar alive.
  std::vector<QOFrmToolBar*> toolbars;
  // Per-run state of other modules of the library (the XML output of the
  // utility procedures).
  ObjectRef utilities;
  ObjectRef qoocalendar;
  ObjectRef qoocalculator;
  ObjectRef qo_frmtbar;
  int help_topic = 0;
  bool echo = true;    // the run time's command echo
  bool escape = true;  // Esc interrupts running code
};

FormsState& forms_state();

class DialogService;
// The calendar and calculator outside any form (the common dialogs' QOCALC
// and QOCALENDAR): the active form's host's when there is one, else the one
// the toolkit installed (vt/qtforms installs its dialogs), else null.
DialogService* dialog_service();
void set_dialog_service(DialogService* service);

}  // namespace vt::forms

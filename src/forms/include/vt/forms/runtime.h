// The forms library's state of the current run (one per vt::Context): the
// run time's key bindings and their stack, the system menu bar and its
// stack, the active form, the dialog objects while they are open (the
// globals qoocalendar and qoocalculator), the form toolbar qo_frmtbar, the
// help topic, and the run-time switches that forms turn off (command echo,
// the Esc interrupt).
#pragma once

#include <memory>
#include <string>

#include "vt/forms/keys.h"
#include "vt/forms/menu.h"
#include "vt/value.h"

namespace vt::forms {

class QOForm;

class FormsState : public Object {
 public:
  std::string class_name() const override { return "QOFormsState"; }

  KeyBindings keys;
  SystemMenu menu;
  // The active form (the host sets it when a form's window becomes active).
  QOForm* active_form = nullptr;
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

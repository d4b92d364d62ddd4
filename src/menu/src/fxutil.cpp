/*
 * Builds the developer pad on the system menu and starts the tools behind its bars. A tool's name
 * is looked up when its bar is chosen, not when the menu is built, so a later change of the
 * variable takes effect without rebuilding the menu.
 */
#include "vt/menu/fxutil.h"

#include <string>

#include "vt/context.h"
#include "vt/forms/programs.h"
#include "vt/forms/runtime.h"
#include "vt/latin1.h"
#include "vt/messages/messages.h"

namespace vt::menu {

namespace {

// Runs the developer tool program whose name the public variable holds.
void run_tool(const char* variable) {
  auto v = rt().get_var(variable);
  // A missing variable, one that is not text and a blank one all end up as an empty name, which
  // gets the message below.
  const std::string name = v && v->is_text() ? vt::alltrim(v->text()) : std::string();
  if (name.empty()) {
    qo_errmw(Value(std::string("No program is set in ") + variable + "."));
    return;
  }
  (void)forms::run_program(name);
}

forms::MenuBar bar(int n, const char* prompt, std::function<void()> action) {
  forms::MenuBar b;
  b.number = n;
  b.prompt = prompt;
  b.action = std::move(action);
  return b;
}

}  // namespace

void qofxutil(std::string_view kind) {
  // A side effect beyond the menu: the message language of the whole run time becomes English.
  rt().qo_msgl = "eng";
  forms::SystemMenu& m = forms::forms_state().menu;
  forms::SystemMenu::Batch batch(m);
  m.define_pad(kDeveloperPad, "\\<Qorvane", "ALT+Q");
  m.define_popup(kDeveloperPopup);
  m.pad_opens(kDeveloperPad, kDeveloperPopup);
  m.define_bar(kDeveloperPopup, bar(1, "\\<Build", [] { run_tool("qocmp"); }));
  m.define_bar(kDeveloperPopup, bar(2, "\\<Export", [] { run_tool("qoexp"); }));
  forms::MenuBar sep;
  sep.number = 3;
  sep.prompt = "\\-";
  sep.separator = true;
  sep.enabled = false;
  m.define_bar(kDeveloperPopup, std::move(sep));
  m.define_bar(kDeveloperPopup, bar(4, "\\<Default menu", [] { forms::forms_state().menu.set_default(); }));
  // Blanks and case do not count, so " Windows " also adds the fifth bar.
  if (vt::iequals(vt::alltrim(kind), "windows"))
    m.define_bar(kDeveloperPopup, bar(5, "DDE \\<Server", [] { run_tool("qoddesv"); }));
  m.set_on(true);
}

}  // namespace vt::menu

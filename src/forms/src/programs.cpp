/*
 * Keeps one process-wide registry of programs and runs an entry by its trimmed name, turning an
 * unknown name or a failed call into a message to the user and a false result.
 */
#include "vt/forms/programs.h"

#include "vt/latin1.h"
#include "vt/messages/messages.h"

namespace vt::forms {

HandlerRegistry& programs() {
  static HandlerRegistry r;
  return r;
}

std::string unknown_program_message(std::string_view name) {
  return "El programa \"" + vt::alltrim(name) + "\" no existe en esta aplicaci\xF3n.";
}

bool run_program(std::string_view name, Args args) {
  const std::string n = vt::alltrim(name);
  if (n.empty() || !programs().has(n)) {
    qo_errmw(Value(unknown_program_message(n)));
    return false;
  }
  auto r = programs().call(n, args);
  if (!r.ok()) {
    qo_errmw(Value(r.error().message));
    return false;
  }
  return true;
}

}  // namespace vt::forms

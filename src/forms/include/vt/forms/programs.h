// The registry of programs: the generated programs that a menu, a menu
// table or another program starts by name (the run time's DO <program>).
// A program is a handler (vt/registry.h) registered here under its name;
// names compare trimmed and without regard to letter case.  Nothing is
// run through a shell or evaluated as code: a name that is not registered
// is refused with a message.
//
//     programs().add("TCW50100", [](Args&) {
//       open_form(std::make_unique<CW50100>());
//       return Value();
//     });
//     run_program("tcw50100");
#pragma once

#include <string>
#include <string_view>

#include "vt/registry.h"

namespace vt::forms {

HandlerRegistry& programs();

// The message shown for a name that is not a registered program.
std::string unknown_program_message(std::string_view name);

// Runs the program; false (with the message shown) when the name is empty
// or not registered.
bool run_program(std::string_view name, Args args = {});

}  // namespace vt::forms

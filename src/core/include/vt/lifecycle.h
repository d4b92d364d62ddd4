// Orderly ends of the process.  Subsystems that hold something that must be
// closed when the program ends (local tables, the data-access library, open
// windows) register a hook here; the normal end and the abort path
// (qo_csabn) run the hooks, newest first, exactly once each.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vt {

// Registers (or replaces) the hook of that name.
void on_shutdown(std::string_view name, std::function<void()> hook);
void remove_shutdown_hook(std::string_view name);
// Runs the registered hooks, newest first, and forgets them.  Safe to call
// more than once (the second call finds nothing to run).
void run_shutdown_hooks();

// Ends the process with the given exit status: runs the hooks, then takes
// the installed user interface down (its windows go while their toolkit is
// still alive, before the static objects of the process are destroyed),
// flushes the standard streams and exits.  A non-zero status first forbids
// core dumps (forbid_core_dumps).
[[noreturn]] void end_process(int status);

// Forbids core files for the rest of the process (RLIMIT_CORE 0, not
// dumpable): a fatal end must never leave the process memory, passwords
// included, on disk.  Safe to call more than once.
void forbid_core_dumps();

}  // namespace vt

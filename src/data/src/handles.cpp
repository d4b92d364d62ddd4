// The library's state and the look-up of its handles and names.
#include "state.h"
#include "vt/latin1.h"

namespace vt::data::detail {

namespace {
Library g_library;  // nothing calls the library before main
}  // namespace

Library& lib() { return g_library; }

// A handle is an index into conns. A negative or too large one, or a call before initialisation,
// gives null with no failure recorded.
Connection* conn_or_null(Handle16 h) {
  auto& L = g_library;
  if (!L.initialized || h < 0 || static_cast<std::size_t>(h) >= L.conns.size()) return nullptr;
  return L.conns[static_cast<std::size_t>(h)].get();
}

// Records no failure either; find_named() adds that for callers that need a reason.
Connection* named_or_null(std::string_view name) {
  if (!g_library.initialized) return nullptr;
  for (auto& c : g_library.conns)
    if (c && iequals(c->name, name)) return c.get();
  return nullptr;
}

// On null, st holds the status of the failure just recorded; on success st stays as the caller set
// it.
Connection* find_conn(Handle16 h, Status16& st) {
  if (!g_library.initialized) {
    st = not_initialized();
    return nullptr;
  }
  Connection* c = conn_or_null(h);
  if (!c) st = fail_orphan("08003", "Invalid connection handle " + std::to_string(h));
  return c;
}

Connection* find_named(std::string_view name, Status16& st) {
  if (!g_library.initialized) {
    st = not_initialized();
    return nullptr;
  }
  Connection* c = named_or_null(name);
  if (!c) st = fail_orphan("08003", "No connection is declared with the name \"" + std::string(name) + "\"");
  return c;
}

// A hit returns before an error text is built; only a miss goes on to tell an uninitialised
// library from a bad handle.
Statement* find_stmt(Handle16 h, Status16& st) {
  auto& L = g_library;
  if (L.initialized && h >= 0 && static_cast<std::size_t>(h) < L.stmts.size()) [[likely]] {
    if (Statement* s = L.stmts[static_cast<std::size_t>(h)].get()) [[likely]]
      return s;
  }
  st = L.initialized ? fail_orphan("HY009", "Invalid statement handle " + std::to_string(h)) : not_initialized();
  return nullptr;
}

}  // namespace vt::data::detail

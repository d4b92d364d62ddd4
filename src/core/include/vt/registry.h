// The registry of named handlers.  Nothing in the application evaluates text
// as code: wherever generated programs or data name something to run (an
// error hook, a menu action, a command, an event, a program named in a
// table), the name is looked up here.  Generated code and the runtime's own
// modules register their handlers at start-up.  An unknown name is an error
// that the caller must show (see call()).
//
// Names are case-insensitive and trimmed, as the run time treats them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/status.h"
#include "vt/value.h"

namespace vt {

// Arguments by reference: a handler may write back into them (the run time's
// by-reference parameters).
using Args = std::vector<Value>;
using Handler = std::function<Value(Args&)>;

class HandlerRegistry {
 public:
  // Registers (or replaces) a handler.
  void add(std::string_view name, Handler h);
  bool remove(std::string_view name);
  bool has(std::string_view name) const;
  const Handler* find(std::string_view name) const;

  // Runs the named handler.  An unknown name gives an Error whose message is
  // "Unknown routine: <name>" for the caller to show.
  Result<Value> call(std::string_view name, Args& args) const;
  Result<Value> call(std::string_view name) const {
    Args none;
    return call(name, none);
  }

  std::vector<std::string> names() const;

 private:
  std::map<std::string, Handler> map_;
};

// The process registry.
HandlerRegistry& handlers();

inline constexpr int kErrUnknownHandler = 1;

// Handlers registered for the lifetime of the object: when it goes, every
// name it registered is removed again, or the handler that name had before
// is put back.  Tests use it so that a failed assertion, which leaves the
// test body early, never leaves a handler of a finished test behind.
//
//   ScopedHandlers h;
//   h.add("menu.abrir", [&](Args&) { ++opened; return Value(); });
class ScopedHandlers {
 public:
  explicit ScopedHandlers(HandlerRegistry& registry = handlers()) : registry_(registry) {}
  ScopedHandlers(std::string_view name, Handler h, HandlerRegistry& registry = handlers()) : registry_(registry) {
    add(name, std::move(h));
  }
  ~ScopedHandlers();
  ScopedHandlers(const ScopedHandlers&) = delete;
  ScopedHandlers& operator=(const ScopedHandlers&) = delete;

  // Registers (or replaces, until the scope ends) a handler.
  ScopedHandlers& add(std::string_view name, Handler h);
  // Takes a name into the scope without registering anything: whatever is
  // registered under it later (by code under test) is removed at the end,
  // and what it held before comes back.
  ScopedHandlers& watch(std::string_view name);

 private:
  HandlerRegistry& registry_;
  // Every name in the order taken, with what it held before.
  std::vector<std::pair<std::string, std::optional<Handler>>> saved_;
};

}  // namespace vt

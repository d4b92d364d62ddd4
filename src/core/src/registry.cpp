#include "vt/registry.h"

#include "vt/latin1.h"

namespace vt {
namespace {
std::string norm(std::string_view n) { return upper(alltrim(n)); }
}  // namespace

void HandlerRegistry::add(std::string_view name, Handler h) { map_[norm(name)] = std::move(h); }

bool HandlerRegistry::remove(std::string_view name) { return map_.erase(norm(name)) != 0; }

bool HandlerRegistry::has(std::string_view name) const { return map_.count(norm(name)) != 0; }

const Handler* HandlerRegistry::find(std::string_view name) const {
  auto it = map_.find(norm(name));
  return it == map_.end() ? nullptr : &it->second;
}

Result<Value> HandlerRegistry::call(std::string_view name, Args& args) const {
  const Handler* h = find(name);
  if (!h) return Error{kErrUnknownHandler, "Unknown routine: " + alltrim(name)};
  return (*h)(args);
}

std::vector<std::string> HandlerRegistry::names() const {
  std::vector<std::string> r;
  for (const auto& [k, v] : map_) r.push_back(k);
  return r;
}

ScopedHandlers& ScopedHandlers::watch(std::string_view name) {
  const Handler* before = registry_.find(name);
  saved_.emplace_back(std::string(name), before ? std::optional<Handler>(*before) : std::nullopt);
  return *this;
}

ScopedHandlers& ScopedHandlers::add(std::string_view name, Handler h) {
  watch(name);
  registry_.add(name, std::move(h));
  return *this;
}

ScopedHandlers::~ScopedHandlers() {
  // Backwards, so that a name taken twice ends with what it held first.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      registry_.add(it->first, std::move(*it->second));
    } else {
      registry_.remove(it->first);
    }
  }
}

HandlerRegistry& handlers() {
  static HandlerRegistry r;
  return r;
}

}  // namespace vt

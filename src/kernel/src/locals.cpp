#include "vt/kernel/locals.h"

#include <map>
#include <memory>

#include "vt/context.h"
#include "vt/kernel/files.h"
#include "vt/kernel/locale.h"
#include "vt/latin1.h"

namespace vt {
namespace {

// The local settings as given, by upper-case variable name.  They live in
// the context, so they end with it (a test's ContextScope starts with none).
struct LocalsState : Object {
  std::string class_name() const override { return "KelLocals"; }
  std::map<std::string, Value> raw;
};

std::map<std::string, Value>& raw_values() {
  Context& c = rt();
  auto st = std::dynamic_pointer_cast<LocalsState>(c.kernel_state);
  if (!st) {
    st = std::make_shared<LocalsState>();
    c.kernel_state = st;
  }
  return st->raw;
}

std::string var_name(std::string_view name) { return "KELINI" + upper(name); }

}  // namespace

void setLocals(std::string_view name, const Value& value) {
  if (alltrim(name).empty()) return;
  const std::string var = var_name(alltrim(name));
  (void)rt().set_var(var, value.is_text() ? Value(upper(value.text())) : value);
  raw_values()[var] = value;
}

Value getLocals(std::string_view name) {
  const auto v = rt().get_var(var_name(alltrim(name)));
  return v ? *v : Value("");
}

Value getLocalsRaw(std::string_view name) {
  const std::string var = var_name(alltrim(name));
  if (!rt().has_var(var)) return Value("");
  Value now = *rt().get_var(var);
  const auto& raw_of = raw_values();
  const auto it = raw_of.find(var);
  // Only while the variable still holds what setLocals stored from it.
  if (it != raw_of.end()) {
    const Value& raw = it->second;
    if (raw.is_text() ? now == Value(upper(raw.text())) : now == raw) return raw;
  }
  return now;
}

int parseLocals(std::string_view text) {
  int stored = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string name = alltrim(line.substr(0, eq));
    if (name.empty()) continue;
    setLocals(name, Value(alltrim(line.substr(eq + 1))));
    ++stored;
  }
  return stored;
}

int loadLocals(const std::string& path) {
  std::string text;
  if (!ReadStringfromFile(path, text)) return -1;
  return parseLocals(text);
}

void regionalSettings(std::string& decimal_mark, std::string& thousands) {
  if (!system_monetary_separators(decimal_mark, thousands)) {
    decimal_mark = ",";
    thousands = ".";
  }
}

}  // namespace vt

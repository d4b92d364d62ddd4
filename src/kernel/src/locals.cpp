#include "vt/kernel/locals.h"

#include <map>
#include <mutex>

#include "vt/context.h"
#include "vt/kernel/files.h"
#include "vt/kernel/locale.h"
#include "vt/latin1.h"

namespace vt {
namespace {

std::mutex g_mu;
// Raw values by upper-case name, per context (a test's ContextScope starts
// with none).
std::map<const Context*, std::map<std::string, Value>> g_raw;

std::string var_name(std::string_view name) { return "KELINI" + upper(name); }

}  // namespace

void setLocals(std::string_view name, const Value& value) {
  if (alltrim(name).empty()) return;
  const std::string var = var_name(alltrim(name));
  (void)rt().set_var(var, value.is_text() ? Value(upper(value.text())) : value);
  std::lock_guard lk(g_mu);
  g_raw[&rt()][var] = value;
}

Value getLocals(std::string_view name) {
  const auto v = rt().get_var(var_name(alltrim(name)));
  return v ? *v : Value("");
}

Value getLocalsRaw(std::string_view name) {
  const std::string var = var_name(alltrim(name));
  if (!rt().has_var(var)) return Value("");
  Value now = *rt().get_var(var);
  std::lock_guard lk(g_mu);
  const auto c = g_raw.find(&rt());
  if (c != g_raw.end()) {
    const auto it = c->second.find(var);
    // Only while the variable still holds what setLocals stored from it.
    if (it != c->second.end()) {
      const Value& raw = it->second;
      if (raw.is_text() ? now == Value(upper(raw.text())) : now == raw) return raw;
    }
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

// Texts cut to what a spreadsheet cell holds, reported once per export.
#include <algorithm>
#include <string>

#include "internal.h"
#include "vt/log.h"

namespace vt::xp::detail {
namespace {

thread_local CellTextCuts* g_active = nullptr;

}  // namespace

CellTextCuts::CellTextCuts() : outer_(g_active) { g_active = this; }

CellTextCuts::~CellTextCuts() {
  g_active = outer_;
  if (cut_ == 0) return;
  std::string names;
  for (const auto& f : fields_) names += (names.empty() ? "" : ", ") + f;
  log::warn("export: " + std::to_string(cut_) + (cut_ == 1 ? " text" : " texts") + " longer than " +
            std::to_string(kMaxCellText) + " characters (the longest " + std::to_string(longest_) +
            ") cut to fit a cell; field" + (fields_.size() == 1 ? " " : "s ") + names);
}

std::string fit_cell(std::string text, std::string_view field) {
  if (text.size() <= kMaxCellText) return text;
  if (CellTextCuts* c = g_active) {
    ++c->cut_;
    c->longest_ = std::max(c->longest_, text.size());
    const std::string name = log::quote(field);
    bool known = false;
    for (const auto& f : c->fields_) known = known || f == name;
    if (!known) c->fields_.push_back(name);
  } else {
    log::warn("export: a text of " + std::to_string(text.size()) + " characters in the field " + log::quote(field) +
              " cut to the " + std::to_string(kMaxCellText) + " a cell holds");
  }
  text.resize(kMaxCellText);
  return text;
}

}  // namespace vt::xp::detail

// The main menu's tree built from arbitrary menu-table records (one line
// per record, "group|type|title|member", as a table file may hold them):
// groups that hold themselves, chains back to a group being built, repeats
// and empty members must end, and build every option once under a known
// parent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "vt/menu/vmenu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<vt::menu::MenuRecord> table;
  std::size_t at = 0;
  while (at <= text.size() && table.size() < 400) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    vt::menu::MenuRecord r;
    std::string* fields[] = {&r.qo_gr_name, &r.qo_gr_type, &r.qo_title, &r.qo_gr_mmbr};
    std::size_t from = 0;
    for (int i = 0; i < 4; ++i) {
      const std::size_t bar = line.find('|', from);
      *fields[i] = line.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    table.push_back(r);
    at = end + 1;
  }
  vt::menu::QOMainForm form("MAINMENU", "fuzz");
  form.AddItem1("_MAIN", table, 1);
  std::set<std::string> keys;
  for (const auto& n : form.tree().nodes()) {
    if (!keys.insert(n.key).second) std::abort();                        // a node built twice
    if (!n.parent.empty() && !form.tree().node(n.parent)) std::abort();  // under a parent that is not there
  }
  return 0;
}

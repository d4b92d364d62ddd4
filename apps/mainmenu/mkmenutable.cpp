// mkmenutable: writes a menu-definition table from its text description.
//
//   mkmenutable <menu.txt> <out.DBM>
//
// Each line of the text (UTF-8; blank lines and lines starting with "#"
// are skipped) is one record "group|type|title|member"; the table holds the
// fields qo_gr_name C(10), qo_gr_type C(2), qo_title C(40), qo_gr_mmbr C(10)
// in Latin-1.  A line with another number of fields, text that is not
// UTF-8 or Latin-1 cannot hold, or a value longer than its field is an
// error: nothing is written and the status is 1.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "vt/cli.h"
#include "vt/latin1.h"
#include "vt/localtable/dbf.h"
#include "vt/localtable/table.h"

int main(int argc, char** argv) {
  std::vector<std::string> files;
  vt::cli::CommandLine cl("mkmenutable", "Writes a menu-definition table (.DBM) from its text description.");
  cl.positional("FILES", "the text description, then the table to write", 2, files);
  if (auto status = cl.parse(argc, argv)) return *status;
  if (files.size() != 2) {
    std::fprintf(stderr, "mkmenutable: a text description and a table name are needed (see --help)\n");
    return vt::cli::kUsageError;
  }
  std::ifstream in(files[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mkmenutable: cannot read %s\n", files[0].c_str());
    return 1;
  }
  const int widths[4] = {10, 2, 40, 10};
  vt::lt::Structure st;
  for (const auto& [name, w] :
       {std::pair<const char*, int>{"qo_gr_name", 10}, {"qo_gr_type", 2}, {"qo_title", 40}, {"qo_gr_mmbr", 10}})
    st.push_back(vt::lt::make_field(name, 'C', w).value());
  vt::lt::Session s(vt::lt::StorageKind::Memory);
  auto c = s.create("menu", st);
  if (!c.ok()) {
    std::fprintf(stderr, "mkmenutable: %s\n", c.error().message.c_str());
    return 1;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (vt::alltrim(line).empty() || line[0] == '#') continue;
    auto text = vt::utf8_to_latin1(line);
    if (!text) {
      std::fprintf(stderr, "mkmenutable: %s:%d: not UTF-8 text that Latin-1 can hold\n", files[0].c_str(), number);
      return 1;
    }
    std::vector<vt::Value> values;
    std::string::size_type start = 0;
    while (true) {
      const auto bar = text->find('|', start);
      values.emplace_back(text->substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    if (values.size() != 4) {
      std::fprintf(stderr, "mkmenutable: %s:%d: 4 fields are needed, found %zu\n", files[0].c_str(), number,
                   values.size());
      return 1;
    }
    for (int i = 0; i < 4; ++i)
      if (values[static_cast<std::size_t>(i)].text().size() > static_cast<std::size_t>(widths[i])) {
        std::fprintf(stderr, "mkmenutable: %s:%d: field %d is longer than %d characters\n", files[0].c_str(), number,
                     i + 1, widths[i]);
        return 1;
      }
    if (auto r = c.value()->append(values); !r) {
      std::fprintf(stderr, "mkmenutable: %s:%d: %s\n", files[0].c_str(), number, r.error().message.c_str());
      return 1;
    }
  }
  if (auto r = vt::lt::write_dbf(*c.value(), files[1]); !r) {
    std::fprintf(stderr, "mkmenutable: %s\n", r.error().message.c_str());
    return 1;
  }
  return 0;
}

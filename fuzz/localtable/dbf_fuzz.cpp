// The table-file reader on arbitrary bytes: the first byte chooses how much
// of the input is the memo file.  It must refuse or read, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vt/localtable/dbf.h"
#include "vt/localtable/expr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = all.size() * data[0] / 255;
  auto rd = vt::lt::DbfReader::open(std::string(all.substr(0, split == 0 ? all.size() : split)),
                                    std::string(split == 0 ? std::string_view() : all.substr(split)));
  if (!rd) return 0;
  std::vector<vt::Value> row;
  bool deleted = false;
  for (int i = 0; i < 100000; ++i) {
    auto more = rd->next(row, deleted);
    if (!more || !*more) break;
  }
  return 0;
}

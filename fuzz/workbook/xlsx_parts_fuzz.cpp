// The XML parts of an .xlsx package, fuzzed as text (see parts_package.h)
// and read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "parts_package.h"
#include "vt/workbook/xlsx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string package = fuzzpkg::package_of(data, size);
  if (package.empty()) return 0;
  vt::wb::Workbook wb;
  vt::wb::ReadOptions opt;
  opt.max_cells = 200000;
  if (vt::wb::read_xlsx_bytes(package, wb, opt) == vt::wb::Status::Ok && wb.sheet_count() == 0) __builtin_trap();
  return 0;
}

// The row-by-row sheet reader over the XML parts of a fuzz input (see
// parts_package.h): the fast scanner, reading the part in small pieces
// (their size from the first byte), must give exactly what the general
// scanner gives: the same rows and cells, the same texts outside Latin-1
// and the same status.  Rows come in ascending order and hold cells.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "parts_package.h"
#include "vt/tempdir.h"
#include "vt/workbook/sheet_reader.h"

namespace {

struct Read {
  vt::wb::Status open = vt::wb::Status::Ok, end = vt::wb::Status::Ok;
  std::vector<vt::wb::SheetReader::Row> rows;
  std::size_t lossy = 0;
};

Read read(const std::string& path, bool general, std::size_t piece) {
  Read r;
  vt::wb::SheetReader rd;
  rd.use_general_scanner(general);
  rd.set_piece_size(piece);
  r.open = rd.open(path);
  vt::wb::SheetReader::Row row;
  int last = 0;
  while (rd.next(row)) {
    if (row.number <= last || row.cells.empty()) __builtin_trap();
    last = row.number;
    r.rows.push_back(row);
  }
  r.end = rd.status();
  r.lossy = rd.lossy_texts();
  return r;
}

bool same(const vt::wb::SheetReader::Row& a, const vt::wb::SheetReader::Row& b) {
  if (a.number != b.number || a.cells.size() != b.cells.size()) return false;
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    const auto& x = a.cells[i];
    const auto& y = b.cells[i];
    if (x.col != y.col || x.date != y.date || x.formula != y.formula || !(x.value == y.value)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string package = fuzzpkg::package_of(data + 1, size - 1);
  if (package.empty()) return 0;
  static const std::string path = vt::private_temp_dir().value() + "/fuzz-rows.xlsx";
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(package.data(), std::streamsize(package.size()));
  }
  const Read fast = read(path, false, piece), general = read(path, true, 1u << 18);
  if (fast.open != general.open || fast.end != general.end || fast.lossy != general.lossy ||
      fast.rows.size() != general.rows.size())
    __builtin_trap();
  for (std::size_t i = 0; i < fast.rows.size(); ++i)
    if (!same(fast.rows[i], general.rows[i])) __builtin_trap();
  return 0;
}

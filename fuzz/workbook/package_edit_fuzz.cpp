// The package editor over the XML parts of a fuzz input (see
// parts_package.h): open, read, edit and save; a package that was edited
// and saved must open again.  The row-by-row sheet reader reads it too.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "parts_package.h"
#include "vt/tempdir.h"
#include "vt/workbook/package_editor.h"
#include "vt/workbook/sheet_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vt::wb;
  const std::string package = fuzzpkg::package_of(data, size);
  if (package.empty()) return 0;
  static const std::string dir = vt::private_temp_dir().value();
  const std::string in = dir + "/fuzz-in.xlsx", out = dir + "/fuzz-out.xlsx";
  {
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f.write(package.data(), std::streamsize(package.size()));
  }
  {
    // The row-by-row reader over the same package: rows in ascending order.
    SheetReader rd;
    if (rd.open(in) == Status::Ok) {
      SheetReader::Row row;
      int last = 0;
      while (rd.next(row)) {
        if (row.number <= last || row.cells.empty()) __builtin_trap();
        last = row.number;
      }
    }
  }
  PackageEditor ed;
  if (ed.open(in) != Status::Ok) return 0;
  CellInfo c;
  for (int r = 1; r <= 3; ++r)
    for (int col = 1; col <= 3; ++col) (void)ed.cell(0, r, col, &c);
  FontChange f;
  f.bold = true;
  f.name = "Arial";
  bool edited = ed.set_cell(0, 1, 1, CellValue::of_text("=x")) == Status::Ok;
  edited &= ed.set_cell(0, 2, 2, CellValue::of(45000), ValueKind::Date) == Status::Ok;
  (void)ed.set_font(0, 1, 2, f);
  (void)ed.rename_sheet(0, "Nueva");
  (void)ed.fit_columns(0, 1, 3);
  if (edited && ed.save_as(out) == Status::Ok) {
    PackageEditor again;
    if (again.open(out) != Status::Ok) __builtin_trap();
  }
  ::unlink(out.c_str());
  return 0;
}

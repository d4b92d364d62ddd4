// fromexcel over a text file of the Windows code page (the reader taken for
// anything that is neither a zip nor a compound document): any bytes give a
// cursor or a refusal, never a crash.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "vt/export/export.h"
#include "vt/office/fromexcel.h"
#include "vt/tempdir.h"
#include "vt/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vt::ui::UiScope quiet(std::make_unique<vt::ui::ScriptedUi>());
  static const std::string file = vt::private_temp_dir().value() + "/fuzz-import.txt";
  if (size > 0 && (data[0] == 'P' || data[0] == 0xD0)) return 0;  // the other readers
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  auto r = vt::office::fromexcel(vt::Value(file));
  if (r && r->records < 1) __builtin_trap();  // a cursor holds at least the row that ended the import
  (void)vt::xp::xuse();
  return 0;
}

// Answers of the tax authority loaded into catalogue types: reading any
// bytes must never crash; a document read must write and read back to the
// same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vt/cfe/catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* kinds[] = {"dgiACKSobredefType", "dgiACKCFEdefType", "dgi_CFEDefType",
                                "dgi_EnvioCFE",       "ReporteDefType",   "dgi_SignatureType"};
  if (size == 0) return 0;
  auto o = vt::cfe::create(kinds[data[0] % 6]);
  if (!o) __builtin_trap();
  vt::sdt::ReadStatus st = o->read_bytes(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!st.ok()) return 0;
  const std::string first = o->toXml().latin1();
  auto again = o->New();
  if (!again->read_bytes(o->toXml().utf8().bytes()).ok()) __builtin_trap();
  // Reading appends list items and keeps unread members: a fresh object read
  // from the written text writes the same text.
  if (again->toXml().latin1() != first) __builtin_trap();
  return 0;
}

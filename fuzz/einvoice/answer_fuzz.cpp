// Service answers and documents to sign are outside input: reading an
// answer's element, canonicalizing and cleaning must never crash, and what
// they give must keep its promises.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vt/einvoice/c14n.h"
#include "vt/einvoice/signingtext.h"
#include "vt/einvoice/xcrypto.h"
#include "vt/latin1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto t = vt::einvoice::first_element_text(in, "xmlData")) {
    if (!vt::is_valid_utf8(*t)) __builtin_trap();
  }
  // Text trusted as canonical must be exactly what the canonicalizer makes of it.
  if (vt::einvoice::plainly_canonical(in)) {
    auto c = vt::einvoice::canonicalize(in, vt::einvoice::C14n::Inclusive);
    if (!c || *c != in) __builtin_trap();
  }
  for (auto mode : {vt::einvoice::C14n::Inclusive, vt::einvoice::C14n::Exclusive}) {
    auto c = vt::einvoice::canonicalize(in, mode);
    if (!c) continue;
    // Canonical XML is a fixed point.
    auto again = vt::einvoice::canonicalize(*c, mode);
    if (!again || *again != *c) __builtin_trap();
  }
  // The cleaned text of signing holds nothing the cleaning removes from values.
  const std::string cleaned = vt::einvoice::clean_for_signing(in);
  for (char ch : cleaned) {
    const auto u = static_cast<unsigned char>(ch);
    if (u >= 128 || ch == '\t' || ch == '\r') __builtin_trap();
  }
  (void)vt::einvoice::xml_unescape_latin1(in);
  return 0;
}

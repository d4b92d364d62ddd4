// Received XML documents: the reader must never crash, never expand an
// entity, and whatever it accepts must be a tree within the shape limits
// whose every element can be written again, and whose text, written back
// with the writer, reads again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vt/xml/dom.h"
#include "vt/xml/shape.h"
#include "vt/xml/text.h"
#include "vt/xml/writer.h"

namespace {
void copy(vt::xml::Element e, vt::xml::XmlWriter& w, int depth) {
  // Whatever was accepted is within the shape limits and has names that the
  // writer can write again.
  if (depth >= vt::xml::ShapeLimits{}.max_depth) __builtin_trap();
  if (w.write_start_element(e.local_name()) != 0) __builtin_trap();
  if (auto v = e.attribute("version")) (void)w.write_attribute("version", *v);
  if (!e.has_children()) (void)w.write_text(e.text());
  for (vt::xml::Element c : e.children()) copy(c, w, depth + 1);
  (void)w.write_end_element();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vt::xml::Document d;
  vt::xml::LoadStatus st = d.parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!st.ok()) {
    if (!d.empty()) __builtin_trap();
    return 0;
  }
  // Entities are never expanded: the text can never be larger than the input.
  if (d.root().text().size() > size) __builtin_trap();
  vt::xml::XmlWriter w;
  (void)w.open_to_string();
  copy(d.root(), w, 0);
  (void)w.close();
  vt::xml::Document again;
  std::string text = w.resulting_string();
  vt::xml::XmlText latin1(text);
  if (!again.parse(latin1.utf8().bytes()).ok()) __builtin_trap();
  return 0;
}

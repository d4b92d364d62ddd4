// xl/sharedStrings.xml.
#include "parts.h"

namespace vt::wb::detail {

std::string shared_strings_xml(const SharedStrings& sst) {
  std::string x = kXmlDecl;
  x += "<sst xmlns=\"";
  x += kNsMain;
  x += "\" count=\"" + std::to_string(sst.references()) + "\" uniqueCount=\"" + std::to_string(sst.in_order().size()) +
       "\">";
  for (const std::string* s : sst.in_order()) {
    x += needs_preserve(*s) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    put_text(x, *s);
    x += "</t></si>";
  }
  x += "</sst>";
  return x;
}

}  // namespace vt::wb::detail

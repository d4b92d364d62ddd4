// xl/commentsN.xml and the drawing (xl/drawings/vmlDrawingN.vml) that
// spreadsheet programs need to show the notes.
#include <algorithm>

#include "parts.h"

namespace vt::wb::detail {

std::string comments_xml(const Worksheet& ws) {
  std::vector<std::string> authors;
  for (const Comment& c : ws.comments())
    if (std::find(authors.begin(), authors.end(), c.author) == authors.end()) authors.push_back(c.author);
  std::string x = kXmlDecl;
  x += "<comments xmlns=\"";
  x += kNsMain;
  x += "\"><authors>";
  for (const std::string& a : authors) {
    x += "<author>";
    put_text(x, a);
    x += "</author>";
  }
  x += "</authors><commentList>";
  for (const Comment& c : ws.comments()) {
    auto ai = std::find(authors.begin(), authors.end(), c.author) - authors.begin();
    x += "<comment ref=\"" + cell_ref(c.row, c.col) + "\" authorId=\"" + std::to_string(ai) + "\"><text>";
    x += needs_preserve(c.text) ? "<t xml:space=\"preserve\">" : "<t>";
    put_text(x, c.text);
    x += "</t></text></comment>";
  }
  x += "</commentList></comments>";
  return x;
}

std::string comments_vml(const Worksheet& ws) {
  std::string x =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
      "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout>"
      "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\">"
      "<v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>";
  int n = 1025;
  for (const Comment& c : ws.comments()) {
    x += "<v:shape id=\"_x0000_s" + std::to_string(n++) +
         "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:108pt;"
         "height:59.25pt;z-index:1;visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\">"
         "<v:fill color2=\"#ffffe1\"/><v:shadow on=\"t\" color=\"black\" obscured=\"t\"/>"
         "<v:path o:connecttype=\"none\"/><v:textbox style=\"mso-direction-alt:auto\"><div style=\"text-align:left\"/>"
         "</v:textbox><x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/>"
         "<x:Anchor>" +
         std::to_string(c.col) + ", 15, " + std::to_string(std::max(0, c.row - 2)) + ", 2, " +
         std::to_string(c.col + 2) + ", 15, " + std::to_string(c.row + 3) +
         ", 16</x:Anchor>"
         "<x:AutoFill>False</x:AutoFill><x:Row>" +
         std::to_string(c.row - 1) + "</x:Row><x:Column>" + std::to_string(c.col - 1) +
         "</x:Column></x:ClientData></v:shape>";
  }
  x += "</xml>";
  return x;
}

}  // namespace vt::wb::detail

// The XML output procedures of generated programs: one XML file written as
// a stream of calls, over the project's XML writer (vt/xml/writer.h).
//
//     XmlStart("pedido.xml");
//     XmlBeginElement("pedido");
//     XmlAtt("numero", "17");
//     XmlValue("cliente", "Pérez & hijos");     // escaped
//     XmlEndElement();
//     XmlEnd();                                 // the file is written here
//
// The state is the run's: the writer qo_xmlwrt (made by the first
// XmlStart), the flag qo_xmloutputstarted and the count qo_xmllevel of
// elements begun and not ended.  Every procedure answers 0 on success, 1
// when no output was started, 2 when no element is open (checked first) or
// when the writer refused the call (a name that is not an XML name, a text
// with characters XML cannot hold, an attribute after content, a file that
// could not be written).  A refused call changes no level.
//
// XmlRaw writes exactly as XmlText does: its text is escaped, so data can
// never add markup of its own.  XmlStart starts counting elements from 0;
// XmlEnd closes the elements left open and answers 2 when the file could
// not be saved (the file is then left as it was: nothing half-written).
#pragma once

#include <string_view>

namespace vt::xml {
class XmlWriter;
}

namespace vt::forms {

[[nodiscard]] int XmlStart(std::string_view file);
[[nodiscard]] int XmlEnd();
[[nodiscard]] int XmlBeginElement(std::string_view name);
[[nodiscard]] int XmlEndElement();
[[nodiscard]] int XmlValue(std::string_view name, std::string_view value);
[[nodiscard]] int XmlValue(std::string_view name, double value);
[[nodiscard]] int XmlText(std::string_view text);
[[nodiscard]] int XmlRaw(std::string_view text);
[[nodiscard]] int XmlAtt(std::string_view name, std::string_view value);

// The run's state, for callers that look at it.
bool qo_xmloutputstarted();
int qo_xmllevel();
// The writer (null before the first XmlStart).
xml::XmlWriter* qo_xmlwrt();

}  // namespace vt::forms

// Small procedures that generated programs and other runtime modules call:
// file tests, a pause, text replacement, handing an XML request to a web
// client, and the release of the last report window.  (The XML output
// procedures are in vt/forms/xmlout.h, registry access in vt/forms/winreg.h;
// Hex, GetBaseFromNumber, QoGetLocation and the SOAP error getters
// GetSoapErr / GetSoapErrMsg belong to the services library,
// vt/services/numbase.h and vt/services/location.h.)
#pragma once

#include <string>
#include <string_view>

namespace vt::xml {
class XmlWriter;
}

namespace vt::forms {

// 1 when the file exists (a file, not a folder), else 0.
int QOFileExist(std::string_view file);
// 1 only once an existing file (or a link) was removed; 0 for a folder, a
// missing file or a removal the system refused.
int QODeleteFile(std::string_view file);
// Waits the seconds on the steady clock while the user interface goes on
// handling its events.  Nothing for 0, a negative or a non-number.
void Sleep(double seconds);
// The source with every occurrence of `find` replaced; the source itself
// when `find` is empty.
std::string StrReplace(std::string_view source, std::string_view find, std::string_view replacement);

// What LoadAndCloseXML hands the XML to: a web request being built.
class WebRequestClient {
 public:
  virtual ~WebRequestClient() = default;
  virtual void addstring(std::string_view text) = 0;
};
// Closes the writer (a memory one) and adds what it wrote to the client's
// request.  0 when added; the writer's error code when it could not close,
// and then nothing is added.
[[nodiscard]] int LoadAndCloseXML(WebRequestClient& client, xml::XmlWriter& writer);

// A report window closed: the status line's message goes; when no form is
// left open, the application ends once the event loop is idle and the
// status line is released.
void ReleaseReport();

}  // namespace vt::forms

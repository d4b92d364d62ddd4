// The developer menu (qofxutil): the pad "QOUTILS" ("Qorvane", Alt+Q) on
// the system menu bar with the bars "Build", "Export", a separator, one
// that brings the default system menu back and, for the kind "windows",
// "DDE Server".  Build, Export and DDE Server run the developer tool
// programs named by the public variables qocmp, qoexp and qoddesv, through
// the registry of programs; a name that is not registered is refused with
// a message.
#pragma once

#include <string_view>

namespace vt::menu {

inline constexpr const char* kDeveloperPad = "QOUTILS";
inline constexpr const char* kDeveloperPopup = "QOUTILSPOP";

void qofxutil(std::string_view kind);

}  // namespace vt::menu

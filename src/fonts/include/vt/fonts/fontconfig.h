// The fonts of the programs, through fontconfig, without any toolkit: the
// terminal programs and the PDF back end see the same fonts as the Qt
// windows.
//
// The programs name the fonts of the desktop they were written for ("MS Sans
// Serif", "Courier New"...); the project's alias file makes those names
// resolve to free fonts of the same kind.  The file is the setting
// "ui.fontconfig", or the one installed beside the program
// (../share/veltrana/fontconfig/60-veltrana-fonts.conf), or the installed or
// source-tree copy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt::fonts {

// Loads the alias file into the process's fontconfig configuration, once;
// call before the first font is resolved.  False when none could be loaded.
bool load_font_aliases();

// The family that a font name really gives: the name itself when such a
// font is installed, or the family that a strong binding of it (an alias
// that stands for the name, the project's or the system's) resolves to.
// nullopt when fontconfig would only fall back to some default font: the
// font counts as not installed.  Names compare without regard to case.
std::optional<std::string> resolve_family(std::string_view family);

}  // namespace vt::fonts

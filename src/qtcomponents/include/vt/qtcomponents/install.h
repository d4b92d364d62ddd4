// Puts the Qt host of the components in place, once the QApplication
// exists: the progress window for the progress bars made from now on, the
// browse window and the print-format editor, the keystroke timer's timers
// and typist, the screen's pixels per inch for twips, and the pictures of
// the shared icon list for the forms' list boxes.
#pragma once

namespace vt::qtcomponents {

void install_views();

}  // namespace vt::qtcomponents

// The routines through which the runtime talks to the user outside forms.
//
//   qo_msgw   a line of text in the status line, or in the classic message
//             window while one is up;
//   qo_errmw  a blocking message box;
//   qo_rmsgw  a line in the message window or the reorganisation window;
//   qoauxwin  opens ("SET") or closes the wait window and its message line;
//   qo_bordw  the bevelled border of such windows.
//
// The run-time error trap qo_errw is in vt/messages/errtrap.h.  Everything
// reaches the screen through the installed user interface (vt/ui.h).
#pragma once

#include <string>
#include <string_view>

#include "vt/messages/dates.h"
#include "vt/messages/namedwindows.h"
#include "vt/messages/statusline.h"
#include "vt/ui.h"
#include "vt/value.h"

namespace vt {

// The text of a message value: a text as it is; a date or datetime in the
// run time's current date format; a number right-aligned in 10 characters
// with 2 decimals (5 -> "      5.00"); a logical ".T."/".F."; null "".
std::string message_text(const Value& message);

// Shows the message (converted, trailing blanks dropped) in the status line
// qotb, creating it when missing and showing it when hidden (unless the text
// is empty: an empty text clears the panel and leaves a hidden bar hidden).
// While the wait window or the message window is in front, or the
// reorganisation window exists, the text goes to qo_rmsgw instead.
void qo_msgw(const Value& message);

// A modal message box with the converted text, an exclamation icon and an OK
// button, titled with the current output window's title.  Returns when the
// user closes it.
void qo_errmw(const Value& message);

// Writes the text into the reorganisation window's `output` list when it
// exists; otherwise into the message window _WMSG, which is (re)defined one
// row high and the text's length plus 4 wide, centred on the middle row of
// the main window less 1, unless it sits inside the wait window.
void qo_rmsgw(std::string_view text);

// "SET" (in any letter case, blanks around ignored) opens the wait window
// _WWAIT (5 rows by 50 columns, MS Sans Serif 8 bold, black on light grey,
// a 3D border) with its message line _WMSG (1 by 43, black on white);
// anything else closes both.
void qoauxwin(std::string_view what = "");

// A colour argument of qo_bordw: "RGB(r,g,b)" or "RGB(r,g,b,r2,g2,b2)" (the
// second colour being the background), or a number r + 256 g + 65536 b.
// Answers false for anything else.
bool parse_colour(const Value& colour, ui::Rgb& foreground, ui::Rgb& background);

// What qo_bordw draws for the area (top, left, height, width) in window units,
// one pixel being 1/qosx of a column and 1/qosy of a row:
//   "3D": eight one-pixel lines in white, dark grey, light grey and black,
//         as a raised (filled) or sunken-edge (not filled) bevel;
//   "single": four lines in the given colour and pen width (at most 6);
//   any other type: only the fill.
// With `fill`, the area and a two-pixel margin is first filled with the
// colour (its background when it carries two).
ui::Drawing border_drawing(double top, double left, double height, double width, const Value& colour, bool fill,
                           std::string_view type, int pen);

// Draws that border on the current output window.
void qo_bordw(double top, double left, double height, double width, const Value& colour, bool fill,
              std::string_view type, int pen = 1);

// Registers qo_msgw, qo_errmw, qo_rmsgw, qoauxwin, qo_bordw and qo_errw in the
// named-handler registry, so that generated programs and tables can name them.
void register_message_handlers();

}  // namespace vt

// The common dialogs of generated programs, behind one calling convention:
// the chosen value comes back in the first argument (by reference), and the
// status, 1 when the user chose something (or the copy succeeded) and 0
// when they cancelled (or it failed), is stored in the last argument and
// returned too.  A dialog's status is 0 exactly when the value it hands back
// is empty text.  Every text argument that is not text counts as empty text.
//
// The dialogs are those of the installed user interface (vt/ui.h: Qt's
// dialogs, scripted ones in tests; the terminal has none and answers
// cancelled); the calculator and the calendar are the forms library's
// (vt/forms/calendar.h), shown by the active form's host or the one the
// toolkit installed (vt::forms::dialog_service()).
//
// Colours are numbers R + 256 G + 65536 B; a cancelled colour dialog hands
// back -1 (no colour).  The eight-character names (QOCALCULATE, QOCALEND,
// QOCOPYFI, QOSELCOL, QONEWFIL, QOSELFIL, QOSELFON, QOSELPIC) are the same
// procedures.
#pragma once

#include <string>

#include "vt/value.h"

namespace vt::dialogs {

// The calculator, starting at the value (0 when not a number).
int QOCALC(Value& value, Value& status);
// The calendar at (top, left) on the date; afterwards the date is the
// dialog's qoselecteddate and the status its qocalendarerror (1 picked,
// 0 cancelled).
int QOCALENDAR(Value& date, const Value& top, const Value& left, Value& status);
// Copies a file, whole or not at all: the copy is written beside the target
// and renamed into place.  A target that is an existing folder receives the
// file under its own name.
int QOCOPYFILE(const Value& source, const Value& target, Value& status);
int QOSELCOLOR(Value& colour, const Value& default_colour, Value& status);
// A file to create: the file dialog with the extensions and caption.
int QONEWFILE(Value& file, const Value& folder, const Value& default_name, const Value& extensions,
              const Value& caption, Value& status);
int QOSELDIR(Value& folder, const Value& default_folder, const Value& caption, Value& status);
inline int QOSELDIR(Value& folder, Value& status) { return QOSELDIR(folder, Value(), Value(), status); }
// An existing file: the extensions are the run time's type list (see
// vt::ui::FileRequest::filters), matched in either letter case.
int QOSELFILE(Value& file, const Value& folder, const Value& extensions, const Value& caption,
              const Value& button_caption, const Value& button_type, Value& status);
// The font dialog, starting at the font given (the main window's font when
// no name is given).  The dialog's answer is "name,size,style" (style N, B, I
// or BI); each part is handed back only into an argument passed as text.
int QOSELFONT(Value& name, Value& size, Value& style, Value& status);
// A picture file, with a preview.
int QOSELPICT(Value& file, const Value& folder, const Value& extensions, const Value& caption,
              const Value& button_caption, Value& status);
// The printer dialog over the print scheduler's destinations (CUPS); the
// current printer (or the scheduler's default) is selected at first.
int QOSELPRN(Value& printer, Value& status);

inline int QOCALCULATE(Value& value, Value& status) { return QOCALC(value, status); }
inline int QOCALEND(Value& date, const Value& top, const Value& left, Value& status) {
  return QOCALENDAR(date, top, left, status);
}
inline int QOCOPYFI(const Value& source, const Value& target, Value& status) {
  return QOCOPYFILE(source, target, status);
}
inline int QOSELCOL(Value& colour, const Value& default_colour, Value& status) {
  return QOSELCOLOR(colour, default_colour, status);
}
inline int QONEWFIL(Value& file, const Value& folder, const Value& default_name, const Value& extensions,
                    const Value& caption, Value& status) {
  return QONEWFILE(file, folder, default_name, extensions, caption, status);
}
inline int QOSELFIL(Value& file, const Value& folder, const Value& extensions, const Value& caption,
                    const Value& button_caption, const Value& button_type, Value& status) {
  return QOSELFILE(file, folder, extensions, caption, button_caption, button_type, status);
}
inline int QOSELFON(Value& name, Value& size, Value& style, Value& status) {
  return QOSELFONT(name, size, style, status);
}
inline int QOSELPIC(Value& file, const Value& folder, const Value& extensions, const Value& caption,
                    const Value& button_caption, Value& status) {
  return QOSELPICT(file, folder, extensions, caption, button_caption, status);
}

// Colour numbers of the run time.
inline long long colour_number(int r, int g, int b) { return r + 256LL * g + 65536LL * b; }

}  // namespace vt::dialogs

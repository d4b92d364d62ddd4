// The grid export: a grid becomes the work cursor micursor, the export
// panel asks for a file and a format (or the caller gives the format), and
// xexport writes the file (vt/export/export.h).  The grid's shortcut menu
// (gridmenu) offers it.
#pragma once

#include <string>
#include <string_view>

#include "vt/export/fieldnames.h"
#include "vt/status.h"

namespace vt::forms {
class CQoSubFile;
}

namespace vt::exportpanel {

// A valid field name from a caption (vt/export/fieldnames.h).
using xp::xvalatt;

// Exports a grid: the rows it shows, in their order, one field per column
// named by xvalatt of its header (xp::FieldNames: a repeated name gets
// "_2", "_3"..., a name longer than a field name may be is cut).
// `option` empty: the export panel asks for the file and the format (closed
// without confirming: nothing is exported); "PRN": the listing; "MSE": the
// formatted workbook; any format code of xexport.  The grid is the one
// given, else the first grid of the active form; none: nothing happens.
// A failure of the export is shown to the user and answered.
Outcome xSubfile(std::string_view option = {}, forms::CQoSubFile* grid = nullptr);

// The entries of the grid's shortcut menu.
inline constexpr const char* kGridMenuPrint = "Listar por impresora";
inline constexpr const char* kGridMenuExport = "Exportar a un archivo";
inline constexpr const char* kGridMenuExcel = "Abrir en Microsoft Excel";

// The shortcut menu of a grid at the mouse position: print, export to a
// file, open in Excel, each through xSubfile on that grid.
void gridmenu(forms::CQoSubFile& grid);

// Registers "gridmenu" (a grid header's right click calls it with the grid
// as its first argument) and "xSubfile" in the named-handler registry.
void register_grid_menu_handlers();

}  // namespace vt::exportpanel

// xl/workbook.xml: the sheets in order, the view, defined names (with the
// hidden filter-range names of sheets with an AutoFilter) and pivot caches.
#include "parts.h"
#include "vt/latin1.h"

namespace vt::wb::detail {

// The order of elements is fixed by the file format, so new ones must go in at their proper place.
// The ids in `info` are matched to sheets and pivot caches by index.
std::string workbook_xml(const Workbook& wb, const WorkbookPartInfo& info) {
  std::string x = kXmlDecl;
  x += "<workbook xmlns=\"";
  x += kNsMain;
  x += "\" xmlns:r=\"";
  x += kNsRel;
  x += "\"><workbookPr defaultThemeVersion=\"124226\"/>";
  x += "<bookViews><workbookView xWindow=\"0\" yWindow=\"0\" windowWidth=\"16000\" windowHeight=\"9000\"";
  // The first tab is active by default, so nothing is written for index 0.
  if (wb.active_sheet() > 0) x += " firstSheet=\"0\" activeTab=\"" + std::to_string(wb.active_sheet()) + "\"";
  x += "/></bookViews><sheets>";
  for (std::size_t i = 0; i < wb.sheet_count(); ++i) {
    x += "<sheet name=\"";
    put_text(x, wb.sheet(i).name(), true);
    x += "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + info.sheet_rel_ids[i] + "\"/>";
  }
  x += "</sheets>";
  std::string names;
  for (std::size_t i = 0; i < wb.sheet_count(); ++i) {
    const Worksheet& ws = wb.sheet(i);
    if (!ws.autofilter()) continue;
    // localSheetId is the sheet's position from 0, unlike sheetId above, which counts from 1.
    names += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" + std::to_string(i) + "\" hidden=\"1\">";
    put_text(names, sheet_range_ref(ws.name(), *ws.autofilter()));
    names += "</definedName>";
  }
  for (const DefinedName& n : wb.names()) {
    names += "<definedName name=\"";
    put_text(names, n.name, true);
    names += '"';
    if (!n.sheet.empty()) names += " localSheetId=\"" + std::to_string(wb.sheet_index(n.sheet)) + "\"";
    if (n.hidden) names += " hidden=\"1\"";
    names += '>';
    put_text(names, n.refers_to);
    names += "</definedName>";
  }
  // Names are collected first, so that no empty definedNames element is written.
  if (!names.empty()) x += "<definedNames>" + names + "</definedNames>";
  // Asks the application to recalculate on opening, so cached formula results need not be current.
  x += "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/>";
  if (!info.cache_rel_ids.empty()) {
    x += "<pivotCaches>";
    for (std::size_t i = 0; i < info.cache_rel_ids.size(); ++i)
      x += "<pivotCache cacheId=\"" + std::to_string(wb.pivot_cache(i).id) + "\" r:id=\"" + info.cache_rel_ids[i] +
           "\"/>";
    x += "</pivotCaches>";
  }
  x += "</workbook>";
  return x;
}

}  // namespace vt::wb::detail

// Writing a workbook as an .xlsx package: gathers the parts in a fixed
// order and hands them to the packager.
#include <memory>

#include "parts.h"
#include "vt/workbook/xlsx.h"

namespace vt::wb {

namespace {

// Turns a workbook into the ordered list of parts that make up an .xlsx package. finish_streaming
// runs on each sheet first, then the styles are numbered, and then sheets, pivot caches and pivot
// tables yield their parts while one counter hands out the workbook's relationship ids. The shared
// string table is passed along as the worksheets are built, so what depends on it is decided after
// that loop. The content type list is made last, from the finished part list, and the packager
// then writes the file.
const std::string kCt = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

}  // namespace

// The using-directive looks up namespace names only, so the parameter called detail does not hide
// the namespace, and later uses of detail in the body mean the parameter. Adding a sheet to an
// empty workbook changes the caller's object. path is not used before write_package, so an earlier
// error return leaves it untouched.
Status write_xlsx(Workbook& wb, const std::string& path, const WriteOptions& opt, std::string* detail) {
  using namespace detail;
  if (wb.sheet_count() == 0) {
    // A workbook needs one sheet; an empty one is added so the file opens.
    if (Status s = wb.add_sheet("Hoja1"); s != Status::Ok) return s;
  }
  for (std::size_t i = 0; i < wb.sheet_count(); ++i)
    if (Status s = wb.sheet(i).finish_streaming(); s != Status::Ok) {
      if (detail) *detail = "spool of sheet " + std::to_string(i + 1);
      return s;
    }
  StyleTable styles = build_style_table(wb);
  SharedStrings sst;
  std::vector<Part> sheets_parts, extra_parts;
  // Keeps the record spools alive until write_package has returned, because the parts carry only
  // the path of each spool file.
  std::vector<std::unique_ptr<SheetSpool>> record_spools;
  WorkbookPartInfo winfo;
  std::vector<Rel> wb_rels;
  int rid = 0;
  auto next_rid = [&] { return "rId" + std::to_string(++rid); };

  // Counts only sheets that have comments, so its number can lag behind the sheet number: if just
  // sheet 3 has comments, they go to comments1.xml.
  int comment_n = 0;
  for (std::size_t i = 0; i < wb.sheet_count(); ++i) {
    const Worksheet& ws = wb.sheet(i);
    const std::string n = std::to_string(i + 1);
    std::string id = next_rid();
    winfo.sheet_rel_ids.push_back(id);
    wb_rels.push_back(Rel{id, "worksheet", "worksheets/sheet" + n + ".xml"});
    std::vector<Rel> srels;
    SheetPartInfo sinfo;
    // The number in the target is the table's position in the whole workbook, not on this sheet,
    // and must agree with the names given in the pivot table loop further down.
    for (std::size_t t = 0; t < wb.pivot_table_count(); ++t)
      if (wb.pivot_table(t).def.sheet == ws.name())
        srels.push_back(Rel{"rId" + std::to_string(srels.size() + 1), "pivotTable",
                            "../pivotTables/pivotTable" + std::to_string(t + 1) + ".xml"});
    if (!ws.comments().empty()) {
      const std::string cn = std::to_string(++comment_n);
      srels.push_back(Rel{"rId" + std::to_string(srels.size() + 1), "comments", "../comments" + cn + ".xml"});
      // The id is taken before the push, so size() + 1 is the id of the entry about to be added.
      // sinfo has to be complete before worksheet_pieces receives it.
      sinfo.legacy_drawing_rel = "rId" + std::to_string(srels.size() + 1);
      srels.push_back(Rel{sinfo.legacy_drawing_rel, "vmlDrawing", "../drawings/vmlDrawing" + cn + ".vml"});
      extra_parts.push_back(Part{"xl/comments" + cn + ".xml", {Piece{comments_xml(ws), {}}}, kCt + "comments+xml"});
      extra_parts.push_back(Part{"xl/drawings/vmlDrawing" + cn + ".vml", {Piece{comments_vml(ws), {}}}, {}});
    }
    sheets_parts.push_back(
        Part{"xl/worksheets/sheet" + n + ".xml", worksheet_pieces(wb, i, sst, sinfo), kCt + "worksheet+xml"});
    if (!srels.empty())
      sheets_parts.push_back(Part{"xl/worksheets/_rels/sheet" + n + ".xml.rels", {Piece{rels_xml(srels), {}}}, {}});
  }
  for (std::size_t c = 0; c < wb.pivot_cache_count(); ++c) {
    const PivotCache& pc = wb.pivot_cache(c);
    const std::string n = std::to_string(c + 1);
    std::string id = next_rid();
    winfo.cache_rel_ids.push_back(id);
    wb_rels.push_back(Rel{id, "pivotCacheDefinition", "pivotCache/pivotCacheDefinition" + n + ".xml"});
    extra_parts.push_back(Part{"xl/pivotCache/pivotCacheDefinition" + n + ".xml",
                               {Piece{pivot_cache_definition_xml(pc, "rId1", styles), {}}},
                               kCt + "pivotCacheDefinition+xml"});
    extra_parts.push_back(
        Part{"xl/pivotCache/_rels/pivotCacheDefinition" + n + ".xml.rels",
             {Piece{rels_xml({Rel{"rId1", "pivotCacheRecords", "pivotCacheRecords" + n + ".xml"}}), {}}},
             {}});
    auto spool = std::make_unique<SheetSpool>();
    if (Status s = pivot_cache_records(pc, *spool); s != Status::Ok) {
      if (detail) *detail = "pivot cache records";
      return s;
    }
    // The first field of a Piece holds bytes in memory and the second a file path. The records use
    // the path, so they are not loaded here.
    extra_parts.push_back(Part{
        "xl/pivotCache/pivotCacheRecords" + n + ".xml", {Piece{{}, spool->path()}}, kCt + "pivotCacheRecords+xml"});
    record_spools.push_back(std::move(spool));
  }
  for (std::size_t t = 0; t < wb.pivot_table_count(); ++t) {
    const PivotTable& pt = wb.pivot_table(t);
    const std::string n = std::to_string(t + 1);
    // cache_id is matched against the caches' own ids and is not a position. The position found,
    // plus one, gives the file name: a table whose cache sits at index 2 points to
    // pivotCacheDefinition3.xml.
    std::size_t cache_index = 0;
    for (std::size_t c = 0; c < wb.pivot_cache_count(); ++c)
      if (wb.pivot_cache(c).id == pt.cache_id) cache_index = c;
    extra_parts.push_back(Part{"xl/pivotTables/pivotTable" + n + ".xml",
                               {Piece{pivot_table_xml(wb, pt, styles), {}}},
                               kCt + "pivotTable+xml"});
    extra_parts.push_back(
        Part{"xl/pivotTables/_rels/pivotTable" + n + ".xml.rels",
             {Piece{rels_xml({Rel{"rId1", "pivotCacheDefinition",
                                  "../pivotCache/pivotCacheDefinition" + std::to_string(cache_index + 1) + ".xml"}}),
                    {}}},
             {}});
  }
  // These ids follow those of the sheets and caches. With two sheets and one cache, rId1 to rId3
  // are taken, so styles gets rId4 and the shared strings rId5.
  wb_rels.push_back(Rel{next_rid(), "styles", "styles.xml"});
  if (!sst.empty()) wb_rels.push_back(Rel{next_rid(), "sharedStrings", "sharedStrings.xml"});

  std::vector<Part> parts;
  // Reserves the first place in the package; its content is filled in below, once all the other
  // parts are in the list.
  parts.push_back(Part{"[Content_Types].xml", {}, {}});
  parts.push_back(Part{"_rels/.rels", {Piece{rels_xml({Rel{"rId1", "officeDocument", "xl/workbook.xml"}}), {}}}, {}});
  parts.push_back(Part{"xl/workbook.xml", {Piece{workbook_xml(wb, winfo), {}}}, kCt + "sheet.main+xml"});
  parts.push_back(Part{"xl/_rels/workbook.xml.rels", {Piece{rels_xml(wb_rels), {}}}, {}});
  parts.push_back(Part{"xl/styles.xml", {Piece{styles_xml(styles), {}}}, kCt + "styles+xml"});
  if (!sst.empty())
    parts.push_back(Part{"xl/sharedStrings.xml", {Piece{shared_strings_xml(sst), {}}}, kCt + "sharedStrings+xml"});
  for (Part& p : sheets_parts) parts.push_back(std::move(p));
  for (Part& p : extra_parts) parts.push_back(std::move(p));
  parts[0].pieces.push_back(Piece{content_types_xml(parts), {}});
  return write_package(parts, path, opt.compression_level, detail);
}

}  // namespace vt::wb

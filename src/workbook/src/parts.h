// The parts of the .xlsx package: each part's text comes from its own
// source file; package.cpp alone puts them into the zip.
#pragma once

#include <string>
#include <vector>

#include "internal.h"
#include "vt/workbook/workbook.h"

namespace vt::wb::detail {

// A part's bytes: strings and spool files, concatenated in order.
struct Piece {
  std::string bytes;
  std::string file;  // when not empty: the whole content of this file
};
struct Part {
  std::string name;  // path inside the package, without leading "/"
  std::vector<Piece> pieces;
  std::string content_type;  // for [Content_Types].xml overrides; empty: by extension
};

// package.cpp
Status write_package(const std::vector<Part>& parts, const std::string& path, int level, std::string* detail);

// content_types.cpp
std::string content_types_xml(const std::vector<Part>& parts);

// relationships.cpp
struct Rel {
  std::string id;      // "rId1"
  std::string type;    // short type: "worksheet", "styles", ... (see relationships.cpp)
  std::string target;  // relative to the source part's folder
};
std::string rels_xml(const std::vector<Rel>& rels);
std::string rel_type_uri(const std::string& short_type);

// workbook_part.cpp
struct WorkbookPartInfo {
  std::vector<std::string> sheet_rel_ids;  // per sheet
  std::vector<std::string> cache_rel_ids;  // per pivot cache
};
std::string workbook_xml(const Workbook& wb, const WorkbookPartInfo& info);

// styles_part.cpp
std::string styles_xml(const StyleTable& t);

// shared_strings_part.cpp
std::string shared_strings_xml(const SharedStrings& sst);

// worksheet_part.cpp
struct SheetPartInfo {
  std::string legacy_drawing_rel;          // rel id of the comments' drawing, or empty
  std::vector<std::string> pivot_rel_ids;  // not written in the sheet, kept for symmetry
};
// The sheet's part as pieces: the head (properties, views, columns), the
// rows (spooled file and/or in-memory rows), then the tail (AutoFilter,
// merges, legacy drawing).  Strings of in-memory rows go to `sst`.
std::vector<Piece> worksheet_pieces(const Workbook& wb, std::size_t index, SharedStrings& sst,
                                    const SheetPartInfo& info);

// comments_part.cpp
std::string comments_xml(const Worksheet& ws);
std::string comments_vml(const Worksheet& ws);

// pivot_cache_part.cpp
std::string pivot_cache_definition_xml(const PivotCache& c, const std::string& records_rel, StyleTable& styles);
// The records part; may be large, so it is written to a spool file.
Status pivot_cache_records(const PivotCache& c, SheetSpool& spool);

// pivot_table_part.cpp
std::string pivot_table_xml(const Workbook& wb, const PivotTable& t, StyleTable& styles);

}  // namespace vt::wb::detail

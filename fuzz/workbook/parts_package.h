// Packs the XML parts of a fuzz input into an .xlsx package: the input
// holds the workbook, sheet, shared-strings and styles parts separated by
// lines "--part--"; they are zipped with fixed relationships.  Shared by
// the fuzz targets that reach the XML parsing directly (mutations of a
// deflated package rarely do).
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzpkg {

inline const char* kTypes =
    "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
inline const char* kRootRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
inline const char* kWbRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "styles\" Target=\"styles.xml\"/></Relationships>";

inline bool add(zip_t* z, const char* name, const std::string& content, std::vector<std::string>& keep) {
  keep.push_back(content);
  zip_source_t* s = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
  if (!s) return false;
  if (zip_file_add(z, name, s, ZIP_FL_OVERWRITE) < 0) {
    zip_source_free(s);
    return false;
  }
  return true;
}

// The package of the input, or "" when it could not be made.
inline std::string package_of(const std::uint8_t* data, std::size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (parts.size() < 3) {
    std::size_t k = in.find("\n--part--\n", pos);
    if (k == std::string::npos) break;
    parts.push_back(in.substr(pos, k - pos));
    pos = k + 10;
  }
  parts.push_back(in.substr(pos));
  parts.resize(4);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!buf) return {};
  zip_t* z = zip_open_from_source(buf, ZIP_TRUNCATE, &err);
  if (!z) {
    zip_source_free(buf);
    return {};
  }
  zip_source_keep(buf);
  std::vector<std::string> keep;
  keep.reserve(8);
  bool ok = add(z, "[Content_Types].xml", kTypes, keep) && add(z, "_rels/.rels", kRootRels, keep) &&
            add(z, "xl/_rels/workbook.xml.rels", kWbRels, keep) && add(z, "xl/workbook.xml", parts[0], keep) &&
            add(z, "xl/worksheets/sheet1.xml", parts[1], keep) && add(z, "xl/sharedStrings.xml", parts[2], keep) &&
            add(z, "xl/styles.xml", parts[3], keep);
  if (!ok || zip_close(z) != 0) {
    if (ok) zip_discard(z);
    zip_source_free(buf);
    return {};
  }
  std::string package;
  zip_stat_t st;
  if (zip_source_stat(buf, &st) == 0 && zip_source_open(buf) == 0) {
    package.resize(std::size_t(st.size));
    zip_int64_t n = zip_source_read(buf, package.data(), st.size);
    package.resize(n > 0 ? std::size_t(n) : 0);
    zip_source_close(buf);
  }
  zip_source_free(buf);
  return package;
}

}  // namespace fuzzpkg

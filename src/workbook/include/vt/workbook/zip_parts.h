// The parts of a zip package (an .xlsx or a .docx): reading one, and
// writing a package with some parts replaced, added or removed while every
// other entry is copied as it is, still compressed.  Writing goes to a
// temporary file beside the target, renamed over it only when complete; a
// failure leaves the target as it was.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vt/workbook/status.h"

namespace vt::wb {

// The part's bytes (name compared regardless of case); *found false when
// the package has no such part.  IoError / NotAWorkbook when the file is
// no readable zip, UnsupportedContent for an encrypted entry.
Status read_zip_part(const std::string& path, const std::string& name, std::string& out, bool* found,
                     std::string* detail = nullptr);

// Writes `target` as a copy of the package `source` with the parts of
// `replace` (entry name -> bytes; added when missing) and without those of
// `remove`.  The target keeps the mode of the file it replaces.
Status write_patched_zip(const std::string& source, const std::string& target,
                         const std::map<std::string, std::string>& replace, const std::set<std::string>& remove,
                         std::string* detail = nullptr);

// Writes a new package of these parts, in this order.
Status write_new_zip(const std::string& target, const std::vector<std::pair<std::string, std::string>>& parts,
                     std::string* detail = nullptr);

}  // namespace vt::wb

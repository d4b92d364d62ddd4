// Pieces shared by the .xlsx readers (the whole-workbook reader and the
// row-by-row sheet reader): the number formats of the cell formats, the
// shared strings and the cells of a worksheet part.
#pragma once

#include <zip.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vt/workbook/workbook.h"
#include "vt/workbook/xlsx.h"
#include "vt/xml/shape.h"
#include "xml_in.h"

namespace vt::wb::detail {

// The inflated bytes of one part, checked as they are read: never more than
// the part limit, never far beyond the part's packed size, exactly the size
// its entry declares, and XML of a shape within the limits (vt/xml/shape.h).
class PartGuard {
 public:
  PartGuard(std::string name, const ReadOptions& limits, std::uint64_t packed, std::uint64_t declared)
      : name_(std::move(name)), limits_(limits), packed_(packed), declared_(declared) {}
  // The next n bytes read, n = 0 at the end of the part; false (for good)
  // once a check fails.
  bool take(const char* data, std::size_t n);
  Status status() const { return status_; }
  // What failed, naming the part and the limit.
  const std::string& why() const { return why_; }

 private:
  bool fail(Status s, std::string why);
  std::string name_;
  const ReadOptions& limits_;
  std::uint64_t packed_, declared_, inflated_ = 0;
  Status status_ = Status::Ok;
  std::string why_;
  xml::ShapeCheck shape_;
};

// One part read piece by piece, through its guard.  A deflated part is
// read from the zip as it is stored and inflated here (with ISA-L, faster
// than the zip library's zlib), its CRC checked at its end.
class PartStream {
 public:
  // `f` opened with ZIP_FL_COMPRESSED when `deflated`; `crc` is the entry's.
  PartStream(zip_file_t* f, PartGuard guard, bool deflated = false, std::uint32_t crc = 0);
  ~PartStream();
  PartStream(const PartStream&) = delete;
  PartStream& operator=(const PartStream&) = delete;
  // Bytes into the buffer: their count, 0 at the end, -1 on an error or a
  // failed check (status() and why() say which).
  int read(char* buf, int len);
  Status status() const { return guard_.status() != Status::Ok ? guard_.status() : status_; }
  const std::string& why() const { return guard_.why(); }

 private:
  int inflate(char* buf, int len);
  struct Inflater;
  zip_file_t* f_;
  PartGuard guard_;
  Status status_ = Status::Ok;
  std::unique_ptr<Inflater> inflater_;
};

// The zip of a package, its parts found regardless of case, read within the
// limits of the options.
class ZipPackage {
 public:
  ZipPackage(zip_t* z, const ReadOptions& limits) : z_(z), limits_(limits) {}
  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;
  // The part's bytes; *found false when it is missing.  LimitExceeded for a
  // part past a limit (why() names it), MalformedPart for one that does not
  // inflate to the size it declares, UnsupportedContent for one that cannot
  // be read (encrypted, an unknown method).
  Status read(const std::string& name, std::string& out, bool* found);
  // The part opened for reading piece by piece (null when missing: *status
  // tells whether that is an error).
  std::unique_ptr<PartStream> open(const std::string& name, Status* status);
  // What the last refused part failed on.
  const std::string& why() const { return why_; }
  const ReadOptions& limits() const { return limits_; }

 private:
  bool stat(const std::string& name, zip_stat_t& st);
  zip_t* z_;
  ReadOptions limits_;
  std::string why_;
};

// The folder of a part ("xl/" for "xl/workbook.xml") and a relationship
// target resolved against it ("a/../b" and "./" collapsed).
std::string part_folder(const std::string& part);
std::string resolve_part(const std::string& folder, const std::string& target);
// rId -> (short type, resolved target) of a part's internal relationships.
Status read_rels(ZipPackage& pkg, const std::string& part,
                 std::map<std::string, std::pair<std::string, std::string>>& out, std::string* detail);

// UTF-8 text of the package (its _xHHHH_ escapes still in) into Latin-1.
using ToLatin1 = std::function<std::string(const std::string& utf8)>;

// The number format code of every cell format (cellXfs) of a styles part,
// in order ("" for General).
Status read_xf_formats(const std::string& styles, std::vector<std::string>& codes, const ToLatin1& latin1);
// Every shared string of the part (UTF-8, phonetic runs left out) handed
// to `sink` in order; LimitExceeded past `max` strings, or when the sink
// answers false (its own budget).
Status read_shared_strings(Xml& x, std::size_t max, const std::function<bool(std::string utf8)>& sink);

// What a <c> element holds, read at the reader's position on its start tag.
struct CellIn {
  int row = 0, col = 0;
  std::string type, style;  // the t and s attributes
  bool has_value = false;
  std::string value;  // the <v> text
  bool has_formula = false;
  std::string formula;      // UTF-8
  std::string inline_text;  // UTF-8
};
// Reads the cell (the reader ends on its end tag).  `row` is the current
// row's number, `next_col` the column a cell without a reference takes
// (advanced past this cell).
Status read_cell(Xml& x, int row, int& next_col, CellIn& out);
// The cell's value: shared strings by index, inline and formula strings,
// booleans, errors, ISO dates as serial numbers, numbers (plus 1462 when
// `add_1904` says the workbook counts from 1904 and the cell is a date).
Status cell_value(const CellIn& in, const std::vector<std::string>& sst, const ToLatin1& latin1, bool add_1904,
                  CellValue& out);
bool number_of(const std::string& s, double& out);

}  // namespace vt::wb::detail

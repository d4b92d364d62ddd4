// The three readers behind fromexcel, each giving the rows that hold
// values as run-time values: numbers, dates, datetimes, texts (Latin-1)
// and logicals.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vt/status.h"
#include "vt/value.h"

namespace vt::office::detail {

struct SourceRow {
  int number = 0;                            // 1-based
  std::vector<std::pair<int, Value>> cells;  // (column, value), columns ascending, empty cells left out
  // Characters of this row that Latin-1 (or the code page) could not hold.
  int lossy = 0;
};

class RowSource {
 public:
  virtual ~RowSource() = default;
  // The next row holding a value; false at the end or on an error.
  virtual bool next(SourceRow& row) = 0;
  // Set when the rows ended because the file is damaged.
  virtual std::optional<Error> error() const = 0;
  virtual const char* kind() const = 0;
};

// The reader the file's content calls for (see fromexcel.h).
Result<std::unique_ptr<RowSource>> open_source(const std::string& path);

// A Windows-1252 byte as Latin-1: the same byte, except 0x80..0x9F, whose
// characters are given their nearest Latin-1 spelling; those that have
// none become '?' and count in *lossy.
std::string cp1252_to_latin1(std::string_view s, int* lossy);

// A field of the text format: a quoted field is text; an unquoted one is a
// number (with the run time's decimal point or "."), a day/month/year date
// (with a time: a datetime) or text.
Value text_field_value(const std::string& raw, bool quoted);

}  // namespace vt::office::detail

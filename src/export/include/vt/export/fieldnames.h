// Field names made from captions: the column headers of a grid being
// exported, the headers of a sheet being imported.
//
//     xp::FieldNames names(10);            // names of at most 10 characters
//     names.make("Importe total");         // "IMPORTE_TO"
//     names.make("Importe total 2");       // "IMPORTE__2" (the cut name is taken)
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace vt::xp {

// A valid field name from a caption (the run time's xvalatt): the outer
// blanks go; a first letter A-Z begins the name, anything else gets "X"
// before it; every character is taken in upper case, letters A-Z, digits
// and "_" as they are and anything else as "_" ('1er total' -> X1ER_TOTAL,
// 'Fecha de emisión' -> FECHA_DE_EMISI_N).
std::string xvalatt(std::string_view caption);

// The longest field name a work cursor takes.
inline constexpr std::size_t kMaxFieldName = 128;

// The names of one set of fields, in order: xvalatt of each caption, cut to
// the longest name allowed, and made unique among the names made before: a
// name already taken gets "_2", "_3"... in its last characters, so that it
// still fits.  The longest name is at least 10 characters.
class FieldNames {
 public:
  explicit FieldNames(std::size_t max_length = kMaxFieldName);
  std::string make(std::string_view caption);

 private:
  std::size_t max_;
  std::set<std::string> used_;
};

}  // namespace vt::xp

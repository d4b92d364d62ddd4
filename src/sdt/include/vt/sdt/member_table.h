// The member table of the structured types (_sdtdata) and its process-wide
// index (_objidx).
//
// The XML shape of every structured type lives in one table, not in the
// classes: one row per member, the rows of a type in record order giving the
// order of its elements.  A row has 17 columns; the serializer reads these:
//
//   3  member name (compared trimmed, case-insensitively)
//   6  padre: the id of the owning type (its _sdtid), trimmed
//   7  item type of a list: "sdt" + one separator + the item class name
//      (the part from the fifth character on, trimmed); for a list of plain
//      values the letter of their kind, "C" (text) or "N" (number)
//   11 list flag: 1 for a list member
//   12 element name of one list item
//   13 element name of the member (for a list: its wrapper element); a row
//      with an empty element name is never written or read
//   17 write-when-empty flag: 1 when the member is written even when empty
//      or zero
//
// The other columns are informative only (the table generator of the
// e-invoice catalogue fills 1 row number, 2 owner class, 4 member kind,
// 8/9 schema occurrences, 10 schema type).
//
// Text form of the table: one row per line, the 17 columns separated by tab
// characters; blank lines and lines beginning with "#" are ignored.
//
// The table is assembled from the sources registered with
// add_member_table() (each subsystem that declares structured types
// registers its rows; the e-invoice catalogue registers its generated
// table), or, when the setting "sdt.member_table" names a file, from that
// file alone.  It is read once per process, on the creation of the first
// structured object, and kept until release_objidx().
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vt/status.h"

namespace vt::sdt {

inline constexpr int kMemberColumns = 17;

struct MemberRow {
  std::array<std::string, kMemberColumns> cols;  // as read; cols[0] is column 1

  // Parsed once from the columns above.
  std::string member;        // column 3, trimmed, lower case
  std::string padre;         // column 6, trimmed
  std::string itemtype;      // column 7, as read
  bool is_list = false;      // column 11 == 1
  std::string item_name;     // column 12, trimmed
  std::string element;       // column 13, trimmed
  bool write_empty = false;  // column 17 == 1

  // The item class of a list whose column 7 begins with "sdt" (from the
  // fifth character on, trimmed); empty otherwise.
  std::string item_class() const;
};

// Error codes of the member table.
inline constexpr int kErrTableUnreadable = 1;  // a source or the file could not be read
inline constexpr int kErrTableMalformed = 2;   // a line does not have 17 columns

// Parses the text form; every line that is not a row is an error.
[[nodiscard]] Result<std::vector<MemberRow>> parse_member_table(std::string_view text, std::string_view origin);

// The rows of one type, shared by all its objects (each object keeps the
// rows it was created with, even after the index is released).
struct TypeRows {
  std::string id;
  std::vector<MemberRow> rows;
};

// _objidx: the in-memory copy of the whole table (_sdtcursor).
class ObjIndex {
 public:
  explicit ObjIndex(std::vector<MemberRow> rows);
  // Number of rows (_tope).
  std::size_t _tope() const { return cursor_.size(); }
  const std::vector<MemberRow>& _sdtcursor() const { return cursor_; }
  // The rows whose padre equals `id`, in record order (an empty set when
  // none).
  std::shared_ptr<const TypeRows> rows_for(std::string_view id) const;

 private:
  std::vector<MemberRow> cursor_;
  std::unordered_map<std::string, std::shared_ptr<const TypeRows>> by_padre_;
};

using TableSource = std::function<Result<std::string>()>;

// Registers a source of rows (text form).  Sources are read in the order of
// registration the next time the index is built.  Registering the same
// `origin` again replaces its source.
void add_member_table(std::string origin, TableSource source);

// The process index, built on first use.  When the table cannot be read the
// error is logged and returned, and no structured object can be made.
[[nodiscard]] Result<std::shared_ptr<const ObjIndex>> objidx();
// Discards the index (the run time's xBye); the next object reads the table
// again.  Objects alive keep their rows.
void release_objidx();

}  // namespace vt::sdt

// Table files (.dbf) of the run time.
//
// Field names longer than the 10 characters a table file holds are cut, and
// a cut name that would repeat another one ends in a number instead
// (FECHA_DE_EMISION, FECHA_DE_ENTREGA -> FECHA_DE_E, FECHA_DE_1).
//
// Written: dBASE III tables (version byte 0x03, or 0x83 with a .dbt memo
// file beside the table) with the code-page byte 0x03 (Windows ANSI: the
// application's Latin-1 text is written as it is).  Fields of types that
// dBASE III does not have are written as the nearest type it has: F, I, B
// and Y as N (I: width 11; B, Y: width 20 with their decimals), T as C(14)
// holding "YYYYMMDDhhmmss" (blank for the empty datetime).  The file is
// written to a temporary name in its folder and renamed over the target only
// when complete, so a failure never leaves a half-written table behind.
//
// Read: dBASE III and IV tables (0x03, 0x83, 0x8B with a .dbt memo file) and
// the run time's own tables (0x30, 0x31, 0x32, 0xF5 with an .fpt memo file),
// with the types C N F D L M, and I Y T B of the run time's tables.  Text in
// code page 437 or 850 (code-page bytes 0x01 and 0x02) is converted to
// Latin-1 (characters Latin-1 lacks become "?"); Windows ANSI and files
// without a code-page byte are taken as they are.  A damaged file is refused
// with kErrFormat and a message saying what is wrong; nothing is guessed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vt/localtable/field.h"
#include "vt/localtable/table.h"
#include "vt/status.h"
#include "vt/value.h"

namespace vt::lt {

// Reads a table file from memory (the .dbf bytes and, when the table has
// memo fields, the memo file's bytes).  The reader keeps its own copy of the
// bytes, so it stays valid whatever happens to the caller's buffers.
class DbfReader {
 public:
  // Checks the header and field descriptors.  Errors: kErrFormat.
  static Result<DbfReader> open(std::string dbf, std::string memo = {});
  const Structure& structure() const { return structure_; }
  std::uint8_t version() const { return version_; }
  std::uint8_t codepage() const { return codepage_; }
  std::int64_t record_count() const { return count_; }
  // Reads the next record into `values` (one per field); false at the end.
  // Errors: kErrFormat for a damaged record or memo block.
  Result<bool> next(std::vector<Value>& values, bool& deleted);

 private:
  struct Col {
    std::size_t offset = 0;
    std::size_t length = 0;
    char type = 'C';
    int decimals = 0;
  };
  Result<Value> memo_at(std::string_view cell) const;
  std::string text(std::string_view raw) const;
  std::shared_ptr<const std::string> dbf_buf_, memo_buf_;  // owned bytes (stable when moved)
  std::string_view dbf_, memo_;                            // views of them
  Structure structure_;
  std::vector<Col> cols_;
  std::uint8_t version_ = 0, codepage_ = 0;
  std::int64_t count_ = 0, index_ = 0;
  std::size_t header_len_ = 0, record_len_ = 0;
  std::size_t memo_block_ = 512;
  bool fpt_ = false;
  std::vector<int> null_bits_;  // per field: its bit in the null flags, or -1
  int nullflags_offset_ = -1;
  const unsigned short* table_ = nullptr;  // code page -> Unicode, bytes 128..255
};

// Reads a whole regular file; one larger than `limit` bytes (or anything
// that is not a regular file) is an error, kErrIo.
inline constexpr std::size_t kMaxTableFileBytes = std::size_t{2} << 30;
Result<std::string> read_file_bytes(const std::string& path, std::size_t limit = kMaxTableFileBytes);
// Reads the part of a table file that its header announces (header,
// records and the end mark; whatever follows is not read).  A header that
// announces more than `limit` bytes is an error, kErrIo; a file shorter
// than announced gives what it holds (DbfReader tells what is missing).
Result<std::string> read_table_file(const std::string& path, std::size_t limit = kMaxTableFileBytes);
// The memo file beside a table file: ".dbt" or ".fpt" by the table's kind.
std::string memo_path(const std::string& dbf_path, bool fpt);

// Writes the records the cursor shows, in its current order, to a dBASE III
// table file.  `fields`: the names to write, in that order (empty: every
// field).  Deleted records shown by the session keep their deleted mark.
// The cursor's pointer does not move.  Errors: kErrNoField, kErrIo.
Outcome write_dbf(const Cursor& c, const std::string& path, const std::vector<std::string>& fields = {});

}  // namespace vt::lt

// The run time's local tables, cursors and work areas.
//
// A data session (Session) has numbered work areas, 1 upwards.  Each open
// work area holds a Cursor: a view on a Table with its own alias, record
// pointer and order.  One work area is the selected one; routines that work
// on "the selected table" take Session::selected_cursor().  Every routine
// that selects another work area restores the previous selection before it
// returns; SelectionGuard does that:
//
//     lt::SelectionGuard keep;                    // remembers the selection
//     auto* c = lt::session().select("micursor"); // ... works on micursor
//     // leaving the scope selects the previous work area again
//
// Records are numbered from 1 in the order they were appended (the record
// number, RECNO); that number never changes while the table is open, even
// when records are deleted.  A cursor is either on a record, at end of file
// (eof(): past the last record of its order; recno() is then reccount() + 1)
// or at beginning of file (bof(): before the first; recno() then names the
// first record, as in the run time).  A deleted record stays in the table
// with its deleted flag set; while the session hides deleted records
// (set_hide_deleted(true), the run time's SET DELETED ON) moves skip it.
//
// Index tags: index_on() builds a tag on a key expression (expr.h) and makes
// it the order; keys are kept up to date on every append and replace.  seek()
// finds a key in the current order.  The natural order (no tag) is the record
// number.
//
// Storage is SQLite: each session has one database, in memory or in a file of
// the process's private temporary folder (the default), so large cursors do
// not have to fit in memory.  Nothing of the tables' names, aliases or field
// names ever goes into SQL text: the engine names its SQL tables and columns
// itself.  Tables read from table files (.dbf, see dbf.h) are loaded into the
// store; a table opened for writing is written back to its file, whole and
// atomically, when its last work area closes.
//
// Everything runs on the user-interface thread; nothing here is thread-safe.
//
// For the parts of the run time built on it:
//   * the export engine's work cursor "micursor": Session::create(), scan();
//   * the subfile grids' tables: create() with the generated structure,
//     append/replace/delete_record, zap() for a full reload, index_on() with
//     the tag "ITMPSORT" for a header-click sort, go()/recno() to keep and
//     restore the position, reccount() (deleted records included);
//   * value lists and the forms' selected table: select(), SelectionGuard.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/localtable/expr.h"
#include "vt/localtable/field.h"
#include "vt/status.h"
#include "vt/value.h"

struct sqlite3_stmt;

namespace vt::lt {

class Store;
class Session;

struct TagInfo {
  std::string name;        // upper case
  std::string expression;  // as given
  bool descending = false;
};

// The storage of one table, shared by the work areas that have it open.
class Table {
 public:
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::string& name() const { return name_; }
  const Structure& structure() const { return structure_; }
  // Records in the table, deleted ones included (the run time's RECCOUNT).
  std::int64_t reccount() const { return reccount_; }
  // The table file it was read from, or "" for a cursor.
  const std::string& path() const { return path_; }
  bool read_only() const { return read_only_; }
  bool modified() const { return modified_; }
  const std::vector<TagInfo>& tags() const { return tags_; }

 private:
  friend class Cursor;
  friend class Session;
  struct Tag {
    TagInfo info;
    Expr expr;
    std::string column;  // SQL column holding the key
    char key_type = 'C';
  };
  Table(std::shared_ptr<Store> store, std::string name, Structure s, int sql_id);
  Outcome create_sql();
  Outcome insert(const std::vector<Value>& values, bool deleted, std::int64_t* recno);
  // Appends a record of unconverted values (a table without tags): each is
  // converted as coerce() says while it is bound.
  Outcome insert_converting(const std::vector<Value>& values);
  const std::string& insert_sql();
  Outcome update(std::int64_t recno, int field, const Value& v, const std::vector<Value>& row);
  Outcome set_deleted(std::int64_t recno, bool deleted);
  Result<bool> read_row(std::int64_t recno, std::vector<Value>& row, bool& deleted, Value* key, const Tag* tag) const;
  Outcome add_tag(std::string_view name, std::string_view expression, bool descending, bool exact);
  Outcome drop_tag(std::string_view name);
  Outcome zap();
  Outcome add_field(const Field& f);
  Outcome update_keys(std::int64_t recno, const std::vector<Value>& row, bool deleted);
  const Tag* find_tag(std::string_view name) const;
  Value key_of(const Tag& t, const std::vector<Value>& row, std::int64_t recno, bool deleted) const;

  std::shared_ptr<Store> store_;
  std::string name_;
  Structure structure_;
  std::string sql_;  // SQL table name, "t<id>"
  std::int64_t reccount_ = 0;
  std::string path_;
  bool read_only_ = false;
  bool modified_ = false;
  std::vector<TagInfo> tags_;
  std::vector<Tag> tag_impl_;
  int next_key_col_ = 0;
  std::string insert_sql_;  // made on first use; cleared when fields or tags change
  sqlite3_stmt* insert_stmt_ = nullptr;  // the store's statement of insert_sql_, once used
};

// One work area's view on a table.
class Cursor {
 public:
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  int area() const { return area_; }
  const std::string& alias() const { return alias_; }
  const Structure& structure() const { return table_->structure(); }
  int field_count() const { return static_cast<int>(table_->structure().size()); }
  const std::shared_ptr<Table>& table() const { return table_; }
  std::int64_t reccount() const { return table_->reccount(); }
  // Index of the field (upper case comparison) or -1.
  int field_index(std::string_view name) const { return lt::field_index(structure(), name); }

  // ---- Position ----------------------------------------------------------
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  // The current record number; reccount() + 1 at end of file.
  std::int64_t recno() const;
  // First / last record of the current order (eof() when there is none).
  Outcome go_top();
  Outcome go_bottom();
  // Moves n records in the current order (negative: backwards).  Past the
  // last record: eof(); before the first: bof() and on the first record.
  Outcome skip(std::int64_t n = 1);
  // Goes to a record by number, deleted or not.  A number outside
  // 1..reccount() gives kErrNoRecord and leaves the pointer where it was.
  Outcome go(std::int64_t recno);

  // ---- Order and index tags ----------------------------------------------
  // Builds (or rebuilds) the tag on the expression and makes it the order;
  // the pointer goes to the first record.  Errors: kErrExpression.
  Outcome index_on(std::string_view tag, std::string_view expression, bool descending = false);
  // Makes a tag the order ("" = the natural order); the record stays current.
  Outcome set_order(std::string_view tag);
  const std::string& order() const { return order_; }
  Outcome delete_tag(std::string_view tag);
  const std::vector<TagInfo>& tags() const { return table_->tags(); }
  // Looks the key up in the current order.  Text keys: with `exact` false a
  // key that begins with the value matches, with `exact` true the key must
  // equal it but for trailing blanks.  Found: the pointer is on the first
  // matching record of the order and the answer is true.  Not found: end of
  // file and false.  Without an order: kErrNoTag.
  Result<bool> seek(const Value& key, bool exact = false);

  // ---- Data of the current record ----------------------------------------
  // The values of the current record (blank values at end of file, as the
  // run time reads fields there).
  const std::vector<Value>& record() const { return row_; }
  const Value& value(int field) const { return row_.at(static_cast<std::size_t>(field)); }
  Result<Value> value(std::string_view field) const;
  bool deleted() const { return deleted_; }
  // Stores a value in the current record (converted as coerce() says).
  // Errors: kErrNoField, kErrNoRecord (at end of file), coerce()'s errors,
  // kErrReadOnly.
  Outcome replace(int field, const Value& v);
  Outcome replace(std::string_view field, const Value& v);
  // Appends a blank record, or one with these values (field i from value i;
  // missing ones blank), and makes it current.
  Outcome append_blank();
  Outcome append(const std::vector<Value>& values);
  // Appends a record as append() does, without making it current: the
  // pointer and the current record stay as they were.  The way to load many
  // records (an import), followed by a move of the pointer.
  Outcome add_record(const std::vector<Value>& values);
  Outcome delete_record();
  Outcome recall();
  // Removes every record (the run time's ZAP); the tags stay, empty.
  Outcome zap();
  // Adds a field at the end of the structure (the run time's ALTER TABLE ...
  // ADD COLUMN); every record gets its blank value.  Other work areas on the
  // table see the field once they move.  Errors: kErrBadStructure.
  Outcome add_field(const Field& f);

  // Reads a record by number without moving the pointer (deleted or not):
  // false when the number is outside 1..reccount().
  Result<bool> peek(std::int64_t recno, std::vector<Value>& values, bool* deleted = nullptr) const;

  // ---- Walking without moving --------------------------------------------
  // Calls fn for every record of the current order that the session shows,
  // from the first, without moving the pointer; stops early when fn answers
  // false.  Answers the number of records passed to fn.  One statement walks
  // the whole table, so this is the fast way to read a cursor.
  Result<std::int64_t> scan(const std::function<bool(const RecordView&)>& fn) const;
  // Records the session shows (deleted ones left out while they are hidden).
  Result<std::int64_t> count() const;

 private:
  friend class Session;
  Cursor(Session* s, int area, std::string alias, std::shared_ptr<Table> t);
  Outcome load(std::int64_t recno);
  void set_eof();
  Outcome step(std::int64_t n);
  Outcome first(bool last);
  bool hides_deleted() const;
  const Table::Tag* tag() const;
  std::string order_sql(bool reverse) const;

  Session* session_;
  int area_;
  std::string alias_;
  std::shared_ptr<Table> table_;
  std::string order_;
  std::int64_t recno_ = 0;
  bool eof_ = true;
  bool bof_ = false;
  bool deleted_ = false;
  std::vector<Value> row_;
  Value key_;
};

enum class StorageKind { Memory, TempFile };
enum class OpenMode { ReadWrite, ReadOnly };

class Session {
 public:
  // TempFile keeps the tables in a database file of the private temporary
  // folder, falling back to memory (with a line in the log) when no file
  // can be made there.
  explicit Session(StorageKind kind = StorageKind::TempFile);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Creates an empty cursor (the run time's CREATE CURSOR) under the alias
  // in work area `area` (0: the lowest free one) and selects it.  An alias
  // already open is closed first.  Errors: kErrAlias, kErrBadStructure.
  Result<Cursor*> create(std::string_view alias, const Structure& s, int area = 0);
  // Opens a table file (.dbf) under the alias (empty: the file's name
  // without folder and extension) and selects it.  Errors: kErrIo,
  // kErrFormat, kErrAlias.
  Result<Cursor*> open_dbf(const std::string& path, std::string_view alias = "", OpenMode mode = OpenMode::ReadWrite,
                           int area = 0);
  // Opens a table already open elsewhere once more under another alias.
  Result<Cursor*> open_again(const std::shared_ptr<Table>& t, std::string_view alias, int area = 0);

  // Closes the work area.  When it was the last one on a modified table
  // read from a file for writing, the file is written back first; the
  // answer carries that write's failure (the area is closed all the same).
  Outcome close(int area);
  Outcome close(std::string_view alias);
  // Closes every work area (the shutdown hook calls this); errors are logged.
  void close_all();

  Cursor* cursor(int area) const;
  Cursor* cursor(std::string_view alias) const;
  // The work area of the alias, 0 when it is not open.
  int area_of(std::string_view alias) const;
  bool used(std::string_view alias) const { return area_of(alias) != 0; }
  // Aliases of the open work areas, in area order.
  std::vector<std::string> aliases() const;

  int selected() const { return selected_; }
  Cursor* selected_cursor() const { return cursor(selected_); }
  // Selects a work area (open or not, 1..32767); false for a number out of range.
  bool select(int area);
  // Selects the area of the alias and answers its cursor; null (selection
  // unchanged) when the alias is not open.
  Cursor* select(std::string_view alias);
  // The lowest free work area (the run time's SELECT 0), selected.
  int select_free();

  bool hide_deleted() const { return hide_deleted_; }
  void set_hide_deleted(bool on) { hide_deleted_ = on; }

  static bool valid_alias(std::string_view alias);

 private:
  friend class Cursor;
  Result<Cursor*> attach(std::shared_ptr<Table> t, std::string_view alias, int area);
  int free_area() const;
  std::shared_ptr<Store> store_;
  std::map<int, std::unique_ptr<Cursor>> areas_;
  int selected_ = 1;
  bool hide_deleted_ = false;
  int next_sql_id_ = 1;
};

// The process's data session.  Made on first use; a shutdown hook
// ("localtable") closes its tables, writing back modified table files.
Session& session();

// Remembers the selected work area and selects it again when destroyed.
class SelectionGuard {
 public:
  explicit SelectionGuard(Session& s = session()) : s_(s), area_(s.selected()) {}
  ~SelectionGuard() { s_.select(area_); }
  SelectionGuard(const SelectionGuard&) = delete;
  SelectionGuard& operator=(const SelectionGuard&) = delete;
  int area() const { return area_; }

 private:
  Session& s_;
  int area_;
};

}  // namespace vt::lt

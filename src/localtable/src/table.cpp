/*
 * Implements tables, the cursors that move over them and the session that holds cursors in
 * numbered work areas. A Table owns one SQL table, with a column for each field and another for
 * each index tag, and recomputes tag keys when a record is written. A Cursor keeps a copy of its
 * current record and that record's key, and finds its neighbours by querying from that position.
 * Several cursors may share a Table, which is dropped from the store when its last holder goes.
 * The Session loads table files, and closing a changed table's last cursor writes it back.
 */
#include "vt/localtable/table.h"

#include <algorithm>

#include "store.h"
#include "vt/latin1.h"
#include "vt/lifecycle.h"
#include "vt/localtable/dbf.h"
#include "vt/log.h"

namespace vt::lt {
namespace {

Error err(int code, std::string m) { return Error{code, std::move(m)}; }

// SQL columns are named by position (c0, c1, ...), so field names never enter the SQL and cannot
// clash with its keywords or with recno and del.
std::string col(std::size_t i) { return "c" + std::to_string(i); }

Value blank_key(char type) {
  switch (type) {
    case 'C': return Value(std::string());
    case 'D': return Value(Date());
    case 'T': return Value(DateTime());
    case 'L': return Value(false);
    default: return Value(0.0);
  }
}

// Smallest text greater than every text that begins with p, or "" when none.
std::string prefix_successor(std::string p) {
  while (!p.empty() && static_cast<unsigned char>(p.back()) == 0xFF) p.pop_back();
  // "AB" gives "AC", and "A" followed by 0xFF gives "B", because 0xFF cannot be raised and is
  // dropped first. The comparison is bytewise, which matches how SQLite orders the blobs that hold
  // text keys.
  if (!p.empty()) p.back() = static_cast<char>(static_cast<unsigned char>(p.back()) + 1);
  return p;
}

}  // namespace

// ============================================================================
// Table

Table::Table(std::shared_ptr<Store> store, std::string name, Structure s, int sql_id)
    : store_(std::move(store)), name_(std::move(name)), structure_(std::move(s)), sql_("t" + std::to_string(sql_id)) {}

// The shared pointer keeps the store open until this statement has run, even if the session has
// already let go of it.
Table::~Table() {
  if (store_) (void)store_->exec("DROP TABLE IF EXISTS " + sql_);
}

// The field columns have no declared type, so SQLite keeps each value in the storage class it was
// bound with. recno is the row id, which makes lookup by record number direct.
Outcome Table::create_sql() {
  std::string sql = "CREATE TABLE " + sql_ + " (recno INTEGER PRIMARY KEY, del INTEGER NOT NULL DEFAULT 0";
  for (std::size_t i = 0; i < structure_.size(); ++i) sql += ", " + col(i);
  sql += ")";
  return store_->exec(sql);
}

// A null key becomes the blank key of its type. bind_key has no null case, and a NULL in the
// comparison that step() makes would match no row, leaving the record unreachable by moves.
Value Table::key_of(const Tag& t, const std::vector<Value>& row, std::int64_t recno, bool deleted) const {
  Value k = t.expr.eval(RecordView{&row, recno, deleted});
  if (k.is_null()) return blank_key(t.key_type);
  return k;
}

// Built once and kept until the columns change; add_tag, drop_tag and add_field clear it. The
// parameter order is recno, del, fields, tags, and insert() binds by counting in that same order.
const std::string& Table::insert_sql() {
  if (!insert_sql_.empty()) return insert_sql_;
  std::string sql = "INSERT INTO " + sql_ + " (recno, del";
  std::string q = "?, ?";
  for (std::size_t i = 0; i < structure_.size(); ++i) {
    sql += ", " + col(i);
    q += ", ?";
  }
  for (const auto& t : tag_impl_) {
    sql += ", " + t.column;
    q += ", ?";
  }
  insert_sql_ = sql + ") VALUES (" + q + ")";
  return insert_sql_;
}

// values must hold one converted value for each field, as they are indexed without a check. The
// keys are worked out from these same values.
Outcome Table::insert(const std::vector<Value>& values, bool deleted, std::int64_t* recno) {
  if (read_only_) return err(kErrReadOnly, "table " + name_ + " is open read-only");
  auto st = store_->cached(insert_sql());
  if (!st) return st.error();
  StmtReset reset{*st};
  const std::int64_t r = reccount_ + 1;
  sqlite3_bind_int64(*st, 1, r);
  sqlite3_bind_int(*st, 2, deleted ? 1 : 0);
  int c = 3;
  for (std::size_t i = 0; i < structure_.size(); ++i) bind_value(*st, c++, structure_[i], values[i]);
  for (const auto& t : tag_impl_) bind_key(*st, c++, t.key_type, key_of(t, values, r, deleted));
  if (sqlite3_step(*st) != SQLITE_DONE) return store_->failure("append to " + name_);
  // Counted only after the row is stored, so a failed insert leaves no gap. Since rows are removed
  // only all together by zap(), record numbers run from 1 to reccount_.
  reccount_ = r;
  modified_ = true;
  if (recno) *recno = r;
  return {};
}

// Skips the converted copy of the record by binding straight from the caller's values. It does not
// bind tag columns, so it is meant for tables without tags; add_record makes that choice.
Outcome Table::insert_converting(const std::vector<Value>& values) {
  if (read_only_) return err(kErrReadOnly, "table " + name_ + " is open read-only");
  // Keeping the pointer saves a lookup by SQL text for each record. It must be cleared together
  // with insert_sql_, or a later insert would use the old column list.
  if (!insert_stmt_) {
    auto st = store_->cached(insert_sql());
    if (!st) return st.error();
    insert_stmt_ = *st;
  }
  sqlite3_stmt* const st = insert_stmt_;
  StmtReset reset{st};
  const std::int64_t r = reccount_ + 1;
  sqlite3_bind_int64(st, 1, r);
  sqlite3_bind_int(st, 2, 0);
  for (std::size_t i = 0; i < structure_.size(); ++i) {
    const Field& f = structure_[i];
    // Parameters 1 and 2 are recno and the delete mark, so field 0 is bound to parameter 3.
    const int c = static_cast<int>(i) + 3;
    if (i >= values.size()) {
      bind_blank(st, c, f);
      continue;
    }
    // A refused value leaves before the statement has run, so nothing is stored and the record
    // number is used by the next insert.
    if (auto o = bind_converted(st, c, f, values[i]); !o) return o;
  }
  if (sqlite3_step(st) != SQLITE_DONE) return store_->failure("append to " + name_);
  reccount_ = r;
  modified_ = true;
  return {};
}

// v must already be converted and row must already contain it. Every tag key is set again, because
// a key expression may use any field and no record is kept of which ones it uses.
Outcome Table::update(std::int64_t recno, int field, const Value& v, const std::vector<Value>& row) {
  if (read_only_) return err(kErrReadOnly, "table " + name_ + " is open read-only");
  std::string sql = "UPDATE " + sql_ + " SET " + col(static_cast<std::size_t>(field)) + " = ?";
  for (const auto& t : tag_impl_) sql += ", " + t.column + " = ?";
  sql += " WHERE recno = ?";
  auto st = store_->cached(sql);
  if (!st) return st.error();
  StmtReset reset{*st};
  bind_value(*st, 1, structure_[static_cast<std::size_t>(field)], v);
  int c = 2;
  for (const auto& t : tag_impl_) bind_key(*st, c++, t.key_type, key_of(t, row, recno, false));
  sqlite3_bind_int64(*st, c, recno);
  if (sqlite3_step(*st) != SQLITE_DONE) return store_->failure("replace in " + name_);
  modified_ = true;
  return {};
}

// Called when the delete mark changes, since a key expression is evaluated with that mark and may
// give another key. Nothing is done for a table without tags, where the SET list would be empty.
Outcome Table::update_keys(std::int64_t recno, const std::vector<Value>& row, bool deleted) {
  if (tag_impl_.empty()) return {};
  std::string sql = "UPDATE " + sql_ + " SET ";
  for (std::size_t i = 0; i < tag_impl_.size(); ++i) sql += (i ? ", " : "") + tag_impl_[i].column + " = ?";
  sql += " WHERE recno = ?";
  auto st = store_->cached(sql);
  if (!st) return st.error();
  StmtReset reset{*st};
  int c = 1;
  for (const auto& t : tag_impl_) bind_key(*st, c++, t.key_type, key_of(t, row, recno, deleted));
  sqlite3_bind_int64(*st, c, recno);
  if (sqlite3_step(*st) != SQLITE_DONE) return store_->failure("index keys of " + name_);
  return {};
}

// A record number that does not exist updates no row and still counts as success, so callers pass
// the number of a record they have loaded.
Outcome Table::set_deleted(std::int64_t recno, bool deleted) {
  if (read_only_) return err(kErrReadOnly, "table " + name_ + " is open read-only");
  auto st = store_->cached("UPDATE " + sql_ + " SET del = ? WHERE recno = ?");
  if (!st) return st.error();
  StmtReset reset{*st};
  sqlite3_bind_int(*st, 1, deleted ? 1 : 0);
  sqlite3_bind_int64(*st, 2, recno);
  if (sqlite3_step(*st) != SQLITE_DONE) return store_->failure("delete mark in " + name_);
  modified_ = true;
  return {};
}

// Returns false for a missing record and then leaves row, deleted and key as they were. In the
// result del is column 0, the fields start at 1, and the tag's key, when asked for, comes after
// them.
Result<bool> Table::read_row(std::int64_t recno, std::vector<Value>& row, bool& deleted, Value* key,
                             const Tag* tag) const {
  std::string sql = "SELECT del";
  for (std::size_t i = 0; i < structure_.size(); ++i) sql += ", " + col(i);
  if (tag) sql += ", " + tag->column;
  sql += " FROM " + sql_ + " WHERE recno = ?";
  auto st = store_->cached(sql);
  if (!st) return st.error();
  StmtReset reset{*st};
  sqlite3_bind_int64(*st, 1, recno);
  const int rc = sqlite3_step(*st);
  if (rc == SQLITE_DONE) return false;
  if (rc != SQLITE_ROW) return store_->failure("read from " + name_);
  deleted = sqlite3_column_int(*st, 0) != 0;
  row.resize(structure_.size());
  for (std::size_t i = 0; i < structure_.size(); ++i) row[i] = read_value(*st, static_cast<int>(i) + 1, structure_[i]);
  // Without a tag the key is a null value, which suits natural order, where moves use only the
  // record number.
  if (key) *key = tag ? read_key(*st, static_cast<int>(structure_.size()) + 1, tag->key_type) : Value();
  return true;
}

// The pointer leads into tag_impl_, so do not hold it across add_tag or drop_tag.
const Table::Tag* Table::find_tag(std::string_view name) const {
  const std::string n = upper(alltrim(name));
  for (const auto& t : tag_impl_)
    if (t.info.name == n) return &t;
  return nullptr;
}

Outcome Table::drop_tag(std::string_view name) {
  const std::string n = upper(alltrim(name));
  auto it = std::find_if(tag_impl_.begin(), tag_impl_.end(), [&](const Tag& t) { return t.info.name == n; });
  if (it == tag_impl_.end()) return err(kErrNoTag, "no index tag " + n + " in " + name_);
  const std::string column = it->column;
  // The index has to go before its column, because SQLite refuses to drop a column that an index
  // uses.
  if (auto o = store_->exec("DROP INDEX IF EXISTS i" + sql_ + "_" + column); !o) return o;
  if (auto o = store_->exec("ALTER TABLE " + sql_ + " DROP COLUMN " + column); !o) return o;
  tag_impl_.erase(it);
  // The kept insert statement still names the dropped column, so both the text and the pointer are
  // forgotten and built anew on the next insert.
  insert_sql_.clear();
  insert_stmt_ = nullptr;
  // tags_ repeats the information held in tag_impl_, and the two lists must change together.
  tags_.erase(std::remove_if(tags_.begin(), tags_.end(), [&](const TagInfo& t) { return t.name == n; }), tags_.end());
  return {};
}

// Makes or replaces a tag. The name and expression are checked before the old tag is dropped, so a
// mistake in either leaves the existing tag in place. Read-only tables may be indexed too, since
// the keys live only in the store.
Outcome Table::add_tag(std::string_view name, std::string_view expression, bool descending, bool exact) {
  const std::string n = upper(alltrim(name));
  if (!Session::valid_alias(n)) return err(kErrNoTag, "invalid index tag name '" + std::string(name) + "'");
  auto e = Expr::compile(expression, structure_, exact);
  if (!e) return e.error();
  if (e->type() == 'X')
    return err(kErrExpression, "the key expression \"" + std::string(expression) + "\" has no type");
  if (find_tag(n)) {
    if (auto o = drop_tag(n); !o) return o;
  }
  Tag t;
  t.info = TagInfo{n, std::string(expression), descending};
  t.expr = std::move(*e);
  t.key_type = t.expr.type();
  // The number is not reused after a tag is dropped, so cached SQL for an old key column can never
  // reach a newer one.
  t.column = "k" + std::to_string(next_key_col_++);
  if (auto o = store_->exec("ALTER TABLE " + sql_ + " ADD COLUMN " + t.column); !o) return o;
  // Keys of the records already there: computed first, then stored (a walk
  // must not see its own table change under it).
  std::vector<std::pair<std::int64_t, Value>> keys;
  keys.reserve(static_cast<std::size_t>(reccount_));
  {
    std::string sql = "SELECT recno, del";
    for (std::size_t i = 0; i < structure_.size(); ++i) sql += ", " + col(i);
    sql += " FROM " + sql_;
    // A statement of its own, finalized at the end of this block, so the walk is over before the
    // updates begin.
    auto st = store_->fresh(sql);
    if (!st) return st.error();
    StmtFinalize fin{*st};
    std::vector<Value> row(structure_.size());
    int rc;
    while ((rc = sqlite3_step(*st)) == SQLITE_ROW) {
      const std::int64_t r = sqlite3_column_int64(*st, 0);
      const bool del = sqlite3_column_int(*st, 1) != 0;
      for (std::size_t i = 0; i < structure_.size(); ++i)
        row[i] = read_value(*st, static_cast<int>(i) + 2, structure_[i]);
      // Deleted records get keys as well, because a cursor may be told to show them.
      keys.emplace_back(r, key_of(t, row, r, del));
    }
    if (rc != SQLITE_DONE) return store_->failure("index " + n + " of " + name_);
  }
  {
    auto st = store_->cached("UPDATE " + sql_ + " SET " + t.column + " = ? WHERE recno = ?");
    if (!st) return st.error();
    for (const auto& [r, k] : keys) {
      // Declared inside the loop so that it resets after each record; SQLite refuses new bindings
      // on a statement that has run and not been reset.
      StmtReset reset{*st};
      bind_key(*st, 1, t.key_type, k);
      sqlite3_bind_int64(*st, 2, r);
      if (sqlite3_step(*st) != SQLITE_DONE) return store_->failure("index " + n + " of " + name_);
    }
  }
  // recno is the second index column because order_sql sorts by key and then record number, so
  // SQLite can walk the index without sorting.
  if (auto o = store_->exec("CREATE INDEX i" + sql_ + "_" + t.column + " ON " + sql_ + " (" + t.column + ", recno)");
      !o)
    return o;
  tags_.push_back(t.info);
  tag_impl_.push_back(std::move(t));
  insert_sql_.clear();
  insert_stmt_ = nullptr;
  return {};
}

// The SQL table and its tags stay in place. With the count back at 0, the next record appended is
// number 1.
Outcome Table::zap() {
  if (read_only_) return err(kErrReadOnly, "table " + name_ + " is open read-only");
  if (auto o = store_->exec("DELETE FROM " + sql_); !o) return o;
  reccount_ = 0;
  modified_ = true;
  return {};
}

Outcome Table::add_field(const Field& f) {
  if (read_only_) return err(kErrReadOnly, "table " + name_ + " is open read-only");
  Structure next = structure_;
  next.push_back(f);
  // Checking the extended list catches a repeated name as well as a bad field. After it has
  // passed, make_field cannot fail, so nf is used below without a test.
  if (auto o = check_structure(next); !o) return o;
  auto nf = make_field(f.name, f.type, f.width, f.decimals, f.nullable);
  const std::string column = col(structure_.size());
  if (auto o = store_->exec("ALTER TABLE " + sql_ + " ADD COLUMN " + column); !o) return o;
  // ADD COLUMN leaves NULL in the existing records, which would read back as null even in a field
  // that refuses it. The blank value is therefore written to all of them.
  auto st = store_->cached("UPDATE " + sql_ + " SET " + column + " = ?");
  if (!st) return st.error();
  StmtReset reset{*st};
  bind_value(*st, 1, *nf, blank_value(*nf));
  if (sqlite3_step(*st) != SQLITE_DONE) return store_->failure("add field to " + name_);
  // The structure grows only once the SQL column exists and is filled; the other methods build
  // their column lists from it.
  structure_.push_back(*nf);
  insert_sql_.clear();
  insert_stmt_ = nullptr;
  modified_ = true;
  return {};
}

// ============================================================================
// Cursor

Cursor::Cursor(Session* s, int area, std::string alias, std::shared_ptr<Table> t)
    : session_(s), area_(area), alias_(std::move(alias)), table_(std::move(t)) {
  // A new cursor starts at the end on a blank record. The session then moves it to the top, or
  // leaves it there when the table is new and empty.
  set_eof();
}

// A cursor without a session shows deleted records; Session::close relies on this when it writes a
// table back.
bool Cursor::hides_deleted() const { return session_ && session_->hide_deleted(); }

// Looked up by name each time, so replacing a tag cannot leave a dangling pointer here. If the
// name is gone the result is null and the cursor follows the natural order.
const Table::Tag* Cursor::tag() const { return order_.empty() ? nullptr : table_->find_tag(order_); }

// The end counts as one past the last record: with 3 records it reports 4, although recno_ itself
// is 0 there.
std::int64_t Cursor::recno() const { return eof_ ? table_->reccount() + 1 : recno_; }

// The row is filled with blank values, so reading a field at the end gives a blank and not the
// last record's data.
void Cursor::set_eof() {
  eof_ = true;
  recno_ = 0;
  deleted_ = false;
  row_.resize(table_->structure().size());
  for (std::size_t i = 0; i < row_.size(); ++i) row_[i] = blank_value(table_->structure()[i]);
  key_ = Value();
}

// Makes a record current, with its key in the active order, since step() starts from that key.
// bof_ is left alone and is the caller's to set.
Outcome Cursor::load(std::int64_t recno) {
  auto r = table_->read_row(recno, row_, deleted_, &key_, tag());
  if (!r) return r.error();
  if (!*r) return err(kErrNoRecord, "record " + std::to_string(recno) + " does not exist in " + alias_);
  recno_ = recno;
  eof_ = false;
  return {};
}

std::string Cursor::order_sql(bool reverse) const {
  const Table::Tag* t = tag();
  // A descending tag read in reverse is ascending again, so the two flags cancel out. The record
  // number follows the same direction, which makes ties definite and a backward move the exact
  // mirror of a forward one.
  const bool desc = (t && t->info.descending) != reverse;
  const char* d = desc ? " DESC" : "";
  if (!t) return std::string("recno") + d;
  return t->column + d + ", recno" + d;
}

Outcome Cursor::first(bool last) {
  std::string sql = "SELECT recno FROM " + table_->sql_;
  if (hides_deleted()) sql += " WHERE del = 0";
  sql += " ORDER BY " + order_sql(last) + " LIMIT 1";
  auto st = table_->store_->cached(sql);
  if (!st) return st.error();
  std::int64_t r = 0;
  {
    StmtReset reset{*st};
    const int rc = sqlite3_step(*st);
    if (rc == SQLITE_ROW) {
      r = sqlite3_column_int64(*st, 0);
    } else if (rc != SQLITE_DONE) {
      return table_->store_->failure("move in " + alias_);
    }
  }
  bof_ = false;
  // Record numbers start at 1, so 0 means that no record is visible. The cursor is then at the
  // beginning and the end at once.
  if (r == 0) {
    set_eof();
    bof_ = true;
    return {};
  }
  return load(r);
}

Outcome Cursor::go_top() { return first(false); }
Outcome Cursor::go_bottom() { return first(true); }

// The delete filter does not apply here: a record asked for by number is reached even when deleted
// records are hidden.
Outcome Cursor::go(std::int64_t recno) {
  if (recno < 1 || recno > table_->reccount())
    return err(kErrNoRecord, "record " + std::to_string(recno) + " is out of range in " + alias_);
  bof_ = false;
  return load(recno);
}

// Moves n records in one query. From record 2 in natural order, step(2) takes recno > 2 ascending
// with offset 1, which passes over 3 and lands on 4. From 4, step(-2) takes recno < 4 descending
// and lands on 2. n must not be 0, and the cursor must be on a record.
Outcome Cursor::step(std::int64_t n) {
  const bool back = n < 0;
  const std::int64_t k = back ? -n : n;
  const Table::Tag* t = tag();
  const bool desc = (t && t->info.descending) != back;
  const char* cmp = desc ? "<" : ">";
  std::string sql = "SELECT recno FROM " + table_->sql_ + " WHERE ";
  if (hides_deleted()) sql += "del = 0 AND ";
  if (t) {
    // The pair is compared as a unit, so records with equal keys are told apart by number and none
    // is skipped or visited twice.
    sql += "(" + t->column + ", recno) " + cmp + " (?, ?)";
  } else {
    sql += std::string("recno ") + cmp + " ?";
  }
  sql += " ORDER BY " + order_sql(back) + " LIMIT 1 OFFSET ?";
  auto st = table_->store_->cached(sql);
  if (!st) return st.error();
  std::int64_t r = 0;
  {
    StmtReset reset{*st};
    int c = 1;
    if (t) bind_key(*st, c++, t->key_type, key_);
    sqlite3_bind_int64(*st, c++, recno_);
    sqlite3_bind_int64(*st, c, k - 1);
    const int rc = sqlite3_step(*st);
    if (rc == SQLITE_ROW) {
      r = sqlite3_column_int64(*st, 0);
    } else if (rc != SQLITE_DONE) {
      return table_->store_->failure("move in " + alias_);
    }
  }
  // Running off the end leaves the blank end record. Running off the beginning stays on the first
  // visible record and only raises bof_.
  if (r == 0) {
    if (!back) {
      set_eof();
      bof_ = false;
      return {};
    }
    if (auto o = first(false); !o) return o;
    bof_ = true;
    return {};
  }
  bof_ = false;
  return load(r);
}

Outcome Cursor::skip(std::int64_t n) {
  if (n == 0) {
    if (eof_) return {};
    // Moving by zero reads the record again, which picks up changes made through another cursor on
    // the same table.
    return load(recno_);
  }
  if (n > 0 && eof_) return err(kErrNoRecord, "end of file encountered in " + alias_);
  if (n < 0 && bof_) return err(kErrNoRecord, "beginning of file encountered in " + alias_);
  if (n < 0 && eof_) {
    if (auto o = first(true); !o) return o;
    if (eof_) {
      bof_ = true;
      return {};
    }
    // Reaching the last record from the end uses up one of the steps. With 5 visible records,
    // skip(-3) lands on 5 and then steps by -2 to record 3.
    return n == -1 ? Outcome() : step(n + 1);
  }
  return step(n);
}

Outcome Cursor::index_on(std::string_view tag, std::string_view expression, bool descending) {
  if (auto o = table_->add_tag(tag, expression, descending, false); !o) return o;
  order_ = upper(alltrim(tag));
  return go_top();
}

// An empty name goes back to the natural order. The current record stays the same but is loaded
// again, because key_ must hold the new tag's key before the next move.
Outcome Cursor::set_order(std::string_view tag) {
  const std::string n = upper(alltrim(tag));
  if (!n.empty() && !table_->find_tag(n)) return err(kErrNoTag, "no index tag " + n + " in " + alias_);
  order_ = n;
  if (eof_) return {};
  return load(recno_);
}

Outcome Cursor::delete_tag(std::string_view tag) {
  const std::string n = upper(alltrim(tag));
  if (auto o = table_->drop_tag(n); !o) return o;
  // This cursor is handled on its own because it may have no session. The loop then clears the
  // order of the session's other cursors on the same table.
  if (order_ == n) order_.clear();
  if (session_) {
    for (const auto& a : session_->aliases()) {
      Cursor* c = session_->cursor(a);
      if (c && c->table_ == table_ && c->order_ == n) c->order_.clear();
    }
  }
  return {};
}

// Goes to the first match in the active order and returns true, or goes to the end and returns
// false. With exact off, a text key matches by its beginning; with it on, only trailing blanks may
// differ.
Result<bool> Cursor::seek(const Value& key, bool exact) {
  const Table::Tag* t = tag();
  if (!t) return Error{kErrNoTag, "no index order is set in " + alias_};
  // The value as the key's type; a text key may be sought with any text.
  Value k = key;
  const char kt = t->key_type;
  // Date and datetime stand in for each other; the value is converted to the key's own type below,
  // so a datetime sought in a D key loses its time.
  const bool ok_type = (kt == 'C' && key.is_text()) || (kt == 'N' && key.is_number()) ||
                       (kt == 'D' && (key.is_date() || key.is_datetime())) ||
                       (kt == 'T' && (key.is_datetime() || key.is_date())) || (kt == 'L' && key.is_logical());
  if (!ok_type) return Error{kErrTypeMismatch, "the key of " + t->info.name + " is not of the type of " + key.debug()};
  if (kt == 'D' && key.is_datetime()) k = Value(key.datetime().date());
  if (kt == 'T' && key.is_date()) k = Value(DateTime::of(key.date()));
  const std::string del = hides_deleted() ? "del = 0 AND " : "";
  const std::string from = "SELECT recno, " + t->column + " FROM " + table_->sql_ + " WHERE " + del;
  std::string sql;
  std::vector<Value> binds;
  if (kt == 'C') {
    const std::string p = exact ? rtrim(k.text()) : k.text();
    // All keys that begin with p lie from p up to, but not including, hi: "ABC" gives the range
    // below "ABD". When p is empty or all 0xFF there is no upper bound, and the condition is left
    // out.
    const std::string hi = prefix_successor(p);
    // Candidates: keys that begin with p; the first of them in the order.
    sql =
        from + t->column + " >= ?" + (hi.empty() ? "" : " AND " + t->column + " < ?") + " ORDER BY " + order_sql(false);
    binds.push_back(Value(p));
    if (!hi.empty()) binds.push_back(Value(hi));
    if (exact) {
      // Walk the candidates in order until one equals p but for trailing blanks.
      auto st = table_->store_->cached(sql);
      if (!st) return st.error();
      StmtReset reset{*st};
      for (std::size_t i = 0; i < binds.size(); ++i) bind_key(*st, static_cast<int>(i) + 1, 'C', binds[i]);
      int rc;
      // The range also holds longer keys such as "ABCD", so each candidate is compared without its
      // trailing blanks. Since they come in the active order, the first match is the right one.
      while ((rc = sqlite3_step(*st)) == SQLITE_ROW) {
        const Value kv = read_key(*st, 1, 'C');
        if (rtrim(kv.text()) == p) {
          const std::int64_t r = sqlite3_column_int64(*st, 0);
          bof_ = false;
          // This statement is still active during load(), which is fine because load() runs
          // different SQL and so gets another cached statement.
          if (auto o = load(r); !o) return o.error();
          return true;
        }
      }
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return table_->store_->failure("seek in " + alias_);
      set_eof();
      bof_ = false;
      return false;
    }
    sql += " LIMIT 1";
  } else {
    // Other types need an equal key; the ordering decides which of several equal records comes
    // first.
    sql = from + t->column + " = ? ORDER BY " + order_sql(false) + " LIMIT 1";
    binds.push_back(k);
  }
  auto st = table_->store_->cached(sql);
  if (!st) return st.error();
  std::int64_t r = 0;
  {
    StmtReset reset{*st};
    for (std::size_t i = 0; i < binds.size(); ++i)
      bind_key(*st, static_cast<int>(i) + 1, kt == 'C' ? 'C' : kt, binds[i]);
    const int rc = sqlite3_step(*st);
    if (rc == SQLITE_ROW) {
      r = sqlite3_column_int64(*st, 0);
    } else if (rc != SQLITE_DONE) {
      return table_->store_->failure("seek in " + alias_);
    }
  }
  bof_ = false;
  if (r == 0) {
    set_eof();
    return false;
  }
  if (auto o = load(r); !o) return o.error();
  return true;
}

// Reads a record without moving the cursor. Hidden deleted records are returned as well, and a
// number out of range gives false and not an error.
Result<bool> Cursor::peek(std::int64_t recno, std::vector<Value>& values, bool* deleted) const {
  if (recno < 1 || recno > table_->reccount()) return false;
  bool del = false;
  auto r = table_->read_row(recno, values, del, nullptr, nullptr);
  if (!r) return r.error();
  if (deleted) *deleted = del;
  return *r;
}

Result<Value> Cursor::value(std::string_view field) const {
  const int i = field_index(field);
  if (i < 0) return Error{kErrNoField, "no field " + upper(alltrim(field)) + " in " + alias_};
  return row_[static_cast<std::size_t>(i)];
}

// The value is converted and stored before the cursor's own copy changes, so a refusal leaves the
// current record as it was.
Outcome Cursor::replace(int field, const Value& v) {
  if (field < 0 || field >= field_count())
    return err(kErrNoField, "no field number " + std::to_string(field + 1) + " in " + alias_);
  if (eof_) return err(kErrNoRecord, "no current record in " + alias_ + " (end of file)");
  const Field& f = structure()[static_cast<std::size_t>(field)];
  auto c = coerce(f, v);
  if (!c) return c.error();
  std::vector<Value> row = row_;
  row[static_cast<std::size_t>(field)] = *c;
  if (auto o = table_->update(recno_, field, *c, row); !o) return o;
  row_ = std::move(row);
  // The next skip starts from key_. If the key changed from "A" to "M", the move continues after
  // "M", where the record now sits in the order.
  if (const Table::Tag* t = tag()) key_ = table_->key_of(*t, row_, recno_, deleted_);
  return {};
}

Outcome Cursor::replace(std::string_view field, const Value& v) {
  const int i = field_index(field);
  if (i < 0) return err(kErrNoField, "no field " + upper(alltrim(field)) + " in " + alias_);
  return replace(i, v);
}

// Missing values at the end become blanks, while too many are refused. All values are converted
// before the insert, so one bad value leaves both the table and the cursor where they were; on
// success the new record is current.
Outcome Cursor::append(const std::vector<Value>& values) {
  const Structure& s = structure();
  if (values.size() > s.size())
    return err(kErrTypeMismatch,
               std::to_string(values.size()) + " values for the " + std::to_string(s.size()) + " fields of " + alias_);
  std::vector<Value> row(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i < values.size()) {
      auto c = coerce(s[i], values[i]);
      if (!c) return c.error();
      row[i] = std::move(*c);
    } else {
      row[i] = blank_value(s[i]);
    }
  }
  std::int64_t r = 0;
  if (auto o = table_->insert(row, false, &r); !o) return o;
  row_ = std::move(row);
  recno_ = r;
  eof_ = false;
  bof_ = false;
  deleted_ = false;
  if (const Table::Tag* t = tag()) key_ = table_->key_of(*t, row_, r, false);
  return {};
}

// Adds a record without moving this cursor, which suits filling a table in bulk.
Outcome Cursor::add_record(const std::vector<Value>& values) {
  const Structure& s = structure();
  if (values.size() > s.size())
    return err(kErrTypeMismatch,
               std::to_string(values.size()) + " values for the " + std::to_string(s.size()) + " fields of " + alias_);
  // Keys are worked out on the converted record: with tags, the record is
  // made as append() makes it.
  if (!table_->tag_impl_.empty()) {
    std::vector<Value> row(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (i < values.size()) {
        auto c = coerce(s[i], values[i]);
        if (!c) return c.error();
        row[i] = std::move(*c);
      } else {
        row[i] = blank_value(s[i]);
      }
    }
    return table_->insert(row, false, nullptr);
  }
  // With no keys to work out, the values can be converted as they are bound, without building the
  // record first.
  return table_->insert_converting(values);
}

Outcome Cursor::append_blank() { return append({}); }

// Only sets the mark; the data stays and recall() can bring it back. The cursor remains on the
// record even when deleted records are hidden.
Outcome Cursor::delete_record() {
  if (eof_) return err(kErrNoRecord, "no current record in " + alias_ + " (end of file)");
  if (auto o = table_->set_deleted(recno_, true); !o) return o;
  deleted_ = true;
  return table_->update_keys(recno_, row_, true);
}

Outcome Cursor::recall() {
  if (eof_) return err(kErrNoRecord, "no current record in " + alias_ + " (end of file)");
  if (auto o = table_->set_deleted(recno_, false); !o) return o;
  deleted_ = false;
  return table_->update_keys(recno_, row_, false);
}

// With no records left, the cursor is at both ends, the same state first() gives for an empty
// table.
Outcome Cursor::zap() {
  if (auto o = table_->zap(); !o) return o;
  set_eof();
  bof_ = true;
  return {};
}

Outcome Cursor::add_field(const Field& f) {
  if (auto o = table_->add_field(f); !o) return o;
  // The table has just stored this same blank in each record, so the current row is extended
  // without reading it again.
  row_.push_back(blank_value(table_->structure().back()));
  return {};
}

// Walks the visible records in the active order without moving the cursor. The returned count
// includes the record at which fn stopped the walk.
Result<std::int64_t> Cursor::scan(const std::function<bool(const RecordView&)>& fn) const {
  const Structure& s = structure();
  std::string sql = "SELECT recno, del";
  for (std::size_t i = 0; i < s.size(); ++i) sql += ", " + col(i);
  sql += " FROM " + table_->sql_;
  if (hides_deleted()) sql += " WHERE del = 0";
  sql += " ORDER BY " + order_sql(false);
  // A statement of its own, because fn may start another scan with the same SQL, and a shared one
  // would be reset in the middle of this walk.
  auto st = table_->store_->fresh(sql);
  if (!st) return st.error();
  StmtFinalize fin{*st};
  std::vector<Value> row(s.size());
  std::int64_t n = 0;
  int rc;
  while ((rc = sqlite3_step(*st)) == SQLITE_ROW) {
    // The view points at one row that is refilled for each record, so fn must copy whatever it
    // wants to keep.
    RecordView rv{&row, sqlite3_column_int64(*st, 0), sqlite3_column_int(*st, 1) != 0};
    for (std::size_t i = 0; i < s.size(); ++i) row[i] = read_value(*st, static_cast<int>(i) + 2, s[i]);
    ++n;
    if (!fn(rv)) return n;
  }
  if (rc != SQLITE_DONE) return table_->store_->failure("read " + alias_);
  return n;
}

Result<std::int64_t> Cursor::count() const {
  // Record numbers have no gaps, so without the filter the count is known and needs no query.
  if (!hides_deleted()) return table_->reccount();
  auto st = table_->store_->cached("SELECT count(*) FROM " + table_->sql_ + " WHERE del = 0");
  if (!st) return st.error();
  StmtReset reset{*st};
  if (sqlite3_step(*st) != SQLITE_ROW) return table_->store_->failure("count " + alias_);
  return sqlite3_column_int64(*st, 0);
}

// ============================================================================
// Session

Session::Session(StorageKind kind) {
  auto st = Store::open(kind);
  // Store::open itself falls back to memory when no temporary file can be made. This second
  // attempt covers a file that was made but could not be opened or set up as a database.
  if (!st && kind == StorageKind::TempFile) {
    log::warn("local tables: " + st.error().message + "; keeping them in memory");
    st = Store::open(StorageKind::Memory);
  }
  if (st) {
    store_ = *st;
  } else {
    // The session is still usable as an object, but create() and open_dbf() then report that the
    // store is missing.
    log::error("local tables: " + st.error().message);
  }
}

Session::~Session() { close_all(); }

bool Session::valid_alias(std::string_view alias) {
  if (alias.empty() || alias.size() > 254) return false;
  const unsigned char c0 = static_cast<unsigned char>(alias[0]);
  if (!(c0 == '_' || (c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z'))) return false;
  for (char c : alias) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!(u == '_' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))) return false;
  }
  return true;
}

// Finds the first gap and relies on areas_ being walked in ascending order: with 1, 2 and 4 in use
// it returns 3.
int Session::free_area() const {
  int a = 1;
  for (const auto& [n, c] : areas_) {
    if (n != a) break;
    ++a;
  }
  return a;
}

// Puts a table into an area and selects it. An alias or area already in use is closed first, and a
// failed write-back there is only logged, as the area is freed anyway. areas_ owns the cursor, so
// the returned pointer is good until that area is closed.
Result<Cursor*> Session::attach(std::shared_ptr<Table> t, std::string_view alias, int area) {
  const std::string a = upper(alltrim(alias));
  if (!valid_alias(a)) return Error{kErrAlias, "invalid alias '" + std::string(alias) + "'"};
  if (area < 0 || area > 32767) return Error{kErrAlias, "work area " + std::to_string(area) + " is out of range"};
  if (int old = area_of(a); old != 0) {
    if (auto o = close(old); !o) log::warn("local tables: " + o.error().message);
  }
  // Chosen after the old alias was closed, so that its area can be taken again.
  if (area == 0) area = free_area();
  if (areas_.count(area)) {
    if (auto o = close(area); !o) log::warn("local tables: " + o.error().message);
  }
  auto c = std::unique_ptr<Cursor>(new Cursor(this, area, a, std::move(t)));
  Cursor* p = c.get();
  areas_[area] = std::move(c);
  selected_ = area;
  return p;
}

Result<Cursor*> Session::create(std::string_view alias, const Structure& s, int area) {
  if (!store_) return Error{kErrStorage, "the table store is not available"};
  if (!valid_alias(upper(alltrim(alias)))) return Error{kErrAlias, "invalid alias '" + std::string(alias) + "'"};
  if (auto o = check_structure(s); !o) return o.error();
  Structure norm;
  for (const auto& f : s) norm.push_back(*make_field(f.name, f.type, f.width, f.decimals, f.nullable));
  // Each table gets a new SQL number, so a table still held elsewhere cannot clash with a new one
  // of the same alias.
  std::shared_ptr<Table> t(new Table(store_, upper(alltrim(alias)), std::move(norm), next_sql_id_++));
  if (auto o = t->create_sql(); !o) return o.error();
  auto c = attach(std::move(t), alias, area);
  // The new cursor is already at the end; with this it is at both ends, as an empty table should
  // be.
  if (c) (*c)->bof_ = true;
  return c;
}

// The new cursor has its own position and order but shares the records, so changes made through
// one cursor are in the table for the other.
Result<Cursor*> Session::open_again(const std::shared_ptr<Table>& t, std::string_view alias, int area) {
  if (!t) return Error{kErrAlias, "no table to open"};
  auto c = attach(t, alias, area);
  if (!c) return c;
  if (auto o = (*c)->go_top(); !o) return o.error();
  return c;
}

Result<Cursor*> Session::open_dbf(const std::string& path, std::string_view alias, OpenMode mode, int area) {
  if (!store_) return Error{kErrStorage, "the table store is not available"};
  std::string a(alias);
  if (a.empty()) {
    // "/data/cust.dbf" gives "cust". A name without a slash also works, as npos + 1 wraps to 0. A
    // leading dot does not count as the start of an extension.
    std::string stem = path.substr(path.find_last_of('/') + 1);
    if (auto dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
    a = stem;
  }
  if (!valid_alias(a)) return Error{kErrAlias, "'" + a + "' cannot be an alias; give one"};
  auto bytes = read_table_file(path);
  if (!bytes) return bytes.error();
  std::string memo;
  // This first reader only shows whether the table has a memo field. The bytes are needed again
  // for the second reader, so they are not moved yet.
  auto probe = DbfReader::open(*bytes);
  if (!probe) return probe.error();
  bool has_memo = false;
  for (const auto& f : probe->structure()) has_memo = has_memo || f.type == 'M';
  if (has_memo) {
    const std::uint8_t v = probe->version();
    const bool fpt = v == 0x30 || v == 0x31 || v == 0x32 || v == 0xF5;
    auto m = read_file_bytes(memo_path(path, fpt));
    if (!m) return Error{kErrIo, "the memo file of " + path + " cannot be read: " + m.error().message};
    memo = std::move(*m);
  }
  auto rd = DbfReader::open(std::move(*bytes), std::move(memo));
  if (!rd) return rd.error();
  std::shared_ptr<Table> t(new Table(store_, upper(a), rd->structure(), next_sql_id_++));
  if (auto o = t->create_sql(); !o) return o.error();
  std::vector<Value> row;
  bool del = false;
  for (;;) {
    auto more = rd->next(row, del);
    if (!more) return more.error();
    if (!*more) break;
    // An error here gives up the whole load: t is the only holder of the table, so its half-filled
    // SQL table is dropped.
    if (auto o = t->insert(row, del, nullptr); !o) return o.error();
  }
  t->path_ = path;
  // Set after the loop because insert() refuses a read-only table. The inserts also raised
  // modified_, which has to be cleared or an untouched table would be written back on closing.
  t->read_only_ = mode == OpenMode::ReadOnly;
  t->modified_ = false;
  auto c = attach(std::move(t), a, area);
  if (!c) return c;
  if (auto o = (*c)->go_top(); !o) return o.error();
  return c;
}

Outcome Session::close(int area) {
  auto it = areas_.find(area);
  if (it == areas_.end()) return {};
  // Held here because erasing the cursor could otherwise release the last reference and drop the
  // records before they are written back.
  std::shared_ptr<Table> t = it->second->table_;
  areas_.erase(it);
  bool last = true;
  for (const auto& [n, c] : areas_) last = last && c->table_ != t;
  // Written back only when no other area uses the table, it has changed, it is not read-only and
  // it came from a file. Tables made by create() have no path and simply vanish.
  if (last && t->modified_ && !t->read_only_ && !t->path_.empty()) {
    // Written back through a cursor of its own in the natural order, deleted
    // records included.
    Cursor tmp(nullptr, 0, t->name_, t);
    if (auto o = write_dbf(tmp, t->path_); !o)
      return Error{o.error().code,
                   "table " + t->name_ + " could not be written back to " + t->path_ + ": " + o.error().message};
  }
  return {};
}

// An alias that is not open counts as success, just as a free area does.
Outcome Session::close(std::string_view alias) {
  const int a = area_of(alias);
  if (a == 0) return {};
  return close(a);
}

void Session::close_all() {
  // Starts again from the first area each time, because close() erases the entry. It does so even
  // when writing back fails, so the loop always comes to an end.
  while (!areas_.empty()) {
    const int a = areas_.begin()->first;
    if (auto o = close(a); !o) log::error("local tables: " + o.error().message);
  }
}

Cursor* Session::cursor(int area) const {
  auto it = areas_.find(area);
  return it == areas_.end() ? nullptr : it->second.get();
}

// Returns 0 when the alias is not open. Areas are numbered from 1, so cursor(0) then gives null,
// which the lookup by alias relies on.
int Session::area_of(std::string_view alias) const {
  const std::string a = upper(alltrim(alias));
  for (const auto& [n, c] : areas_)
    if (c->alias_ == a) return n;
  return 0;
}

Cursor* Session::cursor(std::string_view alias) const { return cursor(area_of(alias)); }

std::vector<std::string> Session::aliases() const {
  std::vector<std::string> r;
  for (const auto& [n, c] : areas_) r.push_back(c->alias_);
  return r;
}

// An area without a cursor may be selected, whereas selecting by alias needs an open one and
// otherwise leaves the selection unchanged.
bool Session::select(int area) {
  if (area < 1 || area > 32767) return false;
  selected_ = area;
  return true;
}

Cursor* Session::select(std::string_view alias) {
  const int a = area_of(alias);
  if (a == 0) return nullptr;
  selected_ = a;
  return cursor(a);
}

int Session::select_free() {
  selected_ = free_area();
  return selected_;
}

// One session for the whole process, made on first use. It is never deleted, so its tables are
// closed and written back by the shutdown hook and not by a destructor.
Session& session() {
  static Session* s = [] {
    auto* p = new Session();
    on_shutdown("localtable", [p] { p->close_all(); });
    return p;
  }();
  return *s;
}

}  // namespace vt::lt

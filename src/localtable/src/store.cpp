/*
 * Keeps table data in one scratch SQLite database and translates between engine values and SQLite
 * columns. Store owns the connection, the optional temporary file and a cache of prepared
 * statements keyed by their SQL text. The bind functions write a value in its stored form and the
 * read functions undo that, so each pair must change together. Texts are stored as blobs, dates as
 * serial numbers, datetimes as seconds and other numbers as doubles. Both directions choose the
 * form by the field or key type, not by what SQLite reports.
 */
#include "store.h"

#include <unistd.h>

#include <cmath>

#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/numfmt.h"
#include "vt/tempdir.h"

namespace vt::lt {

Result<std::shared_ptr<Store>> Store::open(StorageKind kind) {
  std::shared_ptr<Store> st(new Store());
  std::string name = ":memory:";
  if (kind == StorageKind::TempFile) {
    // Without a temporary file the name stays ":memory:", so this failure is a warning and not an
    // error.
    auto f = create_temp_file("tables", ".db");
    if (f) {
      ::close(f->fd);
      name = f->path;
      // Set before the database is opened, so that an early error return still removes the file
      // through the destructor.
      st->path_ = f->path;
    } else {
      log::warn("local tables: no file in the private temporary folder (" + f.error().message +
                "); the tables are kept in memory");
    }
  }
  const int rc = sqlite3_open_v2(name.c_str(), &st->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) return Error{kErrStorage, std::string("cannot open the table store: ") + sqlite3_errstr(rc)};
  // The store is scratch space of this process: no journal, no syncing, and
  // sorting space in memory (never in the shared temporary folder).  One
  // transaction stays open for the life of the store, so appends are not
  // committed one by one.
  for (const char* p : {"PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF", "PRAGMA temp_store=MEMORY",
                        "PRAGMA cache_size=-16384", "PRAGMA locking_mode=EXCLUSIVE", "BEGIN"}) {
    // BEGIN has to be last: SQLite does not change the journal mode or the synchronous setting
    // inside a transaction. With the journal off there is no working ROLLBACK, so callers must not
    // count on undoing a statement. The negative cache size is in KiB, here 16 MiB.
    if (auto o = st->exec(p); !o) return o.error();
  }
  return st;
}

// Statements are finalized first because sqlite3_close refuses to close a connection that still
// has some. The file is removed once the connection is closed.
Store::~Store() {
  for (auto& [k, s] : cache_) sqlite3_finalize(s);
  cache_.clear();
  if (db_) {
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  if (!path_.empty()) ::unlink(path_.c_str());
}

// Reads the connection's latest error, so call it before any other SQLite call. In a return
// statement that holds, as the result is built before a StmtReset in scope runs.
Error Store::failure(const std::string& what) const {
  return Error{kErrStorage, what + ": " + (db_ ? sqlite3_errmsg(db_) : "no store")};
}

Outcome Store::exec(const std::string& sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    Error e{kErrStorage, std::string("table store: ") + (msg ? msg : "failure")};
    sqlite3_free(msg);
    return e;
  }
  return {};
}

// The same SQL text gives the same statement, and asking again resets it. Two walks with equal SQL
// would therefore disturb each other; use fresh() where that can happen.
Result<sqlite3_stmt*> Store::cached(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK)
    return failure("table store");
  cache_.emplace(sql, s);
  return s;
}

Result<sqlite3_stmt*> Store::fresh(const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK)
    return failure("table store");
  return s;
}

namespace {

// The product is made in 64 bits, as 32 bits overflow past serial 24855. Serial 2 at 01:00:05
// gives 2 * 86400 + 3605 = 176405, and an empty datetime is 0.
std::int64_t dt_seconds(DateTime t) {
  if (t.empty()) return 0;
  return std::int64_t(t.date().serial()) * 86400 + t.seconds_of_day();
}

// Reverses dt_seconds: 176405 gives day 2 with 3605 seconds left, which is 1 hour, 0 minutes, 5
// seconds. Zero comes back as the empty datetime.
DateTime dt_from_seconds(std::int64_t s) {
  if (s <= 0) return DateTime();
  const Date d = Date::from_serial(static_cast<std::int32_t>(s / 86400));
  const auto r = static_cast<int>(s % 86400);
  return DateTime::of(d, r / 3600, r / 60 % 60, r % 60);
}

// `lasting`: the bytes stay as they are until the statement has run (SQLite
// need not copy them).
void bind_text(sqlite3_stmt* s, int col, std::string_view t, bool lasting = false) {
  // An empty view may hold a null pointer, and binding that as a blob would store NULL. A
  // zero-length blob keeps empty text distinct from null.
  if (t.empty()) {
    sqlite3_bind_zeroblob(s, col, 0);
  } else {
    sqlite3_bind_blob(s, col, t.data(), static_cast<int>(t.size()), lasting ? SQLITE_STATIC : SQLITE_TRANSIENT);
  }
}

std::string column_text(sqlite3_stmt* s, int col) {
  const void* p = sqlite3_column_blob(s, col);
  const int n = sqlite3_column_bytes(s, col);
  return p && n > 0 ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// Expects a value that coerce() has already accepted, since the accessors are picked by field type
// alone. Trailing blanks of a C text are not stored; read_value pads them back.
void bind_value(sqlite3_stmt* s, int col, const Field& f, const Value& v) {
  if (v.is_null()) {
    sqlite3_bind_null(s, col);
    return;
  }
  switch (f.type) {
    case 'C': {
      const std::string& t = v.text();
      std::size_t n = t.size();
      while (n > 0 && t[n - 1] == ' ') --n;
      bind_text(s, col, std::string_view(t).substr(0, n));
      return;
    }
    case 'M': bind_text(s, col, v.text()); return;
    case 'D': sqlite3_bind_int64(s, col, v.date().serial()); return;
    case 'T': sqlite3_bind_int64(s, col, dt_seconds(v.datetime())); return;
    case 'L': sqlite3_bind_int(s, col, v.logical() ? 1 : 0); return;
    default: sqlite3_bind_double(s, col, v.number()); return;
  }
}

void bind_blank(sqlite3_stmt* s, int col, const Field& f) {
  // The blanks of a C field would be trimmed away again, so the padded text is not built at all.
  if (f.type == 'C' || f.type == 'M') bind_text(s, col, {});
  else bind_value(s, col, f, blank_value(f));
}

Outcome bind_converted(sqlite3_stmt* s, int col, const Field& f, const Value& v) {
  if ((f.type == 'C' || f.type == 'M') && v.is_text()) {
    // What a padded text is stored as: cut to the width, without the
    // trailing blanks.
    std::string_view t = v.text();
    // Cut first, then trim: "ab cd" in a width of 3 becomes "ab " and is stored as "ab".
    if (f.type == 'C') {
      t = t.substr(0, static_cast<std::size_t>(f.width));
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    }
    bind_text(s, col, t, true);
    return {};
  }
  // The usual numbers and dates, as coerce() converts them; anything else
  // (and every refusal) through coerce() itself.
  if ((f.type == 'N' || f.type == 'F') && v.is_number() && std::isfinite(v.number())) {
    const double x = round_decimal(v.number(), f.decimals);
    if (fixed_length(x, f.decimals) <= static_cast<std::size_t>(f.width)) {
      sqlite3_bind_double(s, col, x);
      return {};
    }
  } else if (f.type == 'D' && (v.is_date() || v.is_datetime())) {
    sqlite3_bind_int64(s, col, (v.is_date() ? v.date() : v.datetime().date()).serial());
    return {};
  }
  // Nulls and numbers too wide for the field arrive here too, so the refusal and its message come
  // from one place. The converted value is local, which is why bind_value has to let SQLite copy
  // its text.
  auto c = coerce(f, v);
  if (!c) return c.error();
  bind_value(s, col, f, *c);
  return {};
}

Value read_value(sqlite3_stmt* s, int col, const Field& f) {
  if (sqlite3_column_type(s, col) == SQLITE_NULL) return Value();
  switch (f.type) {
    case 'C': return Value(pad_text(f, column_text(s, col)));
    case 'M': return Value(column_text(s, col));
    case 'D': return Value(Date::from_serial(static_cast<std::int32_t>(sqlite3_column_int64(s, col))));
    case 'T': return Value(dt_from_seconds(sqlite3_column_int64(s, col)));
    case 'L': return Value(sqlite3_column_int(s, col) != 0);
    default: return Value(sqlite3_column_double(s, col));
  }
}

// Unlike bind_value, this keeps trailing blanks and has no case for null; Table::key_of replaces
// null keys before they get here.
void bind_key(sqlite3_stmt* s, int col, char key_type, const Value& v) {
  switch (key_type) {
    case 'C': bind_text(s, col, v.text()); return;
    case 'D': sqlite3_bind_int64(s, col, v.date().serial()); return;
    case 'T': sqlite3_bind_int64(s, col, dt_seconds(v.datetime())); return;
    case 'L': sqlite3_bind_int(s, col, v.logical() ? 1 : 0); return;
    default: sqlite3_bind_double(s, col, v.number()); return;
  }
}

Value read_key(sqlite3_stmt* s, int col, char key_type) {
  switch (key_type) {
    case 'C': return Value(column_text(s, col));
    case 'D': return Value(Date::from_serial(static_cast<std::int32_t>(sqlite3_column_int64(s, col))));
    case 'T': return Value(dt_from_seconds(sqlite3_column_int64(s, col)));
    case 'L': return Value(sqlite3_column_int(s, col) != 0);
    default: return Value(sqlite3_column_double(s, col));
  }
}

}  // namespace vt::lt

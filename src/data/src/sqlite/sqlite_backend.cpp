// The native SQLite backend, over the sqlite3 C API.  Each statement owns
// one prepared sqlite3_stmt, reset and bound again for every run.  The
// session runs in autocommit mode (the library opens units of work with
// BEGIN IMMEDIATE); the busy timeout is db.sqlite_timeout.  Failures are
// reported as the SQLite ODBC driver reports them: SQLSTATE HY000 and the
// primary result code as the native number.
#include <sqlite3.h>

#include <charconv>
#include <cstring>

#include "../dbbackend.h"
#include "vt/latin1.h"

namespace vt::data::detail::backend {

namespace {

// Replaces d with a single record. The connection's own code and message are preferred; rc serves
// when there is no connection or it reports no error. The mask reduces an extended result code to
// its primary one: 261 (SQLITE_BUSY_RECOVERY) becomes 5 (SQLITE_BUSY).
void fail(sqlite3* db, int rc, Diagnostics& d) {
  const int code = db ? sqlite3_errcode(db) : rc;
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  d = {{"HY000", (code ? code : rc) & 0xFF, std::string("[SQLite]") + (msg ? msg : "error")}};
}

// The declared type of a result column, as the library reads it.
ColumnInfo info_of(const char* decl) {
  ColumnInfo info;
  // SQLite gives no declared type for an expression such as count(*); the defaults of ColumnInfo
  // then stand.
  if (!decl) return info;
  std::string t = upper(decl);
  std::size_t size = 0;
  // The size is split off first so that the exact comparisons below can match: "char(10)" becomes
  // "CHAR" with size 10. Parsing stops at the first non-digit, so "(10,2)" gives 10, and size
  // stays 0 when no number follows the parenthesis.
  if (auto open = t.find('('); open != std::string::npos) {
    const auto close = t.find(')', open);
    const char* b = t.data() + open + 1;
    const char* e = t.data() + (close == std::string::npos ? t.size() : close);
    (void)std::from_chars(b, e, size);
    t = alltrim(t.substr(0, open));
  }
  // The order of the tests matters: the exact CHAR names must come before the search for "CHAR",
  // which would also match them and lose the fixed length. A CHAR without a size is not treated as
  // fixed.
  if (t.find("INT") != std::string::npos) {
    info.type = ColumnType::Integer;
  } else if (t == "CHAR" || t == "CHARACTER" || t == "NCHAR") {
    info.type = ColumnType::Text;
    info.fixed = size > 0;
    info.size = size;
  } else if (t.find("CHAR") != std::string::npos || t.find("TEXT") != std::string::npos ||
             t.find("CLOB") != std::string::npos) {
    info.type = ColumnType::Text;
    info.size = size;
  } else if (t == "REAL" || t.find("DOUBLE") != std::string::npos || t.find("FLOAT") != std::string::npos) {
    info.type = ColumnType::Float;
  } else if (t == "DATE") {
    info.type = ColumnType::Date;
  } else if (t == "TIMESTAMP" || t == "DATETIME") {
    info.type = ColumnType::DateTime;
  }
  return info;
}

// Rows come from one of two sources: the live sqlite3_stmt, or held_ once hold_rows() has read
// ahead. pending_ says that run() has already stepped onto a row that next() has yet to hand out;
// done_ says that there is nothing more to step to.
class SqliteStatement final : public Statement {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  ~SqliteStatement() override { sqlite3_finalize(st_); }

  int markers() const override { return sqlite3_bind_parameter_count(st_); }

  Result run(std::span<const ParamValue> params, bool, Diagnostics& d) override {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
    // comes before the loop.
    sqlite3_reset(st_);
    pending_ = done_ = false;
    held_.clear();
    for (std::size_t k = 0; k < params.size(); ++k) {
      const ParamValue& p = params[k];
      // SQLite numbers parameters from 1: params[0] goes to marker 1. Text is bound as
      // SQLITE_TRANSIENT, so SQLite copies it and the caller's buffer may change afterwards.
      const int n = static_cast<int>(k + 1);
      int rc;
      if (p.null) rc = sqlite3_bind_null(st_, n);
      else if (p.kind == Kind::Long) rc = sqlite3_bind_int(st_, n, p.l);
      else if (p.kind == Kind::Int) rc = sqlite3_bind_int(st_, n, p.i);
      else if (p.kind == Kind::Double) rc = sqlite3_bind_double(st_, n, p.d);
      else rc = sqlite3_bind_text(st_, n, p.text, static_cast<int>(p.len), SQLITE_TRANSIENT);
      if (rc != SQLITE_OK) {
        fail(db_, rc, d);
        return Result::Error;
      }
    }
    // The first step runs the statement (a query's first row waits).
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) {
      pending_ = true;
    } else if (rc == SQLITE_DONE) {
      done_ = true;
    } else {
      fail(db_, rc, d);
      sqlite3_reset(st_);
      return Result::Error;
    }
    // Described once, after the first successful run, and kept for later runs; column() indexes
    // this vector and so needs such a run before it.
    if (infos_.empty() && sqlite3_column_count(st_) > 0) {
      const int n = sqlite3_column_count(st_);
      infos_.reserve(static_cast<std::size_t>(n));
      for (int k = 0; k < n; ++k) infos_.push_back(info_of(sqlite3_column_decltype(st_, k)));
    }
    return Result::Ok;
  }

  int columns() const override { return sqlite3_column_count(st_); }
  const ColumnInfo& column(int k) const override { return infos_[static_cast<std::size_t>(k)]; }

  Result read_as(std::span<const Repr> reprs, int, Diagnostics&) override {
    // Copied because the span belongs to the caller; cell() looks the wishes up for each value.
    reprs_.assign(reprs.begin(), reprs.end());
    return Result::Ok;
  }

  Result next(Diagnostics& d) override {
    // The index is advanced before it is compared, which is why hold_rows() starts it at -1 when
    // no row has been handed out yet.
    if (held_) {
      if (++held_row_ < held_.rows) return Result::Ok;
      held_.clear();
      held_row_ = 0;
      // With held_ cleared, done_ is what keeps a further call from stepping the statement that
      // was reset, which would run the query again.
      done_ = true;
      return Result::NoData;
    }
    if (pending_) {
      pending_ = false;
      return Result::Ok;
    }
    // Stepping past SQLITE_DONE would make SQLite restart the statement, so the end is remembered.
    if (done_) return Result::NoData;
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return Result::Ok;
    if (rc == SQLITE_DONE) {
      done_ = true;
      return Result::NoData;
    }
    fail(db_, rc, d);
    return Result::Error;
  }

  // Reads column k, counted from 0, of the current row. Text is handed out as a pointer, not a
  // copy: it lasts until the row source moves on, is reset or is cleared.
  Result cell(int k, Cell& out, Diagnostics&) override {
    out = Cell{};
    Value v;
    if (held_) {
      v = held_.at(held_row_, k);
    } else {
      // The type is asked before any text is fetched, since sqlite3_column_text may convert the
      // value and leave its type undefined.
      v.type = sqlite3_column_type(st_, k);
      if (v.type == SQLITE_INTEGER) v.i = sqlite3_column_int64(st_, k);
      if (v.type == SQLITE_FLOAT) v.d = sqlite3_column_double(st_, k);
    }
    if (v.type == SQLITE_NULL) {
      out.null = true;
      return Result::Ok;
    }
    const Repr want = static_cast<std::size_t>(k) < reprs_.size() ? reprs_[static_cast<std::size_t>(k)] : Repr::Text;
    // SQLite types each value, not the column, so the wish is met as far as the value allows. With
    // Int wanted, 7 comes as Int, 7.5 as Double and 'abc' as text. A column without a wish is read
    // as text.
    if (want == Repr::Int && v.type == SQLITE_INTEGER) {
      out.repr = Repr::Int;
      out.i = v.i;
    } else if (want != Repr::Text && (v.type == SQLITE_INTEGER || v.type == SQLITE_FLOAT)) {
      out.repr = Repr::Double;
      out.d = v.type == SQLITE_INTEGER ? static_cast<double>(v.i) : v.d;
    } else if (held_) {
      out.text = v.text->data();
      out.len = v.text->size();
    } else {
      out.text = reinterpret_cast<const char*>(sqlite3_column_text(st_, k));
      // The length is asked after the text, because the conversion to UTF-8 decides the byte
      // count.
      out.len = static_cast<std::size_t>(sqlite3_column_bytes(st_, k));
      if (!out.text) out.text = "";
    }
    return Result::Ok;
  }

  // Resetting ends the statement's read of the database.
  void close() override {
    sqlite3_reset(st_);
    pending_ = false;
    // Makes next() answer NoData; a step after the reset would execute the query anew.
    done_ = true;
    held_.clear();
  }

  // Moves the remaining rows into memory so that the statement can be reset while the program goes
  // on fetching. Does nothing when rows are already held or none are left.
  void hold_rows() override {
    if (held_ || done_) return;
    // The row in hand (current, or waiting for next()), then the rest.
    Held h;
    h.cols = sqlite3_column_count(st_);
    h.add(st_);
    while (sqlite3_step(st_) == SQLITE_ROW) h.add(st_);
    sqlite3_reset(st_);
    // The row in hand becomes held row 0. If it was still pending, next() must first arrive at it,
    // hence -1; otherwise it is current and cell() reads it at once. Held while on row 3 of 5,
    // rows 3 to 5 become 0 to 2.
    held_row_ = pending_ ? -1 : 0;
    pending_ = false;
    held_ = std::move(h);
  }

 private:
  // One value from either source. text is set for held rows only; cell() fetches live text from
  // the statement itself.
  struct Value {
    int type = SQLITE_NULL;
    std::int64_t i = 0;
    double d = 0;
    const std::string* text = nullptr;
  };
  // Rows read ahead and kept, each value as its storage class gave it.
  struct Held {
    // Owns its text, since SQLite's pointers end with the next step.
    struct Stored {
      int type = SQLITE_NULL;
      std::int64_t i = 0;
      double d = 0;
      std::string text;
    };
    int cols = 0;
    long rows = 0;
    std::vector<Stored> values;
    // The column count tells held rows from none, so a cleared Held is false.
    explicit operator bool() const { return cols > 0; }
    void clear() { *this = Held{}; }
    void add(sqlite3_stmt* st) {
      for (int k = 0; k < cols; ++k) {
        Stored v;
        v.type = sqlite3_column_type(st, k);
        if (v.type == SQLITE_INTEGER) v.i = sqlite3_column_int64(st, k);
        if (v.type == SQLITE_FLOAT) v.d = sqlite3_column_double(st, k);
        // Numbers keep their text form too, because cell() may be asked for it after the statement
        // was reset. The number is read first, before the conversion to text.
        if (v.type != SQLITE_NULL) {
          const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, k));
          v.text.assign(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(st, k)));
        }
        values.push_back(std::move(v));
      }
      ++rows;
    }
    // Values lie row after row: with 3 columns, row 2 column 1 is values[7]. The text pointer
    // stays good until the rows are cleared.
    Value at(long row, int k) const {
      const Stored& s =
          values[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(k)];
      return Value{s.type, s.i, s.d, &s.text};
    }
  };

  // Borrowed from the session, for error reports; st_ is owned and finalized here.
  sqlite3* db_;
  sqlite3_stmt* st_;
  std::vector<ColumnInfo> infos_;
  std::vector<Repr> reprs_;
  bool pending_ = false;
  // Starts true so that next() before a first run() answers NoData.
  bool done_ = true;
  Held held_;
  long held_row_ = 0;
};

// Owns the connection handle and passes it on to the statements it prepares.
class SqliteSession final : public Session {
 public:
  explicit SqliteSession(sqlite3* db) : db_(db) {}
  // The v2 form puts off the real close while statements remain, so they may be destroyed after
  // their session.
  ~SqliteSession() override { sqlite3_close_v2(db_); }

  int kind() const override { return kDbmsSQLite; }

  Result exec(std::string_view sql, Diagnostics& d) override {
    // sqlite3_exec needs a NUL-terminated string, which a string_view does not promise.
    const std::string text(sql);
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return Result::Ok;
    fail(db_, rc, d);
    return Result::Error;
  }

  std::unique_ptr<Statement> prepare(std::string_view sql, Diagnostics& d) override {
    sqlite3_stmt* st = nullptr;
    // The length is passed, so no terminator is needed here. SQLITE_PREPARE_PERSISTENT tells
    // SQLite that the statement will be kept and run many times.
    const int rc =
        sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) {
      fail(db_, rc, d);
      sqlite3_finalize(st);
      return nullptr;
    }
    if (!st) {  // only blanks or comments
      d = {{"HY000", 21, "[SQLite]not an SQL statement"}};
      return nullptr;
    }
    return std::make_unique<SqliteStatement>(db_, st);
  }

  Result set_autocommit(bool, Diagnostics&) override { return Result::Ok; }
  Result end_unit(bool, Diagnostics&) override { return Result::Ok; }
  Result set_isolation(int, Diagnostics&) override { return Result::Ok; }
  bool dead() override { return false; }

 private:
  sqlite3* db_;
};

}  // namespace

std::unique_ptr<Session> connect_sqlite(ConnectSpec& spec, Diagnostics& d) {
  sqlite3* db = nullptr;
  // Creates the database file when it does not exist. SQLITE_OPEN_NOMUTEX leaves out SQLite's lock
  // on the connection, so two threads must not use the session or its statements at the same time.
  const int rc = sqlite3_open_v2(spec.database.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle: it carries the message, so it is read first,
    // and it must be closed all the same.
    fail(db, rc, d);
    sqlite3_close_v2(db);
    return nullptr;
  }
  // SQLite itself waits up to this many milliseconds for a lock before a call fails with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, spec.busy_timeout_ms);
  return std::make_unique<SqliteSession>(db);
}

}  // namespace vt::data::detail::backend

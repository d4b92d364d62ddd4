// The one internal interface behind which the data-access library reaches a
// database (not installed).  The library's own layer (handles, attributes,
// units of work, lock modes, parameters, cell conversion, diagnostics)
// stands on it; each backend, in its folder, implements it:
//
//   odbc/        any ODBC driver through unixODBC
//   sqlite/      SQLite through the sqlite3 C API
//   postgresql/  PostgreSQL through libpq, with groups sent in pipeline mode
//
// A backend works in UTF-8 and reports failures as diagnostic records in the
// drivers' forms (SQLSTATE, native number, message), which the library masks
// and converts to Latin-1.  It never classifies, never shows anything and
// never decides about units of work: the library does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vt/data/odbc.h"
#include "vt/data/qodata.h"

namespace vt::data::detail::backend {

using Diagnostics = odbc::Diagnostics;

// What a call answered.
enum class Result : std::uint8_t { Ok, NoData, Error };

// A parameter value for one run (a view of the library's parameter).
struct ParamValue {
  Kind kind{};  // the bound or set kind (Str, Long, Int, Double, Date, DateTime)
  bool null = false;
  const char* text = nullptr;  // UTF-8, NUL-terminated, for the text kinds
  std::size_t len = 0;
  std::size_t cap = 0;  // bytes of the buffer behind `text` (it stays put while its size does)
  std::int32_t l = 0;
  std::int16_t i = 0;
  double d = 0;
};

// What a result column holds, as the backend describes it.
enum class ColumnType : std::uint8_t { Integer, Float, Text, Date, DateTime, Other };
struct ColumnInfo {
  ColumnType type = ColumnType::Other;
  bool fixed = false;    // CHAR(n): values are padded to `size` characters
  std::size_t size = 0;  // declared size in characters (0 when unknown)
};

// How the library wants a column read.
enum class Repr : std::uint8_t { Int, Double, Text };

// One value of the current row.  A backend answers the representation asked
// for where it can, and text otherwise (the library converts).
struct Cell {
  bool null = false;
  Repr repr = Repr::Text;
  const char* text = nullptr;  // UTF-8, valid until the row moves
  std::size_t len = 0;
  std::int64_t i = 0;
  double d = 0;
};

class Answer;

// A prepared statement of a session.
class Statement {
 public:
  virtual ~Statement() = default;
  // Parameter markers of the statement.
  virtual int markers() const = 0;
  // Runs with these values (markers() of them).  A query leaves its rows to
  // be read; `columns` is then how many result columns it has (0 for
  // statements without rows).  `takes_locks`: the statement is not a plain
  // query (it writes or reads for update), so that the unit of work holds
  // something worth keeping once it has passed.
  virtual Result run(std::span<const ParamValue> params, bool takes_locks, Diagnostics& d) = 0;
  virtual int columns() const = 0;
  // Column k (from 0) of the last run's result.
  virtual const ColumnInfo& column(int k) const = 0;
  // How the columns will be read, before the first row; `fetch_size` rows
  // may be moved at a time.
  virtual Result read_as(std::span<const Repr> reprs, int fetch_size, Diagnostics& d) = 0;
  // The next row (Ok), the end (NoData) or a failure.
  virtual Result next(Diagnostics& d) = 0;
  // Column k (from 0) of the current row.
  virtual Result cell(int k, Cell& out, Diagnostics& d) = 0;
  // Closes the cursor (the statement stays prepared).
  virtual void close() = 0;
  // The rest of the open cursor's rows are read now and kept, so that the
  // cursor no longer holds the database (called before a unit of work
  // begins on a connection whose open reads would keep it from writing).
  virtual void hold_rows() {}
  // A group's answer to this statement becomes its rows (Session::send_group).
  virtual void take(std::unique_ptr<Answer> answer) { (void)answer; }
};

// A query's answer in a group, kept until the program reads it.
class Answer {
 public:
  virtual ~Answer() = default;
};

// One statement of a group: its values as they were when it was queued.
struct GroupItem {
  Statement* stmt = nullptr;
  std::vector<ParamValue> params;
  bool takes_locks = false;
  bool query = false;
  Result result = Result::Ok;
  Diagnostics diag;                // of the statement that failed
  std::unique_ptr<Answer> answer;  // a query's rows
};

// What a commit does to the cursors of a session.
enum class CommitEffect : std::uint8_t { Preserve, Close, Delete };

// One connection.
class Session {
 public:
  virtual ~Session() = default;
  // The DBMS kind (vt/data/qodata.h's kDbms...).
  virtual int kind() const = 0;
  // Runs SQL (UTF-8) at once.
  virtual Result exec(std::string_view sql, Diagnostics& d) = 0;
  virtual std::unique_ptr<Statement> prepare(std::string_view sql, Diagnostics& d) = 0;
  // Autocommit on (every statement commits) or off (units of work ended by
  // end_unit).  SQLite sessions are always in autocommit; the library opens
  // their units of work with BEGIN IMMEDIATE.
  virtual Result set_autocommit(bool on, Diagnostics& d) = 0;
  virtual Result end_unit(bool commit, Diagnostics& d) = 0;
  // Isolation 1 read committed, 2 repeatable read, 3 serializable.
  virtual Result set_isolation(int level, Diagnostics& d) = 0;
  // Whether the connection to the server is gone (asked after a failure).
  virtual bool dead() = 0;
  // Whether a commit answered with success may still have failed (the
  // library then asks dead() after every commit).
  virtual bool commit_may_lie() const { return false; }
  virtual CommitEffect commit_effect() const { return CommitEffect::Preserve; }
  // Whether groups are sent without waiting for each answer.
  virtual bool sends_groups() const { return false; }
  // Sends the statements as one group inside the unit of work, behind a
  // savepoint of its own, and reads every answer.  Ok: every statement
  // passed (answers in the items).  Error: the first that failed has its
  // diagnostics in its item and in `d`, and the group was rolled back to its
  // savepoint (nothing of it stays; the unit of work is as before the group).
  virtual Result send_group(std::span<GroupItem> items, Diagnostics& d) {
    (void)items;
    d = {{"HYC00", 0, "[vt-data]This connection sends no groups"}};
    return Result::Error;
  }
};

// What a connection asks for, once the backend is chosen (UTF-8).
struct ConnectSpec {
  // ODBC: the whole connection string (holds the password: wiped after use).
  std::string odbc_connection_string;
  int kind_guess = 0;  // the kind told by the driver's name, for before the server answers
  // Native backends: the attributes.
  std::string database;  // SQLite: the file; PostgreSQL: the database name
  std::string host, port, user, password, sslmode;
  int connect_timeout_s = 15;
  int busy_timeout_ms = 100;
};

// The backends.  nullptr, with the diagnostics of the failure, when the
// connection cannot be made.
std::unique_ptr<Session> connect_odbc(ConnectSpec& spec, Diagnostics& d);
std::unique_ptr<Session> connect_sqlite(ConnectSpec& spec, Diagnostics& d);
std::unique_ptr<Session> connect_postgresql(ConnectSpec& spec, Diagnostics& d);

// The ODBC environment shared by the ODBC backend and the driver manager's
// look-ups (created on first use, freed by release_odbc_environment).
const odbc::EnvHandle* odbc_environment(Diagnostics* d);
void release_odbc_environment();

}  // namespace vt::data::detail::backend

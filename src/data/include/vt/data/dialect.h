// The SQL dialect layer: generated SQL is Informix SQL and reaches the
// data-access library exactly as written; these functions adapt its text to
// the DBMS behind a connection (see vt/data/qodata.h for the whole picture).
// Pure text functions, no driver involved.  Text is Latin-1; string
// literals, quoted identifiers and comments are never touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::data {

// What "SET LOCK MODE TO NOT WAIT" / "SET LOCK MODE TO WAIT [seconds]" asks.
struct LockMode {
  bool wait = false;  // false: report a lock conflict at once
  int seconds = -1;   // with wait: how long; -1 for ever
  bool operator==(const LockMode&) const = default;
};

// The lock mode a statement asks for, when it is a SET LOCK MODE statement
// (letter case, blanks and a final ";" do not count).
std::optional<LockMode> parse_lock_mode(std::string_view sql);

// The statements that put a lock mode into effect for a DBMS kind
// (vt/data/qodata.h's kDbms...): PostgreSQL lock_timeout (1 ms for NOT WAIT,
// 0 = for ever), MySQL/MariaDB innodb_lock_wait_timeout (0 for NOT WAIT),
// nothing for SQLite.  For other kinds, nullopt: send the statement as it is.
std::optional<std::vector<std::string>> lock_mode_statements(int kind, const LockMode& mode);

// Whether the statement is a plain query: a SELECT without a trailing FOR
// UPDATE, which takes no locks that last until the unit of work ends.
bool is_plain_query(std::string_view sql);

// The statement with its ? markers numbered as PostgreSQL's own protocol
// wants them ($1, $2, ...), outside string literals, quoted names and
// comments; `count` receives how many there are.
std::string number_markers(std::string_view sql, int& count);

// Adapts a statement for a DBMS kind:
//   * a trailing "FOR UPDATE [OF columns]": "FOR UPDATE NOWAIT" on PostgreSQL
//     and MySQL/MariaDB ("FOR UPDATE" when the lock mode waits), removed on
//     SQLite;
//   * SQLite, CREATE TABLE and ALTER TABLE ... ADD: CHAR(n) columns without a
//     collation get COLLATE RTRIM, so that trailing blanks do not count in
//     comparisons (as CHAR values compare in Informix).
// Other kinds get the text unchanged.
std::string adapt_sql(std::string_view sql, int kind, const LockMode& lock);

}  // namespace vt::data

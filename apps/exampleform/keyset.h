// Reading a table a page at a time by key ranges, for the LoadRec of the
// grids: each page is one query that starts after the last row read, in
// the grid's order, and asks for at most a page of rows:
//
//     SELECT ... FROM CDOCUM
//      WHERE <filter> AND (k1, k2, ...) > (?, ?, ...)
//      ORDER BY k1, k2, ... LIMIT <page>
//
// (on the DBMS whose planners range an index over a row comparison; the
// others get it written out: k1 >= ? AND (k1 > ? OR (k1 = ? AND ...))).
//
// The order is a sort column (optional) followed by a unique key, so that
// the ranges never skip or repeat a row.  The row limit is written the way
// the DBMS behind the connection reads it (QO_DB_GetDBMS).  Every driver
// then holds at most a page of rows, whatever the size of the table, also
// those that buffer a whole result set.  Only the statement interface of
// the data-access library is used (QO_DB_* and the value adapters).
//
// Column and table names are the program's own constants, never outside
// text; values always travel as parameters.
#pragma once

#include <string>
#include <vector>

#include "vt/status.h"
#include "vt/value.h"

namespace vt::example {

enum class ColKind { Text, Long, Int, Date };

struct SqlColumn {
  std::string expr;  // the column (the program's constant)
  ColKind kind = ColKind::Text;
  int width = 0;  // characters of a text column
  bool nullable = false;
};

class KeysetReader {
 public:
  // `key`: indexes into `columns` of a unique key, in its order.
  KeysetReader(std::string program, std::string statement, std::string table, std::vector<SqlColumn> columns,
               std::vector<int> key, int page_rows = 64);

  // A fixed condition with its parameters (values of the kinds given).
  void set_filter(std::string where, std::vector<std::pair<ColKind, Value>> params);
  // The order: a column to sort on before the key (-1: the key alone),
  // ascending or descending (the key follows in the same direction).
  void set_order(int column, bool descending);
  int order_column() const { return sort_; }
  bool descending() const { return desc_; }
  // Back to the first row.
  void rewind();
  // The next row: true with a row, false at the end or on a failure (`ok`
  // false; the failure has been shown to the user).
  bool next(std::vector<Value>& row, bool& ok);
  // Queries run so far (for the benchmark and the tests).
  long queries() const { return queries_; }
  // The SQL of the next query (for tests).
  std::string next_sql() const;

 private:
  bool fetch_page(bool& ok);
  std::vector<int> order_columns() const;
  std::string sql(bool after) const;
  std::string order_expr(int column) const;
  bool row_values() const;
  std::string program_, statement_, table_;
  std::vector<SqlColumn> columns_;
  std::vector<int> key_;
  int page_rows_;
  std::string filter_;
  std::vector<std::pair<ColKind, Value>> filter_params_;
  int sort_ = -1;
  bool desc_ = false;
  std::vector<std::vector<Value>> page_;
  std::size_t at_ = 0;
  bool started_ = false, ended_ = false;
  std::vector<Value> last_;
  long queries_ = 0;
  int dbms_ = -1;
};

}  // namespace vt::example

/*
 * Reads a table in pages, each one a separate query that starts after the last row handed out.
 * next() serves rows from page_ and calls fetch_page when they run out; fetch_page builds the text
 * with sql(), binds the filter values and then the values of last_, and closes the statement once
 * the page is copied. No cursor therefore stays open between pages. The order of columns from
 * order_columns() governs the WHERE, the ORDER BY and the binding alike, so these three must
 * change together. Changing filter or order rewinds to the first row.
 */
#include "keyset.h"

#include <map>

#include "vt/context.h"
#include "vt/data/adapters.h"
#include "vt/data/classify.h"
#include "vt/data/qodata.h"
#include "vt/data/repeat.h"

namespace vt::example {

namespace {

int mrc(Status16 status, const std::string& program) { return Qo_odbc_mrc(status, std::nullopt, "", program); }

Status16 set_param(Handle16 s, int n, ColKind kind, const Value& v, int width) {
  switch (kind) {
    // A width of 0 means the text's own length; filter values are bound that way, key values with
    // their column's width.
    case ColKind::Text: return QO_DB_SetStr(s, n, v.text(), width > 0 ? width : static_cast<int>(v.text().size()));
    case ColKind::Long: return QO_DB_SetLong(s, n, v.number());
    case ColKind::Int: return QO_DB_SetInt(s, n, v.number());
    case ColKind::Date: return QO_DB_SetDate(s, n, v.date());
  }
  return kDbError;
}

// The statement texts a statement name was last given (set again only
// when the text changes: the library prepares it anew).
std::map<std::string, std::string>& texts() {
  // Shared by all readers in the process and keyed by program and statement name, because a
  // declared statement is found again by name and can outlast the reader that made it.
  static std::map<std::string, std::string> t;
  return t;
}

}  // namespace

KeysetReader::KeysetReader(std::string program, std::string statement, std::string table,
                           std::vector<SqlColumn> columns, std::vector<int> key, int page_rows)
    : program_(std::move(program)),
      statement_(std::move(statement)),
      table_(std::move(table)),
      columns_(std::move(columns)),
      key_(std::move(key)),
      page_rows_(page_rows > 0 ? page_rows : 64) {}

void KeysetReader::set_filter(std::string where, std::vector<std::pair<ColKind, Value>> params) {
  filter_ = std::move(where);
  filter_params_ = std::move(params);
  rewind();
}

void KeysetReader::set_order(int column, bool descending) {
  // A column index out of range falls back to the key alone. The rewind is needed because last_
  // marks a position in the old order only.
  sort_ = column >= 0 && column < static_cast<int>(columns_.size()) ? column : -1;
  desc_ = descending;
  rewind();
}

void KeysetReader::rewind() {
  page_.clear();
  at_ = 0;
  started_ = false;
  ended_ = false;
  last_.clear();
}

std::vector<int> KeysetReader::order_columns() const {
  std::vector<int> v;
  // The sort column goes first and is not repeated if it belongs to the key: with key 0, 1, 2,
  // sorting on 1 gives 1, 0, 2 and sorting on 3 gives 3, 0, 1, 2.
  if (sort_ >= 0) v.push_back(sort_);
  for (int k : key_)
    if (k != sort_) v.push_back(k);
  return v;
}

std::string KeysetReader::order_expr(int column) const {
  const SqlColumn& c = columns_[static_cast<std::size_t>(column)];
  // The same expression serves the range and the ORDER BY. If only one of them replaced nulls,
  // rows would be skipped or repeated at a page boundary.
  if (!c.nullable) return c.expr;
  // Nulls take the lowest value of the kind, so that no range skips them.
  switch (c.kind) {
    case ColKind::Date: return "COALESCE(" + c.expr + ", '0001-01-01')";
    case ColKind::Text: return "COALESCE(" + c.expr + ", '')";
    default: return "COALESCE(" + c.expr + ", 0)";
  }
}

std::string KeysetReader::sql(bool after) const {
  const std::vector<int> order = order_columns();
  std::string select = "SELECT ";
  if (dbms_ == kDbmsSqlServer) select += "TOP " + std::to_string(page_rows_) + " ";
  if (dbms_ == kDbmsInformix) select += "FIRST " + std::to_string(page_rows_) + " ";
  for (std::size_t i = 0; i < columns_.size(); ++i) select += (i ? ", " : "") + columns_[i].expr;
  std::string where = filter_;
  if (after && !order.empty()) {
    // One operator is enough for all columns because they all run in the same direction.
    const char* op = desc_ ? " < ?" : " > ?";
    std::string cond;
    if (row_values()) {
      // (k1, k2, ...) > (?, ?, ...): one range of the index.
      std::string l, r;
      for (std::size_t i = 0; i < order.size(); ++i) {
        l += (i ? ", " : "") + order_expr(order[i]);
        r += i ? ", ?" : "?";
      }
      cond = order.size() == 1 ? l + op : "(" + l + ")" + (desc_ ? " < (" : " > (") + r + ")";
    } else {
      // The same written out: the first column's range opens the index, the
      // rest picks the rows after the last one read.
      const char* op_eq = desc_ ? " <= ?" : " >= ?";
      // Built from the last column outwards. For k1, k2 ascending it starts as "k2 > ?", becomes
      // "k1 > ? OR (k1 = ? AND (k2 > ?))" and ends with "k1 >= ? AND (...)" around it. That makes
      // four parameters, in the order k1, k1, k1, k2.
      cond = order_expr(order.back()) + op;
      for (std::size_t i = order.size() - 1; i-- > 0;) {
        const std::string e = order_expr(order[i]);
        cond = e + op + " OR (" + e + " = ? AND (" + cond + "))";
      }
      cond = order_expr(order.front()) + op_eq + " AND (" + cond + ")";
    }
    where = where.empty() ? cond : "(" + where + ") AND " + cond;
  }
  // The filter was put in parentheses above so that an OR inside it cannot escape the key range.
  std::string s = select + " FROM " + table_;
  if (!where.empty()) s += " WHERE " + where;
  s += " ORDER BY ";
  for (std::size_t i = 0; i < order.size(); ++i) s += (i ? ", " : "") + order_expr(order[i]) + (desc_ ? " DESC" : "");
  if (dbms_ == kDbmsOracle || dbms_ == kDbmsDb2 || dbms_ == kDbmsDb2400)
    s += " FETCH FIRST " + std::to_string(page_rows_) + " ROWS ONLY";
  else if (dbms_ != kDbmsSqlServer && dbms_ != kDbmsInformix) s += " LIMIT " + std::to_string(page_rows_);
  return s;
}

bool KeysetReader::row_values() const {
  // Row-value comparisons make one index range on these; elsewhere (MySQL
  // and MariaDB among them) the expanded form is what the planner ranges.
  return dbms_ == kDbmsPostgreSQL || dbms_ == kDbmsSQLite;
}

std::string KeysetReader::next_sql() const { return sql(started_ && !last_.empty()); }

bool KeysetReader::fetch_page(bool& ok) {
  ok = true;
  page_.clear();
  at_ = 0;
  const Handle16 conn = rt().hconn_default;
  // The DBMS is asked for once per reader, and rewind() keeps the answer. It must be known before
  // sql() runs, since it selects the row limit and the form of the range.
  if (dbms_ < 0) {
    int kind = 0;
    (void)QO_DB_GetDBMS(conn, kind);
    dbms_ = kind;
  }
  const bool after = started_ && !last_.empty();
  // First and following pages have different texts, so each gets its own statement name ("F" and
  // "A") and moving between them does not set the text again.
  const std::string name = statement_ + (after ? "A" : "F");
  const std::string text = sql(after);
  Handle16 s = kNoHandle;
  if (!QO_DB_StmtIsDef(conn, name, s) || s == kNoHandle) {
    if (mrc(QO_DB_Declare_StmtEx(conn, program_, name, "", 1, s), program_) != kClassOk) {
      ok = false;
      return false;
    }
    // A newly declared statement has no text yet; forgetting the remembered one forces it to be
    // set below.
    texts().erase(program_ + "/" + name);
  }
  std::string& known = texts()[program_ + "/" + name];
  if (known != text) {
    if (mrc(QO_DB_Set_StmtCmdText(s, text), program_) != kClassOk) {
      ok = false;
      return false;
    }
    known = text;
  }
  int n = 1;
  bool set = true;
  auto bind = [&](ColKind k, const Value& v, int width) {
    // After one failed bind the rest are skipped, so a single failure is reported.
    set = set && mrc(set_param(s, n++, k, v, width), program_) == kClassOk;
  };
  for (const auto& [k, v] : filter_params_) bind(k, v, 0);
  if (after) {
    const std::vector<int> order = order_columns();
    auto put = [&](int i) {
      const SqlColumn& c = columns_[static_cast<std::size_t>(i)];
      bind(c.kind, last_[static_cast<std::size_t>(i)], c.width);
    };
    if (row_values()) {
      for (int i : order) put(i);
    } else {
      // Must match the placeholders of sql(): the first column once for its opening range, each
      // column but the last twice (range and equality), the last once. Three columns take 1 + 2 +
      // 2 + 1 = 6 values.
      put(order.front());
      for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        put(order[i]);
        put(order[i]);
      }
      put(order.back());
    }
  }
  if (!set) {
    ok = false;
    return false;
  }
  started_ = true;
  ++queries_;
  int cls = qo_repeat([&] { return QO_DB_StmtFetchFirst(s); }, program_);
  while (cls == kClassOk) {
    std::vector<Value> row;
    row.reserve(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const int c = static_cast<int>(i) + 1;
      int null = 0;
      switch (columns_[i].kind) {
        case ColKind::Text: {
          std::string t;
          (void)QO_DB_GetColStr(s, c, t, null);
          row.emplace_back(t);
          break;
        }
        case ColKind::Long: {
          double d = 0;
          (void)QO_DB_GetColLong(s, c, d, null);
          row.emplace_back(d);
          break;
        }
        case ColKind::Int: {
          double d = 0;
          (void)QO_DB_GetColInt(s, c, d, null);
          row.emplace_back(d);
          break;
        }
        case ColKind::Date: {
          Date d;
          (void)QO_DB_GetColDate(s, c, d, null);
          row.emplace_back(d);
          break;
        }
      }
    }
    page_.push_back(std::move(row));
    // Stops at a full page without another fetch, so cls is still kClassOk here.
    if (static_cast<int>(page_.size()) >= page_rows_) break;
    cls = qo_repeat([&] { return QO_DB_StmtFetchNext(s); }, program_);
  }
  (void)QO_DB_StmtClose(s);
  if (cls != kClassOk && cls != kClassNoRows) {
    ok = false;
    return false;
  }
  // A short page proves the end. A full one does not: 128 rows in pages of 64 take a third query,
  // which returns nothing.
  if (static_cast<int>(page_.size()) < page_rows_) ended_ = true;
  return !page_.empty();
}

bool KeysetReader::next(std::vector<Value>& row, bool& ok) {
  ok = true;
  if (at_ >= page_.size()) {
    if (ended_) return false;
    if (!fetch_page(ok)) return false;
  }
  row = page_[at_++];
  // The whole row is kept, as any column may be the sort column. A page is fetched only when the
  // previous one is used up, so this is then its last row.
  last_ = row;
  return true;
}

}  // namespace vt::example

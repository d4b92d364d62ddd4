// The ODBC backend: any driver through unixODBC.  Rows are fetched in blocks
// of the statement's fetch size into bound buffers; long columns (unknown
// size or more than 4000 characters) are read whole with SQLGetData, one row
// per fetch.  Parameters are bound to the library's own buffers and bound
// again only when a buffer moves.
#include <algorithm>
#include <cstring>

#include "../dbbackend.h"
#include "../state.h"
#include "vt/latin1.h"

namespace vt::data::detail::backend {

namespace {

constexpr SQLLEN kLongLimit = 4000;  // characters: longer (or unknown) columns are read with SQLGetData

// The one environment handle shared by the connections made here. It starts empty;
// odbc_environment fills it and release_odbc_environment empties it again.
odbc::EnvHandle& env_slot() {
  static odbc::EnvHandle env;
  return env;
}

// DECIMAL and NUMERIC belong neither here nor to the float types, so describe leaves info.type at
// its default for them.
bool is_integer_type(SQLSMALLINT t) {
  return t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_TINYINT || t == SQL_BIGINT || t == SQL_BIT;
}
bool is_float_type(SQLSMALLINT t) { return t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE; }
bool is_char_type(SQLSMALLINT t) { return t == SQL_CHAR || t == SQL_WCHAR; }
bool is_text_type(SQLSMALLINT t) { return t == SQL_CHAR || t == SQL_WCHAR || t == SQL_VARCHAR || t == SQL_WVARCHAR; }

// Keeps NoData apart from Ok, which next needs to report the end of the rows. run, exec and
// end_unit compare with Error instead, so there NoData counts as success.
Result result_of(odbc::CallStatus st) {
  switch (st) {
    case odbc::CallStatus::Ok: return Result::Ok;
    case odbc::CallStatus::NoData: return Result::NoData;
    case odbc::CallStatus::Error: return Result::Error;
  }
  return Result::Error;
}

class OdbcSession;

// One prepared statement. The order of calls is run, then read_as, then next for each row with
// cell for its columns, then close. The driver keeps raw pointers to members and buffers of this
// object (rows_in_block_, row_status_, ind_, the column buffers), so it must stay at one address
// while the handle lives; prepare puts it on the heap.
class OdbcStatement final : public Statement {
 public:
  OdbcStatement(int kind, odbc::StmtHandle h, int markers) : kind_(kind), h_(std::move(h)), markers_(markers) {}

  int markers() const override { return markers_; }

  // The bound pointers lead into params itself, and the driver reads through them during
  // SQLExecute, so the values must stay in place until that call returns. SQL_NO_DATA, the answer
  // to an UPDATE or DELETE that touched no row, passes as Ok. The unnamed bool has no effect here.
  Result run(std::span<const ParamValue> params, bool, Diagnostics& d) override {
    if (!bind_params(params, d)) return Result::Error;
    in_block_ = false;
    auto r = odbc::check(h_, SQLExecute(h_.get()), &d);
    if (r == odbc::CallStatus::Error) return Result::Error;
    // The result columns are described after the first successful execution and the description is
    // kept for later runs. If describe fails, the count goes back to -1, so the next run describes
    // again instead of using a half-filled cols_.
    if (result_cols_ < 0) {
      SQLSMALLINT n = 0;
      if (odbc::check(h_, SQLNumResultCols(h_.get(), &n), &d) == odbc::CallStatus::Error) return Result::Error;
      result_cols_ = n;
      if (!describe(d)) {
        result_cols_ = -1;
        return Result::Error;
      }
    }
    return Result::Ok;
  }

  // Before the first successful run the count is -1, which callers see as 0 columns.
  int columns() const override { return result_cols_ < 0 ? 0 : result_cols_; }
  const ColumnInfo& column(int k) const override { return cols_[static_cast<std::size_t>(k)].info; }

  // Chooses a C type and buffer width per column, then hands the driver the buffers that SQLFetch
  // fills. It needs the cols_ that run described and must come before the first next. Columns
  // beyond the end of reprs are read as text.
  Result read_as(std::span<const Repr> reprs, int fetch_size, Diagnostics& d) override {
    has_long_ = false;
    for (std::size_t k = 0; k < cols_.size(); ++k) {
      Col& col = cols_[k];
      const Repr repr = k < reprs.size() ? reprs[k] : Repr::Text;
      col.ctype = repr == Repr::Int ? SQL_C_SBIGINT : repr == Repr::Double ? SQL_C_DOUBLE : SQL_C_CHAR;
      // A long column asked for as a number is bound like the others; reading it as text is what
      // sends it to SQLGetData.
      col.is_long = col.long_type && col.ctype == SQL_C_CHAR;
      if (col.is_long) {
        has_long_ = true;
        continue;
      }
      // A character can take 4 bytes in UTF-8, and one byte more holds the terminating NUL:
      // VARCHAR(10) gets 10 * 4 + 1 = 41 bytes, or 256 on SQLite. Other types read as text, such
      // as dates and decimals, get 64 bytes plus their size, with the size capped at 4000:
      // DECIMAL(10) gets 74.
      if (col.ctype == SQL_C_SBIGINT) col.width = sizeof(std::int64_t);
      else if (col.ctype == SQL_C_DOUBLE) col.width = sizeof(double);
      else if (col.text_like) col.width = static_cast<SQLLEN>(col.size) * 4 + 1;
      else col.width = 64 + static_cast<SQLLEN>(std::min<SQLULEN>(col.size, 4000));
      // SQLite does not hold values to their declared size: some room more,
      // but not much (the driver fills the whole buffer on every row).
      if (kind_ == kDbmsSQLite && col.ctype == SQL_C_CHAR && col.text_like)
        col.width = std::max<SQLLEN>(col.width, 256);
    }
    // SQLGetData reads from the current row, so one long column brings the whole statement down to
    // one row per fetch. A fetch size of 0 or less becomes 1.
    block_ = has_long_ ? 1 : static_cast<SQLULEN>(std::max(1, fetch_size));
    row_status_.assign(block_, SQL_ROW_SUCCESS);
    (void)odbc::check(h_, SQLFreeStmt(h_.get(), SQL_UNBIND), nullptr);
    auto attr = [&](SQLINTEGER a, SQLPOINTER v) {
      return odbc::check(h_, SQLSetStmtAttr(h_.get(), a, v, 0), &d) != odbc::CallStatus::Error;
    };
    // From here on SQLFetch writes the number of rows straight into rows_in_block_ and one status
    // per row into row_status_, which therefore must have block_ entries before the fetch.
    if (!attr(SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN)) ||
        !attr(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block_)) ||
        !attr(SQL_ATTR_ROWS_FETCHED_PTR, &rows_in_block_) || !attr(SQL_ATTR_ROW_STATUS_PTR, row_status_.data()))
      return Result::Error;
    for (std::size_t k = 0; k < cols_.size(); ++k) {
      Col& col = cols_[k];
      if (col.is_long) continue;
      // The old bindings were dropped by SQL_UNBIND above, because assign may move these buffers
      // while the driver still holds their former addresses.
      col.buf.assign(static_cast<std::size_t>(col.width) * block_, '\0');
      col.ind.assign(block_, 0);
      if (odbc::check(h_,
                      SQLBindCol(h_.get(), static_cast<SQLUSMALLINT>(k + 1), col.ctype, col.buf.data(), col.width,
                                 col.ind.data()),
                      &d) == odbc::CallStatus::Error)
        return Result::Error;
    }
    return Result::Ok;
  }

  // Steps through the block in memory and calls SQLFetch when it is used up. With a block of 3 and
  // 5 rows, the first call fetches rows 1 to 3, the next two move pos_ to 1 and 2, the fourth
  // fetches rows 4 and 5, and the sixth gets NoData.
  Result next(Diagnostics& d) override {
    if (in_block_ && pos_ + 1 < rows_in_block_) {
      ++pos_;
      if (row_status_[pos_] == SQL_ROW_ERROR) return row_error(d);
      return Result::Ok;
    }
    // The block state is cleared before the fetch, so after an error or the end of the rows no
    // stale row is served and the next call fetches again.
    in_block_ = false;
    rows_in_block_ = 0;
    pos_ = 0;
    const auto r = result_of(odbc::check(h_, SQLFetch(h_.get()), &d));
    if (r != Result::Ok) return r;
    if (rows_in_block_ == 0) return Result::NoData;
    in_block_ = true;
    // A fetch of several rows can succeed although single rows failed; the row status tells which.
    // The other rows of the block stay readable, since pos_ still moves past the bad one.
    if (row_status_[0] == SQL_ROW_ERROR) return row_error(d);
    if (has_long_ && !read_long_columns(d)) return Result::Error;
    return Result::Ok;
  }

  // k counts from 0 and next must have returned Ok. Text is not copied: out.text points into this
  // statement's buffers and holds until the next fetch, read_as or, for a long column, the next
  // read of long values. Use out.len for the length, as the text may hold zero bytes.
  Result cell(int k, Cell& out, Diagnostics& d) override {
    Col& c = cols_[static_cast<std::size_t>(k)];
    out = Cell{};
    if (c.is_long) {
      if (c.long_ind == SQL_NULL_DATA) {
        out.null = true;
        return Result::Ok;
      }
      out.text = c.long_value.data();
      out.len = c.long_value.size();
      return Result::Ok;
    }
    const SQLLEN ind = c.ind[pos_];
    if (ind == SQL_NULL_DATA) {
      out.null = true;
      return Result::Ok;
    }
    // Column-wise binding lays the rows of a column end to end: with a width of 41, the row at
    // pos_ 2 starts at byte 82.
    const char* p = c.buf.data() + static_cast<std::size_t>(c.width) * pos_;
    if (c.ctype == SQL_C_SBIGINT) {
      out.repr = Repr::Int;
      // Copied bytewise because buf is an array of char, not of 64-bit integers.
      std::memcpy(&out.i, p, sizeof out.i);
    } else if (c.ctype == SQL_C_DOUBLE) {
      out.repr = Repr::Double;
      std::memcpy(&out.d, p, sizeof out.d);
    } else {
      // The indicator is the full length of the value, and the buffer also needs room for the NUL.
      // With a width of 41, 40 bytes fit, while an indicator of 41 or more means the driver cut
      // the value. That is reported as an error rather than passed on shortened.
      if (ind == SQL_NO_TOTAL || ind >= c.width) {
        d = {{"22001", 0,
              std::string(kPrefix) + "The value of column " + std::to_string(k + 1) +
                  " is longer than the column's declared size"}};
        return Result::Error;
      }
      out.text = p;
      out.len = static_cast<std::size_t>(ind);
    }
    return Result::Ok;
  }

  // SQL_CLOSE drops the cursor and its pending rows but keeps the prepared text, the parameters
  // and the column bindings, so the statement can run again. Unlike SQLCloseCursor it is no error
  // when no cursor is open.
  void close() override {
    (void)odbc::check(h_, SQLFreeStmt(h_.get(), SQL_CLOSE), nullptr);
    in_block_ = false;
    rows_in_block_ = 0;
    pos_ = 0;
  }

 private:
  // describe fills info, sqltype, size, text_like and long_type; read_as derives ctype, is_long,
  // width and the buffers from them. buf and ind serve bound columns, long_value and long_ind the
  // long ones.
  struct Col {
    ColumnInfo info;
    SQLSMALLINT sqltype = 0;
    SQLULEN size = 0;
    bool text_like = false;
    bool long_type = false;  // read whole with SQLGetData when read as text
    bool is_long = false;
    SQLSMALLINT ctype = SQL_C_CHAR;
    SQLLEN width = 0;
    std::vector<char> buf;
    std::vector<SQLLEN> ind;
    std::string long_value;
    SQLLEN long_ind = 0;
  };
  // What SQLBindParameter last received for one parameter. A fresh entry matches no real binding,
  // since its ctype 0 is none of those bind_params uses, so the first run binds.
  struct Bound {
    SQLSMALLINT ctype = 0, sqltype = 0;
    SQLPOINTER ptr = nullptr;
    SQLLEN cap = -1;
  };

  bool bind_params(std::span<const ParamValue> params, Diagnostics& d) {
    // ind_ may move when its size changes, and the driver holds pointers into it. Resetting bound_
    // at the same time forces each parameter to be bound again to the new address.
    if (bound_.size() != params.size()) {
      bound_.assign(params.size(), Bound{});
      ind_.assign(params.size(), 0);
    }
    for (std::size_t k = 0; k < params.size(); ++k) {
      const ParamValue& p = params[k];
      SQLSMALLINT ctype, sqltype;
      SQLPOINTER ptr;
      SQLLEN cap = 0;
      SQLULEN colsize = 0;
      auto text_ptr = [&] { return const_cast<char*>(p.text); };
      switch (p.kind) {
        case Kind::Long:
          ctype = SQL_C_SLONG, sqltype = SQL_INTEGER, ptr = const_cast<std::int32_t*>(&p.l), colsize = 10;
          break;
        case Kind::Int:
          ctype = SQL_C_SSHORT, sqltype = SQL_SMALLINT, ptr = const_cast<std::int16_t*>(&p.i), colsize = 5;
          break;
        case Kind::Double:
          ctype = SQL_C_DOUBLE, sqltype = SQL_DOUBLE, ptr = const_cast<double*>(&p.d), colsize = 15;
          break;
        case Kind::Date:
          ctype = SQL_C_CHAR, sqltype = SQL_TYPE_DATE, ptr = text_ptr(), cap = static_cast<SQLLEN>(p.cap), colsize = 10;
          break;
        case Kind::DateTime:
          ctype = SQL_C_CHAR, sqltype = SQL_TYPE_TIMESTAMP, ptr = text_ptr(), cap = static_cast<SQLLEN>(p.cap),
          colsize = 19;
          break;
        default:
          // The column size is the capacity less the terminating NUL, at least 1: a capacity of 21
          // gives CHAR(20). It depends on the capacity and not on the current length, so a shorter
          // value in the same buffer needs no new binding.
          ctype = SQL_C_CHAR, sqltype = SQL_CHAR, ptr = text_ptr(), cap = static_cast<SQLLEN>(p.cap),
          colsize = static_cast<SQLULEN>(std::max<SQLLEN>(cap - 1, 1));
          break;
      }
      // Set on each run, even when the binding is kept, because the driver reads it through its
      // pointer at SQLExecute. For text it is the length in bytes; for numbers that are not null
      // the driver ignores it.
      ind_[k] = p.null ? SQL_NULL_DATA : (ctype == SQL_C_CHAR ? static_cast<SQLLEN>(p.len) : 0);
      Bound& b = bound_[k];
      if (b.ptr == ptr && b.cap == cap && b.ctype == ctype && b.sqltype == sqltype) continue;
      if (odbc::check(h_,
                      SQLBindParameter(h_.get(), static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, ctype, sqltype,
                                       colsize, 0, ptr, cap, &ind_[k]),
                      &d) == odbc::CallStatus::Error)
        return false;
      b = Bound{ctype, sqltype, ptr, cap};
    }
    return true;
  }

  // Asks the driver about each result column, counting from 1 as ODBC does while cols_ counts from
  // 0. The name is not used, so a two-byte buffer will do: a cut name is merely
  // SQL_SUCCESS_WITH_INFO, which check takes as Ok.
  bool describe(Diagnostics& d) {
    cols_.assign(static_cast<std::size_t>(result_cols_), Col{});
    for (int k = 1; k <= result_cols_; ++k) {
      Col& col = cols_[static_cast<std::size_t>(k - 1)];
      SQLSMALLINT nl = 0, nullable = 0;
      SQLCHAR cname[2];
      if (odbc::check(h_,
                      SQLDescribeCol(h_.get(), static_cast<SQLUSMALLINT>(k), cname, sizeof cname, &nl, &col.sqltype,
                                     &col.size, nullptr, &nullable),
                      &d) == odbc::CallStatus::Error)
        return false;
      bool char_type = is_char_type(col.sqltype);
      if (!char_type && kind_ == kDbmsSQLite && col.sqltype == SQL_VARCHAR) {
        // The SQLite driver reports CHAR(n) as VARCHAR; its declared type tells.
        char tn[64] = {};
        SQLSMALLINT tl = 0;
        if (odbc::check(h_,
                        SQLColAttribute(h_.get(), static_cast<SQLUSMALLINT>(k), SQL_DESC_TYPE_NAME, tn, sizeof tn, &tl,
                                        nullptr),
                        nullptr) == odbc::CallStatus::Ok) {
          const std::string t = upper(tn);
          char_type = t == "CHAR" || t == "CHARACTER" || t == "NCHAR";
        }
      }
      col.text_like = is_text_type(col.sqltype);
      // A size of 0 means the driver does not know the length, so no buffer could be sized for it.
      // VARCHAR(4000) is still bound; VARCHAR(4001) is long.
      col.long_type = col.sqltype == SQL_LONGVARCHAR || col.sqltype == SQL_WLONGVARCHAR ||
                      col.sqltype == SQL_LONGVARBINARY ||
                      (col.text_like && (col.size == 0 || col.size > static_cast<SQLULEN>(kLongLimit)));
      ColumnInfo& info = col.info;
      if (is_integer_type(col.sqltype)) info.type = ColumnType::Integer;
      else if (is_float_type(col.sqltype)) info.type = ColumnType::Float;
      else if (col.sqltype == SQL_TYPE_TIMESTAMP || col.sqltype == SQL_TIMESTAMP) info.type = ColumnType::DateTime;
      else if (col.sqltype == SQL_TYPE_DATE || col.sqltype == SQL_DATE) info.type = ColumnType::Date;
      else if (col.text_like || col.long_type) info.type = ColumnType::Text;
      info.fixed = char_type && !col.long_type && col.size > 0;
      info.size = static_cast<std::size_t>(col.size);
    }
    return true;
  }

  // Reads the long columns of the row just fetched, in ascending order, as many drivers require of
  // SQLGetData. Each call continues where the last one stopped.
  bool read_long_columns(Diagnostics& d) {
    for (std::size_t k = 0; k < cols_.size(); ++k) {
      Col& col = cols_[k];
      if (!col.is_long) continue;
      col.long_value.clear();
      col.long_ind = 0;
      char chunk[4096];
      for (;;) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(h_.get(), static_cast<SQLUSMALLINT>(k + 1), SQL_C_CHAR, chunk, sizeof chunk, &ind);
        auto r = odbc::check(h_, rc, &d);
        if (r == odbc::CallStatus::NoData) break;
        if (r == odbc::CallStatus::Error) return false;
        if (ind == SQL_NULL_DATA) {
          col.long_ind = SQL_NULL_DATA;
          break;
        }
        // The driver puts a NUL at the end of each piece, so a full chunk holds 4095 bytes of
        // data. The indicator is what was left before the call: for 10000 bytes it reads 10000,
        // 5905, then 1810, and the pieces are 4095, 4095 and 1810.
        const std::size_t got = (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof chunk))
                                    ? sizeof chunk - 1
                                    : static_cast<std::size_t>(ind);
        col.long_value.append(chunk, got);
        if (rc == SQL_SUCCESS) break;
      }
      if (col.long_ind != SQL_NULL_DATA) col.long_ind = static_cast<SQLLEN>(col.long_value.size());
    }
    return true;
  }

  // Works for a later row of a block too, because cell makes no ODBC call and the records of the
  // SQLFetch are still on the handle. Class 01 records are warnings and would hide the real cause;
  // if nothing else is left, a general record is added so that an error has a message.
  Result row_error(Diagnostics& d) {
    d = odbc::read_diagnostics(SQL_HANDLE_STMT, h_.get());
    std::erase_if(d, [](const odbc::DiagRecord& r) { return r.sqlstate.rfind("01", 0) == 0; });
    if (d.empty()) d.push_back({"HY000", 0, std::string(kPrefix) + "The driver could not give the row"});
    return Result::Error;
  }

  int kind_;
  odbc::StmtHandle h_;
  int markers_;
  int result_cols_ = -1;
  std::vector<Col> cols_;
  std::vector<Bound> bound_;
  std::vector<SQLLEN> ind_;
  bool has_long_ = false;
  SQLULEN block_ = 1;
  SQLULEN rows_in_block_ = 0;
  SQLULEN pos_ = 0;
  bool in_block_ = false;
  std::vector<SQLUSMALLINT> row_status_;
};

// Holds the connection handle. Resetting it disconnects, which also frees the connection's
// statement handles in the driver, so an OdbcStatement must not outlive its session.
class OdbcSession final : public Session {
 public:
  OdbcSession(odbc::DbcHandle dbc, int kind) : dbc_(std::move(dbc)), kind_(kind) {
    SQLUSMALLINT cb = SQL_CB_PRESERVE;
    // Tells whether a commit deletes prepared statements, closes their cursors or leaves both
    // alone. If the driver does not answer, Preserve stays.
    if (odbc::check(dbc_, SQLGetInfo(dbc_.get(), SQL_CURSOR_COMMIT_BEHAVIOR, &cb, sizeof cb, nullptr), nullptr) ==
        odbc::CallStatus::Ok)
      effect_ = cb == SQL_CB_DELETE  ? CommitEffect::Delete
                : cb == SQL_CB_CLOSE ? CommitEffect::Close
                                     : CommitEffect::Preserve;
  }

  int kind() const override { return kind_; }

  // Runs the text on a statement of its own that goes away on return, so any rows it yields are
  // dropped. The text is copied because ODBC takes a non-const pointer.
  Result exec(std::string_view sql, Diagnostics& d) override {
    odbc::StmtHandle h = odbc::alloc_stmt(dbc_, &d);
    if (!h) return Result::Error;
    std::string text(sql);
    const auto st = odbc::check(
        h, SQLExecDirect(h.get(), reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())), &d);
    return st == odbc::CallStatus::Error ? Result::Error : Result::Ok;
  }

  // Returns null with the reason in d when a step fails. The count of parameter markers is asked
  // for here, so markers() needs no call to the driver.
  std::unique_ptr<Statement> prepare(std::string_view sql, Diagnostics& d) override {
    odbc::StmtHandle h = odbc::alloc_stmt(dbc_, &d);
    if (!h) return nullptr;
    std::string text(sql);
    if (odbc::check(h,
                    SQLPrepare(h.get(), reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())),
                    &d) == odbc::CallStatus::Error)
      return nullptr;
    SQLSMALLINT n = 0;
    if (odbc::check(h, SQLNumParams(h.get(), &n), &d) == odbc::CallStatus::Error) return nullptr;
    return std::make_unique<OdbcStatement>(kind_, std::move(h), n);
  }

  Result set_autocommit(bool on, Diagnostics& d) override {
    return result_of(odbc::check(
        dbc_,
        SQLSetConnectAttr(dbc_.get(), SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
        &d));
  }

  Result end_unit(bool commit, Diagnostics& d) override {
    const auto r = odbc::check(dbc_, SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), commit ? SQL_COMMIT : SQL_ROLLBACK), &d);
    return r == odbc::CallStatus::Error ? Result::Error : Result::Ok;
  }

  // Levels 1, 2 and 3 index the table, so 2 asks for repeatable read. Any other level keeps the
  // driver's own setting and counts as Ok. ODBC does not allow the change inside an open
  // transaction, so call it between units of work.
  Result set_isolation(int level, Diagnostics& d) override {
    const SQLULEN levels[] = {0, SQL_TXN_READ_COMMITTED, SQL_TXN_REPEATABLE_READ, SQL_TXN_SERIALIZABLE};
    if (level < 1 || level > 3) return Result::Ok;
    return result_of(odbc::check(dbc_,
                                 SQLSetConnectAttr(dbc_.get(), SQL_ATTR_TXN_ISOLATION,
                                                   reinterpret_cast<SQLPOINTER>(levels[level]), SQL_IS_UINTEGER),
                                 &d));
  }

  // SQLite has no server to lose. Elsewhere a driver that cannot answer counts as alive, so false
  // does not prove that the connection works.
  bool dead() override {
    if (kind_ == kDbmsSQLite) return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (odbc::check(dbc_, SQLGetConnectAttr(dbc_.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), nullptr) !=
        odbc::CallStatus::Ok)
      return false;
    return dead == SQL_CD_TRUE;
  }

  // psqlODBC answers a commit on a lost connection with success.
  bool commit_may_lie() const override { return kind_ == kDbmsPostgreSQL; }
  CommitEffect commit_effect() const override { return effect_; }

 private:
  odbc::DbcHandle dbc_;
  int kind_;
  CommitEffect effect_ = CommitEffect::Preserve;
};

}  // namespace

// Allocates on first use. After a failure the slot stays empty, so the next call tries again.
const odbc::EnvHandle* odbc_environment(Diagnostics* d) {
  auto& env = env_slot();
  if (!env) env = odbc::alloc_env(d);
  return env ? &env : nullptr;
}

// Connections must be gone first: ODBC does not free an environment that still has some, and reset
// drops the handle without looking at the answer.
void release_odbc_environment() { env_slot().reset(); }

// Returns null with the reason in d on failure. The connection string in spec is used up either
// way, so a second attempt needs it built anew.
std::unique_ptr<Session> connect_odbc(ConnectSpec& spec, Diagnostics& d) {
  const odbc::EnvHandle* env = odbc_environment(&d);
  if (!env) return nullptr;
  odbc::DbcHandle dbc = odbc::alloc_dbc(*env, &d);
  if (!dbc) return nullptr;
  (void)odbc::check(
      dbc,
      SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(spec.connect_timeout_s)), SQL_IS_UINTEGER),
      nullptr);  // a driver without a login timeout still connects
  std::string& cs = spec.odbc_connection_string;
  // NOPROMPT makes an incomplete connection string fail instead of opening a dialog. The string is
  // wiped before the result is looked at, so that it goes on failure as well.
  SQLRETURN rc = SQLDriverConnect(dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(cs.data()),
                                  static_cast<SQLSMALLINT>(cs.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  wipe(cs);
  if (odbc::check(dbc, rc, &d) != odbc::CallStatus::Ok) return nullptr;
  // The guess stands in only when the driver does not name its DBMS. The kind matters from here
  // on: it decides column widths, the lost-connection check and the encoding step below.
  int kind = spec.kind_guess;
  char name[256] = {};
  SQLSMALLINT nl = 0;
  if (odbc::check(dbc, SQLGetInfo(dbc.get(), SQL_DBMS_NAME, name, sizeof name, &nl), nullptr) == odbc::CallStatus::Ok)
    kind = kind_of_dbms_name(name);
  // The session owns the connection from here, so returning null when the encoding cannot be set
  // lets go of both.
  auto session = std::make_unique<OdbcSession>(std::move(dbc), kind);
  // The driver's side of the session: its client encoding.
  if (kind == kDbmsPostgreSQL && session->exec("SET client_encoding TO 'UTF8'", d) == Result::Error) return nullptr;
  return session;
}

}  // namespace vt::data::detail::backend

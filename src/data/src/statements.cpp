// Statements of the data-access library: declaration, SQL text adapted to
// the DBMS, binds and parameter values, runs, cursors.
#include <algorithm>
#include <cmath>

#include "state.h"
#include "vt/data/adapters.h"
#include "vt/latin1.h"
#include "vt/numfmt.h"

namespace vt {
namespace data::detail {

namespace {

// Names are keyed in upper case, so that declaring "c1" and asking for "C1" reach the same entry
// of by_name.
std::string key_of(std::string_view name) { return upper(name); }

}  // namespace

// The backend's statement for the current text and dialect.
Status16 ensure_prepared(Statement& s, Connection& c) {
  if (!s.has_text) return fail_stmt(s, "HY010", "The statement has no SQL text" + where(s));
  // The prepared statement is reused only while adapted_gen equals the connection's dialect_gen. A
  // lock mode change in run_now raises dialect_gen, so a text adapted under the old mode is
  // adapted and prepared again at its next run.
  if (s.b && s.adapted_gen == c.dialect_gen) return kOk;
  s.b.reset();
  s.described = false;
  // A new backend statement makes the old description worthless: -1 means that the number of
  // columns is not known yet, and run_now asks for it after the run.
  s.result_cols = -1;
  const std::string sql = latin1_to_utf8(data::adapt_sql(s.sql, c.kind, c.lock));
  backend::Diagnostics d;
  s.b = c.session->prepare(sql, d);
  if (!s.b) return fail_stmt(s, std::move(d));
  s.adapted_gen = c.dialect_gen;
  s.markers = s.b->markers();
  return kOk;
}

// The values of the next run, in marker order, or why they cannot be given.
Status16 gather_values(Statement& s) {
  // param_of grows params on demand, so it can be longer than the text has markers. Slots that
  // hold no value are let pass; with 2 markers and a value in the third slot the run is refused,
  // naming parameter 3.
  for (std::size_t i = static_cast<std::size_t>(s.markers); i < s.params.size(); ++i)
    if (s.params[i] && s.params[i]->has_value)
      return fail_stmt(s, "07009",
                       "Parameter " + std::to_string(i + 1) + " was set but the statement has only " +
                           std::to_string(s.markers) + " markers" + where(s));
  s.values.resize(static_cast<std::size_t>(s.markers));
  for (int n = 1; n <= s.markers; ++n) {
    // Markers count from 1 and slots from 0. A marker beyond the end of params, or one whose slot
    // was never created, gives a null pointer and fails below like a parameter without a value.
    Param* p =
        static_cast<std::size_t>(n) <= s.params.size() ? s.params[static_cast<std::size_t>(n - 1)].get() : nullptr;
    if (!p || !p->has_value)
      return fail_stmt(s, "07002", "Parameter " + std::to_string(n) + " has no value" + where(s));
    backend::ParamValue& v = s.values[static_cast<std::size_t>(n - 1)];
    v.kind = p->kind == Kind::Unset ? Kind::Str : p->kind;
    v.null = p->is_null;
    // An empty buffer is enlarged to 32 bytes, so that the run gets real storage with a capacity
    // above 0. The length still comes from text_len: cap is the buffer's size, len the part in
    // use. The buffer belongs to the parameter and a setter may reallocate it, which is why the
    // values are gathered anew for each run.
    if (p->text.empty()) p->text.resize(32, '\0');
    v.text = p->text.data();
    v.cap = p->text.size();
    v.len = p->text_len;
    v.l = p->l;
    v.i = p->i;
    v.d = p->d;
  }
  return kOk;
}

namespace {

// The library's reading of a column: by the program's bind, else by the
// column's type.
backend::Repr repr_of(Kind kind, const backend::ColumnInfo& info) {
  using backend::ColumnType;
  using backend::Repr;
  // The program's bind wins over the column's type: a Long bind on a text column reads integers,
  // and a Str bind on an integer column reads text. Without a bind, integer and float columns are
  // read as numbers. Everything else, dates included, is read as text.
  if (kind == Kind::Long || kind == Kind::Int) return Repr::Int;
  if (kind == Kind::Double) return Repr::Double;
  if (kind == Kind::Unset && info.type == ColumnType::Integer) return Repr::Int;
  if (kind == Kind::Unset && info.type == ColumnType::Float) return Repr::Double;
  return Repr::Text;
}

}  // namespace

// Needs a prepared statement and a known, non-negative result_cols. run_now calls it after the
// first run that gives columns; later runs skip it until something clears described.
Status16 describe(Statement& s) {
  s.cols.assign(static_cast<std::size_t>(s.result_cols), Column{});
  std::vector<backend::Repr> reprs(s.cols.size());
  for (std::size_t k = 0; k < s.cols.size(); ++k) {
    Column& col = s.cols[k];
    // col_kinds reaches only as far as the highest column bound, so the columns after it count as
    // Unset.
    col.kind = k < s.col_kinds.size() ? s.col_kinds[k] : Kind::Unset;
    col.info = s.b->column(static_cast<int>(k));
    col.repr = reprs[k] = repr_of(col.kind, col.info);
  }
  backend::Diagnostics d;
  // The backend learns the representations and the fetch size together here. A change to either
  // must therefore clear described, as bind_col and QO_DB_Set_StmtFetchSize do.
  if (s.b->read_as(reprs, s.fetch_size, d) == backend::Result::Error) return fail_stmt(s, std::move(d));
  s.described = true;
  return kOk;
}

namespace {

// Runs the statement with the current values.
Status16 run_now(Statement& s) {
  Connection& c = conn_of(s);
  if (!c.connected) return fail_stmt(s, "08003", "The connection is not open" + where(s));
  if (c.dead) return fail_lost(c);
  // A lock mode text is not prepared like other statements. The mode belongs to the connection,
  // and raising dialect_gen makes its other statements adapt their text to the new mode. If
  // lock_mode_statements has nothing for this DBMS, the program's own text is run directly inside
  // a unit; otherwise apply_lock_mode does the work.
  if (s.lock_request) {
    c.lock = *s.lock_request;
    c.lock_set = true;
    ++c.dialect_gen;
    if (!data::lock_mode_statements(c.kind, c.lock)) {
      Status16 st = begin_unit(c);
      if (st != kOk) return st;
      return exec_direct(c, latin1_to_utf8(s.sql));
    }
    return apply_lock_mode(c);
  }
  Status16 st = begin_unit(c);
  if (st != kOk) return st;
  // The cursor must be closed before ensure_prepared, which may drop the backend statement that
  // close_cursor needs.
  close_cursor(s);
  st = ensure_prepared(s, c);
  if (st != kOk) return st;
  st = gather_values(s);
  if (st != kOk) return st;
  backend::Diagnostics d;
  if (s.b->run(s.values, s.takes_locks, d) == backend::Result::Error) return fail_stmt(s, std::move(d));
  // Noted only after a successful run inside a unit, and only for texts that is_plain_query did
  // not accept.
  if (s.takes_locks && c.in_unit) c.holds_locks = true;
  if (s.result_cols < 0) s.result_cols = s.b->columns();
  if (s.result_cols > 0) {
    if (!s.described) {
      st = describe(s);
      if (st != kOk) {
        // cursor_open is still false here, so close_cursor would not reach the backend; the
        // results of this run have to be closed directly.
        s.b->close();
        return st;
      }
    }
    s.cursor_open = true;
  }
  return kOk;
}

}  // namespace

namespace {

// The same, keeping why a run failed for the calls that come after it.
Status16 run(Statement& s) {
  // The records are kept with the statement because last belongs to the whole connection.
  // QO_DB_StmtFetchNext quotes them when it finds no open cursor; a successful run or a new text
  // clears them.
  const Status16 st = run_now(s);
  if (st == kOk) s.run_failure.clear();
  else s.run_failure = conn_of(s).last.records;
  return st;
}

}  // namespace

// Moves to the next row of an open cursor.
Status16 fetch_row(Statement& s) {
  // Cleared before the backend is asked, so that neither the end of the rows nor an error leaves
  // has_row set from the row before. Callers make sure that a cursor is open.
  s.has_row = false;
  backend::Diagnostics d;
  switch (s.b->next(d)) {
    case backend::Result::Ok: s.has_row = true; return kOk;
    case backend::Result::NoData: s.at_end = true; return no_data(s);
    case backend::Result::Error: break;
  }
  return fail_stmt(s, std::move(d));
}

namespace {

// Serves the three numeric setters. A kind given by bind_parm wins over the setter's own, which is
// used when the parameter is Unset or Str: QO_DB_SetDouble with 3.9 on an Int parameter stores 3,
// and QO_DB_SetLong with 40000 on it fails with 22003.
Status16 set_number(Handle16 h, int n, double value, int null_flag, Kind kind) {
  return with_stmt(h, [&](Statement& s) -> Status16 {
    Status16 st = kOk;
    Param* p = param_of(s, n, st);
    if (!p) return st;
    if (p->kind == Kind::Unset || p->kind == Kind::Str) p->kind = kind;
    if (null_flag != 0) {
      p->is_null = true;
      p->has_value = true;
      return kOk;
    }
    if (p->kind == Kind::Double) {
      p->d = value;
    } else {
      const double lo = p->kind == Kind::Int ? -32768.0 : -2147483648.0;
      const double hi = p->kind == Kind::Int ? 32767.0 : 2147483647.0;
      // The fraction is dropped before the range check, so -32768.5 still fits an Int. The check
      // has to come before the casts below, since converting a double outside the target's range
      // is undefined; NaN would pass both comparisons and needs isfinite.
      const double t = std::trunc(value);
      if (!std::isfinite(value) || t < lo || t > hi)
        return fail_stmt(
            s, "22003", "The value " + format_plain(value) + " does not fit parameter " + std::to_string(n) + where(s));
      if (p->kind == Kind::Int) p->i = static_cast<std::int16_t>(t);
      else p->l = static_cast<std::int32_t>(t);
      if (p->kind != Kind::Int && p->kind != Kind::Long) p->kind = kind;  // a number on a date parameter
    }
    p->is_null = false;
    p->has_value = true;
    return kOk;
  });
}

}  // namespace

// Keeps the prepared statement, so that the next run need not prepare again. With no cursor open
// it only clears the flags.
void close_cursor(Statement& s) {
  if (s.cursor_open && s.b) s.b->close();
  s.cursor_open = false;
  s.has_row = false;
  s.at_end = false;
}

// Creates missing slots: asking for parameter 3 first makes three, of which only the third gets a
// Param. The slots hold pointers, so a Param stays where it is when the vector grows. On a bad
// number the answer is null and the reason is in st.
Param* param_of(Statement& s, int n, Status16& st) {
  if (n < 1 || n > 32767) {
    st = fail_stmt(s, "07009", "Parameter " + std::to_string(n) + " does not exist" + where(s));
    return nullptr;
  }
  if (s.params.size() < static_cast<std::size_t>(n)) s.params.resize(static_cast<std::size_t>(n));
  auto& p = s.params[static_cast<std::size_t>(n - 1)];
  if (!p) p = std::make_unique<Param>();
  return p.get();
}

Status16 bind_col(Handle16 h, int number, Kind kind) {
  return with_stmt(h, [&](Statement& s) {
    if (number < 1 || number > 32767)
      return fail_stmt(s, "07009", "Column " + std::to_string(number) + " does not exist" + where(s));
    if (s.col_kinds.size() < static_cast<std::size_t>(number)) s.col_kinds.resize(static_cast<std::size_t>(number));
    // Binding the same kind again leaves an open cursor alone. A different kind changes how the
    // column is read, so the cursor is closed and the next run describes the columns again.
    if (s.col_kinds[static_cast<std::size_t>(number - 1)] != kind) {
      s.col_kinds[static_cast<std::size_t>(number - 1)] = kind;
      if (s.described) {
        close_cursor(s);
        s.described = false;
      }
    }
    s.bound_any = true;
    return kOk;
  });
}

Status16 bind_parm(Handle16 h, int number, Kind kind) {
  return with_stmt(h, [&](Statement& s) {
    Status16 st = kOk;
    Param* p = param_of(s, number, st);
    if (!p) return st;
    p->kind = kind;
    s.bound_any = true;
    return kOk;
  });
}

}  // namespace data::detail

using namespace data::detail;

// Answers 1 or 0, not a status code; out is kNoHandle whenever the answer is 0.
Status16 dblib::QO_DB_StmtIsDef(Handle16 h, std::string_view name, Handle16& out) {
  out = kNoHandle;
  Connection* c = conn_or_null(h);
  if (!c) return 0;
  auto it = c->by_name.find(key_of(name));
  if (it == c->by_name.end()) return 0;
  out = it->second;
  return 1;
}

Status16 QO_DB_Declare_StmtEx(Handle16 h, std::string_view program, std::string_view name, std::string_view reserved,
                              int flag, Handle16& out) {
  (void)reserved;
  out = kNoHandle;
  return with_conn(h, [&](Connection& c) {
    if (alltrim(name).empty()) return fail_conn(c, "HY090", "A statement needs a name");
    auto& L = lib();
    const std::string key = key_of(name);
    auto it = c.by_name.find(key);
    Statement* s;
    if (it != c.by_name.end()) {
      s = L.stmts[static_cast<std::size_t>(it->second)].get();
      // Declaring a known name again resets the statement in place: text, binds and values are
      // gone, but the handle stays the same. The id must be saved first because the assignment
      // overwrites it.
      const Handle16 id = s->id;
      *s = Statement();
      s->id = id;
    } else {
      if (L.stmts.size() >= 32767) return fail_conn(c, "HY014", "Too many statements");
      auto ns = std::make_unique<Statement>();
      // The handle is the index into the library-wide list, so entries must never be moved or
      // removed. The limit above keeps the highest handle at 32766.
      ns->id = static_cast<Handle16>(L.stmts.size());
      s = ns.get();
      L.stmts.push_back(std::move(ns));
      c.by_name[key] = s->id;
      c.stmts.push_back(s->id);
    }
    s->conn = c.id;
    s->program = std::string(program);
    s->name = std::string(name);
    s->flag = flag;
    out = s->id;
    return kOk;
  });
}

Status16 QO_DB_Set_StmtCmdText(Handle16 h, std::string_view sql) {
  return with_stmt(h, [&](Statement& s) {
    // Comes first because closing needs the backend statement that is dropped below. Parameters
    // and column binds are kept, so values left from a longer text can make gather_values refuse
    // the next run.
    close_cursor(s);
    s.sql = std::string(sql);
    s.has_text = true;
    s.b.reset();
    s.described = false;
    s.result_cols = -1;
    s.lock_request = data::parse_lock_mode(sql);
    s.takes_locks = !data::is_plain_query(sql);
    s.run_failure.clear();
    return kOk;
  });
}

Status16 QO_DB_Set_StmtFetchSize(Handle16 h, double rows) {
  return with_stmt(h, [&](Statement& s) {
    // Written as a negation so that NaN is refused too. A fraction is cut off afterwards: 250.7
    // gives 250.
    if (!(rows >= 1) || rows > 10000) return fail_stmt(s, "HY024", "A fetch size must be 1 to 10000 rows" + where(s));
    const int n = static_cast<int>(rows);
    if (n != s.fetch_size) {
      close_cursor(s);
      s.fetch_size = n;
      s.described = false;
    }
    return kOk;
  });
}

Status16 dblib::QO_DB_StmtIsBound(Handle16 h) {
  Status16 st = kOk;
  Statement* s = find_stmt(h, st);
  // Only bind_col and bind_parm set bound_any; giving a parameter a value does not.
  return s && s->bound_any ? 1 : 0;
}

Status16 QO_DB_SetStr(Handle16 h, int n, std::string_view text, int length, int null_flag) {
  return with_stmt(h, [&](Statement& s) -> Status16 {
    Status16 st = kOk;
    Param* p = param_of(s, n, st);
    if (!p) return st;
    if (p->kind == Kind::Unset) p->kind = Kind::Str;
    // A length of 0 or less means the whole text. The cut counts Latin-1 characters and comes
    // before the date check, so "2024-01-31 10:00:00" with length 10 leaves "2024-01-31" for a
    // date parameter.
    if (length > 0 && text.size() > static_cast<std::size_t>(length))
      text = text.substr(0, static_cast<std::size_t>(length));
    if (null_flag != 0) {
      p->is_null = true;
      p->has_value = true;
      return kOk;
    }
    if (p->kind == Kind::Date || p->kind == Kind::DateTime) {
      const bool dt = p->kind == Kind::DateTime;
      // Empty or blank text on a date or datetime parameter is sent as null.
      if (text.find_first_not_of(' ') == std::string_view::npos) {
        p->is_null = true;
        p->has_value = true;
        return kOk;
      }
      if (!(dt ? data::is_db_datetime_text(text) : data::is_db_date_text(text))) {
        // Forgets any earlier value, so that a run after this failure stops with 07002 and does
        // not send the old date.
        p->has_value = false;
        return fail_stmt(s, "22007",
                         std::string("Parameter ") + std::to_string(n) + " needs " +
                             (dt ? "a datetime as YYYY-MM-DD hh:mm:ss" : "a date as YYYY-MM-DD") + ", not \"" +
                             std::string(text) + "\"" + where(s));
      }
    } else if (p->kind != Kind::Str) {
      // Text on a number parameter: sent as text, the DBMS converts it.
      p->kind = Kind::Str;
    }
    latin1_to_utf8_into(text, p->text, p->text_len);
    p->is_null = false;
    p->has_value = true;
    return kOk;
  });
}

Status16 QO_DB_SetLong(Handle16 h, int n, double value, int null_flag) {
  return set_number(h, n, value, null_flag, Kind::Long);
}
Status16 QO_DB_SetInt(Handle16 h, int n, double value, int null_flag) {
  return set_number(h, n, value, null_flag, Kind::Int);
}
Status16 QO_DB_SetDouble(Handle16 h, int n, double value, int null_flag) {
  return set_number(h, n, value, null_flag, Kind::Double);
}

Status16 QO_DB_StmtFetchFirst(Handle16 h) {
  return with_stmt(h, [](Statement& s) {
    // Each call runs the statement again with the current values and closes the cursor of the run
    // before.
    Status16 st = run(s);
    if (st != kOk) return st;
    if (!s.cursor_open) return fail_stmt(s, "24000", "The statement gives no rows" + where(s));
    return fetch_row(s);
  });
}

Status16 QO_DB_StmtFetchNext(Handle16 h) {
  return with_stmt(h, [](Statement& s) {
    if (!s.cursor_open) {
      // Most often the run before failed and its class was passed over: the
      // cause is what the user must read.
      std::string why;
      for (const auto& r : s.run_failure)
        if (r.sqlstate.rfind("01", 0) != 0) {
          why = ": its last run failed with \"" + r.message + "\" (SQLSTATE " + r.sqlstate + ", native " +
                std::to_string(r.native) + ")";
          break;
        }
      return fail_stmt(s, "24000", "The statement has no open cursor" + where(s) + why);
    }
    // The cursor stays open after the last row, and further calls answer no data without asking
    // the backend again.
    if (s.at_end) return no_data(s);
    return fetch_row(s);
  });
}

Status16 QO_DB_StmtExecute(Handle16 h) {
  return with_stmt(h, [](Statement& s) { return run(s); });
}

Status16 QO_DB_StmtClose(Handle16 h) {
  return with_stmt(h, [](Statement& s) {
    close_cursor(s);
    return kOk;
  });
}

Status16 dblib::QO_DB_SetClosable(Handle16 h) {
  return with_stmt(h, [](Statement& s) {
    close_cursor(s);
    return kOk;
  });
}

}  // namespace vt

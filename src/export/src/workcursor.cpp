/*
 * Fills, indexes, reads and changes one shared table, the work cursor, which each function looks
 * up afresh through detail::work_cursor() instead of holding a handle. xDBFtoCursor creates it
 * from a DBF file; the functions after it need it to be open already. Without it, those returning
 * Outcome or Result answer not_open(), and the plain queries give false, 0 or an empty text,
 * except xeof, which gives true. Table failures come back under kErrTable with their own message.
 */
#include "vt/export/workcursor.h"

#include "internal.h"
#include "vt/context.h"
#include "vt/latin1.h"
#include "vt/localtable/expr.h"
#include "vt/log.h"

namespace vt::xp {
namespace {

using detail::text_of;

Error not_open() { return Error{kErrNoCursor, "micursor is not open"}; }
Error table_error(const Error& e) { return Error{kErrTable, e.message}; }

}  // namespace

// With structure_only given, the cursor gets the fields alone and the condition is not even
// compiled, so a faulty one does no harm then. An empty table name returns false silently; the
// other failures are logged.
bool xDBFtoCursor(const Value& table, const Value& condition, const Value& structure_only) {
  lt::Session& s = lt::session();
  lt::SelectionGuard keep(s);
  const bool hide_before = s.hide_deleted();
  s.set_hide_deleted(true);
  // Runs on each return below, failed ones included: the session's hide-deleted setting must not
  // stay changed for other code, and the source must not stay open under its alias.
  struct Restore {
    lt::Session& s;
    bool hide;
    ~Restore() {
      s.set_hide_deleted(hide);
      (void)s.close("mitablaorigen");
    }
  } restore{s, hide_before};

  const std::string name = alltrim(text_of(table));
  if (name.empty()) return false;
  auto src = s.open_dbf(detail::with_extension(name, "dbf"), "mitablaorigen", lt::OpenMode::ReadOnly);
  if (!src) {
    log::info("xDBFtoCursor: " + src.error().message);
    return false;
  }
  lt::Cursor& from = **src;
  std::optional<lt::Expr> cond;
  const std::string ctext = alltrim(text_of(condition));
  if (!ctext.empty() && !detail::given(structure_only)) {
    auto e = lt::Expr::compile(ctext, from.structure(), rt().set.exact);
    if (!e) {
      log::info("xDBFtoCursor: " + e.error().message);
      return false;
    }
    if (e->type() != 'L' && e->type() != 'X') {
      log::info("xDBFtoCursor: the condition \"" + ctext + "\" is not a logical expression");
      return false;
    }
    cond = std::move(*e);
  }
  // Created only after the source is open and the condition has compiled, so those failures return
  // before the work cursor is touched.
  auto to = s.create(kWorkCursor, from.structure());
  if (!to) {
    log::info("xDBFtoCursor: " + to.error().message);
    return false;
  }
  if (detail::given(structure_only)) return true;
  Outcome failure;
  // The callback answers true to go on, also for a record that fails the condition, and false to
  // stop. The append error is kept in `failure`, because the scan's own result does not carry it.
  auto n = from.scan([&](const lt::RecordView& r) {
    if (cond && !cond->test(r)) return true;
    if (auto o = (*to)->append(*r.values); !o) {
      failure = o;
      return false;
    }
    return true;
  });
  if (!n || !failure) {
    log::info("xDBFtoCursor: " + (!n ? n.error().message : failure.error().message));
    return false;
  }
  (void)(*to)->go_top();
  return true;
}

Outcome xindexon(const Value& expression, const Value& direction) {
  lt::Cursor* c = detail::work_cursor();
  if (!c) return not_open();
  // A number means descending unless it is 0; any other kind of value means descending when it
  // counts as given.
  const bool desc = direction.is_number() ? direction.number() != 0 : detail::given(direction);
  if (auto o = c->index_on("miindice", text_of(expression), desc); !o) return table_error(o.error());
  return {};
}

// False covers three cases alike: no cursor, a failed search and a key not found.
bool xseek(const Value& key) {
  lt::Cursor* c = detail::work_cursor();
  if (!c) return false;
  auto r = c->seek(key, rt().set.exact);
  return r && *r;
}

Outcome xgoTop() {
  lt::Cursor* c = detail::work_cursor();
  if (!c) return not_open();
  if (auto o = c->go_top(); !o) return table_error(o.error());
  return {};
}

Outcome xskip() {
  lt::Cursor* c = detail::work_cursor();
  if (!c) return not_open();
  if (auto o = c->skip(); !o) return table_error(o.error());
  return {};
}

// A missing cursor counts as the end, so a loop that runs until xeof() stops at once.
bool xeof() {
  lt::Cursor* c = detail::work_cursor();
  return !c || c->eof();
}

Outcome xappe() {
  lt::Cursor* c = detail::work_cursor();
  if (!c) return not_open();
  if (auto o = c->append_blank(); !o) return table_error(o.error());
  return {};
}

Outcome xAppendFrom(const std::vector<std::vector<Value>>& rows) {
  lt::Cursor* c = detail::work_cursor();
  if (!c) return not_open();
  const lt::Structure& s = c->structure();
  std::vector<std::vector<Value>> ready;
  ready.reserve(rows.size());
  // Converts all rows before the first append, so a value that does not fit its field leaves the
  // table as it was. Values beyond the last field are dropped; the row number in the message
  // counts from 1.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<Value> row;
    for (std::size_t i = 0; i < s.size() && i < rows[r].size(); ++i) {
      auto v = lt::coerce(s[i], rows[r][i]);
      if (!v) return Error{kErrTable, "row " + std::to_string(r + 1) + ": " + v.error().message};
      row.push_back(std::move(*v));
    }
    ready.push_back(std::move(row));
  }
  for (const auto& row : ready)
    if (auto o = c->append(row); !o) return table_error(o.error());
  return {};
}

Result<Value> xvalue(const Value& field) {
  lt::Cursor* c = detail::work_cursor();
  if (!c) return not_open();
  auto v = c->value(text_of(field));
  if (!v) return table_error(v.error());
  return *v;
}

Outcome xreplace(const Value& field, const Value& value) {
  lt::Cursor* c = detail::work_cursor();
  if (!c) return not_open();
  if (auto o = c->replace(text_of(field), value); !o) return table_error(o.error());
  return {};
}

// Adds to the field by the types of both sides: numbers are summed, text is joined, a number moves
// a date by days and a datetime by seconds. Fractions are cut there: 2.9 adds 2 days. Other pairs
// are refused before anything is written.
Outcome xaddrepl(const Value& field, const Value& value) {
  lt::Cursor* c = detail::work_cursor();
  if (!c) return not_open();
  auto cur = c->value(text_of(field));
  if (!cur) return table_error(cur.error());
  Value sum;
  if (cur->is_number() && value.is_number()) {
    sum = Value(cur->number() + value.number());
  } else if (cur->is_text() && value.is_text()) {
    // Field text may end in padding, which would separate the parts: "AB   " plus "C" gives "ABC".
    sum = Value(rtrim(cur->text()) + value.text());
  } else if (cur->is_date() && value.is_number()) {
    sum = Value(cur->date().add_days(static_cast<std::int64_t>(value.number())));
  } else if (cur->is_datetime() && value.is_number()) {
    sum = Value(cur->datetime().add_seconds(static_cast<std::int64_t>(value.number())));
  } else {
    return Error{kErrTable,
                 "cannot add " + value.debug() + " to field " + upper(text_of(field)) + " (" + cur->debug() + ")"};
  }
  if (auto o = c->replace(text_of(field), sum); !o) return table_error(o.error());
  return {};
}

// Answers the first field, in structure order, whose name contains the text; an empty text
// therefore matches the first field.
std::string findAtt(const Value& text) {
  lt::Cursor* c = detail::work_cursor();
  if (!c) return "";
  const std::string t = upper(text_of(text));
  for (const auto& f : c->structure())
    if (f.name.find(t) != std::string::npos) return f.name;
  return "";
}

// The type must be a single letter once trimmed: " n " tests for 'N', while "NUM" is false for
// each field.
bool assertAtt(const Value& field, const Value& type) {
  lt::Cursor* c = detail::work_cursor();
  if (!c) return false;
  const std::string n = upper(text_of(field));
  const std::string t = upper(alltrim(text_of(type)));
  for (const auto& f : c->structure())
    if (f.name == n) return t.size() == 1 && f.type == t[0];
  return false;
}

int xSelect() {
  lt::Cursor* c = detail::work_cursor();
  if (!c) return 0;
  lt::session().select(c->area());
  return c->area();
}

}  // namespace vt::xp

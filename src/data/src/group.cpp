// Statement groups (vt/data/group.h): statements queued with their values,
// sent by the backend in one go behind a savepoint, their answers read back
// in order.
#include "vt/data/group.h"

#include <string>
#include <vector>

#include "state.h"
#include "vt/data/classify.h"
#include "vt/latin1.h"

namespace vt::data {

using namespace detail;

// Works in two phases: queue() fills items, texts and stmts in step, one entry per statement;
// send() turns items and stmts into answers and answer_stmts, which next() reads in the same
// order.
struct StatementGroup::State {
  Handle16 conn = kNoHandle;
  std::vector<backend::GroupItem> items;
  std::vector<std::vector<std::string>> texts;  // the queued values' text, owned here
  std::vector<Handle16> stmts;
  std::vector<backend::GroupItem> answers;
  std::vector<Handle16> answer_stmts;
  std::size_t next = 0;
  std::size_t failed = 0;
};

// A group needs a live connection with trnint at 1 as well as a session that can send groups; a
// bad handle gives false.
bool sends_groups(Handle16 h) {
  const Connection* c = conn_or_null(h);
  return c && c->connected && !c->dead && c->trnint == 1 && c->session->sends_groups();
}

StatementGroup::StatementGroup(Handle16 conn) : s_(std::make_unique<State>()) { s_->conn = conn; }
StatementGroup::~StatementGroup() = default;

// Counts what is queued plus what is answered but unread: 2 queued with 3 of 5 answers read gives
// 4.
std::size_t StatementGroup::size() const { return s_->items.size() + (s_->answers.size() - s_->next); }

Status16 StatementGroup::queue(Handle16 h, bool query) {
  State& g = *s_;
  return with_stmt(h, [&](Statement& s) -> Status16 {
    Connection& c = conn_of(s);
    if (c.id != g.conn)
      return fail_stmt(s, "HY024", "The statement belongs to another connection than the group" + where(s));
    if (!c.connected) return fail_stmt(s, "08003", "The connection is not open" + where(s));
    if (c.dead) return fail_lost(c);
    if (!sends_groups(c.id)) return fail_stmt(s, "HYC00", "The connection sends no groups" + where(s));
    if (s.lock_request) return fail_stmt(s, "HY024", "A lock mode is set on its own, not in a group" + where(s));
    // The unit is opened before anything is prepared, and the item is added only after the values
    // pass, so a refused statement leaves the group unchanged.
    Status16 st = begin_unit(c);
    if (st == kOk) st = ensure_prepared(s, c);
    if (st == kOk) st = gather_values(s);
    if (st != kOk) return st;
    close_cursor(s);
    backend::GroupItem item;
    item.stmt = s.b.get();
    item.takes_locks = s.takes_locks;
    item.query = query;
    // The texts are copied because the statement may be given new values before send(). cap counts
    // the closing NUL, so a text of 5 bytes has cap 6.
    std::vector<std::string> texts;
    texts.reserve(s.values.size());
    for (const auto& v : s.values) texts.emplace_back(v.text ? std::string(v.text, v.len) : std::string());
    item.params = s.values;
    for (std::size_t k = 0; k < texts.size(); ++k) {
      item.params[k].text = texts[k].c_str();
      item.params[k].cap = texts[k].size() + 1;
    }
    g.items.push_back(std::move(item));
    g.texts.push_back(std::move(texts));
    // The pointers into the strings stay put: each vector of texts moves whole.
    g.stmts.push_back(h);
    return kOk;
  });
}

Status16 StatementGroup::execute(Handle16 stmt) { return queue(stmt, false); }
Status16 StatementGroup::fetch_first(Handle16 stmt) { return queue(stmt, true); }

Status16 StatementGroup::send(std::string_view program, RepeatOutcome* outcome) {
  (void)program;
  State& g = *s_;
  g.answers.clear();
  g.answer_stmts.clear();
  g.next = 0;
  RepeatPacer pacer(g.conn);
  // done() empties the queue on failure as on success, so to try again a caller must queue the
  // statements anew.
  auto done = [&](Status16 st) {
    if (outcome) *outcome = pacer.outcome();
    g.items.clear();
    g.texts.clear();
    g.stmts.clear();
    return st;
  };
  if (g.items.empty()) return done(kOk);
  return with_conn(g.conn, [&](Connection& c) -> Status16 {
    for (;;) {
      if (!c.connected) return done(fail_conn(c, "08003", "The connection is not open"));
      if (c.dead) return done(fail_lost(c));
      // A retry goes over the same items, so the results of the pass before are cleared first.
      for (auto& it : g.items) {
        it.result = backend::Result::Ok;
        it.diag.clear();
        it.answer.reset();
      }
      backend::Diagnostics d;
      if (c.session->send_group(g.items, d) == backend::Result::Ok) {
        for (const auto& it : g.items)
          if (it.takes_locks && c.in_unit) c.holds_locks = true;
        g.answers = std::move(g.items);
        g.answer_stmts = std::move(g.stmts);
        return done(kOk);
      }
      // The item count means that no single item was marked as failed: with 3 items, 3 is none of
      // them and 1 is the second.
      g.failed = g.items.size();
      for (std::size_t k = 0; k < g.items.size(); ++k)
        if (g.items[k].result == backend::Result::Error) {
          g.failed = k;
          break;
        }
      Status16 st = fail_driver(c, std::move(d));
      note_statement_error(c);
      if (c.dead || c.last.records.empty()) return done(st);
      // The lock-retry rule for the group as a whole.
      const odbc::DiagRecord* r = &c.last.records.front();
      // Records of class 01 are warnings; the first other record decides the class.
      for (const auto& x : c.last.records)
        if (x.sqlstate.rfind("01", 0) != 0) {
          r = &x;
          break;
        }
      const data::Classified cls =
          data::classify(c.kind, r->native == 0 ? -10000 : r->native, r->sqlstate,
                         r->native == 0 ? qo_bld_errstr(r->message, r->sqlstate) : r->message, "");
      // Only a lock failure is tried again, and only as long as the pacer allows it; other
      // failures go back at once.
      if (cls.cls != kClassLocked) return done(st);
      rt().qo_eop = kEopRepeat;
      if (!pacer.pause()) return done(st);
    }
  });
}

std::size_t StatementGroup::failed_item() const { return s_->failed; }

Status16 StatementGroup::next() {
  State& g = *s_;
  if (g.next >= g.answers.size()) return fail_orphan("HY010", "The group has no answer left to read");
  backend::GroupItem& item = g.answers[g.next];
  const Handle16 h = g.answer_stmts[g.next];
  // Advancing before the checks means that an answer that fails is passed over, and the following
  // call reads the one after it.
  ++g.next;
  return with_stmt(h, [&](Statement& s) -> Status16 {
    if (!item.query) return kOk;
    // The answer belongs to the backend statement that was queued; another one in its place cannot
    // take it.
    if (s.b.get() != item.stmt)
      return fail_stmt(s, "HY010", "The statement was prepared again since it was queued" + where(s));
    close_cursor(s);
    s.b->take(std::move(item.answer));
    s.run_failure.clear();
    if (s.result_cols < 0) s.result_cols = s.b->columns();
    if (s.result_cols <= 0) return fail_stmt(s, "24000", "The statement gives no rows" + where(s));
    if (!s.described) {
      Status16 st = describe(s);
      if (st != kOk) return st;
    }
    s.cursor_open = true;
    return fetch_row(s);
  });
}

}  // namespace vt::data

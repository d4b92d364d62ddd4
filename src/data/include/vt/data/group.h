// Statement groups: a program sends several statements of a unit of work
// without waiting for each answer, and reads the answers afterwards, in
// order, as it would have read them one by one.  Only connections whose
// backend pipelines send groups (the native PostgreSQL backend, in
// transaction mode 1): sends_groups() tells, and a program sends per call
// elsewhere.  A program that does not ask for groups gets exact per-call
// statuses as always.
//
//   data::StatementGroup g(conn);
//   ... set parameters; g.fetch_first(p36143); ... g.execute(p36145); ...
//   RepeatOutcome out;
//   if (g.send("PKKCLOGFECHA", &out) == kOk)
//     for (std::size_t i = 0; i < g.size(); ++i) { Status16 st = g.next(); ... read the rows ... }
//
// What the server sees is the statements in the order they were queued,
// with the values their parameters had when they were queued, behind one
// savepoint of the group's own.
//
// The rule for an error inside a group: the group is rolled back to its
// savepoint, so nothing of it stays and the unit of work is as it was before
// the group.  On a lock conflict (class 103 of vt/data/classify.h) the group
// is sent again under the lock-retry rule of vt/data/repeat.h (the pause with
// back-off, the bound db.lock_bound while the unit of work holds locks, the
// cancel); RepeatOutcome says how that ended.  On any other class send()
// answers the failure of the statement that caused it, whose diagnostics
// are the connection's last failure (QO_DB_GetFirstConnError, Qo_odbc_mrc):
// the program then runs those statements one by one to meet the failure
// where it happens, with the per-call handling it has for it.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "vt/data/repeat.h"
#include "vt/status.h"

namespace vt::data {

// Whether the connection sends groups without waiting (see above).
bool sends_groups(Handle16 conn);

class StatementGroup {
 public:
  explicit StatementGroup(Handle16 conn);
  ~StatementGroup();
  StatementGroup(const StatementGroup&) = delete;
  StatementGroup& operator=(const StatementGroup&) = delete;

  // Queue a run of a statement of the connection with the values its
  // parameters have now (the same checks as QO_DB_StmtExecute and
  // QO_DB_StmtFetchFirst make before a run; a refusal is answered at once
  // and nothing is queued).
  [[nodiscard]] Status16 execute(Handle16 stmt);
  [[nodiscard]] Status16 fetch_first(Handle16 stmt);
  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // Sends what is queued and waits for every answer (see the rule above).
  // 0 when every statement passed.  `program` names the caller for the
  // classification.  The group is then empty again for the next one, its
  // answers kept for next().
  [[nodiscard]] Status16 send(std::string_view program = "", RepeatOutcome* outcome = nullptr);

  // After a send that answered 0, each call makes the next answer current and
  // answers what QO_DB_StmtExecute or QO_DB_StmtFetchFirst would have (a
  // fetch: 0 and its first row current on its statement, or kDbNoData).  Past
  // the last answer: kDbBadHandle.
  [[nodiscard]] Status16 next();

  // The statement (in the order queued, from 0) whose failure ended the last
  // send that failed; size() of that send when none did.
  std::size_t failed_item() const;

 private:
  struct State;
  Status16 queue(Handle16 stmt, bool query);
  std::unique_ptr<State> s_;
};

}  // namespace vt::data

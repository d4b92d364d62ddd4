// The native PostgreSQL backend, over libpq.
//
// Statements are prepared on the server under names of their own the first
// time they run; every run is one round trip in pipeline mode: the Parse
// when needed, the savepoint bookkeeping when needed, the Bind and Execute.
//
// Units of work: with autocommit off, BEGIN goes with the first statement of
// a unit.  A failed statement aborts a PostgreSQL transaction; so once the
// unit holds work (a statement that writes or reads for update, or SQL run
// at connect, has passed) every statement goes behind a savepoint sent in
// the same round trip, and a failure rolls back to it: the unit stays as it
// was before the statement.  Before that, a failure rolls the unit back,
// which loses nothing.  A group (send_group) goes behind a savepoint of its
// own instead.
//
// Results are read whole into the client's memory, as psqlODBC reads them;
// dates and timestamps come in the ISO form.  Failures are reported as
// psqlODBC reports them: the server's SQLSTATE with native number 1 for the
// server's errors, 08001 with native 101 for a connection refused.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "../dbbackend.h"
#include "vt/data/dialect.h"
#include "vt/latin1.h"

namespace vt::data::detail::backend {

namespace {

constexpr std::int32_t kNativeServerError = 1;
constexpr std::int32_t kNativeCommunication = 35;
constexpr std::int32_t kNativeConnect = 101;

// PostgreSQL's built-in type numbers that the library reads by kind.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701, kBpchar = 1042,
              kVarchar = 1043, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184;

struct ResultOwner {
  PGresult* r = nullptr;
  ResultOwner() = default;
  explicit ResultOwner(PGresult* p) : r(p) {}
  ResultOwner(ResultOwner&& o) noexcept : r(std::exchange(o.r, nullptr)) {}
  ResultOwner& operator=(ResultOwner&& o) noexcept {
    if (this != &o) {
      reset();
      r = std::exchange(o.r, nullptr);
    }
    return *this;
  }
  ~ResultOwner() { reset(); }
  void reset() {
    if (r) PQclear(r);
    r = nullptr;
  }
};

class PgAnswer final : public Answer {
 public:
  explicit PgAnswer(ResultOwner r) : res(std::move(r)) {}
  ResultOwner res;
};

std::string trimmed(const char* s) {
  std::string m = s ? s : "";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m;
}

// The diagnostic of a failed result, as psqlODBC gives it.
odbc::DiagRecord record_of(PGconn* conn, const PGresult* r) {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  if (!state) return {"08S01", kNativeCommunication, "[PostgreSQL]" + trimmed(PQerrorMessage(conn))};
  const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
  const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  return {state, kNativeServerError,
          std::string(severity ? severity : "ERROR") + ": " + (primary ? primary : trimmed(PQresultErrorMessage(r)))};
}

ColumnInfo info_of(const PGresult* r, int k) {
  ColumnInfo info;
  const Oid t = PQftype(r, k);
  const int mod = PQfmod(r, k);
  switch (t) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: info.type = ColumnType::Integer; break;
    case kFloat4:
    case kFloat8: info.type = ColumnType::Float; break;
    case kBpchar:
      info.type = ColumnType::Text;
      info.fixed = mod > 4;
      info.size = mod > 4 ? static_cast<std::size_t>(mod - 4) : 0;
      break;
    case kVarchar:
      info.type = ColumnType::Text;
      info.size = mod > 4 ? static_cast<std::size_t>(mod - 4) : 0;
      break;
    case kDate: info.type = ColumnType::Date; break;
    case kTimestamp:
    case kTimestampTz: info.type = ColumnType::DateTime; break;
    default: info.type = t == 25 || t == 19 ? ColumnType::Text : ColumnType::Other; break;
  }
  return info;
}

class PgSession;

class PgStatement final : public Statement {
 public:
  PgStatement(PgSession& s, std::string name, std::string sql, int markers)
      : s_(s), name_(std::move(name)), sql_(std::move(sql)), markers_(markers) {}
  ~PgStatement() override;

  int markers() const override { return markers_; }
  Result run(std::span<const ParamValue> params, bool takes_locks, Diagnostics& d) override;
  int columns() const override { return res_.r ? PQnfields(res_.r) : 0; }
  const ColumnInfo& column(int k) const override { return infos_[static_cast<std::size_t>(k)]; }
  Result read_as(std::span<const Repr> reprs, int, Diagnostics&) override {
    reprs_.assign(reprs.begin(), reprs.end());
    return Result::Ok;
  }
  Result next(Diagnostics&) override {
    if (!res_.r || row_ + 1 >= PQntuples(res_.r)) {
      row_ = res_.r ? PQntuples(res_.r) : 0;
      return Result::NoData;
    }
    ++row_;
    return Result::Ok;
  }
  Result cell(int k, Cell& out, Diagnostics&) override {
    out = Cell{};
    if (PQgetisnull(res_.r, row_, k)) {
      out.null = true;
      return Result::Ok;
    }
    const char* v = PQgetvalue(res_.r, row_, k);
    const std::size_t n = static_cast<std::size_t>(PQgetlength(res_.r, row_, k));
    const Repr want = static_cast<std::size_t>(k) < reprs_.size() ? reprs_[static_cast<std::size_t>(k)] : Repr::Text;
    if (PQftype(res_.r, k) == kBool) {
      // As psqlODBC gives a boolean in text: 1 or 0.
      out.text = (n > 0 && v[0] == 't') ? "1" : "0";
      out.len = 1;
      return Result::Ok;
    }
    if (want == Repr::Int) {
      auto [p, ec] = std::from_chars(v, v + n, out.i);
      if (ec == std::errc() && p == v + n) {
        out.repr = Repr::Int;
        return Result::Ok;
      }
    } else if (want == Repr::Double) {
      auto [p, ec] = std::from_chars(v, v + n, out.d);
      if (ec == std::errc() && p == v + n) {
        out.repr = Repr::Double;
        return Result::Ok;
      }
    }
    out.text = v;
    out.len = n;
    return Result::Ok;
  }
  void close() override {
    res_.reset();
    row_ = -1;
  }
  void take(std::unique_ptr<Answer> answer) override {
    auto* a = dynamic_cast<PgAnswer*>(answer.get());
    adopt(a ? std::move(a->res) : ResultOwner());
  }

  // The text form of the values, for libpq.
  void set_values(std::span<const ParamValue> params, std::vector<std::string>& numbers,
                  std::vector<const char*>& values) const;
  void adopt(ResultOwner r) {
    res_ = std::move(r);
    row_ = -1;
    if (res_.r && infos_.empty()) {
      const int n = PQnfields(res_.r);
      for (int k = 0; k < n; ++k) infos_.push_back(info_of(res_.r, k));
    }
  }
  const std::string& name() const { return name_; }
  const std::string& sql() const { return sql_; }
  bool prepared = false;

 private:
  PgSession& s_;
  std::string name_, sql_;
  int markers_;
  ResultOwner res_;
  int row_ = -1;
  std::vector<ColumnInfo> infos_;
  std::vector<Repr> reprs_;
  std::vector<std::string> numbers_;
  std::vector<const char*> values_;
};

// One command of a round trip.
struct Command {
  enum Kind : std::uint8_t { Query, Prepare, Execute, Sync } kind = Query;
  std::string sql;                      // Query
  PgStatement* stmt = nullptr;          // Prepare, Execute
  const char* const* values = nullptr;  // Execute
  int nvalues = 0;
  int item = -1;       // the group item an Execute answers
  bool quiet = false;  // a failure of this command does not count (it is followed by a Sync)
};

// What a round trip of one statement (or group) sends before it.
struct Opening {
  int begin = -1;      // the index of BEGIN, when sent
  int savepoint = -1;  // the index of the SAVEPOINT that protects it, when sent
};

class PgSession final : public Session {
 public:
  explicit PgSession(PGconn* conn) : conn_(conn) {}
  ~PgSession() override { PQfinish(conn_); }

  int kind() const override { return kDbmsPostgreSQL; }

  Result exec(std::string_view sql, Diagnostics& d) override {
    std::vector<Command> cmds;
    const Opening o = open(cmds, "vt_sp");
    cmds.push_back({Command::Query, std::string(sql)});
    std::vector<ResultOwner> res;
    int failed = -1;
    const Result r = roundtrip(cmds, res, failed, d);
    return settle(r, failed, o, "vt_sp", true);
  }

  std::unique_ptr<Statement> prepare(std::string_view sql, Diagnostics&) override {
    int n = 0;
    std::string text = data::number_markers(sql, n);
    return std::make_unique<PgStatement>(*this, "vt_" + std::to_string(++statements_), std::move(text), n);
  }

  Result set_autocommit(bool on, Diagnostics& d) override {
    if (on && in_tx_) {
      std::vector<Command> cmds{{Command::Query, "COMMIT"}};
      std::vector<ResultOwner> res;
      int failed = -1;
      const Result r = roundtrip(cmds, res, failed, d);
      end_tx();
      if (r == Result::Error) return r;
    }
    autocommit_ = on;
    return Result::Ok;
  }

  Result end_unit(bool commit, Diagnostics& d) override {
    if (!in_tx_) return Result::Ok;
    std::vector<Command> cmds{{Command::Query, commit ? "COMMIT" : "ROLLBACK"}};
    std::vector<ResultOwner> res;
    int failed = -1;
    const Result r = roundtrip(cmds, res, failed, d);
    end_tx();  // a commit the server refused leaves no transaction behind either
    return r;
  }

  Result set_isolation(int level, Diagnostics& d) override {
    static const char* names[] = {"", "READ COMMITTED", "REPEATABLE READ", "SERIALIZABLE"};
    if (level < 1 || level > 3) return Result::Ok;
    return exec(std::string("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL ") + names[level], d);
  }

  bool dead() override { return PQstatus(conn_) == CONNECTION_BAD; }
  bool sends_groups() const override { return true; }

  Result run_statement(PgStatement& st, std::span<const ParamValue> params, bool takes_locks, Diagnostics& d) {
    std::vector<Command> cmds;
    const Opening o = open(cmds, "vt_sp");
    const std::size_t parse = cmds.size();
    if (!st.prepared) cmds.push_back({Command::Prepare, {}, &st});
    std::vector<std::string> numbers;
    std::vector<const char*> values;
    st.set_values(params, numbers, values);
    Command e{Command::Execute, {}, &st, values.data(), static_cast<int>(values.size())};
    const std::size_t run = cmds.size();
    cmds.push_back(e);
    std::vector<ResultOwner> res;
    int failed = -1;
    const Result r = roundtrip(cmds, res, failed, d);
    if (!st.prepared && parse < res.size() && res[parse].r && PQresultStatus(res[parse].r) == PGRES_COMMAND_OK)
      st.prepared = true;
    if (r == Result::Ok) st.adopt(std::move(res[run]));
    return settle(r, failed, o, "vt_sp", takes_locks);
  }

  Result send_group(std::span<GroupItem> items, Diagnostics& d) override {
    std::vector<Command> cmds;
    const Opening o = open(cmds, "vt_g", true);
    std::vector<std::vector<std::string>> numbers(items.size());
    std::vector<std::vector<const char*>> values(items.size());
    std::vector<std::size_t> parses;
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto* st = static_cast<PgStatement*>(items[i].stmt);
      bool parsing = st->prepared;
      for (std::size_t p : parses) parsing = parsing || cmds[p].stmt == st;
      if (!parsing) {
        parses.push_back(cmds.size());
        cmds.push_back({Command::Prepare, {}, st});
      }
      st->set_values(items[i].params, numbers[i], values[i]);
      Command e{Command::Execute, {}, st, values[i].data(), static_cast<int>(values[i].size()), static_cast<int>(i)};
      cmds.push_back(e);
    }
    cmds.push_back({Command::Query, "RELEASE SAVEPOINT vt_g"});
    std::vector<ResultOwner> res;
    int failed = -1;
    Result r = roundtrip(cmds, res, failed, d);
    for (std::size_t p : parses)
      if (p < res.size() && res[p].r && PQresultStatus(res[p].r) == PGRES_COMMAND_OK) cmds[p].stmt->prepared = true;
    if (r == Result::Ok) {
      for (std::size_t k = 0; k < cmds.size(); ++k) {
        if (cmds[k].kind != Command::Execute) continue;
        GroupItem& it = items[static_cast<std::size_t>(cmds[k].item)];
        it.result = Result::Ok;
        if (it.query) it.answer = std::make_unique<PgAnswer>(std::move(res[k]));
      }
    } else if (failed >= 0) {
      // The statement that failed: an Execute's own, or the first that a
      // failed Parse was for.
      int item = cmds[static_cast<std::size_t>(failed)].item;
      for (std::size_t k = static_cast<std::size_t>(failed); item < 0 && k < cmds.size(); ++k)
        if (cmds[k].kind == Command::Execute && cmds[k].stmt == cmds[static_cast<std::size_t>(failed)].stmt)
          item = cmds[k].item;
      if (item >= 0) {
        items[static_cast<std::size_t>(item)].result = Result::Error;
        items[static_cast<std::size_t>(item)].diag = d;
      }
    }
    bool work = false;
    for (const auto& it : items) work = work || it.takes_locks;
    r = settle(r, failed, o, "vt_g", work);
    sp_pending_ = false;  // the group released its own savepoint (or rolled back to it and released it)
    return r;
  }

  void forget(const PgStatement& st) {
    if (st.prepared && !dead()) to_deallocate_.push_back(st.name());
  }

 private:
  // The commands that open a statement of the unit of work: forgotten
  // statements dropped, BEGIN when no transaction is open, and the
  // savepoint when the unit holds work (always for a group).
  Opening open(std::vector<Command>& cmds, const char* savepoint, bool always = false) {
    Opening o;
    if (!to_deallocate_.empty()) {
      for (const auto& n : to_deallocate_)
        cmds.push_back({Command::Query, "DEALLOCATE " + n, nullptr, nullptr, 0, -1, true});
      cmds.push_back(Command{Command::Sync, {}});
      to_deallocate_.clear();
    }
    if (!in_tx_) {
      if (autocommit_) return o;
      o.begin = static_cast<int>(cmds.size());
      cmds.push_back({Command::Query, "BEGIN"});
    }
    if (!always && !tx_work_) return o;
    if (sp_pending_) cmds.push_back({Command::Query, "RELEASE SAVEPOINT vt_sp"});
    o.savepoint = static_cast<int>(cmds.size());
    cmds.push_back({Command::Query, std::string("SAVEPOINT ") + savepoint});
    return o;
  }

  // After a round trip: the state of the unit of work, and on a failure the
  // unit made usable again (rolled back to the savepoint, or whole when it
  // held nothing worth keeping).
  Result settle(Result r, int failed, const Opening& o, const char* savepoint, bool work) {
    const auto passed = [&](int index) { return index >= 0 && (failed < 0 || failed > index); };
    if (passed(o.begin)) in_tx_ = true;
    if (o.savepoint >= 0) sp_pending_ = false;
    if (r == Result::Ok) {
      if (o.savepoint >= 0 && std::strcmp(savepoint, "vt_sp") == 0) sp_pending_ = true;
      if (work && in_tx_) tx_work_ = true;
      return r;
    }
    if (dead() || !in_tx_) return r;
    std::vector<Command> back;
    const bool to_savepoint = passed(o.savepoint);
    if (to_savepoint) {
      back.push_back({Command::Query, std::string("ROLLBACK TO SAVEPOINT ") + savepoint});
      if (std::strcmp(savepoint, "vt_sp") != 0)
        back.push_back({Command::Query, std::string("RELEASE SAVEPOINT ") + savepoint});
    } else {
      back.push_back({Command::Query, "ROLLBACK"});
    }
    Diagnostics d2;
    std::vector<ResultOwner> res;
    int failed2 = -1;
    if (roundtrip(back, res, failed2, d2) == Result::Error || !to_savepoint) end_tx();
    else if (std::strcmp(savepoint, "vt_sp") == 0) sp_pending_ = true;
    return r;
  }

  void end_tx() {
    in_tx_ = false;
    tx_work_ = false;
    sp_pending_ = false;
  }

  // Waits until the socket can be read (or written too when `write`).
  bool wait(bool write) {
    pollfd p{PQsocket(conn_), static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0};
    if (p.fd < 0) return false;
    return ::poll(&p, 1, -1) >= 0;
  }

  PGresult* next_result() {
    while (PQisBusy(conn_)) {
      if (!wait(false) || PQconsumeInput(conn_) != 1) return nullptr;
    }
    return PQgetResult(conn_);
  }

  // Sends the commands in one pipeline (a Sync closes it) and reads every
  // answer: res[k] for command k.  On a failure `failed` is the first
  // command that failed and `d` its diagnostics; the commands after it up to
  // the next Sync were not run.
  Result roundtrip(std::vector<Command>& cmds, std::vector<ResultOwner>& res, int& failed, Diagnostics& d) {
    if (cmds.empty() || cmds.back().kind != Command::Sync) cmds.push_back(Command{Command::Sync, {}});
    res.clear();
    res.resize(cmds.size());
    failed = -1;
    auto lost = [&] {
      d = {record_of(conn_, nullptr)};
      if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) (void)PQexitPipelineMode(conn_);
      (void)PQsetnonblocking(conn_, 0);
      if (failed < 0) failed = 0;
      return Result::Error;
    };
    if (PQstatus(conn_) != CONNECTION_OK) return lost();
    if (PQsetnonblocking(conn_, 1) != 0 || PQenterPipelineMode(conn_) != 1) return lost();
    for (auto& c : cmds) {
      int ok = 0;
      switch (c.kind) {
        case Command::Query:
          ok = PQsendQueryParams(conn_, c.sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
          break;
        case Command::Prepare:
          ok = PQsendPrepare(conn_, c.stmt->name().c_str(), c.stmt->sql().c_str(), 0, nullptr);
          break;
        case Command::Execute:
          ok = PQsendQueryPrepared(conn_, c.stmt->name().c_str(), c.nvalues, c.values, nullptr, nullptr, 0);
          break;
        case Command::Sync: ok = PQpipelineSync(conn_); break;
      }
      if (ok != 1) return lost();
    }
    for (;;) {
      const int f = PQflush(conn_);
      if (f == 0) break;
      if (f < 0 || !wait(true) || PQconsumeInput(conn_) != 1) return lost();
    }
    // The answers in order: one result for each command (nulls between the
    // commands' results are passed over), one for each Sync.
    std::size_t k = 0;
    int nulls = 0;
    while (k < cmds.size()) {
      PGresult* r = next_result();
      if (!r) {
        if (PQstatus(conn_) != CONNECTION_OK || ++nulls > 4) return lost();
        continue;
      }
      nulls = 0;
      const ExecStatusType s = PQresultStatus(r);
      if (s == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        // The answers of a segment end at its Sync.
        while (k < cmds.size() && cmds[k].kind != Command::Sync) ++k;
        if (k == cmds.size()) return lost();
        ++k;
        continue;
      }
      while (k < cmds.size() && cmds[k].kind == Command::Sync) ++k;  // never: a Sync answers with a sync
      if (k == cmds.size()) {
        PQclear(r);
        return lost();
      }
      res[k] = ResultOwner(r);
      if (s == PGRES_FATAL_ERROR && failed < 0 && !cmds[k].quiet) {
        failed = static_cast<int>(k);
        d = {record_of(conn_, r)};
      }
      ++k;
    }
    (void)PQexitPipelineMode(conn_);
    (void)PQsetnonblocking(conn_, 0);
    if (failed < 0 && PQstatus(conn_) != CONNECTION_OK) return lost();
    return failed < 0 ? Result::Ok : Result::Error;
  }

  PGconn* conn_;
  bool autocommit_ = true;
  bool in_tx_ = false;       // a transaction is open at the server
  bool tx_work_ = false;     // it holds work that a failure must not lose
  bool sp_pending_ = false;  // the statement savepoint vt_sp is set (released before the next one)
  long statements_ = 0;
  std::vector<std::string> to_deallocate_;
};

PgStatement::~PgStatement() { s_.forget(*this); }

Result PgStatement::run(std::span<const ParamValue> params, bool takes_locks, Diagnostics& d) {
  res_.reset();
  return s_.run_statement(*this, params, takes_locks, d);
}

void PgStatement::set_values(std::span<const ParamValue> params, std::vector<std::string>& numbers,
                             std::vector<const char*>& values) const {
  numbers.assign(params.size(), std::string());
  values.assign(params.size(), nullptr);
  for (std::size_t k = 0; k < params.size(); ++k) {
    const ParamValue& p = params[k];
    if (p.null) continue;
    char buf[32];
    std::to_chars_result e{};
    switch (p.kind) {
      case Kind::Long: e = std::to_chars(buf, buf + sizeof buf, p.l); break;
      case Kind::Int: e = std::to_chars(buf, buf + sizeof buf, p.i); break;
      case Kind::Double: e = std::to_chars(buf, buf + sizeof buf, p.d); break;
      default: values[k] = p.text; continue;
    }
    numbers[k].assign(buf, e.ptr);
  }
  for (std::size_t k = 0; k < params.size(); ++k)
    if (!numbers[k].empty()) values[k] = numbers[k].c_str();
}

}  // namespace

std::unique_ptr<Session> connect_postgresql(ConnectSpec& spec, Diagnostics& d) {
  const std::string timeout = std::to_string(spec.connect_timeout_s);
  std::vector<const char*> keys, values;
  auto add = [&](const char* k, const std::string& v) {
    if (v.empty()) return;
    keys.push_back(k);
    values.push_back(v.c_str());
  };
  add("host", spec.host);
  add("port", spec.port);
  add("dbname", spec.database);
  add("user", spec.user);
  add("password", spec.password);
  add("sslmode", spec.sslmode);
  add("connect_timeout", timeout);
  const std::string encoding = "UTF8", options = "-c DateStyle=ISO,MDY", app = "veltrana";
  add("client_encoding", encoding);
  add("options", options);
  add("fallback_application_name", app);
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    d = {{"08001", kNativeConnect,
          "[PostgreSQL]" + trimmed(conn ? PQerrorMessage(conn) : "out of memory for the connection")}};
    if (conn) PQfinish(conn);
    return nullptr;
  }
  return std::make_unique<PgSession>(conn);
}

}  // namespace vt::data::detail::backend

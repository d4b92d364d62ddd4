// Diagnostics of the data-access library: what a failure leaves behind for
// QO_DB_GetFirstConnError and Qo_odbc_mrc, Latin-1 and with every secret
// masked; lost connections.
#include <algorithm>

#include "state.h"
#include "vt/latin1.h"

namespace vt {
namespace data::detail {

namespace {

// Messages are converted to Latin-1 before they are masked, so the text that is searched is the
// text that is stored. The serial comes from one counter shared by the whole library, which lets
// newest_failure compare failures kept in different places.
Status16 record(Failure& f, odbc::Diagnostics d, std::string_view password, Status16 st) {
  for (auto& r : d) r.message = mask_secrets(utf8_to_latin1_lossy(r.message), password);
  f.records = std::move(d);
  f.serial = ++lib().serial;
  return st;
}

}  // namespace

// A password of one character is not searched for, since replacing it would star out that letter
// throughout the message. The key search works without knowing the password: "PWD=abc;UID=x" gives
// v = 4 and e = 7 and becomes "PWD=********;UID=x". Without a ';' the rest of the message is
// masked.
std::string mask_secrets(std::string msg, std::string_view password) {
  if (password.size() >= 2) msg = replace_all(msg, password, "********");
  // "PWD=..." echoed by a driver that repeats its connection string.
  for (std::string_view key : {"PWD=", "pwd=", "Pwd=", "PASSWORD=", "password=", "Password="}) {
    std::size_t at = 0;
    while ((at = msg.find(key, at)) != std::string::npos) {
      std::size_t v = at + key.size();
      std::size_t e = msg.find(';', v);
      if (e == std::string::npos) e = msg.size();
      msg.replace(v, e - v, "********");
      // Continues behind the eight stars just written, so the same key is not found again.
      at = v + 8;
    }
  }
  return msg;
}

Status16 fail_conn(Connection& c, odbc::Diagnostics d, Status16 st) {
  // The password actually used to connect takes precedence over the attribute, which the program
  // may have changed since.
  return record(c.last, std::move(d), c.used_password.empty() ? std::string_view(c.password) : c.used_password, st);
}

// The library's own messages are Latin-1 already and never hold a secret.
Status16 fail_conn(Connection& c, std::string state, const std::string& msg, std::int32_t native, Status16 st) {
  c.last.records.assign(1, {std::move(state), native, std::string(kPrefix) + msg});
  c.last.serial = ++lib().serial;
  return st;
}

Status16 fail_driver(Connection& c, odbc::Diagnostics d) {
  Status16 st = fail_conn(c, std::move(d));
  // The failure has to be recorded first, because mark_lost builds its records from c.last. The
  // test of c.dead keeps a loss already noted from being recorded a second time.
  if (!c.dead && c.connected && c.session && c.session->dead()) return mark_lost(c, "");
  return st;
}

// Builds the records that later calls on this connection repeat through fail_lost until disconnect
// clears them. The new 08S01 record comes first and takes over the first native number that is not
// zero.
Status16 mark_lost(Connection& c, std::string_view what) {
  c.dead = true;
  odbc::Diagnostics d;
  std::int32_t native = 0;
  for (const auto& r : c.last.records)
    if (r.native != 0) {
      native = r.native;
      break;
    }
  d.push_back(
      {"08S01", native, std::string(kPrefix) + "The connection to the database server was lost" + std::string(what)});
  // Earlier records are kept behind the new one, except the library's own 08S01 text, which would
  // otherwise appear twice.
  for (auto& r : c.last.records)
    if (r.sqlstate != "08S01" || r.message.rfind(kPrefix, 0) != 0) d.push_back(r);
  c.lost = std::move(d);
  return fail_lost(c);
}

Status16 fail_lost(Connection& c) {
  c.last.records = c.lost;  // already Latin-1 and masked
  // A fresh serial makes the repeated loss the newest failure again, ahead of an orphan recorded
  // in between.
  c.last.serial = ++lib().serial;
  return kDbError;
}

// For failures that have no connection to hold them. They share one slot, so a later one replaces
// an earlier one.
Status16 fail_orphan(std::string state, const std::string& msg, Status16 st) {
  return record(lib().orphan, {{std::move(state), 0, std::string(kPrefix) + msg}}, "", st);
}

Status16 not_initialized() {
  return fail_orphan("HY010", "The data-access library is not initialised (QO_DB_Init) or has been ended");
}

Status16 fail_stmt(Statement& s, odbc::Diagnostics d) {
  Connection& c = conn_of(s);
  // What a backend found itself names the statement; what the driver said
  // may mean that the connection is gone.
  const bool own = !d.empty() && d.front().message.rfind(kPrefix, 0) == 0;
  // The name is converted to UTF-8 because record converts the whole message back to Latin-1.
  if (own) d.front().message += latin1_to_utf8(where(s));
  Status16 st = own ? fail_conn(c, std::move(d)) : fail_driver(c, std::move(d));
  // Must follow the recording: it reads the native number from the first record in c.last to
  // decide whether the unit of work is gone.
  note_statement_error(c);
  return st;
}

Status16 fail_stmt(Statement& s, std::string state, const std::string& msg, std::int32_t native, Status16 st) {
  return fail_conn(conn_of(s), std::move(state), msg, native, st);
}

// The end of data, the commonest diagnostic of all: recorded without a new
// text when the last one was the same.
Status16 no_data(Statement& s) {
  Connection& c = conn_of(s);
  auto& r = c.last.records;
  if (r.size() != 1 || r[0].native != 100 || r[0].sqlstate != "02000")
    r.assign(1, {"02000", 100, std::string(kPrefix) + "No data found"});
  // The serial advances even when the text is reused, or an older orphan failure could still count
  // as the newest.
  c.last.serial = ++lib().serial;
  return kDbNoData;
}

std::string where(const Statement& s) { return " (statement " + s.name + ")"; }

// An unknown handle leaves only the orphan slot to look at. A serial of 0 means that nothing has
// been recorded there, and the answer is then nullptr.
const Failure* newest_failure(Handle16 h) {
  auto& L = lib();
  const Failure* f = nullptr;
  if (Connection* c = conn_or_null(h)) f = &c->last;
  if (!f || L.orphan.serial > f->serial) f = &L.orphan;
  return f->serial ? f : nullptr;
}

Status16 report_statement_error(Handle16 h, std::string state, std::string message) {
  return with_stmt(h, [&](Statement& s) { return fail_conn(conn_of(s), {{std::move(state), 0, std::move(message)}}); });
}

}  // namespace data::detail

using namespace data::detail;

Status16 QO_DB_GetFirstConnError(Handle16 h, int msg_size, std::string& message, int state_size, std::string& state,
                                 std::int32_t& native) {
  message.clear();
  state.clear();
  native = 0;
  const Failure* f = newest_failure(h);
  if (!f || f->records.empty()) return kDbNoData;
  const odbc::DiagRecord* r = &f->records.front();
  // Records of class 01 are warnings and are passed over: with 01000 followed by 23505, the
  // program sees 23505. When there are only warnings, the first one is reported.
  for (const auto& x : f->records)
    if (x.sqlstate.rfind("01", 0) != 0) {
      r = &x;
      break;
    }
  message = cut(r->message, msg_size);
  state = cut(r->sqlstate, state_size);
  native = r->native;
  return kOk;
}

namespace data {

std::vector<odbc::DiagRecord> last_diagnostics(Handle16 h) {
  const Failure* f = newest_failure(h);
  return f ? f->records : std::vector<odbc::DiagRecord>{};
}

Status16 record_failure(Handle16 h, std::vector<odbc::DiagRecord> records) {
  return with_conn(h, [&](Connection& c) {
    // An empty list would make QO_DB_GetFirstConnError answer kDbNoData as if nothing had failed,
    // so a general record stands in.
    if (records.empty()) records.push_back({"HY000", 0, ""});
    return fail_conn(c, std::move(records));
  });
}

}  // namespace data
}  // namespace vt

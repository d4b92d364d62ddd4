/*
 * Turns a failed data-access status into a class and a next step, and then acts on that step. A
 * map for each DBMS translates the native code, with the SQLSTATE or the message text where the
 * code alone is too coarse, and the caller's mask lets chosen classes pass. Qo_odbc_mrc puts code,
 * text and step in the run-time context, runs the error hook, and reads the step back, so the
 * context has to be filled before the hook runs. The step then leads to carrying on, a repeat by
 * the caller, a message box, or the end of the process through qo_csabn.
 */
#include "vt/data/classify.h"

#include <algorithm>
#include <initializer_list>

#include "vt/data/qodata.h"
#include "vt/latin1.h"
#include "vt/lifecycle.h"
#include "vt/log.h"
#include "vt/messages/messages.h"
#include "vt/numfmt.h"
#include "vt/registry.h"
#include "vt/ui.h"

namespace vt {
namespace data {
namespace {

bool in(std::int32_t n, std::initializer_list<std::int32_t> list) {
  return std::find(list.begin(), list.end(), n) != list.end();
}

bool state_in(std::string_view s, std::initializer_list<std::string_view> list) {
  for (auto x : list)
    if (s == x) return true;
  return false;
}

// Keeps the rule for masking in one place for all the maps. With the mask "UDK,FNF", a duplicate
// key and a missing object carry on silently, while a lock stays undecided and is settled later by
// Qo_odbc_mrc. The mask is only a view, so the caller's text must outlive this object.
struct Maps {
  std::string_view mask;
  // A case-sensitive substring search, so tokens need no particular separator. The class is the
  // same with or without a match; only the step differs.
  Classified masked(int cls, std::string_view token) const {
    return {cls, mask.find(token) != std::string_view::npos ? kEopCarryOn : kEopUndecided};
  }
  static Classified ok() { return {kClassOk, kEopCarryOn}; }
  static Classified no_rows() { return {kClassNoRows, kEopUndecided}; }
  // Takes no account of the mask: such an error ends the program unless the error hook changes the
  // step.
  static Classified fatal(int cls) { return {cls, kEopEnd}; }
  Classified duplicate() const { return masked(kClassDuplicateKey, "UDK"); }
  Classified locked() const { return masked(kClassLocked, "ULCK"); }
  Classified not_found() const { return masked(kClassNotFound, "FNF"); }
  // The class is a parameter because the Db2 map reports kClassNameDefined where the others report
  // kClassNameUsed.
  Classified name_used(int cls) const { return masked(cls, "DAE"); }
};

Classified sql_server(const Maps& m, std::int32_t n) {
  if (n == 0) return Maps::ok();
  if (n == 100) return Maps::no_rows();
  if (in(n, {2627, 2601})) return m.duplicate();
  if (in(n, {903, 1222})) return m.locked();
  if (in(n, {3704, 3703, 3701, 4902, 3727, 3728})) return m.not_found();
  if (n == 503) return Maps::fatal(kClassForeignKey);
  return Maps::fatal(kClassOther);
}

Classified oracle(const Maps& m, std::int32_t n) {
  if (n == 0) return Maps::ok();
  if (in(n, {1403, 100})) return Maps::no_rows();
  if (n == 1) return m.duplicate();
  if (n == 54) return m.locked();
  if (in(n, {942, 950, 1418, 1432, 2443, 2289, 4080})) return m.not_found();
  if (n == 955) return m.name_used(kClassNameUsed);
  if (n == 2291) return Maps::fatal(kClassForeignKey);
  return Maps::fatal(kClassOther);
}

Classified informix(const Maps& m, std::int32_t n) {
  if (n == 0) return Maps::ok();
  if (n == 100) return Maps::no_rows();
  if (in(n, {-239, -268, -346})) return m.duplicate();
  if (in(n, {-243, -244, -245, -246})) return m.locked();
  if (in(n, {-206, -319, -623})) return m.not_found();
  // Undecided rather than fatal, unlike the foreign key errors of the other maps: the user sees a
  // message and the program carries on.
  if (n == -691) return {kClassForeignKey, kEopUndecided};
  return Maps::fatal(kClassOther);
}

// Serves both Db2 kinds, which differ here only in the code that means a lock; classify passes the
// one that applies.
Classified db2(const Maps& m, std::int32_t n, std::int32_t lock_code) {
  if (n == 0) return Maps::ok();
  if (n == 100) return Maps::no_rows();
  if (n == -803) return m.duplicate();
  if (n == lock_code) return m.locked();
  if (n == -204) return m.not_found();
  if (n == -601) return m.name_used(kClassNameDefined);
  if (n == -530) return Maps::fatal(kClassForeignKey);
  return Maps::fatal(kClassOther);
}

Classified postgresql(const Maps& m, std::int32_t n, std::string_view state, std::string_view text) {
  if (n == 0) return Maps::ok();
  if (n == 100) return Maps::no_rows();
  // These two codes are too general to classify by, so the message text is tried first. A text
  // that matches nothing falls through to the SQLSTATE tests below.
  if (n == -1 || n == 110) {
    if (icontains(text, "Cannot insert a duplicate key into unique index")) return m.duplicate();
    if (((icontains(text, "table") || icontains(text, "Relation")) && icontains(text, "does not exist")) ||
        (icontains(text, "index") && (icontains(text, "nonexistent") || icontains(text, "does not exist"))))
      return m.not_found();
  }
  if (state == "23505") return m.duplicate();
  if (state_in(state, {"55P03", "40P01", "40001"})) return m.locked();
  if (state_in(state, {"42P01", "42704"})) return m.not_found();
  if (state == "42P07") return m.name_used(kClassNameUsed);
  if (state == "23503") return Maps::fatal(kClassForeignKey);
  return Maps::fatal(kClassOther);
}

Classified mysql(const Maps& m, std::int32_t n) {
  if (in(n, {0, 4000})) return Maps::ok();
  if (n == 100) return Maps::no_rows();
  if (n == 1062) return m.duplicate();
  if (in(n, {1205, 1213, 3572})) return m.locked();
  if (in(n, {1051, 1091, 1146, 1064})) return m.not_found();
  if (n == 1050) return m.name_used(kClassNameUsed);
  if (n == 1452) return Maps::fatal(kClassForeignKey);
  return Maps::fatal(kClassOther);
}

Classified sqlite(const Maps& m, std::int32_t n, std::string_view text) {
  if (n == 0) return Maps::ok();
  if (n == 100) return Maps::no_rows();
  // Extended result codes carry the primary code in their low byte: 2067 & 0xFF is 19, a
  // constraint failure. Negative values, such as the -10000 set by Qo_odbc_mrc, are kept whole so
  // that masking cannot turn them into a primary code.
  const std::int32_t code = n > 0 ? (n & 0xFF) : n;
  // Code 19 covers every kind of constraint, so only the text tells a duplicate from a foreign key
  // error. Others, such as NOT NULL, reach the fatal result at the end.
  if (code == 19 && text.find("UNIQUE constraint failed") != std::string_view::npos) return m.duplicate();
  if (code == 19 && text.find("FOREIGN KEY constraint failed") != std::string_view::npos)
    return Maps::fatal(kClassForeignKey);
  if (code == 5 || code == 6) return m.locked();
  if (code == 1 &&
      (text.find("no such table") != std::string_view::npos || text.find("no such index") != std::string_view::npos ||
       text.find("no such view") != std::string_view::npos))
    return m.not_found();
  if (code == 1 && text.find("already exists") != std::string_view::npos) return m.name_used(kClassNameUsed);
  return Maps::fatal(kClassOther);
}

}  // namespace

Classified classify(int kind, std::int32_t native, std::string_view state, std::string_view text,
                    std::string_view mask) {
  const Maps m{mask};
  switch (kind) {
    case kDbmsSqlServer: return sql_server(m, native);
    case kDbmsOracle: return oracle(m, native);
    case kDbmsInformix: return informix(m, native);
    case kDbmsDb2: return db2(m, native, -911);
    case kDbmsDb2400: return db2(m, native, -913);
    case kDbmsPostgreSQL: return postgresql(m, native, state, text);
    case kDbmsSQLite: return sqlite(m, native, text);
    default: break;
  }
  // Tested outside the switch so that a kind without a map still gets the MySQL one when the
  // message names it. Kind 0 with native code 1062 and "MySQL" in the text is then a duplicate
  // key.
  if (kind == kDbmsMySQL || icontains(text, "MYSQL")) return mysql(m, native);
  // No map: carry on, unless the failure plainly means the program cannot go on.
  for (std::string_view t : {"Login failed", "logon denied", "link failure", "incorrect"})
    if (text.find(t) != std::string_view::npos) return {kClassOk, kEopEnd};
  if (native == -10000) return {kClassOk, kEopEnd};
  return {kClassOk, kEopCarryOn};
}

}  // namespace data

namespace {

// The one way the abort message reaches the user: the run time's blocking
// error message box.
void show_abort_message(const std::string& text) { qo_errmw(Value(text)); }

std::string error_text(double dbe, std::string_view dbt) {
  return "Error:" + str_fixed(dbe, 5) + ". The text for the message is: \"" + std::string(dbt) + "\"";
}

// Calls the routine named in qocserh with the class as its only argument. Its return value is
// dropped; a hook influences the outcome by changing the run-time context, above all qo_eop.
void run_error_hook(int cls) {
  if (rt().qocserh.find_first_not_of(' ') == std::string::npos) return;  // no hook: the common case, at no cost
  const std::string hook = alltrim(rt().qocserh);
  if (hook.empty()) return;
  std::string name = hook;
  // The registry is asked for the bare name: "MyHook()" is looked up as "MyHook".
  if (name.size() > 2 && name.compare(name.size() - 2, 2, "()") == 0) name.resize(name.size() - 2);
  Args args{Value(cls)};
  if (hook.find("ErrorHandler") != std::string::npos) {
    // A form's error handler: run when the form (its registration) exists.
    if (!handlers().has(name)) {
      log::debug("error hook " + name + " is not registered (its form is gone)");
      return;
    }
    (void)handlers().call(name, args);
    return;
  }
  // A hook that cannot be run is reported but does not stop the program; the step chosen before
  // the call stands.
  auto r = handlers().call(name, args);
  if (!r) {
    log::error("error hook: " + r.error().message);
    ui::MessageBox box;
    box.text = r.error().message;
    box.title = rt().qo_mnu_tit;
    box.icon = ui::Icon::Stop;
    (void)ui::current().message_box(box);
  }
}

}  // namespace

std::string qo_bld_errstr(std::string_view message, std::string_view state) {
  return std::string(message) + " SQLState:" + std::string(state);
}

void QOSQLRETD(Handle16 conn, std::string& out) {
  std::string msg, state;
  std::int32_t native = 0;
  (void)QO_DB_GetFirstConnError(conn, 200, msg, 200, state, native);
  out = qo_bld_errstr(msg, state);
}

// Returns the class and leaves the step in qo_eop. A caller that wants to retry after a lock must
// read qo_eop, since kEopRepeat is signalled only there.
int Qo_odbc_mrc(Status16 status, std::optional<Handle16> conn_arg, std::string_view mask, std::string_view module,
                int dbms, int lock_action) {
  (void)module;
  (void)dbms;
  Context& r = rt();
  // Cleared first so that nothing from an earlier call is taken for the result of this one.
  r.qo_eop = kEopUndecided;
  r.qo_dbe = 0;
  r.qo_dbt.clear();
  int cls = kClassOk;
  const Handle16 conn = conn_arg.value_or(r.hconn_default);
  if (conn < 0) qo_csabn("Invalid connection handle. (" + str_fixed(conn, 10) + ")");
  if (status == kOk) {
    r.qo_eop = kEopCarryOn;
    r.qo_dbe = 0;
  } else {
    std::string msg, state;
    std::int32_t native = 0;
    (void)QO_DB_GetFirstConnError(conn, 200, msg, 200, state, native);
    // Without code, text or state there is nothing to classify, so the process ends here.
    if (native == 0 && msg.empty() && state.empty())
      qo_csabn("An error has ocurred. There is no information to display.(" + alltrim(msg) + alltrim(state) +
               str_fixed(native, 10) + str_fixed(status, 10) + ")");
    // The maps read 0 as success, so a failure without a native code must get another number. The
    // SQLSTATE is added to the stored text, as the number no longer says anything about the cause.
    if (native == 0) {
      native = -10000;
      r.qo_dbe = -10000;
      r.qo_dbt = qo_bld_errstr(msg, state);
    } else {
      r.qo_dbe = native;
      r.qo_dbt = msg;
    }
    int kind = 0;
    // Here 0 is the failure result. Without the kind no map can be chosen, so the process ends.
    if (QO_DB_GetDBMS(conn, kind) == 0) {
      std::string m2, s2;
      std::int32_t n2 = 0;
      (void)QO_DB_GetFirstConnError(conn, 200, m2, 200, s2, n2);
      qo_csabn("Could not get DBMS information.(" + alltrim(m2) + alltrim(s2) + str_fixed(n2, 10) +
               str_fixed(status, 10) + ")");
    }
    const data::Classified c = data::classify(kind, native, state, r.qo_dbt, mask);
    cls = c.cls;
    r.qo_eop = c.eop;
  }
  // Runs after success too, with kClassOk. It has to come before the switch, which acts on
  // whatever step the hook leaves.
  run_error_hook(cls);
  switch (r.qo_eop) {
    case kEopCarryOn:
    case kEopRepeat: break;
    // There is no break because qo_csabn does not come back; if it did, control would run on into
    // the undecided case.
    case kEopEnd: qo_csabn(error_text(r.qo_dbe, alltrim(r.qo_dbt)));
    case kEopUndecided:
      // Carry-on is the default from here; only a lock with a nonzero lock_action changes it to a
      // repeat.
      r.qo_eop = kEopCarryOn;
      if (cls == kClassDuplicateKey || cls == kClassNoRows) break;
      if (cls == kClassLocked) {
        if (lock_action != 0) r.qo_eop = kEopRepeat;
        break;
      }
      // A native code may come with an empty message; the text is then fetched again, with the
      // SQLSTATE, so the box has something to show.
      if (r.qo_dbt.empty()) QOSQLRETD(conn, r.qo_dbt);
      {
        ui::MessageBox box;
        box.text = error_text(r.qo_dbe, r.qo_dbt);
        box.title = r.qo_mnu_tit;
        box.buttons = ui::Buttons::OkCancel;
        (void)ui::current().message_box(box);  // the answer is not used: the call carries on
      }
      break;
    default:
      // A hook that left a value of its own: nothing to decide.
      break;
  }
  return cls;
}

// Any failure ends the whole library, whatever its cause. The error is read from the default
// connection first, while the library is still up.
void Qo_odbc_rc(Status16 status, std::string_view source) {
  if (status == kOk) return;
  std::string msg, state;
  std::int32_t native = 0;
  if (QO_DB_GetFirstConnError(rt().hconn_default, 200, msg, 200, state, native) == kOk)
    log::warn(std::string(source.empty() ? "data access" : source) + ": status " + std::to_string(status) +
              "; the data-access library is ended: " + msg + " SQLState:" + state);
  (void)QO_DB_End();
}

// The flag keeps a second call from ending the library twice, and clearing it lets SoftConnect run
// the start-up routines again.
void qo_odbc_end() {
  if (rt().qoconnected) (void)QO_DB_End();
  rt().qoconnected = false;
}

void qo_csend() { qo_odbc_end(); }

// The message comes first, then data access is shut down, and end_process is last because nothing
// after it runs. An empty message ends the process without a box.
void qo_csabn(std::string_view message) {
  forbid_core_dumps();  // whatever happens on the way out, the memory stays in the process
  if (!message.empty()) show_abort_message(std::string(message) + " Aborting.");
  qo_csend();
  rt().qo_dvc = "SCR";
  rt().qo_out = "SCR";
  end_process(kExitDataAbort);
}

}  // namespace vt

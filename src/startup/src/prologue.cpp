/*
 * Brings the run time to its starting state and ends its database work on exit. prologue registers
 * the handlers; when QOReadEvents is set on entry it also fills the run-time variables, connects,
 * restores saved values and installs the error trap. qo_csc01 connects in a fixed order: qodatadc,
 * qodclcon to declare the Default connection, then qoconnec to open it. These steps share the
 * context that rt() returns, so prepare_main_window and epilogue rely on what prologue left there.
 */
#include "vt/startup/prologue.h"

#include <sql.h>
#include <sqlext.h>

#include <filesystem>

#include "vt/context.h"
#include "vt/data/adapters.h"
#include "vt/data/classify.h"
#include "vt/data/connection.h"
#include "vt/data/odbc.h"
#include "vt/data/qodata.h"
#include "vt/data/repeat.h"
#include "vt/latin1.h"
#include "vt/lifecycle.h"
#include "vt/log.h"
#include "vt/messages/dates.h"
#include "vt/messages/errtrap.h"
#include "vt/messages/messages.h"
#include "vt/newfile.h"
#include "vt/registry.h"
#include "vt/settings.h"
#include "vt/startup/environment.h"
#include "vt/startup/savedvars.h"
#include "vt/ui.h"

namespace vt {
namespace {

constexpr std::string_view kDefault = "Default";
constexpr std::string_view kLockMode = "SET LOCK MODE TO NOT WAIT";

// What the prologue keeps of the main window to restore it later.
struct SavedMainWindow {
  std::string font, title;
  double size = 0;
};
SavedMainWindow& saved_main_window() {
  static SavedMainWindow s;
  return s;
}
// Path of the help file for help_hook; empty until prologue has found the file, and empty again if
// a later setup does not find it.
std::string& help_file() {
  static std::string f;
  return f;
}

// The error_code overload makes a missing or unreachable path answer false instead of throwing.
bool file_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// The variables of the run time with their start-up values.
void set_startup_variables() {
  Context& c = rt();
  c.QOToReadEvents = true;
  c.qo_global_date = "BRITISH";
  c.qo_dvc = "SCR";
  c.qo_out = "SCR";
  c.qo_mdlnum = 1;
  c.qo_mdlwrk = 2;
  c.qo_mdlname = "Nombre del modelo";
  // The escape is the Latin-1 byte of an accented o; it stops at the n, which is not a hexadecimal
  // digit.
  c.qo_mdldate = "Fecha creaci\xF3n";
  c.qo_msgl = "spa";
}

// prologue runs this after qo_csc01, so whatever the connection steps left in these error fields
// is cleared here.
void set_error_and_program_variables(const ProgramStart& start) {
  Context& c = rt();
  c.qocserh.clear();
  c.qo_err = 0;
  c.qo_dbe = 0;
  c.qo_dbt.clear();
  c.qo_ope.clear();
  c.qo_etb.clear();
  c.qo_eop = 0;
  c.qo_mnu_fil = start.object_name;
  c.qo_mnu_tit = "Veltrana";
  windows().main_title = c.qo_mnu_tit;
  c.qo_curr_main = start.program_path;
  // Both characters change together so that they cannot clash: point ',' with separator '.'
  // becomes '.' with ','. If the point is already '.', the separator stays as it was.
  if (c.set.point != '.') {
    c.set.point = '.';
    c.set.separator = ',';
  }
  c.usercancel = false;
  c.qoexitint = false;
  c.qostatbar = true;
  c.qo_nsoaperr = 0;
  c.qo_ssoaperrmsg.clear();
  c.qo_collocations = 0;
  c.qo_nlocread = 0;
}

void declare_printing_variables() {
  Context& c = rt();
  c.qohdc = 0;
  c.qo_xpage = 96;
  c.qo_ypage = 96;
  c.qoprn_flag = 0;
}

}  // namespace

bool data_source_defined(std::string_view name) {
  odbc::EnvHandle env = odbc::alloc_env(nullptr);
  if (!env) return false;
  // One byte more than the longest name, for the terminating null.
  SQLCHAR dsn[SQL_MAX_DSN_LENGTH + 1];
  SQLCHAR desc[512];
  SQLSMALLINT dl = 0, ds = 0;
  SQLUSMALLINT dir = SQL_FETCH_FIRST;
  // The bound ends the loop even if the driver manager never reports the end of its list.
  for (int guard = 0; guard < 100000; ++guard) {
    const SQLRETURN rc = SQLDataSources(env.get(), dir, dsn, sizeof dsn, &dl, desc, sizeof desc, &ds);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    // Asking for the first entry again would restart the list at each turn.
    dir = SQL_FETCH_NEXT;
    if (iequals(reinterpret_cast<const char*>(dsn), name)) return true;
  }
  return false;
}

// The connection must be declared before its attributes are set, since each setter finds it by
// name. The connection data comes last because the embedded database adds to it.
void qodclcon() {
  Qo_odbc_rc(QO_DB_Init(0), "qodclcon");
  Qo_odbc_rc(QO_DB_Declare_Conn(kDefault, 1), "qodclcon");
  Qo_odbc_rc(QO_DB_ConnSetDSName(kDefault, "kel"), "qodclcon");
  Qo_odbc_rc(QO_DB_ConnSetPrompt(kDefault, 3), "qodclcon");
  Qo_odbc_rc(QO_DB_ConnSetIsolation(kDefault, 1), "qodclcon");
  std::string conn_data = ";CB=1";
  // The embedded database is used only when no driver is configured and no data source "kel"
  // exists; with a driver set, the data sources are not even listed.
  if (settings().get_or("db.driver", "").empty() && !data_source_defined("kel")) {
    // The embedded default: the SQLite file of this user, private to the
    // user (folder 0700, file 0600; the driver would create it with the
    // umask's mode, world-readable under the usual 022).
    const std::string file = data::embedded_database_path();
    const auto slash = file.rfind('/');
    // A slash at position 0 means the file lies directly under the root, so there is no folder to
    // make. A failure here is only logged and the declaration goes on.
    if (slash != std::string::npos && slash > 0) {
      if (auto o = make_folders(file.substr(0, slash)); !o) log::warn("data: " + o.error().message);
    }
    if (auto o = create_if_missing(file); !o) log::warn("data: " + o.error().message);
    Qo_odbc_rc(QO_DB_ConnSetDriverName(kDefault, settings().get_or("db.sqlite_driver", "SQLite3")), "qodclcon");
    // Quoting keeps a path with a semicolon from ending the attribute early.
    conn_data += ";Database=" + odbc::quote_attribute(file);
    log::info("data: no data source \"kel\"; using the embedded database " + file);
  }
  Qo_odbc_rc(QO_DB_ConnSetConnData(kDefault, conn_data), "qodclcon");
}

void qoprecon() { Qo_odbc_rc(QO_DB_ConnSetTrnInt(kDefault, 1), "qoprecon"); }

void qoconnec() {
  Context& c = rt();
  // Dropped first, so that the handle of an earlier connection is not taken for the new one;
  // qoinises tests for this value.
  c.hconn_default = kNoHandle;
  Qo_odbc_rc(QO_DB_ConnSetTrnInt(kDefault, 1), "qoconnec");
  // User and password: the settings db.user and db.password, which the
  // data-access library adds to the connection (they are never built in).
  (void)qo_repeat([&] { return QO_DB_Connect(kDefault, c.hconn_default); });
  (void)qo_repeat([&] { return QO_DB_ExecAtConnect(c.hconn_default, kLockMode); });
  (void)qo_repeat([&] { return QO_DB_OpenConnection(c.hconn_default); });
}

// Sends the lock mode again, only for the default connection and only once it has a handle. Case
// and outer blanks do not matter: " default " matches.
void qoinises(std::string_view connection) {
  Context& c = rt();
  if (!iequals(alltrim(connection), kDefault) || c.hconn_default == kNoHandle) return;
  (void)qo_repeat([&] { return QO_DB_ExecAtConnect(c.hconn_default, kLockMode); });
}

void qo_csc01() {
  Context& c = rt();
  if (c.qoconnected) return;
  // Set before the work starts, so a call made while connecting returns at once. Later calls also
  // return early until prologue clears the flag.
  c.qoconnected = true;
  qodatadc();
  qodclcon();
  qoconnec();
}

void prologue(const ProgramStart& start) {
  Context& c = rt();
  c.QOToReadEvents = true;
  // Read before the next line clears it, so a second call skips the setup block unless the flag
  // was set again in between.
  const bool setup = c.QOReadEvents;
  c.QOReadEvents = false;
  register_message_handlers();
  register_startup_handlers();

  if (setup) {
    // The shutdown hook of the main menu module, reached by name.
    on_shutdown("QODestroyAll", [] {
      // The name is looked up at shutdown, not now, so the handler may be registered later or not
      // at all.
      if (handlers().has("QODestroyAll")) (void)handlers().call("QODestroyAll");
    });
    qodatadc();
    set_startup_variables();
    // Without this, qo_csc01 would return at once if an earlier connection had left the flag set.
    c.qoconnected = false;
    qo_csc01();
    set_error_and_program_variables(start);

    SavedMainWindow& keep = saved_main_window();
    // Copied before choose_main_font runs, so these are the values from before the font choice.
    keep.font = c.qo_font;
    keep.size = c.qo_sfont;
    keep.title = c.qo_mnu_tit;

    choose_main_font();
    compute_anchor_points();
    (void)restore_saved_variables((std::filesystem::path(start.working_folder) / kSavedVariablesFile).string());
    // Comes after the font choice and the restored variables, so it sees the values that both
    // left.
    compute_character_metrics();
    install_error_trap();
    const auto chm = std::filesystem::path(start.working_folder) / "APPHLP.CHM";
    help_file() = file_exists(chm) ? chm.string() : std::string();
    rt().help_file = help_file();
  }
  apply_environment_conventions();
  declare_printing_variables();
}

void prepare_main_window(const ProgramStart& start) {
  const Context& c = rt();
  ui::current().main_window(c.qo_mnu_tit, c.qo_font, c.qo_sfont);
  const auto logo = std::filesystem::path(start.working_folder) / "kellogo8.gif";
  if (file_exists(logo)) ui::current().main_window_picture(logo.string());
  // The image list is built once: an object already there is kept, and a failed handler call
  // leaves the variable as it was.
  if (rt().qoimagelist.is_null() || !rt().qoimagelist.is_object()) {
    if (handlers().has("imagelist")) {
      auto r = handlers().call("imagelist");
      if (r.ok()) rt().qoimagelist = r.value();
    }
  }
}

// Commits only when the connected flag is set, then releases the newest window before activating
// the one used last.
void epilogue() {
  Context& c = rt();
  if (c.qoconnected) (void)Qo_odbc_mrc(QO_DB_ConnCommit(c.hconn_default));
  if (!c.qo_newwin.empty() && windows().exists(c.qo_newwin)) {
    windows().release(c.qo_newwin);
    if (!alltrim(c.lastwin).empty()) windows().activate(c.lastwin);
  }
}

// Clears qotobedone for every key, but shows the help only for codes 7 and 8.
void help_hook(int key_code, int attribute) {
  (void)attribute;
  rt().qotobedone.clear();
  if (key_code == 7 || key_code == 8) ui::current().show_help(help_file(), "Akkclogfecha");
}

void register_startup_handlers() {
  HandlerRegistry& h = handlers();
  h.add("qo_csc01", [](Args&) {
    qo_csc01();
    return Value();
  });
  h.add("qodclcon", [](Args&) {
    qodclcon();
    return Value();
  });
  h.add("qoprecon", [](Args&) {
    qoprecon();
    return Value();
  });
  h.add("qoconnec", [](Args&) {
    qoconnec();
    return Value();
  });
  h.add("qoinises", [](Args& a) {
    // Without an argument the name is empty, matches no connection, and qoinises does nothing.
    qoinises(a.empty() ? std::string_view() : std::string_view(a[0].text()));
    return Value();
  });
  h.add("qo_dsset", [](Args&) {
    qo_dsset();
    return Value();
  });
  h.add("qo_yrlmt", [](Args& a) {
    // Missing or non-numeric arguments are ignored without an error; fractions are cut off, so 2.9
    // is passed as 2.
    if (a.size() >= 2 && a[0].is_number() && a[1].is_number())
      qo_yrlmt(static_cast<int>(a[0].number()), static_cast<int>(a[1].number()));
    return Value();
  });
}

}  // namespace vt

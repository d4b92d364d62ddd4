// The run-time context: the variables that the start-up prologue establishes
// and that every routine of a running program can see (the run time's public
// and private variables), with their start-up defaults, plus the run time's
// own settings (date order, century rule, clock, decimal point, exact
// comparison...).
//
// There is one current context per process, reached with vt::rt().  Tests
// install a fresh one with vt::ContextScope.  Everything runs on the single
// user-interface thread; the only member touched from elsewhere is
// `usercancel`, which a signal handler may set, hence atomic.
//
// Variables are plain members for the code that knows them, and can also be
// read and written by name (get_var / set_var, names case-insensitive), which
// is what the saved-variables file and "HConn_<name>" variables need.  Names
// that are not members live in a map of dynamic variables.
#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/status.h"
#include "vt/value.h"

namespace vt {

// The run time's date orders (SET DATE).  Each has a default separator;
// `Settings::mark` overrides it when not 0.
enum class DateFormat {
  American,  // mm/dd/yy
  Ansi,      // yy.mm.dd
  British,   // dd/mm/yy
  French,    // dd/mm/yy
  German,    // dd.mm.yy
  Italian,   // dd-mm-yy
  Japan,     // yy/mm/dd
  Taiwan,    // yy/mm/dd
  Usa,       // mm-dd-yy
  Mdy,       // mm/dd/yy
  Dmy,       // dd/mm/yy
  Ymd,       // yy/mm/dd
};

enum class DateOrder { MDY, DMY, YMD };

DateOrder order_of(DateFormat f);
char default_mark(DateFormat f);
// "BRITISH" -> DateFormat::British (case-insensitive); nullopt when unknown.
std::optional<DateFormat> date_format_from_name(std::string_view name);
std::string date_format_name(DateFormat f);

// The run time's own settings (its SET commands).
struct RuntimeSettings {
  DateFormat date_format = DateFormat::American;  // the run time's default; start-up sets British
  char mark = 0;                                  // date separator; 0 = the format's default
  bool century_on = false;                        // four-digit years in date text
  int century = 19;                               // two-digit-year rule: years >= rollover in this century,
  int rollover = 0;                               //   those below it in the next one
  int hours = 12;                                 // 12 or 24; start-up sets 24
  bool seconds_on = true;                         // seconds in datetime text
  char point = '.';                               // decimal point
  char separator = ',';                           // thousands separator
  bool exact = false;                             // exact text comparison
  bool safety = true;                             // ask before overwriting files; start-up turns it off
  bool bell = true;
  int reprocess = 0;     // record-lock attempts (start-up: 1)
  bool confirm = false;  // text boxes left only by an explicit key
  int decimals = 2;      // decimals of computed numbers shown by default

  char effective_mark() const { return mark ? mark : default_mark(date_format); }
  DateOrder order() const { return order_of(date_format); }
};

class Context {
 public:
  Context();

  // ---- Start-up and program identity --------------------------------------
  bool QOToReadEvents = true;
  bool QOReadEvents = true;  // true until the set-up has been done once
  std::string qo_global_date = "BRITISH";
  std::string qo_dvc = "SCR";  // 'SCR' screen, 'PRN' printer
  std::string qo_out = "SCR";
  double qo_mdlnum = 1;
  double qo_mdlwrk = 2;
  std::string qo_mdlname = "Nombre del modelo";
  std::string qo_mdldate = "Fecha creaci\xF3n";  // Latin-1
  std::string qo_msgl = "spa";                   // 'spa', 'por', 'ita', anything else English
  std::string qo_mnu_fil = "kkclogfecha";
  std::string qo_mnu_tit = "Veltrana";
  std::string qo_curr_main;  // full name of the running program
  std::string qo_newwin = "QODummyWin";
  std::string lastwin;
  std::string qotobedone;  // pending action of the help hook
  std::string help_file;   // the program's help file ("" when it has none)
  bool qoexitint = false;
  bool qostatbar = true;

  // ---- Data access -------------------------------------------------------
  bool qoconnected = false;
  Handle16 hconn_default = kNoHandle;
  std::string qocserh;  // error hook by name; "" = none
  double qo_err = 0;
  double qo_dbe = 0;
  std::string qo_dbt;
  std::string qo_ope;
  std::string qo_etb;
  int qo_eop = 0;  // 0 carry on, 1 repeat, 2 end, 3 undecided

  // ---- Cancel flag (set by signal handlers and dialogs) ------------------
  std::atomic<bool> usercancel{false};

  // ---- Web-service locations ---------------------------------------------
  double qo_nsoaperr = 0;
  std::string qo_ssoaperrmsg;
  Value qo_collocations = 0;
  double qo_nlocread = 0;

  // ---- Display metrics and window anchors --------------------------------
  std::string qo_font = "MS Sans serif";
  std::string qo_font2 = "MS Sans Serif";
  double qo_sfont = 8;
  double qos_blen = 2;
  double qo_ccoorx = 0, qo_ccoory = 0;
  double qo_ecoorx = 0, qo_ecoory = 0;
  double qo_rcoorx = 0, qo_rcoory = 0;
  double qosx = 6, qosy = 13;  // average character width / height in pixels

  // ---- Printing ----------------------------------------------------------
  double qohdc = 0;
  double qo_xpage = 96, qo_ypage = 96;
  double qoprn_flag = 0;
  bool qo_dll_set = false;

  // ---- Process-wide objects ----------------------------------------------
  Value qoimagelist;  // the shared icon list, once created
  Value qodatarc;     // the data-store id collection
  // The messages library's state of this run: its named windows, the error
  // trap and the output device (not a variable of the run time).
  ObjectRef messages_state;
  // The forms library's state of this run: key bindings and their stack,
  // the system menu bar and its stack, the active form, the dialog globals
  // (not a variable of the run time).
  ObjectRef forms_state;
  // The kernel library's state of this run: the local settings as they were
  // given (not a variable of the run time).
  ObjectRef kernel_state;

  // ---- The run time's own settings ---------------------------------------
  RuntimeSettings set;

  // ---- Variables by name -------------------------------------------------
  // Names are case-insensitive.  A member above is read/written through its
  // own type (a number for a number, a text for a text...); set_var refuses a
  // value of the wrong kind for a member and answers false.
  std::optional<Value> get_var(std::string_view name) const;
  bool set_var(std::string_view name, const Value& v);
  bool has_var(std::string_view name) const;
  // Removes a dynamic variable (members cannot be released); true if it existed.
  bool release_var(std::string_view name);
  // The names of the members known by name (upper case), for the saved-variables file.
  static std::vector<std::string> member_names();

  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

 private:
  std::map<std::string, Value> dynamic_;  // keyed by upper-case name
};

// The current context.
Context& rt();

// Installs a fresh context for its lifetime (tests, nested runs) and restores
// the previous one afterwards.
class ContextScope {
 public:
  ContextScope();
  ~ContextScope();
  Context& context() { return *ctx_; }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  Context* prev_;
  Context* ctx_;
};

}  // namespace vt

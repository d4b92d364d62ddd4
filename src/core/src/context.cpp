/*
 * Gives access by name to the run-time state and decides which Context is in force. A variable
 * name is trimmed and upper-cased, then looked up in a fixed table of built-in members, and after
 * that among the variables created at run time. Table entries carry closures that convert between
 * the member and a Value and refuse a wrong kind. The current context is a process-wide pointer
 * that ContextScope replaces for its lifetime; without a scope, one shared context serves. Date
 * format names and their default order and mark are resolved here too.
 */
#include "vt/context.h"

#include <functional>

#include "vt/latin1.h"

namespace vt {

// The switch has no default label, so a compiler can warn when a new format lacks a case. The last
// return serves values outside the enumeration.
DateOrder order_of(DateFormat f) {
  switch (f) {
    case DateFormat::American:
    case DateFormat::Usa:
    case DateFormat::Mdy: return DateOrder::MDY;
    case DateFormat::British:
    case DateFormat::French:
    case DateFormat::German:
    case DateFormat::Italian:
    case DateFormat::Dmy: return DateOrder::DMY;
    case DateFormat::Ansi:
    case DateFormat::Japan:
    case DateFormat::Taiwan:
    case DateFormat::Ymd: return DateOrder::YMD;
  }
  return DateOrder::MDY;
}

// Formats not listed, such as American, Japan and Ymd, fall to the slash.
char default_mark(DateFormat f) {
  switch (f) {
    case DateFormat::Ansi:
    case DateFormat::German: return '.';
    case DateFormat::Italian:
    case DateFormat::Usa: return '-';
    default: return '/';
  }
}

namespace {
struct FormatName {
  DateFormat f;
  const char* name;
};
// Serves lookups in both directions. Names must be upper case, because date_format_from_name()
// folds its input before comparing.
constexpr FormatName kFormatNames[] = {
    {DateFormat::American, "AMERICAN"}, {DateFormat::Ansi, "ANSI"},     {DateFormat::British, "BRITISH"},
    {DateFormat::French, "FRENCH"},     {DateFormat::German, "GERMAN"}, {DateFormat::Italian, "ITALIAN"},
    {DateFormat::Japan, "JAPAN"},       {DateFormat::Taiwan, "TAIWAN"}, {DateFormat::Usa, "USA"},
    {DateFormat::Mdy, "MDY"},           {DateFormat::Dmy, "DMY"},       {DateFormat::Ymd, "YMD"},
};
}  // namespace

// Needs the full name after trimming and folding: " ansi " is found, "amer" is not.
std::optional<DateFormat> date_format_from_name(std::string_view name) {
  const std::string u = upper(alltrim(name));
  for (const auto& fn : kFormatNames)
    if (u == fn.name) return fn.f;
  return std::nullopt;
}

std::string date_format_name(DateFormat f) {
  for (const auto& fn : kFormatNames)
    if (fn.f == f) return fn.name;
  // Reached only by a value missing from the table; it agrees with the MDY fallback of order_of().
  return "AMERICAN";
}

namespace {

// Access to the members of Context by name.
struct Member {
  const char* name;  // upper case
  std::function<Value(const Context&)> get;
  // Returns false when the value is refused, and the member then keeps its old content.
  std::function<bool(Context&, const Value&)> set;
};

// M is left open, so the member's type need only convert to a Value and accept a string by
// assignment. The pointer to member is captured by value, so one entry works for whichever Context
// it is handed.
template <typename M>
Member text_member(const char* n, M Context::*p) {
  return {n, [p](const Context& c) { return Value(c.*p); },
          [p](Context& c, const Value& v) {
            if (!v.is_text()) return false;
            c.*p = v.text();
            return true;
          }};
}

Member number_member(const char* n, double Context::*p) {
  return {n, [p](const Context& c) { return Value(c.*p); },
          [p](Context& c, const Value& v) {
            if (!v.is_number()) return false;
            c.*p = v.number();
            return true;
          }};
}

Member int_member(const char* n, int Context::*p) {
  return {n, [p](const Context& c) { return Value(c.*p); },
          [p](Context& c, const Value& v) {
            if (!v.is_number()) return false;
            // The cast drops the fraction: 3.9 is stored as 3.
            c.*p = static_cast<int>(v.number());
            return true;
          }};
}

Member bool_member(const char* n, bool Context::*p) {
  return {n, [p](const Context& c) { return Value(c.*p); },
          [p](Context& c, const Value& v) {
            if (!v.is_logical()) return false;
            c.*p = v.logical();
            return true;
          }};
}

// Takes a Value of any kind, null included, so this setter does not fail.
Member value_member(const char* n, Value Context::*p) {
  return {n, [p](const Context& c) { return c.*p; },
          [p](Context& c, const Value& v) {
            c.*p = v;
            return true;
          }};
}

// Built once, on the first call, and not changed after that, so pointers to its entries stay
// valid. A new entry needs an upper-case name that is not yet in the list, since the search stops
// at the first match.
const std::vector<Member>& members() {
  static const std::vector<Member> kMembers = [] {
    std::vector<Member> m;
    m.push_back(bool_member("QOTOREADEVENTS", &Context::QOToReadEvents));
    m.push_back(bool_member("QOREADEVENTS", &Context::QOReadEvents));
    m.push_back(text_member("QO_GLOBAL_DATE", &Context::qo_global_date));
    m.push_back(text_member("QO_DVC", &Context::qo_dvc));
    m.push_back(text_member("QO_OUT", &Context::qo_out));
    m.push_back(number_member("QO_MDLNUM", &Context::qo_mdlnum));
    m.push_back(number_member("QO_MDLWRK", &Context::qo_mdlwrk));
    m.push_back(text_member("QO_MDLNAME", &Context::qo_mdlname));
    m.push_back(text_member("QO_MDLDATE", &Context::qo_mdldate));
    m.push_back(text_member("QO_MSGL", &Context::qo_msgl));
    m.push_back(text_member("QO_MNU_FIL", &Context::qo_mnu_fil));
    m.push_back(text_member("QO_MNU_TIT", &Context::qo_mnu_tit));
    m.push_back(text_member("QO_CURR_MAIN", &Context::qo_curr_main));
    m.push_back(text_member("QO_NEWWIN", &Context::qo_newwin));
    m.push_back(text_member("LASTWIN", &Context::lastwin));
    m.push_back(text_member("QOTOBEDONE", &Context::qotobedone));
    m.push_back(bool_member("QOEXITINT", &Context::qoexitint));
    m.push_back(bool_member("QOSTATBAR", &Context::qostatbar));
    m.push_back(bool_member("QOCONNECTED", &Context::qoconnected));
    // Written out by hand because the number must fit the handle's range before the cast: 40000 is
    // refused and the old handle stays.
    m.push_back({"HCONN_DEFAULT", [](const Context& c) { return Value(c.hconn_default); },
                 [](Context& c, const Value& v) {
                   if (!v.is_number()) return false;
                   const double n = v.number();
                   if (n < -32768 || n > 32767) return false;
                   c.hconn_default = static_cast<Handle16>(n);
                   return true;
                 }});
    m.push_back(text_member("QOCSERH", &Context::qocserh));
    m.push_back(number_member("QO_ERR", &Context::qo_err));
    m.push_back(number_member("QO_DBE", &Context::qo_dbe));
    m.push_back(text_member("QO_DBT", &Context::qo_dbt));
    m.push_back(text_member("QO_OPE", &Context::qo_ope));
    m.push_back(text_member("QO_ETB", &Context::qo_etb));
    m.push_back(int_member("QO_EOP", &Context::qo_eop));
    // Read through load(), so bool_member(), which takes a pointer to a plain bool, does not fit
    // here.
    m.push_back({"USERCANCEL", [](const Context& c) { return Value(c.usercancel.load()); },
                 [](Context& c, const Value& v) {
                   if (!v.is_logical()) return false;
                   c.usercancel = v.logical();
                   return true;
                 }});
    m.push_back(number_member("QO_NSOAPERR", &Context::qo_nsoaperr));
    m.push_back(text_member("QO_SSOAPERRMSG", &Context::qo_ssoaperrmsg));
    m.push_back(value_member("QO_COLLOCATIONS", &Context::qo_collocations));
    m.push_back(number_member("QO_NLOCREAD", &Context::qo_nlocread));
    m.push_back(text_member("QO_FONT", &Context::qo_font));
    m.push_back(text_member("QO_FONT2", &Context::qo_font2));
    m.push_back(number_member("QO_SFONT", &Context::qo_sfont));
    m.push_back(number_member("QOS_BLEN", &Context::qos_blen));
    m.push_back(number_member("QO_CCOORX", &Context::qo_ccoorx));
    m.push_back(number_member("QO_CCOORY", &Context::qo_ccoory));
    m.push_back(number_member("QO_ECOORX", &Context::qo_ecoorx));
    m.push_back(number_member("QO_ECOORY", &Context::qo_ecoory));
    m.push_back(number_member("QO_RCOORX", &Context::qo_rcoorx));
    m.push_back(number_member("QO_RCOORY", &Context::qo_rcoory));
    m.push_back(number_member("QOSX", &Context::qosx));
    m.push_back(number_member("QOSY", &Context::qosy));
    m.push_back(number_member("QOHDC", &Context::qohdc));
    m.push_back(number_member("QO_XPAGE", &Context::qo_xpage));
    m.push_back(number_member("QO_YPAGE", &Context::qo_ypage));
    m.push_back(number_member("QOPRN_FLAG", &Context::qoprn_flag));
    m.push_back(bool_member("QO_DLL_SET", &Context::qo_dll_set));
    m.push_back(value_member("QOIMAGELIST", &Context::qoimagelist));
    m.push_back(value_member("QODATARC", &Context::qodatarc));
    return m;
  }();
  return kMembers;
}

// A linear search; null means the name is not built in and may still be a variable made at run
// time.
const Member* find_member(std::string_view name) {
  const std::string u = upper(alltrim(name));
  for (const auto& m : members())
    if (u == m.name) return &m;
  return nullptr;
}

// Null while no ContextScope is open; rt() then falls back to the process context.
Context* g_current = nullptr;

}  // namespace

Context::Context() = default;

// An empty optional means the name is unknown, while a Value holding null means that the variable
// exists and is null.
std::optional<Value> Context::get_var(std::string_view name) const {
  if (const Member* m = find_member(name)) return m->get(*this);
  auto it = dynamic_.find(upper(alltrim(name)));
  if (it == dynamic_.end()) return std::nullopt;
  return it->second;
}

bool Context::set_var(std::string_view name, const Value& v) {
  const std::string key = upper(alltrim(name));
  if (key.empty()) return false;
  // Built-in members come first, so a name from the table cannot be created in dynamic_ as well. A
  // wrong kind gives false here; it does not fall through to a new variable.
  if (const Member* m = find_member(key)) return m->set(*this, v);
  // Creates the variable or overwrites it, and its kind may change from one call to the next.
  dynamic_[key] = v;
  return true;
}

bool Context::has_var(std::string_view name) const {
  return find_member(name) != nullptr || dynamic_.count(upper(alltrim(name))) != 0;
}

// Works on variables made at run time only. For a built-in member it returns false and leaves the
// value alone.
bool Context::release_var(std::string_view name) { return dynamic_.erase(upper(alltrim(name))) != 0; }

std::vector<std::string> Context::member_names() {
  std::vector<std::string> r;
  for (const auto& m : members()) r.emplace_back(m.name);
  return r;
}

// The result depends on the scope open at the time of the call, so a reference taken inside a
// ContextScope must not be kept past its end.
Context& rt() {
  static Context process_context;
  return g_current ? *g_current : process_context;
}

// The new context becomes current only after it is fully built; if its construction throws,
// g_current is unchanged.
ContextScope::ContextScope() : prev_(g_current), ctx_(new Context) { g_current = ctx_; }

// Scopes must end in the reverse order of their creation. If an outer one ended first, the inner
// one would later restore a pointer to a deleted context.
ContextScope::~ContextScope() {
  // Restored before the delete, so that a call to rt() during the destruction gets the previous
  // context and not the dying one.
  g_current = prev_;
  delete ctx_;
}

}  // namespace vt

// Which backend serves a connection, and what it is given.
//
// A connection whose driver is the SQLite or the PostgreSQL driver (named by
// the program, by db.driver, or as the driver of its odbc.ini data source)
// is served by the native backend; every other driver, and every file data
// source, goes through ODBC.  The setting db.backend (auto, odbc, native), or
// the attribute Backend= in the connection's data or db.options, overrides
// the choice.  A native backend takes the data source's attributes from the
// driver manager's profile (odbc.ini), then db.database / db.server /
// db.port, the connection data and db.options, each over the one before.
#include <odbcinst.h>

#include <algorithm>
#include <map>

#include "state.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/settings.h"

namespace vt::data::detail {

namespace {

// The driver behind a data source name, from the driver manager's list.
std::string driver_of_dsn(std::string_view dsn) {
  if (dsn.empty()) return {};
  const odbc::EnvHandle* env = backend::odbc_environment(nullptr);
  if (!env) return {};
  SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
  SQLCHAR desc[512];
  SQLSMALLINT nl = 0, dl = 0;
  SQLUSMALLINT dir = SQL_FETCH_FIRST;
  for (int guard = 0; guard < 10000; ++guard) {
    SQLRETURN rc = SQLDataSources(env->get(), dir, name, sizeof name, &nl, desc, sizeof desc, &dl);
    if (odbc::check(*env, rc, nullptr) != odbc::CallStatus::Ok) break;
    dir = SQL_FETCH_NEXT;
    if (iequals(reinterpret_cast<const char*>(name), dsn)) return reinterpret_cast<const char*>(desc);
  }
  return {};
}

// One attribute of a data source, through the driver manager's profile
// functions (user data sources before system ones).
std::string profile(const std::string& dsn, const char* key) {
  char buf[1024] = {};
  const int n = SQLGetPrivateProfileString(dsn.c_str(), key, "", buf, sizeof buf, "odbc.ini");
  return n > 0 ? std::string(buf, static_cast<std::size_t>(std::min<int>(n, sizeof buf - 1))) : std::string();
}

// Attributes by lower-case key, later sources over earlier ones.
using Attrs = std::map<std::string, std::string>;

std::string first_of(const Attrs& a, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (auto it = a.find(k); it != a.end() && !it->second.empty()) return it->second;
  return {};
}

std::string backend_setting(const Connection& c) {
  std::string mode = lower(alltrim(setting("db.backend")));
  for (const auto& a : parse_attributes(setting("db.options")))
    if (iequals(a.key, "Backend")) mode = lower(alltrim(a.value));
  for (const auto& a : parse_attributes(c.conndata))
    if (iequals(a.key, "Backend")) mode = lower(alltrim(a.value));
  if (mode.empty()) return "auto";
  if (mode != "auto" && mode != "odbc" && mode != "native") {
    log::warn("data: unknown backend \"" + mode + "\" (auto, odbc or native); choosing by the driver");
    return "auto";
  }
  return mode;
}

}  // namespace

const char* backend_name(BackendKind b) {
  switch (b) {
    case BackendKind::Odbc: return "odbc";
    case BackendKind::SQLite: return "sqlite";
    case BackendKind::PostgreSQL: return "postgresql";
  }
  return "?";
}

std::string setting(std::string_view key) { return vt::settings().get_or(key, ""); }

std::vector<Attr> parse_attributes(std::string_view s) {
  std::vector<Attr> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ';' || s[i] == ' ')) ++i;
    if (i >= s.size()) break;
    std::size_t eq = s.find('=', i);
    std::size_t semi = s.find(';', i);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // A piece without "=": kept as a key with no value.
      std::size_t e = semi == std::string_view::npos ? s.size() : semi;
      out.push_back({alltrim(s.substr(i, e - i)), ""});
      i = e;
      continue;
    }
    Attr a;
    a.key = alltrim(s.substr(i, eq - i));
    std::size_t v = eq + 1;
    if (v < s.size() && s[v] == '{') {
      std::size_t k = v + 1;
      std::string val;
      while (k < s.size()) {
        if (s[k] == '}') {
          if (k + 1 < s.size() && s[k + 1] == '}') {
            val += '}';
            k += 2;
            continue;
          }
          ++k;
          break;
        }
        val += s[k++];
      }
      a.value = val;
      i = k;
      std::size_t e = s.find(';', i);
      i = e == std::string_view::npos ? s.size() : e;
    } else {
      std::size_t e = s.find(';', v);
      if (e == std::string_view::npos) e = s.size();
      a.value = std::string(s.substr(v, e - v));
      i = e;
    }
    out.push_back(std::move(a));
  }
  return out;
}

std::string driver_for(const Connection& c) {
  if (!c.driver.empty()) return c.driver;
  if (!c.filedsn.empty()) return {};
  if (!setting("db.driver").empty()) return setting("db.driver");
  return driver_of_dsn(c.dsn);
}

int kind_of_dbms_name(std::string_view name) {
  const std::string n = upper(name);
  if (n.find("SQL SERVER") != std::string::npos) return kDbmsSqlServer;
  if (n.find("ORACLE") != std::string::npos) return kDbmsOracle;
  if (n.rfind("DB2/400", 0) == 0 || n.find("AS/400") != std::string::npos || n.find("DB2 FOR I") != std::string::npos)
    return kDbmsDb2400;
  if (n.rfind("DB2", 0) == 0) return kDbmsDb2;
  if (n.find("INFORMIX") != std::string::npos || n == "IDS") return kDbmsInformix;
  if (n.find("POSTGRES") != std::string::npos) return kDbmsPostgreSQL;
  if (n.find("MYSQL") != std::string::npos || n.find("MARIADB") != std::string::npos) return kDbmsMySQL;
  if (n.find("SQLITE") != std::string::npos) return kDbmsSQLite;
  return 0;
}

Choice choose_backend(const Connection& c) {
  Choice ch;
  const int kind = data::kind_of_driver(driver_for(c));
  ch.spec.kind_guess = kind;
  ch.spec.connect_timeout_s =
      static_cast<int>(std::clamp<long long>(vt::settings().get_int("db.connect_timeout", 15), 0, 86400));
  ch.spec.busy_timeout_ms =
      static_cast<int>(std::clamp<long long>(vt::settings().get_int("db.sqlite_timeout", 100), 0, 86400000));
  const std::string mode = backend_setting(c);
  const bool native_kind = (kind == kDbmsSQLite || kind == kDbmsPostgreSQL) && c.filedsn.empty();
  if (mode == "odbc" || !native_kind) {
    ch.backend = BackendKind::Odbc;
    ch.spec.odbc_connection_string = odbc_connection_string(c, kind, ch.password, ch.error);
    return ch;
  }
  ch.backend = kind == kDbmsSQLite ? BackendKind::SQLite : BackendKind::PostgreSQL;
  Attrs a;
  auto put = [&a](std::string_view key, std::string value) { a[lower(alltrim(key))] = std::move(value); };
  if (c.driver.empty() && setting("db.driver").empty()) {
    const std::string dsn = latin1_to_utf8(c.dsn);
    for (const char* key :
         {"Database", "Servername", "Server", "Port", "Username", "UID", "User", "Password", "PWD", "SSLmode"})
      if (std::string v = profile(dsn, key); !v.empty()) put(key, std::move(v));
  } else if (c.driver.empty()) {
    if (!setting("db.database").empty()) put("Database", setting("db.database"));
    if (!setting("db.server").empty()) put("Server", setting("db.server"));
    if (!setting("db.port").empty()) put("Port", setting("db.port"));
  }
  for (const auto& x : parse_attributes(c.conndata))
    if (!x.key.empty()) put(latin1_to_utf8(x.key), latin1_to_utf8(x.value));
  for (const auto& x : parse_attributes(setting("db.options")))
    if (!x.key.empty()) put(x.key, x.value);
  ch.spec.database = first_of(a, {"database", "dbname"});
  ch.spec.host = first_of(a, {"server", "servername", "host"});
  ch.spec.port = first_of(a, {"port"});
  ch.spec.sslmode = first_of(a, {"sslmode"});
  ch.spec.user = !c.user.empty() ? latin1_to_utf8(c.user) : setting("db.user");
  if (ch.spec.user.empty()) ch.spec.user = first_of(a, {"uid", "username", "user"});
  ch.spec.password = !c.password.empty() ? latin1_to_utf8(c.password) : setting("db.password");
  if (ch.spec.password.empty()) ch.spec.password = first_of(a, {"pwd", "password"});
  ch.password = utf8_to_latin1_lossy(ch.spec.password);
  for (auto& [k, v] : a)
    if (k == "pwd" || k == "password") wipe(v);
  if (kind == kDbmsSQLite && ch.spec.database.empty())
    ch.error = "The connection \"" + c.name + "\" names no database file";
  return ch;
}

}  // namespace vt::data::detail

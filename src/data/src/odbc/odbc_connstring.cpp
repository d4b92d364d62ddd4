// The ODBC backend's connection string: built from what the program declared
// (file data source, else driver, else data source name), its connection
// data, and the settings, never from built-in values.
#include <algorithm>

#include "../state.h"
#include "vt/latin1.h"
#include "vt/settings.h"

namespace vt::data::detail {

namespace {

// Attributes the library sets itself (or that name the backend) and never
// takes from the connection data or db.options.
bool reserved_key(std::string_view key, int kind) {
  for (std::string_view k : {"UID", "PWD", "USER", "PASSWORD", "DSN", "DRIVER", "FILEDSN", "SAVEFILE", "Backend"})
    if (iequals(key, k)) return true;
  if (kind == kDbmsPostgreSQL && (iequals(key, "Protocol") || iequals(key, "A1"))) return true;
  if (kind == kDbmsMySQL && (iequals(key, "CHARSET") || iequals(key, "CSET"))) return true;
  if (kind == kDbmsSQLite && (iequals(key, "JDConv") || iequals(key, "Timeout"))) return true;
  return false;
}

}  // namespace

std::string odbc_connection_string(const Connection& c, int kind, std::string& password_used, std::string& error) {
  std::string cs;
  auto add = [&cs](std::string_view k, std::string_view v) {
    cs.append(k);
    cs += '=';
    cs.append(odbc::quote_attribute(v));
    cs += ';';
  };
  auto utf8 = [](std::string_view latin1) { return latin1_to_utf8(latin1); };
  const std::string site_driver = setting("db.driver");
  if (!c.filedsn.empty()) {
    add("FILEDSN", utf8(c.filedsn));
  } else if (!c.driver.empty()) {
    cs += "DRIVER={" + utf8(c.driver) + "};";
  } else if (!site_driver.empty()) {
    cs += "DRIVER={" + site_driver + "};";
    if (!setting("db.database").empty()) add("Database", setting("db.database"));
    if (!setting("db.server").empty()) add("Server", setting("db.server"));
    if (!setting("db.port").empty()) add("Port", setting("db.port"));
  } else if (!c.dsn.empty()) {
    add("DSN", utf8(c.dsn));
  } else {
    error = "The connection \"" + c.name + "\" names no data source, file data source or driver";
    return {};
  }
  for (const auto& a : parse_attributes(c.conndata)) {
    if (reserved_key(a.key, kind) || a.key.empty()) continue;
    if (a.value.empty() && c.conndata.find(a.key + "=") == std::string::npos) continue;
    add(utf8(a.key), utf8(a.value));
  }
  for (const auto& a : parse_attributes(setting("db.options"))) {
    if (reserved_key(a.key, kind) || a.key.empty()) continue;
    add(a.key, a.value);
  }
  const std::string user = !c.user.empty() ? utf8(c.user) : setting("db.user");
  password_used = !c.password.empty() ? c.password : utf8_to_latin1_lossy(setting("db.password"));
  const std::string pw = !c.password.empty() ? utf8(c.password) : setting("db.password");
  if (!user.empty()) add("UID", user);
  if (!pw.empty()) add("PWD", pw);
  switch (kind) {
    case kDbmsPostgreSQL:
      add("Protocol", "7.4-2");  // statement-level rollback: a failed statement keeps the unit of work
      break;
    case kDbmsMySQL: add("CHARSET", "utf8mb4"); break;
    case kDbmsSQLite:
      add("JDConv", "0");
      add("Timeout", std::to_string(std::max<long long>(0, vt::settings().get_int("db.sqlite_timeout", 100))));
      break;
    default: break;
  }
  return cs;
}

}  // namespace vt::data::detail

#include "vt/data/odbc.h"

#include <cstring>

namespace vt::odbc {

Diagnostics read_diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  Diagnostics out;
  if (handle == SQL_NULL_HANDLE) return out;
  bool continued = false;  // the last record was read again whole
  for (SQLSMALLINT rec = 1;; ++rec) {
    SQLCHAR state[8] = {};
    SQLINTEGER native = 0;
    std::vector<SQLCHAR> buf(4096);
    SQLSMALLINT len = 0;
    SQLRETURN rc =
        SQLGetDiagRec(handle_type, handle, rec, state, &native, buf.data(), static_cast<SQLSMALLINT>(buf.size()), &len);
    if (rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE || rc == SQL_ERROR) break;
    if (rc == SQL_SUCCESS_WITH_INFO && len >= static_cast<SQLSMALLINT>(buf.size())) {
      // The message did not fit: read the record again with room for all of it.
      buf.assign(static_cast<std::size_t>(len) + 1, 0);
      SQLSMALLINT len2 = 0;
      if (!SQL_SUCCEEDED(SQLGetDiagRec(handle_type, handle, rec, state, &native, buf.data(),
                                       static_cast<SQLSMALLINT>(buf.size()), &len2)))
        break;
    }
    DiagRecord r;
    r.sqlstate.assign(reinterpret_cast<const char*>(state), strnlen(reinterpret_cast<const char*>(state), 5));
    r.native = native;
    r.message.assign(reinterpret_cast<const char*>(buf.data()),
                     strnlen(reinterpret_cast<const char*>(buf.data()), buf.size()));
    // psqlODBC cuts a long message into records by its reader's buffer and
    // may follow a message that filled its own buffer with empty records of
    // the same state: the rest of a message already read whole, and empty
    // continuations, are not kept as records of their own.
    if (!out.empty() && out.back().sqlstate == r.sqlstate && out.back().native == r.native &&
        (r.message.empty() || (continued && out.back().message.find(r.message) != std::string::npos))) {
      if (rec == 1000) break;
      continue;
    }
    continued = len >= 4096;
    out.push_back(std::move(r));
    if (rec == 1000) break;  // a driver that never says SQL_NO_DATA
  }
  return out;
}

CallStatus check(SQLSMALLINT handle_type, SQLHANDLE handle, SQLRETURN rc, Diagnostics* diags) {
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return CallStatus::Ok;
  if (rc == SQL_NO_DATA) return CallStatus::NoData;
  if (diags) {
    *diags = read_diagnostics(handle_type, handle);
    if (rc == SQL_INVALID_HANDLE && diags->empty()) diags->push_back({"HY000", 0, "Invalid ODBC handle"});
    else if (diags->empty())
      diags->push_back(
          {"HY000", 0, "The ODBC call failed (return code " + std::to_string(rc) + ") without a diagnostic"});
  }
  return CallStatus::Error;
}

template <SQLSMALLINT Type>
void Handle<Type>::reset() {
  if (h_ == SQL_NULL_HANDLE) return;
  if constexpr (Type == SQL_HANDLE_DBC) {
    // Ignoring the answer is deliberate: a connection that is not connected
    // answers 08003, and a freed handle must go whatever the driver says.
    (void)check(Type, h_, SQLDisconnect(h_), nullptr);
  }
  (void)check(Type, h_, SQLFreeHandle(Type, h_), nullptr);
  h_ = SQL_NULL_HANDLE;
}

template class Handle<SQL_HANDLE_ENV>;
template class Handle<SQL_HANDLE_DBC>;
template class Handle<SQL_HANDLE_STMT>;

EnvHandle alloc_env(Diagnostics* diags) {
  SQLHANDLE h = SQL_NULL_HANDLE;
  if (check(SQL_HANDLE_ENV, SQL_NULL_HANDLE, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h), nullptr) !=
      CallStatus::Ok) {
    if (diags) *diags = {{"HY001", 0, "Could not allocate the ODBC environment"}};
    return {};
  }
  EnvHandle env(h);
  if (check(env, SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), diags) !=
      CallStatus::Ok)
    return {};
  return env;
}

DbcHandle alloc_dbc(const EnvHandle& env, Diagnostics* diags) {
  SQLHANDLE h = SQL_NULL_HANDLE;
  if (check(env, SQLAllocHandle(SQL_HANDLE_DBC, env.get(), &h), diags) != CallStatus::Ok) return {};
  return DbcHandle(h);
}

StmtHandle alloc_stmt(const DbcHandle& dbc, Diagnostics* diags) {
  SQLHANDLE h = SQL_NULL_HANDLE;
  if (check(dbc, SQLAllocHandle(SQL_HANDLE_STMT, dbc.get(), &h), diags) != CallStatus::Ok) return {};
  return StmtHandle(h);
}

std::string quote_attribute(std::string_view value) {
  bool need = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  for (char c : value)
    if (c == ';' || c == '{' || c == '}' || c == '=') need = true;
  if (!need) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

}  // namespace vt::odbc

// The SQLite database behind a data session (private to the engine).
#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>

#include "vt/localtable/field.h"
#include "vt/localtable/table.h"
#include "vt/status.h"
#include "vt/value.h"

namespace vt::lt {

class Store {
 public:
  static Result<std::shared_ptr<Store>> open(StorageKind kind);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  Outcome exec(const std::string& sql);
  // A cached statement, reset and with its bindings cleared.  It stays
  // prepared until the store closes (a table may keep the pointer: it holds
  // the store).
  Result<sqlite3_stmt*> cached(const std::string& sql);
  // A fresh statement the caller finalizes (for walks that may nest).
  Result<sqlite3_stmt*> fresh(const std::string& sql);
  Error failure(const std::string& what) const;
  sqlite3* db() const { return db_; }

 private:
  Store() = default;
  sqlite3* db_ = nullptr;
  std::string path_;
  std::map<std::string, sqlite3_stmt*> cache_;
};

// Resets a cached statement when leaving scope.
struct StmtReset {
  sqlite3_stmt* s;
  ~StmtReset() {
    if (s) {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
  }
};
struct StmtFinalize {
  sqlite3_stmt* s;
  ~StmtFinalize() {
    if (s) sqlite3_finalize(s);
  }
};

// Binding and reading values in the engine's storage form.
void bind_value(sqlite3_stmt* s, int col, const Field& f, const Value& v);
// The field's blank value, and any value converted as coerce() says (its
// errors), bound without making the converted value; a text is bound where
// it is, so `v` must stay as it is until the statement has run.
void bind_blank(sqlite3_stmt* s, int col, const Field& f);
Outcome bind_converted(sqlite3_stmt* s, int col, const Field& f, const Value& v);
void bind_key(sqlite3_stmt* s, int col, char key_type, const Value& v);
Value read_value(sqlite3_stmt* s, int col, const Field& f);
Value read_key(sqlite3_stmt* s, int col, char key_type);

}  // namespace vt::lt

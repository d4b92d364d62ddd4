/*
 * Keeps Windows-style registry values in a per-user SQLite file. A full key is split into root,
 * sub-key and value name, and the store then reads or upserts one row, opening its own connection
 * for each call. Lookups go through upper-cased copies of sub-key and name, so case does not
 * matter, while the spelling last written is kept beside them. Failed writes are reported to the
 * user; a failed read comes back as an empty string.
 */
#include "vt/forms/winreg.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "vt/latin1.h"
#include "vt/messages/messages.h"

namespace vt::forms {

namespace {

// Milliseconds a connection waits on another one's lock before SQLite reports it as busy.
constexpr int kBusyMs = 5000;
constexpr int kErrStore = 1;
constexpr int kNotFound = 2;  // the registry's ERROR_FILE_NOT_FOUND

struct Root {
  const char* prefix;
  std::int64_t handle;
};
// The handle is what gets stored in the root column, so changing one would orphan the rows already
// written under it. The trailing backslash makes a bare root name fail to match.
constexpr Root kRoots[] = {
    {"HKEY_CLASSES_ROOT\\", kHKeyClassesRoot},
    {"HKEY_CURRENT_USER\\", kHKeyCurrentUser},
    {"HKEY_LOCAL_MACHINE\\", kHKeyLocalMachine},
    {"HKEY_USERS\\", kHKeyUsers},
};

// The folded columns form the primary key, so two spellings that differ only in case share one
// row.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_values ("
    " root INTEGER NOT NULL,"
    " subkey_fold TEXT NOT NULL,"
    " name_fold TEXT NOT NULL,"
    " subkey TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY (root, subkey_fold, name_fold)) WITHOUT ROWID";

// Keys and names as stored: UTF-8, and folded for the comparison.
std::string utf8(std::string_view latin1) { return vt::latin1_to_utf8(latin1); }
// Upper-cases while the text is still Latin-1, then converts. Stored rows depend on this result: a
// different folding would no longer find them.
std::string fold(std::string_view latin1) { return vt::latin1_to_utf8(vt::upper(latin1)); }

class Db {
 public:
  Db(const std::string& path, bool write) {
    const int flags = write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    rc_ = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc_ == SQLITE_OK) sqlite3_busy_timeout(db_, kBusyMs);
  }
  ~Db() {
    // SQLite usually hands back a handle even when opening fails, to carry the error message, so
    // it is closed whatever rc_ says.
    if (db_) sqlite3_close(db_);
  }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  sqlite3* get() const { return db_; }
  std::string message() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }
  bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

 private:
  sqlite3* db_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

// Must be destroyed before the Db it was prepared on; declaring it after the Db ensures that.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  sqlite3_stmt* get() const { return s_; }
  void text(int i, const std::string& t) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, which is needed because callers pass
    // temporaries such as the result of fold().
    sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  }
  void blob(int i, std::string_view b) {
    // An empty view may hold a null pointer, which SQLite would bind as NULL and the NOT NULL data
    // column would reject; the literal gives a zero-length blob instead.
    sqlite3_bind_blob(s_, i, b.empty() ? "" : b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

Error store_error(const std::string& what) { return Error{kErrStore, "Registro: " + what}; }

}  // namespace

std::string RegistryStore::default_path() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored. With it unset and HOME=/home/u, the base becomes
  // /home/u/.config; without a usable HOME it is /tmp/.config.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/tmp") / ".config";
  }
  return (base / "veltrana" / "registry.db").string();
}

// Keeps "no such value" apart from failure: a missing file, table or row gives an empty optional,
// and other SQLite errors give an Error.
Result<std::optional<RegistryStore::Stored>> RegistryStore::read(std::int64_t root, std::string_view subkey,
                                                                 std::string_view name) const {
  std::error_code ec;
  // A read-only open does not create the file, so its absence has to be caught here or it would
  // count as an error.
  if (!std::filesystem::exists(path_, ec)) return std::optional<Stored>();
  Db db(path_, false);
  if (!db.ok()) return store_error(db.message());
  Stmt s(db.get(), "SELECT type, data FROM reg_values WHERE root = ? AND subkey_fold = ? AND name_fold = ?");
  if (!s.ok()) {
    // A store that never had a value written has no table yet.
    if (std::string(db.message()).find("no such table") != std::string::npos) return std::optional<Stored>();
    return store_error(db.message());
  }
  sqlite3_bind_int64(s.get(), 1, root);
  s.text(2, fold(subkey));
  s.text(3, fold(name));
  const int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return std::optional<Stored>();
  if (rc != SQLITE_ROW) return store_error(db.message());
  Stored v;
  v.type = sqlite3_column_int(s.get(), 0);
  const void* p = sqlite3_column_blob(s.get(), 1);
  const int n = sqlite3_column_bytes(s.get(), 1);
  // SQLite returns a null pointer for a zero-length blob; bytes then stays empty, but the value
  // still counts as found.
  if (p && n > 0) v.bytes.assign(static_cast<const char*>(p), static_cast<std::size_t>(n));
  return std::optional<Stored>(std::move(v));
}

Outcome RegistryStore::write(std::int64_t root, std::string_view subkey, std::string_view name, int type,
                             std::string_view bytes) const {
  const std::filesystem::path file(path_);
  std::error_code ec;
  // Asked before the database is opened, since opening creates the file. Permissions are set only
  // on a new file, so later changes to them are kept.
  const bool existed = std::filesystem::exists(file, ec);
  if (!existed && file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return store_error(file.parent_path().string() + ": " + ec.message());
  }
  Db db(path_, true);
  if (!db.ok()) return store_error(db.message());
  // Only the user reads what programs keep here.
  if (!existed) (void)::chmod(path_.c_str(), 0600);
  // One transaction per write, taken at once so two writers queue up
  // instead of failing half-way.
  if (!db.exec("BEGIN IMMEDIATE")) return store_error(db.message());
  auto fail = [&]() -> Outcome {
    // The message is copied first because running ROLLBACK replaces the connection's last error.
    const std::string m = db.message();
    (void)db.exec("ROLLBACK");
    return store_error(m);
  };
  if (!db.exec(kSchema)) return fail();
  {
    // The inner block finalizes the statement before COMMIT runs. On a conflict the row takes the
    // new spelling, type and data.
    Stmt s(db.get(),
           "INSERT INTO reg_values (root, subkey_fold, name_fold, subkey, name, type, data)"
           " VALUES (?, ?, ?, ?, ?, ?, ?)"
           " ON CONFLICT (root, subkey_fold, name_fold) DO UPDATE SET"
           " subkey = excluded.subkey, name = excluded.name, type = excluded.type, data = excluded.data");
    if (!s.ok()) return fail();
    sqlite3_bind_int64(s.get(), 1, root);
    s.text(2, fold(subkey));
    s.text(3, fold(name));
    s.text(4, utf8(subkey));
    s.text(5, utf8(name));
    sqlite3_bind_int(s.get(), 6, type);
    s.blob(7, bytes);
    if (sqlite3_step(s.get()) != SQLITE_DONE) return fail();
  }
  if (!db.exec("COMMIT")) return fail();
  return Outcome::success();
}

// For "HKEY_CURRENT_USER\Software\App\Path" the rest is "Software\App\Path", and its last
// backslash, at 12, gives sub-key "Software\App" and value name "Path". A trailing backslash gives
// an empty value name. On failure the user is told and the outputs are left untouched.
bool SplitKey(std::string_view full_key, std::int64_t& root, std::string& subkey, std::string& value_name) {
  const std::string key = vt::alltrim(full_key);
  const std::string up = vt::upper(key);
  for (const Root& r : kRoots) {
    const std::string prefix = r.prefix;
    if (up.compare(0, prefix.size(), prefix) != 0) continue;
    // Matching is done on the upper-cased copy but cutting on the original, to keep the caller's
    // spelling; this relies on upper() preserving length.
    const std::string rest = key.substr(prefix.size());
    const std::size_t last = rest.rfind('\\');
    // The root's own values are out of reach: a key names a sub-key.
    if (last == std::string::npos || last == 0) break;
    root = r.handle;
    subkey = rest.substr(0, last);
    value_name = rest.substr(last + 1);
    return true;
  }
  qo_errmw(Value(kInvalidRegistryKey));
  return false;
}

// Text before a NUL is kept as it is, trailing blanks included; only text without a NUL is
// right-trimmed.
std::string QoTrimEOS(std::string_view s) {
  const std::size_t nul = s.find('\0');
  if (nul != std::string_view::npos) return std::string(s.substr(0, nul));
  return vt::rtrim(s);
}

int QueryValueExString(const RegKey& key, std::string_view value_name, std::string& out) {
  auto r = RegistryStore().read(key.root, key.subkey, value_name);
  if (!r.ok()) return kErrStore;
  if (!r.value()) return kNotFound;
  const RegistryStore::Stored& v = *r.value();
  // Binary data counts as found but is not copied, so out keeps what the caller had in it.
  if (v.type == kRegBinary) return 0;
  const std::size_t nul = v.bytes.find('\0');
  out = nul == std::string::npos ? v.bytes : v.bytes.substr(0, nul);
  return 0;
}

std::string ReadRegKey(std::string_view full_key) {
  RegKey key;
  std::string name;
  if (!SplitKey(full_key, key.root, key.subkey, name)) return {};
  std::string value;
  if (QueryValueExString(key, name, value) != 0) return {};
  return value;
}

// ReadRegKey already cuts at the first NUL, so what is left for QoTrimEOS here is the right trim.
std::string QoGetReg(std::string_view full_key) { return QoTrimEOS(ReadRegKey(full_key)); }

// Returns 1 on success and 0 on failure, the reverse of QueryValueExString, where 0 means success.
// The value is stored without an added terminator.
int WriteRegKey(std::string_view full_key, std::string_view value) {
  std::int64_t root = 0;
  std::string subkey, name;
  if (!SplitKey(full_key, root, subkey, name)) return 0;
  Outcome o = RegistryStore().write(root, subkey, name, kRegSz, value);
  if (!o) {
    qo_errmw(Value(o.error().message));
    return 0;
  }
  return 1;
}

int QoSetReg(std::string_view full_key, std::string_view value) { return WriteRegKey(full_key, vt::rtrim(value)); }

}  // namespace vt::forms

// Registry values by full key path, as generated programs read and write
// them ("HKEY_CURRENT_USER\Software\Veltrana\Ultimo usuario"), kept in a
// store of ours: an SQLite file under the user's configuration folder
// ($XDG_CONFIG_HOME/veltrana/registry.db, else ~/.config/veltrana/...),
// one row per root, sub-key and value name with the value's type and bytes.
// Every write is one transaction, so a write is whole or not at all and two
// programs may read and write at once (a busy store is waited for).
//
// Keys and value names compare without regard to letter case, as the
// registry does.  A full key is the root ("HKEY_CLASSES_ROOT\",
// "HKEY_CURRENT_USER\", "HKEY_LOCAL_MACHINE\", "HKEY_USERS\"), the sub-key
// and, after the last backslash, the value name ("" for the key's default
// value: a key ending in a backslash).  A key without a sub-key, or with an
// unknown root, is refused with the message "QOGetReg - Invalid registry
// key" and nothing is read or written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vt/status.h"

namespace vt::forms {

// The registry's root handles.
inline constexpr std::int64_t kHKeyClassesRoot = -2147483648LL;  // 0x80000000
inline constexpr std::int64_t kHKeyCurrentUser = -2147483647LL;  // 0x80000001
inline constexpr std::int64_t kHKeyLocalMachine = -2147483646LL;
inline constexpr std::int64_t kHKeyUsers = -2147483645LL;

// Value types of the registry.
inline constexpr int kRegSz = 1;      // text
inline constexpr int kRegBinary = 3;  // raw bytes

inline constexpr const char* kInvalidRegistryKey = "QOGetReg - Invalid registry key";

// Splits a full key into root handle, sub-key and value name.  False, with
// the message box shown, for an invalid key or an unknown root.
[[nodiscard]] bool SplitKey(std::string_view full_key, std::int64_t& root, std::string& subkey,
                            std::string& value_name);

// The value as text, cut at its first NUL (QoTrimEOS); "" when the key is
// invalid, the value is missing or is raw bytes.  Values are read whole,
// whatever their length.
std::string QoGetReg(std::string_view full_key);
// Writes the value (trailing blanks cut) as text.  1 when written, 0 when
// the key is invalid or the store refused (the reason shown).
[[nodiscard]] int QoSetReg(std::string_view full_key, std::string_view value);

// The value read through SplitKey, or "".
std::string ReadRegKey(std::string_view full_key);
// 1 when written, 0 when not.
[[nodiscard]] int WriteRegKey(std::string_view full_key, std::string_view value);
// Text up to its first NUL; without a NUL, the text without trailing blanks.
std::string QoTrimEOS(std::string_view s);

// An open key of the store (RegOpenKey): root and sub-key.
struct RegKey {
  std::int64_t root = 0;
  std::string subkey;
};
// RegQueryValueEx for text: 0 with `out` set; 0 with `out` left alone for
// a raw-bytes value; 2 (not found) when there is no such value; another
// code when the store could not be read.
[[nodiscard]] int QueryValueExString(const RegKey& key, std::string_view value_name, std::string& out);

// The store itself.
class RegistryStore {
 public:
  struct Stored {
    int type = kRegSz;
    std::string bytes;
  };
  // The file of the current user (see above).
  static std::string default_path();
  explicit RegistryStore(std::string path = default_path()) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

  // nullopt when there is no such value.
  [[nodiscard]] Result<std::optional<Stored>> read(std::int64_t root, std::string_view subkey,
                                                   std::string_view name) const;
  // Creates the key when missing and writes the value, in one transaction.
  [[nodiscard]] Outcome write(std::int64_t root, std::string_view subkey, std::string_view name, int type,
                              std::string_view bytes) const;

 private:
  std::string path_;
};

}  // namespace vt::forms

/*
 * Maps stored drive paths of the form X:\dir\file to real files. The drive letter picks a folder
 * from the settings, the rest is walked below it part by part, and each part may differ in letter
 * case from the name on disk.
 */
#include "vt/components/legacypaths.h"

#include <filesystem>
#include <vector>

#include "vt/latin1.h"
#include "vt/settings.h"

namespace vt {
namespace fs = std::filesystem;

Result<std::string> drive_folder(char letter) {
  if (!is_alpha(letter) || static_cast<unsigned char>(letter) > 127)
    return Error{1, std::string("not a drive letter: ") + letter};
  const std::string key = std::string("legacy.drive.") + lower(letter);
  auto v = settings().get(key);
  if (!v || v->empty())
    return Error{2, "the drive " + std::string(1, upper(letter)) + ": has no folder (setting " + key + ")"};
  return *v;
}

std::string legacy_folder() { return settings().get_or("legacy.folder", "."); }

std::optional<std::string> find_nocase(const std::string& folder, std::string_view relative, bool confined) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : relative) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  if (parts.empty()) return std::nullopt;
  fs::path at = folder.empty() ? fs::path(".") : fs::path(folder);
  std::error_code ec;
  for (const auto& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      // A confined search refuses to climb, so ".." cannot lead above the starting folder.
      if (confined) return std::nullopt;
      at /= part;
      continue;
    }
    // An exact name wins; only then is the folder listed for one that differs in case.
    if (fs::exists(at / part, ec)) {
      at /= part;
      continue;
    }
    std::optional<fs::path> found;
    for (const auto& e : fs::directory_iterator(at, ec)) {
      if (iequals(e.path().filename().string(), part)) {
        found = e.path();
        break;
      }
    }
    if (!found) return std::nullopt;
    at = *found;
  }
  return at.string();
}

std::optional<std::string> legacy_file(std::string_view stored, std::string* shown) {
  // Filled first, so the caller has a name to show even when the drive has no folder.
  if (shown) *shown = std::string(stored);
  if (stored.size() < 2 || stored[1] != ':') return std::nullopt;
  auto folder = drive_folder(stored[0]);
  if (!folder) return std::nullopt;
  std::string rest(stored.substr(2));
  for (char& c : rest)
    if (c == '\\') c = '/';
  // With C: set to /data, "C:\a\b.txt" is shown as /data/a/b.txt.
  if (shown) *shown = (fs::path(*folder) / fs::path(rest).relative_path()).string();
  return find_nocase(*folder, rest);
}

}  // namespace vt

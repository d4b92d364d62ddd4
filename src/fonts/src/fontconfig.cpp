/*
 * Finds out which installed font family really answers to a name. The alias file is loaded into
 * fontconfig's current configuration first, since matching depends on it; then the name is matched
 * and the result checked against the families that strongly stand for it. One mutex guards the
 * load state, the cache of answers and the fontconfig calls made here.
 */
#include "vt/fonts/fontconfig.h"

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/settings.h"

namespace vt::fonts {
namespace {

std::filesystem::path program_folder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// Not recursive: resolve_family must call load_font_aliases before it takes this lock, or it would
// deadlock on itself.
std::mutex g_mu;

bool same_family(const FcChar8* a, std::string_view b) { return a && iequals(reinterpret_cast<const char*>(a), b); }

}  // namespace

bool load_font_aliases() {
  std::lock_guard<std::mutex> lock(g_mu);
  // -1 is not tried yet, 0 failed, 1 loaded. A failure is kept too, so later calls return false
  // without searching again.
  static int loaded = -1;
  if (loaded >= 0) return loaded == 1;
  std::vector<std::filesystem::path> candidates;
  if (auto s = settings().get("ui.fontconfig")) candidates.emplace_back(*s);
  const auto here = program_folder();
  if (!here.empty()) {
    candidates.push_back(here / "../share/veltrana/fontconfig/60-veltrana-fonts.conf");
    candidates.push_back(here / "60-veltrana-fonts.conf");
  }
  candidates.emplace_back(VT_FONTCONFIG_INSTALLED);
  candidates.emplace_back(VT_FONTCONFIG_SOURCE);
  loaded = 0;
  // The first file that loads wins, the setting's before the others. Missing files are skipped
  // silently; one that exists but fails is logged and the next is tried.
  for (const auto& p : candidates) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) continue;
    FcConfig* config = FcConfigGetCurrent();
    if (config && FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(p.c_str()), FcTrue)) {
      loaded = 1;
      return true;
    }
    log::warn("fonts: the aliases in " + p.string() + " could not be loaded");
  }
  log::warn("fonts: no font alias file found; \"MS Sans Serif\" falls back to the default sans-serif font");
  return false;
}

std::optional<std::string> resolve_family(std::string_view family_in) {
  const std::string family = alltrim(family_in);
  if (family.empty()) return std::nullopt;
  load_font_aliases();
  std::lock_guard<std::mutex> lock(g_mu);
  static std::map<std::string, std::optional<std::string>> cache;
  // "Courier New" and "COURIER NEW" share one entry. Failed lookups are cached as well, so a font
  // installed later goes unnoticed until the process restarts.
  const std::string key = lower(family);
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  std::optional<std::string> answer;
  FcConfig* config = FcConfigGetCurrent();
  FcPattern* pattern = FcPatternCreate();
  const std::string utf8 = latin1_to_utf8(family);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
  // Both substitutions must come before FcFontMatch, which expects a completed pattern.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  // The families that stand for the name: the name and what strong bindings
  // added (weak ones are the generic fall-backs).
  std::vector<std::string> strong;
  FcValue v;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, i, &v, &binding) == FcResultMatch; ++i) {
    if (v.type == FcTypeString && binding == FcValueBindingStrong) {
      strong.emplace_back(reinterpret_cast<const char*>(v.u.s));
    }
  }
  FcResult result = FcResultNoMatch;
  // FcFontMatch returns the nearest font even when it is unrelated, so a match alone does not
  // prove that the name is installed.
  FcPattern* match = FcFontMatch(config, pattern, &result);
  if (match) {
    FcChar8* got = nullptr;
    // A font can carry several family names; the first one found in the strong list is the answer,
    // and none leaves nullopt.
    for (int i = 0; !answer && FcPatternGetString(match, FC_FAMILY, i, &got) == FcResultMatch; ++i) {
      for (const auto& s : strong) {
        if (same_family(got, s)) {
          answer = utf8_to_latin1_lossy(reinterpret_cast<const char*>(got));
          break;
        }
      }
    }
    // The family text belongs to the match, so it had to be copied into the answer before this.
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  cache.emplace(key, answer);
  return answer;
}

}  // namespace vt::fonts

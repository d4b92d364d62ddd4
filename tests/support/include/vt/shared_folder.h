// Test support: files that live beside the project in ../shared (the tax
// authority's schemas and the like), read there and never copied into the
// tree.
//
// A test that needs one starts with
//
//   VT_REQUIRE_SHARED("schemas/cfe/CFEType.xsd");
//
// When the file is missing the test is skipped with the reason, except
// under continuous integration (the environment variable CI is "true" or
// "1"), where a missing file is a failure: there the folder must be there.
// VT_SHARED_DIR names another folder to use instead of ../shared.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace vt::testsupport {

// Whether the tests run under continuous integration.
inline bool under_ci() {
  const char* ci = std::getenv("CI");
  if (!ci) return false;
  const std::string v = ci;
  return v == "true" || v == "TRUE" || v == "True" || v == "1" || v == "yes";
}

// The shared folder: VT_SHARED_DIR, else ../shared from the project's root.
inline std::string shared_dir() {
  const char* e = std::getenv("VT_SHARED_DIR");
  if (e && *e) return e;
  return std::string(VT_TESTSUPPORT_PROJECT_DIR) + "/../shared";
}

// The full path of `relative` inside the shared folder.
inline std::string shared_path(std::string_view relative) { return shared_dir() + "/" + std::string(relative); }

inline bool path_exists(const std::string& path) {
  struct stat sb {};
  return ::stat(path.c_str(), &sb) == 0;
}

// Whether `path` (a file of the shared folder) is there.  When it is not,
// and the tests run under continuous integration, the current test fails
// with `what`; elsewhere the caller decides (skip, or leave out one check).
inline bool shared_present_or_fail(const std::string& path, std::string_view what = "") {
  if (path_exists(path)) return true;
  if (under_ci()) {
    ADD_FAILURE() << (what.empty() ? std::string("a file of the shared folder") : std::string(what))
                  << " is missing: " << path << " (CI is set: the shared folder must be there)";
  }
  return false;
}

}  // namespace vt::testsupport

// Skips the test when a file of the shared folder is missing; fails it
// under continuous integration.  `path` is absolute, or relative to the
// shared folder.
#define VT_REQUIRE_SHARED(path)                                                                                    \
  do {                                                                                                             \
    const std::string vt_shared_path_ =                                                                            \
        std::string_view(path).substr(0, 1) == "/" ? std::string(path) : ::vt::testsupport::shared_path(path);     \
    if (!::vt::testsupport::path_exists(vt_shared_path_)) {                                                        \
      if (::vt::testsupport::under_ci()) FAIL() << vt_shared_path_ << " is missing (CI is set: it must be there)"; \
      GTEST_SKIP() << vt_shared_path_ << " is missing (it lives beside the project, in ../shared)";                \
    }                                                                                                              \
  } while (0)

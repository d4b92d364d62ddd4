// The test helper for files of the shared folder: skipped when missing,
// a failure under continuous integration.
#include "vt/shared_folder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for a scope and puts the old value back.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvScope() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SharedFolder, CiValuesAndTheFolderOverride) {
  for (auto [value, ci] : {std::pair<const char*, bool>{nullptr, false},
                           {"", false},
                           {"false", false},
                           {"0", false},
                           {"true", true},
                           {"1", true}}) {
    EnvScope e("CI", value);
    EXPECT_EQ(vt::testsupport::under_ci(), ci) << (value ? value : "(unset)");
  }
  EnvScope dir("VT_SHARED_DIR", "/nonexistent-shared");
  EXPECT_EQ(vt::testsupport::shared_path("schemas/x.xsd"), "/nonexistent-shared/schemas/x.xsd");
}

TEST(SharedFolder, MissingFileFailsUnderCiOnly) {
  const std::string missing = "/nonexistent-shared/none.xsd";
  {
    EnvScope e("CI", nullptr);
    EXPECT_FALSE(vt::testsupport::shared_present_or_fail(missing));
  }
  {
    EnvScope e("CI", "true");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(vt::testsupport::shared_present_or_fail(missing, "the schemas")),
                            "the schemas is missing");
  }
  EnvScope e("CI", "true");
  EXPECT_TRUE(vt::testsupport::shared_present_or_fail("/"));
}

// The macro as a test body uses it: a skip outside CI, a fatal failure inside.
void require_missing() { VT_REQUIRE_SHARED("/nonexistent-shared/none.xsd"); }

TEST(SharedFolder, RequireFailsUnderCi) {
  EnvScope e("CI", "true");
  EXPECT_FATAL_FAILURE(require_missing(), "CI is set");
}

TEST(SharedFolder, RequireSkipsElsewhere) {
  EnvScope e("CI", nullptr);
  require_missing();
  EXPECT_TRUE(IsSkipped());
}

}  // namespace

// Helpers of the catalogue tests: the tax authority's schemas (read where
// the workplace keeps them, never copied), validation with xmllint, and
// filling members by path.
#pragma once

#include <string>

#include "vt/sdt/xsdt.h"
#include "vt/shared_folder.h"

namespace cfetest {

// The folder of the authority's schemas (VT_CFE_SCHEMAS or the shared folder).
std::string schema_dir();
// A file every copy of the schemas holds.
std::string schema_marker();
bool have_schemas();
bool have_xmllint();

// Validates UTF-8 bytes against a schema file of schema_dir(); "" when
// valid, else what xmllint said.
std::string validate(const std::string& utf8, const std::string& xsd);

// The documents are signed on their finished text by the signing library;
// schema validation needs a ds:Signature of the right shape, whose values
// it does not check.  This inserts one before every occurrence of `before`.
std::string with_signature(std::string latin1, const std::string& before);

// Sets "a.b.c" (a, b nested objects); fails the test when the path is wrong.
void put(vt::sdt::xsdt& o, const std::string& path, vt::Value v);
vt::sdt::xsdt& at(vt::sdt::xsdt& o, const std::string& path);
vt::sdt::SdtRef item(const char* cls);

std::string temp_file(const std::string& name, const std::string& bytes);

}  // namespace cfetest

// The schemas (skipped when missing, failed under CI) and xmllint.
#define REQUIRE_SCHEMAS()                                                                     \
  do {                                                                                        \
    VT_REQUIRE_SHARED(cfetest::schema_marker());                                              \
    if (!cfetest::have_xmllint()) GTEST_SKIP() << "xmllint is not installed (libxml2-utils)"; \
  } while (0)

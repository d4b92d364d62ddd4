// The dialect layer's reading of SQL text (quotes, comments, clauses):
// never a crash, the text of kinds without adaptations unchanged, and an
// adapted text adapted again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vt/data/dialect.h"
#include "vt/data/qodata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string sql(reinterpret_cast<const char*>(data), size);
  (void)vt::data::parse_lock_mode(sql);
  const vt::data::LockMode nowait{false, -1};
  if (vt::data::adapt_sql(sql, vt::kDbmsInformix, nowait) != sql) __builtin_trap();
  for (int kind : {vt::kDbmsPostgreSQL, vt::kDbmsMySQL, vt::kDbmsSQLite}) {
    const std::string once = vt::data::adapt_sql(sql, kind, nowait);
    if (vt::data::adapt_sql(once, kind, nowait) != once) __builtin_trap();
  }
  return 0;
}

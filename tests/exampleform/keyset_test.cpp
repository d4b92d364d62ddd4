// The grids' key-range reader and the document form's statements on every
// driver (SQLite, PostgreSQL, MariaDB): rows come in the order asked, ties
// and null dates included, a page of rows per query, after the last row
// read and never again; the lines' statements stay inside the unit of work
// until it is committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cdocform.h"
#include "demo.h"
#include "keyset.h"
#include "vt/context.h"
#include "vt/data/qodata.h"
#include "vt/testdb.h"

namespace vt::example {
namespace {

class Keyset : public testdb::DbTest {
 protected:
  void SetUp() override {
    testdb::DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn_ = connect();
    rt().hconn_default = conn_;
    ASSERT_TRUE(demo::create_schema(conn_, false).ok());
    // 23 documents: creditors 1..3, numbers 1..23, types FAC/ND; a few
    // without a date and several sharing one.
    std::string values;
    for (int i = 1; i <= 23; ++i) {
      const std::string date = i % 5 == 0 ? "NULL" : "'2020-01-0" + std::to_string(1 + i % 4) + "'";
      values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(1 + i % 3) + ", " + std::to_string(i) +
                ", '" + (i % 2 ? "FAC" : "ND") + "', " + std::to_string(i % 4) + ", " + date + ")";
    }
    ASSERT_EQ(
        exec(conn_, "INSERT INTO CDOCUM (Nro_acreed, CDocuNro, CDocuTip, CDocuStatu, CDocuFchEm) VALUES " + values), 0)
        << last_error(conn_);
    ASSERT_EQ(QO_DB_ConnCommit(conn_), 0);
  }
  KeysetReader reader(int page) {
    return KeysetReader("PTESTKS", "PKS", "CDOCUM",
                        {{"Nro_acreed", ColKind::Long, 0, false},
                         {"CDocuNro", ColKind::Long, 0, false},
                         {"CDocuTip", ColKind::Text, 7, false},
                         {"CDocuStatu", ColKind::Int, 0, false},
                         {"CDocuFchEm", ColKind::Date, 0, true}},
                        {0, 1, 2}, page);
  }
  static std::vector<std::vector<Value>> all(KeysetReader& r) {
    std::vector<std::vector<Value>> out;
    std::vector<Value> row;
    bool ok = true;
    while (r.next(row, ok)) out.push_back(row);
    EXPECT_TRUE(ok);
    return out;
  }
  Handle16 conn_ = kNoHandle;
};

TEST_P(Keyset, RowsComeInTheOrderAskedAPageAtATime) {
  struct Row {
    const char* what;
    int sort;
    bool desc;
  } rows[] = {{"the key", -1, false},
              {"the key, descending", -1, true},
              {"the status, with ties", 3, false},
              {"the date, nulls and ties", 4, false},
              {"the date, descending", 4, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    KeysetReader k = reader(4);
    k.set_order(r.sort, r.desc);
    const auto got = all(k);
    ASSERT_EQ(got.size(), 23u);
    EXPECT_EQ(k.queries(), 6);  // 4 + 4 + 4 + 4 + 4 + 3: the last short page ends it
    // Every document once, in the order: the sort column, then the key.
    auto key_of = [&](const std::vector<Value>& v) {
      std::string s;
      if (r.sort == 3) s += std::to_string(static_cast<int>(v[3].number())) + "|";
      if (r.sort == 4) s += (v[4].date().empty() ? std::string("0000") : std::to_string(v[4].date().day())) + "|";
      char buf[64];
      std::snprintf(buf, sizeof buf, "%03d|%03d|%s", static_cast<int>(v[0].number()), static_cast<int>(v[1].number()),
                    v[2].text().c_str());
      return s + buf;
    };
    std::vector<std::string> keys;
    for (const auto& v : got) keys.push_back(key_of(v));
    std::vector<std::string> want = keys;
    std::sort(want.begin(), want.end());
    if (r.desc) std::reverse(want.begin(), want.end());
    EXPECT_EQ(keys, want);
    EXPECT_EQ(std::adjacent_find(want.begin(), want.end()), want.end());
  }
}

TEST_P(Keyset, AFilterWithItsParameters) {
  KeysetReader k = reader(2);
  k.set_filter("Nro_acreed = ? AND CDocuTip = ?", {{ColKind::Long, Value(2)}, {ColKind::Text, Value("FAC")}});
  const auto got = all(k);
  // Creditor 2: numbers 1, 4, 7, ... ; of those the odd ones are FAC.
  std::vector<int> numbers;
  for (const auto& v : got) numbers.push_back(static_cast<int>(v[1].number()));
  EXPECT_EQ(numbers, (std::vector<int>{1, 7, 13, 19}));
  k.rewind();
  EXPECT_EQ(all(k).size(), 4u);
}

TEST_P(Keyset, LinesStayInTheUnitOfWorkUntilItIsCommitted) {
  CDoculStore lines;
  const DocumentKey key{"FAC", 1, 2};
  auto count = [&] {
    KeysetReader& r = lines.reader();
    r.set_filter("CDocuTip = ? AND CDocuNro = ? AND Nro_acreed = ?",
                 {{ColKind::Text, Value(key.tip)}, {ColKind::Long, Value(1)}, {ColKind::Long, Value(2)}});
    std::vector<Value> row;
    bool ok = true;
    int n = 0;
    while (r.next(row, ok)) ++n;
    return n;
  };
  ASSERT_TRUE(lines.insert(key, 1, Date::ymd(2021, 3, 4)));
  ASSERT_TRUE(lines.insert(key, 2, Date()));
  EXPECT_EQ(count(), 2);
  rollback_work();
  EXPECT_EQ(count(), 0);
  ASSERT_TRUE(lines.insert(key, 1, Date::ymd(2021, 3, 4)));
  ASSERT_TRUE(lines.update(key, 1, 5, Date::ymd(2021, 3, 5)));
  ASSERT_TRUE(commit_work());
  ASSERT_TRUE(lines.remove(key, 5));
  rollback_work();
  EXPECT_EQ(count(), 1);
  KeysetReader& r = lines.reader();
  r.rewind();
  std::vector<Value> row;
  bool ok = true;
  ASSERT_TRUE(r.next(row, ok));
  EXPECT_EQ(row[0], Value(5));
  EXPECT_EQ(row[1], Value(Date::ymd(2021, 3, 5)));
}

VT_TESTDB_INSTANTIATE(Keyset);

}  // namespace
}  // namespace vt::example

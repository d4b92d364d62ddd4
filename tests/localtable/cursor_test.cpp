#include <gtest/gtest.h>

#include "print.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "vt/lifecycle.h"
#include "vt/localtable/table.h"
#include "vt/tempdir.h"

namespace vt::lt {
namespace {

Structure people() { return {*make_field("NAME", 'C', 8), *make_field("AGE", 'N', 3), *make_field("BORN", 'D')}; }

// Appends (name, age) rows and answers the cursor.
Cursor* fill(Session& s, const std::vector<std::pair<std::string, int>>& rows, const char* alias = "people") {
  auto c = s.create(alias, people());
  EXPECT_TRUE(c) << c.error().message;
  for (const auto& [n, a] : rows)
    EXPECT_TRUE((*c)->append({Value(n), Value(a), Value(Date::ymd(2000, 1, a % 28 + 1))}));
  return *c;
}

// The names in the cursor's order, walked with go_top/skip (and checks eof).
std::string walk(Cursor& c) {
  std::string r;
  EXPECT_TRUE(c.go_top());
  while (!c.eof()) {
    r += (r.empty() ? "" : ",") + std::string(c.value(0).text().substr(0, c.value(0).text().find(' ')));
    EXPECT_TRUE(c.skip());
  }
  return r;
}

std::string walk_back(Cursor& c) {
  std::string r;
  EXPECT_TRUE(c.go_bottom());
  while (!c.bof()) {
    r += (r.empty() ? "" : ",") + std::string(c.value(0).text().substr(0, c.value(0).text().find(' ')));
    EXPECT_TRUE(c.skip(-1));
  }
  return r;
}

TEST(Cursor, PointerEndsAndRecordNumbersFollowTheRunTime) {
  Session s(StorageKind::Memory);
  auto c = s.create("t", people());
  ASSERT_TRUE(c);
  Cursor& t = **c;
  EXPECT_TRUE(t.eof());
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.recno(), 1);                   // reccount() + 1
  EXPECT_EQ(t.value(0), Value("        "));  // blank values at end of file
  EXPECT_FALSE(t.replace("NAME", Value("x")));
  for (const char* n : {"ana", "bea", "cai"}) ASSERT_TRUE(t.append({Value(n), Value(1)}));
  EXPECT_EQ(t.recno(), 3);  // the appended record is current
  EXPECT_EQ(t.value(0), Value("cai     "));
  ASSERT_TRUE(t.go_top());
  EXPECT_EQ(t.recno(), 1);
  ASSERT_TRUE(t.skip(2));
  EXPECT_EQ(t.recno(), 3);
  ASSERT_TRUE(t.skip());
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.recno(), 4);
  EXPECT_FALSE(t.skip());   // past end of file is an error
  ASSERT_TRUE(t.skip(-1));  // from end of file to the last record
  EXPECT_EQ(t.recno(), 3);
  ASSERT_TRUE(t.go_top());
  ASSERT_TRUE(t.skip(-1));  // before the first: bof, still on the first
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.recno(), 1);
  EXPECT_FALSE(t.skip(-1));
  ASSERT_TRUE(t.go(2));
  EXPECT_EQ(t.value(0), Value("bea     "));
  EXPECT_FALSE(t.go(9));
  EXPECT_EQ(t.recno(), 2);  // unchanged
  EXPECT_EQ(walk_back(t), "cai,bea,ana");
}

TEST(Cursor, PeekReadsARecordWithoutMovingThePointer) {
  Session s(StorageKind::Memory);
  Cursor* c = fill(s, {{"ana", 30}, {"bob", 40}, {"cid", 50}});
  ASSERT_TRUE(c->go(1));
  ASSERT_TRUE(c->go(2));
  ASSERT_TRUE(c->delete_record());
  std::vector<Value> row;
  bool deleted = false;
  auto r = c->peek(2, row, &deleted);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(row.at(1), Value(40));
  ASSERT_TRUE(c->peek(3, row, &deleted));
  EXPECT_EQ(row.at(0), Value("cid     "));
  EXPECT_FALSE(deleted);
  EXPECT_EQ(c->recno(), 2);  // still where it was
  for (std::int64_t outside : {0, 4, -1}) {
    auto o = c->peek(outside, row);
    ASSERT_TRUE(o);
    EXPECT_FALSE(*o);
  }
}

// add_record stores what append stores, with and without index tags, and
// refuses what append refuses, without moving the pointer.
TEST(Cursor, AddRecordStoresWhatAppendStoresWithoutMoving) {
  const Structure st = {*make_field("NAME", 'C', 6),
                        *make_field("AMOUNT", 'N', 8, 2),
                        *make_field("DAY", 'D'),
                        *make_field("AT", 'T'),
                        *make_field("OK", 'L'),
                        *make_field("NOTE", 'M'),
                        *make_field("OPT", 'C', 4, 0, true)};
  const DateTime noon = DateTime::of(Date::ymd(2024, 2, 29), 12, 0, 0);
  const std::vector<std::vector<Value>> rows = {
      {Value("ana"), Value(12.345), Value(Date::ymd(2024, 1, 2)), Value(noon), Value(true), Value("memo  "), Value()},
      {Value("a text too long  "), Value(-0.005), Value(noon), Value(Date::ymd(2024, 3, 1)), Value(false),
       Value(std::string()), Value("x")},
      {Value("  lead"), Value(99999.994)},  // the rest blank
      {},
      // Numbers at the edges of the width, rounded to the decimals first.
      {Value("neg"), Value(-9999.994)},
      {Value("tiny"), Value(0.004)},
      {Value("half"), Value(2.675)},
      {Value("negz"), Value(-0.0)},
  };
  struct Refused {
    std::vector<Value> values;
    int code;
  };
  const std::vector<Refused> refused = {
      {{Value(1)}, kErrTypeMismatch},
      {{Value("b"), Value("12")}, kErrTypeMismatch},
      {{Value("b"), Value(1e6)}, kErrOverflow},
      {{Value("b"), Value(99999.995)}, kErrOverflow},  // rounds up to 100000.00, a place too many
      {{Value("b"), Value(-99999.99)}, kErrOverflow},  // the sign takes the place
      {{Value("b"), Value(std::numeric_limits<double>::infinity())}, kErrOverflow},
      {{Value("b"), Value(std::nan(""))}, kErrOverflow},
      {{Value("b"), Value(1), Value(1)}, kErrTypeMismatch},
      {{Value()}, kErrNullRefused},
      {std::vector<Value>(8, Value("x")), kErrTypeMismatch},
  };
  for (const bool tagged : {false, true}) {
    SCOPED_TRACE(tagged ? "with a tag" : "without tags");
    Session s(StorageKind::Memory);
    Cursor& a = **s.create("a", st);
    Cursor& b = **s.create("b", st);
    if (tagged) {
      ASSERT_TRUE(a.index_on("BYNAME", "NAME"));
      ASSERT_TRUE(b.index_on("BYNAME", "NAME"));
    }
    for (const auto& r : rows) {
      ASSERT_TRUE(a.append(r));
      ASSERT_TRUE(b.add_record(r));
    }
    for (const auto& r : refused) {
      auto o = b.add_record(r.values);
      ASSERT_FALSE(o);
      EXPECT_EQ(o.error().code, r.code);
      EXPECT_EQ(o.error().code, a.append(r.values).error().code);
    }
    EXPECT_TRUE(b.eof());  // never moved
    ASSERT_EQ(b.reccount(), a.reccount());
    std::vector<Value> want, got;
    for (std::int64_t n = 1; n <= a.reccount(); ++n) {
      ASSERT_TRUE(a.peek(n, want));
      ASSERT_TRUE(b.peek(n, got));
      EXPECT_EQ(got, want) << "record " << n;
    }
    EXPECT_EQ(walk(b), walk(a));  // the tag's keys too
  }
}

// The statement add_record keeps between calls follows the table's
// structure: a field added, a tag built and dropped.
TEST(Cursor, AddRecordFollowsStructureChanges) {
  Session s(StorageKind::Memory);
  Cursor& t = **s.create("t", people());
  ASSERT_TRUE(t.add_record({Value("ana"), Value(1)}));
  ASSERT_TRUE(t.add_field(*make_field("EXTRA", 'N', 5, 1)));
  ASSERT_TRUE(t.add_record({Value("bea"), Value(2), Value(Date()), Value(2.5)}));
  ASSERT_TRUE(t.index_on("BYNAME", "NAME"));
  ASSERT_TRUE(t.add_record({Value("cai"), Value(3), Value(Date()), Value(3.5)}));
  ASSERT_TRUE(t.delete_tag("BYNAME"));
  ASSERT_TRUE(t.add_record({Value("dan"), Value(4), Value(Date()), Value(4.5)}));
  ASSERT_TRUE(t.add_field(*make_field("NOTE", 'C', 3)));
  ASSERT_TRUE(t.add_record({Value("eva"), Value(5), Value(Date()), Value(5.5), Value("abcd")}));
  const std::vector<std::pair<double, std::string>> want = {
      {0, "   "}, {2.5, "   "}, {3.5, "   "}, {4.5, "   "}, {5.5, "abc"}};
  ASSERT_EQ(t.reccount(), 5);
  std::vector<Value> row;
  for (std::size_t n = 0; n < want.size(); ++n) {
    ASSERT_TRUE(t.peek(static_cast<std::int64_t>(n) + 1, row));
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(row[1], Value(double(n + 1)));
    EXPECT_EQ(row[3], Value(want[n].first)) << "record " << n + 1;
    EXPECT_EQ(row[4], Value(want[n].second)) << "record " << n + 1;
  }
}

TEST(Cursor, ReplaceValidatesAndKeepsTheRecordCurrent) {
  Session s(StorageKind::Memory);
  Cursor& t = *fill(s, {{"ana", 30}});
  EXPECT_TRUE(t.replace("age", Value(31)));
  EXPECT_EQ(t.value("AGE").value(), Value(31.0));
  auto r = t.replace("AGE", Value(1000));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, kErrOverflow);
  EXPECT_EQ(t.value("AGE").value(), Value(31.0));  // nothing lost
  EXPECT_EQ(t.replace("NOPE", Value(1)).error().code, kErrNoField);
  EXPECT_FALSE(t.value("NOPE"));
  ASSERT_TRUE(t.go_top());
  EXPECT_EQ(t.value(1), Value(31.0));  // stored, not only cached
}

TEST(Cursor, DeletedRecordsAreSkippedOnlyWhileHidden) {
  Session s(StorageKind::Memory);
  Cursor& t = *fill(s, {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
  ASSERT_TRUE(t.go(1));
  ASSERT_TRUE(t.delete_record());
  ASSERT_TRUE(t.go(3));
  ASSERT_TRUE(t.delete_record());
  EXPECT_TRUE(t.deleted());
  EXPECT_EQ(walk(t), "a,b,c,d");
  s.set_hide_deleted(true);
  EXPECT_EQ(walk(t), "b,d");
  EXPECT_EQ(walk_back(t), "d,b");
  EXPECT_EQ(t.count().value(), 2);
  EXPECT_EQ(t.reccount(), 4);  // deleted records still count
  ASSERT_TRUE(t.go(3));        // GO reaches a deleted record
  EXPECT_TRUE(t.deleted());
  ASSERT_TRUE(t.recall());
  EXPECT_EQ(walk(t), "b,c,d");
  std::vector<std::int64_t> seen;
  auto n = t.scan([&](const RecordView& r) {
    seen.push_back(r.recno);
    return true;
  });
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{2, 3, 4}));
}

TEST(Cursor, IndexTagsOrderSeekAndFollowReplacements) {
  Session s(StorageKind::Memory);
  Cursor& t = *fill(s, {{"Pedro", 40}, {"ana", 25}, {"Luis", 33}, {"ANABEL", 25}, {"beto", 51}});
  ASSERT_TRUE(t.index_on("byname", "UPPER(NAME)"));
  EXPECT_EQ(t.order(), "BYNAME");
  EXPECT_EQ(walk(t), "ana,ANABEL,beto,Luis,Pedro");
  EXPECT_EQ(walk_back(t), "Pedro,Luis,beto,ANABEL,ana");
  // Prefix seek (exact off) and exact seek.
  auto f = t.seek(Value("ANAB"));
  ASSERT_TRUE(f);
  EXPECT_TRUE(*f);
  EXPECT_EQ(t.value(0), Value("ANABEL  "));
  EXPECT_TRUE(t.seek(Value("ANA")).value());
  EXPECT_EQ(t.value(0), Value("ana     "));  // the first of the order
  EXPECT_FALSE(t.seek(Value("ANAB"), true).value());
  EXPECT_TRUE(t.eof());  // a miss leaves the pointer at end of file
  EXPECT_TRUE(t.seek(Value("ANABEL"), true).value());
  EXPECT_EQ(t.recno(), 4);
  // A replacement moves the record in the order; skip continues from its new place.
  ASSERT_TRUE(t.seek(Value("BETO")).value());
  ASSERT_TRUE(t.replace("NAME", Value("Aaron")));
  ASSERT_TRUE(t.skip());
  EXPECT_EQ(t.value(0), Value("ana     "));
  EXPECT_EQ(walk(t), "Aaron,ana,ANABEL,Luis,Pedro");
  // Numeric key, descending, several records on one key.
  ASSERT_TRUE(t.index_on("byage", "AGE", true));
  EXPECT_EQ(walk(t), "Aaron,Pedro,Luis,ANABEL,ana");
  ASSERT_TRUE(t.seek(Value(25)).value());
  EXPECT_EQ(t.value(0), Value("ANABEL  "));  // first of the 25s in this order
  EXPECT_FALSE(t.seek(Value(26)).value());
  EXPECT_FALSE(t.seek(Value("25")));  // wrong key type is an error, not a miss
  // Appended records get their keys.
  ASSERT_TRUE(t.append({Value("zoe"), Value(99)}));
  EXPECT_EQ(walk(t).substr(0, 3), "zoe");
  // Rebuilding a tag of the same name replaces it; natural order back.
  ASSERT_TRUE(t.index_on("byage", "-AGE", true));
  EXPECT_EQ(walk(t), "ANABEL,ana,Luis,Pedro,Aaron,zoe");
  EXPECT_EQ(t.tags().size(), 2u);
  ASSERT_TRUE(t.set_order(""));
  EXPECT_EQ(walk(t), "Pedro,ana,Luis,ANABEL,Aaron,zoe");
  EXPECT_FALSE(t.seek(Value("x")));
  ASSERT_TRUE(t.delete_tag("byname"));
  EXPECT_FALSE(t.set_order("byname"));
  EXPECT_EQ(t.index_on("bad", "NOFIELD + 1").error().code, kErrExpression);
}

TEST(Cursor, DateKeysAndZap) {
  Session s(StorageKind::Memory);
  Cursor& t = *fill(s, {{"a", 5}, {"b", 2}, {"c", 9}});
  ASSERT_TRUE(t.index_on("d", "DTOS(BORN) + NAME"));
  EXPECT_EQ(walk(t), "b,a,c");
  ASSERT_TRUE(t.index_on("born", "BORN"));
  EXPECT_TRUE(t.seek(Value(Date::ymd(2000, 1, 6))).value());
  EXPECT_EQ(t.value(0), Value("a       "));
  ASSERT_TRUE(t.zap());
  EXPECT_EQ(t.reccount(), 0);
  EXPECT_TRUE(t.eof());
  EXPECT_FALSE(t.seek(Value(Date::ymd(2000, 1, 6))).value());
  ASSERT_TRUE(t.append({Value("n"), Value(1)}));
  EXPECT_EQ(t.recno(), 1);  // numbering starts again
}

TEST(Session, WorkAreasAliasesAndTheSelectionGuard) {
  Session s(StorageKind::Memory);
  EXPECT_EQ(s.selected(), 1);
  Cursor* a = fill(s, {{"x", 1}}, "alpha");
  Cursor* b = fill(s, {{"y", 2}}, "beta");
  EXPECT_EQ(a->area(), 1);
  EXPECT_EQ(b->area(), 2);
  EXPECT_EQ(s.selected(), 2);  // create selects
  EXPECT_EQ(s.area_of("ALPHA"), 1);
  {
    SelectionGuard keep(s);
    ASSERT_EQ(s.select("alpha"), a);
    EXPECT_EQ(s.selected_cursor(), a);
    EXPECT_EQ(s.select("nothing"), nullptr);
    EXPECT_EQ(s.selected(), 1);  // unchanged by the miss
  }
  EXPECT_EQ(s.selected(), 2);
  ASSERT_TRUE(s.close("alpha"));
  EXPECT_FALSE(s.used("alpha"));
  EXPECT_EQ(s.select_free(), 1);  // the lowest free area
  // The same alias again replaces the open one.
  Cursor* b2 = fill(s, {{"z", 3}}, "beta");
  EXPECT_EQ(s.aliases(), std::vector<std::string>{"BETA"});
  EXPECT_EQ(b2->reccount(), 1);
  EXPECT_FALSE(s.create("no good", people()));
  EXPECT_FALSE(s.create("9lives", people()));
  // A table opened again shares the data, with its own pointer.
  auto again = s.open_again(b2->table(), "beta2");
  ASSERT_TRUE(again);
  ASSERT_TRUE(b2->go_top());
  ASSERT_TRUE(b2->replace("NAME", Value("shared")));
  ASSERT_TRUE((*again)->go_top());
  EXPECT_EQ((*again)->value(0), Value("shared  "));
  EXPECT_TRUE((*again)->skip());
  EXPECT_FALSE(b2->eof());
}

TEST(Session, TablesLiveInThePrivateFolderAndTheShutdownHookClosesThem) {
  auto dir = private_temp_dir();
  ASSERT_TRUE(dir);
  auto count_db = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(*dir)) n += e.path().extension() == ".db" ? 1 : 0;
    return n;
  };
  const int before = count_db();
  {
    Session s(StorageKind::TempFile);
    EXPECT_EQ(count_db(), before + 1);
    fill(s, {{"x", 1}});
  }
  EXPECT_EQ(count_db(), before);  // removed with its session
  Cursor* c = fill(session(), {{"x", 1}}, "hooked");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(session().used("hooked"));
  run_shutdown_hooks();
  EXPECT_FALSE(session().used("hooked"));
}

}  // namespace
}  // namespace vt::lt

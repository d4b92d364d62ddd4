#include <gtest/gtest.h>

#include "print.h"

#include "vt/localtable/field.h"

namespace vt::lt {
namespace {

TEST(Field, DefinitionsAreCheckedAndNormalised) {
  auto f = make_field(" cliNom ", 'c', 12);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->name, "CLINOM");
  EXPECT_EQ(f->type, 'C');
  EXPECT_EQ(make_field("d1", 'D')->width, 8);
  EXPECT_EQ(make_field("y1", 'Y')->decimals, 4);
  struct Bad {
    const char* name;
    char type;
    int width, decimals;
  } bad[] = {{"1ABC", 'C', 5, 0}, {"A B", 'C', 5, 0}, {"", 'C', 5, 0},  {"X", 'C', 0, 0}, {"X", 'C', 255, 0},
             {"X", 'N', 21, 0},   {"X", 'N', 5, 4},   {"X", 'Q', 5, 0}, {"X", 'N', 0, 0}};
  for (const auto& b : bad) {
    auto r = make_field(b.name, b.type, b.width, b.decimals);
    EXPECT_FALSE(r) << b.name << " " << b.type << b.width << "," << b.decimals;
    if (!r) {
      EXPECT_EQ(r.error().code, kErrBadStructure);
    }
  }
  EXPECT_FALSE(check_structure({*make_field("A", 'C', 1), *make_field("a", 'N', 3)}));
  EXPECT_FALSE(check_structure({}));
}

TEST(Field, ValuesAreCoercedAsTheFieldStoresThem) {
  const Field c5 = *make_field("C", 'C', 5);
  const Field n62 = *make_field("N", 'N', 6, 2);
  const Field n30 = *make_field("N0", 'N', 3);
  const Field d = *make_field("D", 'D');
  const Field t = *make_field("T", 'T');
  const Field i = *make_field("I", 'I');
  struct Case {
    const Field* f;
    Value in;
    Value out;
  } ok[] = {
      {&c5, Value("ab"), Value("ab   ")},
      {&c5, Value("abcdefg"), Value("abcde")},
      {&n62, Value(1.005), Value(1.01)},
      {&n62, Value(-99.994), Value(-99.99)},
      {&n62, Value(999.99), Value(999.99)},
      {&n30, Value(-99), Value(-99.0)},
      {&d, Value(DateTime::of(2024, 2, 29, 13, 5)), Value(Date::ymd(2024, 2, 29))},
      {&t, Value(Date::ymd(2024, 2, 29)), Value(DateTime::of(2024, 2, 29))},
      {&i, Value(7.9), Value(7.0)},
  };
  for (const auto& c : ok) {
    auto r = coerce(*c.f, c.in);
    ASSERT_TRUE(r) << c.f->name << " " << c.in.debug() << ": " << r.error().message;
    EXPECT_EQ(*r, c.out) << c.f->name << " " << c.in.debug() << " gave " << r->debug();
  }
  struct BadCase {
    const Field* f;
    Value in;
    int code;
  } bad[] = {
      {&n62, Value(1000.0), kErrOverflow},  // 1000.00 needs 7 places
      {&n30, Value(-100), kErrOverflow},    // "-100" needs 4
      {&i, Value(3e9), kErrOverflow},      {&c5, Value(5), kErrTypeMismatch}, {&n62, Value("5"), kErrTypeMismatch},
      {&d, Value(true), kErrTypeMismatch}, {&c5, Value(), kErrNullRefused},
  };
  for (const auto& c : bad) {
    auto r = coerce(*c.f, c.in);
    ASSERT_FALSE(r) << c.f->name << " " << c.in.debug();
    EXPECT_EQ(r.error().code, c.code) << r.error().message;
  }
  const Field nullable = *make_field("X", 'N', 5, 0, true);
  EXPECT_TRUE(coerce(nullable, Value())->is_null());
}

}  // namespace
}  // namespace vt::lt

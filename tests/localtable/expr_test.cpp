#include <gtest/gtest.h>

#include "print.h"

#include "vt/localtable/expr.h"

namespace vt::lt {
namespace {

const Structure& structure() {
  static const Structure s = {*make_field("NAME", 'C', 8),
                              *make_field("QTY", 'N', 6, 2),
                              *make_field("WHEN", 'D'),
                              *make_field("STAMP", 'T'),
                              *make_field("OK", 'L'),
                              *make_field("NOTE", 'M'),
                              *make_field("MAYBE", 'N', 4, 0, true)};
  return s;
}

const std::vector<Value>& record() {
  static const std::vector<Value> r = {Value("Ana Paz "),
                                       Value(12.5),
                                       Value(Date::ymd(2024, 3, 1)),
                                       Value(DateTime::of(2024, 3, 1, 9, 5, 7)),
                                       Value(true),
                                       Value("una nota"),
                                       Value()};
  return r;
}

TEST(Expr, EvaluatesTheRunTimesNotation) {
  struct Case {
    const char* text;
    Value want;
  } cases[] = {
      {"NAME", Value("Ana Paz ")},
      {"UPPER(name) + 'x'", Value("ANA PAZ x")},
      {"ALLTRIM(NAME) - '!'", Value("Ana Paz!")},
      {"NAME - '|'", Value("Ana Paz| ")},
      {"LEFT(NAME, 3) + RIGHT(NAME, 4)", Value("AnaPaz ")},
      {"SUBSTR(NAME, 5, 3)", Value("Paz")},
      {"SUBSTR(NAME, 50)", Value("")},
      {"LEN(NAME)", Value(8.0)},
      {"STR(QTY, 8, 1)", Value("    12.5")},
      {"STR(QTY)", Value("        13")},
      {"PADL('7', 3, '0')", Value("007")},
      {"VAL('  42.5x')", Value(42.5)},
      {"DTOS(WHEN) + TTOC(STAMP, 1)", Value("2024030120240301090507")},
      {"WHEN + 30", Value(Date::ymd(2024, 3, 31))},
      {"WHEN - {^2024-01-01}", Value(60.0)},
      {"YEAR(WHEN) * 100 + MONTH(STAMP)", Value(202403.0)},
      {"QTY * 2 - 5 / 2 % 2", Value(24.5)},
      {"-QTY + ROUND(2.345, 2) + INT(-1.7) + ABS(-1)", Value(-10.15)},
      {"NAME = 'Ana'", Value(true)},  // exact off: the left need only begin with the right
      {"'Ana' = NAME", Value(false)},
      {"NAME == 'Ana'", Value(false)},
      {"NAME == 'Ana Paz '", Value(true)},
      {"'Paz' $ NAME .AND. !('Luz' $ NAME)", Value(true)},
      {"QTY > 12 AND QTY <= 12.5 AND QTY <> 3 AND QTY # 4 AND QTY != 5", Value(true)},
      {"WHEN >= {^2024-03-01} .OR. .F.", Value(true)},
      {"STAMP > {^2024-03-01 09:05:06}", Value(true)},
      {"IIF(OK, 'si', 'no')", Value("si")},
      {"BETWEEN(QTY, 10, 20) AND INLIST(UPPER(LEFT(NAME,3)), 'EVA', 'ANA')", Value(true)},
      {"EMPTY(NOTE) OR EMPTY({}) ", Value(true)},
      {"MAYBE + 1", Value()},  // null spreads
      {"ISNULL(MAYBE) AND NVL(MAYBE, 3) = 3", Value(true)},
      {"MAYBE > 1 OR OK", Value(true)},
      {"RECNO() + IIF(DELETED(), 100, 0)", Value(107.0)},
      {"[br]+\"ack\"", Value("brack")},
      // counts and steps beyond what a text or the calendar holds
      {"PADL(NAME, QTY * 1000000000)", Value()},
      {"PADR(NAME, QTY - 20)", Value("")},
      {"WHEN - QTY * 1000000000000000000000", Value(Date())},
      {"STAMP + QTY * 1000000000000000000000", Value(DateTime())},
      {"LEFT(NAME, QTY * 1000000000000)", Value("Ana Paz ")},
      {"INLIST(QTY, 1, MAYBE, 12.5)", Value()},
  };
  for (const auto& c : cases) {
    auto e = Expr::compile(c.text, structure());
    ASSERT_TRUE(e) << c.text << ": " << e.error().message;
    const Value got = e->eval(RecordView{&record(), 7, true});
    if (c.want.is_number() && got.is_number()) {
      EXPECT_NEAR(got.number(), c.want.number(), 1e-9) << c.text;
    } else {
      EXPECT_EQ(got, c.want) << c.text << " gave " << got.debug();
    }
  }
}

TEST(Expr, ExactComparisonAndStaticWidths) {
  auto loose = Expr::compile("NAME = 'Ana'", structure(), false);
  auto exact = Expr::compile("NAME = 'Ana'", structure(), true);
  auto exact2 = Expr::compile("NAME = 'Ana Paz'", structure(), true);
  EXPECT_TRUE(loose->test(RecordView{&record()}));
  EXPECT_FALSE(exact->test(RecordView{&record()}));
  EXPECT_TRUE(exact2->test(RecordView{&record()}));  // trailing blanks do not count
  EXPECT_EQ(Expr::compile("UPPER(NAME) + DTOS(WHEN)", structure())->width(), 16);
  EXPECT_EQ(Expr::compile("ALLTRIM(NAME)", structure())->width(), -1);
  EXPECT_EQ(Expr::compile("LEFT(NAME, 20) + PADR(NAME, 0) + PADL(NAME, 12)", structure())->width(), 20);
  EXPECT_EQ(Expr::compile("LEFT(ALLTRIM(NAME), 3)", structure())->width(), -1);
  EXPECT_EQ(Expr::compile("QTY", structure())->type(), 'N');
  EXPECT_FALSE(Expr::compile("MAYBE > 1", structure())->test(RecordView{&record()}));  // null is not true
}

std::string repeated(const std::string& piece, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += piece;
  return r;
}

TEST(Expr, NestingAndLengthAreBoundedButRoomy) {
  auto deep = Expr::compile(repeated("(", 60) + "QTY" + repeated(")", 60), structure());
  ASSERT_TRUE(deep) << deep.error().message;
  auto chain = Expr::compile("0" + repeated("+1", 900), structure());
  ASSERT_TRUE(chain) << chain.error().message;
  EXPECT_EQ(chain->eval(RecordView{&record()}), Value(900.0));
  // A text that would grow past what one evaluation may make gives null.
  auto big = Expr::compile(repeated("PADR(NAME, 1000000)+", 80) + "NAME", structure());
  ASSERT_TRUE(big) << big.error().message;
  EXPECT_TRUE(big->eval(RecordView{&record()}).is_null());
}

TEST(Expr, RefusesWhatIsNotAnExpressionOverTheFields) {
  const std::string bad[] = {
      repeated("(", 5000) + "1" + repeated(")", 5000),  // nesting that would overflow the stack
      repeated("-", 5000) + "1",
      repeated("NOT ", 5000) + "OK",
      repeated("UPPER(", 5000) + "NAME" + repeated(")", 5000),
      "1" + repeated("+1", 5000),  // a tree too deep to walk
      "PADR(NAME, 100000000000)",  // a width beyond any text
      "PADL(NAME, 2000000)",
      "TTOC(STAMP, 100000000000)",
      "NOFIELD",             // unknown field
      "SYSTEM('rm -rf /')",  // unknown function: nothing can run
      "NAME + 1",            // type mismatch
      "QTY $ NAME",
      "UPPER(QTY)",
      "LEFT(NAME)",  // arity
      "IIF(OK, 1, 'a')",
      "(QTY + 1",
      "QTY +",
      "'open",
      "{^2024-02-30}",
      "{2024}",
      "QTY ; NAME",
      "QTY QTY",
      ".X.",
      "",
  };
  for (const std::string& t : bad) {
    auto e = Expr::compile(t, structure());
    EXPECT_FALSE(e) << t.substr(0, 40);
    if (!e) {
      EXPECT_EQ(e.error().code, kErrExpression);
      EXPECT_NE(e.error().message.find("expression"), std::string::npos) << e.error().message;
    }
  }
}

}  // namespace
}  // namespace vt::lt

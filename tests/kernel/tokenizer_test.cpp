#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vt/context.h"
#include "vt/kernel/tokenizer.h"

namespace {

using Tokens = std::vector<std::pair<int, std::string>>;

Tokens all_tokens(vt::StringTokenizer& t) {
  Tokens out;
  while (t.hasMoreTokens()) {
    const int kind = t.nextToken();
    if (kind == -1) break;
    out.emplace_back(kind, t.svalue);
  }
  return out;
}

TEST(StringTokenizer, SplitsOnSeparatorsAndControlCharacters) {
  struct Case {
    std::string text;
    vt::Value sep;
    Tokens want;
  } cases[] = {
      {"a b\tc", vt::Value(), {{1, "a b"}, {1, "c"}}},
      {"a\nb\rc", vt::Value(), {{1, "a"}, {1, "b"}, {1, "c"}}},
      {" x , y", ",", {{1, "x "}, {1, "y"}}},
      {"'quoted'\t\"dq\"", vt::Value(), {{1, "quoted"}, {1, "dq"}}},
      // quotes protect nothing: each half keeps its quote
      {"\"a,b\"", ",", {{1, "\"a"}, {1, "b\""}}},
      {"'", ",", {{1, "'"}}},
      {"", vt::Value(), {}},
      {"   ", ",", {}},
      {"a,,b", ",", {{1, "a"}, {1, "b"}}},
      {"a;b", vt::Value(""), {{1, "a;b"}}},
  };
  for (auto& c : cases) {
    vt::StringTokenizer t(c.text, c.sep);
    EXPECT_EQ(all_tokens(t), c.want) << c.text;
  }
}

TEST(StringTokenizer, NumberAndSeparatorModes) {
  vt::StringTokenizer t("1,2-5", vt::Value(",-"));
  t.returnSeparators();
  t.parseNumbers();
  EXPECT_EQ(all_tokens(t), (Tokens{{2, "1"}, {1, ","}, {2, "2"}, {1, "-"}, {2, "5"}}))
      << "separator tokens are text tokens, even in number mode";

  vt::StringTokenizer n("123\t12a\t'7'", vt::Value());
  n.parseNumbers();
  EXPECT_EQ(n.nextToken(), 2);
  EXPECT_EQ(n.nvalue, 123);
  EXPECT_EQ(n.nextToken(), 1);
  EXPECT_EQ(n.svalue, "12a");
  EXPECT_EQ(n.nvalue, 12) << "the value of the leading digits";
  EXPECT_EQ(n.nextToken(), 1);
  EXPECT_EQ(n.svalue, "7");
  EXPECT_EQ(n.nextToken(), -1);
  EXPECT_EQ(n.svalue, "");
}

TEST(StringTokenizer, BlankRangeAndPositionAreTheCallersToSet) {
  vt::StringTokenizer t("xxabxxcd", vt::Value());
  t.dblanco = 'x';
  t.hblanco = 'x';
  EXPECT_EQ(t.nextToken(), 1);
  EXPECT_EQ(t.svalue, "abxxcd") << "blanks are skipped only before a token";
  t.i = 7;
  EXPECT_EQ(t.nextToken(), 1);
  EXPECT_EQ(t.svalue, "cd");
  EXPECT_FALSE(t.hasMoreTokens());
  // a separator argument that is not text keeps the tab
  vt::StringTokenizer v("a,b\tc", vt::Value(5));
  EXPECT_EQ(all_tokens(v), (Tokens{{1, "a,b"}, {1, "c"}}));
}

TEST(Xtoken, NthTokenOrEmpty) {
  struct Case {
    const char* text;
    const char* sep;
    int n;
    const char* want;
  } cases[] = {
      {"a;b;c", ";", 1, "a"}, {"a;b;c", ";", 3, "c"}, {"a;b;c", ";", 4, ""},
      {"a;b;c", ";", 0, ""},  {";;a", ";", 1, "a"},   {"x;'y'", ";", 2, "y"},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::xtoken(c.text, vt::Value(c.sep), c.n), c.want) << c.text << " " << c.n;
}

TEST(KelRange, ParsingAndMembership) {
  vt::ContextScope scope;
  auto r = vt::parseRange("R1", "N", "1-5,8,10-12");
  ASSERT_TRUE(vt::rangeValid(*r));
  EXPECT_EQ(r->tope, 3);
  for (double v : {3.0, 8.0, 11.0, 1.0, 12.0}) EXPECT_TRUE(vt::rangeElement(*r, v)) << v;
  for (double v : {7.0, 0.0, 13.0, 5.5}) EXPECT_FALSE(vt::rangeElement(*r, v)) << v;
  EXPECT_FALSE(r->isElement("3")) << "a text is of the wrong type";

  struct Case {
    const char* text;
    bool valid;
    int tope;
    bool holds_1;
  } cases[] = {
      {"1-", false, -1, false}, {"1,,2", false, -1, false}, {"1-2-3", false, -1, false},
      {",1", false, -1, false}, {"-1", false, -1, false},   {"1,2,", true, 2, true},
      {"", true, 0, false},     {"9-3", true, 1, false},    {" 1 ", true, 1, true},
  };
  for (const auto& c : cases) {
    vt::kelRange k("R", "N", c.text);
    EXPECT_EQ(k.isValid(), c.valid) << c.text;
    EXPECT_EQ(k.tope, c.tope) << c.text;
    EXPECT_EQ(k.isElement(1.0), c.holds_1) << c.text;
  }
  EXPECT_FALSE(vt::kelRange("R", "N", "9-3").isElement(5.0));

  vt::kelRange all("", "N", "garbage-");
  EXPECT_EQ(all.tope, -2);
  EXPECT_TRUE(all.isValid());
  EXPECT_TRUE(all.isElement(123456.0));
  EXPECT_FALSE(all.isElement("x"));
}

TEST(KelRange, TextBoundsKeepTheirBlanksAndFollowTheExactSetting) {
  vt::ContextScope scope;
  vt::kelRange r("R", "C", "B-D,X ");
  ASSERT_TRUE(r.isValid());
  EXPECT_TRUE(r.isElement("C"));
  EXPECT_TRUE(r.isElement("CZZ"));
  EXPECT_FALSE(r.isElement("A"));
  EXPECT_FALSE(r.isElement("E"));
  EXPECT_TRUE(r.isElement("X"));
  // "DA" = "D" while exact comparison is off; not with it on
  EXPECT_TRUE(r.isElement("DA"));
  vt::rt().set.exact = true;
  EXPECT_FALSE(r.isElement("DA"));
  EXPECT_FALSE(r.isElement(3.0));
}

}  // namespace

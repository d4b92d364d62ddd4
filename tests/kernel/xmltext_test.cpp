#include <gtest/gtest.h>

#include <string>

#include "vt/kernel/xmltext.h"

namespace {

// A reply as the tax authority's service sends it: a namespaced envelope, a
// signed document inside, and nested elements of the same name.
const std::string kReply =
    "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soap:Body><ns1:Resp xmlns:ns1=\"http://cfe\"><Data>"
    "<CFE version=\"1.0\"><eTck><Encab><IdDoc><Nro>17</Nro></IdDoc></Encab>"
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><Reference URI=\"\">"
    "<DigestValue>AbC+=</DigestValue></Reference></SignedInfo><SignatureValue>xyz</SignatureValue>"
    "</Signature></eTck></CFE></Data></ns1:Resp></soap:Body></soap:Envelope>";

struct Case {
  const char* text;
  const char* name;
  int k;
  const char* want;
};

TEST(Gettoken, OccurrencesFormsAndNesting) {
  const Case cases[] = {
      {"<r><A x='1'>v</A><A>w</A></r>", "A", 1, "<A x='1'>v</A>"},
      // one opening of each form: the bare element is not reachable as 2
      {"<r><A x='1'>v</A><A>w</A></r>", "A", 2, ""},
      {"<A><A>x</A></A>", "A", 1, "<A><A>x</A></A>"},
      {"<A><A>x</A></A><A>y</A>", "A", 1, "<A><A>x</A></A>"},
      {"<r><B>1</B><B>2</B><B>3</B></r>", "B", 3, "<B>3</B>"},
      {"<r><B>1</B></r>", "B", 0, ""},
      {"<r><B>1</B></r>", "C", 1, ""},
      {"<AB>no</AB><A>yes</A>", "A", 1, "<A>yes</A>"},
      // missing closing tag: the fragment from the opening to the end
      {"<r><B>1", "B", 1, "<B>1"},
      {"<B><B>1</B>", "B", 1, "<B><B>1</B>"},
  };
  for (const Case& c : cases) EXPECT_EQ(vt::gettoken(c.text, c.name, c.k), c.want) << c.text << " k=" << c.k;
}

TEST(Gettoken, VisitsEveryElementOfOneNameUntilEmpty) {
  const std::string t = "<L><I n=\"1\">a</I><I n=\"2\">b</I><I n=\"3\"><I n=\"4\">c</I></I></L>";
  std::vector<std::string> seen;
  for (int k = 1;; ++k) {
    std::string e = vt::gettoken(t, "I", k);
    if (e.empty()) break;
    seen.push_back(vt::getValue(e));
  }
  // the third element holds the fourth: its value is the inner markup
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "<I n=\"4\">c</I>", "c"}));
}

TEST(GetValue, ContentOfTheLastClosedElement) {
  const Case cases[] = {
      {"<A>v</A>", "", 0, "v"},
      {"<A><B>1</B><C/></A>", "", 0, "<B>1</B><C/>"},
      {"", "", 0, ""},
      // an element with attributes gives its content, not its attribute text
      {"<A x='1'>v</A>", "", 0, "v"},
      {"<A\n x=\"1\"\n>v</A>", "", 0, "v"},
      // a longer name that starts with the same letters is another element
      {"<Ab>x</Ab><A>v</A>", "", 0, "v"},
      {"no tags at all", "", 0, ""},
      {"<B>v</A>", "", 0, ""},
      {"<A>", "", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(vt::getValue(c.text), c.want) << c.text;
  EXPECT_EQ(vt::getValue(vt::gettoken(kReply, "DigestValue", 1)), "AbC+=");
  EXPECT_EQ(vt::getValue(vt::gettoken(kReply, "Nro", 1)), "17");
}

TEST(GetEnvToken, EnclosingElementsOfAKey) {
  const std::string t = "<D a='0'><E a='1'><E a='2'><K>key</K></E><E a='3'>z</E></E></D>";
  EXPECT_EQ(vt::getEnvToken(t, "key", "E", 1), "<E a='2'><K>key</K></E>");
  EXPECT_EQ(vt::getEnvToken(t, "key", "E", 2), "<E a='1'><E a='2'><K>key</K></E><E a='3'>z</E></E>");
  EXPECT_EQ(vt::getEnvToken(t, "key", "E", 3), "");
  EXPECT_EQ(vt::getEnvToken(t, "key", "D", 1), t);
  EXPECT_EQ(vt::getEnvToken(t, "absent", "E", 1), "");
  // an element opened without attributes is not an opening here
  EXPECT_EQ(vt::getEnvToken("<E><K>key</K></E>", "key", "E", 1), "");
  // a sibling closed before the key is passed over
  EXPECT_EQ(vt::getEnvToken("<E x='o'><E x='s'>a</E><K>key</K></E>", "key", "E", 1),
            "<E x='o'><E x='s'>a</E><K>key</K></E>");
  EXPECT_EQ(vt::getEnvToken(kReply, "AbC+=", "CFE", 1).substr(0, 19), "<CFE version=\"1.0\">");
}

TEST(GetNextTokenAndOutToken, NearestElementsAroundAKey) {
  const std::string t = "<a><b>1</b><c><b>key</b></c><b>key</b></a>";
  EXPECT_EQ(vt::getNextToken(t, "key", 1, "b"), "<b>key</b>");
  EXPECT_EQ(vt::getNextToken(t, "key", 2, "b"), "<b>key</b>");
  EXPECT_EQ(vt::getNextToken(t, "key", 1, "c"), "<c><b>key</b></c>");
  EXPECT_EQ(vt::getNextToken(t, "key", 3, "b"), "");
  EXPECT_EQ(vt::getNextToken(t, "key", 1, "z"), "");
  // no nesting: an inner element of the same name ends the result early
  EXPECT_EQ(vt::getNextToken("<x><x>k</x></x>", "k", 1, "x"), "<x>k</x>");
  EXPECT_EQ(vt::getOutToken(t, "key", 1), "<b>key</b>");
  EXPECT_EQ(vt::getOutToken(t, "key", 2), "<c><b>key</b></c>");
  EXPECT_EQ(vt::getOutToken(t, "key", 9), "");
  EXPECT_EQ(vt::getOutToken(t, "nokey", 1), "");
}

TEST(GetInTokenAndDepth, QuotedValuesAndOpeningCounts) {
  EXPECT_EQ(vt::getInToken("<Reference Id=\"abc\" URI=\"#x\">", "Id="), "abc");
  EXPECT_EQ(vt::getInToken("<R URI= \"#x\" >", "URI="), "#x");
  EXPECT_EQ(vt::getInToken("<R Id=\"abc>", "Id="), "");
  EXPECT_EQ(vt::getInToken("<R>", "Id="), "");
  EXPECT_EQ(vt::getDepth("<r/>", "A"), 1);
  EXPECT_EQ(vt::getDepth("<A><A><A>", "A"), 4);
  EXPECT_EQ(vt::getDepth("<A x><A><A y>", "A"), 3);
}

TEST(XCleanNS, DropsThePrefixOfBareTagsOnly) {
  const Case cases[] = {
      {"<s:Body><x/></s:Body>", "Body", 0, "<Body><x/></Body>"},
      {"<soap:Body a='1'><x/></soap:Body>", "Body", 0, "<soap:Body a='1'><x/></Body>"},
      {"<a:B><b:B></b:B></a:B>", "B", 0, "<B><B></B></B>"},
      // no "<" before the target: the loop must end and keep the text
      {"text :Body> more", "Body", 0, "text :Body> more"},
      {":Body>", "Body", 0, ":Body>"},
      // character data between a tag and the target is not a prefix
      {"<a>some text:Body></a>", "Body", 0, "<a>some text:Body></a>"},
      {"<a x='p:Body>'/>", "Body", 0, "<a x='p:Body>'/>"},
      {"<p:Bodyx>", "Body", 0, "<p:Bodyx>"},
      // character data sections, comments and declarations are not tags
      {"<r><![CDATA[a:Body>]]></r>", "Body", 0, "<r><![CDATA[a:Body>]]></r>"},
      {"<r><![CDATA[<s:Body>]]><s:Body></s:Body></r>", "Body", 0, "<r><![CDATA[<s:Body>]]><Body></Body></r>"},
      {"<!-- <s:Body> --><s:Body/>", "Body", 0, "<!-- <s:Body> --><s:Body/>"},
      {"<!x:Body><?p <q:Body>?>", "Body", 0, "<!x:Body><?p <q:Body>?>"},
      {"<![CDATA[ <s:Body>", "Body", 0, "<![CDATA[ <s:Body>"},
      // a prefix is a name
      {"<a:b:Body></1:Body></-x:Body><_x.y-z:Body>", "Body", 0, "<a:b:Body></1:Body></-x:Body><Body>"},
      {"<:Body></:Body>", "Body", 0, "<:Body></:Body>"},
      // a name to look for that is no name finds nothing
      {"<p:[x>", "[x", 0, "<p:[x>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vt::xCleanNS(c.text, c.name), c.want) << c.text;
    EXPECT_EQ(vt::detail::xCleanNS_reference(c.text, c.name), c.want) << c.text;
  }
}

TEST(XCleanPrefixes, RemovesDeclaredPrefixesLeavingTheValueBehind) {
  struct P {
    const char* text;
    const char* want;
  } cases[] = {
      {"<s:E xmlns:s='u'><s:B/></s:E>", "<E ='u'><B/></E>"},
      {"<a:X xmlns:a=\"1\" xmlns:b=\"2\"><b:Y b:at=\"v\"/></a:X>", "<X =\"1\" =\"2\"><Y b:at=\"v\"/></X>"},
      {"<E>plain</E>", "<E>plain</E>"},
      // an undeclared prefix stays
      {"<q:E xmlns:s='u'/>", "<q:E ='u'/>"},
      // a tag whose name starts with another declared prefix, passes in order
      {"<a:b:E xmlns:a='1' xmlns:b='2'/>", "<E ='1' ='2'/>"},
      {"<a:b:E xmlns:b='2' xmlns:a='1'/>", "<b:E ='2' ='1'/>"},
      // a declaration without "=" (odd text) still ends
      {"<E xmlns:s", "<E "},
      // a declaration that the replacements would swallow, and other
      // declarations of something that is no name
      {"< xmlns: xmlns", "< "},
      {"< xmlns:=' xmlns:'><:E/>", "< =' "},
      {"<:E xmlns:='u'><:F/>", "<:E ='u'><:F/>"},
      {"<a!:E xmlns:a!='1'/>", "<a!:E ='1'/>"},
  };
  for (const P& c : cases) {
    EXPECT_EQ(vt::xCleanPrefixes(c.text), c.want) << c.text;
    EXPECT_EQ(vt::detail::xCleanPrefixes_reference(c.text), c.want) << c.text;
  }
  EXPECT_EQ(vt::xCleanPrefixes(kReply), vt::detail::xCleanPrefixes_reference(kReply));
}

TEST(XCleanTags, TextBetweenTagsEachFollowedByABlank) {
  EXPECT_EQ(vt::xCleanTags("<a>x</a><b> y </b>tail"), "x  y  ");
  EXPECT_EQ(vt::xCleanTags("lead<a></a>"), "");
  EXPECT_EQ(vt::xCleanTags("<a>\n</a>"), "\n ");
  EXPECT_EQ(vt::xCleanTags("<a>1</a><b>2</b>"), "1 2 ");
  EXPECT_EQ(vt::xCleanTags(""), "");
}

}  // namespace

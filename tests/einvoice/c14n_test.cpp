#include <gtest/gtest.h>

#include <string>

#include "vt/einvoice/c14n.h"

using namespace vt::einvoice;

TEST(Canonical, PlainTextIsTrustedOnlyWhenItIsItsOwnCanonicalForm) {
  const std::string ns =
      "<CFE xmlns=\"http://cfe.dgi.gub.uy\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"1.0\">";
  struct Case {
    std::string text;
    bool plain;
  };
  const Case cases[] = {
      {ns + "\n<A>x &amp; &lt;y&gt; \"q\" \xC3\xB1\t</A>\n<B></B></CFE>", true},
      {"<a></a>", true},
      {"<a b=\"1\" c=\"&quot;&amp;&lt;>&#x9;\"></a>", true},
      // Not canonical as written: each of these has a canonical form that differs.
      {ns + "<A/></CFE>", false},                              // empty-element tag
      {ns + "<A>x\r\n</A></CFE>", false},                      // CR
      {ns + "<A>a > b</A></CFE>", false},                      // ">" is written &gt;
      {ns + "<A>&quot;</A></CFE>", false},                     // quote is written as it is
      {ns + "<A>&#65;</A></CFE>", false},                      // character reference
      {"<a c=\"1\" b=\"2\"></a>", false},                      // attribute order
      {"<a b='1'></a>", false},                                // single quotes
      {"<a  b=\"1\"></a>", false},                             // two blanks
      {"<a b=\"x\ty\"></a>", false},                           // TAB in a value
      {"<a b=\"1\" xmlns=\"urn:x\"></a>", false},              // declaration after an attribute
      {"<a xmlns:z=\"urn:z\" xmlns:y=\"urn:y\"></a>", false},  // declarations out of order
      {"<a xmlns=\"\"></a>", false},                           // empty default declaration
      {"<a><!-- c --></a>", false},
      {"<a><![CDATA[x]]></a>", false},
      {"<?pi x?><a></a>", false},
      {"<a><b c=\"1\"></b></a>", false},         // attributes below the root: not checked
      {"<p:a xmlns:p=\"urn:p\"></p:a>", false},  // prefixes: not checked
      // Not XML at all.
      {"<a><b></a></b>", false},
      {"<a></a><b></b>", false},
      {"<a></a>\n", false},
      {"<a>\x01</a>", false},
      {"<a>\xC3</a>", false},
      {"<a xmlns=\"rel/ative\"></a>", false},
      {"<a b=\"1\" b=\"1\"></a>", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plainly_canonical(c.text), c.plain) << c.text;
    auto canon = canonicalize(c.text, C14n::Inclusive);
    if (c.plain) {
      ASSERT_TRUE(canon) << c.text;
      EXPECT_EQ(*canon, c.text) << "trusted as canonical, so it must be";
    }
    auto form = canonical_form(c.text);
    EXPECT_EQ(static_cast<bool>(form), static_cast<bool>(canon)) << c.text;
    if (form && canon) {
      EXPECT_EQ(*form, *canon) << c.text;
    }
  }
}

TEST(Canonical, UntrustedTextIsReadTheSafeWay) {
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"xxxxxxxx\"><!ENTITY y \"&x;&x;&x;\">]>"
      "<a>&y;</a>";
  for (auto mode : {C14n::Inclusive, C14n::Exclusive}) {
    auto r = canonicalize(bomb, mode);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, kErrNotXml);
  }
  EXPECT_FALSE(first_element_text(bomb, "a"));
  EXPECT_FALSE(canonicalize("<a><b></a>", C14n::Inclusive));
  EXPECT_FALSE(canonicalize("<a>&nbsp;</a>", C14n::Inclusive)) << "undeclared entity";
  // A shape the parser would need more than linear time for is refused first.
  std::string wide = "<a";
  for (int i = 0; i < 100000; ++i) wide += " a" + std::to_string(i) + "=\"1\"";
  wide += "/>";
  auto refused = canonicalize(wide, C14n::Inclusive);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("attributes"), std::string::npos) << refused.error().message;

  // Exclusive canonical form keeps only the namespaces an element uses.
  auto exc = canonicalize("<s:B xmlns=\"urn:d\" xmlns:s=\"urn:s\" xmlns:u=\"urn:u\"><s:x/></s:B>", C14n::Exclusive);
  ASSERT_TRUE(exc);
  EXPECT_EQ(*exc, "<s:B xmlns:s=\"urn:s\"><s:x></s:x></s:B>");

  auto t = first_element_text(
      "<e:E xmlns:e=\"urn:e\"><x:a xmlns:x=\"urn:x\">1</x:a><xmlData>&lt;b&gt;&amp;amp;"
      "\xC3\xB1</xmlData></e:E>",
      "xmlData");
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(*t, "<b>&amp;\xC3\xB1");
  auto none = first_element_text("<a><xmlDataX>1</xmlDataX></a>", "xmlData");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, kErrNoElement);
  EXPECT_TRUE(first_element_text("<e:E xmlns:e=\"urn:e\"><e:a>1</e:a></e:E>", "e:a"));
}

TEST(Canonical, EscapeAndUnescape) {
  EXPECT_EQ(xml_escape("a&b<c>\"d\"\r'"), "a&amp;b&lt;c&gt;&quot;d&quot;&#13;'");
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"&#209;&#xf1;&#XF1;", "\xD1\xF1\xF1"},
      {"&#8364;x", "x"},
      {"a & b &bogus; &#; &#x;", "a & b &bogus; &#; &#x;"},
      {"&amp", "&amp"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_unescape_latin1(c.in), c.out) << c.in;
}

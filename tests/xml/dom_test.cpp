/*
 * Checks that XML is read into a tree of Latin-1 strings, and that input which is broken, plays
 * tricks with entities or passes the shape limits gets a status code and an empty document.
 * Documents come in through parse, from memory, or through load, from temporary files, and for the
 * shape cases both must give the same code. ShapeCheck is also driven directly: its verdict on a
 * whole document is the yardstick for the same document fed in pieces or turned into UTF-16.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "vt/log.h"
#include "vt/tempdir.h"
#include "vt/xml/dom.h"
#include "vt/xml/shape.h"

using namespace vt::xml;

namespace {
// The stream is a temporary that closes at the end of its statement, so the file is complete
// before the path is returned; binary mode keeps the bytes as given.
std::string write_temp(const std::string& name, const std::string& bytes) {
  auto dir = vt::private_temp_dir();
  EXPECT_TRUE(dir.ok());
  std::string path = *dir + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}
}  // namespace

TEST(XmlDom, ReadsElementsTextAttributesAndPrefixes) {
  Document d;
  ASSERT_TRUE(d.parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<r:Root xmlns:r=\"urn:a\" xmlns=\"urn:b\" version=\"1.0\" q=\"a&amp;b&#233;&lt;\">\n"
                      "  <Name>Pe\xC3\xB1"
                      "a &amp; c<!-- note --></Name>\n"
                      "  <Blank>   </Blank>\n"
                      "  <Mixed>a<b>b</b><![CDATA[<c>]]></Mixed>\n"
                      "  <Empty/>\n"
                      "</r:Root>")
                  .ok());
  Element root = d.root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root.tag_name(), "r:Root");
  EXPECT_EQ(root.local_name(), "Root");
  EXPECT_EQ(root.namespace_uri(), "urn:a");
  EXPECT_EQ(root.attribute("version").value_or("?"), "1.0");
  // Built-in entities and character references are resolved in attribute values: number 233
  // becomes the single byte E9.
  EXPECT_EQ(root.attribute("q").value_or("?"), "a&b\xE9<");
  EXPECT_FALSE(root.attribute("xmlns").has_value());
  EXPECT_FALSE(root.attribute("missing").has_value());
  EXPECT_EQ(root.child_count(), 4u);
  std::vector<std::string> names, texts;
  for (Element e : root.children()) {
    names.emplace_back(e.tag_name());
    texts.push_back(e.text());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Blank", "Mixed", "Empty"}));
  // text() joins what lies below an element: Mixed gives a, then b from the inner element, then
  // the characters of the CDATA section. A comment adds nothing, and blank text is kept.
  EXPECT_EQ(texts, (std::vector<std::string>{"Pe\xF1"
                                             "a & c",
                                             "   ", "ab<c>", ""}));
  Element name = root.first_child();
  EXPECT_EQ(name.namespace_uri(), "urn:b");
  EXPECT_FALSE(name.has_children());
  EXPECT_EQ(d.lossy_characters(), 0u);
}

TEST(XmlDom, CharactersBeyondLatin1BecomeQuestionMarksAndAreCounted) {
  Document d;
  // The euro sign is three bytes but one character: one question mark, counted once. The second
  // letter fits in Latin-1 as E9 and is not counted.
  ASSERT_TRUE(d.parse("<A>\xE2\x82\xAC 5 \xC3\xA9</A>").ok());
  EXPECT_EQ(d.root().text(), "? 5 \xE9");
  EXPECT_EQ(d.lossy_characters(), 1u);
}

TEST(XmlDom, HonoursTheDeclaredEncoding) {
  Document d;
  // A lone F1 byte is not valid UTF-8 here, so the text can come out right just when the
  // declaration is followed.
  ASSERT_TRUE(d.parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A>\xF1</A>").ok());
  EXPECT_EQ(d.root().text(), "\xF1");
}

TEST(XmlDom, RefusesEntityTricksWithoutExpandingOrFetching) {
  // A DOCTYPE that declares entities or points outside gives Refused, even where the body uses
  // none of it; a reference with no declaration is plain bad XML and gives NotWellFormed.
  // Expanded, lol9 would be 10 to the power 8 copies of a three-letter word, 300 million bytes.
  struct Case {
    const char* what;
    std::string doc;
    LoadCode code;
  } cases[] = {
      {"billion laughs",
       "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
       "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
       "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
       "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
       "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
       "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
       "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
       "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
       "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>"
       "<lolz>&lol9;</lolz>",
       LoadCode::Refused},
      {"external file entity",
       "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>", LoadCode::Refused},
      {"external DTD over the network",
       "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"http://127.0.0.1:9/evil.dtd\"><r/>", LoadCode::Refused},
      {"undeclared entity", "<r>&x;</r>", LoadCode::NotWellFormed},
      {"parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><r/>", LoadCode::Refused},
  };
  for (const auto& c : cases) {
    Document d;
    LoadStatus st = d.parse(c.doc);
    EXPECT_EQ(st.code, c.code) << c.what << ": " << st.message;
    EXPECT_TRUE(d.empty()) << c.what;
  }
}

TEST(XmlDom, BadInputGivesAClearStatusAndAnEmptyDocument) {
  // The last case has a C3 byte, which opens a two-byte character in UTF-8, with a tag where the
  // second byte belongs.
  struct Case {
    std::string doc;
    LoadCode code;
  } cases[] = {{"", LoadCode::NotWellFormed},           {"not xml at all", LoadCode::NotWellFormed},
               {"<a><b></a>", LoadCode::NotWellFormed}, {"<a>", LoadCode::NotWellFormed},
               {"<a/><b/>", LoadCode::NotWellFormed},   {"<a>\xC3</a>", LoadCode::NotWellFormed}};
  for (const auto& c : cases) {
    Document d;
    LoadStatus st = d.parse(c.doc);
    EXPECT_EQ(st.code, c.code) << c.doc;
    EXPECT_FALSE(st.message.empty());
    EXPECT_TRUE(d.empty());
    EXPECT_FALSE(d.root());
  }
}

TEST(XmlDom, LoadsFilesInPiecesAndTellsMissingFromBroken) {
  std::string big = "<List>";
  for (int i = 0; i < 20000; ++i) big += "<Item n=\"" + std::to_string(i) + "\">v" + std::to_string(i) + "</Item>\n";
  big += "</List>";
  ASSERT_GT(big.size(), 64u * 1024 * 3) << "spans several read pieces";
  Document d;
  ASSERT_TRUE(d.load(write_temp("big.xml", big)).ok());
  EXPECT_EQ(d.root().child_count(), 20000u);
  Element last;
  for (Element e : d.root().children()) last = e;
  EXPECT_EQ(last.attribute("n").value_or(""), "19999");
  EXPECT_EQ(last.text(), "v19999");

  // d still holds the big document here, so the next line can show that a failed load clears it.
  EXPECT_EQ(d.load("/nonexistent/x.xml").code, LoadCode::Missing);
  EXPECT_TRUE(d.empty()) << "a failed load leaves nothing of the previous document";
  auto dir = vt::private_temp_dir();
  // A directory exists but cannot be read as a file, which must be told apart from a missing path.
  EXPECT_EQ(d.load(*dir).code, LoadCode::Unreadable);
  LoadStatus st = d.load(write_temp("broken.xml", "<a>\n<b>\n</a>"));
  EXPECT_EQ(st.code, LoadCode::NotWellFormed);
  EXPECT_EQ(st.line, 3);
}

namespace {
std::string nested(int depth, const std::string& inner = "x") {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<e>";
  s += inner;
  for (int i = 0; i < depth; ++i) s += "</e>";
  return s;
}
// Names are numbered because a repeated attribute would be an error of another kind. The values
// hold > and /, which must not be taken for the end of the tag.
std::string attributes(int n) {
  std::string s = "<e";
  for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "='v>/'";
  return s + "/>";
}
// A byte order mark, then each byte as a unit of its own, low half first; a byte such as E9
// becomes the character of that number, as in Latin-1.
std::string utf16le(const std::string& ascii) {
  std::string s = "\xFF\xFE";
  for (char c : ascii) {
    s.push_back(c);
    s.push_back('\0');
  }
  return s;
}
}  // namespace

TEST(XmlDom, RefusesShapesPastTheLimitsAndNamesBeyondLatin1) {
  const std::string opaque = "<!-- " + nested(300) + " --><![CDATA[" + nested(300) + "]]><?p " + nested(300) + "?>";
  // The limits are inclusive: 256 passes and 257 is refused. A character beyond Latin-1 is refused
  // in a name but accepted in a value, as the last case shows.
  struct Case {
    const char* what;
    std::string doc;
    LoadCode code;
  } cases[] = {
      {"256 levels", nested(256), LoadCode::Ok},
      {"257 levels", nested(257), LoadCode::Refused},
      {"empty elements open nothing", "<r>" + std::string(1000, ' ') + nested(1) + "<e/><e/></r>", LoadCode::Ok},
      {"256 attributes", attributes(256), LoadCode::Ok},
      {"257 attributes", attributes(257), LoadCode::Refused},
      {"100000 attributes", attributes(100000), LoadCode::Refused},
      {"markup inside comments, sections and instructions", "<r>" + opaque + "</r>", LoadCode::Ok},
      {"UTF-16, 257 levels", utf16le(nested(257)), LoadCode::Refused},
      {"UTF-16, 20 levels", utf16le(nested(20)), LoadCode::Ok},
      {"element name beyond Latin-1", "<r><\xC8\x88/></r>", LoadCode::Refused},
      {"root name beyond Latin-1", "<w\xC8\x88w>text</w\xC8\x88w>", LoadCode::Refused},
      {"prefix beyond Latin-1", "<p\xE2\x82\xAC:r xmlns:p\xE2\x82\xAC='u'/>", LoadCode::Refused},
      {"attribute name beyond Latin-1", "<r a\xE2\x82\xAC='1'/>", LoadCode::Refused},
      {"Latin-1 names",
       "<\xC3\xB1"
       "and\xC3\xBA \xC3\xA9='\xE2\x82\xAC'/>",
       LoadCode::Ok},
  };
  for (const auto& c : cases) {
    Document d;
    const LoadStatus st = d.parse(c.doc);
    EXPECT_EQ(st.code, c.code) << c.what << ": " << st.message;
    EXPECT_EQ(d.empty(), c.code != LoadCode::Ok) << c.what;
    // Read from a file, in pieces, the answer is the same.
    Document f;
    EXPECT_EQ(f.load(write_temp("shape.xml", c.doc)).code, c.code) << c.what;
    // The checker gives the same answer however the bytes are cut.
    ShapeCheck bytewise;
    for (char ch : c.doc) (void)bytewise.feed(std::string_view(&ch, 1));
    (void)bytewise.finish();
    EXPECT_EQ(bytewise.message(), ShapeCheck::check(c.doc)) << c.what;
  }
  Document d;
  const LoadStatus st = d.parse(attributes(300));
  EXPECT_NE(st.message.find("more than 256 attributes"), std::string::npos) << st.message;
  // The line named is the one where the limit was passed: line ends in text,
  // in quoted values and inside tags all count.
  const std::string lines = "<r>\n<e a='x\ny'\n b=\"1\"/>text\n" + attributes(257) + "</r>";
  EXPECT_NE(ShapeCheck::check(lines).find("(line 5)"), std::string::npos) << ShapeCheck::check(lines);
}

// Single-byte documents are passed over by runs, wider ones a unit at a
// time: the same document in UTF-16 gets the same verdict, on the same line,
// limit by limit and state by state.
TEST(XmlDom, ShapeCheckReadsRunsAsItReadsUnits) {
  // At most 3 open elements and 2 attributes, so that short documents reach both limits. Several
  // of them are not well formed, which does not matter: they go to the checker and not to the
  // parser.
  const ShapeLimits tight{3, 2};
  const char* docs[] = {
      "<a><b><c></c></b></a>",
      "<a><b><c><d/></c></b></a>",
      "<a><b><c><d></d></c></b></a>",
      "<a>\n<b\n>\n<c\n/><c>\n<d>",
      "<a x='1' y=\"2\"/>",
      "<a x='1' y=\"2\" z='3'/>",
      "<a x='1\n>2' y=\"'\n\"\nz='3'>",
      "<a x=\"1\"/><b/><c x='>'></c></a>",
      "<a/\n><b / ><c/ x='1'>",
      "<></><<<>>><a<b<c<d>",
      "<a></a\n ><b></ b><c></c x><d></d\n>",
      "<a><!-- <b><c><d> --><![CDATA[<b><c><d>]]><?p <b><c><d> ?><!DOCTYPE a [<!ENTITY e '<b>'>]><b><c><d>",
      "<a><!x <b>><b><c><d>",
      "text \n\n with lines < and > here <a\n\nx='\n'\ny='\n'\nz='\n'>",
      "<a\xE9 \xFF='\xE9'><\xC3\xA9><b><c>",
  };
  for (const char* d : docs) {
    const std::string doc = d;
    const std::string bytes = ShapeCheck::check(doc, tight);
    EXPECT_EQ(ShapeCheck::check(utf16le(doc), tight), bytes) << doc;
    ShapeCheck pieces(tight);
    // Pieces of 3 bytes cut tags, names and quoted values in the middle, so the state has to carry
    // over from one feed to the next.
    for (std::size_t i = 0; i < doc.size(); i += 3) (void)pieces.feed(std::string_view(doc).substr(i, 3));
    (void)pieces.finish();
    EXPECT_EQ(pieces.message(), bytes) << doc;
  }
  // The limits are reached in these (so the comparisons above are not all
  // between empty verdicts).
  EXPECT_NE(ShapeCheck::check(docs[2], tight).find("3 elements deep"), std::string::npos);
  EXPECT_NE(ShapeCheck::check(docs[5], tight).find("2 attributes"), std::string::npos);
  EXPECT_NE(ShapeCheck::check(docs[13], tight).find("(line 10)"), std::string::npos)
      << ShapeCheck::check(docs[13], tight);
  // The fourth level here is an empty element, which opens nothing, so the limit of 3 is not
  // passed; docs[2] has the same element with a separate end tag and passes it.
  EXPECT_EQ(ShapeCheck::check(docs[1], tight), "");
}

/*
 * Pins down the exact bytes produced by the XML writer and the XML text classes. The writer tests
 * open a writer on a string or a path, issue writes, close it and compare the result with a
 * literal, so any change in escaping or number format fails here. Text stays Latin-1 in memory,
 * one byte per character, and becomes UTF-8 only in Utf8Xml and in files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "vt/tempdir.h"
#include "vt/xml/text.h"
#include "vt/xml/writer.h"

using namespace vt::xml;

namespace {
// A file that cannot be opened yields an empty string, so it shows up as a failed comparison.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TEST(XmlWriter, EscapesTextAndAttributesButNotRawText) {
  XmlWriter w;
  ASSERT_EQ(w.open_to_string(), 0);
  EXPECT_EQ(w.write_raw("<?xml version=\"1.0\"?>\r\n"), 0);
  EXPECT_EQ(w.write_start_element("A"), 0);
  // The tab must come out as &#9; because a parser normalizes a literal tab in an attribute to a
  // space.
  EXPECT_EQ(w.write_attribute("v", "a\"b<&>\tc"), 0);
  EXPECT_EQ(w.write_element("T", "x < y & \"z\" > w"), 0);
  EXPECT_EQ(w.write_raw("<R>&amp;</R>"), 0);
  EXPECT_EQ(w.write_element("E", ""), 0);
  EXPECT_EQ(w.write_end_element(), 0);
  EXPECT_EQ(w.depth(), 0);
  EXPECT_EQ(w.close(), 0);
  EXPECT_EQ(w.resulting_string(),
            "<?xml version=\"1.0\"?>\r\n<A v=\"a&quot;b&lt;&amp;&gt;&#9;c\"><T>x &lt; y &amp; &quot;z&quot; &gt; w</T>"
            "<R>&amp;</R><E></E></A>");
}

TEST(XmlWriter, KeepsLatin1TextAsLatin1InMemory) {
  XmlWriter w;
  ASSERT_EQ(w.open_to_string(), 0);
  // The literal is split after \xF1 because a hex escape would also swallow the following "a" as a
  // digit.
  ASSERT_EQ(w.write_element("Nombre",
                            "Pe\xF1"
                            "a \xC1vila \xE9\xFF"),
            0);
  ASSERT_EQ(w.close(), 0);
  EXPECT_EQ(w.resulting_string(),
            "<Nombre>Pe\xF1"
            "a \xC1vila \xE9\xFF</Nombre>");
}

TEST(XmlWriter, NumbersAreLocaleFreePlainDecimals) {
  // 0.1 + 0.2 is stored as 0.30000000000000004, so printing all 17 significant digits would fail,
  // while 123456789.125 needs 12 of them. 1e20 and 1e-7 rule out exponent notation.
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0, "0"},
               {1.5, "1.5"},
               {-0.25, "-0.25"},
               {100, "100"},
               {1e20, "100000000000000000000"},
               {0.1 + 0.2, "0.3"},
               {123456789.125, "123456789.125"},
               {1e-7, "0.0000001"}};
  for (const auto& c : cases) {
    XmlWriter w;
    ASSERT_EQ(w.open_to_string(), 0);
    ASSERT_EQ(w.write_element("N", c.v), 0);
    ASSERT_EQ(w.close(), 0);
    EXPECT_EQ(w.resulting_string(), std::string("<N>") + c.text + "</N>") << c.v;
  }
}

TEST(XmlWriter, RefusesWhatWouldBreakTheDocument) {
  XmlWriter w;
  EXPECT_EQ(w.write_start_element("A"), kErrNotOpen);
  ASSERT_EQ(w.open_to_string(), 0);
  EXPECT_EQ(w.open_to_string(), kErrAlreadyOpen);
  // Refused calls leave no output behind: the final string holds only A and C.
  EXPECT_EQ(w.write_end_element(), kErrNoElement);
  EXPECT_EQ(w.write_attribute("a", "b"), kErrNoElement);
  EXPECT_EQ(w.write_start_element("bad name"), kErrBadName);
  EXPECT_EQ(w.write_start_element(""), kErrBadName);
  EXPECT_EQ(w.write_element("1x", "v"), kErrBadName);
  ASSERT_EQ(w.write_start_element("A"), 0);
  // A control character cannot appear in XML 1.0 at all: left out, reported.
  EXPECT_EQ(w.write_element("C", std::string("a\x01"
                                             "b\x1F"
                                             "c",
                                             5)),
            kErrInvalidChar);
  EXPECT_EQ(w.error_code(), kErrInvalidChar);
  EXPECT_EQ(w.write_text("\x02"), kErrInvalidChar);
  // Returns 0 despite the earlier kErrInvalidChar, so a successful close does not mean that no
  // characters were dropped.
  ASSERT_EQ(w.close(), 0) << "close ends the elements left open";
  EXPECT_EQ(w.resulting_string(), "<A><C>abc</C></A>");
}

TEST(XmlWriter, FileOutputIsUtf8AndAppearsOnlyWhenComplete) {
  auto dir = vt::private_temp_dir();
  ASSERT_TRUE(dir.ok());
  const std::string path = *dir + "/w1.xml";
  XmlWriter w;
  ASSERT_EQ(w.open(path), 0);
  ASSERT_EQ(w.write_start_element("A"), 0);
  ASSERT_EQ(w.write_text("\xF1"), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "nothing under the name before close";
  ASSERT_EQ(w.close(), 0);
  EXPECT_EQ(read_all(path), "<A>\xC3\xB1</A>");
  EXPECT_EQ(w.resulting_string(), "<A>\xF1</A>");

  XmlWriter bad;
  // A missing folder is not reported by open or by the write, only by close, so callers must check
  // its result.
  ASSERT_EQ(bad.open(*dir + "/no/such/folder/x.xml"), 0);
  ASSERT_EQ(bad.write_element("A", "b"), 0);
  EXPECT_EQ(bad.close(), kErrWrite);
}

TEST(XmlText, ConvertsOnlyAtTheEdge) {
  XmlText doc("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<A>\xE1</A>");
  Utf8Xml bytes = doc.utf8();
  EXPECT_EQ(bytes.bytes(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<A>\xC3\xA1</A>");
  EXPECT_EQ(bytes.to_text(), doc);
  // 0xE1 announces a three-byte UTF-8 sequence, but "<" follows instead of a continuation byte.
  EXPECT_FALSE(Utf8Xml::from_utf8("<A>\xE1</A>").has_value()) << "Latin-1 bytes are not UTF-8";

  auto dir = vt::private_temp_dir();
  ASSERT_TRUE(dir.ok());
  const std::string path = *dir + "/t1.xml";
  ASSERT_TRUE(save_xml_file(path, bytes));
  EXPECT_EQ(read_all(path), bytes.bytes());
  vt::Outcome o = save_xml_file(*dir + "/missing/t.xml", bytes);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().code, kErrSaveOpen);
}

// The Word wrappers on a document as a word processor leaves one: its text
// read, replaced across runs with the formatting of the run where the text
// began, extended in the last paragraph's style, saved in place with every
// other part unchanged; new documents; what is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "helpers.h"
#include "vt/office/errors.h"
#include "vt/office/qooffice.h"
#include "vt/workbook/zip_parts.h"

using namespace vt;
using namespace vt::office;

namespace {

std::map<std::string, std::string> parts(const std::string& path) {
  std::string out;
  EXPECT_EQ(ot::run("/usr/bin/python3 " + ot::workbook_scripts() + "/zip_parts.py '" + path + "'", &out), 0);
  std::map<std::string, std::string> m;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) m[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return m;
}

std::string part(const std::string& path, const std::string& name) {
  std::string out;
  ot::run("/usr/bin/python3 " + ot::workbook_scripts() + "/zip_parts.py '" + path + "' '" + name + "'", &out);
  return out;
}

class QoWordTest : public ot::OfficeTest {
 protected:
  void SetUp() override {
    OfficeTest::SetUp();
    QoReleaseApps();
    file_ = path("carta.docx");
    ASSERT_EQ(ot::run("/usr/bin/python3 " + ot::office_scripts() + "/docx_fixture.py '" + file_ + "'"), 0);
  }
  void TearDown() override {
    QoReleaseApps();
    OfficeTest::TearDown();
  }
  int open(const std::string& f) {
    Value h;
    EXPECT_EQ(qoWOpen(Value(f), h), 0) << QoWordApp().last_error();
    return h.is_number() ? static_cast<int>(h.number()) : -1;
  }
  std::string file_;
};

TEST_F(QoWordTest, TextIsReadReplacedAndExtendedInPlace) {
  const auto before = parts(file_);
  const int h = open(" " + file_ + " ");
  Value text;
  ASSERT_EQ(qoWGet(h, text), 0);
  EXPECT_EQ(text.text(),
            "Estimado {NOMBRE}:\r\nImporte\t{TOTAL} pesos & centavos\r\nTotal: {TOTAL}\r\nLa direcci\xF3n");
  ASSERT_EQ(qoWReplace(h, Value("{nombre}"), Value("Jos\xE9 P\xE9rez & Cia")), 0);  // across two runs, any case
  EXPECT_EQ(QoWordApp().replaced, 1);
  ASSERT_EQ(qoWReplace(h, Value("{TOTAL}"), Value("1.250"), 1), 0);
  EXPECT_EQ(QoWordApp().replaced, 2);                           // the paragraph and the table cell
  ASSERT_EQ(qoWReplace(h, Value("Tot"), Value("X"), 0, 1), 0);  // whole words only: none
  EXPECT_EQ(QoWordApp().replaced, 0);
  ASSERT_EQ(qoWReplace(h, Value("importe"), Value("Monto"), 1), 0);  // case matched: none
  EXPECT_EQ(QoWordApp().replaced, 0);
  ASSERT_EQ(qoWPut(h, Value("Saludos cordiales\r\nPor la empresa"), 1), 0);
  ASSERT_EQ(qoWSave(h), 0);

  auto after = parts(file_);
  for (const auto& [name, digest] : before)
    if (name != "word/document.xml") {
      EXPECT_EQ(after[name], digest) << name;
    }
  const std::string xml = part(file_, "word/document.xml");
  // The replacement sits in the bold run where "{NOM" began; the italic run lost its part.
  EXPECT_NE(
      xml.find("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" + ot::utf8("Jos\xE9 P\xE9rez &amp; Cia") + "</w:t>"),
      std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\"></w:t>"), std::string::npos) << xml;
  // The new paragraphs take the last one's style and its run's formatting.
  EXPECT_NE(xml.find("<w:p><w:pPr><w:pStyle w:val=\"Firma\"/></w:pPr><w:r><w:rPr><w:i/></w:rPr><w:t "
                     "xml:space=\"preserve\">Por la empresa</w:t></w:r></w:p><w:sectPr>"),
            std::string::npos)
      << xml;
  const int again = open(file_);
  ASSERT_EQ(qoWGet(again, text), 0);
  EXPECT_EQ(text.text(),
            "Estimado Jos\xE9 P\xE9rez & Cia:\r\nImporte\t1.250 pesos & centavos\r\nTotal: 1.250\r\nLa direcci\xF3n\r\n"
            "Saludos cordiales\r\nPor la empresa");
}

TEST_F(QoWordTest, PutWithoutAppendMakesTheWholeBody) {
  const int h = open(file_);
  ASSERT_EQ(qoWPut(h, Value("Una sola l\xEDnea")), 0);
  Value text;
  ASSERT_EQ(qoWGet(h, text), 0);
  EXPECT_EQ(text.text(), "Una sola l\xEDnea");
  ASSERT_EQ(qoWSaveAs(h, Value(path("otra.docx")), Value("docx")), 0);
  EXPECT_NE(part(path("otra.docx"), "word/document.xml").find("headerReference"), std::string::npos);
  EXPECT_EQ(part(path("otra.docx"), "word/header1.xml"), part(file_, "word/header1.xml"));
}

TEST_F(QoWordTest, NewDocumentsReadOnlyAndWhatIsNotSupported) {
  const std::string made = path("nueva.docx");
  const int h = open(made);
  EXPECT_FALSE(std::filesystem::exists(made));
  ASSERT_EQ(qoWPut(h, Value("Hola")), 0);
  ASSERT_EQ(qoWSave(h), 0);
  ASSERT_TRUE(std::filesystem::exists(made));
  EXPECT_EQ(qoWSpellCheck(h), kErrNotSupported);
  EXPECT_EQ(qoWRunMacro(h, Value("Auto")), kErrNotSupported);
  EXPECT_EQ(qoWGetDocument(h)->class_name(), "Document");

  const std::string bytes = ot::slurp(file_);
  EXPECT_EQ(qoWReadOnly(Value(1)), kErrNotSupported);  // the error status: still that of RunMacro
  const int ro = open(file_);
  ASSERT_EQ(qoWPut(ro, Value("cambio")), 0);
  EXPECT_EQ(qoWSave(ro), kErrReadOnly);
  EXPECT_EQ(ot::slurp(file_), bytes);
  EXPECT_EQ(qoWReadOnly(Value(0)), kErrReadOnly);  // the status of the last operation

  std::ofstream(path("nota.txt")) << "texto";
  Value bad;
  EXPECT_EQ(qoWOpen(Value(path("nota.txt")), bad), kErrFormat);
  Value st;
  EXPECT_EQ(qoWError(st), kErrFormat);
  // A package whose main part is in another namespace (the word-processing
  // one only named in its text) is not taken for a document.
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  const std::string other =
      "<w:document xmlns:w=\"urn:other\"><w:body><w:p><w:r><w:t>"
      "http://schemas.openxmlformats.org/wordprocessingml/2006/main</w:t></w:r></w:p></w:body></w:document>";
  const std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
      "PartName=\"/word/document.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  ASSERT_EQ(wb::write_new_zip(path("otro.docx"),
                              {{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {"word/document.xml", other}}),
            wb::Status::Ok);
  const std::string good = std::string(other).replace(other.find("urn:other"), 9,
                                                      "http://schemas.openxmlformats.org/wordprocessingml/2006/main");
  ASSERT_EQ(wb::write_new_zip(path("bueno.docx"),
                              {{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {"word/document.xml", good}}),
            wb::Status::Ok);
  Value fine;
  EXPECT_EQ(qoWOpen(Value(path("bueno.docx")), fine), 0) << "the same package in the right namespace";
  EXPECT_EQ(qoWOpen(Value(path("otro.docx")), bad), kErrFormat);
  // A text file written by the component: Latin-1, CR LF.
  const int t = open(file_);
  ASSERT_EQ(qoWSaveAs(t, Value(path("carta.txt")), Value("txt")), 0);
  EXPECT_EQ(ot::slurp(path("carta.txt")).substr(0, 20), "Estimado {NOMBRE}:\r\n");
}

}  // namespace

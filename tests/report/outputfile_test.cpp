/*
 * Checks that an output file's name and format reach a report back end, and that a refusal comes
 * back as false with one message box. The tests set a back end up with init first and then call
 * outputfile, either on that object or on the one held in the variable qoprnobj. The fixture
 * supplies the context, a scripted user interface that collects the boxes, and a folder for the
 * files that is removed afterwards.
 */
#include "vt/report/outputfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vt/context.h"
#include "vt/report/rptdll.h"
#include "vt/report/rptpdf.h"
#include "vt/tempdir.h"
#include "vt/ui.h"

namespace fs = std::filesystem;

namespace {

using vt::Value;

class OutputFile : public ::testing::Test {
 protected:
  OutputFile() : ui_(std::make_unique<vt::ui::ScriptedUi>()) {
    ui = static_cast<vt::ui::ScriptedUi*>(&vt::ui::current());
    // The count outlives the fixture objects, so each test gets a folder of its own inside the
    // process's private one.
    static int n = 0;
    dir = *vt::private_temp_dir() + "/outputfile-" + std::to_string(++n);
    fs::create_directories(dir);
  }
  ~OutputFile() override { fs::remove_all(dir); }
  // Returns void because ASSERT_EQ leaves the function with a plain return.
  static void init(vt::report::QORptBackend& b) {
    int h = 0;
    double x = 96, y = 96;
    ASSERT_EQ(b.QoPrInit(h, "PRN", x, y, "", Value(), "", "", 0, vt::report::kPortrait, vt::report::kPaperA4, 0, 0, 100,
                         1, 0, 0, 0, 0),
              1);
  }
  vt::ContextScope scope_;
  vt::ui::UiScope ui_;
  vt::ui::ScriptedUi* ui = nullptr;
  std::string dir;
};

TEST_F(OutputFile, NameAndFormatReachTheBackEnd) {
  vt::report::QORptPDF pdf;
  init(pdf);
  const std::string file = dir + "/informe.pdf";
  // Blanks around the format and its case do not matter.
  ASSERT_TRUE(vt::report::outputfile(pdf, Value(file), Value(" qor ")));
  EXPECT_EQ(pdf.document_name(), file);
  int flag = 0;
  ASSERT_EQ(pdf.QoStartPg(0, flag), 1);
  ASSERT_EQ(pdf.QoDwLine(0, 10, 10, 200, 200, 1, 0, 0, 0), 1);
  ASSERT_EQ(pdf.QoEndPg(0, flag), 1);
  ASSERT_EQ(pdf.QoEndDoc(0, flag), 1);
  std::ifstream in(file, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  EXPECT_TRUE(ui->boxes.empty());
}

TEST_F(OutputFile, DefaultsThroughQoprnobj) {
  auto pdf = std::make_shared<vt::report::QORptPDF>();
  init(*pdf);
  (void)vt::rt().set_var("qoprnobj", Value(vt::ObjectRef(pdf)));
  ASSERT_TRUE(vt::report::outputfile());
  // With no name given the document is called "dummy". The path is copied now because it is needed
  // after the document is abandoned.
  const std::string name = pdf->document_name();
  EXPECT_EQ(fs::path(name).filename(), "dummy");
  int flag = 0;
  (void)pdf->QoEndPrn(0, flag);  // abandoned: nothing is left behind
  EXPECT_FALSE(fs::exists(name));
}

TEST_F(OutputFile, RefusalsAreShown) {
  vt::report::QORptPDF pdf;
  init(pdf);
  vt::report::QORptDLL dll;
  init(dll);
  // The folder is missing, the format is unknown, or the format is known but this back end cannot
  // write it; each has its own text, in Latin-1.
  struct Case {
    vt::report::QORptBackend* backend;
    Value name, format;
    std::string box;
  } cases[] = {
      {&pdf, Value(dir + "/no/such/folder/x.pdf"), Value("QOR"),
       "No se puede crear el documento " + dir + "/no/such/folder/x.pdf"},
      {&pdf, Value(dir + "/x.pdf"), Value("DOCX"), "Formato de documento desconocido: \"DOCX\""},
      {&dll, Value(dir + "/y.pdf"), Value("rtf"), "El formato RTF no est\xE1 disponible para " + dir + "/y.pdf"},
  };
  for (const auto& c : cases) {
    ui->boxes.clear();
    EXPECT_FALSE(vt::report::outputfile(*c.backend, c.name, c.format));
    ASSERT_EQ(ui->boxes.size(), 1u) << c.box;
    EXPECT_EQ(ui->boxes[0].text, c.box);
    EXPECT_EQ(ui->boxes[0].title, "KEL");
  }
  ui->boxes.clear();
  EXPECT_FALSE(vt::report::outputfile(Value("x"), Value()));  // no qoprnobj
  EXPECT_EQ(ui->boxes.size(), 1u);
}

}  // namespace

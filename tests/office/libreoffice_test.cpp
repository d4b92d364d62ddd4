// The Office procedures against LibreOffice itself: RTF to PDF read back by
// pdftotext; workbooks that LibreOffice writes (.xlsx with shared strings,
// .xls) read by fromexcel with their accents and dates; a workbook that
// LibreOffice wrote, edited in place by QOXlsCre, opened by LibreOffice
// again.  LibreOffice is a test dependency: these tests fail, not skip,
// when it is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "helpers.h"
#include "vt/export/export.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/office/converter.h"
#include "vt/office/fromexcel.h"
#include "vt/office/qooffice.h"
#include "vt/office/utilities.h"
#include "vt/office/xlscre.h"
#include "vt/process.h"
#include "vt/testcups.h"
#include "vt/workbook/xlsx.h"

using namespace vt;
using namespace vt::office;

namespace {

// Adds to the common fixture the check for LibreOffice, the date settings and a way to see a
// workbook through LibreOffice's eyes.
class LibreOfficeTest : public ot::OfficeTest {
 protected:
  void SetUp() override {
    OfficeTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so a missing program gives this
    // one message instead of a series of failed conversions.
    ASSERT_TRUE(find_program("soffice")) << "LibreOffice (soffice) is missing: install the test packages (make deps)";
    // Set after the base SetUp, which puts the fresh context in place.
    rt().set.date_format = DateFormat::British;
    rt().set.century_on = true;
  }
  // The derived step comes first, while the context and the folder of the base fixture still
  // exist.
  void TearDown() override {
    (void)xp::xuse();
    OfficeTest::TearDown();
  }
  // The first sheet as LibreOffice shows it, as CSV lines (UTF-8).
  std::string csv(const std::string& file) {
    // 44 and 34 are the character codes of the comma and the double quote, the form the expected
    // strings below are written in. The output name is fixed, so a second call in one test
    // replaces the first result.
    const std::string out = path("shown.csv");
    auto o = convert_document(file, "csv:Text - txt - csv (StarCalc):44,34,76,1", out);
    // EXPECT, not ASSERT: the fatal form cannot be used in a function that returns a value.
    EXPECT_TRUE(o) << (o ? "" : o.error().message);
    return ot::slurp(out);
  }
};

// The name starts with a dash and holds blanks, so it would be misread if it reached a command
// line as a bare word or as an option. It is passed without a folder and is found because SetUp
// made the test's folder current.
TEST_F(LibreOfficeTest, RtfToPdfInThePrivateFolder) {
  const std::string rtf = path("-carta de prueba.rtf");
  // The temporary stream is closed at the end of the statement, so the whole text is on disk
  // before the conversion. In code page 1252 \'f1 is n with tilde and \'fa is u with acute accent.
  std::ofstream(rtf) << "{\\rtf1\\ansi\\ansicpg1252 Estimado se\\'f1or: {\\b factura} n\\'famero 12\\par}";
  const std::string pdf = xrtf2pdf(Value("-carta de prueba.rtf"));
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(pdf.substr(pdf.rfind('/')), "/-carta de prueba.pdf");
  std::string text;
  ASSERT_EQ(ot::run("pdftotext '" + pdf + "' - 2>&1", &text), 0) << text;
  // pdftotext writes UTF-8 here, hence the conversion of the Latin-1 literal before searching.
  EXPECT_NE(text.find(ot::utf8("Estimado se\xF1or: factura n\xFAmero 12")), std::string::npos) << text;
}

// Our writer makes the source, LibreOffice rewrites it in two formats, and fromexcel reads those
// copies: what is tested is reading the files of another program, not our own.
TEST_F(LibreOfficeTest, WorkbooksWrittenByLibreOfficeReadBack) {
  wb::Workbook book;
  wb::Worksheet* ws = nullptr;
  ASSERT_EQ(book.add_sheet("Hoja1", wb::SheetMode::InMemory, &ws), wb::Status::Ok);
  wb::Style ds;
  ds.number_format = "dd/mm/yyyy";
  const wb::StyleId date = book.add_style(ds);
  ASSERT_EQ(ws->set_text(1, 1, "Nombre"), wb::Status::Ok);
  ASSERT_EQ(ws->set_text(1, 2, "Alta"), wb::Status::Ok);
  ASSERT_EQ(ws->set_text(1, 3, "Saldo"), wb::Status::Ok);
  const char* names[] = {"Jos\xE9 Mu\xF1oz", "\xC1ngela", "Jos\xE9 Mu\xF1oz"};  // a repeat: shared strings
  for (int r = 0; r < 3; ++r) {
    ASSERT_EQ(ws->set_text(r + 2, 1, names[r]), wb::Status::Ok);
    // Sheet rows count from 1 and row 1 has the headings, so r = 0, 1, 2 fills rows 2 to 4: 28, 29
    // and 30 December 2023 with balances 0, -1.25 and -2.5.
    ASSERT_EQ(ws->set_date(r + 2, 2, Date::ymd(2023, 12, 28 + r), date), wb::Status::Ok);
    ASSERT_EQ(ws->set_number(r + 2, 3, -1.25 * r), wb::Status::Ok);
  }
  const std::string ours = path("nuestro.xlsx");
  ASSERT_EQ(wb::write_xlsx(book, ours), wb::Status::Ok);
  struct Case {
    const char* filter;
    const char* file;
    const char* reader;
  };
  for (const Case& c :
       {Case{"xlsx:Calc MS Excel 2007 XML", "lo.xlsx", "xlsx"}, Case{"xls:MS Excel 97", "lo.xls", "xls"}}) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(convert_document(ours, c.filter, path(c.file)));
    auto rep = fromexcel(Value(path(c.file)));
    ASSERT_TRUE(rep) << rep.error().message;
    // The report names the reader used, which shows that the .xls did not go through the .xlsx
    // one.
    EXPECT_EQ(rep->reader, c.reader);
    EXPECT_TRUE(rep->issues.empty());
    lt::Cursor* cur = lt::session().cursor("micursor");
    ASSERT_TRUE(cur);
    std::vector<std::vector<Value>> recs;
    (void)cur->scan([&](const lt::RecordView& r) {
      // Copies the values out, so the checks after the scan do not depend on the view.
      recs.push_back(*r.values);
      return true;
    });
    // The headings are not a record: recs[0] is compared with sheet row 2. The count of 4 takes in
    // one more record after the three compared below.
    ASSERT_EQ(recs.size(), 4u);
    for (int r = 0; r < 3; ++r) {
      // Trailing blanks are dropped before comparing, as the field may be wider than the name.
      EXPECT_EQ(rtrim(recs[r][0].text()), names[r]);
      EXPECT_EQ(recs[r][1], Value(Date::ymd(2023, 12, 28 + r)));
      EXPECT_EQ(recs[r][2], Value(-1.25 * r));
    }
    (void)xp::xuse();
  }
}

// Three steps in a chain: LibreOffice rewrites our workbook, QOXlsCre adds a table to that same
// file, and LibreOffice shows the result as CSV. The old cell must still be there next to the new
// ones.
TEST_F(LibreOfficeTest, AWorkbookOfLibreOfficeEditedInPlaceOpensThere) {
  wb::Workbook book;
  ASSERT_EQ(book.add_sheet("Datos"), wb::Status::Ok);
  ASSERT_EQ(book.add_sheet("Otra"), wb::Status::Ok);
  ASSERT_EQ(book.sheet(0).set_text(1, 1, "se queda"), wb::Status::Ok);
  ASSERT_EQ(book.sheet(0).set_formula(2, 1, "1+1", wb::CellValue::of(2)), wb::Status::Ok);
  ASSERT_EQ(book.sheet(1).set_text(1, 1, "otra hoja"), wb::Status::Ok);
  const std::string ours = path("base.xlsx");
  ASSERT_EQ(wb::write_xlsx(book, ours), wb::Status::Ok);
  const std::string lo = path("de-lo.xlsx");
  // From here on the file under test is the one LibreOffice wrote; base.xlsx is not used again.
  ASSERT_TRUE(convert_document(ours, "xlsx:Calc MS Excel 2007 XML", lo));
  auto c = lt::session().create("clientes",
                                {lt::make_field("NOMBRE", 'C', 20).value(), lt::make_field("ALTA", 'D').value()});
  ASSERT_TRUE(c);
  ASSERT_TRUE((*c)->append({Value("Mu\xF1oz"), Value(Date::ymd(2024, 2, 29))}));
  // The 2 is the starting column: the table begins in column B, so the expected CSV lines open
  // with a comma after an empty first field.
  ASSERT_TRUE(QOXlsCre(Value(lo), Value(4), Value(2), {}, Value(0), {}, Value("clientes")));
  const std::string shown = csv(lo);
  EXPECT_NE(shown.find("se queda"), std::string::npos) << shown;
  EXPECT_NE(shown.find(",\"NOMBRE\",\"ALTA\""), std::string::npos) << shown;
  // The date is expected without the quotes that surround the text, so a date stored as text would
  // not match.
  EXPECT_NE(shown.find(",\"" + ot::utf8("Mu\xF1oz") + "\",29/02/2024"), std::string::npos) << shown;
}

// The second cell is put into the open workbook and never saved, so the printed PDF must hold both
// the text from the file and the pending change.
TEST_F(LibreOfficeTest, PrintOutSendsTheWorkbookAsPdfToThePrinter) {
  VT_REQUIRE_TESTCUPS(sched);
  // Job numbers up to this one belong to earlier work and are passed over below. It must be read
  // before printing.
  const int before = testcups::last_job(sched, sched.default_queue());
  wb::Workbook book;
  ASSERT_EQ(book.add_sheet("Hoja1"), wb::Status::Ok);
  ASSERT_EQ(book.sheet(0).set_text(1, 1, "antes"), wb::Status::Ok);
  const std::string file = path("-listado.xlsx");
  ASSERT_EQ(wb::write_xlsx(book, file), wb::Status::Ok);
  QoReleaseApps();
  Value h;
  ASSERT_EQ(qoXOpen(Value("-listado.xlsx"), h), 0) << QoExcelApp().last_error();
  ASSERT_EQ(qoXPut(int(h.number()), 2, 1, Value("Impreso por la prueba")), 0);
  ASSERT_EQ(qoXPrint(int(h.number())), 0) << QoExcelApp().last_error();
  // Other tests print on the same queue: ours is the PDF among the jobs
  // after `before` whose text is ours.
  const std::string pdf = path("impreso.pdf");
  std::string text;
  bool found = false;
  // At most 100 rounds with a 200 ms pause after each that finds nothing: at least 20 seconds
  // before giving up.
  for (int round = 0; round < 100 && !found; ++round) {
    for (int job : testcups::jobs(sched, sched.default_queue())) {
      // Once found, the remaining jobs are skipped; another pass would overwrite both found and
      // text, which the check after the loop still needs.
      if (job <= before || found) continue;
      auto b = testcups::printed(sched, sched.default_queue(), job, std::chrono::milliseconds(200));
      // A job that gave no data, or whose data lacks the PDF signature, is left for the next round
      // to try again.
      if (!b || b->substr(0, 5) != "%PDF-") continue;
      std::ofstream(pdf, std::ios::binary | std::ios::trunc) << *b;
      found = ot::run("pdftotext '" + pdf + "' - 2>&1", &text) == 0 &&
              text.find("Impreso por la prueba") != std::string::npos;
    }
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(found) << "the workbook was not printed as a PDF";
  EXPECT_NE(text.find("antes"), std::string::npos) << text;
  QoReleaseApps();
}

// Covers both routes of the Word wrappers: a .docx edited and saved as PDF, and an RTF edited and
// saved under its own name and format.
TEST_F(LibreOfficeTest, WordDocumentsEditedInPlaceConvertWithTheirText) {
  QoReleaseApps();
  const std::string docx = path("carta.docx");
  ASSERT_EQ(ot::run("/usr/bin/python3 " + ot::office_scripts() + "/docx_fixture.py '" + docx + "'"), 0);
  Value h;
  ASSERT_EQ(qoWOpen(Value(docx), h), 0) << QoWordApp().last_error();
  ASSERT_EQ(qoWReplace(int(h.number()), Value("{NOMBRE}"), Value("Mu\xF1oz")), 0);
  ASSERT_EQ(qoWSaveAs(int(h.number()), Value(path("carta.pdf")), Value("pdf")), 0) << QoWordApp().last_error();
  std::string text;
  ASSERT_EQ(ot::run("pdftotext '" + path("carta.pdf") + "' - 2>&1", &text), 0);
  EXPECT_NE(text.find(ot::utf8("Estimado Mu\xF1oz:")), std::string::npos) << text;
  EXPECT_NE(text.find("Encabezado de la empresa"), std::string::npos) << text;  // the header part survived

  // An RTF document: converted to edit, converted back when saved.
  const std::string rtf = path("aviso.rtf");
  std::ofstream(rtf) << "{\\rtf1\\ansi\\ansicpg1252 Vence el {\\b [FECHA]} sin recargo\\par}";
  Value r;
  ASSERT_EQ(qoWOpen(Value(rtf), r), 0) << QoWordApp().last_error();
  // The brackets are matched as plain characters; the count of 1 below confirms a single
  // replacement.
  ASSERT_EQ(qoWReplace(int(r.number()), Value("[FECHA]"), Value("31/12/2024")), 0);
  ASSERT_EQ(QoWordApp().replaced, 1);
  ASSERT_EQ(qoWSave(int(r.number())), 0) << QoWordApp().last_error();
  // The save must give back RTF, not the format used for editing.
  EXPECT_EQ(ot::slurp(rtf).substr(0, 5), "{\\rtf");
  // Converts the file on disk, not the open document, so the text found proves what was saved. The
  // sentence crosses the bold part, where the date was replaced.
  ASSERT_TRUE(convert_document(rtf, "pdf", path("aviso.pdf")));
  ASSERT_EQ(ot::run("pdftotext '" + path("aviso.pdf") + "' - 2>&1", &text), 0);
  EXPECT_NE(text.find("Vence el 31/12/2024 sin recargo"), std::string::npos) << text;
  QoReleaseApps();
}

}  // namespace

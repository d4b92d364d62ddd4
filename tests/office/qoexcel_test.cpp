// The Excel wrappers over the workbook component: the run time's argument
// orders and forms, fonts and colours, sheets, read-only saving, new
// workbooks from a template, and the workbook-file procedures with their
// messages.  Results are read back with openpyxl.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "helpers.h"
#include "vt/office/errors.h"
#include "vt/office/qooffice.h"
#include "vt/settings.h"

using namespace vt;
using namespace vt::office;

namespace {

// Works on a fresh copy of the same sample workbook in each test. Tests leave read-only mode or a
// template set without putting them back, so QoReleaseApps runs on both sides of a test; in
// TearDown it comes before the base class removes the context.
class QoExcelTest : public ot::OfficeTest {
 protected:
  void SetUp() override {
    OfficeTest::SetUp();
    QoReleaseApps();
    file_ = path("rich.xlsx");
    std::string log;
    ASSERT_EQ(ot::run("/usr/bin/python3 " + ot::workbook_scripts() + "/rich_fixture.py '" + file_ + "' 2>&1", &log), 0)
        << log;
  }
  void TearDown() override {
    QoReleaseApps();
    OfficeTest::TearDown();
  }
  // Gives -1 when no handle was returned; the failed check is recorded but the test goes on.
  int open(const std::string& f) {
    Value h;
    EXPECT_EQ(qoXOpen(Value(f), h), 0) << QoExcelApp().last_error();
    return h.is_number() ? static_cast<int>(h.number()) : -1;
  }
  std::string file_;
};

// All changes are made through one handle, saved, and only then read from the file with openpyxl,
// so the checks after qoXClose see what reached the disk.
TEST_F(QoExcelTest, TheWrappersReadAndWriteCellsFontsAndSheets) {
  const int h = open(file_);
  Value v, font, size, colour, type;
  qoXGet(h, 2, 1, v);  // short form
  EXPECT_EQ(v, Value(20));
  EXPECT_EQ(qoXGet(h, v, 1, 1, font, size, colour), 0);  // long form: value first
  EXPECT_EQ(v, Value("C\xF3"
                     "digo"));
  EXPECT_EQ(font, Value("Verdana"));
  EXPECT_EQ(size, Value(14));
  EXPECT_EQ(colour, Value(255));  // red: R + 256 G + 65536 B
  EXPECT_EQ(qoXType(h, 2, 1, type), 0);
  EXPECT_EQ(type, Value("N"));
  EXPECT_EQ(qoXType(h, 40, 1, type), 0);
  EXPECT_EQ(type, Value("U"));

  // Long form again: value, row, column, font, size, colour. The blanks around the font name are
  // gone when it is read back, and 65536 * 255 is blue alone, read back as FF0000FF with the alpha
  // byte first.
  EXPECT_EQ(qoXPut(h, Value("nuevo"), 8, 1, Value(" Courier New "), Value(12), Value(65536 * 255)), 0);  // blue
  EXPECT_EQ(qoXPut(h, 9, 1, Value(Date::ymd(2024, 2, 29))), 0);
  // From row 10, column 2, the block covers B10 to D11; 256 * 128 is green 128, hex 80, so 008000.
  EXPECT_EQ(qoXPutFormat(h, 10, 2, 2, 3, 256 * 128), 0);  // 2 rows by 3 columns, dark green
  EXPECT_EQ(qoXSelectSheet(h, Value(" resumen ")), 0);
  EXPECT_EQ(qoXPut(h, 5, 1, Value(7.5)), 0);
  EXPECT_EQ(qoXRenameSheet(h, Value("Totales")), 0);
  // The failed selection must leave the current sheet as it was: Totales is still the active one
  // in the saved file.
  EXPECT_NE(qoXSelectSheet(h, Value("nada")), 0);
  EXPECT_EQ(qoXSave(h), 0);
  EXPECT_EQ(qoXClose(h), 0);

  auto d = ot::openpyxl(file_);
  EXPECT_EQ(d["sheets"], "Datos|Totales");
  EXPECT_EQ(d["active"], "Totales");
  EXPECT_EQ(d["Datos!A8"], "s:nuevo");
  EXPECT_EQ(d["Datos!A8.font"], "Courier New,12,0,0,FF0000FF");
  EXPECT_EQ(d["Datos!A9"], "d:2024-02-29T00:00:00");
  // The four corners of the block; the two cells checked after them lie just outside it, to the
  // right and below.
  for (const char* c : {"Datos!B10", "Datos!D10", "Datos!B11", "Datos!D11"})
    EXPECT_EQ(d[std::string(c) + ".font"].substr(d[std::string(c) + ".font"].rfind(',')), ",FF008000") << c;
  // count, not [], because [] would insert the missing key and hide its absence.
  EXPECT_EQ(d.count("Datos!E10.font"), 0u);
  EXPECT_EQ(d.count("Datos!B12.font"), 0u);
  EXPECT_EQ(d["Totales!A5"], "n:7.5");
  EXPECT_EQ(d["Totales!A1"], "f:=SUM(Datos!A2:A5)");
  EXPECT_EQ(d["Datos.comment.B2"], "una nota");
}

// Read-only mode is set before opening. Changing a cell still succeeds, as it touches the open
// workbook; the refusal comes at the save, and the file must keep its bytes.
TEST_F(QoExcelTest, ReadOnlySavesNothing) {
  const std::string before = ot::slurp(file_);
  EXPECT_EQ(qoXReadOnly(Value(1)), 0);
  const int h = open(file_);
  EXPECT_EQ(qoXPut(h, 1, 1, Value("cambio")), 0);
  EXPECT_EQ(qoXSave(h), kErrReadOnly);
  Value st;
  EXPECT_EQ(qoXError(st), kErrReadOnly);
  EXPECT_EQ(st, Value(static_cast<int>(kErrReadOnly)));
  EXPECT_EQ(ot::slurp(file_), before);
}

TEST_F(QoExcelTest, NewWorkbooksFromATemplateAndMacrosNotRun) {
  EXPECT_EQ(qoXTemplate(Value("  " + file_ + "  ")), 0);
  const std::string made = path("desde-plantilla.xlsx");
  const int h = open(made);
  EXPECT_FALSE(std::filesystem::exists(made));  // nothing until Save
  EXPECT_EQ(qoXPut(h, 20, 1, Value("fila nueva")), 0);
  EXPECT_EQ(qoXRunMacro(h, Value("Macro1"), {Value(1), Value("a")}), kErrNotSupported);
  // Starts with a value, so that the null afterwards shows the call cleared it.
  Value r = Value("x");
  EXPECT_EQ(qoXMacroReturnValue(r), kErrNotSupported);
  EXPECT_TRUE(r.is_null());
  EXPECT_EQ(qoXSave(h), 0);
  auto d = ot::openpyxl(made);
  EXPECT_EQ(d["Datos!A20"], "s:fila nueva");
  EXPECT_EQ(d["Datos!B2"], "s:fila 2");  // the template's cells
  ASSERT_TRUE(qoXGetWorkBook(h));
  EXPECT_EQ(qoXGetWorkBook(h)->class_name(), "Workbook");
  EXPECT_EQ(qoXGetWorkBook(99), nullptr);
}

// Messages are emptied between steps so that each check sees its own, while the viewer log keeps
// growing: the counts expected are totals since the test began.
TEST_F(QoExcelTest, WorkbookFileProceduresAndTheirMessages) {
  EXPECT_FALSE(QOXlsVie(Value("falta")));
  EXPECT_EQ(boxes(), std::vector<std::string>{"Sheet does not exist"});
  ui_->boxes.clear();
  std::ofstream(path("roto.xlsx")) << "no es un libro";
  EXPECT_FALSE(QOXlsVie(Value("roto.xlsx")));
  // Fatal, since back() on an empty list is undefined.
  ASSERT_FALSE(boxes().empty());
  EXPECT_EQ(boxes().back(), "Could not open sheet");
  ui_->boxes.clear();
  EXPECT_TRUE(QOXlsVie(Value(file_)));
  EXPECT_EQ(viewer_calls(1), std::vector<std::string>{file_});

  // Value, row 3, column 5, that is E3; then visible, font, size and colour, where 255 is red and
  // reads back as FFFF0000.
  EXPECT_TRUE(QOXlsVal(Value(file_), Value(99), Value(3), Value(5), Value(0), Value("Arial"), Value(10), Value(255)));
  EXPECT_EQ(viewer_calls(1).size(), 1u);  // visible 0: closed, not shown
  auto d = ot::openpyxl(file_);
  EXPECT_EQ(d["Datos!E3"], "n:99.0");
  EXPECT_EQ(d["Datos!E3.font"], "Arial,10,0,0,FFFF0000");
  EXPECT_TRUE(QOXlsVal(Value(file_), Value("otra"), Value("x"), Value(0)));  // defaults: A1, shown
  EXPECT_EQ(ot::openpyxl(file_)["Datos!A1"], "s:otra");
  EXPECT_EQ(viewer_calls(2).size(), 2u);
}

}  // namespace

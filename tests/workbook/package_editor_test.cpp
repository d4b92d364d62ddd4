// The package editor on a workbook as a spreadsheet program leaves one
// (made by openpyxl, with a chart, a comment, a shared formula group and a
// calculation chain): what an edit does not touch stays byte for byte,
// and openpyxl reads the edited cells, the derived formats and the
// rewritten formulas as a spreadsheet program would.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "helpers.h"
#include "pivot_fixture.h"
#include "vt/workbook/legacyformats.h"
#include "vt/workbook/package_editor.h"
#include "vt/workbook/xlsx.h"

using namespace vt::wb;

namespace {

std::map<std::string, std::string> parts(const std::string& path) {
  std::string out;
  EXPECT_EQ(
      wbtest::run(std::string(wbtest::python()) + " " + wbtest::script_dir() + "/zip_parts.py '" + path + "'", &out),
      0);
  std::map<std::string, std::string> m;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    if (tab != std::string::npos) m[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return m;
}

std::string part_text(const std::string& path, const std::string& name) {
  std::string out;
  wbtest::run(
      std::string(wbtest::python()) + " " + wbtest::script_dir() + "/zip_parts.py '" + path + "' '" + name + "'", &out);
  return out;
}

// The names of the parts whose content differs, or that one side lacks.
std::vector<std::string> changed(const std::map<std::string, std::string>& a,
                                 const std::map<std::string, std::string>& b) {
  std::vector<std::string> out;
  for (const auto& [k, v] : a)
    if (!b.count(k) || b.at(k) != v) out.push_back(k);
  for (const auto& [k, v] : b)
    if (!a.count(k)) out.push_back(k);
  return out;
}

class PackageEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = wbtest::temp_path("rich.xlsx");
    std::string log;
    ASSERT_EQ(
        wbtest::run(
            std::string(wbtest::python()) + " " + wbtest::script_dir() + "/rich_fixture.py '" + path_ + "' 2>&1", &log),
        0)
        << log;
    before_ = parts(path_);
    ASSERT_EQ(ed_.open(path_), Status::Ok);
  }
  std::map<std::string, std::string> dump() {
    std::string err;
    auto d = wbtest::openpyxl_dump(path_, &err);
    EXPECT_FALSE(d.empty()) << err;
    return d;
  }
  std::string path_;
  std::map<std::string, std::string> before_;
  PackageEditor ed_;
};

TEST_F(PackageEditorTest, EditsRewriteOnlyTheirPartsAndKeepEveryOtherFormat) {
  auto d0 = dump();
  ASSERT_EQ(ed_.sheet_count(), 2u);
  EXPECT_EQ(ed_.sheet_name(0), "Datos");
  EXPECT_EQ(ed_.active_sheet(), 0u);
  ASSERT_EQ(ed_.set_cell(0, 3, 2, CellValue::of_text("=SUMA(A1:A9)")), Status::Ok);  // over a text
  ASSERT_EQ(ed_.set_cell(0, 6, 1, CellValue::of(1234.5)), Status::Ok);               // a new row
  ASSERT_EQ(ed_.set_cell(0, 2, 4, CellValue::of(*date_serial(vt::Date::ymd(2024, 2, 29))), ValueKind::Date),
            Status::Ok);
  ASSERT_EQ(ed_.set_cell(0, 4, 1, CellValue::of_bool(true)), Status::Ok);
  FontChange bold;
  bold.bold = true;
  ASSERT_EQ(ed_.set_font(0, 1, 1, bold), Status::Ok);  // italic red Verdana on yellow: all kept
  ASSERT_EQ(ed_.set_cell(0, 7, 2, CellValue::of_text("un texto bastante m\xE1s largo que la columna de 30")),
            Status::Ok);
  ASSERT_EQ(ed_.fit_columns(0, 1, 4), Status::Ok);
  EXPECT_TRUE(ed_.modified());
  ASSERT_EQ(ed_.save(), Status::Ok);

  auto after = parts(path_);
  auto diff = changed(before_, after);
  std::sort(diff.begin(), diff.end());
  EXPECT_EQ(diff, (std::vector<std::string>{
                      "xl/styles.xml", "xl/worksheets/sheet1.xml"}));  // the fixture asks for a recalculation already

  auto d = dump();
  EXPECT_EQ(d["Datos!B3"], "s:=SUMA(A1:A9)");
  EXPECT_EQ(d["Datos!A6"], "n:1234.5");
  EXPECT_EQ(d["Datos!D2"], "d:2024-02-29T00:00:00");
  EXPECT_EQ(d["Datos!D2.numfmt"], "dd/mm/yyyy");
  EXPECT_EQ(d["Datos!A4"], "b:1");
  EXPECT_EQ(d["Datos!A1"],
            "s:C\xC3\xB3"
            "digo");
  EXPECT_EQ(d["Datos!A1.font"], "Verdana,14,1,1,00FF0000");
  EXPECT_EQ(d["Datos!A1.fill"], "solid,00FFFF00");
  EXPECT_EQ(d["Datos!E1.font"], d0["Datos!E1.font"]);
  EXPECT_EQ(d["Datos!E1"], d0["Datos!E1"]);
  EXPECT_EQ(d["Datos!B2"], "s:fila 2");
  EXPECT_EQ(d["Datos!C3"], "f:=A3*2");  // the shared group is still shared and still read
  EXPECT_EQ(d["Datos.comment.B2"], "una nota");
  EXPECT_EQ(d["Datos.merged"], "E3:F4");
  EXPECT_EQ(d["Resumen!A1"], "f:=SUM(Datos!A2:A5)");
  const double width_b = std::stod(d["Datos.col.B"]);
  EXPECT_GT(width_b, 45);  // widened for the long text
  EXPECT_EQ(d["name.*.codigos"], "Datos!$A$2:$A$5");
  EXPECT_NE(part_text(path_, "xl/workbook.xml").find("fullCalcOnLoad=\"1\""), std::string::npos);
}

TEST_F(PackageEditorTest, OverwritingTheMasterOfASharedFormulaKeepsTheOthersAndDropsTheChain) {
  ASSERT_EQ(ed_.set_cell(0, 2, 3, CellValue::of(7)), Status::Ok);
  ASSERT_EQ(ed_.save(), Status::Ok);
  auto after = parts(path_);
  EXPECT_EQ(after.count("xl/calcChain.xml"), 0u);
  EXPECT_EQ(part_text(path_, "xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
  EXPECT_EQ(part_text(path_, "[Content_Types].xml").find("calcChain"), std::string::npos);
  auto d = dump();
  EXPECT_EQ(d["Datos!C2"], "n:7.0");
  EXPECT_EQ(d["Datos!C3"], "f:=A3*2");
  EXPECT_EQ(d["Datos!C4"], "f:=A4*2");
  EXPECT_EQ(d["Datos!C5"], "f:=A5*2");
  EXPECT_EQ(part_text(path_, "xl/worksheets/sheet1.xml").find("t=\"shared\""), std::string::npos);
}

TEST_F(PackageEditorTest, RenamingASheetFollowsItsNamesAndFormulas) {
  struct Case {
    const char* name;
    Status want;
  };
  for (const Case& c : {Case{"", Status::SheetNameEmpty}, Case{"resumen", Status::SheetNameDuplicate},
                        Case{"a/b", Status::SheetNameBadChar}, Case{"Ventas 2024", Status::Ok}})
    EXPECT_EQ(ed_.rename_sheet(0, c.name), c.want) << c.name;
  EXPECT_EQ(ed_.sheet_index("VENTAS 2024"), 0);
  ASSERT_EQ(ed_.save(), Status::Ok);
  auto d = dump();
  EXPECT_EQ(d["sheets"], "Ventas 2024|Resumen");
  EXPECT_EQ(d["Resumen!A1"], "f:=SUM('Ventas 2024'!A2:A5)");
  EXPECT_EQ(d["Resumen!A2"], "f:=SUM('Ventas 2024'!C2:C5)");
  EXPECT_EQ(d["name.*.codigos"], "'Ventas 2024'!$A$2:$A$5");
}

TEST_F(PackageEditorTest, ReadsValuesFormulasAndFonts) {
  CellInfo c;
  ASSERT_EQ(ed_.cell(0, 1, 1, &c), Status::Ok);
  EXPECT_EQ(c.value, CellValue::of_text("C\xF3"
                                        "digo"));
  EXPECT_EQ(c.font.name, "Verdana");
  EXPECT_EQ(c.font.size, 14);
  EXPECT_TRUE(c.font.italic);
  EXPECT_FALSE(c.font.bold);
  EXPECT_EQ(c.font.rgb, 0xFF0000u);
  ASSERT_EQ(ed_.cell(0, 3, 3, &c), Status::Ok);
  EXPECT_EQ(c.value, CellValue::of(60));
  ASSERT_EQ(ed_.cell(1, 1, 1, &c), Status::Ok);
  EXPECT_EQ(c.formula, "SUM(Datos!A2:A5)");
  ASSERT_EQ(ed_.cell(0, 100, 20, &c), Status::Ok);
  EXPECT_TRUE(c.value.is_empty());
  EXPECT_EQ(ed_.cell(0, 0, 1, &c), Status::BadCellReference);
  EXPECT_EQ(ed_.cell(5, 1, 1, &c), Status::NoSuchSheet);
  // An edit reads back before it is saved.
  ASSERT_EQ(ed_.set_cell(0, 100, 20, CellValue::of_text("nuevo")), Status::Ok);
  ASSERT_EQ(ed_.cell(0, 100, 20, &c), Status::Ok);
  EXPECT_EQ(c.value, CellValue::of_text("nuevo"));
}

TEST_F(PackageEditorTest, AFailedSaveLeavesNoFileAndTheOldOneAlone) {
  ASSERT_EQ(ed_.set_cell(0, 1, 1, CellValue::of(1)), Status::Ok);
  const std::string nowhere = wbtest::temp_path("missing-folder") + "/out.xlsx";
  EXPECT_EQ(ed_.save_as(nowhere), Status::IoError);
  EXPECT_NE(::access(nowhere.c_str(), F_OK), 0);
  EXPECT_EQ(parts(path_), before_);
}

TEST(PackageEditor, EditingOurOwnWorkbookKeepsItsPivotTables) {
  Workbook wb;
  wbtest::write_sales(wb);
  int cache = 0;
  PivotSource src;
  src.sheet = "Datos";
  src.name = "rango_tabla";
  ASSERT_EQ(wb.add_pivot_cache(src, &cache), Status::Ok);
  ASSERT_EQ(wb.add_sheet("Tabla"), Status::Ok);
  PivotTableDef def;
  def.name = "T1";
  def.sheet = "Tabla";
  def.rows = {PivotAxisField{"REGION"}};
  def.data = {PivotDataField{"IMPORTE"}};
  ASSERT_EQ(wb.add_pivot_table(cache, def), Status::Ok);
  ASSERT_EQ(wb.sheet(0).add_comment(1, 1, "nota"), Status::Ok);
  const std::string path = wbtest::temp_path("pivots.xlsx");
  ASSERT_EQ(write_xlsx(wb, path), Status::Ok);
  const auto before = parts(path);
  PackageEditor ed;
  ASSERT_EQ(ed.open(path), Status::Ok);
  ASSERT_EQ(ed.set_cell(0, 70, 1, CellValue::of_text("al pie")), Status::Ok);
  ASSERT_EQ(ed.save(), Status::Ok);
  // The sheet, and the workbook part when it was not yet marked for a
  // recalculation: nothing else.
  for (const std::string& p : changed(before, parts(path)))
    EXPECT_TRUE(p == "xl/worksheets/sheet1.xml" || p == "xl/workbook.xml") << p;
  auto d = wbtest::openpyxl_dump(path);
  EXPECT_EQ(d["Datos!A70"], "s:al pie");
  EXPECT_EQ(d["pivot.Tabla.0.name"], "T1");
  EXPECT_EQ(d["Datos.comment.A1"], "nota");
}

TEST(PackageEditor, RefusesFilesItCannotWriteBack) {
  // An .xls of our legacy writer, plain bytes, a zip that is no workbook,
  // a binary workbook's package, a missing file.
  Workbook wb;
  ASSERT_EQ(wb.add_sheet("Hoja1"), Status::Ok);
  ASSERT_EQ(wb.sheet(0).set_number(1, 1, 1), Status::Ok);
  const std::string xls = wbtest::temp_path("old.xls");
  ASSERT_EQ(write_legacy(wb, 0, xls, LegacyFormat::Xls), Status::Ok);
  const std::string text = wbtest::temp_path("plain.xlsx");
  std::ofstream(text) << "no soy un libro";
  const std::string zip = wbtest::temp_path("other.xlsx");
  const std::string xlsb = wbtest::temp_path("binary.xlsx");
  const std::string py =
      std::string(wbtest::python()) + " -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w');";
  ASSERT_EQ(wbtest::run(py + " z.writestr('a.txt','x'); z.close()\" '" + zip + "'"), 0);
  ASSERT_EQ(wbtest::run(py +
                        " z.writestr('_rels/.rels','<Relationships xmlns=\\\"http://schemas.openxmlformats.org/package/"
                        "2006/relationships\\\"><Relationship Id=\\\"rId1\\\" Type=\\\"http://schemas."
                        "openxmlformats.org/officeDocument/2006/relationships/officeDocument\\\" Target=\\\"xl/"
                        "workbook.bin\\\"/></Relationships>'); z.writestr('xl/workbook.bin','\\\\x83'); "
                        "z.writestr('[Content_Types].xml','<Types/>'); z.close()\" '" +
                        xlsb + "'"),
            0);
  struct Case {
    std::string path;
    Status want;
    FileKind kind;
  };
  for (const Case& c :
       {Case{xls, Status::NotAWorkbook, FileKind::Compound}, Case{text, Status::NotAWorkbook, FileKind::Other},
        Case{zip, Status::NotAWorkbook, FileKind::Zip}, Case{xlsb, Status::NotAWorkbook, FileKind::Zip},
        Case{wbtest::temp_path("none.xlsx"), Status::IoError, FileKind::Missing}}) {
    PackageEditor ed;
    std::string why;
    EXPECT_EQ(ed.open(c.path, &why), c.want) << c.path;
    EXPECT_FALSE(ed.is_open());
    EXPECT_EQ(sniff_file(c.path), c.kind) << c.path;
  }
}

}  // namespace

// QOXlsCre: the source table it chooses, the files it writes (read back by
// openpyxl and xlrd), writing into an existing workbook, and what it leaves
// selected.
#include <gtest/gtest.h>

#include <filesystem>

#include "helpers.h"
#include "vt/localtable/dbf.h"
#include "vt/localtable/table.h"
#include "vt/office/errors.h"
#include "vt/office/xlscre.h"
#include "vt/workbook/legacyformats.h"
#include "vt/workbook/package_editor.h"
#include "vt/workbook/xlsx.h"

using namespace vt;
using namespace vt::office;

namespace {

lt::Structure clients_structure() {
  return {lt::make_field("CODIGO", 'N', 6).value(), lt::make_field("NOMBRE", 'C', 20).value(),
          lt::make_field("ALTA", 'D').value(), lt::make_field("ACTIVO", 'L').value()};
}

// The rows cover the awkward values: trailing blanks, text that looks like a formula and an empty
// date. The first name is split into two literals because \xF1a would be read as one longer hex
// escape.
void fill(lt::Cursor& c) {
  ASSERT_TRUE(c.append({Value(1),
                        Value("Pe\xF1"
                              "a  "),
                        Value(Date::ymd(2024, 1, 31)), Value(true)}));
  ASSERT_TRUE(c.append({Value(2), Value("=1+1"), Value(Date()), Value(false)}));
  ASSERT_TRUE(c.append({Value(3), Value("Ana"), Value(Date::ymd(1999, 12, 1)), Value(true)}));
}

class XlsCreTest : public ot::OfficeTest {
 protected:
  // Opens a cursor under the alias with the three records of fill(). A failed create is reported
  // and gives nullptr, so a test that goes on to use the cursor has to check it.
  lt::Cursor* clients(const char* alias = "clientes") {
    auto c = lt::session().create(alias, clients_structure());
    EXPECT_TRUE(c) << (c ? "" : c.error().message);
    if (!c) return nullptr;
    fill(**c);
    return *c;
  }
};

TEST_F(XlsCreTest, ChoosesItsSourceAndRefusesWhatIsNotThere) {
  // One call of QOXlsCre: setup prepares the session, table and alias are passed on, and box is
  // the exact text of the one message expected, with nullptr for an export that must succeed.
  struct Case {
    const char* what;
    std::function<void()> setup;
    Value table, alias;
    const char* box;  // nullptr: written
  };
  const std::string dbf = path("tabla.dbf");
  const std::vector<Case> cases = {
      {"open alias", [&] { clients(); }, {}, Value("clientes"), nullptr},
      {"alias not open", [] {}, {}, Value("clientes"), "Subfile does not exist"},
      {"no qosubf", [] {}, {}, {}, "Subfile variable does not exist"},
      {"qosubf not open", [] { rt().set_var("qosubf", Value("grilla")); }, {}, {}, "Subfile does not exist"},
      {"qosubf open",
       [&] {
         clients("grilla");
         rt().set_var("qosubf", Value("grilla"));
       },
       {},
       {},
       nullptr},
      {"table file",
       [&] {
         // The records go to disk under a passing alias that is closed again, so the export can
         // find them only by opening tabla.dbf itself.
         lt::Cursor* c = clients("tmp");
         ASSERT_TRUE(lt::write_dbf(*c, dbf));
         ASSERT_TRUE(lt::session().close("tmp"));
       },
       Value("tabla"),
       {},
       nullptr},
      {"missing table file", [] {}, Value("nada"), {}, "File does not exist"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what an earlier case left. The alias clientes of the first case, still open, would
    // let the second one succeed, which expects it to be missing.
    lt::session().close_all();
    rt().release_var("qosubf");
    ui_->boxes.clear();
    c.setup();
    // A new name for each case, out1.xlsx, out2.xlsx and so on, so the check that no file exists
    // cannot meet the output of an earlier case.
    const std::string file = path("out" + std::to_string(++n) + ".xlsx");
    Outcome o = QOXlsCre(Value(file), {}, {}, {}, Value(0), c.table, c.alias);
    if (!c.box) {
      ASSERT_TRUE(o) << o.error().message;
      EXPECT_TRUE(boxes().empty());
      auto d = ot::openpyxl(file);
      EXPECT_EQ(d["Hoja1!A1"], "s:CODIGO");
      // Titles take row 1 and the records rows 2 to 4, so B4 is NOMBRE of the third record.
      EXPECT_EQ(d["Hoja1!B4"], "s:Ana");
    } else {
      EXPECT_FALSE(o);
      EXPECT_EQ(boxes(), std::vector<std::string>{c.box});
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
  // The table file opened for the export was closed again.
  EXPECT_FALSE(lt::session().used("tabla"));
}

TEST_F(XlsCreTest, NewXlsxFromTheStartCellWithTitlesAndTheRunTimeValues) {
  lt::Cursor* c = clients();
  ASSERT_TRUE(c);
  // The cursor is put on record 2 and a free area is selected: the export has to go through all
  // three records and must then restore both.
  ASSERT_TRUE(c->go(2));
  lt::session().select_free();
  const int selected = lt::session().selected();
  const std::vector<Value> titles{Value("C\xF3"
                                        "digo"),
                                  Value("Nombre"), Value("Alta"), Value("Activo")};
  // Row 2 and column 3 put the titles in C2:F2 and the three records in rows 3 to 5, so C5 holds
  // the code of the last one.
  ASSERT_TRUE(QOXlsCre(Value("nuevo.xlsx"), Value(2), Value(3), titles, {}, {}, Value("clientes")));
  EXPECT_EQ(lt::session().selected(), selected);
  EXPECT_EQ(c->recno(), 2);  // the cursor's position is given back
  auto d = ot::openpyxl(path("nuevo.xlsx"));
  EXPECT_EQ(d["Hoja1!C2"], "s:" + ot::utf8("C\xF3"
                                           "digo"));
  EXPECT_EQ(d["Hoja1!C2.font"].substr(d["Hoja1!C2.font"].find(',') + 1, 4), "10,1");
  EXPECT_EQ(d["Hoja1!C3"], "n:1.0");
  EXPECT_EQ(d["Hoja1!D3"], "s:" + ot::utf8("Pe\xF1"
                                           "a"));  // trailing blanks of the field dropped
  EXPECT_EQ(d["Hoja1!E3"], "d:2024-01-31T00:00:00");
  EXPECT_EQ(d["Hoja1!F3"], "b:1");
  EXPECT_EQ(d["Hoja1!D4"], "s:=1+1");  // text, never a formula
  EXPECT_EQ(d.count("Hoja1!E4"), 0u);  // the empty date leaves the cell blank
  EXPECT_EQ(d["Hoja1!C5"], "n:3.0");
  EXPECT_EQ(d.count("Hoja1!A1"), 0u);
  EXPECT_EQ(viewer_calls(1), std::vector<std::string>{path("nuevo.xlsx")});
}

TEST_F(XlsCreTest, ANameWithoutPointBecomesAnXlsOfTheOlderFormat) {
  clients();
  ASSERT_TRUE(QOXlsCre(Value("ventas"), {}, {}, {}, Value(0), {}, Value("clientes")));
  ASSERT_TRUE(std::filesystem::exists(path("ventas.XLS")));
  // Checks the content as well as the name: it must be a compound file, not an xlsx package with
  // an XLS ending.
  EXPECT_EQ(wb::sniff_file(path("ventas.XLS")), wb::FileKind::Compound);
  std::string err;
  auto d = ot::xlrd(path("ventas.XLS"), &err);
  ASSERT_FALSE(d.empty()) << err;
  EXPECT_EQ(d["A1"], "s:CODIGO");
  EXPECT_EQ(d["C2"], "d:2024-01-31T00:00:00");
  EXPECT_EQ(d["B3"], "s:=1+1");
  EXPECT_TRUE(viewer_calls(0).empty());
  // A point in a folder's name is not the file's extension.
  std::filesystem::create_directories(path("v1.2"));
  ASSERT_TRUE(QOXlsCre(Value("v1.2/libro"), {}, {}, {}, Value(0), {}, Value("clientes")));
  EXPECT_TRUE(std::filesystem::exists(path("v1.2/libro.XLS")));
}

TEST_F(XlsCreTest, WritesIntoAnExistingWorkbookKeepingTheRest) {
  const std::string file = path("rich.xlsx");
  std::string log;
  ASSERT_EQ(ot::run("/usr/bin/python3 " + ot::workbook_scripts() + "/rich_fixture.py '" + file + "' 2>&1", &log), 0)
      << log;
  // Snapshot taken before the export, to compare the cells, comment, merges and names that the
  // write must not touch.
  auto before = ot::openpyxl(file);
  clients();
  // Titles land in B10:E10 and the records in rows 11 to 13: D11 is ALTA of the first record, C12
  // is NOMBRE of the second.
  ASSERT_TRUE(QOXlsCre(Value("rich.xlsx"), Value(10), Value(2), {}, Value(0), {}, Value("clientes")));
  auto d = ot::openpyxl(file);
  EXPECT_EQ(d["Datos!B10"], "s:CODIGO");
  EXPECT_EQ(d["Datos!B10.font"].substr(d["Datos!B10.font"].find(',') + 1, 4), "11,1");
  EXPECT_EQ(d["Datos!D11"], "d:2024-01-31T00:00:00");
  EXPECT_EQ(d["Datos!C12"], "s:=1+1");
  for (const char* k : {"Datos!A1", "Datos!A1.font", "Datos!A1.fill", "Datos!C3", "Datos.comment.B2", "Datos.merged",
                        "Resumen!A1", "name.*.codigos", "sheets"})
    EXPECT_EQ(d[k], before[k]) << k;
  // Writing over the cells a second time keeps the same result.
  ASSERT_TRUE(QOXlsCre(Value("rich.xlsx"), Value(10), Value(2), {}, Value(0), {}, Value("clientes")));
  // Compares the whole dump, so the second export may not leave extra cells, sheets or changed
  // fonts either.
  EXPECT_EQ(ot::openpyxl(file), d);
}

TEST_F(XlsCreTest, AnExistingXlsIsRefusedAndLeftAsItWas) {
  wb::Workbook book;
  ASSERT_EQ(book.add_sheet("Hoja1"), wb::Status::Ok);
  ASSERT_EQ(book.sheet(0).set_text(1, 1, "viejo"), wb::Status::Ok);
  const std::string file = path("viejo.xls");
  ASSERT_EQ(wb::write_legacy(book, 0, file, wb::LegacyFormat::Xls), wb::Status::Ok);
  // Read before the call, so that the comparison at the end shows the refusal came without a
  // single byte changed.
  const std::string bytes = ot::slurp(file);
  clients();
  Outcome o = QOXlsCre(Value(file), {}, {}, {}, Value(0), {}, Value("clientes"));
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().code, kErrFormat);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_NE(boxes()[0].find("Excel 97-2003"), std::string::npos);
  EXPECT_EQ(ot::slurp(file), bytes);
}

}  // namespace

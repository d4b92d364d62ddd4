// fromexcel through each of its readers (our .xlsx and .xls writers, text
// files of the Windows code page), the fields that row 2 chooses, the data
// it reports instead of losing, and the files it refuses; and xcast.
#include <gtest/gtest.h>

#include <fstream>

#include "helpers.h"
#include "vt/export/export.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/office/errors.h"
#include "vt/office/fromexcel.h"
#include "vt/office/xcast.h"
#include "vt/workbook/cellref.h"
#include "vt/workbook/legacyformats.h"
#include "vt/workbook/xlsx.h"

using namespace vt;
using namespace vt::office;

namespace {

TEST(Xcast, ConvertsAsTheRunTimeDoes) {
  ContextScope ctx;
  rt().set.date_format = DateFormat::British;
  rt().set.century_on = true;
  struct Case {
    Value in;
    const char* type;
    Value want;
  };
  const Date d = Date::ymd(2024, 3, 5);
  const std::vector<Case> cases = {
      {Value(3.75), "C", Value("4")},
      {Value(2.5), "C", Value("3")},
      {Value(-2.5), "C", Value("-3")},
      {Value(-0.4), "C", Value("0")},
      {Value(1234567890123.0), "C", Value("1234567890123")},
      {Value("12abc"), "N", Value(12)},
      {Value("  -3.5x"), "N", Value(-3.5)},
      {Value("abc"), "N", Value(0)},
      {Value(d), "C", Value("05/03/2024")},
      {Value("05/03/2024"), "D", Value(d)},
      {Value("no"), "D", Value(Date())},
      {Value(d), "T", Value(DateTime::of(d))},
      {Value(DateTime::of(d, 10, 30)), "D", Value(d)},
      {Value("05/03/2024 10:30:00"), "T", Value(DateTime::of(d, 10, 30))},
      {Value(true), "D", Value(Date())},
      {Value(true), "l", Value(true)},
      {Value(5), "N", Value(5)},
      {Value(d), "N", Value(0)},
      {Value(7), "L", Value(false)},
      {Value(7), "Q", Value()},
  };
  for (const Case& c : cases) EXPECT_EQ(xcast(c.in, Value(c.type)), c.want) << c.in.debug() << " to " << c.type;
}

class FromExcelTest : public ot::OfficeTest {
 protected:
  void SetUp() override {
    OfficeTest::SetUp();
    rt().set.date_format = DateFormat::British;
    rt().set.century_on = true;
    rt().set.rollover = 40;  // the start-up's two-digit-year rule
  }
  void TearDown() override {
    (void)xp::xuse();
    OfficeTest::TearDown();
  }
  lt::Cursor* micursor() { return lt::session().cursor("micursor"); }
  std::vector<std::vector<Value>> records() {
    std::vector<std::vector<Value>> out;
    lt::Cursor* c = micursor();
    if (!c) return out;
    (void)c->scan([&](const lt::RecordView& r) {
      out.push_back(*r.values);
      return true;
    });
    return out;
  }
  std::string layout() {
    std::string s;
    for (const auto& f : micursor()->structure())
      s += f.name + ":" + f.type + std::to_string(f.width) + (f.decimals ? "," + std::to_string(f.decimals) : "") + " ";
    return s;
  }
};

// Headers with what the field names must cope with, a gap, and row 2 of
// each kind; three data rows.
void sample(wb::Worksheet& ws, wb::Workbook& book, bool xls) {
  wb::Style ds;
  ds.number_format = "dd/mm/yyyy";
  const wb::StyleId date = book.add_style(ds);
  const char* heads[] = {
      "Importe total del mes", "Fecha de emisi\xF3n", "", "1er total", "Importe total del a\xF1o", "Nota"};
  for (int c = 0; c < 6; ++c)
    if (*heads[c]) {
      ASSERT_EQ(ws.set_text(1, c + 1, heads[c]), wb::Status::Ok);
    }
  ASSERT_EQ(ws.set_text(1, 7, "   "), wb::Status::Ok);
  for (int r = 2; r <= 4; ++r) {
    ASSERT_EQ(ws.set_number(r, 1, r * 1.5), wb::Status::Ok);
    ASSERT_EQ(ws.set_date(r, 2, Date::ymd(2024, 1, r), date), wb::Status::Ok);
    ASSERT_EQ(ws.set_text(r, 3, "not read"), wb::Status::Ok);  // under the empty header
    ASSERT_EQ(ws.set_text(r, 4, r == 2 ? std::string(45, 'x') : "Jos\xE9"), wb::Status::Ok);
    ASSERT_EQ(ws.set_text(r, 5, "0123456789"), wb::Status::Ok);
    ASSERT_EQ(ws.set_text(r, 6,
                          "\xF1"
                          "and\xFA"),
              wb::Status::Ok);
  }
  (void)xls;
}

TEST_F(FromExcelTest, FieldsFromRowTwoAndRecordsUntilTheFirstEmptyRow) {
  for (const char* kind : {"xlsx", "xls"}) {
    SCOPED_TRACE(kind);
    wb::Workbook book;
    wb::Worksheet* ws = nullptr;
    ASSERT_EQ(book.add_sheet("Hoja1", wb::SheetMode::InMemory, &ws), wb::Status::Ok);
    sample(*ws, book, std::string(kind) == "xls");
    const std::string file = path(std::string("libro.") + kind);
    if (std::string(kind) == "xls") ASSERT_EQ(wb::write_legacy(book, 0, file, wb::LegacyFormat::Xls), wb::Status::Ok);
    else ASSERT_EQ(wb::write_xlsx(book, file), wb::Status::Ok);
    auto rep = fromexcel(Value(file));
    ASSERT_TRUE(rep) << rep.error().message;
    EXPECT_EQ(rep->reader, kind);
    EXPECT_TRUE(rep->issues.empty()) << rep->issues.front().text;
    EXPECT_EQ(layout(), "IMPORTE_TO:N14,4 FECHA_DE_E:D8 X1ER_TOTAL:C45 IMPORTE__2:C30 NOTA:C30 ");
    auto recs = records();
    ASSERT_EQ(recs.size(), 4u);  // three rows and the empty one that ended the import
    EXPECT_EQ(recs[0][0], Value(3));
    EXPECT_EQ(recs[0][1], Value(Date::ymd(2024, 1, 2)));
    EXPECT_EQ(rtrim(recs[1][2].text()), "Jos\xE9");  // from the header's own column, past the gap
    EXPECT_EQ(rtrim(recs[2][3].text()), "0123456789");
    EXPECT_EQ(rtrim(recs[2][4].text()),
              "\xF1"
              "and\xFA");
    EXPECT_TRUE(recs[3][0].is_empty() && recs[3][1].is_empty() && rtrim(recs[3][2].text()).empty());
    EXPECT_EQ(micursor()->recno(), 1);
    EXPECT_TRUE(boxes().empty());
    (void)xp::xuse();
  }
}

TEST_F(FromExcelTest, ReportsWhatDoesNotFitWithItsRow) {
  wb::Workbook book;
  wb::Worksheet* ws = nullptr;
  ASSERT_EQ(book.add_sheet("Hoja1", wb::SheetMode::InMemory, &ws), wb::Status::Ok);
  ASSERT_EQ(ws->set_text(1, 1, "RUT"), wb::Status::Ok);
  ASSERT_EQ(ws->set_text(1, 2, "NOMBRE"), wb::Status::Ok);
  ASSERT_EQ(ws->set_number(2, 1, 5), wb::Status::Ok);
  ASSERT_EQ(ws->set_text(2, 2, "corto"), wb::Status::Ok);
  ASSERT_EQ(ws->set_number(3, 1, 214567890012.0), wb::Status::Ok);  // a 12-digit tax number
  ASSERT_EQ(ws->set_text(3, 2, std::string(40, 'n')), wb::Status::Ok);
  ASSERT_EQ(ws->set_text(4, 1, "sin n\xFAmero"), wb::Status::Ok);
  ASSERT_EQ(ws->set_number(4, 2, 2.75), wb::Status::Ok);
  const std::string file = path("malo.xlsx");
  ASSERT_EQ(wb::write_xlsx(book, file), wb::Status::Ok);
  auto rep = fromexcel(Value(file));
  ASSERT_TRUE(rep) << rep.error().message;
  std::vector<std::string> got;
  for (const auto& i : rep->issues) got.push_back(std::to_string(i.row) + " " + i.field);
  EXPECT_EQ(got, (std::vector<std::string>{"3 RUT", "3 NOMBRE", "4 RUT", "4 NOMBRE"}));
  auto recs = records();
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[1][0], Value(0));                     // not stored, and reported
  EXPECT_EQ(recs[1][1].text(), std::string(30, 'n'));  // cut, and reported
  EXPECT_EQ(rtrim(recs[2][1].text()), "3");            // rounded into the text field, and reported
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_NE(boxes()[0].find("Fila 3, RUT"), std::string::npos);
  EXPECT_EQ(ui_->boxes[0].title, "KEL");
}

TEST_F(FromExcelTest, StopsAtRow65536AndSaysSo) {
  wb::Workbook book;
  wb::Worksheet* ws = nullptr;
  ASSERT_EQ(book.add_sheet("Hoja1", wb::SheetMode::Streaming, &ws), wb::Status::Ok);
  ASSERT_EQ(ws->set_text(1, 1, "N"), wb::Status::Ok);
  for (int r = 2; r <= 65540; ++r) ASSERT_EQ(ws->set_number(r, 1, r), wb::Status::Ok);
  const std::string file = path("largo.xlsx");
  ASSERT_EQ(wb::write_xlsx(book, file), wb::Status::Ok);
  auto rep = fromexcel(Value(file));
  ASSERT_TRUE(rep) << rep.error().message;
  EXPECT_EQ(rep->records, 65535);
  ASSERT_EQ(rep->issues.size(), 1u);
  EXPECT_EQ(rep->issues[0].row, 65536);
}

TEST_F(FromExcelTest, TextFilesOfTheWindowsCodePage) {
  const std::string file = path("datos.txt");
  {
    std::ofstream f(file, std::ios::binary);
    f << "Codigo\tImporte\tFecha\tTexto\r\n";
    f << "\"007\"\t1234.5\t31/01/24\t\"con\ttab \x80 y \x93"
         "comillas\x94\"\r\n";
    f << "\"008\"\t-2\t29/02/2024\tplano\x81\r\n";
  }
  auto rep = fromexcel(Value(file));
  ASSERT_TRUE(rep) << rep.error().message;
  EXPECT_EQ(rep->reader, "text");
  EXPECT_EQ(layout(), "CODIGO:C30 IMPORTE:N14,4 FECHA:D8 TEXTO:C30 ");
  auto recs = records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(rtrim(recs[0][0].text()), "007");  // quoted: text, zeros kept
  EXPECT_EQ(recs[0][1], Value(1234.5));
  EXPECT_EQ(recs[0][2], Value(Date::ymd(2024, 1, 31)));
  EXPECT_EQ(rtrim(recs[0][3].text()), "con\ttab EUR y \"comillas\"");
  EXPECT_EQ(recs[1][2], Value(Date::ymd(2024, 2, 29)));
  EXPECT_EQ(rtrim(recs[1][3].text()), "plano?");
  ASSERT_EQ(rep->issues.size(), 1u);  // the byte without a Latin-1 spelling
  EXPECT_EQ(rep->issues[0].row, 3);
}

TEST_F(FromExcelTest, RefusesWhatItCannotReadAndNeverTakesItAsText) {
  const std::string xlsb = path("binario.xlsx");
  ASSERT_EQ(ot::run("/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
                    "z.writestr('xl/workbook.bin','x'); z.close()\" '" +
                    xlsb + "'"),
            0);
  const std::string cfb = path("cifrado.xls");
  {
    std::ofstream f(cfb, std::ios::binary);
    f << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << std::string(1024, '\0');
  }
  for (const std::string& file : {xlsb, cfb}) {
    ui_->boxes.clear();
    auto rep = fromexcel(Value(file));
    ASSERT_FALSE(rep) << file;
    EXPECT_EQ(rep.error().code, kErrFormat) << rep.error().message;
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(micursor(), nullptr);
  }
  ui_->boxes.clear();
  auto missing = fromexcel(Value(path("no-existe.xlsx")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, kErrNoFile);
  EXPECT_TRUE(boxes().empty());
}

}  // namespace

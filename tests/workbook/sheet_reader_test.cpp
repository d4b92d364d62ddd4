// The row-by-row sheet reader against the whole-workbook reader: for our
// own workbooks (shared strings, streamed inline strings) and one written
// by openpyxl, every cell of the sheet reads the same, dates are told by
// their formats, and damaged packages end with a status.
#include <gtest/gtest.h>

#include <fstream>

#include "helpers.h"
#include "vt/workbook/sheet_reader.h"
#include "vt/workbook/xlsx.h"

using namespace vt::wb;

namespace {

std::string our_workbook(SheetMode mode) {
  Workbook wb;
  Worksheet* ws = nullptr;
  EXPECT_EQ(wb.add_sheet("Primera", mode, &ws), Status::Ok);
  Style d;
  d.number_format = "dd/mm/yyyy";
  const StyleId sd = wb.add_style(d);
  for (int r = 1; r <= 300; ++r) {
    EXPECT_EQ(ws->set_text(r, 1, "texto " + std::to_string(r % 7) + " \xE1"), Status::Ok);
    if (r % 3) {  // column B stays empty
      EXPECT_EQ(ws->set_number(r, 3, r * 0.5), Status::Ok);
    }
    EXPECT_EQ(ws->set_date(r, 4, vt::Date::ymd(2020, 1, 1).add_days(r), sd), Status::Ok);
    if (r == 7) {
      EXPECT_EQ(ws->set_formula(r, 5, "C7*2", CellValue::of(7)), Status::Ok);
    }
    if (r == 8) {
      EXPECT_EQ(ws->set_bool(r, 5, false), Status::Ok);
    }
  }
  EXPECT_EQ(wb.add_sheet("Segunda"), Status::Ok);
  EXPECT_EQ(wb.sheet(1).set_text(2, 2, "otra"), Status::Ok);
  std::string path = wbtest::temp_path(mode == SheetMode::Streaming ? "streamed.xlsx" : "memory.xlsx");
  EXPECT_EQ(write_xlsx(wb, path), Status::Ok);
  return path;
}

void expect_same_as_whole_reader(const std::string& path, std::size_t sheet) {
  SCOPED_TRACE(path);
  Workbook whole;
  ASSERT_EQ(read_xlsx(path, whole), Status::Ok);
  const Worksheet& ws = whole.sheet(sheet);
  std::map<std::pair<int, int>, CellValue> want, got;
  std::map<std::pair<int, int>, bool> want_date, got_date;
  ws.for_each_cell([&](int r, int c, const Cell& cell) {
    if (cell.value.is_empty()) return;
    want[{r, c}] = cell.value;
    want_date[{r, c}] = cell.value.type == CellType::Number && whole.is_date_style(cell.style);
  });
  SheetReader rd;
  ASSERT_EQ(rd.open(path, sheet), Status::Ok);
  EXPECT_EQ(rd.sheet_name(), ws.name());
  SheetReader::Row row;
  int last = 0;
  while (rd.next(row)) {
    EXPECT_GT(row.number, last);
    last = row.number;
    for (const auto& c : row.cells) {
      got[{row.number, c.col}] = c.value;
      got_date[{row.number, c.col}] = c.date;
    }
  }
  EXPECT_EQ(rd.status(), Status::Ok);
  EXPECT_EQ(got, want);
  EXPECT_EQ(got_date, want_date);
}

TEST(SheetReader, ReadsWhatTheWholeReaderReads) {
  expect_same_as_whole_reader(our_workbook(SheetMode::InMemory), 0);
  expect_same_as_whole_reader(our_workbook(SheetMode::Streaming), 0);
  expect_same_as_whole_reader(our_workbook(SheetMode::InMemory), 1);
  const std::string rich = wbtest::temp_path("rich.xlsx");
  ASSERT_EQ(wbtest::run(std::string(wbtest::python()) + " " + wbtest::script_dir() + "/rich_fixture.py '" + rich + "'"),
            0);
  expect_same_as_whole_reader(rich, 0);
  expect_same_as_whole_reader(rich, 1);
}

TEST(SheetReader, EmptyColumnsAndDatesOfARow) {
  SheetReader rd;
  ASSERT_EQ(rd.open(our_workbook(SheetMode::Streaming)), Status::Ok);
  SheetReader::Row row;
  ASSERT_TRUE(rd.next(row));
  EXPECT_EQ(row.number, 1);
  ASSERT_EQ(row.cells.size(), 3u);
  EXPECT_EQ(row.cells[0].col, 1);
  EXPECT_EQ(row.cells[1].col, 3);
  EXPECT_FALSE(row.cells[1].date);
  EXPECT_EQ(row.cells[2].col, 4);
  EXPECT_TRUE(row.cells[2].date);
  EXPECT_EQ(serial_date(row.cells[2].value.number), vt::Date::ymd(2020, 1, 2));
  EXPECT_EQ(rd.sheet_names(), (std::vector<std::string>{"Primera", "Segunda"}));
}

TEST(SheetReader, DamagedOrMissingSheetsEndWithAStatus) {
  const std::string good = our_workbook(SheetMode::InMemory);
  struct Case {
    std::string path;
    std::size_t sheet;
    Status open;
  };
  const std::string text = wbtest::temp_path("text.xlsx");
  std::ofstream(text) << "a\tb\n";
  for (const Case& c : {Case{good, 5, Status::NoSuchSheet}, Case{text, 0, Status::NotAWorkbook},
                        Case{wbtest::temp_path("none.xlsx"), 0, Status::IoError}}) {
    SheetReader rd;
    EXPECT_EQ(rd.open(c.path, c.sheet), c.open) << c.path;
    SheetReader::Row row;
    EXPECT_FALSE(rd.next(row));
  }
  // A sheet part cut in the middle of a row: some of the rows before it (the
  // parser reads ahead), then a status.
  const std::string cut = wbtest::temp_path("cut.xlsx");
  ASSERT_EQ(wbtest::run(std::string(wbtest::python()) +
                        " -c \"import zipfile,sys; a=zipfile.ZipFile(sys.argv[1]); b=zipfile.ZipFile(sys.argv[2],'w');"
                        " [b.writestr(i, a.read(i)[:a.read(i).find(b'<row r=\\\"5\\\"')+20] if i.filename=="
                        "'xl/worksheets/sheet1.xml' else a.read(i)) for i in a.infolist()]; b.close()\" '" +
                        good + "' '" + cut + "'"),
            0);
  SheetReader rd;
  ASSERT_EQ(rd.open(cut), Status::Ok);
  SheetReader::Row row;
  int rows = 0;
  while (rd.next(row)) ++rows;
  EXPECT_LE(rows, 4);
  EXPECT_EQ(rd.status(), Status::MalformedPart);
}

}  // namespace

// The legacy writers (BIFF8, BIFF5), read back by an independent reader
// (python3-xlrd).  The Lotus files are read back by LibreOffice in the
// libreoffice tests.
#include <gtest/gtest.h>

#include <sstream>

#include "helpers.h"
#include "legacy_fixture.h"
#include "vt/workbook/legacyformats.h"

using namespace vt::wb;

namespace {

// Rows of "type:value" per cell as xlrd reads them, and a header line.
std::string xlrd_dump(const std::string& path) {
  std::string script = wbtest::temp_path("xlrd.py");
  FILE* f = std::fopen(script.c_str(), "w");
  std::fputs(
      "import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
      "s = b.sheet_by_index(0)\n"
      "print('biff=%d sheet=%s rows=%d cols=%d' % (b.biff_version, s.name, s.nrows, s.ncols))\n"
      "kinds = {1: 's', 2: 'n', 3: 'd', 4: 'b', 5: 'e'}\n"
      "limit = int(sys.argv[2])\n"
      "for r in range(min(s.nrows, limit)):\n"
      "    cells = []\n"
      "    for c in range(s.ncols):\n"
      "        t = s.cell_type(r, c)\n"
      "        if t == 0: cells.append('-'); continue\n"
      "        v = s.cell_value(r, c)\n"
      "        if t == 3: v = '%04d-%02d-%02d' % xlrd.xldate_as_tuple(v, b.datemode)[:3]\n"
      "        elif t == 2: v = repr(float(v))\n"
      "        cells.append('%s:%s' % (kinds[t], v))\n"
      "    print('|'.join(cells))\n"
      "xf = b.xf_list[s.cell_xf_index(1, 1)]\n"
      "print('fmt=' + b.format_map[xf.format_key].format_str)\n"
      "print('width=%d' % s.colinfo_map[0].width)\n"
      "print('last=%s' % s.cell_value(s.nrows - 1, s.ncols - 1))\n",
      f);
  std::fclose(f);
  std::string out;
  wbtest::run(std::string(wbtest::python()) + " " + script + " '" + path + "' 10 2>&1", &out);
  return out;
}

}  // namespace

TEST(Legacy, ExcelFormatsReadBackByXlrd) {
  Workbook wb;
  wbtest::write_legacy_sheet(wb);
  struct Case {
    LegacyFormat f;
    const char* ext;
    const char* biff;
  } cases[] = {{LegacyFormat::Xls, "xls", "biff=80"}, {LegacyFormat::Xl5, "xl5", "biff=70"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    std::string path = wbtest::temp_path(std::string("t.") + c.ext);
    std::string detail;
    ASSERT_EQ(write_legacy(wb, 0, path, c.f, &detail), Status::Ok) << detail;
    std::string out = xlrd_dump(path);
    std::string want = std::string(c.biff) +
                       " sheet=Clientes rows=5 cols=4\n"
                       "s:NOMBRE|s:IMPORTE|s:FECHA|s:ACTIVO\n"
                       "s:Muñoz|n:-999.5|d:2002-02-01|b:1\n"
                       "s:Peña áéíóú|n:0.75|d:2002-02-02|b:0\n"
                       "s:O'Brien \"Jr\"|n:1001.0|d:2002-02-03|b:1\n"
                       "s:x|n:2001.25|d:2002-02-04|b:0\n"
                       "fmt=#,##0.00\n"
                       "width=5120\n"
                       "last=0\n";
    EXPECT_EQ(out, want);
  }
}

TEST(Legacy, LongAndManyTextsSpanContinueRecordsAndLargeFilesChainTheirTables) {
  // Texts longer than a record and a stream larger than the header's
  // table of allocation sectors can list (about 7 MB).
  Workbook wb;
  Worksheet* ws = nullptr;
  ASSERT_EQ(wb.add_sheet("Grande", SheetMode::InMemory, &ws), Status::Ok);
  std::string long_text;
  for (int i = 0; i < 12000; ++i) long_text += char('a' + i % 26);
  ASSERT_EQ(ws->set_text(1, 1, long_text), Status::Ok);
  const int rows = 60000;
  for (int r = 2; r <= rows; ++r) {
    ASSERT_EQ(ws->set_text(r, 1, "texto n\xFAmero " + std::to_string(r)), Status::Ok);
    for (int c = 2; c <= 8; ++c) ASSERT_EQ(ws->set_number(r, c, r * 10.0 + c), Status::Ok);
  }
  std::string path = wbtest::temp_path("big.xls");
  ASSERT_EQ(write_legacy(wb, 0, path, LegacyFormat::Xls), Status::Ok);
  EXPECT_GT(wbtest::read_file(path).size(), 8u << 20);
  std::string script =
      "import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1])\n"
      "s = b.sheet_by_index(0)\n"
      "ok = all(s.cell_value(r, 0) == 'texto n\\u00famero %d' % (r + 1) for r in range(1, s.nrows))\n"
      "print(s.nrows, len(s.cell_value(0, 0)), s.cell_value(0, 0)[-3:], ok, s.cell_value(s.nrows - 1, 7))\n";
  std::string py = wbtest::temp_path("big.py");
  FILE* f = std::fopen(py.c_str(), "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
  std::string out;
  wbtest::run(std::string(wbtest::python()) + " " + py + " '" + path + "' 2>&1", &out);
  std::string tail;
  for (int i = 12000 - 3; i < 12000; ++i) tail += char('a' + i % 26);
  EXPECT_EQ(out, "60000 12000 " + tail + " True 600008.0\n");
}

TEST(Legacy, LimitsAndCodes) {
  struct Case {
    LegacyFormat f;
    int rows;
  } too_many[] = {
      {LegacyFormat::Xls, 65537}, {LegacyFormat::Xl5, 16385}, {LegacyFormat::Wk1, 8193}, {LegacyFormat::Wks, 2049}};
  for (const Case& c : too_many) {
    Workbook wb;
    Worksheet* ws = nullptr;
    ASSERT_EQ(wb.add_sheet("S", SheetMode::InMemory, &ws), Status::Ok);
    ASSERT_EQ(ws->set_number(c.rows, 1, 1), Status::Ok);
    std::string path = wbtest::temp_path("limit");
    EXPECT_EQ(write_legacy(wb, 0, path, c.f), Status::LimitExceeded) << c.rows;
    EXPECT_EQ(wbtest::read_file(path), "") << "nothing is written";
  }
  Workbook wb;
  ASSERT_EQ(wb.add_sheet("S", SheetMode::Streaming), Status::Ok);
  EXPECT_EQ(write_legacy(wb, 0, wbtest::temp_path("s.xls"), LegacyFormat::Xls), Status::UnsupportedContent);
  EXPECT_EQ(write_legacy(wb, 3, wbtest::temp_path("s.xls"), LegacyFormat::Xls), Status::NoSuchSheet);
  LegacyFormat f{};
  EXPECT_TRUE(legacy_format_from_code("xl5", &f));
  EXPECT_EQ(f, LegacyFormat::Xl5);
  EXPECT_TRUE(legacy_format_from_code(" WKS ", &f));
  EXPECT_EQ(f, LegacyFormat::Wks);
  EXPECT_FALSE(legacy_format_from_code("MSE", &f));
  EXPECT_FALSE(legacy_format_from_code("", &f));
}

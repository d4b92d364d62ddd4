// The .xlsx writer, checked by an independent reader (openpyxl).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>
#include <csignal>

#include "helpers.h"
#include "vt/workbook/xlsx.h"

using namespace vt::wb;
using wbtest::openpyxl_dump;

namespace {

// A sheet laid out as the formatted export lays one out.
void build_formatted(Workbook& wb, SheetMode mode) {
  // The column headings sit in row 5, the data in rows 6 to 8 and the totals in row 10; the
  // formula, filter, names and freeze below are tied to those rows, and so are the cells the
  // openpyxl test expects. Rows are filled from the top down, which suits a streamed sheet, where
  // just the last row stays in memory.
  Worksheet* ws = nullptr;
  ASSERT_EQ(wb.add_sheet("exportaci\xF3n", mode, &ws), Status::Ok);
  Style heading;
  // A style with nothing set is the default one, so the dump must show no font entry for A1.
  StyleId s_heading = wb.add_style(heading);
  Style title;
  title.font.size = 11;
  title.font.bold = true;
  StyleId s_title = wb.add_style(title);
  Style head;
  head.font.bold = true;
  head.font.color = Color::white();
  head.fill = Fill::solid(Color::black());
  head.border.top.style = BorderStyle::Medium;
  head.border.bottom.style = BorderStyle::Thin;
  head.alignment.horizontal = HAlign::Left;
  StyleId s_head = wb.add_style(head);
  Style num;
  num.alignment.horizontal = HAlign::Right;
  num.number_format = "#,##0.00";
  StyleId s_num = wb.add_style(num);
  Style date;
  date.alignment.horizontal = HAlign::Left;
  date.number_format = "dd/mm/yyyy";
  StyleId s_date = wb.add_style(date);
  Style text;
  text.alignment.horizontal = HAlign::Left;
  StyleId s_text = wb.add_style(text);

  ASSERT_EQ(ws->set_text(1, 1, "Empresa S.A. \xB7 Informe", s_heading), Status::Ok);
  ASSERT_EQ(ws->set_text(3, 1, "Ventas por cliente", s_title), Status::Ok);
  const char* names[] = {"CLIENTE", "IMPORTE", "FECHA", "ACTIVO"};
  for (int c = 0; c < 4; ++c) ASSERT_EQ(ws->set_text(5, c + 1, names[c], s_head), Status::Ok);
  struct Row {
    const char* client;
    double amount;
    vt::Date when;
    bool active;
  } rows[] = {
      {"Mu\xF1oz & Hijos <SA>", 1234.5, vt::Date::ymd(2002, 2, 1), true},
      {"  espacios  ", -7.25, vt::Date::ymd(1999, 12, 31), false},
      {"l\xEDnea 1\nl\xEDnea 2", 0, vt::Date(), true},
  };
  int r = 6;
  for (const Row& x : rows) {
    ASSERT_EQ(ws->set_text(r, 1, x.client, s_text), Status::Ok);
    ASSERT_EQ(ws->set_number(r, 2, x.amount, s_num), Status::Ok);
    ASSERT_EQ(ws->set_date(r, 3, x.when, s_date), Status::Ok);
    ASSERT_EQ(ws->set_bool(r, 4, x.active, s_text), Status::Ok);
    ASSERT_EQ(ws->set_row_outline_level(r, 1), Status::Ok);
    ++r;
  }
  // R[-4]C to R[-2]C seen from row 10, column 2 is B6:B8. The result passed with the formula is
  // the sum of the three amounts, 1234.5 - 7.25 + 0 = 1227.25. The function name reads back in
  // capitals.
  auto f = formula_r1c1_to_a1("= subtotal(9, R[-4]C:R[-2]C)", 10, 2);
  ASSERT_TRUE(f);
  ASSERT_EQ(ws->set_formula(10, 2, *f, CellValue::of(1227.25), s_num), Status::Ok);
  ASSERT_EQ(ws->set_formula(10, 1, "\"Total\"", CellValue::of_text("Total"), s_head), Status::Ok);
  ASSERT_EQ(ws->freeze(6, 2), Status::Ok);
  ASSERT_EQ(ws->set_autofilter(Range{5, 1, 8, 4}), Status::Ok);
  ASSERT_EQ(ws->set_column_hidden(4, 4, true), Status::Ok);
  // Widths are fitted after the texts are in, and column 4, hidden above, is left out.
  ASSERT_EQ(ws->autofit_columns(1, 3), Status::Ok);
  ASSERT_EQ(ws->merge(Range{3, 1, 3, 3}), Status::Ok);
  ASSERT_EQ(ws->add_comment(1, 1, "Nota del informe", "Veltrana"), Status::Ok);
  ASSERT_EQ(wb.define_name("rango_tabla", "exportaci\xF3n", Range{5, 1, 8, 4}, true), Status::Ok);
  ASSERT_EQ(wb.define_name("total_general", "exportaci\xF3n", Range{10, 2, 10, 2}, false), Status::Ok);
}

}  // namespace

TEST(XlsxWriter, FormattedSheetReadsBackInOpenpyxl) {
  for (SheetMode mode : {SheetMode::InMemory, SheetMode::Streaming}) {
    SCOPED_TRACE(mode == SheetMode::InMemory ? "in memory" : "streamed");
    Workbook wb;
    build_formatted(wb, mode);
    std::string path = wbtest::temp_path("formatted.xlsx");
    std::string detail;
    ASSERT_EQ(write_xlsx(wb, path, {}, &detail), Status::Ok) << detail;
    std::string err;
    auto m = openpyxl_dump(path, &err);
    ASSERT_FALSE(m.empty()) << err;
    const std::string S = "exportación!";  // openpyxl gives UTF-8
    EXPECT_EQ(m["sheets"], "exportación");
    // A cell's key is sheet, exclamation mark and cell name; the letter before the colon in the
    // value gives its kind: s text, n number, d date, b boolean, f formula.
    EXPECT_EQ(m[S + "A1"], "s:Empresa S.A. · Informe");
    EXPECT_EQ(m[S + "A3.font"], "Arial,11,1,0,-");
    EXPECT_EQ(m.count(S + "A1.font"), 0u) << "the heading keeps the default style";
    EXPECT_EQ(m[S + "B5"], "s:IMPORTE");
    // The style sets neither family nor size, so Arial and 10 are the defaults.
    EXPECT_EQ(m[S + "B5.font"], "Arial,10,1,0,FFFFFFFF");
    EXPECT_EQ(m[S + "B5.fill"], "solid,FF000000");
    EXPECT_EQ(m[S + "B5.border"], "None,None,medium,thin");
    EXPECT_EQ(m[S + "B5.align"], "left");
    EXPECT_EQ(m[S + "A6"], "s:Muñoz & Hijos <SA>");
    EXPECT_EQ(m[S + "A7"], "s:  espacios  ");
    EXPECT_EQ(m[S + "A8"], "s:línea 1\nlínea 2");
    EXPECT_EQ(m[S + "B6"], "n:1234.5");
    EXPECT_EQ(m[S + "B7"], "n:-7.25");
    EXPECT_EQ(m[S + "B6.numfmt"], "#,##0.00");
    EXPECT_EQ(m[S + "B6.align"], "right");
    EXPECT_EQ(m[S + "C6"], "d:2002-02-01T00:00:00");
    EXPECT_EQ(m[S + "C7"], "d:1999-12-31T00:00:00");
    // Just the value is missing: the next check shows that the cell keeps its date format. count
    // is used because operator[] would add an empty entry.
    EXPECT_EQ(m.count(S + "C8"), 0u) << "an empty date is an empty cell";
    EXPECT_EQ(m[S + "C8.numfmt"], "dd/mm/yyyy");
    EXPECT_EQ(m[S + "D6"], "b:1");
    EXPECT_EQ(m[S + "D7"], "b:0");
    EXPECT_EQ(m[S + "B10"], "f:=SUBTOTAL(9, B6:B8)");
    EXPECT_EQ(m[S + "A10"], "f:=\"Total\"");
    EXPECT_EQ(m["exportación.freeze"], "B6");
    EXPECT_EQ(m["exportación.autofilter"], "A5:D8");
    EXPECT_EQ(m["exportación.merged"], "A3:C3");
    // The entry is the width, a comma and the hidden flag; the width is left unchecked here.
    EXPECT_EQ(m["exportación.col.D"].substr(m["exportación.col.D"].find(',')), ",1");
    EXPECT_EQ(m["exportación.row.7"], "1,0");
    EXPECT_EQ(m["exportación.comment.A1"], "Nota del informe");
    EXPECT_EQ(m["name.exportación.rango_tabla"], "exportación!$A$5:$D$8");
    // The asterisk stands where a name tied to a sheet has its sheet: this one belongs to the
    // whole workbook.
    EXPECT_EQ(m["name.*.total_general"], "exportación!$B$10");
    double wa = std::stod(m["exportación.col.A"]), wb_ = std::stod(m["exportación.col.B"]);
    EXPECT_GT(wa, wb_) << "the client column holds the longest text";
  }
}

TEST(XlsxWriter, SameWorkbookGivesSameBytes) {
  std::string a = wbtest::temp_path("a.xlsx"), b = wbtest::temp_path("b.xlsx");
  {
    Workbook wb;
    build_formatted(wb, SheetMode::Streaming);
    ASSERT_EQ(write_xlsx(wb, a), Status::Ok);
  }
  ::sleep(2);  // a timestamp taken from the clock would now differ
  {
    Workbook wb;
    build_formatted(wb, SheetMode::Streaming);
    ASSERT_EQ(write_xlsx(wb, b), Status::Ok);
  }
  std::string x = wbtest::read_file(a), y = wbtest::read_file(b);
  // Rules out two empty or cut files that would compare equal. The next line compares with == so
  // that a failure does not print two whole packages.
  ASSERT_GT(x.size(), 1000u);
  EXPECT_TRUE(x == y) << "two runs differ";
}

TEST(XlsxWriter, FailedWriteLeavesNoFileAndKeepsTheOldOne) {
  Workbook wb;
  build_formatted(wb, SheetMode::InMemory);
  // Into a folder that does not exist: an error, and nothing appears.
  std::string missing = wbtest::temp_path("nofolder") + "/x.xlsx";
  EXPECT_EQ(write_xlsx(wb, missing), Status::IoError);
  EXPECT_NE(::access(missing.c_str(), F_OK), 0);

  // A write that fails half-way (the file size limit stops it) over an
  // older file: the older file stays whole and no partial file is left.
  std::string dir = wbtest::temp_path("half");
  // A folder of its own, so that the listing at the end shows just the target and whatever the
  // writer left beside it.
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  std::string target = dir + "/old.xlsx";
  ASSERT_EQ(write_xlsx(wb, target), Status::Ok);
  std::string before = wbtest::read_file(target);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The limit is set in a child because it holds for the whole process. SIGXFSZ has to be ignored:
  // by default it kills the process, while ignored it lets the write fail with an error that
  // write_xlsx can report.
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {
      16384, 16384
    };
    ::setrlimit(RLIMIT_FSIZE, &lim);
    // 20000 cells with no text twice: 100003 is prime, so r * 7919 % 100003 differs for every r up
    // to 4000, and the number after the slash tells the columns apart. Sharing strings therefore
    // saves nothing, and the package passes 16384 bytes. Exit code 2 means that the sheet could
    // not be filled, 1 that the write failed as wanted.
    Workbook big;
    Worksheet* ws = nullptr;
    if (big.add_sheet("Big", SheetMode::InMemory, &ws) != Status::Ok) ::_exit(2);
    for (int r = 1; r <= 4000; ++r)
      for (int c = 1; c <= 5; ++c)
        if (ws->set_text(r, c, "valor " + std::to_string(r * 7919 % 100003) + "/" + std::to_string(c)) != Status::Ok)
          ::_exit(2);
    ::_exit(write_xlsx(big, target) == Status::Ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the write must report the failure";
  EXPECT_EQ(wbtest::read_file(target), before);
  std::string listing;
  // -A lists dot files as well, so a hidden temporary file would show up.
  wbtest::run("ls -A '" + dir + "'", &listing);
  EXPECT_EQ(listing, "old.xlsx\n") << "no partial file is left beside the target";
}

TEST(XlsxWriter, TextThatXmlCannotCarryRoundTrips) {
  Workbook wb;
  Worksheet* ws = nullptr;
  ASSERT_EQ(wb.add_sheet("S", SheetMode::InMemory, &ws), Status::Ok);
  // The pieces are split because b and c are hex digits and would be taken into the escapes before
  // them. The text is 5 bytes: a, 01, b, 1F, c.
  ASSERT_EQ(ws->set_text(1, 1,
                         std::string("a\x01"
                                     "b\x1F"
                                     "c",
                                     5)),
            Status::Ok);
  ASSERT_EQ(ws->set_text(2, 1, "literal _x0041_ here"), Status::Ok);
  ASSERT_EQ(ws->set_text(3, 1, "\"quotes\" & 'apostrophes' ]]>"), Status::Ok);
  // Bytes from the upper half of Latin-1 take two bytes each in UTF-8: A0 becomes C2 A0 and FF
  // becomes C3 BF.
  ASSERT_EQ(ws->set_text(4, 1, "\xA0\xBF\xFF"), Status::Ok);
  std::string path = wbtest::temp_path("text.xlsx");
  ASSERT_EQ(write_xlsx(wb, path), Status::Ok);
  std::string err;
  auto m = openpyxl_dump(path, &err);
  ASSERT_FALSE(m.empty()) << err;
  // Control characters travel in the package's _xHHHH_ form (openpyxl
  // shows that form as it stands).
  EXPECT_EQ(m["S!A1"], "s:a_x0001_b_x001F_c");
  EXPECT_EQ(m["S!A3"], "s:\"quotes\" & 'apostrophes' ]]>");
  EXPECT_EQ(m["S!A4"], "s:\u00A0\u00BF\u00FF");
  // A literal "_x0041_" is itself escaped, so it is not read as "A".
  EXPECT_EQ(m["S!A2"], "s:literal _x0041_ here");
}

TEST(XlsxWriter, StreamedSheetKeepsFewRowsInMemory) {
  Workbook wb;
  Worksheet* ws = nullptr;
  ASSERT_EQ(wb.add_sheet("S", SheetMode::Streaming, &ws), Status::Ok);
  for (int r = 1; r <= 5000; ++r)
    for (int c = 1; c <= 3; ++c) ASSERT_EQ(ws->set_number(r, c, r * 10 + c), Status::Ok);
  // Finished rows go to the spool and just the last one is still held. The bound on the spool is
  // loose: 15000 cells at more than 10 bytes each, so over 150000 bytes.
  EXPECT_EQ(ws->rows_in_memory().size(), 1u);
  EXPECT_GT(ws->spooled_bytes(), 5000u * 3 * 10);
  std::string path = wbtest::temp_path("stream.xlsx");
  ASSERT_EQ(write_xlsx(wb, path), Status::Ok);
  auto m = openpyxl_dump(path);
  EXPECT_EQ(m["S!A1"], "n:11.0");
  EXPECT_EQ(m["S!C5000"], "n:50003.0");
  EXPECT_EQ(m.count("S!A5001"), 0u);
}

// A sheet part of several deflate chunks (each compressed on its own, with
// the chunk before as its dictionary): an independent zip reader checks
// every CRC, the reader gets every row back, and a second write gives the
// same bytes.
TEST(XlsxWriter, LargePartsInParallelChunksReadBackWhole) {
  // The generator starts from 7 in each call, and unsigned arithmetic wraps by rule, so both files
  // get the same content. Its changing digits keep the rows from being mere repeats.
  auto build = [](Workbook& wb) {
    Worksheet* ws = nullptr;
    ASSERT_EQ(wb.add_sheet("Grande", SheetMode::Streaming, &ws), Status::Ok);
    unsigned x = 7;
    for (int r = 1; r <= 40000; ++r) {
      x = x * 1103515245u + 12345u;
      ASSERT_EQ(ws->set_text(r, 1, "fila " + std::to_string(r) + " " + std::to_string(x)), Status::Ok);
      ASSERT_EQ(ws->set_number(r, 2, double(x % 100000) / 7), Status::Ok);
    }
  };
  const std::string a = wbtest::temp_path("big-a.xlsx"), b = wbtest::temp_path("big-b.xlsx");
  for (const std::string& p : {a, b}) {
    Workbook wb;
    build(wb);
    ASSERT_EQ(write_xlsx(wb, p), Status::Ok);
  }
  EXPECT_TRUE(wbtest::read_file(a) == wbtest::read_file(b));
  std::string out;
  // testzip reads every entry and returns None when no CRC is wrong. The second line printed is
  // the inflated size of the sheet part; it starts at position 5, after None and its line end, and
  // must pass 3u << 20, which is 3145728 bytes.
  ASSERT_EQ(wbtest::run(std::string(wbtest::python()) +
                            " -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); print(z.testzip()); "
                            "print(z.getinfo('xl/worksheets/sheet1.xml').file_size)\" '" +
                            a + "'",
                        &out),
            0);
  EXPECT_EQ(out.substr(0, 5), "None\n") << out;
  EXPECT_GT(std::stoul(out.substr(5)), 3u << 20) << "the sheet part should span several chunks";
  Workbook back;
  ASSERT_EQ(read_xlsx(a, back), Status::Ok);
  ASSERT_NE(back.sheet(0).cell(40000, 1), nullptr);
  // The last row shows that the end of the part was not lost; 11 characters cover "fila 40000 "
  // and leave out the generated number.
  EXPECT_EQ(back.sheet(0).cell(40000, 1)->value.text.substr(0, 11), "fila 40000 ");
}

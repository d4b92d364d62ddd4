// The plain file formats of xexport.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "helpers.h"
#include "vt/localtable/dbf.h"
#include "vt/localtable/table.h"
#include "vt/log.h"
#include "vt/registry.h"
#include "vt/settings.h"
#include "vt/workbook/xlsx.h"

namespace xt {
namespace {

using namespace vt;
using namespace vt::xp;

// Each test starts from a cursor of two rows and four columns: a text of 12, a number of 8 with 2
// decimals, a date and a logical. The second row is the awkward one, with a tab, two kinds of line
// break, a negative number and an empty date, and the expected texts below depend on it.
class Files : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    xbegin();
    ASSERT_TRUE(xnewatt("NOMBRE", "C", 12));
    ASSERT_TRUE(xnewatt("IMPORTE", "N", 8, 2));
    ASSERT_TRUE(xnewatt("FECHA", "D", 8));
    ASSERT_TRUE(xnewatt("OK", "L", 1));
    ASSERT_TRUE(xend());
    ASSERT_TRUE(xAppendFrom({{Value("dice \"hola\""), Value(12.5), Value(Date::ymd(2024, 2, 29)), Value(true)},
                             {Value("a\tb\r\nc\nd"), Value(-3), Value(Date()), Value(false)}}));
  }
};

TEST_F(Files, DelimitedTextCannotBeShiftedByItsValues) {
  const std::string p = dir_ + "/salida";
  ASSERT_TRUE(xexport(p, "txt"));
  // A quote inside a text is doubled, and the tab, the CR LF pair and the lone LF become one space
  // each, so these values cannot add a column or a line. The empty date leaves nothing between its
  // tabs.
  EXPECT_EQ(slurp(p + ".txt"),
            "\"dice \"\"hola\"\"\"\t12.50\t20240229\tT\r\n"
            "\"a b c d\"\t-3.00\t\tF\r\n");
  // The list picks the columns and their order, even in lower case and with a blank after the
  // comma. A path that brings its own extension keeps it, while the one above was given .txt.
  ASSERT_TRUE(xexport(p + ".prn", "TXB", "importe, nombre"));
  EXPECT_EQ(slurp(p + ".prn"), "12.50 \"dice \"\"hola\"\"\"\r\n-3.00 \"a b c d\"\r\n");
  ASSERT_TRUE(xexport(p + ".dat", "DAT", "NOMBRE,IMPORTE,FECHA"));
  // Nothing separates the columns but their widths, 12 + 8 + 8. The first name has 11 characters
  // and takes one blank, 12.50 takes three, hence four between them. Here CR and LF become a blank
  // each, which keeps the length of the text, and the empty date fills 8 blanks.
  EXPECT_EQ(slurp(p + ".dat"),
            "dice \"hola\"    12.5020240229\r\n"
            "a b  c d       -3.00        \r\n");
  // An independent reader of delimited text sees four columns on two lines.
  if (::access("/usr/bin/python3", X_OK) == 0) {
    // The exit status carries the verdict: 0 only for two rows of four columns whose first text
    // has its doubled quotes read back as one each.
    const std::string cmd =
        "/usr/bin/python3 -c \"import csv,sys; rows=list(csv.reader(open(sys.argv[1], newline='', "
        "encoding='latin-1'), delimiter='\\t')); sys.exit(0 if [len(r) for r in rows]==[4,4] and "
        "rows[0][0]=='dice \\\"hola\\\"' else 1)\" " +
        p + ".txt";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  // A name the cursor lacks fails the export with an error of its own, distinct from that of an
  // unknown format.
  auto bad = xexport(p, "TXT", "NOMBRE,NADA");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, kErrField);
  EXPECT_EQ(xexport(p, "ODS").error().code, kErrUnknownFormat);
}

TEST_F(Files, TableFileWithTheListedFields) {
  const std::string p = dir_ + "/tabla";
  ASSERT_TRUE(xexport(p, "DBF", "FECHA,NOMBRE"));
  auto rd = lt::DbfReader::open(lt::read_file_bytes(p + ".dbf").value());
  ASSERT_TRUE(rd) << rd.error().message;
  // The file's structure follows the list, not the cursor: FECHA comes first although the cursor
  // has it third.
  ASSERT_EQ(rd->structure().size(), 2u);
  EXPECT_EQ(rd->structure()[0].name, "FECHA");
  std::vector<Value> v;
  bool del;
  ASSERT_TRUE(rd->next(v, del).value());
  EXPECT_EQ(v[0], Value(Date::ymd(2024, 2, 29)));
  // The text comes back at the full width of its field: 11 characters and one blank make 12.
  EXPECT_EQ(v[1], Value("dice \"hola\" "));
}

TEST_F(Files, ListingGoesToThePrintCommandAndTheBrowseWindow) {
  const std::string log = dir_ + "/printed.txt";
  const std::string script = dir_ + "/print.sh";
  {
    std::ofstream s(script);
    // The command gets the listing's path as its first argument. The copy is read as soon as
    // xexport returns, so the test also needs the export to wait until the command has ended.
    s << "#!/bin/sh\ncat \"$1\" > '" << log << "'\n";
  }
  ::chmod(script.c_str(), 0700);
  Settings st;
  st.use_environment(false);
  st.set("export.print_command", script);
  set_settings(st);
  ASSERT_TRUE(xexport("", "PRN", "NOMBRE,IMPORTE"));
  // NOMBRE takes 12 places, one blank follows, and IMPORTE is set to the right in 8, so each line
  // has 21 characters.
  EXPECT_EQ(slurp(log), "NOMBRE        IMPORTE\ndice \"hola\"     12.50\na b  c d        -3.00\n");
  st.set("export.print_command", dir_ + "/no-such-program");
  set_settings(st);
  EXPECT_EQ(xexport("", "PRN").error().code, kErrViewer);
  // A registered print handler gets the listing; once printed it is gone.
  std::string printed_path, printed_text;
  {
    // The print command still names a program that does not exist, so a successful export shows
    // that the handler ran in its place. The text has to be read inside the handler, as the file
    // must be gone afterwards.
    ScopedHandlers printer("vt.print_listing", [&](Args& a) {
      printed_path = a.at(0).text();
      printed_text = slurp(printed_path);
      return Value();
    });
    ASSERT_TRUE(xexport("", "PRN", "NOMBRE"));
  }
  EXPECT_EQ(printed_text.substr(0, 6), "NOMBRE");
  EXPECT_FALSE(printed_path.empty());
  EXPECT_NE(::access(printed_path.c_str(), F_OK), 0) << printed_path << " was left behind";

  ASSERT_TRUE(xexport("", "SCR", "IMPORTE"));
  const auto writes = ui_->of("write");
  // One write is for the heading and one for each of the two rows; text carries the title and
  // extra the line, set to the right in 8 places.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].text, "Reporte");
  EXPECT_EQ(writes[0].extra, " IMPORTE");
  EXPECT_EQ(writes[2].extra, "   -3.00");
  // A registered browse handler takes over.
  std::string seen;
  ScopedHandlers scoped("vt.browse_cursor", [&](Args& a) {
    seen = a.at(0).text() + "|" + a.at(1).text() + "|" + a.at(2).text();
    return Value();
  });
  ASSERT_TRUE(xexport("", "SCR"));
  // Without a field list the handler is told all four columns, in the cursor's order.
  EXPECT_EQ(seen, "MICURSOR|Reporte|NOMBRE,IMPORTE,FECHA,OK");
}

TEST_F(Files, LegacySpreadsheetFormats) {
  for (const char* code : {"XLS", "XL5", "WK1", "WKS"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(xexport(dir_ + "/hoja", code)) << code;
  }
  // An empty format is the default one, as an omitted one.
  ASSERT_TRUE(xexport(dir_ + "/vacio", ""));
  ASSERT_TRUE(xexport(dir_ + "/omitido"));
  // Equal bytes also require that the writer puts in nothing that changes from one run to the
  // next, such as the time.
  EXPECT_EQ(slurp(dir_ + "/vacio.xls"), slurp(dir_ + "/omitido.xls"));
  EXPECT_GE(slurp(dir_ + "/vacio.xls").size(), 512u);
  const std::string bytes = slurp(dir_ + "/hoja.xls");
  ASSERT_GE(bytes.size(), 512u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xD0\xCF\x11\xE0", 4));  // a compound document
  EXPECT_GT(slurp(dir_ + "/hoja.wk1").size(), 0u);
  EXPECT_GT(slurp(dir_ + "/hoja.wks").size(), 0u);
  if (std::system("/usr/bin/python3 -c 'import xlrd' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-xlrd is not installed";
  // XL5 was written last over hoja.xls; write XLS again and read it back.
  ASSERT_TRUE(xexport(dir_ + "/hoja", "XLS"));
  // The three rows are the heading and the cursor's two. Unlike the text formats, the sheet keeps
  // the tab and the line breaks inside the value.
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
      "sys.exit(0 if (s.nrows, s.cell_value(0, 0), s.cell_value(1, 1), s.cell_value(2, 0)) == "
      "(3, 'NOMBRE', 12.5, 'a\\tb\\r\\nc\\nd') else 1)\" " +
      dir_ + "/hoja.xls";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

std::vector<std::string>* g_log = nullptr;
// The sink is a plain function, so it reaches the test's list through g_log; while that is null,
// messages are dropped. The text arrives as a view and is copied to outlast the call.
void keep_log(vt::log::Level, std::string_view m, void*) {
  if (g_log) g_log->emplace_back(m);
}

TEST_F(Files, MemoTextsLongerThanACellHoldsAreCutWithAWarning) {
  ASSERT_TRUE(xuse());
  xbegin();
  ASSERT_TRUE(xnewatt("CODIGO", "C", 4));
  ASSERT_TRUE(xnewatt("NOTA", "M"));
  ASSERT_TRUE(xend());
  // The long text has 40004 characters, past the 32767 an Excel cell can hold, while the short one
  // must go through whole.
  ASSERT_TRUE(xAppendFrom({{Value("A"), Value(std::string(40000, 'x') + "tail")}, {Value("B"), Value("corta")}}));
  std::vector<std::string> lines;
  g_log = &lines;
  vt::log::set_sink(keep_log, nullptr);
  auto sheet = toExcel("");
  ASSERT_TRUE(xexport(dir_ + "/notas", "XLS"));
  vt::log::set_sink(nullptr, nullptr);
  g_log = nullptr;
  ASSERT_TRUE(sheet) << sheet.error().message;
  // Read back by the workbook reader: the longest text is what a cell holds.
  wb::Workbook back;
  ASSERT_EQ(wb::read_xlsx(sheet->path, back), wb::Status::Ok);
  std::size_t longest = 0;
  bool short_one = false;
  back.sheet(0).for_each_cell([&](int, int, const wb::Cell& c) {
    longest = std::max(longest, c.value.text.size());
    short_one = short_one || c.value.text == "corta";
  });
  EXPECT_EQ(longest, 32767u);
  EXPECT_TRUE(short_one);
  // This read_xlsx is the one of the helpers, which runs openpyxl, so a second reader has to
  // accept the file as well.
  if (have_openpyxl()) {
    const Dump d = read_xlsx(sheet->path);
    EXPECT_EQ(d.error, "");
  }
  // The two exports are toExcel and the XLS file. A message counts only if it names the column in
  // quotes.
  std::size_t warnings = 0;
  for (const auto& l : lines)
    if (l.find("cut to fit a cell") != std::string::npos && l.find("\"NOTA\"") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 2u) << "one warning for each export that cut";
}

}  // namespace
}  // namespace xt

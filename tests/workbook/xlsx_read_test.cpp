// The .xlsx reader: what the writer writes reads back the same; damaged or
// hostile packages give a status, never a crash or a partial workbook.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "helpers.h"
#include "vt/workbook/xlsx.h"

using namespace vt::wb;

namespace {

// Rows are written from the top down, and the outline level or hidden flag of a row is set while
// that row is the latest, because a streamed sheet keeps just its last row in memory. The tests
// below rely on the exact cells and numbers set here. A failed ASSERT_* leaves build but not the
// test that called it.
void build(Workbook& wb, SheetMode mode) {
  Worksheet* ws = nullptr;
  ASSERT_EQ(wb.add_sheet("Datos", mode, &ws), Status::Ok);
  Style d;
  d.number_format = "dd/mm/yyyy";
  StyleId sd = wb.add_style(d);
  Style n;
  n.number_format = "#,##0.00";
  n.font.bold = true;
  StyleId sn = wb.add_style(n);
  // The literal is split after \xD3 because a hex escape takes in every hex digit that follows,
  // and the D of DIGO is one; the same goes for the d and the a after the other escapes.
  ASSERT_EQ(ws->set_text(1, 1,
                         "C\xD3"
                         "DIGO"),
            Status::Ok);
  ASSERT_EQ(ws->set_text(1, 2, "FECHA"), Status::Ok);
  ASSERT_EQ(ws->set_text(1, 3, "IMPORTE"), Status::Ok);
  for (int r = 2; r <= 40; ++r) {
    ASSERT_EQ(ws->set_text(r, 1,
                           "c\xF3"
                           "d " +
                               std::to_string(r % 7)),
              Status::Ok);  // repeats: shared strings
    // Row r gets the date 13 * r days after 1 January 2020, so row 5 holds day 65. The number
    // below is r * 1.25 - 10: row 2 holds -7.5, which the damaged-package test searches for, and
    // row 5 holds -3.75.
    ASSERT_EQ(ws->set_date(r, 2, vt::Date::ymd(2020, 1, 1).add_days(r * 13L), sd), Status::Ok);
    ASSERT_EQ(ws->set_number(r, 3, r * 1.25 - 10, sn), Status::Ok);
    if (r == 10) {
      ASSERT_EQ(ws->set_row_outline_level(10, 2), Status::Ok);
    }
    if (r == 11) {
      ASSERT_EQ(ws->set_row_hidden(11, true), Status::Ok);
    }
  }
  ASSERT_EQ(ws->set_bool(41, 1, true), Status::Ok);
  ASSERT_EQ(ws->set_formula(41, 3, "SUBTOTAL(9,C2:C40)", CellValue::of(634.5), sn), Status::Ok);
  ASSERT_EQ(ws->set_formula(42, 3, "IF(C41>0,\"si\",\"no\")", CellValue::of_text("si")), Status::Ok);
  ASSERT_EQ(ws->set(43, 3, Cell{CellValue::error("#DIV/0!"), "1/0", kDefaultStyle}), Status::Ok);
  ASSERT_EQ(ws->set_text(44, 1, std::string("ctl\x01\x1F _x0041_ \"q\" <a&b>", 21)), Status::Ok);
  ASSERT_EQ(ws->set_text(45, 1, "  dos  espacios\nsegunda"), Status::Ok);
  // Row and column name the first cell that scrolls, so (2, 2) holds row 1 and column A in place.
  ASSERT_EQ(ws->freeze(2, 2), Status::Ok);
  ASSERT_EQ(ws->set_autofilter(Range{1, 1, 40, 3}), Status::Ok);
  ASSERT_EQ(ws->set_column_width(1, 1, 22.5), Status::Ok);
  ASSERT_EQ(ws->set_column_hidden(4, 5, true), Status::Ok);
  ASSERT_EQ(ws->merge(Range{46, 1, 46, 3}), Status::Ok);
  // The last argument ties the name to its sheet: rango_tabla must be found from Datos and not
  // from the second sheet, while total, defined with false, is found with no sheet given.
  ASSERT_EQ(wb.define_name("rango_tabla", "Datos", Range{1, 1, 40, 3}, true), Status::Ok);
  ASSERT_EQ(wb.add_sheet("Vac\xED"
                         "a"),
            Status::Ok);
  ASSERT_EQ(wb.define_name("total", "Datos", Range{41, 3, 41, 3}, false), Status::Ok);
}

// The other parts keep their order and the edited one is appended last; an expression that gives
// None drops the part. The result is what Python printed on either stream, so an empty string
// means the edit ran. A bytes replace that finds nothing changes nothing and reports no error.
std::string python_zip_edit(const std::string& src, const std::string& dst, const std::string& part,
                            const std::string& content_py) {
  // Copies the package, replacing (or adding) one part; content_py is a
  // Python expression of bytes, `old` being the part's old bytes.
  std::string script =
      "import zipfile,sys\n"
      "src,dst,part=sys.argv[1:4]\n"
      "zi=zipfile.ZipFile(src)\n"
      "zo=zipfile.ZipFile(dst,'w',zipfile.ZIP_DEFLATED)\n"
      "names=zi.namelist()\n"
      "for n in names:\n"
      "    old=zi.read(n)\n"
      "    if n==part: continue\n"
      "    zo.writestr(n,old)\n"
      "old=zi.read(part) if part in names else b''\n"
      "new=" +
      content_py +
      "\n"
      "if new is not None: zo.writestr(part,new)\n"
      "zo.close()\n";
  std::string py = wbtest::temp_path("edit.py");
  FILE* f = std::fopen(py.c_str(), "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
  std::string out;
  wbtest::run(std::string(wbtest::python()) + " " + py + " '" + src + "' '" + dst + "' '" + part + "' 2>&1", &out);
  return out;
}

}  // namespace

TEST(XlsxReader, ReadsBackWhatTheWriterWrote) {
  for (SheetMode mode : {SheetMode::InMemory, SheetMode::Streaming}) {
    SCOPED_TRACE(mode == SheetMode::InMemory ? "shared strings" : "inline strings");
    Workbook wb;
    build(wb, mode);
    std::string path = wbtest::temp_path("rt.xlsx");
    ASSERT_EQ(write_xlsx(wb, path), Status::Ok);
    Workbook in;
    std::string detail;
    ASSERT_EQ(read_xlsx(path, in, {}, &detail), Status::Ok) << detail;
    ASSERT_EQ(in.sheet_count(), 2u);
    EXPECT_EQ(in.sheet(1).name(),
              "Vac\xED"
              "a");
    const Worksheet& ws = in.sheet(0);
    EXPECT_EQ(ws.name(), "Datos");
    ASSERT_NE(ws.cell(1, 1), nullptr);
    EXPECT_EQ(ws.cell(1, 1)->value.text,
              "C\xD3"
              "DIGO");
    EXPECT_EQ(ws.cell(9, 1)->value.text,
              "c\xF3"
              "d 2");
    const Cell* date = ws.cell(5, 2);
    ASSERT_NE(date, nullptr);
    // A date cell holds a plain serial number; its number format is what marks it as a date, so
    // the style is checked as well as the value.
    EXPECT_TRUE(in.is_date_style(date->style));
    EXPECT_EQ(serial_date(date->value.number), vt::Date::ymd(2020, 1, 1).add_days(65));
    const Cell* num = ws.cell(5, 3);
    EXPECT_FALSE(in.is_date_style(num->style));
    EXPECT_EQ(in.style(num->style).number_format, "#,##0.00");
    EXPECT_DOUBLE_EQ(num->value.number, 5 * 1.25 - 10);
    EXPECT_EQ(ws.cell(41, 1)->value, CellValue::of_bool(true));
    EXPECT_EQ(ws.cell(41, 3)->formula, "SUBTOTAL(9,C2:C40)");
    EXPECT_EQ(ws.cell(41, 3)->value, CellValue::of(634.5));
    EXPECT_EQ(ws.cell(42, 3)->value, CellValue::of_text("si"));
    EXPECT_EQ(ws.cell(43, 3)->value, CellValue::error("#DIV/0!"));
    // Control characters and a literal _x0041_ both go through the _xHHHH_ escape; the text must
    // come back byte for byte, with the literal not turned into A.
    EXPECT_EQ(ws.cell(44, 1)->value.text, std::string("ctl\x01\x1F _x0041_ \"q\" <a&b>", 21));
    EXPECT_EQ(ws.cell(45, 1)->value.text, "  dos  espacios\nsegunda");
    EXPECT_EQ(ws.frozen_at(), (CellPos{2, 2}));
    EXPECT_EQ(ws.autofilter(), (Range{1, 1, 40, 3}));
    EXPECT_EQ(ws.column_props(1).width, 22.5);
    EXPECT_TRUE(ws.column_props(5).hidden);
    EXPECT_EQ(ws.row_props(10)->outline_level, 2);
    EXPECT_TRUE(ws.row_props(11)->hidden);
    ASSERT_EQ(ws.merges().size(), 1u);
    EXPECT_EQ(ws.merges()[0], (Range{46, 1, 46, 3}));
    auto r = in.name_range("rango_tabla", "Datos");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->second, (Range{1, 1, 40, 3}));
    EXPECT_EQ(in.find_name("rango_tabla",
                           "Vac\xED"
                           "a"),
              nullptr);
    ASSERT_NE(in.find_name("total"), nullptr);
    EXPECT_EQ(in.find_name("total")->refers_to, "Datos!$C$41");
  }
}

TEST(XlsxReader, DamagedPackagesGiveAStatus) {
  Workbook wb;
  build(wb, SheetMode::InMemory);
  std::string good = wbtest::temp_path("good.xlsx");
  ASSERT_EQ(write_xlsx(wb, good), Status::Ok);
  // One case puts the result of the Python expression content in place of part. The bytes it
  // searches for must be what the writer emits: -7.5 is C2, from 2 * 1.25 - 10. XFZ lies past XFD,
  // the last column a sheet can have.
  struct Case {
    const char* what;
    const char* part;
    const char* content;
    Status want;
  } cases[] = {
      {"workbook part missing", "xl/workbook.xml", "None", Status::NotAWorkbook},
      {"workbook part not XML", "xl/workbook.xml", "old[:len(old)//2]", Status::MalformedPart},
      {"shared string index out of range", "xl/worksheets/sheet1.xml",
       "old.replace(b't=\"s\"><v>0</v>', b't=\"s\"><v>99999</v>', 1)", Status::MalformedPart},
      {"a number that is no number", "xl/worksheets/sheet1.xml", "old.replace(b'<v>-7.5</v>', b'<v>12abc</v>', 1)",
       Status::MalformedPart},
      {"a cell reference off the sheet", "xl/worksheets/sheet1.xml", "old.replace(b'r=\"C5\"', b'r=\"XFZ5\"', 1)",
       Status::MalformedPart},
      {"an entity that would read a local file", "xl/sharedStrings.xml",
       "old.replace(b'?>\\n', b'?>\\n<!DOCTYPE sst [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>', 1)"
       ".replace(b'<si><t>', b'<si><t>&e;', 1)",
       Status::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = wbtest::temp_path("bad.xlsx");
    std::string out = python_zip_edit(good, bad, c.part, c.content);
    ASSERT_EQ(out, "");
    Workbook in;
    // A sheet that is there before the read shows two things: a failed read keeps it, and a good
    // one replaces it, since sheet 0 then has an A1 and previo has none.
    ASSERT_EQ(in.add_sheet("previo"), Status::Ok);
    std::string detail;
    EXPECT_EQ(read_xlsx(bad, in, {}, &detail), c.want) << detail;
    if (c.want != Status::Ok) {
      EXPECT_EQ(in.sheet_count(), 1u) << "a failed read leaves the workbook as it was";
    } else {
      // This case expects Ok, which an edit that changed nothing would also give, so the package
      // is first searched for the declaration.
      std::string probe;
      wbtest::run(
          std::string(wbtest::python()) +
              " -c \"import zipfile,sys; print(b'ENTITY' in zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))\" '" + bad +
              "' " + c.part,
          &probe);
      ASSERT_EQ(probe, "True\n") << "the hostile part is in the package";
      const Cell* a1 = in.sheet(0).cell(1, 1);
      ASSERT_NE(a1, nullptr);
      EXPECT_EQ(a1->value.text.find("root:"), std::string::npos) << "no entity was expanded";
    }
  }
  Workbook in;
  EXPECT_EQ(read_xlsx(wbtest::temp_path("missing.xlsx"), in), Status::IoError);
  EXPECT_EQ(read_xlsx_bytes("PK\x03\x04 not really a zip", in), Status::NotAWorkbook);
  EXPECT_EQ(read_xlsx_bytes("", in), Status::NotAWorkbook);
  ReadOptions small;
  small.max_part_bytes = 1000;
  EXPECT_EQ(read_xlsx(good, in, small), Status::LimitExceeded);
  ReadOptions few;
  // build sets 126 cells (3 headings, 39 rows of 3, and 6 more), well past 50.
  few.max_cells = 50;
  EXPECT_EQ(read_xlsx(good, in, few), Status::LimitExceeded);
}

// The package with every entry's declared inflated size (local and central
// headers) changed to `size`; the data stay as they were.
std::string with_declared_sizes(const std::string& src, long size) {
  std::string dst = wbtest::temp_path("declared.xlsx");
  const std::string py = wbtest::temp_path("declare.py");
  // The script finds the end record from the back, takes the entry count and the start of the
  // central directory from it, and walks the entries, moving 46 bytes plus the lengths of name,
  // extra field and comment. The size goes to offset 24 of the central header and 22 of the local
  // one. The stream is a temporary, so the file is closed before Python runs.
  std::ofstream(py) << "import struct,sys\n"
                       "b=bytearray(open(sys.argv[1],'rb').read())\n"
                       "n=int(sys.argv[3])\n"
                       "e=b.rfind(b'PK\\x05\\x06')\n"
                       "count,=struct.unpack_from('<H',b,e+10)\n"
                       "cd,=struct.unpack_from('<I',b,e+16)\n"
                       "for _ in range(count):\n"
                       "  lo,=struct.unpack_from('<I',b,cd+42)\n"
                       "  struct.pack_into('<I',b,cd+24,n)\n"
                       "  struct.pack_into('<I',b,lo+22,n)\n"
                       "  nl,el,cl=struct.unpack_from('<HHH',b,cd+28)\n"
                       "  cd+=46+nl+el+cl\n"
                       "open(sys.argv[2],'wb').write(b)\n";
  std::string out;
  wbtest::run(
      std::string(wbtest::python()) + " " + py + " '" + src + "' '" + dst + "' " + std::to_string(size) + " 2>&1",
      &out);
  EXPECT_EQ(out, "");
  return dst;
}

TEST(XlsxReader, HostilePackagesStayWithinTheLimits) {
  Workbook wb;
  build(wb, SheetMode::InMemory);
  std::string good = wbtest::temp_path("good.xlsx");
  ASSERT_EQ(write_xlsx(wb, good), Status::Ok);
  // A part that inflates a thousandfold, and a budget the workbook passes.
  std::string bomb = wbtest::temp_path("bomb.xlsx");
  ASSERT_EQ(
      python_zip_edit(good, bomb, "xl/sharedStrings.xml", "old.replace(b'<si><t>', b'<si><t>' + b' ' * 4000000, 1)"),
      "");
  // named is a piece of the detail text: the cases share one status, so the message has to show
  // which limit refused the package. A budget of 2000 bytes is under one megabyte and is reported
  // as 0 MB.
  struct Case {
    const char* what;
    std::string file;
    ReadOptions opt;
    const char* named;
  } cases[] = {
      {"inflation", bomb, {}, "times its packed size"},
      {"memory budget", good,
       [] {
         ReadOptions o;
         o.max_memory_bytes = 2000;
         return o;
       }(),
       "budget of 0 MB"},
      {"part size", good,
       [] {
         ReadOptions o;
         o.max_part_bytes = 1000;
         return o;
       }(),
       "larger than the limit"},
  };
  for (const Case& c : cases) {
    Workbook in;
    std::string detail;
    EXPECT_EQ(read_xlsx(c.file, in, c.opt, &detail), Status::LimitExceeded) << c.what;
    EXPECT_NE(detail.find(c.named), std::string::npos) << c.what << ": " << detail;
  }
  ReadOptions lenient;
  // A ratio of 0 turns the check off, and the same package then reads.
  lenient.max_inflation_ratio = 0;
  Workbook in;
  EXPECT_EQ(read_xlsx(bomb, in, lenient), Status::Ok);
  // 4000000 inserted spaces and the 6 letters of the first heading: none is trimmed.
  EXPECT_EQ(in.sheet(0).cell(1, 1)->value.text.size(), 4000000u + 6);

  // Entries that claim 500 MB each: memory follows what is inflated, not
  // what is declared (checked in a child whose address space is bounded).
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address space limits do not apply under AddressSanitizer";
#else
  const std::string liar = with_declared_sizes(good, 500000000);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The first number in statm is the size of the address space in pages. The limit is that size
    // plus 256 MB, so what is already mapped still fits while a 500000000-byte buffer does not.
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit lim{now + (256u << 20), now + (256u << 20)};
    ::setrlimit(RLIMIT_AS, &lim);
    Workbook w;
    ReadOptions big;
    // The part limit is raised to 1 GB, above the declared 500000000 bytes, so that the declared
    // size alone does not trip it.
    big.max_part_bytes = std::size_t{1} << 30;
    // The status reaches the parent as the exit code, with 100 in place of Ok. _exit leaves
    // without running the exit handlers the child inherited from the test program.
    const Status s = read_xlsx(liar, w, big);
    ::_exit(s == Status::Ok ? 100 : static_cast<int>(s));
  }
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st)) << "the reader died (signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0) << ")";
  EXPECT_EQ(WEXITSTATUS(st), static_cast<int>(Status::MalformedPart));
#endif
}

TEST(XlsxReader, TextOutsideLatin1IsReportedNotLost) {
  Workbook wb;
  build(wb, SheetMode::InMemory);
  std::string good = wbtest::temp_path("good.xlsx"), euro = wbtest::temp_path("euro.xlsx");
  ASSERT_EQ(write_xlsx(wb, good), Status::Ok);
  ASSERT_EQ(python_zip_edit(good, euro, "xl/sharedStrings.xml",
                            "old.replace(b'IMPORTE', '\\u20ac IMPORTE'.encode('utf-8'), 1)"),
            "");
  Workbook in;
  std::string detail;
  // The loss does not fail the read: the status stays Ok, the character becomes a question mark
  // and detail carries the note, so detail can hold text after a success.
  ASSERT_EQ(read_xlsx(euro, in, {}, &detail), Status::Ok);
  EXPECT_EQ(in.sheet(0).cell(1, 3)->value.text, "? IMPORTE");
  EXPECT_NE(detail.find("outside Latin-1"), std::string::npos) << detail;
}

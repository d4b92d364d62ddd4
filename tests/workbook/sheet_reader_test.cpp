// The row-by-row sheet reader against the whole-workbook reader: for our
// own workbooks (shared strings, streamed inline strings), one written by
// openpyxl and sheets in unusual but valid layouts, every cell of the sheet
// reads the same with either of its scanners, dates are told by their
// formats, and damaged packages end with a status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "helpers.h"
#include "vt/workbook/sheet_reader.h"
#include "vt/workbook/xlsx.h"
#include "vt/workbook/zip_parts.h"

using namespace vt::wb;

namespace {

// Writes a two-sheet workbook in the given mode and returns its path. The cells are chosen so that
// gaps, repeated texts, dates, a formula and a boolean all occur among the 300 rows of the first
// sheet.
std::string our_workbook(SheetMode mode) {
  Workbook wb;
  Worksheet* ws = nullptr;
  EXPECT_EQ(wb.add_sheet("Primera", mode, &ws), Status::Ok);
  Style d;
  d.number_format = "dd/mm/yyyy";
  const StyleId sd = wb.add_style(d);
  for (int r = 1; r <= 300; ++r) {
    // The remainder gives only seven different texts, so each repeats many times, and the byte E1
    // makes them go through a change of encoding on the way to the file and back.
    EXPECT_EQ(ws->set_text(r, 1, "texto " + std::to_string(r % 7) + " \xE1"), Status::Ok);
    // Rows divisible by three have no number, so the set of filled columns changes from row to
    // row.
    if (r % 3) {
      EXPECT_EQ(ws->set_number(r, 3, r * 0.5), Status::Ok);  // column B stays empty
    }
    // Row r holds the day r days after 1 January 2020, so row 1 is 2 January.
    EXPECT_EQ(ws->set_date(r, 4, vt::Date::ymd(2020, 1, 1).add_days(r), sd), Status::Ok);
    if (r == 7) {
      // C7 holds 7 * 0.5 = 3.5, so the stored result 7 agrees with the formula.
      EXPECT_EQ(ws->set_formula(r, 5, "C7*2", CellValue::of(7)), Status::Ok);
    }
    if (r == 8) {
      // False is a value and not an absence, so the cell must come back from the readers.
      EXPECT_EQ(ws->set_bool(r, 5, false), Status::Ok);
    }
  }
  EXPECT_EQ(wb.add_sheet("Segunda"), Status::Ok);
  EXPECT_EQ(wb.sheet(1).set_text(2, 2, "otra"), Status::Ok);
  std::string path = wbtest::temp_path(mode == SheetMode::Streaming ? "streamed.xlsx" : "memory.xlsx");
  EXPECT_EQ(write_xlsx(wb, path), Status::Ok);
  return path;
}

// Gathers what both readers report into maps by row and column and compares them, once for each
// scanner. A failed ASSERT leaves only this helper, and the calling test goes on.
void expect_same_as_whole_reader(const std::string& path, std::size_t sheet) {
  SCOPED_TRACE(path);
  Workbook whole;
  ASSERT_EQ(read_xlsx(path, whole), Status::Ok);
  const Worksheet& ws = whole.sheet(sheet);
  std::map<std::pair<int, int>, CellValue> want, got;
  std::map<std::pair<int, int>, bool> want_date, got_date;
  ws.for_each_cell([&](int r, int c, const Cell& cell) {
    // A cell may exist for its style alone. The row reader does not report such cells, so they are
    // left out of the expected values too.
    if (cell.value.is_empty()) return;
    want[{r, c}] = cell.value;
    // Only a number in a date format counts as a date; a text in the same style does not.
    want_date[{r, c}] = cell.value.type == CellType::Number && whole.is_date_style(cell.style);
  });
  for (const bool general : {false, true}) {
    SCOPED_TRACE(general ? "general scanner" : "fast scanner");
    SheetReader rd;
    // The scanner is chosen before the sheet is opened, so the whole sheet goes through one of
    // them.
    rd.use_general_scanner(general);
    ASSERT_EQ(rd.open(path, sheet), Status::Ok);
    EXPECT_EQ(rd.sheet_name(), ws.name());
    SheetReader::Row row;
    int last = 0;
    got.clear();
    got_date.clear();
    while (rd.next(row)) {
      // Row numbers must rise strictly. The maps alone would not show a repeated row, because its
      // cells would just overwrite the earlier ones.
      EXPECT_GT(row.number, last);
      last = row.number;
      for (const auto& c : row.cells) {
        got[{row.number, c.col}] = c.value;
        got_date[{row.number, c.col}] = c.date;
      }
    }
    // A false from next means either the end of the sheet or damage, so the status has to be
    // looked at once the loop is over.
    EXPECT_EQ(rd.status(), Status::Ok);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got_date, want_date);
  }
}

// All that one pass over a sheet gives: its rows, the final status and the count of texts that
// lost characters.
struct ReadBack {
  std::vector<SheetReader::Row> rows;
  Status status = Status::Ok;
  std::size_t lossy = 0;
};

// Reads the first sheet to its end with the chosen scanner. The piece size is how much is read at
// a time, 262144 bytes unless given; small sizes force cuts inside tags and values.
ReadBack read_back(const std::string& path, bool general, std::size_t piece = 1u << 18) {
  ReadBack b;
  SheetReader rd;
  rd.use_general_scanner(general);
  rd.set_piece_size(piece);
  EXPECT_EQ(rd.open(path), Status::Ok);
  SheetReader::Row row;
  while (rd.next(row)) b.rows.push_back(row);
  // Taken after the last row, when the reader has met all of the sheet or stopped at damage.
  b.status = rd.status();
  b.lossy = rd.lossy_texts();
  return b;
}

// Compares order, row numbers, columns, values and date marks, and also the formula marks, which
// the comparison with the whole-workbook reader leaves out. The sizes are checked first, so the
// indexes into the second operand stay in range.
bool same_rows(const ReadBack& a, const ReadBack& b) {
  if (a.rows.size() != b.rows.size()) return false;
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    const auto& x = a.rows[i];
    const auto& y = b.rows[i];
    if (x.number != y.number || x.cells.size() != y.cells.size()) return false;
    for (std::size_t k = 0; k < x.cells.size(); ++k)
      if (x.cells[k].col != y.cells[k].col || !(x.cells[k].value == y.cells[k].value) ||
          x.cells[k].date != y.cells[k].date || x.cells[k].formula != y.cells[k].formula)
        return false;
  }
  return true;
}

// A package of ours (one shared string, a date style at index 1) with its
// first sheet replaced by `sheet_xml`, and the workbook counting from 1904
// when asked.
std::string package_with_sheet(const std::string& sheet_xml, bool date1904 = false) {
  Workbook wb;
  Worksheet* ws = nullptr;
  EXPECT_EQ(wb.add_sheet("Hoja", SheetMode::InMemory, &ws), Status::Ok);
  Style d;
  d.number_format = "dd/mm/yyyy";
  // The sheets put in later name this style by its number, as s="1", so it must be index 1 or
  // their dates would not be dates.
  EXPECT_EQ(wb.add_style(d), StyleId(1));
  // Becomes shared string 0, which the cells of type s refer to.
  EXPECT_EQ(ws->set_text(1, 1, "compartido"), Status::Ok);
  const std::string base = wbtest::temp_path("base.xlsx"), out = wbtest::temp_path("layout.xlsx");
  EXPECT_EQ(write_xlsx(wb, base), Status::Ok);
  std::map<std::string, std::string> parts = {{"xl/worksheets/sheet1.xml", sheet_xml}};
  if (date1904) {
    std::string book;
    bool found = false;
    EXPECT_EQ(read_zip_part(base, "xl/workbook.xml", book, &found), Status::Ok);
    const std::size_t at = book.find("<workbookPr ");
    EXPECT_NE(at, std::string::npos);
    // The searched text is 12 characters long with its closing space, so the attribute goes in
    // just before the first existing one.
    book.insert(at + 12, "date1904=\"1\" ");
    parts["xl/workbook.xml"] = book;
  }
  // Only the listed parts are replaced. Styles and shared strings stay those of the base package,
  // which is what the indexes in the new sheet rely on.
  EXPECT_EQ(write_patched_zip(base, out, parts, {}), Status::Ok);
  return out;
}

// Rows in every form the format allows, with element prefix `x` ("" or
// "x:"), repeated until the part is well past one read of the reader, so
// that rows and cells are cut between reads.
std::string unusual_sheet(const std::string& x, int copies) {
  // With a prefix the namespace is bound to its letter without the colon, as xmlns:x; without one
  // it is the default namespace. Both name the same elements.
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + x + "worksheet xmlns" +
                  (x.empty() ? "" : ":" + x.substr(0, 1)) +
                  "=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\"><" +
                  x + "sheetData>\n";
  auto el = [&](const std::string& name) { return x + name; };
  for (int k = 0; k < copies; ++k) {
    // Each copy takes four rows: for k = 0 these are 2, 3, 4 and 5, and for k = 1 they are 6 to 9.
    // Row 4 of the first copy is empty, so readers report three rows per copy.
    const std::string r = std::to_string(2 + 4 * k);
    auto ref = [&](const char* col) { return std::string(col) + r; };
    s += "<" + el("row") + " r=\"" + r + "\" spans=\"1:17\" x14ac:dyDescent=\"0.25\">";
    s += "<" + el("c") + " r=\"" + ref("A") + "\" t=\"s\"><" + el("v") + ">0</" + el("v") + "></" + el("c") + ">";
    // Single quotes around attributes, where the other cells have double ones; the next cell has
    // its style before its reference.
    s += "<" + el("c") + " r='" + ref("B") + "' s='1'><" + el("v") + ">45000</" + el("v") + "></" + el("c") + ">";
    s += "<" + el("c") + " s=\"1\" r=\"" + ref("C") + "\"><" + el("v") + ">45000.5</" + el("v") + "></" + el("c") + ">";
    s += "<" + el("c") + " r=\"" + ref("D") + "\" t=\"inlineStr\"><" + el("is") + "><" + el("t") +
         " xml:space=\"preserve\"> a &amp; b </" + el("t") + "></" + el("is") + "></" + el("c") + ">";
    s += "<" + el("c") + " r=\"" + ref("F") + "\" t=\"b\"><" + el("v") + ">1</" + el("v") + "></" + el("c") + ">";
    s += "<" + el("c") + " r=\"" + ref("G") + "\" t=\"e\"><" + el("v") + ">#DIV/0!</" + el("v") + "></" + el("c") + ">";
    s += "<" + el("c") + " r=\"" + ref("H") + "\" t=\"str\"><" + el("f") + ">\"a\"&amp;\"b\"</" + el("f") + "><" +
         el("v") + ">ab</" + el("v") + "></" + el("c") + ">";
    s += "<" + el("c") + " r=\"" + ref("I") + "\"><" + el("f") + " t=\"shared\" ref=\"I1:I9\" si=\"0\">A1*2</" +
         el("f") + "><" + el("v") + ">2</" + el("v") + "></" + el("c") + ">";
    // A member of the shared formula has an empty, self-closed element with only the group's
    // number, so there is no formula text to report.
    s += "<" + el("c") + " r=\"" + ref("J") + "\"><" + el("f") + " t=\"shared\" si=\"0\"/><" + el("v") + ">4</" +
         el("v") + "></" + el("c") + ">";
    // A character reference, a letter outside the single-byte set, an escaped carriage return and
    // a letter given as UTF-8. The omega has no equivalent, so it reads as a question mark and
    // counts once as a lossy text.
    s += "<" + el("c") + " r=\"" + ref("K") + "\" t=\"inlineStr\"><" + el("is") + "><" + el("t") +
         ">caf&#233; \xCE\xA9 _x000D_ \xC3\xB1</" + el("t") + "></" + el("is") + "></" + el("c") + ">";
    s += "<" + el("c") + " r=\"" + ref("M") + "\" t=\"d\"><" + el("v") + ">2024-02-29T12:00:00</" + el("v") + "></" +
         el("c") + ">";
    s += "<" + el("c") + " r=\"" + ref("N") + "\"/>";
    // The value element is there but empty, so the cell holds nothing in spite of its date style.
    s += "<" + el("c") + " r=\"" + ref("O") + "\" s=\"1\"><" + el("v") + "></" + el("v") + "></" + el("c") + ">";
    // Spaces and line breaks stand wherever XML lets them, around the equals sign and before the
    // closing bracket, and the number has an exponent.
    s += "<" + el("c") + "\n r = \"" + ref("P") + "\"  t = 'n' >\n <" + el("v") + " >1e3</" + el("v") + " >\n</" +
         el("c") + "\n>";
    // No reference: the column is the one after the previous cell, so after P this is Q, column
    // 17.
    s += "<" + el("c") + "><" + el("v") + ">-7.25</" + el("v") + "></" + el("c") + ">";
    // Number texts and references in every spelling the readers take.
    const std::pair<const char*, const char*> numbers[] = {{"R", "007"},
                                                           {"$S$", "1."},
                                                           {"t", ".5"},
                                                           {"U", "-0"},
                                                           {"V", "+5"},
                                                           {"W", "1e-310"},
                                                           {"X", "123456789012345678"},
                                                           {"Y", "0.1"},
                                                           {"Z", "1.0000000000000002"},
                                                           {"AA", "-12.50"},
                                                           {"AB0", "3"}};
    for (const auto& [col, text] : numbers)
      s += "<" + el("c") + " r=\"" + col + r + "\"><" + el("v") + ">" + text + "</" + el("v") + "></" + el("c") + ">";
    s += "</" + el("row") + ">\n";
    // Forms only the general scanner reads: rich text with a phonetic run,
    // a comment, a CDATA section.
    const std::string r3 = std::to_string(3 + 4 * k);
    s += "<" + el("row") + " r=\"" + r3 + "\">";
    // The two runs join to "rich text". The phonetic run also has a text element, and its PH must
    // not be added.
    s += "<" + el("c") + " r=\"E" + r3 + "\" t=\"inlineStr\"><" + el("is") + "><" + el("r") + "><" + el("rPr") + "><" +
         el("b") + "/></" + el("rPr") + "><" + el("t") + ">rich</" + el("t") + "></" + el("r") + "><" + el("r") + "><" +
         el("t") + "> text</" + el("t") + "></" + el("r") + "><" + el("rPh") + " sb=\"0\" eb=\"1\"><" + el("t") +
         ">PH</" + el("t") + "></" + el("rPh") + "></" + el("is") + "></" + el("c") + ">";
    // A scanner that looked for tags without knowing comments would open a cell here.
    s += "<!-- a <c> in a comment -->";
    s += "<" + el("c") + " r=\"L" + r3 + "\"><" + el("v") + "><![CDATA[12.5]]></" + el("v") + "></" + el("c") + ">";
    s += "</" + el("row") + ">\n";
    s += "<" + el("row") + "/>";  // no number: the one after the row before
    // Neither the row nor its cell has a number: the row follows the empty one before it, and the
    // cell is in the first column. So in the first copy this is A5.
    s += "<" + el("row") + "><" + el("c") + " t=\"inlineStr\"><" + el("is") + "><" + el("t") + ">" +
         std::string(200, 'z') + "</" + el("t") + "></" + el("is") + "></" + el("c") + "></" + el("row") + ">\n";
  }
  return s + "</" + x + "sheetData></" + x + "worksheet>";
}

// Checks the same sheet against the whole-workbook reader, one scanner against the other, and the
// last copy against values written out by hand, so that an error shared by the readers would show
// too.
TEST(SheetReader, UnusualLayoutsReadTheSameByEitherScanner) {
  for (const std::string prefix : {"", "x:"}) {
    for (const bool date1904 : {false, true}) {
      SCOPED_TRACE(prefix + (date1904 ? " 1904" : " 1900"));
      const int copies = 800;  // about 0.8 MB of sheet
      const std::string path = package_with_sheet(unusual_sheet(prefix, copies), date1904);
      expect_same_as_whole_reader(path, 0);
      const ReadBack fast = read_back(path, false), general = read_back(path, true);
      EXPECT_EQ(fast.status, Status::Ok);
      EXPECT_EQ(general.status, Status::Ok);
      EXPECT_TRUE(same_rows(fast, general));
      EXPECT_EQ(fast.lossy, std::size_t(copies));  // the omega of column K in each copy
      EXPECT_EQ(general.lossy, fast.lossy);
      ASSERT_EQ(fast.rows.size(), std::size_t(3 * copies));
      // Three reported rows per copy put the first row of the last copy at index 3 * 799 = 2397.
      // Its number in the sheet is 2 + 4 * 799 = 3198.
      const auto& row = fast.rows[3 * (copies - 1)];
      EXPECT_EQ(row.number, 2 + 4 * (copies - 1));
      // The pointers lead into the cells of fast, which is constant and outlives the map.
      std::map<int, const SheetReader::ReadCell*> by_col;
      for (const auto& c : row.cells) by_col[c.col] = &c;
      ASSERT_EQ(by_col.size(), 24u);  // N and O hold nothing
      EXPECT_EQ(by_col[1]->value, CellValue::of_text("compartido"));
      // Dates counted from 1904 are brought to the usual count by adding 1462 days, so the stored
      // 45000 reads as 46462.
      EXPECT_EQ(by_col[2]->value, CellValue::of(45000 + (date1904 ? 1462 : 0)));
      EXPECT_TRUE(by_col[2]->date);
      EXPECT_TRUE(by_col[3]->date);
      EXPECT_EQ(by_col[4]->value, CellValue::of_text(" a & b "));
      EXPECT_EQ(by_col[6]->value, CellValue::of_bool(true));
      EXPECT_EQ(by_col[7]->value, CellValue::error("#DIV/0!"));
      EXPECT_EQ(by_col[8]->value, CellValue::of_text("ab"));
      EXPECT_TRUE(by_col[8]->formula);
      EXPECT_FALSE(by_col[10]->formula);  // a shared formula's member carries no text
      EXPECT_EQ(by_col[11]->value, CellValue::of_text("caf\xE9 ? \r \xF1"));
      EXPECT_EQ(by_col[16]->value, CellValue::of(1000));
      EXPECT_EQ(by_col[17]->value, CellValue::of(-7.25));
      const double numbers[] = {7, 1, 0.5, -0.0, 5, 1e-310, 123456789012345678.0, 0.1, 1.0000000000000002, -12.5, 3};
      for (int k = 0; k < 11; ++k) EXPECT_EQ(by_col[18 + k]->value, CellValue::of(numbers[k])) << k;
      // The sign has its own check because -0.0 and 0.0 compare equal as doubles.
      EXPECT_TRUE(std::signbit(by_col[21]->value.number));
      const auto& general_forms = fast.rows[3 * (copies - 1) + 1].cells;
      ASSERT_EQ(general_forms.size(), 2u);
      EXPECT_EQ(general_forms[0].value, CellValue::of_text("rich text"));
      EXPECT_EQ(general_forms[1].value, CellValue::of(12.5));
      EXPECT_EQ(fast.rows.back().cells.at(0).value, CellValue::of_text(std::string(200, 'z')));
      // The unnumbered last row is 4 * 800 + 1 = 3201, which holds only if the empty rows were
      // counted although they are not reported.
      EXPECT_EQ(fast.rows.back().number, 1 + 4 * copies);
    }
    // Read in small pieces, every row and tag is cut somewhere: the same.
    const std::string small = package_with_sheet(unusual_sheet(prefix, 40));
    // The uncut pass of the general scanner serves as the reference for both scanners below.
    const ReadBack whole = read_back(small, true);
    // One byte at a time puts a cut inside each tag, entity and multi-byte letter; 7 and 100 move
    // the cuts to other places. The sheet has only 40 copies because so many reads take longer.
    for (const std::size_t piece : {1u, 7u, 100u}) {
      SCOPED_TRACE(piece);
      for (const bool general : {false, true}) {
        const ReadBack cut = read_back(small, general, piece);
        EXPECT_EQ(cut.status, Status::Ok);
        EXPECT_TRUE(same_rows(cut, whole));
        EXPECT_EQ(cut.lossy, whole.lossy);
      }
    }
  }
}

// Number texts read exactly as strtod reads them by either scanner: the
// usual plain decimals (which the fast scanner divides out itself) at the
// edges of exactness, and every other spelling.
TEST(SheetReader, NumberTextsReadAsStrtodReadsThem) {
  // Some have at most 15 digits, others lie around 2^53 = 9007199254740992, after which not every
  // whole number has a double: 9007199254740993 falls halfway and reads as the even neighbour
  // ending in 2. The rest are at the limits of the range or in forms strtod takes, such as a
  // leading space or 0x10, which is 16.
  std::vector<std::string> texts = {
      "0",
      "-0",
      "1",
      "-1",
      "0.1",
      "0.2",
      "0.3",
      "-0.3",
      "2.675",
      "4.35",
      "0.07",
      "1.005",
      "1e0",
      " 5",
      "0x10",
      "999999999999999",
      "99999999999999.9",
      "9.99999999999999",
      "0.999999999999999",
      "123456.789012345",
      "9007199254740991",
      "9007199254740992",
      "9007199254740993",
      "900719925474099.3",
      "90071992547409.93",
      "0.000000000000001",
      "0.0000000000000001",
      "00000000000000012.5",
      "1234567890123456",
      "12345678901234567890",
      "1.7976931348623157e308",
      "4.9e-324",
      "2.2250738585072014e-308",
      "1.00000000000000011102230246251565404",
      "3.14159265358979",
      "3.141592653589793",
      ".000000000000005",
      "5.",
      "-.5",
      "1.5e+2",
      "1E2",
      "0.5000000000000001",
  };
  // Decimals of 14 to 17 digits with the point anywhere.
  std::uint64_t seed = 0x9E3779B97F4A7C15u;
  // A xorshift generator with a constant seed, so each run tests the same texts and a failure can
  // be repeated.
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int i = 0; i < 4000; ++i) {
    const int digits = 14 + static_cast<int>(next() % 4);
    std::string t;
    for (int d = 0; d < digits; ++d) t.push_back(static_cast<char>('0' + next() % 10));
    // The position may be 0 or the full length, so texts such as .123 and 123. occur too.
    t.insert(next() % (t.size() + 1), ".");
    // The sign goes in after the point has its place. In the other order the point could land
    // before the sign.
    if (next() % 3 == 0) t.insert(0, "-");
    texts.push_back(t);
  }
  std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string r = std::to_string(i + 1);
    // One text per row, in order, so row i of the result belongs to texts[i].
    sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + texts[i] + "</v></c></row>";
  }
  sheet += "</sheetData></worksheet>";
  const std::string path = package_with_sheet(sheet);
  for (const bool general : {false, true}) {
    SCOPED_TRACE(general ? "general scanner" : "fast scanner");
    const ReadBack b = read_back(path, general);
    ASSERT_EQ(b.status, Status::Ok);
    // The loop pairs rows and texts by index, so the counts must agree before it starts.
    ASSERT_EQ(b.rows.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(b.rows[i].cells.size(), 1u) << texts[i];
      const CellValue& v = b.rows[i].cells[0].value;
      ASSERT_EQ(v.type, CellType::Number) << texts[i];
      const double want = std::strtod(texts[i].c_str(), nullptr);
      // Compares the bytes of the two doubles. No tolerance applies, a difference in the last bit
      // fails, and -0 is told from 0. The message prints in hexadecimal so that such a difference
      // can be seen.
      EXPECT_EQ(std::memcmp(&v.number, &want, sizeof want), 0)
          << texts[i] << ": " << std::hexfloat << v.number << " instead of " << want;
    }
  }
}

// Covers shared strings, streamed inline strings, a second sheet chosen by its index, and both
// sheets of a workbook made by the Python script.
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
  // Column B is empty and gets no entry, so the row has three cells for A, C and D. A position in
  // cells is therefore not a column, and code using a row must go by col.
  ASSERT_EQ(row.cells.size(), 3u);
  EXPECT_EQ(row.cells[0].col, 1);
  EXPECT_EQ(row.cells[1].col, 3);
  EXPECT_FALSE(row.cells[1].date);
  EXPECT_EQ(row.cells[2].col, 4);
  EXPECT_TRUE(row.cells[2].date);
  EXPECT_EQ(serial_date(row.cells[2].value.number), vt::Date::ymd(2020, 1, 2));
  // The names of all sheets are known although only the first was opened.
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
  // Three failures of open: a sheet index past the end of a good workbook, a file that is no
  // package, and a path where there is no file.
  for (const Case& c : {Case{good, 5, Status::NoSuchSheet}, Case{text, 0, Status::NotAWorkbook},
                        Case{wbtest::temp_path("none.xlsx"), 0, Status::IoError}}) {
    SheetReader rd;
    EXPECT_EQ(rd.open(c.path, c.sheet), c.open) << c.path;
    SheetReader::Row row;
    // After a failed open there is nothing to read, and next has to say so at once.
    EXPECT_FALSE(rd.next(row));
  }
  // A sheet part cut in the middle of a row: some of the rows before it (the
  // parser reads ahead), then a status.
  const std::string cut = wbtest::temp_path("cut.xlsx");
  // Copies the package entry by entry and ends the sheet 20 bytes after the start of row 5. Python
  // writes sizes and checksum for the shortened data, so the package itself is consistent and only
  // the XML is broken.
  ASSERT_EQ(wbtest::run(std::string(wbtest::python()) +
                        " -c \"import zipfile,sys; a=zipfile.ZipFile(sys.argv[1]); b=zipfile.ZipFile(sys.argv[2],'w');"
                        " [b.writestr(i, a.read(i)[:a.read(i).find(b'<row r=\\\"5\\\"')+20] if i.filename=="
                        "'xl/worksheets/sheet1.xml' else a.read(i)) for i in a.infolist()]; b.close()\" '" +
                        good + "' '" + cut + "'"),
            0);
  for (const bool general : {false, true}) {
    SheetReader rd;
    rd.use_general_scanner(general);
    ASSERT_EQ(rd.open(cut), Status::Ok);
    SheetReader::Row row;
    int rows = 0;
    while (rd.next(row)) ++rows;
    // Four complete rows come before the cut. Fewer may be reported, since the damage can be met
    // while reading ahead, but a fifth would be made up.
    EXPECT_LE(rows, 4);
    EXPECT_EQ(rd.status(), Status::MalformedPart);
  }
}

// The sheet's stored bytes damaged in the package: a CRC that does not
// match, deflated data changed in the middle, rows out of order.  Every
// reader ends with MalformedPart, never with rows made up.
TEST(SheetReader, DamagedDataIsRefused) {
  const std::string good = our_workbook(SheetMode::InMemory);
  const std::string bytes = wbtest::read_file(good);
  const std::string entry = "xl/worksheets/sheet1.xml";
  // Writes a copy of the good package after calling change for each header that names the sheet. A
  // zip entry has two: a local header just before its data and one in the central directory. The
  // changes must keep the length, since the search goes on from positions in the same string.
  auto patched = [&](const char* name, const std::function<void(std::string&, std::size_t, std::size_t)>& change) {
    std::string b = bytes;
    for (std::size_t at = b.find(entry); at != std::string::npos; at = b.find(entry, at + 1)) {
      // The name starts 30 bytes into a local header, so the signature is looked for that far
      // back. The size test keeps the subtraction from wrapping below zero.
      if (at >= 30 && b.compare(at - 30, 4, "PK\x03\x04") == 0) {
        // The data follows the name and an extra field whose length is in the two bytes before the
        // name, low byte first: 4 and 1 would mean 4 + 256 = 260.
        const std::size_t data = at + entry.size() + std::uint8_t(b[at - 2]) + 256 * std::uint8_t(b[at - 1]);
        change(b, at - 30 + 14, data);  // (CRC field, first byte of the data)
      } else if (at >= 46 && b.compare(at - 46, 4, "PK\x01\x02") == 0) {
        // In the central directory the name is at offset 46 and the CRC at 16. No data follows it,
        // which npos tells the callback.
        change(b, at - 46 + 16, std::string::npos);
      }
    }
    const std::string path = wbtest::temp_path(name);
    std::ofstream(path, std::ios::binary) << b;
    return path;
  };
  // Flips one bit of the CRC in both headers, so the sheet's data no longer matches either.
  const std::string crc = patched("crc.xlsx", [](std::string& b, std::size_t crc_at, std::size_t) { b[crc_at] ^= 1; });
  const std::string data = patched("data.xlsx", [](std::string& b, std::size_t, std::size_t data_at) {
    // Without this test the call for the central directory would write at a position derived from
    // npos.
    if (data_at != std::string::npos)
      for (std::size_t i = 0; i < 64; ++i) b[data_at + 200 + i] = char(0xFF);
  });
  std::string sheet;
  bool found = false;
  ASSERT_EQ(read_zip_part(good, entry, sheet, &found), Status::Ok);
  const std::size_t r5 = sheet.find("<row r=\"5\""), r6 = sheet.find("<row r=\"6\"");
  ASSERT_NE(r6, std::string::npos);
  std::string swapped = sheet;
  // The new tag has the same ten characters' length, so the rest of the sheet stays in place. The
  // fifth row now says 2 after rows 1 to 4, which breaks the rising order.
  swapped.replace(r5, 10, "<row r=\"2\"");
  const std::string order = wbtest::temp_path("order.xlsx");
  // The package is written anew around the changed sheet, so its bytes are consistent and the
  // order of rows is the only damage.
  ASSERT_EQ(write_patched_zip(good, order, {{entry, swapped}}, {}), Status::Ok);
  for (const std::string& path : {crc, data, order}) {
    SCOPED_TRACE(path);
    for (const bool general : {false, true}) {
      SheetReader rd;
      rd.use_general_scanner(general);
      // Opening succeeds for all three, because the damage is in the sheet's data and is met only
      // while reading rows.
      ASSERT_EQ(rd.open(path), Status::Ok);
      SheetReader::Row row;
      // The sheet is read to the end before the status is checked: a CRC can be compared only
      // after the last byte.
      while (rd.next(row)) {}
      EXPECT_EQ(rd.status(), Status::MalformedPart);
    }
    // The whole-workbook reader is asked only about the two packages with damaged bytes, not about
    // the one with rows out of order.
    if (path != order) {
      Workbook whole;
      EXPECT_EQ(read_xlsx(path, whole), Status::MalformedPart);
    }
  }
}

}  // namespace

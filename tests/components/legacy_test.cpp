/*
 * Runs the legacy-component functions against small text and table files that each test builds in
 * its own folder, then reads back the tables, arrays and message boxes they leave. Drive letters
 * and the legacy folder come from settings, so the fixture points them at that folder and restores
 * the settings afterwards. Tables pass through the shared local-table session, which has to be
 * closed before the folder is deleted. A second fixture repeats the connection-related calls on
 * real database drivers, where the variable xhandler decides whether work goes to local tables or
 * to the connection.
 */
#include "vt/components/legacy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vt/components/legacypaths.h"
#include "vt/context.h"
#include "vt/data/passthrough.h"
#include "vt/forms/runtime.h"
#include "vt/kernel/containers.h"
#include "vt/latin1.h"
#include "vt/localtable/dbf.h"
#include "vt/localtable/table.h"
#include "vt/log.h"
#include "vt/registry.h"
#include "vt/settings.h"
#include "vt/tempdir.h"
#include "vt/testdb.h"
#include "vt/ui.h"

namespace fs = std::filesystem;

namespace {

using vt::Value;

// Every test gets a folder of its own holding the legacy folder and the
// folder of drive C, a fresh context and a scripted user interface.
class LegacyTest : public ::testing::Test {
 protected:
  // ui_ is built in the initializer list, so a scripted interface is already the current one when
  // the body runs. Settings are saved before the first change; anything set earlier would survive
  // the test.
  LegacyTest() : ui_(std::make_unique<vt::ui::ScriptedUi>()) {
    // The unique_ptr was handed to ui_, so the raw pointer has to be fetched back from current().
    scripted_ = static_cast<vt::ui::ScriptedUi*>(&vt::ui::current());
    // The counter gives every test in this process a different folder name, and remove_all clears
    // whatever an earlier run left under that name.
    static int n = 0;
    root_ = *vt::private_temp_dir() + "/legacy-" + std::to_string(++n);
    fs::remove_all(root_);
    fs::create_directories(root_ + "/tables");
    fs::create_directories(root_ + "/c");
    saved_ = vt::settings();
    vt::settings().set("legacy.folder", root_ + "/tables");
    vt::settings().set("legacy.drive.c", root_ + "/c");
    // The expected dates of the clock tests depend on this pair: with it, year 39 reads as 2039
    // and year 40 as 1940.
    vt::rt().set.century = 19;
    vt::rt().set.rollover = 40;
  }
  // Tables are closed before their folder is removed. The body runs before the members are
  // destroyed, so the context and the scripted interface are still in place for close_all.
  ~LegacyTest() override {
    vt::lt::session().close_all();
    vt::set_settings(saved_);
    fs::remove_all(root_);
  }
  // Creates missing parent folders and replaces an existing file. The stream is a temporary, so
  // the bytes are flushed and the file closed before the function returns.
  void write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A table file made by the local-table engine.
  void table(const std::string& path, const vt::lt::Structure& s, const std::vector<std::vector<Value>>& rows) {
    // Builds the table under the alias fixture_t in a free work area, writes it out and closes it,
    // so the alias is free for the next call. The guard puts the caller's selected area back. A
    // failed ASSERT here leaves only this helper; the calling test goes on.
    auto& session = vt::lt::session();
    vt::lt::SelectionGuard keep;
    auto c = session.create("fixture_t", s, session.select_free());
    ASSERT_TRUE(c.ok()) << c.error().message;
    for (const auto& r : rows) ASSERT_TRUE((*c)->append(r).ok());
    ASSERT_TRUE(vt::lt::write_dbf(**c, path).ok());
    ASSERT_TRUE(session.close("fixture_t").ok());
  }
  // Dereferences the result unchecked, so the definition passed in must be a valid one.
  static vt::lt::Field field(const char* name, char type, int width = 0, int dec = 0) {
    return *vt::lt::make_field(name, type, width, dec);
  }
  // The records of a table file, read back by the engine.
  std::vector<std::vector<Value>> rows_of(const std::string& path) {
    // Uses EXPECT because ASSERT needs a function returning void. Deleted records are skipped, and
    // an error from next ends the loop just as the end of the table does, which is why callers
    // check the row count first.
    auto bytes = vt::lt::read_file_bytes(path);
    EXPECT_TRUE(bytes.ok());
    auto r = vt::lt::DbfReader::open(*bytes);
    EXPECT_TRUE(r.ok());
    std::vector<std::vector<Value>> out;
    std::vector<Value> v;
    bool deleted = false;
    while (r->next(v, deleted).value_or(false))
      if (!deleted) out.push_back(v);
    return out;
  }
  // Gives the texts only; tests that check a title or an icon read scripted_->boxes directly.
  std::vector<std::string> boxes() const {
    std::vector<std::string> b;
    for (const auto& m : scripted_->boxes) b.push_back(m.text);
    return b;
  }

  // Declared ahead of ui_, so the context is created first and destroyed last.
  vt::ContextScope scope_;
  vt::ui::UiScope ui_;
  // Not owned: it points at the object held through ui_ and is valid only as long as ui_ is.
  vt::ui::ScriptedUi* scripted_ = nullptr;
  std::string root_;
  vt::Settings saved_;
};

TEST_F(LegacyTest, DriveLettersAndLetterCase) {
  // The names on disk mix letter cases, so the lookups below can match only if folders and file
  // names are both compared without regard to case.
  write(root_ + "/c/SYNEL/Comm/SintData.TRN", "x");
  write(root_ + "/c/hliq.txt", "x");
  // A name with a drive but no backslash is looked up in the drive's folder. The path with two
  // dots would lead back to an existing file and must still be refused, and a name without a drive
  // is not found even though drive C holds it.
  struct Case {
    std::string stored;
    bool found;
  } cases[] = {
      {"C:\\synel\\comm\\sintdata.trn", true},
      {"c:\\SYNEL\\COMM\\SINTDATA.TRN", true},
      {"C:HLIQ.TXT", true},
      {"C:\\hliq.txt", true},
      {"D:\\hliq.txt", false},  // no folder for D
      {"C:\\..\\c\\hliq.txt", false},
      {"hliq.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::legacy_file(c.stored).has_value(), c.found) << c.stored;
  // The second argument receives the path that was tried even when the lookup fails, so a caller
  // can show it.
  std::string shown;
  EXPECT_FALSE(vt::legacy_file("C:\\nada.txt", &shown));
  EXPECT_EQ(shown, root_ + "/c/nada.txt");
  // The letter is accepted in either case, and the error names the lower-case settings key that
  // would have to be filled in.
  EXPECT_FALSE(vt::drive_folder('d').ok());
  EXPECT_NE(vt::drive_folder('D').error().message.find("legacy.drive.d"), std::string::npos);
}

TEST_F(LegacyTest, FieldsAreLiteralsNeverEvaluated) {
  // Reading takes the longest numeric start after leading blanks and gives 0 when there is none:
  // "-3.5x" yields -3.5 and "1A" yields 1. A leading zero does not mean octal, so "0830" is 830.
  struct Num {
    const char* text;
    double value;
  } nums[] = {{" 12", 12},   {"0830", 830}, {"08", 8},  {"1A", 1}, {"", 0},  {"-3.5x", -3.5},
              {"1e3", 1000}, {"abc", 0},    {".5", .5}, {"  ", 0}, {"+7", 7}};
  for (const auto& n : nums) EXPECT_DOUBLE_EQ(vt::literal_number(n.text), n.value) << n.text;
  // Three quoting styles lose their delimiters, and numbers and .T. become typed values. Text that
  // merely looks like an expression or a call stays text: "1+2" must not turn into 3.
  struct Lit {
    const char* text;
    Value value;
  } lits[] = {
      {"'ab'", Value("ab")},   {"\"**\"", Value("**")}, {"[x y]", Value("x y")}, {" 12 ", Value(12.0)},
      {"-1.25", Value(-1.25)}, {".T.", Value(true)},    {"1+2", Value("1+2")},   {"MIFUNC()", Value("MIFUNC()")},
      {"", Value("")},         {"\"", Value("\"")},
  };
  for (const auto& l : lits) EXPECT_EQ(vt::literal_value(l.text), l.value) << l.text;
}

TEST_F(LegacyTest, ClockPunchesOfThePeriod) {
  // Columns: 1-5 terminal, 6-11 ddmmyy, 12 key, 13-16 hhmm, 17-20 person, 21-24 authorization.
  const std::string lines =
      "0001 010324E08300012  77\r\n"   // 01/03/2024 08:30 person 12: before the period
      "0001 150324E08300012  77\r\n"   // inside
      "0001 310324S17450340 100\r\n"   // the last day: included
      "0001 010424E07000012   1\r\n"   // after
      "0001 320324E07000012   1\r\n"   // no such day
      "0001   0324E07000012   1\r\n"   // blank day
      "0001 150339E07000099   5\r\n";  // 2039: outside
  // The folder and file are spelled differently here than in the next test, yet both imports must
  // find them.
  write(root_ + "/c/Synel/COMM/sintdata.TRN", lines);
  // Both tables start with a row of their own, so the counts further down also prove that an
  // import replaces the old contents instead of adding to them.
  table(root_ + "/tables/xstr24.dbf", {field("string24", 'C', 24)}, {{Value("old line")}});
  table(root_ + "/tables/reloj.dbf",
        {field("xreldia", 'D'), field("xreltecla", 'C', 1), field("xrelhora", 'N', 6, 2), field("xrelpers", 'N', 6),
         field("xrelauto", 'N', 6)},
        {{Value(vt::Date::ymd(2020, 1, 1)), Value("X"), Value(1.0), Value(1.0), Value(1.0)}});

  // Both dates belong to the period: the punch of 31 March counts, the one of 1 March does not.
  vt::xRImport(vt::Date::ymd(2024, 3, 2), vt::Date::ymd(2024, 3, 31), "c");
  EXPECT_TRUE(boxes().empty()) << boxes()[0];
  const auto raw = rows_of(root_ + "/tables/xstr24.dbf");
  // xstr24 receives all seven lines, including those with an impossible or blank date; the period
  // filters only what goes into reloj.
  ASSERT_EQ(raw.size(), 7u);
  EXPECT_EQ(vt::rtrim(raw[2][0].text()), "0001 310324S17450340 100");
  const auto punches = rows_of(root_ + "/tables/reloj.dbf");
  ASSERT_EQ(punches.size(), 2u);
  EXPECT_EQ(punches[0][0], Value(vt::Date::ymd(2024, 3, 15)));
  EXPECT_EQ(punches[0][1], Value("E"));
  // Hours and minutes are kept as hh.mm, not as a fraction of an hour: 0830 becomes 8.30, where
  // half past eight in decimals would be 8.5.
  EXPECT_DOUBLE_EQ(punches[0][2].number(), 8.3);  // 0830
  EXPECT_DOUBLE_EQ(punches[0][3].number(), 12);
  EXPECT_DOUBLE_EQ(punches[0][4].number(), 77);
  EXPECT_EQ(punches[1][0], Value(vt::Date::ymd(2024, 3, 31)));
  EXPECT_DOUBLE_EQ(punches[1][2].number(), 17.45);
  EXPECT_DOUBLE_EQ(punches[1][3].number(), 340);
  EXPECT_DOUBLE_EQ(punches[1][4].number(), 100);

  // Two-digit years: below 40 in the 2000s, the others in the 1900s.
  write(root_ + "/c/Synel/COMM/sintdata.TRN", "0001 150340E07000099   5\n0001 150339E07000098   6\n");
  // Only the first line falls in 1940, since year 39 reads as 2039. The single row left also shows
  // that the two punches of the first import were cleared. This file ends its lines with a bare LF
  // and the drive is given in upper case, unlike the first import.
  vt::xRImport(vt::Date::ymd(1940, 1, 1), vt::Date::ymd(1940, 12, 31), "C");
  const auto y40 = rows_of(root_ + "/tables/reloj.dbf");
  ASSERT_EQ(y40.size(), 1u);
  EXPECT_DOUBLE_EQ(y40[0][3].number(), 99);

  // An independent reader sees the same table.
  if (std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") == 0) {
    // Python prints to a file through the shell, and the text is compared whole, so the row count,
    // the date and the number formats must all agree.
    const std::string out = root_ + "/py.txt";
    const std::string cmd =
        "/usr/bin/python3 -c \"import dbf; t=dbf.Table('" + root_ +
        "/tables/reloj.dbf'); t.open(); "
        "print([(str(r.xreldia), r.xreltecla, float(r.xrelhora), int(r.xrelpers)) for r in t])\" > " +
        out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ostringstream got_s;
    got_s << std::ifstream(out).rdbuf();
    const std::string got = got_s.str();
    EXPECT_EQ(got, "[('1940-03-15', 'E', 7.0, 99)]\n");
  }
}

// Checks that both target tables are needed before either one is emptied.
TEST_F(LegacyTest, ClockImportChangesNothingUnlessItCanFinish) {
  write(root_ + "/c/synel/comm/sintdata.trn", "0001 150324E08300012  77\n");
  table(root_ + "/tables/xstr24.dbf", {field("string24", 'C', 24)}, {{Value("old line")}});
  // reloj is missing: xstr24 keeps its rows.
  vt::xRImport(vt::Date::ymd(2024, 1, 1), vt::Date::ymd(2024, 12, 31), "c");
  // The one box has to name the table that could not be opened.
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_NE(boxes()[0].find("reloj"), std::string::npos);
  const auto raw = rows_of(root_ + "/tables/xstr24.dbf");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(vt::rtrim(raw[0][0].text()), "old line");
  // No clock file: nothing happens at all.
  scripted_->boxes.clear();
  // Drive x has no folder in the settings, so the clock file cannot be found; unlike a missing
  // table, this is passed over without a message.
  vt::xRImport(vt::Date::ymd(2024, 1, 1), vt::Date::ymd(2024, 12, 31), "x");
  EXPECT_TRUE(boxes().empty());
}

TEST_F(LegacyTest, HoursToSettle) {
  // person (1-6), concept (7-9), hours (10-18)
  write(root_ + "/c/HLIQ.TXT", "000012001   12.50\n000013002    8.00\n000099001    1.25\n   abc\n");
  std::shared_ptr<vt::array> out;
  // Both start at -1, a value the call is not expected to leave, so the checks show that it really
  // set them.
  int count = -1, error = -1;
  const vt::Date d = vt::Date::ymd(2024, 5, 31);
  vt::xintrlj(d, 12, 13, "C", out, count, error);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(count, 2);
  ASSERT_NE(out, nullptr);
  // The array has a fixed 500 rows, so its size says nothing about the result; only the first
  // count rows hold data.
  EXPECT_EQ(out->rows(), 500);
  EXPECT_EQ(out->columns(), 4);
  // The date column repeats the argument, because the text file carries no date of its own. The
  // other columns are person, concept and hours.
  EXPECT_EQ(out->get(1, 1), Value(d));
  EXPECT_DOUBLE_EQ(out->get(1, 2).number(), 12);
  EXPECT_DOUBLE_EQ(out->get(1, 3).number(), 1);
  EXPECT_DOUBLE_EQ(out->get(1, 4).number(), 12.5);
  EXPECT_DOUBLE_EQ(out->get(2, 3).number(), 2);

  // A second reference to the same array: the check below compares pointers and so proves that a
  // failed call did not put a new array in out.
  auto keep = out;
  vt::xintrlj(d, 0, 999, "z", out, count, error);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(out, keep);  // left as it was
  ASSERT_EQ(scripted_->boxes.size(), 1u);
  EXPECT_EQ(scripted_->boxes[0].text, "No existe el archivo z:\\hliq.txt");
  EXPECT_EQ(scripted_->boxes[0].title, "KEL");
  EXPECT_EQ(scripted_->boxes[0].icon, vt::ui::Icon::Information);
}

TEST_F(LegacyTest, PayrollHours) {
  // Each hours column above 0 gives a row of its own, with the number in the column name as the
  // code. The record of 2 April therefore yields two rows, codes 4 and 5, and its person "13abc"
  // is read as 13.
  table(root_ + "/c/bertr.DBF",
        {field("fchdesde", 'D'), field("numero", 'C', 8), field("h_4", 'N', 8, 2), field("h_5", 'N', 8, 2)},
        {
            {Value(vt::Date::ymd(2024, 4, 1)), Value(" 12"), Value(3.5), Value(0.0)},
            {Value(vt::Date::ymd(2024, 4, 2)), Value("13abc"), Value(1.0), Value(2.0)},
            {Value(vt::Date::ymd(2024, 4, 3)), Value("99"), Value(4.0), Value(4.0)},   // person out of bounds
            {Value(vt::Date::ymd(2024, 5, 1)), Value("12"), Value(4.0), Value(4.0)},   // date out of bounds
            {Value(vt::Date::ymd(2024, 4, 4)), Value("12"), Value(0.0), Value(-1.0)},  // nothing above 0
        });
  std::shared_ptr<vt::array> out;
  int count = 0, error = -1;
  vt::xIntHRl(vt::Date::ymd(2024, 4, 1), vt::Date::ymd(2024, 4, 30), 10, 20, "c", out, count, error);
  EXPECT_EQ(error, 0);
  // One row from 1 April plus two from 2 April; the other three records fall out on person, date
  // or hours.
  ASSERT_EQ(count, 3);
  struct Row {
    int day, person, code;
    double hours;
  } want[] = {{1, 12, 4, 3.5}, {2, 13, 4, 1.0}, {2, 13, 5, 2.0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out->get(i + 1, 1), Value(vt::Date::ymd(2024, 4, want[i].day)));
    EXPECT_DOUBLE_EQ(out->get(i + 1, 2).number(), want[i].person);
    EXPECT_DOUBLE_EQ(out->get(i + 1, 3).number(), want[i].code);
    EXPECT_DOUBLE_EQ(out->get(i + 1, 4).number(), want[i].hours);
  }
  EXPECT_TRUE(vt::lt::session().aliases().empty());  // the table was closed
  // No folder is set for drive q, so the table cannot be found and error becomes 1.
  vt::xIntHRl(vt::Date::ymd(2024, 4, 1), vt::Date::ymd(2024, 4, 30), 10, 20, "q", out, count, error);
  EXPECT_EQ(error, 1);
}

TEST_F(LegacyTest, IndexPrograms) {
  // Each record links a table name to the program that rebuilds its index. The third one names a
  // program for which no handler is added below.
  table(root_ + "/tables/XTABIND.DBF", {field("foxname", 'C', 12), field("qoname", 'C', 20)},
        {{Value("CLIENTES"), Value("reorg_clientes")},
         {Value("ARTICULOS"), Value("reorg_articulos")},
         {Value("PEDIDOS"), Value("nadie_lo_define")}});
  // The handlers capture these two by reference, so they are declared before h and outlive it.
  std::vector<std::string> ran;
  int selected_during = 0;
  vt::ScopedHandlers h;
  h.add("reorg_clientes", [&](vt::Args& a) {
    ran.push_back("clientes " + a.at(0).debug());
    // The program leaves its table open.
    auto c = vt::lt::session().create("clientes", {field("cod", 'N', 4)}, vt::lt::session().select_free());
    EXPECT_TRUE(c.ok());
    return Value();
  });
  h.add("reorg_articulos", [&](vt::Args&) {
    selected_during = vt::lt::session().selected();
    ran.push_back("articulos");
    return Value();
  });

  vt::xIndex("clientes");
  // The program was found under a lower-case name although the record holds upper case, and it is
  // given a single .F. argument.
  EXPECT_EQ(ran, std::vector<std::string>{"clientes .F."});
  EXPECT_FALSE(vt::lt::session().used("clientes"));  // closed after the program
  EXPECT_FALSE(vt::lt::session().used("xtabind"));
  // The wait window was open while it ran.
  bool opened = false;
  // An event counts only if the window was shown with the extra value "1"; a bare hide or another
  // window does not satisfy it.
  for (const auto& e : scripted_->events) opened |= e.what == "show" && e.text == "_WWAIT" && e.extra == "1";
  EXPECT_TRUE(opened);

  // Matches over the length of the name given; an empty name matches nothing.
  ran.clear();
  vt::xIndex("");
  vt::xIndex("   ");
  vt::xIndex("cli");
  // Three calls, one run: "cli" matches the first three letters of CLIENTES, while the two blank
  // names run nothing.
  EXPECT_EQ(ran.size(), 1u);
  // A table already open is left alone.
  ran.clear();
  // The alias is already in use, so xIndex must not start a program that would work on the same
  // table.
  auto open = vt::lt::session().create("clientes", {field("cod", 'N', 4)}, vt::lt::session().select_free());
  ASSERT_TRUE(open.ok());
  vt::xIndex("clientes");
  EXPECT_TRUE(ran.empty());
  // An unknown program is shown, nothing else runs.
  scripted_->boxes.clear();
  // The record is found, but no handler carries its program name, so the failure appears in a box
  // instead of ending the call with an exception.
  vt::xIndex("pedidos");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], "Unknown routine: nadie_lo_define");

  // xPaIndex: the table's work area is selected while the program runs, and
  // the selection comes back afterwards.
  auto arts = vt::lt::session().create("articulos", {field("cod", 'N', 4)}, 7);
  ASSERT_TRUE(arts.ok());
  vt::lt::session().select(3);
  vt::xPaIndex("articulos");
  EXPECT_EQ(selected_during, 7);
  EXPECT_EQ(vt::lt::session().selected(), 3);
  EXPECT_FALSE(vt::lt::session().used("xtabind"));
  // xPaIndex leaves the caller's table open, where xIndex closes the one its program opened.
  EXPECT_TRUE(vt::lt::session().used("articulos"));

  // Over the legacy connection none of this runs.
  ran.clear();
  // Everything is closed first, so an open table cannot be the reason why nothing runs. What stops
  // both calls is xhandler having a value, even a negative one.
  vt::lt::session().close_all();
  (void)vt::rt().set_var("xhandler", Value(-1));
  vt::xIndex("clientes");
  vt::xPaIndex("articulos");
  EXPECT_TRUE(ran.empty());
}

TEST_F(LegacyTest, MonthMovementsOnLocalTables) {
  table(root_ + "/tables/vmes.dbf", {field("cod", 'N', 4)}, {{Value(1)}, {Value(2)}});
  // The structure stays and the rows go: the file can still be read afterwards and gives none.
  EXPECT_TRUE(vt::xzapvmes());
  EXPECT_TRUE(rows_of(root_ + "/tables/vmes.dbf").empty());
  fs::remove(root_ + "/tables/vmes.dbf");
  // Without the file the call returns false and shows one box.
  EXPECT_FALSE(vt::xzapvmes());
  ASSERT_EQ(boxes().size(), 1u);
}

TEST_F(LegacyTest, TwoFileFormat) {
  // The text file gives the rows. A line starting with "**" adds its text to the row before it,
  // and an empty line ends the reading, so F is never seen.
  write(root_ + "/Formato.txt",
        "\"**\",\"before any row\"\n"  // no previous row: ignored
        "\"A\",1,2,\"x\",\"rest of A\"\n"
        "\"**\",\"continued A\"\n"
        "\"B\",1+2,MIFUNC(),3\n"  // short of a fourth comma; nothing is evaluated
        "\"C\",5\n" +
            std::string("\"D\",1,2,3,\"") + std::string(1500, 'z') +
            "\"\n"  // over 1,000 characters
            "\"E\",9,9,9,\"after the long one\"\n"
            "\n"
            "\"F\",0,0,0,\"after the empty line\"\n");
  // Supplies a description for each key. Reading stops at the empty line here too, which is why
  // row C below has no description; Z has no row in the text file but still counts as a key.
  write(root_ + "/FORMATO.CSV", "A;Alfa\nB;Beta\nZ;Zeta\n\nC;never\n");
  fs::create_directories(root_ + "/Sub");
  // The copies change the case of both the names and the extensions, so the two lookups below
  // cannot succeed by an exact match.
  fs::copy(root_ + "/Formato.txt", root_ + "/Sub/formato.TXT");
  fs::copy(root_ + "/FORMATO.CSV", root_ + "/Sub/Formato.csv");
  {
    vt::array k2, f2;  // the folders' letter case does not matter either
    ASSERT_EQ(vt::xestruct(root_ + "/SUB/FORMATO", k2, f2), 1);
    EXPECT_EQ(f2.tope(), 5);
    ASSERT_EQ(vt::xestruct(root_ + "/sub/./../Sub/formato", k2, f2), 1);  // a path of the program may go up
  }
  vt::array keys, fields;
  ASSERT_EQ(vt::xestruct(root_ + "/formato", keys, fields), 1);
  EXPECT_TRUE(boxes().empty());
  // A, B and Z: the keys come from the CSV file alone.
  ASSERT_EQ(keys.tope(), 3);
  EXPECT_EQ(keys.get(2, 1), Value("B"));
  EXPECT_EQ(keys.get(2, 2), Value("Beta"));
  EXPECT_EQ(keys.get(4, 1), Value(0));  // end mark
  ASSERT_EQ(fields.tope(), 5);
  // Columns 1 to 4 are literals, 5 is the remaining text, 6 the description found by key and 7 the
  // continuation. Values that a short line lacks come out as empty text, as in columns 3 and 4 of
  // row C.
  struct Row {
    Value c1, c2, c3, c4;
    std::string c5, c6, c7;
  } want[] = {
      {Value("A"), Value(1.0), Value(2.0), Value("x"), "rest of A", "Alfa", "continued A"},
      {Value("B"), Value("1+2"), Value("MIFUNC()"), Value(3.0), "", "Beta", ""},
      {Value("C"), Value(5.0), Value(""), Value(""), "", "", ""},
      {Value("D"), Value(1.0), Value(2.0), Value(3.0), std::string(1500, 'z'), "", ""},
      {Value("E"), Value(9.0), Value(9.0), Value(9.0), "after the long one", "", ""},
  };
  for (int i = 0; i < 5; ++i) {
    const int r = i + 1;
    EXPECT_EQ(fields.get(r, 1), want[i].c1) << r;
    EXPECT_EQ(fields.get(r, 2), want[i].c2) << r;
    EXPECT_EQ(fields.get(r, 3), want[i].c3) << r;
    EXPECT_EQ(fields.get(r, 4), want[i].c4) << r;
    EXPECT_EQ(fields.get(r, 5), Value(want[i].c5)) << r;
    EXPECT_EQ(fields.get(r, 6), Value(want[i].c6)) << r;
    EXPECT_EQ(fields.get(r, 7), Value(want[i].c7)) << r;
  }
  // The row array ends like the key array, with a 0 in the row after the last one used.
  EXPECT_EQ(fields.get(6, 1), Value(0));

  // A missing file is reported in a box, an empty text file only in the status message. With both
  // files absent, the text file is the one named. The escapes are Latin-1 bytes, and \xA0 is a
  // non-breaking space, so the texts must be matched byte for byte.
  struct Bad {
    std::string base, box, status;
  } bads[] = {
      {root_ + "/nada", "No se encontr\xF3 TXT", ""},
      {root_ + "/solotxt", "No se encontr\xF3 CSV", ""},
      {root_ + "/vacio", "", "El archivo est\xE1\xA0vac\xEDo"},
  };
  write(root_ + "/solotxt.TXT", "\"A\",1,2,3,\"r\"\n");
  write(root_ + "/vacio.txt", "");
  write(root_ + "/vacio.csv", "A;x\n");
  // Box and message are both cleared on each round, so the result of one case cannot satisfy the
  // next.
  for (const auto& b : bads) {
    scripted_->boxes.clear();
    scripted_->message.clear();
    EXPECT_EQ(vt::xestruct(b.base, keys, fields), 0) << b.base;
    EXPECT_EQ(boxes(), b.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{b.box});
    if (!b.status.empty()) {
      EXPECT_EQ(scripted_->message, b.status);
    }
  }
}

// The legacy connection on the database drivers.
class LegacyConnection : public vt::testdb::DbTest {
 protected:
  // The base class runs first because it provides db_. When it skips the test, this returns early
  // and ui_ stays null, which tells TearDown that there is nothing to undo.
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    ui_ = std::make_unique<vt::ui::UiScope>(std::make_unique<vt::ui::ScriptedUi>());
    saved_ = vt::settings();
    vt::settings().set("legacy.driver", db_->odbc_driver());
    vt::settings().set("legacy.options", db_->conn_data());
    vt::settings().set("legacy.user", db_->user());
    vt::settings().set("legacy.password", db_->password());
  }
  // The connection is closed while the scripted interface and the database fixture still exist;
  // the base class goes last.
  void TearDown() override {
    if (ui_) {
      vt::xdisconn();
      vt::set_settings(saved_);
      ui_.reset();
    }
    DbTest::TearDown();
  }
  // Null when the test was skipped before any setting was changed.
  std::unique_ptr<vt::ui::UiScope> ui_;
  vt::Settings saved_;
};

TEST_P(LegacyConnection, ConnectsFromTheSettingsAndEmptiesVmes) {
  // Before connecting, work goes to local tables; after xconnect stores its handle in xhandler,
  // isdbf turns false.
  ASSERT_TRUE(vt::isdbf());
  const int h = vt::xconnect();
  ASSERT_GT(h, 0) << vt::sql_last_error();
  EXPECT_EQ(vt::rt().get_var("xhandler").value_or(Value()), Value(h));
  EXPECT_FALSE(vt::isdbf());
  ASSERT_GT(vt::sqlexec(h, "create table vmes (cod integer)"), 0) << vt::sql_last_error();
  ASSERT_GT(vt::sqlexec(h, "insert into vmes values (1)"), 0);
  ASSERT_GT(vt::sqlexec(h, "insert into vmes values (2)"), 0);
  // The same call that empties vmes.dbf in the local test now has to empty the vmes table of the
  // database.
  EXPECT_TRUE(vt::xzapvmes());
  ASSERT_GT(vt::sqlexec(h, "select count(*) as n from vmes", std::string_view("cnt")), 0);
  ASSERT_NE(vt::sql_cursor("cnt"), nullptr);
  EXPECT_DOUBLE_EQ(vt::sql_cursor("cnt")->value(0).number(), 0);
}

TEST_P(LegacyConnection, FailureShowsTheDiagnosticNeverTheLogin) {
  if (vt::testdb::is_sqlite(GetParam())) GTEST_SKIP() << "SQLite takes no login";
  const std::string secret = "s3cr;et}=x";
  vt::settings().set("legacy.password", secret);
  std::string logged;
  // The sink is a plain function pointer with a user pointer, so the lambda captures nothing and
  // reaches logged through u.
  vt::log::set_sink(
      [](vt::log::Level, std::string_view m, void* u) { *static_cast<std::string*>(u) += std::string(m); }, &logged);
  const int h = vt::xconnect();
  // Removed straight after the call, because the sink holds the address of a local string.
  vt::log::set_sink(nullptr, nullptr);
  EXPECT_LT(h, 0);
  // A failed connection is stored too, so xhandler is set and negative afterwards.
  EXPECT_EQ(vt::rt().get_var("xhandler").value_or(Value()), Value(h));
  auto& ui = static_cast<vt::ui::ScriptedUi&>(vt::ui::current());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("No se pudo conectar"), std::string::npos);
  // The text must be longer than its fixed opening, meaning that a diagnostic follows it.
  EXPECT_GT(ui.boxes[0].text.size(), std::string("No se pudo conectar con la base de datos: ").size());
  EXPECT_EQ(ui.boxes[0].text.find(secret), std::string::npos);
  EXPECT_EQ(logged.find(secret), std::string::npos);
  // The start of the password is searched for as well, since a copy cut off at its semicolon would
  // not match the whole.
  EXPECT_EQ(logged.find("s3cr"), std::string::npos);
}

TEST_P(LegacyConnection, TheLoginIsQuotedAsAnAttribute) {
  using vt::testdb::Driver;
  // (The test user of MariaDB may create users but not grant them a
  // database; the quoting is the same for every driver.)
  if (GetParam() != Driver::PostgreSQL) GTEST_SKIP() << "a login of its own is made on PostgreSQL";
  // A user of its own whose password holds the characters that end or
  // brace an attribute.
  const std::string user = "legacy_" + std::to_string(::getpid());
  // Has no single quote, so it can be placed in the SQL literal below as it stands.
  const std::string secret = "a;b}c={d";
  const std::string admin = db_->connection_string();
  ASSERT_EQ(vt::testdb::exec_plain(admin, "CREATE ROLE " + user + " LOGIN PASSWORD '" + secret + "'"), "");
  vt::settings().set("legacy.user", user);
  vt::settings().set("legacy.password", secret);
  const int h = vt::xconnect();
  // EXPECT rather than ASSERT, so that a failed connection still reaches the DROP ROLE below.
  EXPECT_GT(h, 0) << vt::sql_last_error();
  vt::xdisconn();
  (void)vt::testdb::exec_plain(admin, "DROP ROLE " + user);
}

// Parameterized tests have no parameter to run with until the suite is instantiated.
VT_TESTDB_INSTANTIATE(LegacyConnection);

}  // namespace

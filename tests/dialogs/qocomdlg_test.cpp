/*
 * Calls the common dialog functions without a screen and compares their answers, output arguments
 * and recorded requests. File, folder, colour, font and printer answers are queued on ScriptedUi
 * before the call that takes them, and an empty queue works as a cancel; the calculator and
 * calendar go to ScriptedDialogs instead. The functions answer 1 or 0, and where the status
 * argument is checked it holds the same number. Cancelling empties a text result and turns a
 * colour into -1, while the calculator and calendar leave their value as it was. The copy tests
 * work on real files in a folder made for each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "vt/context.h"
#include "vt/dialogs/qocomdlg.h"
#include "vt/forms/calendar.h"
#include "vt/forms/host.h"
#include "vt/forms/runtime.h"
#include "vt/latin1.h"
#include "vt/settings.h"
#include "vt/testcups.h"
#include "vt/ui.h"

using namespace vt;
using namespace vt::dialogs;
namespace fs = std::filesystem;

namespace {

// Reads the bytes unchanged; a file that cannot be opened gives empty text, the same as an empty
// file.
std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void spit(const std::string& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// The calendar and calculator answered by a script: presses on the models.
class ScriptedDialogs : public forms::DialogService {
 public:
  // Buttons pressed in this order by each calculator call; the list is not used up, so a test sets
  // it again before the next call.
  std::vector<std::string> calc_keys;
  int pick_offset = -1;  // days after the opening date to pick; -1 cancels
  int calendar_top = 0, calendar_left = 0;
  void calculator(forms::QOCalculator& m) override {
    for (const auto& k : calc_keys) m.qocalcobj.press(k);
  }
  void calendar(forms::QoCalendar& m) override {
    // The position is noted before the cancel branch returns, so it is known whichever way the
    // dialog ends.
    calendar_top = m.Top;
    calendar_left = m.Left;
    if (pick_offset < 0) {
      m.cancel();
      return;
    }
    m.pick(m.button_of(m.qoseldate.add_days(pick_offset)));
  }
};

class CommonDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = std::make_unique<ui::ScriptedUi>();
    // The plain pointer is taken before ownership moves into the scope; it stays usable only while
    // scope_ lives.
    ui_ = s.get();
    scope_ = std::make_unique<ui::UiScope>(std::move(s));
    forms::set_dialog_service(&dialogs_);
    // The process id and test name keep tests that run at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() / ("vt-dialogs-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // dialogs_ dies with the fixture, so the global service must not go on pointing at it.
    forms::set_dialog_service(nullptr);
    fs::remove_all(dir_);
  }
  std::string path(const std::string& leaf) const { return (dir_ / leaf).string(); }

  // Members are destroyed in reverse order, so being declared first keeps the context alive until
  // the interface scope has ended.
  ContextScope ctx_;
  ui::ScriptedUi* ui_ = nullptr;
  std::unique_ptr<ui::UiScope> scope_;
  ScriptedDialogs dialogs_;
  fs::path dir_;
};

}  // namespace

TEST_F(CommonDialogs, FileDialogsHandBackTheChoiceOrEmptyText) {
  struct Case {
    const char* what;
    std::optional<std::string> answer;
    int status;
  } cases[] = {{"chosen", std::string("/data/a.txt"), 1}, {"cancelled", std::nullopt, 0}, {"empty", std::string(), 0}};
  for (const auto& c : cases) {
    // Both start with values no case expects, which proves that the call overwrites them even when
    // nothing is chosen.
    Value file("old"), status(7);
    ui_->files.push_back(c.answer);
    EXPECT_EQ(QOSELFILE(file, Value(dir_.string()), Value("txt;dbf"), Value("Abrir"), Value("Usar"), Value(0), status),
              c.status)
        << c.what;
    EXPECT_EQ(status, Value(c.status)) << c.what;
    EXPECT_EQ(file, Value(c.answer.value_or(""))) << c.what;
  }
  const ui::FileRequest& r = ui_->file_requests.front();
  EXPECT_EQ(r.kind, ui::FileRequest::Kind::Open);
  EXPECT_EQ(r.folder, dir_.string());
  EXPECT_EQ(r.caption, "Abrir");
  EXPECT_EQ(r.button, "Usar");

  // The new-file and picture dialogs; arguments that are not text count as empty.
  Value file, status;
  ui_->files.push_back(std::string("/data/new.xls"));
  // The number 5 given as the folder and the empty Value given as the button text both reach the
  // request as empty text.
  EXPECT_EQ(QONEWFIL(file, Value(5), Value("libro.xls"), Value("Excel:xls,xlsx"), Value(), status), 1);
  EXPECT_EQ(file, Value("/data/new.xls"));
  const ui::FileRequest& n = ui_->file_requests.back();
  EXPECT_EQ(n.kind, ui::FileRequest::Kind::New);
  EXPECT_EQ(n.folder, "");
  EXPECT_EQ(n.name, "libro.xls");
  EXPECT_EQ(n.button_type, 1);
  EXPECT_EQ(n.button, "");
  ui_->files.push_back(std::nullopt);
  EXPECT_EQ(QOSELPIC(file, Value(), Value("jpg"), Value("Foto"), Value("Ver"), status), 0);
  EXPECT_EQ(file, Value(""));
  EXPECT_EQ(ui_->file_requests.back().kind, ui::FileRequest::Kind::Picture);

  ui_->folders.push_back(std::string("/data"));
  Value folder;
  EXPECT_EQ(QOSELDIR(folder, status), 1);
  EXPECT_EQ(folder, Value("/data"));
  // No second folder was queued, so this call is cancelled and clears the /data left by the first.
  EXPECT_EQ(QOSELDIR(folder, Value("/tmp"), Value("Carpeta"), status), 0);
  EXPECT_EQ(folder, Value(""));
  EXPECT_EQ(ui_->of("folder").back().extra, "/tmp");
}

TEST_F(CommonDialogs, TypeListsMatchEitherLetterCase) {
  ui::FileRequest r;
  // A bar separates the filters, a colon ends a description, and semicolons or commas separate
  // extensions. Blanks, the star and the dot are dropped, so " *.PRG " becomes PRG with its letter
  // case kept; only accepts() ignores case.
  r.extensions = "txt; *.PRG |Tablas:dbf,.CDX";
  const auto f = r.filters();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].description, "");
  EXPECT_EQ(f[0].extensions, (std::vector<std::string>{"txt", "PRG"}));
  EXPECT_EQ(f[1].description, "Tablas");
  EXPECT_EQ(f[1].extensions, (std::vector<std::string>{"dbf", "CDX"}));
  for (const char* yes : {"a.TXT", "/x/b.prg", "c.Dbf", "d.cdx"}) EXPECT_TRUE(r.accepts(yes)) << yes;
  // Only the last extension of the file name itself counts: a.txt.bak ends in bak, the dot in
  // /x.txt/b belongs to the folder, and txt and atxt have no dot at all.
  for (const char* no : {"txt", "a.txt.bak", "/x.txt/b", "a.xls", "atxt"}) EXPECT_FALSE(r.accepts(no)) << no;
  r.extensions = "";
  EXPECT_TRUE(r.accepts("anything"));
  r.extensions = "*.*";
  EXPECT_TRUE(r.accepts("anything"));
}

TEST_F(CommonDialogs, ColourNumbersAndCancel) {
  Value colour, status;
  ui_->colours.push_back(ui::Rgb{1, 2, 3});
  EXPECT_EQ(QOSELCOL(colour, Value(255 + 256 * 128), status), 1);
  // Red is the lowest byte, then green, then blue: 1 + 512 + 196608 = 197121.
  EXPECT_EQ(colour, Value(1 + 256 * 2 + 65536 * 3));
  EXPECT_EQ(ui_->of("colour").back().text, std::to_string(255 + 256 * 128)) << "starts at the default";
  EXPECT_EQ(QOSELCOLOR(colour, Value("red"), status), 0);
  // Cancel needs a number outside the colour range, since 0 is itself a colour, black.
  EXPECT_EQ(colour, Value(-1));
  EXPECT_EQ(status, Value(0));
  EXPECT_EQ(ui_->of("colour").back().text, "0") << "a default that is not a number is 0";
}

TEST_F(CommonDialogs, FontPartsGoOnlyIntoTextArguments) {
  ui::FontChoice chosen{"Liberation Sans", 10, true, true};
  // An argument is replaced only if it held text at the call, and empty text counts as text. With
  // a chosen size of 10, the text "12" becomes "10" while the number 12 stays 12; bold and italic
  // together give the style BI.
  struct Case {
    Value name, size, style;
    Value want_name, want_size, want_style;
  } cases[] = {
      {Value("Arial"), Value("12"), Value("B"), Value("Liberation Sans"), Value("10"), Value("BI")},
      {Value("Arial"), Value(12), Value(), Value("Liberation Sans"), Value(12), Value()},
      {Value(0), Value(""), Value(""), Value(0), Value("10"), Value("BI")},
  };
  for (auto& c : cases) {
    ui_->fonts.push_back(chosen);
    Value status;
    EXPECT_EQ(QOSELFON(c.name, c.size, c.style, status), 1);
    EXPECT_EQ(c.name, c.want_name);
    EXPECT_EQ(c.size, c.want_size);
    EXPECT_EQ(c.style, c.want_style);
  }
  EXPECT_EQ(ui_->of("font").front().text, "Arial");
  EXPECT_EQ(ui_->of("font").front().extra, "B");

  Value name("Arial"), size(10), style, status;
  // No font is queued here. Cancelling follows the same rule: the text name is emptied and the
  // numeric size is left alone.
  EXPECT_EQ(QOSELFONT(name, size, style, status), 0) << "cancelled";
  EXPECT_EQ(name, Value(""));
  EXPECT_EQ(size, Value(10));
  EXPECT_EQ(status, Value(0));
}

TEST_F(CommonDialogs, CalculatorAndCalendarThroughTheFormsDialogs) {
  Value v(12), status;
  // C first drops the opening 12, so the keys work out 4 * 5 = 20.
  dialogs_.calc_keys = {"C", "4", "*", "5", "=", "OK"};
  EXPECT_EQ(QOCALCULATE(v, status), 1);
  EXPECT_EQ(v, Value(20));
  dialogs_.calc_keys = {"7", "CANCEL"};
  EXPECT_EQ(QOCALC(v, status), 0);
  EXPECT_EQ(v, Value(20)) << "a cancelled calculator leaves the value";

  Value d(Date::ymd(2024, 2, 10));
  dialogs_.pick_offset = 3;
  EXPECT_EQ(QOCALEND(d, Value(40), Value(60), status), 1);
  EXPECT_EQ(d, Value(Date::ymd(2024, 2, 13)));
  EXPECT_EQ(dialogs_.calendar_top, 40);
  EXPECT_EQ(dialogs_.calendar_left, 60);
  dialogs_.pick_offset = -1;
  EXPECT_EQ(QOCALENDAR(d, Value(0), Value(0), status), 0);
  EXPECT_EQ(d, Value(Date::ymd(2024, 2, 13))) << "cancelled: the opening date comes back";

  forms::set_dialog_service(nullptr);
  EXPECT_EQ(QOCALC(v, status), 0) << "no dialogs in this interface";
}

TEST_F(CommonDialogs, CopiesWholeOrNotAtAll) {
  // The distinct ending after 200000 equal bytes makes a copy that stops early show up in the
  // comparison.
  spit(path("src.txt"), std::string(200000, 'a') + "end");
  ::chmod(path("src.txt").c_str(), 0640);
  spit(path("old.txt"), "old content");
  fs::create_directories(path("into"));
  // result_file is where the copy must land: a folder as target receives the file under its source
  // name, into/src.txt. It is empty for the cases that must fail, namely a missing target folder
  // and a source that is missing, a folder or an empty name.
  struct Case {
    std::string source, target, result_file;
    int status;
  } cases[] = {
      {path("src.txt"), path("copy.txt"), path("copy.txt"), 1},
      {path("src.txt"), path("old.txt"), path("old.txt"), 1},
      {path("src.txt"), path("into"), path("into/src.txt"), 1},
      {path("src.txt"), path("missing/copy.txt"), "", 0},
      {path("nothing.txt"), path("copy2.txt"), "", 0},
      {path("into"), path("copy3.txt"), "", 0},
      {"", path("copy4.txt"), "", 0},
  };
  for (const auto& c : cases) {
    Value status(9);
    EXPECT_EQ(QOCOPYFI(Value(c.source), Value(c.target), status), c.status) << c.source << " -> " << c.target;
    EXPECT_EQ(status, Value(c.status));
    if (c.status == 1) {
      EXPECT_EQ(slurp(c.result_file), slurp(path("src.txt")));
      // The copy takes over the source's mode 0640, also when it replaces old.txt, which was
      // created without that mode being set.
      EXPECT_EQ(fs::status(c.result_file).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    } else {
      EXPECT_FALSE(fs::exists(c.target) && c.target != path("into")) << c.target;
    }
  }
  // Nothing but the files made above: no temporary copy left behind.
  int files = 0;
  for (auto& e : fs::recursive_directory_iterator(dir_)) files += e.is_regular_file();
  // The four are src.txt, old.txt, copy.txt and into/src.txt.
  EXPECT_EQ(files, 4);
}

TEST_F(CommonDialogs, PrinterDialogListsTheSchedulersDestinations) {
  VT_REQUIRE_TESTCUPS(sched);
  Value printer, status;
  // The queued answer is an index counted from 0, so 1 picks the second item of the list.
  ui_->items.push_back(1);
  EXPECT_EQ(QOSELPRN(printer, status), 1);
  ASSERT_GE(sched.queues.size(), 2u);
  const ui::ChoiceRequest& r = ui_->choice_requests.back();
  // Each queue is searched for by name, so neither the order of the list nor further entries
  // matter.
  for (const auto& q : sched.queues) EXPECT_NE(std::find(r.items.begin(), r.items.end(), q), r.items.end()) << q;
  EXPECT_EQ(r.items[static_cast<std::size_t>(r.current)], sched.default_queue()) << "the default is selected";
  EXPECT_EQ(printer, Value(r.items[1]));

  // The capitals make the match depend on ignoring letter case, and the answer queued next cancels
  // the dialog.
  printer = Value(upper(sched.queues[1]));
  ui_->items.push_back(std::nullopt);
  EXPECT_EQ(QOSELPRN(printer, status), 0);
  EXPECT_EQ(ui_->choice_requests.back().items[static_cast<std::size_t>(ui_->choice_requests.back().current)],
            sched.queues[1])
      << "the current printer is selected, whatever its letter case";
  EXPECT_EQ(printer, Value(""));
}

/*
 * Follows printed text from the calls that produce it to the bytes that come out of a test print
 * queue, and then checks the progress window without any printer. With no spool open, lpr sends
 * its text at once; after xPrint has chosen a printer, text collects in a file until the next
 * xPrint closes it and sends a single job. Every test has a context of its own, so the current
 * spool and the last job number start fresh. The printer tests depend on a test CUPS server, which
 * the macro at their start asks for.
 */
#include "vt/components/printer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "vt/components/progress.h"
#include "vt/context.h"
#include "vt/settings.h"
#include "vt/tempdir.h"
#include "vt/testcups.h"
#include "vt/ui.h"

namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

class PrintedText : public ::testing::Test {
 protected:
  // Only the setting is changed here and the folder is not created, so a test that never spools
  // leaves none behind.
  PrintedText() : ui_(std::make_unique<vt::ui::ScriptedUi>()) {
    scripted_ = static_cast<vt::ui::ScriptedUi*>(&vt::ui::current());
    saved_ = vt::settings();
    static int n = 0;
    spool_ = *vt::private_temp_dir() + "/spool-" + std::to_string(++n);
    vt::settings().set("print.spool_folder", spool_);
  }
  ~PrintedText() override { vt::set_settings(saved_); }
  // The error_code overload gives an empty list when the spool folder does not exist, where the
  // plain one would throw.
  std::vector<std::string> spool_files() const {
    std::vector<std::string> f;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(spool_, ec)) f.push_back(e.path().string());
    return f;
  }
  // Opened in binary mode so that control and Latin-1 bytes compare exactly.
  static std::string read(const std::string& p) {
    std::ostringstream s;
    s << std::ifstream(p, std::ios::binary).rdbuf();
    return s.str();
  }
  vt::ContextScope scope_;
  vt::ui::UiScope ui_;
  vt::ui::ScriptedUi* scripted_ = nullptr;
  vt::Settings saved_;
  std::string spool_;
};

TEST_F(PrintedText, LprGoesStraightToTheDefaultPrinter) {
  VT_REQUIRE_TESTCUPS(cups);
  const std::string text = "Total: 1.234,50 \xE1\xE9\xED\xF3\xFA\xF1\x0C"s;
  ASSERT_TRUE(vt::lpr(text));
  // The bytes must arrive as given: Latin-1 is not converted, and the form feed is kept at the
  // end.
  EXPECT_EQ(vt::testcups::printed(cups, cups.default_queue(), vt::last_print_job()).value_or("<none>"), text);
  EXPECT_TRUE(scripted_->boxes.empty());
}

TEST_F(PrintedText, XPrintSpoolsThenSendsOneJob) {
  VT_REQUIRE_TESTCUPS(cups);
  ASSERT_TRUE(vt::xPrint("VtRaw2"));  // any letter case
  // Kept in a local because its path is needed again after xPrint has closed the spool.
  auto spool = vt::current_spool();
  ASSERT_TRUE(spool);
  EXPECT_EQ(spool->printer, "vtraw2");
  struct stat st {};
  ASSERT_EQ(::stat(spool->path.c_str(), &st), 0);
  // Only the owner may read or write the spool, as it holds the report in plain form.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Noted before anything is sent, so the job found later can be shown to be a new one.
  const int before = vt::testcups::last_job(cups, "vtraw2");
  ASSERT_TRUE(vt::lpr("\x1B@linea 1"));
  ASSERT_TRUE(vt::lpr("\r\nlinea 2 \xA3"));
  // Both pieces stand one after the other with nothing added between them; the line break comes
  // from the second text itself.
  EXPECT_EQ(read(spool->path), "\x1B@linea 1\r\nlinea 2 \xA3");
  EXPECT_EQ(vt::last_print_job(), 0);  // nothing sent yet

  ASSERT_TRUE(vt::xPrint(""));
  EXPECT_FALSE(vt::current_spool());
  EXPECT_FALSE(fs::exists(spool->path));
  const int job = vt::last_print_job();
  EXPECT_GT(job, before);
  EXPECT_EQ(vt::testcups::printed(cups, "vtraw2", job).value_or("<none>"), "\x1B@linea 1\r\nlinea 2 \xA3");

  // A printer the scheduler does not know: back to the default printer.
  EXPECT_TRUE(vt::xPrint("no_such_printer"));
  EXPECT_FALSE(vt::current_spool());
  // A spool with nothing in it sends nothing.
  ASSERT_TRUE(vt::xPrint("vtraw2"));
  ASSERT_TRUE(vt::xPrint(""));
  // The job number is unchanged, which shows that no empty job was sent; the spool file is removed
  // all the same.
  EXPECT_EQ(vt::last_print_job(), job);
  EXPECT_TRUE(spool_files().empty());
}

TEST_F(PrintedText, AFailedSendKeepsTheSpoolAndSaysSo) {
  VT_REQUIRE_TESTCUPS(cups);
  ASSERT_TRUE(vt::xPrint("vtraw2"));
  // Copied now, since the failed send also ends the spool and current_spool no longer gives the
  // path.
  const std::string path = vt::current_spool()->path;
  ASSERT_TRUE(vt::lpr("precious report"));
  // The scheduler goes away before the spool is sent.
  vt::settings().set("print.server", "127.0.0.1:1");
  EXPECT_FALSE(vt::xPrint(""));
  // Only the send is meant to fail, so the server setting is taken back right after it.
  vt::settings().erase("print.server");
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(read(path), "precious report");
  ASSERT_EQ(scripted_->boxes.size(), 1u);
  EXPECT_EQ(scripted_->boxes[0].title, "KEL");
  // The box must give the path, because the kept file is the only remaining copy of the text.
  EXPECT_NE(scripted_->boxes[0].text.find(path), std::string::npos);
  EXPECT_FALSE(vt::current_spool());  // printed text goes to the default printer again
}

TEST_F(PrintedText, XxprintOnTheChosenPrinter) {
  VT_REQUIRE_TESTCUPS(cups);
  // Answers are queued ahead of the call that uses them; an empty one stands for a cancelled
  // choice.
  scripted_->items.push_back(std::nullopt);  // cancelled
  EXPECT_FALSE(vt::xxprint("never"));
  ASSERT_EQ(scripted_->choice_requests.size(), 1u);
  const auto& items = scripted_->choice_requests[0].items;
  auto it = std::find(items.begin(), items.end(), "vtraw2");
  ASSERT_NE(it, items.end());
  // The list opens with the default printer already selected.
  EXPECT_EQ(items[static_cast<std::size_t>(scripted_->choice_requests[0].current)], cups.default_queue());
  // The index is worked out before the next xxprint, since another request may move the vector
  // that items refers to.
  scripted_->items.push_back(static_cast<int>(it - items.begin()));
  ASSERT_TRUE(vt::xxprint("una l\xEDnea"));
  EXPECT_EQ(vt::testcups::printed(cups, "vtraw2", vt::last_print_job()).value_or("<none>"), "una l\xEDnea");
}

// ---- The progress window -----------------------------------------------------------

TEST(ProgressWindow, ModelAndProgressLine) {
  vt::ContextScope scope;
  vt::ui::UiScope ui(std::make_unique<vt::ui::ScriptedUi>());
  auto& s = static_cast<vt::ui::ScriptedUi&>(vt::ui::current());
  // Before newBar every call is harmless.
  vt::setTitle("x");
  vt::setMax(5);
  vt::setVal(0);
  vt::hideBar();
  EXPECT_EQ(vt::barra(), nullptr);
  EXPECT_TRUE(s.of("progress").empty());

  vt::newBar();
  auto bar = vt::barra();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->state().visible);
  // The steps build on one another, so their order matters. Setting 0 while the maximum is 40
  // shows the window at 1, and hiding it keeps the value 30.
  struct Step {
    std::string call;
    double arg;
    double max, value;
    bool visible;
  } steps[] = {
      {"max", 0, 1, 0, false},                                // 0 is taken as 1
      {"max", 40, 40, 0, false}, {"val", 10, 40, 10, false},  // a value alone does not show it
      {"val", 0, 40, 1, true},                                // 0 shows it, at 1
      {"val", 30, 40, 30, true}, {"hide", 0, 40, 30, false},
  };
  vt::setTitle("Importando");
  for (const auto& st : steps) {
    if (st.call == "max") vt::setMax(st.arg);
    else if (st.call == "val") vt::setVal(st.arg);
    else vt::hideBar();
    EXPECT_EQ(bar->state().max, st.max) << st.call << " " << st.arg;
    EXPECT_EQ(bar->state().value, st.value) << st.call << " " << st.arg;
    EXPECT_EQ(bar->state().visible, st.visible) << st.call << " " << st.arg;
  }
  // The terminal's progress line came through the user interface.
  auto lines = s.of("progress");
  ASSERT_FALSE(lines.empty());
  bool seen = false;
  // 30 of 40 is 75%, which fills 15 of the 20 places.
  for (const auto& e : lines) seen |= e.text == "Importando [###############     ] 75%";
  EXPECT_TRUE(seen);
  EXPECT_EQ(lines.back().text, "");  // hidden
  // Without a title the line starts at the bracket, with no blank before it.
  EXPECT_EQ(vt::progress_line({"", 3, 3, true}), "[####################] 100%");
  EXPECT_EQ(vt::progress_line({"t", 0, 5, true}), "t [                    ] 0%");

  // A new window replaces the old one.
  vt::newBar();
  EXPECT_NE(vt::barra(), bar);
  // The title "Importando" does not carry over to the new window.
  EXPECT_EQ(vt::barra()->state().title, "");
}

}  // namespace

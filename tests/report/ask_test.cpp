// The report ask dialog on the forms core with scripted windows and fixed
// font measures, and without any windows (the terminal).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_windows.h"
#include "vt/context.h"
#include "vt/report/ask.h"
#include "vt/ui.h"

using namespace vt;
using namespace vt::report;
using vt::forms::test::FakeWindows;

namespace {

// Every character one unit; 6 pixels a unit, 13 high.
class FixedMetrics : public AskMetrics {
 public:
  // Length in bytes, so a label's width can be worked out by hand: "Desde:" is 6 units, 36 pixels
  // at 6 pixels a unit.
  double text_units(std::string_view text, std::string_view, double, bool) const override {
    return static_cast<double>(text.size());
  }
  double avg_char_width(std::string_view, double, bool) const override { return 6; }
  double char_height(std::string_view, double, bool) const override { return 13; }
};

// A report that counts its printing and asks what the test gives it.
class TestReport : public CQOReport {
 public:
  // The function is only stored here and runs when Ask is called, so a test may set the variables
  // it names after making the report.
  explicit TestReport(std::function<void(CQOReport&)> ask = {}) : CQOReport("TestReport"), ask_(std::move(ask)) {
    set_metrics(std::make_shared<FixedMetrics>());
  }
  void Ask() override {
    if (!ask_) return CQOReport::Ask();
    ask_(*this);
  }
  // Stores the form's top and left, in that order, as they are when printing starts. Without
  // windows host() is null and place stays at 0, 0.
  void InitRPT() override {
    log.push_back("InitRPT");
    if (host()) place = {host()->top(), host()->left()};
  }
  std::pair<int, int> place{0, 0};
  void Layout() override { log.push_back("Layout"); }
  std::vector<std::string> log;

 private:
  std::function<void(CQOReport&)> ask_;
};

// Control names carry the question's number, not a count per kind: this makes qo_l1 and qo_tb1,
// then qo_l2 and qo_cb2. The list's range alternates shown text and stored value, so "No" stands
// for N.
void two_questions(CQOReport& r) {
  r.AddAsk("Desde:", "wdesde", "99/99/9999");
  r.AddAskCombo("Hasta la fecha:", "wtipo", "Si;S;No;N");
  r.EndAsk();
}

class AskTest : public ::testing::Test {
 protected:
  // The raw pointer is taken before the move, since UiScope then owns the object; ui_ is valid
  // only while scope_ lives.
  void SetUp() override {
    auto u = std::make_unique<ui::ScriptedUi>();
    ui_ = u.get();
    scope_ = std::make_unique<ui::UiScope>(std::move(u));
    rt().set_var("wdesde", Value("01/02/2024"));
    rt().set_var("wtipo", Value("N"));
  }
  ContextScope ctx_;
  ui::ScriptedUi* ui_ = nullptr;
  std::unique_ptr<ui::UiScope> scope_;
};

}  // namespace

// Semicolons and blanks both part the entries. An empty piece between two semicolons counts as an
// empty value ("A;;B;2"), a last text without a value gets "", and a closing semicolon adds no
// entry.
TEST(AskParsing, RangesAlternateTextAndValue) {
  struct Case {
    const char* range;
    std::vector<std::string> texts, values;
  } cases[] = {
      {"Yes;S;No;N", {"Yes", "No"}, {"S", "N"}},
      {"A;1 B;2", {"A", "B"}, {"1", "2"}},
      {"A 1 B 2", {"A", "B"}, {"1", "2"}},
      {"A;1;B", {"A", "B"}, {"1", ""}},
      {"A;1;", {"A"}, {"1"}},
      {"A;;B;2", {"A", "B"}, {"", "2"}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> t, v;
    ParseRange(c.range, t, v);
    EXPECT_EQ(t, c.texts) << c.range;
    EXPECT_EQ(v, c.values) << c.range;
  }
}

// A function needs the @ as first character and runs to the first blank. Just that one blank is
// dropped, so "@K  9" leaves the mask " 9" with its second blank, and "X@X" is all mask.
TEST(AskParsing, PicturesSplitIntoFunctionAndMask) {
  struct Case {
    const char* picture;
    const char* mask;
    const char* function;
  } cases[] = {{"@K 999", "999", "@K"}, {"@!", "", "@!"},  {"99/99/9999", "99/99/9999", ""}, {"", "", ""},
               {"@K  9", " 9", "@K"},   {"X@X", "X@X", ""}};
  for (const auto& c : cases) {
    // The junk shows that both results are overwritten, even when that part of the picture is
    // empty.
    std::string m = "junk", f = "junk";
    SplitPic(c.picture, m, f);
    EXPECT_EQ(m, c.mask) << c.picture;
    EXPECT_EQ(f, c.function) << c.picture;
  }
}

TEST_F(AskTest, WithoutQuestionsItPrintsAndShowsNothing) {
  FakeWindows windows;
  TestReport r;
  // Set beforehand to show that a run clears a cancel left by an earlier one.
  rt().usercancel = true;
  EXPECT_TRUE(run_report(r));
  EXPECT_EQ(r.log, (std::vector<std::string>{"InitRPT", "Layout"}));
  EXPECT_FALSE(rt().usercancel.load());
  EXPECT_FALSE(r.asked());
  // It never left its place off the screen.
  EXPECT_EQ(windows.made, std::vector<std::string>{"TestReport"});
  EXPECT_EQ(r.place, (std::pair<int, int>{-1000, -1000}));
}

TEST_F(AskTest, WithoutWindowsAReportWithoutQuestionsPrintsToo) {
  TestReport r;
  EXPECT_TRUE(run_report(r));
  EXPECT_EQ(r.log, (std::vector<std::string>{"InitRPT", "Layout"}));
  EXPECT_FALSE(rt().usercancel.load());

  // The same windowless run with questions fails before InitRPT. The box count at the end covers
  // both runs, so the first report must have shown none.
  TestReport asking(two_questions);
  EXPECT_FALSE(run_report(asking));
  EXPECT_TRUE(asking.log.empty());
  EXPECT_TRUE(rt().usercancel.load());
  ASSERT_EQ(ui_->boxes.size(), 1u) << "nobody can answer: the user is told";
}

TEST_F(AskTest, TwoQuestionsAreLaidOutOnOneMiddleLine) {
  FakeWindows windows;
  TestReport r(two_questions);
  // Tells a dialog that passed its checks from one that never came up, since the checks sit in a
  // callback that might not be called.
  bool seen = false;
  // What the dialog looks like while it is up.
  windows.during_modal = [&](forms::QOForm& f) {
    seen = true;
    auto* h = windows.host_of(f);
    auto& rep = static_cast<CQOReport&>(f);
    // Positions count from 1 and the first three are taken before any question; each question then
    // adds its label and its input.
    ASSERT_EQ(rep.count(), 7);
    auto* l1 = rep.find("qo_l1");
    auto* l2 = rep.find("qo_l2");
    auto* tb = rep.find("qo_tb1");
    auto* cb = rep.find("qo_cb2");
    ASSERT_TRUE(l1 && l2 && tb && cb);
    EXPECT_EQ(rep.at(4), l1);
    EXPECT_EQ(rep.at(5), tb);
    EXPECT_EQ(rep.at(6), l2);
    EXPECT_EQ(rep.at(7), cb);
    ASSERT_NE(rep.ActiveControl(), nullptr);
    EXPECT_EQ(rep.ActiveControl()->name(), "qo_tb1") << "the focus starts on control 5";
    // Labels 36 and 90 pixels; inputs 10 * 6 + 10 = 70 and 2 * 6 + 68 = 80.
    EXPECT_EQ(l1->view().width(), 36);
    EXPECT_EQ(l2->view().width(), 90);
    EXPECT_EQ(tb->view().width(), 70);
    EXPECT_EQ(cb->view().width(), 80);
    // Labels end on one line; inputs start on the next.
    EXPECT_EQ(l1->view().left() + l1->view().width(), 110);
    EXPECT_EQ(l2->view().left() + l2->view().width(), 110);
    EXPECT_EQ(tb->view().left(), 110);
    EXPECT_EQ(cb->view().left(), 110);
    EXPECT_EQ(l1->view().top(), 20);
    EXPECT_EQ(cb->view().top(), 40);
    // max(90 + 80, 89 + 89 + 10) + 40 wide; 2 * 20 + 21 + 23 + 20 high.
    EXPECT_EQ(rep.Width, 228);
    EXPECT_EQ(rep.Height, 104);
    EXPECT_EQ(h->width_, 228);
    EXPECT_EQ(h->height_, 104);
    EXPECT_EQ(h->left_, (1024 - 228) / 2);
    EXPECT_EQ(h->top_, (768 - 104) / 2);
    // OK and Cancel around the centre, 20 apart.
    const int centre = rep.Width / 2;
    EXPECT_EQ(rep.qo_ok.view().top(), 71);
    EXPECT_EQ(rep.qo_cancel.view().top(), 71);
    EXPECT_EQ(centre - (rep.qo_ok.view().left() + rep.qo_ok.view().width()), 10);
    EXPECT_EQ(rep.qo_cancel.view().left() - centre, 10);
    EXPECT_EQ(rep.qo_rct.view().width(), 218);
    EXPECT_EQ(rep.qo_rct.view().height(), 94);
    rep.OkClick();
  };
  EXPECT_TRUE(run_report(r));
  EXPECT_TRUE(seen);
  EXPECT_EQ(r.log, (std::vector<std::string>{"InitRPT", "Layout"}));
  EXPECT_FALSE(rt().usercancel.load());
}

// Three ways out share one result: run_report answers false, nothing is printed, usercancel is
// set, and the form is still released and destroyed.
TEST_F(AskTest, CloseBoxCancelAndEscDoNotPrint) {
  struct Case {
    const char* what;
    std::function<void(forms::QOForm&)> act;
  } cases[] = {
      {"close box", [](forms::QOForm& f) { EXPECT_TRUE(f.close_request()); }},
      {"cancel", [](forms::QOForm& f) { static_cast<CQOReport&>(f).qo_cancel.Click(); }},
      {"esc",
       [](forms::QOForm& f) {
         forms::KeyEvent esc;
         esc.code = forms::key::Esc;
         EXPECT_TRUE(f.key_press(f.ActiveControl(), esc));
       }},
  };
  for (const auto& c : cases) {
    FakeWindows windows;
    TestReport r(two_questions);
    windows.during_modal = c.act;
    // Put back before each round, or the true left by the round before would pass for this one's.
    rt().usercancel = false;
    EXPECT_FALSE(run_report(r)) << c.what;
    EXPECT_TRUE(r.log.empty()) << c.what;
    EXPECT_TRUE(rt().usercancel.load()) << c.what;
    EXPECT_TRUE(r.released());
    EXPECT_TRUE(r.destroyed());
  }
}

TEST_F(AskTest, AnswersGoBackIntoTheVariables) {
  rt().set_var("wtipo", Value("S"));
  FakeWindows windows;
  TestReport r([](CQOReport& rep) {
    rep.AddAsk("Nombre:", "wnombre", "@! XXXXXXXX");
    rep.AddAskCombo("Orden:", "worden", "Uno;1;Dos;2;Otro;1");
    rep.EndAsk();
  });
  rt().set_var("wnombre", Value("pepe"));
  rt().set_var("worden", Value("1"));
  windows.during_modal = [&](forms::QOForm& f) {
    auto* h = windows.host_of(f);
    auto* list = dynamic_cast<CQOAskComboBox*>(f.find("qo_cb2"));
    ASSERT_NE(list, nullptr);
    // The last entry whose value is the variable's.
    EXPECT_EQ(list->ListIndex(), 3);
    EXPECT_EQ(f.find("qo_tb1")->view().value(), Value("pepe"));
    auto* box = dynamic_cast<CQOAskTextBox*>(f.find("qo_tb1"));
    // The picture is split at its blank, with the @ left off the format; the 8 places of the mask
    // give qolength.
    EXPECT_EQ(box->InputMask, "XXXXXXXX");
    EXPECT_EQ(box->Format, "!");
    EXPECT_EQ(box->qolength, 8);
    f.find("qo_tb1")->view().set_value(Value("juan"));
    h->set_focus(*list);  // leaving the text box writes its value, in capitals ("@!")
    EXPECT_EQ(*rt().get_var("wnombre"), Value("JUAN"));
    list->select_from_view(2);
    h->set_focus(static_cast<CQOReport&>(f).qo_ok);  // leaving the list writes its value, as text
    EXPECT_EQ(*rt().get_var("worden"), Value("2"));
    static_cast<CQOReport&>(f).qo_ok.Click();
  };
  EXPECT_TRUE(run_report(r));
  EXPECT_EQ(*rt().get_var("worden"), Value("2"));
}

// With qo_confirm set, filling the last place of the mask moves the focus on: "XX" is full after
// "AB", and the next text box gets the focus without another key.
TEST_F(AskTest, ConfirmModeLeavesAFullTextBox) {
  FakeWindows windows;
  TestReport r([](CQOReport& rep) {
    rep.AddAsk("Serie:", "wserie", "XX");
    rep.AddAsk("Numero:", "wnro", "9999");
    rep.EndAsk();
  });
  rt().set_var("wserie", Value(""));
  rt().set_var("wnro", Value(""));
  r.qo_confirm = true;
  std::vector<std::string> focus;
  windows.during_modal = [&](forms::QOForm& f) {
    auto* h = windows.host_of(f);
    focus.push_back(f.ActiveControl()->name());
    h->type("AB");
    focus.push_back(f.ActiveControl()->name());
    static_cast<CQOReport&>(f).qo_cancel.Click();
  };
  EXPECT_FALSE(run_report(r));
  EXPECT_EQ(focus, (std::vector<std::string>{"qo_tb1", "qo_tb2"}));
  // Leaving the first box already wrote its value, so Cancel stops the printing but does not bring
  // the old value back.
  EXPECT_EQ(*rt().get_var("wserie"), Value("AB"));
}

// The run has already ended the form; calling Destroy and ReleaseAll again must not print a second
// time, so the log stays at one InitRPT and one Layout.
TEST_F(AskTest, DestroyRunsOnceWhateverReleasesTheForm) {
  FakeWindows windows;
  TestReport r;
  EXPECT_TRUE(run_report(r));
  r.Destroy();
  r.ReleaseAll();
  EXPECT_EQ(r.log, (std::vector<std::string>{"InitRPT", "Layout"}));
}

// Ordered validation and focus on the scripted host: the shared scenario
// table with and without a banner, then the walk's own rules.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "fixture.h"
#include "focus_scenarios.h"

namespace vt::forms::test {
namespace {

class FakeDriver : public ScenarioDriver {
 public:
  explicit FakeDriver(FakeHost& h) : h_(h) {}
  void click(QOControl& c) override { h_.click(c); }
  void key(const KeyEvent& ev) override { h_.key(ev); }
  void type(const std::string& text) override { h_.type(text); }
  void disable(QOControl& c, bool off) override { h_.view(c).set_enabled(!off); }

 private:
  FakeHost& h_;
};

struct ScenarioCase {
  FocusScenario row;
  bool banner;
};

class FocusScenarios : public FormsTest, public ::testing::WithParamInterface<ScenarioCase> {};

TEST_P(FocusScenarios, TraceWatermarkAndFocus) {
  const ScenarioCase& sc = GetParam();
  ScenarioForm f(sc.banner);
  FakeHost h(f);
  h.bind_views();
  f.Create();
  f.window_activated();
  h.click(*f.find("A"));
  ASSERT_EQ(join(f.trace), "F:A");  // the first field, with or without the banner before it
  f.trace.clear();
  FakeDriver d(h);
  ASSERT_EQ(run_steps(f, d, sc.row.steps), "");
  EXPECT_EQ(join(f.trace), sc.row.trace);
  EXPECT_EQ(f.watermark_tab(), sc.row.watermark);
  if (std::string(sc.row.focus) == "-") {
    EXPECT_TRUE(h.released);
    EXPECT_TRUE(f.released());
  } else {
    EXPECT_FALSE(h.released);
    ASSERT_NE(h.focus, nullptr);
    EXPECT_EQ(h.focus->name(), sc.row.focus);
    EXPECT_EQ(f.ActiveControl(), h.focus);
  }
}

std::vector<ScenarioCase> all_cases() {
  std::vector<ScenarioCase> v;
  for (bool banner : {false, true})
    for (const auto& r : focus_scenarios()) v.push_back({r, banner});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Rows, FocusScenarios, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<ScenarioCase>& i) {
                           return std::string(i.param.row.name) + (i.param.banner ? "_Banner" : "_NoBanner");
                         });

class Focus : public FormsTest {
 protected:
  Focus() : f(false), h(f) {
    h.bind_views();
    f.Create();
    f.window_activated();
    f.set_tables(&tables);
  }
  ScenarioForm f;
  FakeHost h;
  FakeTables tables;
};

TEST_F(Focus, PartialDateTimeShowsInvalidDateTimeWithoutWaiting) {
  FakeDriver d(h);
  ASSERT_EQ(run_steps(f, d, "click T; type 12; tab"), "");
  EXPECT_EQ(h.focus->name(), "T");
  ASSERT_EQ(h.waits.size(), 1u);
  EXPECT_EQ(h.waits[0], "Invalid DateTime (nowait)");
  EXPECT_FALSE(f.qo_exit_gotfocus);  // only while the focus was put back
  // The arrival that was refused never ran: the trace holds no F:A.
  EXPECT_EQ(h.focus_log.back(), "T");
}

// The start of a search and the level it compares with never come from
// outside the control list: field 0 and a field past the end count as level 0.
TEST_F(Focus, SearchStartOutsideListCountsAsLevelZero) {
  struct Row {
    int field, go, skip;
    bool keep_level;
    bool found;
    const char* focus;
  } rows[] = {
      {0, 1, 1, false, true, "A"},    // from before the first control
      {0, 1, 1, true, false, ""},     // level 0 kept: A (level 1) stops the search
      {99, 0, -1, false, false, ""},  // past the end, backward: nothing is read there
      {7, -1, -1, false, true, "T"},  // the last position, backward
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.field);
    h.focus = nullptr;
    bool got = f.SetFocusEnabled(r.field, r.go, r.skip, true, false, r.keep_level);
    EXPECT_EQ(got, r.found);
    EXPECT_EQ(h.focus ? h.focus->name() : std::string(), r.focus);
    EXPECT_TRUE(f.qo_setfocus_allowed);
  }
}

TEST_F(Focus, SearchWithoutValidationLowersWatermarkAndRestoresFocusMoves) {
  h.click(*f.find("E"));  // A..D validated
  ASSERT_EQ(f.qo_lastvld, 4);
  f.trace.clear();
  h.view(*f.find("B")).set_enabled(false);
  h.view(*f.find("C")).set_enabled(false);
  bool allowed_while_validating = true;
  f.probe("B").on_valid = [&] { allowed_while_validating = f.qo_setfocus_allowed; };
  // From A, forward, enable false: B and C are passed over without being
  // validated and the watermark drops to before B; the arrival at D then
  // validates them, with focus moves still off.
  ASSERT_TRUE(f.SetFocusEnabled(1, 1, 1, false, false));
  EXPECT_EQ(join(f.trace), "F:D V:B V:C");
  EXPECT_EQ(h.focus->name(), "D");
  EXPECT_FALSE(allowed_while_validating);
  EXPECT_TRUE(f.qo_setfocus_allowed);
  // While a search runs, another one answers true at once and moves nothing.
  f.qo_setfocus_allowed = false;
  EXPECT_TRUE(f.SetFocusEnabled(1, 0, 1, true, false));
  EXPECT_EQ(h.focus->name(), "D");
}

TEST_F(Focus, QOSetFocusRequestsWatermarkForNextArrival) {
  h.click(*f.find("A"));
  f.qo_setfocus_allowed = false;  // e.g. a grid's entry runs
  f.find("D")->QOSetFocus();
  EXPECT_EQ(f.qo_newlastvld, 3);
  EXPECT_EQ(h.focus->name(), "A");  // no move while moves are not allowed
  EXPECT_FALSE(f.qo_manual_setfocus);
  f.qo_setfocus_allowed = true;
  f.trace.clear();
  // A request inside the walk is dropped; the arrival validates as usual.
  h.click(*f.find("C"));
  EXPECT_EQ(join(f.trace), "F:C V:A V:B");
  EXPECT_EQ(f.qo_newlastvld, -1);
  // A request outside the walk becomes the watermark and suppresses the
  // rest of the arrival.
  f.qo_newlastvld = 5;
  f.trace.clear();
  h.click(*f.find("B"));
  EXPECT_EQ(join(f.trace), "F:B");
  EXPECT_EQ(f.qo_lastvld, 5);
  EXPECT_EQ(f.qo_newlastvld, -1);
  // Allowed: the focus moves at once and the move is marked manual.
  f.find("E")->QOSetFocus();
  EXPECT_EQ(h.focus->name(), "E");
  EXPECT_TRUE(f.qo_manual_setfocus);
  EXPECT_EQ(f.qo_newlastvld, 4);
}

TEST_F(Focus, ValidationWalkRestoresSelectedTableOnEveryWayOut) {
  struct Row {
    const char* name;
    const char* setup;
    int result;
    int watermark;
  } rows[] = {
      {"all valid", "", -1, 4},
      {"invalid control", "bad C", 3, 2},
      {"end-level stop", "endlevel B", -1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScenarioForm g(false);
    FakeHost gh(g);
    gh.bind_views();
    g.Create();
    FakeTables t;
    t.selected_ = 3;
    g.set_tables(&t);
    FakeDriver d(gh);
    ASSERT_EQ(run_steps(g, d, r.setup), "");
    // Every rule selects another work area while it checks.
    for (const char* n : {"A", "B", "C", "D"}) g.probe(n).on_valid = [&t] { t.select(7); };
    EXPECT_EQ(g.ValidObj2(0, 5, 5), r.result);
    EXPECT_EQ(t.selected(), 3);
    EXPECT_EQ(g.qo_lastvld, r.watermark);
  }
}

TEST_F(Focus, RestoreFocusGoesBackToSavedControl) {
  h.click(*f.find("C"));  // saves tab index 3
  EXPECT_EQ(f.qo_last_focus, 3);
  h.click(*f.find("A"));
  h.active_name = "frmscenario";
  struct Row {
    int last_focus;
    bool allowed;
    const char* formname;
    const char* focus;
  } rows[] = {
      {3, true, "", "C"},          {3, true, "FRMSCENARIO", "C"},  // the active form, any letter case
      {3, true, "otherform", "A"},                                 // another form is active: nothing
      {-1, true, "", "A"},                                         // -1: do not restore
      {3, false, "", "A"},                                         // focus moves not allowed
      {40, true, "", "A"},                                         // outside the list
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.formname) + std::to_string(r.last_focus));
    h.click(*f.find("A"));
    f.qo_last_focus = r.last_focus;
    f.qo_setfocus_allowed = r.allowed;
    f.RestoreFocus(r.formname);
    f.qo_setfocus_allowed = true;
    EXPECT_EQ(h.focus->name(), r.focus);
  }
}

TEST_F(Focus, PreviousTabLooksPastLabelsAndInactiveControls) {
  class Frame : public CQOTextBox {
   public:
    using CQOTextBox::CQOTextBox;
  };
  QOForm g("g");
  auto& frame = g.add<Frame>("pgf");
  frame.qo_container_ctrl = true;
  g.add<CQOLabel>("lbl", "Texto");
  auto& off = g.add<CQOTextBox>("off");
  off.model().enabled_ = false;
  g.add<CQOTextBox>("here");
  EXPECT_TRUE(g.PreviousTab(4));   // label and disabled box left aside
  EXPECT_FALSE(g.PreviousTab(1));  // nothing before the first
  frame.qo_container_ctrl = false;
  EXPECT_FALSE(g.PreviousTab(4));
}

}  // namespace
}  // namespace vt::forms::test

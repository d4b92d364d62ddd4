// Levels, loading, after-level walks, CanExitRec, modes, events, menus and
// the form's life on the scripted host.
#include <gtest/gtest.h>

#include <set>

#include "fake_host.h"
#include "fixture.h"
#include "focus_scenarios.h"
#include "vt/forms/runtime.h"
#include "vt/messages/statusline.h"
#include "vt/registry.h"

namespace vt::forms::test {
namespace {

// Records every load it receives, with the form's mode at the time.
class LoadProbe : public CQOTextBox {
 public:
  // The probe's level must be given here because the forms below select what to load by qo_level.
  // The trace is shared and not owned, so whoever creates the probe keeps it alive.
  LoadProbe(std::string name, int level, Trace* t) : CQOTextBox(std::move(name)), log(t) { qo_level = level; }
  void LoadObj(int type) override {
    // An entry reads name:type:mode, so c2:3:UPD means c2 was loaded with type 3 while the form
    // stood in UPD. The mode is read through form(), so a probe has to be added to a form before
    // it is loaded.
    log->push_back(name() + ":" + std::to_string(type) + ":" + form()->qo_mode);
    CQOTextBox::LoadObj(type);
  }
  Trace* log;
};

// The tree: 1 -> {2, 3}, 2 -> {4}; structure 1, 2, 4, 3.
class TreeForm : public QOForm {
 public:
  TreeForm() : QOForm("frmtree", "PTREE") {
    // The second argument is the parent level, and 0 marks an outermost one. LvlSup(4) therefore
    // answers 2 and LvlSup(1) answers 0.
    DefineLevel(1, 0);
    DefineLevel(2, 1);
    DefineLevel(3, 1);
    DefineLevel(4, 2);
    qo_top_level = 1;
    // c0 sits on level 0, which is outside the tree, so it loads when the current level is 0 and
    // stays out of the walks that start at 1, 2 or 4.
    for (int lv : {0, 1, 2, 3, 4}) add<LoadProbe>("c" + std::to_string(lv), lv, &log);
    // Level 9 is defined nowhere. The container flag is what makes the frame load for every
    // current level, with the caller's own type and mode rather than those of the sub-levels.
    auto& fr = add<LoadProbe>("frame", 9, &log);
    fr.qo_container_ctrl = true;
  }
  // The level is recorded before the answer is given, so a refused level still appears as the last
  // entry in checked.
  bool AfterAllLevels(int level) override {
    checked.push_back(level);
    return refuse.count(level) == 0;
  }
  // Returning 0 ends the structure. That happens after level 3, and also for any level the switch
  // does not know.
  int NextInStructure(int level) override {
    switch (level) {
      case 1: return 2;
      case 2: return 4;
      case 4: return 3;
      default: return 0;
    }
  }
  Trace log;
  std::vector<int> checked;
  // Levels listed here refuse to be left; an empty set lets every walk run through.
  std::set<int> refuse;
};

class Levels : public FormsTest {};

TEST_F(Levels, TreeQueries) {
  TreeForm f;
  // LevelsToLoad adds to the list it is given, so the caller puts the starting level in first.
  std::vector<int> v{1};
  f.LevelsToLoad(1, v);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 4, 3}));  // pre-order
  // InBranch answers the level it was asked for when that level lies anywhere below the first one,
  // here 1 -> 2 -> 4, and -1 otherwise.
  EXPECT_EQ(f.InBranch(1, 4), 4);
  EXPECT_EQ(f.InBranch(2, 3), -1);
  EXPECT_EQ(f.InBranch(4, 1), -1);
  EXPECT_EQ(f.InBranch(1, 1), -1);  // a level does not lie below itself
  EXPECT_EQ(f.LvlSup(4), 2);
  EXPECT_EQ(f.LvlSup(1), 0);
}

TEST_F(Levels, FormWithoutLevelPropertiesKeepsToItsCurrentLevel) {
  TreeForm plain;
  QOForm f("flat");
  Trace log;
  f.add<LoadProbe>("x", 1, &log);
  f.add<LoadProbe>("y", 2, &log);
  // No DefineLevel was called on this form, so there is no subtree to follow: x on level 1 loads
  // and y on level 2 does not. The tree queries answer "none" and the after-level walks have
  // nothing to refuse.
  f.qo_curr_level = 1;
  f.LoadObj(0);
  EXPECT_EQ(join(log), "x:0:UPD");
  EXPECT_EQ(f.InBranch(1, 2), -1);
  EXPECT_EQ(f.LvlSup(2), 0);
  EXPECT_TRUE(f.AfterLevel1(1, 2));
  EXPECT_TRUE(f.AfterLevel2(1, -1));
}

TEST_F(Levels, LoadObjLoadsCurrentLevelAndSubtree) {
  struct Row {
    int level;
    int type;
    const char* mode;
    // For {2, 4, "UPD"}, c2 gets the caller's type 4, then c4 below it gets type 3 in UPD, and the
    // frame gets type 4 again. In the INS row the sub-levels still load in UPD, which is why the
    // form must put its own mode back afterwards.
    const char* loads;
  } rows[] = {
      {1, 0, "INS", "c1:0:INS c2:3:UPD c3:3:UPD c4:3:UPD frame:0:INS"},
      {2, 4, "UPD", "c2:4:UPD c4:3:UPD frame:4:UPD"},
      {4, 3, "DSP", "c4:3:DSP frame:3:DSP"},
      {0, 2, "UPD", "c0:2:UPD frame:2:UPD"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.level);
    TreeForm f;
    f.qo_curr_level = r.level;
    f.qo_mode = r.mode;
    f.LoadObj(r.type);
    EXPECT_EQ(join(f.log), r.loads);
    EXPECT_EQ(f.qo_mode, r.mode);  // restored after the sub-level loads
  }
}

// Walk 1 climbs from parent to parent until it reaches a level whose branch holds the target. From
// 4 to 3 it leaves 4 and 2 and stops at 1, since 3 lies below 1. Walk 2 moves forward along
// NextInStructure instead. Both end with false at the first level that refuses.
TEST_F(Levels, AfterLevelWalks) {
  struct Row {
    int walk;  // 1 or 2
    int from, to;
    std::set<int> refuse;
    bool result;
    std::vector<int> checked;
  } rows[] = {
      {1, 4, 4, {}, true, {}},         {1, 1, 4, {}, true, {}},      // going down leaves nothing
      {1, 4, 3, {}, true, {4, 2}},                                   // up to the level that holds 3
      {1, 4, 3, {2}, false, {4, 2}},   {1, 3, 0, {}, true, {3, 1}},  // past the outermost level
      {2, 0, 5, {}, true, {}},         {2, 2, 2, {}, true, {}},     {2, 1, 4, {}, true, {}},  // descends 1 -> 2 -> 4
      {2, 2, -1, {}, true, {2, 4, 3}},                               // the rest of the structure
      {2, 2, -1, {4}, false, {2, 4}},  {2, 1, 3, {}, true, {2, 4}},  // down into 2, then along the structure to 3
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.walk) + ":" + std::to_string(r.from) + "->" + std::to_string(r.to));
    TreeForm f;
    FakeHost h(f);
    // Starting with the screen off means the check after a refused second walk can succeed only if
    // the walk itself switched updates on again.
    h.screen_on = false;
    f.refuse = r.refuse;
    bool got = r.walk == 1 ? f.AfterLevel1(r.from, r.to) : f.AfterLevel2(r.from, r.to);
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(f.checked, r.checked);
    if (r.walk == 2 && !r.result) {
      EXPECT_TRUE(h.screen_on);  // screen updates back on
    }
  }
}

TEST_F(Levels, LoopingTreeAndStructureEndTheirWalks) {
  class Loop : public QOForm {
   public:
    Loop() : QOForm("loop") {
      // The properties are written directly, without DefineLevel, to make levels 1 and 2 refer to
      // each other. A walk that did not notice a repeated level would never finish on them.
      AddProperty("SubLvl1_n", 1);
      AddProperty("SubLvl1_1", 2);
      AddProperty("SubLvl2_n", 1);
      AddProperty("SubLvl2_1", 1);
      AddProperty("SubLvl_s1", 2);
      AddProperty("SubLvl_s2", 1);
    }
    int NextInStructure(int level) override { return level == 1 ? 2 : 1; }
    // The first 99 checks are accepted and the hundredth refused, so an after-level walk that kept
    // circling would return false instead of hanging the test.
    bool AfterAllLevels(int) override { return ++checks < 100; }
    int checks = 0;
  } f;
  std::vector<int> v{1};
  f.LevelsToLoad(1, v);
  EXPECT_EQ(v, (std::vector<int>{1, 2}));
  EXPECT_EQ(f.InBranch(1, 2), 2);
  // Level 7 exists nowhere, so neither walk can end by reaching its target; coming back to a level
  // already passed has to end it, with true.
  EXPECT_TRUE(f.AfterLevel1(2, 7));
  EXPECT_TRUE(f.AfterLevel2(1, 7));
  EXPECT_LT(f.checks, 10);
}

// A form with controls on level 1 (a), on its direct sub-levels 2 (b, c) and 3 (e), and one step
// deeper on 4 (d). This separates what an exit from level 1 looks at from what it ignores.
class ExitForm : public QOForm {
 public:
  ExitForm() : QOForm("frmexit") {
    DefineLevel(1, 0);
    DefineLevel(2, 1);
    DefineLevel(3, 1);
    DefineLevel(4, 2);
    for (auto [n, lv] : std::vector<std::pair<const char*, int>>{{"a", 1}, {"b", 2}, {"c", 2}, {"d", 4}, {"e", 3}})
      add<CQOTextBox>(n).qo_level = lv;
  }
};

// However many controls are unsaved, there is one question for all of them. Yes marks them saved
// and lets the record go; No leaves every flag as it was. Force also marks them saved, without
// asking, whereas delete mode leaves without touching the flags.
TEST_F(Levels, CanExitRecAsksAtMostOnce) {
  using A = ui::Answer;
  struct Row {
    const char* name;
    const char* mode;
    std::vector<const char*> changed;
    bool force;
    std::deque<A> answers;
    bool result;
    std::size_t questions;
    std::vector<const char*> unsaved_after;
  } rows[] = {
      {"two changed, yes", "UPD", {"b", "c"}, false, {A::Yes}, true, 1, {}},
      {"two changed, no", "UPD", {"b", "c"}, false, {A::No}, false, 1, {"b", "c"}},
      {"no answer counts as the default No", "UPD", {"b"}, false, {A::Timeout}, false, 1, {"b"}},
      {"force marks all saved", "UPD", {"b", "c"}, true, {}, true, 0, {}},
      {"delete mode leaves at once", "DLT", {"b"}, false, {}, true, 0, {"b"}},
      {"deeper level not looked at", "UPD", {"d"}, false, {}, true, 0, {"d"}},
      {"insert mode asks as update", "INS", {"a", "e"}, false, {A::Yes}, true, 1, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ExitForm f;
    FakeHost h(f);
    FakeTables t;
    // The work area starts at 3 and the callback below moves it to 9, so finding 3 at the end
    // shows that CanExitRec put the selection back.
    t.selected_ = 3;
    f.set_tables(&t);
    f.qo_mode = r.mode;
    // A control counts as changed when qo_field_saved is false.
    for (const char* n : r.changed) f.find(n)->qo_field_saved = false;
    h.answers = r.answers;
    std::string mode_while_asking;
    // Something that runs while the box is up (a timer event) selects another table.
    h.during_ask = [&] {
      mode_while_asking = f.qo_mode;
      t.select(9);
    };
    EXPECT_EQ(f.CanExitRec(1, "¿Abandona los cambios?", r.force), r.result);
    ASSERT_EQ(h.questions.size(), r.questions);
    if (r.questions) {
      const ui::MessageBox& box = h.questions[0];
      EXPECT_EQ(box.text, "¿Abandona los cambios?");
      EXPECT_EQ(box.buttons, ui::Buttons::YesNo);
      EXPECT_EQ(box.icon, ui::Icon::Question);
      EXPECT_EQ(box.default_answer(), A::No);
      // The INS row shows why this is checked: the form is switched to UPD while the box is up,
      // and the next check expects INS again.
      EXPECT_EQ(mode_while_asking, "UPD");
    }
    EXPECT_EQ(f.qo_mode, r.mode);
    EXPECT_EQ(t.selected(), 3);
    std::vector<const char*> unsaved;
    for (const char* n : {"a", "b", "c", "d", "e"})
      if (!f.find(n)->qo_field_saved) unsaved.push_back(n);
    // Both lists are turned into std::string because comparing vectors of const char* would
    // compare addresses, not names.
    EXPECT_EQ(std::vector<std::string>(unsaved.begin(), unsaved.end()),
              std::vector<std::string>(r.unsaved_after.begin(), r.unsaved_after.end()));
  }
}

// The rows fix the order of the decisions. DSP wins over everything, then manual mode on level 1
// leaves the mode alone, then FOR gives INS. Without FOR the table decides: INS at end of file in
// an open table, otherwise UPD.
TEST_F(Levels, SetModeTransitions) {
  struct Row {
    const char* name;
    const char* mode;
    bool amode;
    const char* level;
    const char* type;
    bool open, eof;
    const char* after;
    const char* status;
    int past_last;
  } rows[] = {
      {"display stays display", "DSP", true, "1", "FOR", true, false, "DSP", "DSP", 0},
      {"manual mode leaves level 1 alone", "UPD", false, "1", "FOR", true, false, "UPD", "", 0},
      {"FOR gives insert, pointer past last", "UPD", true, "1", "FOR", true, false, "INS", "INS", 1},
      {"FOR on an empty work area", "UPD", true, "2", "FOR", false, false, "INS", "INS", 0},
      {"no record found gives insert", "UPD", true, "", "", true, true, "INS", "INS", 0},
      {"record found gives update", "INS", true, "", "", true, false, "UPD", "UPD", 0},
      {"no table open: update", "UPD", true, "", "", false, false, "UPD", "UPD", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row needs its own context, or the status text written by an earlier row would still be
    // there in the manual-mode row, which expects none.
    ContextScope fresh;
    QOForm f("frmmode");
    FakeTables t;
    // The counter starts at 0, so past_last_moves ends at 1 when FOR moved the pointer once, and
    // stays 0 when no table is open.
    t.areas[1] = {r.open, r.eof, 0};
    f.set_tables(&t);
    f.qo_mode = r.mode;
    f.amode = r.amode;
    f.SetMode(r.type, r.level);
    EXPECT_FALSE(f.qo_mode_not_set);
    EXPECT_EQ(f.qo_mode, r.after);
    auto tb = qotb();
    // The status bar object may not exist if no mode was ever written, hence the null check.
    EXPECT_EQ(tb ? tb->qo_mode : std::string(), r.status);
    EXPECT_EQ(t.areas[1].past_last_moves, r.past_last);
  }
}

TEST_F(Levels, ModePanelRedrawnOnlyWhenModeChanges) {
  QOForm f("frm");
  FakeTables t;
  t.areas[1] = {true, false, 0};
  f.set_tables(&t);
  f.SetMode("", "");
  f.SetMode("", "");
  // The mode is already UPD after the first SetMode, so neither the second call nor this one
  // redraws the panel.
  f.SaveMode("UPD", "SubFile");
  EXPECT_EQ(ui_->of("mode").size(), 1u);
  f.SaveMode("INS", "SubFile");
  ASSERT_EQ(ui_->of("mode").size(), 2u);
  EXPECT_EQ(ui_->mode, " Insertar");
}

TEST_F(Levels, ReloadAllLoadsInDisplayModeFromTopAndRecomputesMode) {
  TreeForm f;
  FakeTables t;
  t.areas[1] = {true, false, 0};
  f.set_tables(&t);
  // Neither value set here may steer the load: it starts from qo_top_level 1 in DSP, not from
  // level 4 in INS. Afterwards the level returns to 4, but the mode is worked out afresh from the
  // table instead of going back to INS.
  f.qo_curr_level = 4;
  f.qo_mode = "INS";
  f.ReloadAll();
  EXPECT_EQ(join(f.log), "c1:0:DSP c2:3:UPD c3:3:UPD c4:3:UPD frame:0:DSP");
  EXPECT_EQ(f.qo_curr_level, 4);
  EXPECT_EQ(f.qo_mode, "UPD");  // SetMode("", "") on a positioned table
}

TEST_F(Levels, InitLevelsUpdFormAndCheckTablesStopAtFirstRefusal) {
  class Refusing : public CQOTextBox {
   public:
    using CQOTextBox::CQOTextBox;
    // Refusing a single level lets the same form show both outcomes, InitLevels(1) passing and
    // InitLevels(2) failing.
    bool InitLevel(int level) override { return level != 2; }
    bool CheckTables() override { return false; }
  };
  QOForm f("frm");
  auto& a = f.add<CQOTextBox>("a");
  f.add<Refusing>("r");
  auto& b = f.add<CQOTextBox>("b");
  EXPECT_TRUE(f.InitLevels(1));
  EXPECT_FALSE(f.InitLevels(2));
  EXPECT_FALSE(f.CheckTables());
  // The refusing control sits between a and b, so b's cleared flag shows that UpdForm, unlike the
  // two checks above, goes through all the controls.
  a.qo_ctrl_modif = b.qo_ctrl_modif = true;
  f.qo_is_updated = true;
  f.UpdForm();
  EXPECT_FALSE(a.qo_ctrl_modif);
  EXPECT_FALSE(b.qo_ctrl_modif);
  EXPECT_FALSE(f.qo_is_updated);
}

// The wanted name is trimmed and compared with case. It must equal the whole event or the part
// after the last dot or underscore: U11_LOAD matches LOAD, but XLOAD does not, as nothing
// separates the X.
TEST_F(Levels, InRoutineMatchesWholeNameOrItsLastPart) {
  struct Row {
    const char* event;
    const char* name;
    bool result;
  } rows[] = {
      {"LOAD", "LOAD", true},    {"FRM.LOAD", "LOAD", true}, {"U11_LOAD", "LOAD", true},
      {"LOAD", "  LOAD ", true}, {"UNLOAD", "LOAD", false},  {"XLOAD", "LOAD", false},
      {"LOAD.X", "LOAD", false}, {"load", "LOAD", false},    {"", "LOAD", false},
  };
  QOForm f("frm");
  for (const Row& r : rows) {
    f.SetEvent(r.event);
    EXPECT_EQ(f.InRoutine(r.name), r.result) << r.event << " / " << r.name;
  }
  // Nine events were set without ending any of them, and one EndEvent is enough to leave the form
  // outside every event.
  f.EndEvent();
  EXPECT_FALSE(f.qo_in_event);
  EXPECT_EQ(f.qo_currentevent, "");
}

// The menu is held in three parallel tables of 3 rows by 2 columns. Each column is one menu: row 1
// holds its title and the rows below hold its bars, so bar n lives in row n + 1. A level of -1
// means the bar works on any level.
class MenuForm : public QOForm {
 public:
  MenuForm() : QOForm("frmmenu") {
    qo_mb_txt.resize(3, 2);
    qo_mb_lvl.resize(3, 2);
    qo_mb_act.resize(3, 2);
    const char* txt[3][2] = {{"Archivo", "Ver"}, {"Abrir", "Zoom"}, {"Cerrar", ""}};
    const int lvl[3][2] = {{0, 0}, {-1, 2}, {1, -1}};
    const char* act[3][2] = {{"", ""}, {"menu.abrir", "menu.zoom"}, {"menu.cerrar", "menu.nothere"}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 2; ++c) {
        // The form's tables count from 1 and the C++ arrays from 0.
        qo_mb_txt.set(r + 1, c + 1, txt[r][c]);
        qo_mb_lvl.set(r + 1, c + 1, lvl[r][c]);
        qo_mb_act.set(r + 1, c + 1, act[r][c]);
      }
  }
};

class Menus : public FormsTest {
 protected:
  Menus() {
    for (const char* n : {"menu.abrir", "menu.zoom", "menu.cerrar"})
      handlers_.add(n, [this, n](Args& a) {
        ran.push_back(n);
        // The form comes as the first argument of a menu command. The raw pointer is kept just to
        // compare identity and owns nothing.
        form_arg = a.empty() ? nullptr : a[0].object().get();
        return Value();
      });
  }
  std::vector<std::string> ran;
  Object* form_arg = nullptr;
  // Declared last so that it is destroyed first: the handlers write to ran and form_arg, which
  // must outlive them.
  ScopedHandlers handlers_;
};

TEST_F(Menus, MenuChoiceRunsTheCellsCommandAtItsLevel) {
  struct Row {
    std::string popup;
    int bar, level;
    const char* ran;
  } rows[] = {
      {QOForm::popup_name(1), 1, 1, "menu.abrir"},   // level -1: any level
      {QOForm::popup_name(1), 2, 1, "menu.cerrar"},  // its level
      {QOForm::popup_name(1), 2, 2, ""},             // another level: nothing
      {QOForm::popup_name(2), 1, 2, "menu.zoom"},
      {QOForm::popup_name(2), 1, 1, ""},
      {"qopopup10011001", 1, 1, "menu.abrir"},  // pop-up names in any case
      {QOForm::popup_name(1), 5, 1, ""},        // past the last row
      {QOForm::popup_name(1), 0, 1, ""},
      {QOForm::popup_name(9), 1, 1, ""},
  };
  MenuForm f;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.popup + " " + std::to_string(r.bar));
    ran.clear();
    f.qo_curr_level = r.level;
    f.MenuChoice("", r.popup, r.bar);
    EXPECT_EQ(ran.empty() ? std::string() : ran[0], r.ran);
    if (!ran.empty()) {
      EXPECT_EQ(form_arg, &f);
    }
  }
  // A bar on the wrong level or outside the table is passed over silently; no error box may appear
  // for it.
  EXPECT_TRUE(ui_->boxes.empty());
}

TEST_F(Menus, UnknownMenuCommandIsShownAndNothingRuns) {
  MenuForm f;
  f.qo_curr_level = 1;
  // Bar 2 of the second menu is cell (3, 2), whose caption is empty but whose level is -1 and
  // whose command is menu.nothere. The choice goes by the command cell, so the unknown name is
  // reached and reported.
  f.MenuChoice("", QOForm::popup_name(2), 2);
  EXPECT_TRUE(ran.empty());
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_NE(ui_->boxes[0].text.find("menu.nothere"), std::string::npos);
}

TEST_F(Menus, SetMenuBuildsPadsAndBarsAndHandsChoicesToActiveForm) {
  MenuForm f;
  // Level 1 is needed for the choice further down: bar 2 of the first menu carries level 1 and
  // would do nothing on another level.
  f.qo_curr_level = 1;
  auto& m = forms_state().menu;
  f.SetMenu();
  EXPECT_EQ(m.depth(), 1u);  // the previous bar was saved
  ASSERT_EQ(m.pads().size(), 2u);
  EXPECT_EQ(m.pads()[0].name, "QOPAD10011001");
  EXPECT_EQ(m.pads()[0].prompt, "Archivo");
  EXPECT_EQ(m.pads()[1].popup, "QOPOPUP10011002");
  const MenuPopup* p2 = m.popup(QOForm::popup_name(2));
  ASSERT_NE(p2, nullptr);
  ASSERT_EQ(p2->bars.size(), 1u);  // the empty cell makes no bar
  EXPECT_EQ(p2->bars[0].prompt, "Zoom");
  EXPECT_EQ(p2->color_scheme, 4);
  // A bar drawn by SetMenu passes its choice to the active form, so this has to be set before
  // choose is called.
  forms_state().active_form = &f;
  EXPECT_TRUE(m.choose(QOForm::popup_name(1), 2));
  EXPECT_EQ(ran, std::vector<std::string>{"menu.cerrar"});
  EXPECT_TRUE(m.pop());
  EXPECT_TRUE(m.pads().empty());
}

// The program names are compared whole, ignoring case and surrounding blanks, so " pmain " ends
// the loop for PMAIN while MAIN does not. The form is released in every row, whether or not the
// loop ends.
TEST_F(Levels, ReleaseAllEndsLoopOnlyForTheMainProgram) {
  struct Row {
    const char* main;
    const char* program;
    bool ends;
  } rows[] = {
      {"", "PMAIN", false},  // an empty name names no program
      {"PMAIN", "PMAIN", true},   {" pmain ", "PMAIN", true},
      {"MAIN", "PMAIN", false},  // a part of the name is another program
      {"PMAIN", "PMAINX", false}, {"PMAIN", "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.main) + "/" + r.program);
    rt().qo_curr_main = r.main;
    QOForm f("frm", r.program);
    FakeHost h(f);
    f.ReleaseAll();
    EXPECT_TRUE(h.released);
    EXPECT_EQ(h.loop_ended, r.ends);
    f.ReleaseAll();  // a second release does nothing more
  }
}

TEST_F(Levels, ResizeMovesFocusOnlyForUserResizeAfterFirstActivation) {
  struct Row {
    bool activated, by_user, moves;
  } rows[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
  for (const Row& r : rows) {
    ScenarioForm f(false);
    FakeHost h(f);
    h.bind_views();
    f.Create();
    if (r.activated) f.window_activated();
    // Focus is placed on C first so that a jump to A can be told apart from focus that never
    // moved.
    h.click(*f.find("C"));
    f.resized(r.by_user);
    EXPECT_EQ(h.focus->name(), r.moves ? "A" : "C") << r.activated << r.by_user;
  }
}

// Counts or records the hooks a form goes through, so that tests can check how often and in what
// order they run. Binding F6 in SetFKeys gives a visible trace of the key set-up.
class LifeForm : public QOForm {
 public:
  LifeForm() : QOForm("frmlife", "PLIFE") { add<CQOTextBox>("a").qo_level = 1; }
  void LoadMenuBar() override { ++menus; }
  void SetFKeys() override {
    ++fkeys;
    forms_state().keys.bind("F6", "life.f6");
  }
  void StartEvent() override { order.push_back("start"); }
  void SetLevel(int level) override {
    order.push_back("level" + std::to_string(level));
    QOForm::SetLevel(level);
  }
  bool InitLevels_ok = true;
  int StartLevel() const override { return 1; }
  int menus = 0, fkeys = 0;
  std::vector<std::string> order;
};

TEST_F(Levels, ActivationRunsFirstStepsOnceAndMenuTimer) {
  LifeForm f;
  FakeHost h(f);
  h.bind_views();
  f.Create();
  EXPECT_FALSE(rt().set.safety);
  f.window_activated();
  EXPECT_FALSE(f.qo_init_activate);
  // The starting level is set before StartEvent runs, so code in the start event already finds the
  // form on its level.
  EXPECT_EQ(f.order, (std::vector<std::string>{"level1", "start"}));
  EXPECT_EQ(f.menus, 1);
  ASSERT_NE(f.menu_timer(), nullptr);
  EXPECT_EQ(f.menu_timer()->interval(), 50);
  EXPECT_TRUE(f.menu_timer()->enabled());
  // The first activation loaded the menu directly; the tick loads it a second time and then parks
  // the timer on a very long interval. Each new activation brings the interval back to 50.
  h.timer_service.made[0]->fire();
  EXPECT_EQ(f.menus, 2);
  EXPECT_EQ(f.menu_timer()->interval(), 1000000);
  f.window_activated();  // a later activation: no first steps, timer again
  EXPECT_EQ(f.order.size(), 2u);
  EXPECT_EQ(f.menu_timer()->interval(), 50);
  EXPECT_EQ(f.fkeys, 2);
  // Function keys are not bound while an event runs.
  f.SetEvent("U11");
  f.window_activated();
  EXPECT_EQ(f.fkeys, 2);
}

TEST_F(Levels, RefusedInitLevelsReleasesTheForm) {
  class NoStart : public CQOTextBox {
   public:
    using CQOTextBox::CQOTextBox;
    bool InitLevel(int) override { return false; }
  };
  LifeForm f;
  f.add<NoStart>("n");
  FakeHost h(f);
  f.Create();
  f.window_activated();
  EXPECT_TRUE(h.released);
  // A refusal in InitLevel stops the activation before the menu is loaded.
  EXPECT_EQ(f.menus, 0);
}

TEST_F(Levels, InitSavesKeyBindingsAndDestroyRestoresThem) {
  auto& keys = forms_state().keys;
  keys.bind("F5", "before.f5");
  {
    LifeForm f;
    FakeHost h(f);
    f.Create();
    f.window_activated();
    EXPECT_NE(keys.find("F6"), nullptr);
    EXPECT_EQ(keys.depth(), 1u);
    f.Destroy();
    EXPECT_EQ(keys.depth(), 0u);
    EXPECT_EQ(keys.find("F6"), nullptr);
    ASSERT_NE(keys.find("F5"), nullptr);
    EXPECT_EQ(keys.find("F5")->command, "before.f5");
    f.Destroy();  // once only
    EXPECT_EQ(keys.depth(), 0u);
  }
  {
    LifeForm g;  // a form destroyed without Destroy still gives the bindings back
    // This form is never activated, so its restored bindings show that they were already saved by
    // the time Create returned.
    g.Create();
    keys.bind("F9", "g.f9");
  }
  EXPECT_EQ(keys.find("F9"), nullptr);
}

TEST_F(Levels, HideShutdownAndFormFocus) {
  LifeForm f;
  FakeHost h(f);
  f.QOHide();
  EXPECT_EQ(h.top(), -1000);
  EXPECT_EQ(h.left(), -1000);
  f.DoShutDown();
  EXPECT_TRUE(h.released);
  EXPECT_TRUE(h.exit_scheduled);
}

TEST_F(Levels, ErrorHandlerPassesErrorStateThroughTheForm) {
  // The event is looked up as form name, dot, event name, so ErrorHandler("err_p1") on frmlife
  // arrives here.
  ScopedHandlers scoped("frmlife.err_p1", [](Args& a) {
    auto* f = static_cast<QOForm*>(a.at(0).object().get());
    if (f->qo_err == 103) f->qo_err = 0;  // the event decides the caller sees no error
    f->qo_eop = 1;
    return Value();
  });
  LifeForm f;
  // ErrorHandler copies the run time's error state into the form, runs the event and copies it
  // back. Here qo_err goes 103 -> 0 and qo_eop 3 -> 1 although the event touched only the form's
  // fields, and qo_dbt passes through unchanged.
  rt().qo_err = 103;
  rt().qo_dbt = "informix";
  rt().qo_eop = 3;
  f.ErrorHandler("err_p1");
  EXPECT_EQ(rt().qo_err, 0);
  EXPECT_EQ(rt().qo_eop, 1);
  EXPECT_EQ(rt().qo_dbt, "informix");
  EXPECT_EQ(f.qo_dbt, "informix");
  // An unknown event is shown; the state comes back unchanged.
  rt().qo_err = 5;
  f.ErrorHandler("err_none");
  EXPECT_EQ(rt().qo_err, 5);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_NE(ui_->boxes[0].text.find("err_none"), std::string::npos);
}

TEST_F(Levels, SetPropertyTakesLiteralsOrRegisteredValues) {
  ScopedHandlers scoped("frm.caption_text", [](Args&) { return Value("Nombre"); });
  QOForm f("frm");
  auto& a = f.add<CQOTextBox>("a");
  auto& b = f.add<CQOTextBox>("b");
  auto& l = f.add<CQOLabel>("l", "x");
  auto& e = f.add<CQOEditBox>("e");
  struct Row {
    const char* cls;
    const char* prop;
    const char* value;
    // The expected return value: how many controls were set, 0 when the property does not exist,
    // or -1 when the value is rejected. The edit box does not count as a text box, so the first
    // two rows give 2, for a and b.
    int set;
  } rows[] = {
      {"cqotextbox", "Enabled", ".F.", 2},
      {"TextBox", "Value", "'abc'", 2},  // the control kind's base class
      {"CQOLabel", "Caption", "frm.caption_text", 1},
      {"CQOEditBox", "Width", "250", 1},
      {"CQOLabel", "NoSuchProperty", "1", 0},
      {"CQOTextBox", "Value", "DELETE FILE *.*", -1},  // neither a literal nor a name: nothing runs
  };
  for (const Row& r : rows) EXPECT_EQ(f.SetProperty(r.cls, r.prop, r.value), r.set) << r.value;
  EXPECT_FALSE(a.view().enabled());
  EXPECT_EQ(b.view().value(), Value("abc"));
  EXPECT_EQ(l.view().caption(), "Nombre");
  EXPECT_EQ(e.view().width(), 250);
  // The missing property is passed over without a message; the single box belongs to the rejected
  // value.
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_NE(ui_->boxes[0].text.find("DELETE FILE"), std::string::npos);
}

TEST_F(Levels, StandardMenuCommandsByName) {
  class Cmd : public LifeForm {
   public:
    void DoFirst() override { done.push_back("first"); }
    void DoRefresh() override { done.push_back("refresh"); }
    void DoEnter() override { done.push_back("enter"); }
    void DoHelp() override { done.push_back("help"); }
    std::vector<std::string> done;
  } f;
  FakeHost h(f);
  // Help is the form's own topic; the index the contents of the program's help file.
  rt().help_file = "/opt/erp/APPHLP.CHM";
  // DoHelp is overridden to record the call, so the one help request seen below comes from
  // QO_INDEX.
  EXPECT_TRUE(f.MB_Local_Run("QO_HELP"));
  EXPECT_TRUE(f.MB_Local_Run("QO_INDEX"));
  ASSERT_EQ(ui_->of("help").size(), 1u);
  EXPECT_EQ(ui_->of("help")[0].text, "/opt/erp/APPHLP.CHM");
  EXPECT_EQ(ui_->of("help")[0].extra, "");
  EXPECT_EQ(f.done, std::vector<std::string>{"help"});
  f.done.clear();
  EXPECT_TRUE(f.MB_Local_Run("qo_first"));
  EXPECT_TRUE(f.MB_Local_Run("QO_REFRESH"));
  // Command names are trimmed and matched without regard to case. QO_CONFIRM ends up in DoEnter.
  EXPECT_TRUE(f.MB_Local_Run(" QO_CONFIRM "));
  EXPECT_TRUE(f.MB_Local_Run("QO_TOOLBAR"));
  // False tells the caller that the form does not know the command.
  EXPECT_FALSE(f.MB_Local_Run("QO_FORMAT_C"));
  EXPECT_EQ(f.done, (std::vector<std::string>{"first", "refresh", "enter"}));
  EXPECT_TRUE(f.MB_Local_Run("QO_STATUSBAR"));
  EXPECT_FALSE(qotb()->visible());
  // Kept for the end because it releases the form.
  EXPECT_TRUE(f.MB_Local_Run("QO_CLOSE"));  // the Esc key handler
  EXPECT_TRUE(h.released);
}

}  // namespace
}  // namespace vt::forms::test

// ---- On the real local tables ------------------------------------------------------

#include "vt/forms/localtables.h"
#include "vt/localtable/table.h"

namespace vt::forms::test {
namespace {

class OnLocalTables : public FormsTest {
 protected:
  OnLocalTables() : tables(&session) {
    auto f = lt::make_field("cdocustatu", 'N', 5);
    structure.push_back(f.value());
  }
  // Declared before tables, which takes its address, so the session is built first and destroyed
  // last.
  lt::Session session{lt::StorageKind::Memory};
  LocalTables tables;
  lt::Structure structure;
};

TEST_F(OnLocalTables, ModeFollowsTheSelectedCursor) {
  QOForm f("frm");
  f.set_tables(&tables);
  auto c = session.create("p50101", structure);
  ASSERT_TRUE(c.ok());
  // A cursor without records stands at end of file, which gives INS. Appending places the pointer
  // on the new record, so the same call then gives UPD.
  f.SetMode("", "2");  // no record found
  EXPECT_EQ(f.qo_mode, "INS");
  ASSERT_TRUE(c.value()->append({Value(1)}));
  f.SetMode("", "2");
  EXPECT_EQ(f.qo_mode, "UPD");
  ASSERT_FALSE(c.value()->eof());
  f.SetMode("FOR", "2");  // a new record: the pointer goes past the last
  EXPECT_EQ(f.qo_mode, "INS");
  EXPECT_TRUE(c.value()->eof());
}

TEST_F(OnLocalTables, WalkRestoresTheSelectedWorkArea) {
  ASSERT_TRUE(session.create("other", structure).ok());
  // Created second, so this is the selected area when the walks start and the one both must return
  // to.
  ASSERT_TRUE(session.create("mine", structure).ok());
  const int mine = session.area_of("mine");
  ScenarioForm f(false);
  FakeHost h(f);
  h.bind_views();
  f.Create();
  f.set_tables(&tables);
  f.probe("B").good = false;
  f.probe("A").on_valid = [&] { (void)session.select("other"); };
  EXPECT_EQ(f.ValidObj2(0, 4, 4), 2);  // B fails after A selected another area
  EXPECT_EQ(session.selected(), mine);
  // B is made valid again and left merely unsaved, so that CanExitRec reaches its question, where
  // the callback changes the area a second time.
  f.probe("B").good = true;
  f.find("B")->qo_field_saved = false;
  h.during_ask = [&] { (void)session.select("other"); };
  h.answers = {ui::Answer::No};
  EXPECT_FALSE(f.CanExitRec(1, "?", false));
  EXPECT_EQ(session.selected(), mine);
}

}  // namespace
}  // namespace vt::forms::test

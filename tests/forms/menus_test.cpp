// Menu bar objects and form toolbars on the scripted host: the menu tree
// drawn on the system menu bar, what choosing its bars runs, the keys that
// reach it, the menu timer, the menu stack, and the toolbar's members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "fake_windows.h"
#include "fixture.h"
#include "menu_scenarios.h"
#include "vt/forms/form.h"
#include "vt/forms/frmtoolbar.h"
#include "vt/forms/menubar.h"
#include "vt/forms/runtime.h"
#include "vt/registry.h"
#include "vt/ui.h"

namespace vt::forms::test {
namespace {

class MenuBars : public FormsTest {
 protected:
  // Shows the form and lets its menu timer draw the menu.
  void up(MenuForm& f, FakeHost& h) {
    h.bind_views();
    f.Create();
    f.window_activated();
    f.SetFocus();
    ASSERT_FALSE(h.timer_service.made.empty());
    h.timer_service.made.back()->fire();
  }
};

TEST_F(MenuBars, DrawnTreeAndPromptsAsTheUserSeesThem) {
  MenuForm f;
  FakeHost h(f);
  up(f, h);
  EXPECT_EQ(forms_state().menu.rows(), expected_rows());
  // The model keeps the run time's prompts: a disabled option is a
  // backslash and its caption without hot-key markers.
  const MenuPopup* acc = forms_state().menu.popup("QOPOPACC");
  ASSERT_NE(acc, nullptr);
  EXPECT_EQ(acc->bars[4].prompt, "\\Seleccionar");
  EXPECT_EQ(forms_state().menu.pad("QOPADAYU")->prompt, "\\Ayuda");
  EXPECT_EQ(acc->bars[6].system_name, "_MED_COPY");
}

TEST_F(MenuBars, OptionsAreCreatedOnlyUnderNewIdentifiers) {
  MenuForm f;
  FakeHost h(f);
  up(f, h);
  const std::size_t n = f.menubar->options().size();
  EXPECT_FALSE(f.menubar->AddBar("qo_CONFIRM", "QOPOPACC", 9, "Otra cosa", 0, "F9", "QO_EXIT"));
  EXPECT_FALSE(f.menubar->AddPad("Qo_view", "X", "Y", "Otro"));
  EXPECT_EQ(f.menubar->options().size(), n);
  EXPECT_EQ(f.menubar->option("Qo_confirm")->caption, "\\<Confirmar");
  EXPECT_EQ(f.menubar->option("Qo_confirm")->qointname, "1");
  // The next activation's LoadMenuBar draws the same menu.
  f.window_activated();
  h.timer_service.made.back()->fire();
  EXPECT_EQ(f.loads, 3);
  EXPECT_EQ(f.menubar->options().size(), n);
  EXPECT_EQ(forms_state().menu.rows(), expected_rows());
  EXPECT_TRUE(f.menubar->existsOption("qo_con"));
  EXPECT_FALSE(f.menubar->existsOption("Qo_zz"));
  f.menubar->clearOptions();
  EXPECT_FALSE(f.menubar->existsOption("Qo"));
}

TEST_F(MenuBars, ChoosingABarRunsItsCommandByName) {
  MenuForm f;
  FakeHost h(f);
  up(f, h);
  std::vector<std::string> global;
  ScopedHandlers uno("cmd.uno", [&](Args& a) {
    // The form comes first.
    global.push_back(a.size() == 1 && a[0].is_object() ? "uno(form)" : "uno");
    return Value();
  });
  ScopedHandlers own("CWTEST.QO_FIRST", [&](Args&) {
    global.push_back("own first");
    return Value();
  });
  struct Row {
    const char* popup;
    int bar;
    bool chosen;
    const char* form_ran;    // what the form did ("" nothing)
    const char* global_ran;  // what a registered handler did
    bool box;                // an error shown
  } rows[] = {
      {"QOPOPACC", 1, true, "enter", "", false},      // the form's own command
      {"QOPOPACC", 3, true, "refresh", "", false},    // another
      {"QOPOPVER", 1, true, "", "own first", false},  // "<form>.<command>" before the form's own
      {"QOPOPMAS", 1, true, "", "uno(form)", false},  // a registered command
      {"QOPOPMAS", 2, true, "", "", true},            // unknown: shown, nothing runs
      {"QOPOPACC", 5, false, "", "", false},          // disabled
      {"QOPOPACC", 4, false, "", "", false},          // a separator
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.popup) + " " + std::to_string(r.bar));
    f.ran.clear();
    global.clear();
    ui_->boxes.clear();
    EXPECT_EQ(forms_state().menu.choose(r.popup, r.bar), r.chosen);
    EXPECT_EQ(f.ran, *r.form_ran ? std::vector<std::string>{r.form_ran} : std::vector<std::string>{});
    EXPECT_EQ(global, *r.global_ran ? std::vector<std::string>{r.global_ran} : std::vector<std::string>{});
    ASSERT_EQ(ui_->boxes.size(), r.box ? 1u : 0u);
    if (r.box) {
      EXPECT_EQ(ui_->boxes[0].text, "Unknown routine: no.such");
    }
  }
  // The system bar runs the form's copy on the control that has the focus.
  h.view(*f.box).set_value(Value("abc"));
  h.view(*f.box).select(0, 2);
  EXPECT_TRUE(forms_state().menu.choose("QOPOPACC", 7));
  EXPECT_EQ(h.clip.text_, "ab");
}

TEST_F(MenuBars, BarsOfAReleasedFormDoNothing) {
  MenuForm f;
  FakeHost h(f);
  up(f, h);
  // A copy of the drawn menu outlives the form's release (a stale redraw).
  const MenuPopup saved = *forms_state().menu.popup("QOPOPACC");
  f.ReleaseAll();
  ASSERT_TRUE(h.released);
  saved.bars[0].action();
  EXPECT_TRUE(f.ran.empty());
}

// The F5 scenario: the form swallows F5; a bar with F5 as its shortcut takes
// the binding away so that F5 reaches the menu.  A key bound to a command
// keeps its binding and wins.
TEST_F(MenuBars, FunctionKeyShortcutReachesTheMenu) {
  struct Row {
    const char* name;
    bool bind_command;  // F5 bound to a command instead of swallowed
    const char* ran;    // what pressing F5 ran
  } rows[] = {
      {"swallowed", false, "refresh"},
      {"bound", true, "binding"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ContextScope ctx;
    ui::UiScope ui(std::make_unique<ui::ScriptedUi>());
    std::vector<std::string> bound;
    ScopedHandlers cmd("k.f5", [&](Args&) {
      bound.push_back("binding");
      return Value();
    });
    MenuForm f;
    f.f5_command = r.bind_command;
    FakeHost h(f);
    h.bind_views();
    f.Create();
    f.window_activated();
    f.SetFocus();
    ASSERT_NE(forms_state().keys.find("F5"), nullptr);
    h.timer_service.made.back()->fire();
    EXPECT_EQ(forms_state().keys.find("F5") == nullptr, !r.bind_command);
    EXPECT_TRUE(h.key(fkey(5)));
    std::vector<std::string> all = f.ran;
    all.insert(all.end(), bound.begin(), bound.end());
    EXPECT_EQ(all, std::vector<std::string>{r.ran});
    // F9 stays swallowed: no bar has it.
    EXPECT_TRUE(h.key(fkey(9)));
    EXPECT_EQ(f.ran.size() + bound.size(), 1u);
  }
}

TEST_F(MenuBars, ShortcutsAndPadKeysWhileTheFormIsActive) {
  MenuForm f;
  FakeHost h(f);
  up(f, h);
  std::vector<std::string> opened;
  forms_state().menu.on_open_pad = [&](const std::string& p) { opened.push_back(p); };
  bool uno = false;
  ScopedHandlers r("cmd.uno", [&](Args&) {
    uno = true;
    return Value();
  });
  EXPECT_TRUE(h.key(make_key(21, kCtrl)));  // Ctrl+U: a bar of the sub-menu
  EXPECT_TRUE(uno);
  EXPECT_TRUE(h.key(alt_letter('A')));  // the pad's shortcut
  EXPECT_TRUE(h.key(alt_letter('V')));
  // A disabled pad's prompt has lost its hot-key marker: Alt+U is not the menu's.
  EXPECT_FALSE(h.key(alt_letter('U')));
  EXPECT_FALSE(h.key(alt_letter('Z')));
  EXPECT_EQ(opened, (std::vector<std::string>{"QOPADACC", "QOPADVER"}));
  // With the bar switched off the keys are not the menu's.
  ASSERT_TRUE(f.menubar->Set("OFF"));
  EXPECT_FALSE(h.key(alt_letter('A')));
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(MenuBars, TimerDrawsOncePerActivationAndOnlyForTheActiveForm) {
  MenuForm a("CWA"), b("CWB");
  FakeHost ha(a), hb(b);
  ha.bind_views();
  hb.bind_views();
  a.Create();
  b.Create();
  a.window_activated();  // the first activation loads the menu once
  EXPECT_EQ(a.loads, 1);
  FakeTimer* ta = ha.timer_service.made.at(0);
  EXPECT_EQ(ta->interval(), 50);
  EXPECT_TRUE(ta->enabled());
  ta->fire();
  EXPECT_EQ(a.loads, 2);
  EXPECT_EQ(ta->interval(), 1000000);
  ta->fire();  // later ticks draw nothing
  EXPECT_EQ(a.loads, 2);
  // A activated again, but B becomes the active form before A's tick.
  a.window_activated();
  b.window_activated();
  ta->fire();
  EXPECT_EQ(a.loads, 2);
  hb.timer_service.made.at(0)->fire();
  EXPECT_EQ(b.loads, 2);
  EXPECT_EQ(forms_state().menu.rows(), expected_rows());
}

TEST_F(MenuBars, EachFormSavesTheBarOnceAndReleaseBringsItBack) {
  SystemMenu& m = forms_state().menu;
  m.define_pad("ORIG", "Original");
  MenuForm a("CWA"), b("CWB");
  b.checked_refresh = false;
  FakeHost ha(a), hb(b);
  up(a, ha);
  EXPECT_EQ(m.depth(), 1u);
  const std::vector<MenuRow> a_rows = m.rows();
  up(b, hb);
  EXPECT_EQ(m.depth(), 2u);
  // Going back and forth does not grow the stack.
  for (int i = 0; i < 3; ++i) {
    a.window_activated();
    ha.timer_service.made.back()->fire();
    b.window_activated();
    hb.timer_service.made.back()->fire();
  }
  EXPECT_EQ(m.depth(), 2u);
  EXPECT_NE(m.rows(), a_rows);
  b.ReleaseAll();
  EXPECT_EQ(m.depth(), 1u);
  EXPECT_EQ(m.rows(), a_rows);
  a.ReleaseAll();
  EXPECT_EQ(m.depth(), 0u);
  ASSERT_EQ(m.pads().size(), 1u);
  EXPECT_EQ(m.pads()[0].prompt, "Original");
}

TEST_F(MenuBars, SystemMenuSettingsByTheirWords) {
  MenuForm f;
  FakeHost h(f);
  up(f, h);
  SystemMenu& m = forms_state().menu;
  struct Row {
    const char* word;
    bool ok;
    bool on;
    bool is_default;
  } rows[] = {
      {"OFF", true, false, false},        {"on", true, true, false},           {" Automatic ", true, true, false},
      {"Automatico", false, true, false}, {"set sysmenu", false, true, false}, {"SAVE", true, true, false},
      {"DEFAULT", true, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.word);
    const Outcome o = f.menubar->Set(r.word);
    EXPECT_EQ(o.ok(), r.ok);
    EXPECT_EQ(m.on(), r.on);
    EXPECT_EQ(m.is_default(), r.is_default);
  }
  EXPECT_TRUE(m.pads().empty());
}

TEST_F(MenuBars, MenuBarTakesNoPartInFocusOrValidation) {
  MenuForm f;
  FakeHost h(f);
  up(f, h);
  EXPECT_EQ(h.focus, f.box);
  // A forward search from the box wraps to the box, passing the menu bar.
  EXPECT_TRUE(f.SetFocusEnabled(f.box->TabIndex, 1, 1, true, true));
  EXPECT_EQ(h.focus, f.box);
  EXPECT_EQ(f.NextTabStop(f.box, true), nullptr);
  EXPECT_EQ(f.ValidObj2(0, f.count() + 1, f.count() + 1), -1);
}

// ---- Form toolbar ------------------------------------------------------------------------

TEST_F(MenuBars, ToolbarRemoveAllLeavesOneHiddenMember) {
  struct Row {
    const char* name;
    std::vector<const char*> members;  // added before RemoveAll ("-" a separator)
    ToolBarMember::Kind left_kind;
  } rows[] = {
      {"fresh, three buttons", {"btn1", "btn2", "btn3"}, ToolBarMember::Kind::Button},
      {"separator first", {"-", "btn2"}, ToolBarMember::Kind::Separator},
      {"empty", {}, ToolBarMember::Kind::Separator},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QOFrmToolBar tb;
    tb.Init("tb.hndlr", "PTEST");
    tb.AddStart("PTEST");
    int i = 0;
    for (const char* m : r.members) {
      if (std::string(m) == "-") EXPECT_TRUE(tb.AddSeparator("sep" + std::to_string(++i)));
      else EXPECT_TRUE(tb.Add(m, "", m, true, std::string("cmd_") + m));
    }
    tb.RemoveAll();
    ASSERT_EQ(tb.members().size(), 1u);
    EXPECT_EQ(tb.members()[0].name, "qo_invisible");
    EXPECT_FALSE(tb.members()[0].visible);
    EXPECT_EQ(tb.members()[0].kind, r.left_kind);
    // Again: the hidden member is the one kept.
    EXPECT_TRUE(tb.Add("btn9", "", "", true, "x"));
    tb.RemoveAll();
    ASSERT_EQ(tb.members().size(), 1u);
    EXPECT_EQ(tb.members()[0].name, "qo_invisible");
  }
}

TEST_F(MenuBars, ToolbarButtonsLoadOncePerProgramAndRunTheHandler) {
  FakeWindows w;
  auto tb = std::make_shared<QOFrmToolBar>();
  forms_state().qo_frmtbar = tb;
  tb->Init("tbhandler", "PCW1");
  ASSERT_EQ(w.toolbars, std::vector<QOFrmToolBar*>{tb.get()});
  EXPECT_EQ(tb->Caption, rt().qo_mnu_tit);
  tb->AddStart("PCW1");
  EXPECT_TRUE(tb->Add("btnok", "ok.png", "Confirmar", true, "QO_CONFIRM"));
  EXPECT_TRUE(tb->AddSeparator("sep1"));
  EXPECT_TRUE(tb->Add("btnoff", "off.png", "Apagado", false, "QO_OFF"));
  EXPECT_FALSE(tb->Add("BTNOK", "", "", true, "dup"));
  tb->AddStart("PCW1");  // the same caller: nothing is added twice
  EXPECT_FALSE(tb->qo_load);
  EXPECT_FALSE(tb->Add("btnmore", "", "", true, "x"));
  EXPECT_EQ(tb->members().size(), 3u);

  std::vector<std::string> got;
  ScopedHandlers own("PCW1.tbhandler", [&](Args& a) {
    got.push_back("own " + a.at(0).text());
    return Value();
  });
  EXPECT_TRUE(tb->Click("btnok"));
  EXPECT_FALSE(tb->Click("btnoff"));  // disabled
  EXPECT_FALSE(tb->Click("sep1"));
  EXPECT_FALSE(tb->Click("nothere"));
  EXPECT_EQ(got, std::vector<std::string>{"own QO_CONFIRM"});
  tb->DisableButtons();
  EXPECT_FALSE(tb->Click("btnok"));
  tb->EnableButtons();
  EXPECT_TRUE(tb->Click("btnok"));
  // An unknown handler is shown; nothing runs.
  tb->qo_tbar_hndlr = "nohandler";
  EXPECT_FALSE(tb->Click("btnok"));
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Unknown routine: nohandler");
  // A new program's buttons replace the old ones.
  tb->AddStart("PCW2");
  EXPECT_TRUE(tb->qo_load);
  EXPECT_TRUE(tb->members().empty());
  tb->Disable();
  EXPECT_FALSE(tb->visible());
  ASSERT_EQ(tb->members().size(), 1u);
  forms_state().qo_frmtbar.reset();
}

TEST(ToolBarButton, InitIsSetWithoutAName) {
  QOToolBarButton b;
  b.name = "btn1";
  b.caption = "x";
  b.Init("ok.png", "Confirmar", false, "QO_CONFIRM");
  EXPECT_EQ(b.name, "btn1");
  EXPECT_EQ(b.caption, "");
  EXPECT_FALSE(b.enabled);
  EXPECT_FALSE(b.visible);  // hidden until the toolbar shows it
  EXPECT_EQ(b.qo_torun, "QO_CONFIRM");
  b.Set("btn2", "", "", true, "QO_CLOSE");
  EXPECT_EQ(b.name, "btn2");
  EXPECT_EQ(b.picture, "");
  EXPECT_EQ(b.qo_torun, "QO_CLOSE");
}

TEST_F(MenuBars, ClearOtherToolBarsHidesAnotherOne) {
  QOFrmToolBar a, b;
  a.ClearOtherToolBars();
  EXPECT_TRUE(a.visible());
  EXPECT_FALSE(b.visible());
}

}  // namespace
}  // namespace vt::forms::test

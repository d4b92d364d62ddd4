// Focus and validation scenarios shared by the core's tests (scripted host)
// and the Qt host's tests (real widgets): each row is a sequence of steps
// and the trace it must leave, the watermark after it (as a tab index, so
// the same with and without a leading banner) and the control that ends
// with the focus.
//
// The form: an optional banner image (qoctrlskip 1), text boxes A to E on
// level 1, and a date-time box T.  The trace records arrivals ("F:X"),
// validations ("V:X" valid, "X:X" invalid), after-level checks ("AL:n") and
// the release ("released").
//
// Steps, separated by ";":
//   click X | tab | backtab | enter | esc | type <digits>     what the user does
//   bad X | good X | noacc X | acc X | disable X | enable X    state of a control
//   endlevel X   X's rule moves the focus to the end of its level when it passes
//   unlock X     X's rule lifts its no-accept condition when it fails
//   refuse       the level check refuses
//   setfocus | search X | cycle X                             focus searches
// (No row disables the control that has the focus: a toolkit may move the
// focus on by itself then.)
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "vt/forms/control.h"
#include "vt/forms/form.h"

namespace vt::forms::test {

using Trace = std::vector<std::string>;

inline std::string join(const Trace& t) {
  std::string s;
  for (const auto& e : t) s += (s.empty() ? "" : " ") + e;
  return s;
}

inline std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) {
    auto b = cur.find_first_not_of(' ');
    auto e = cur.find_last_not_of(' ');
    if (b != std::string::npos) out.push_back(cur.substr(b, e - b + 1));
  }
  return out;
}

// A text box whose rule the scenario controls.
class ProbeBox : public CQOTextBox {
 public:
  ProbeBox(std::string name, Trace* t) : CQOTextBox(std::move(name)), trace(t) { model().width_ = 120; }
  bool ValidObj() override {
    if (on_valid) on_valid();
    trace->push_back((good ? "V:" : "X:") + name());
    if (!good && unlock_on_fail) qo_noacc_cond = false;
    if (good && end_level) form()->qo_end_level_focus = 1;
    return good;
  }
  bool GotFocus() override {
    trace->push_back("F:" + name());
    return CQOTextBox::GotFocus();
  }
  Trace* trace;
  std::function<void()> on_valid;  // what the rule does besides answering
  bool good = true;
  bool unlock_on_fail = false;
  bool end_level = false;
};

class ProbeDT : public CQOTextBoxDT {
 public:
  ProbeDT(std::string name, Trace* t) : CQOTextBoxDT(std::move(name), 10, 8), trace(t) { model().width_ = 140; }
  bool ValidObj() override {
    trace->push_back("V:" + name());
    return true;
  }
  bool GotFocus() override {
    trace->push_back("F:" + name());
    return CQOTextBoxDT::GotFocus();
  }
  Trace* trace;
};

class ScenarioForm : public QOForm {
 public:
  explicit ScenarioForm(bool banner) : QOForm("frmscenario", "PSCENARIO") {
    Caption = "Escenario";
    Width = 360;
    Height = 260;
    if (banner) {
      qoctrlskip = 1;
      auto& b = add<CQOImage>("Banner");
      b.model().move(0, 0);
      b.model().resize(360, 20);
    }
    int top = banner ? 30 : 10;
    for (const char* n : {"A", "B", "C", "D", "E"}) {
      auto& p = add<ProbeBox>(n, &trace);
      p.qo_level = 1;
      p.model().move(top, 100);
      top += 30;
    }
    auto& t = add<ProbeDT>("T", &trace);
    t.qo_level = 1;
    t.model().move(top, 100);
    qo_top_level = 1;
    qo_curr_level = 1;
  }
  bool AfterAllLevels(int level) override {
    trace.push_back("AL:" + std::to_string(level));
    return !refuse_level;
  }
  void ReleaseAll() override {
    if (!released()) trace.push_back("released");
    QOForm::ReleaseAll();
  }
  ProbeBox& probe(const std::string& n) { return static_cast<ProbeBox&>(*find(n)); }
  int watermark_tab() const { return qo_lastvld - qoctrlskip; }

  Trace trace;
  bool refuse_level = false;
};

struct FocusScenario {
  const char* name;
  const char* steps;
  const char* trace;
  int watermark;      // qo_lastvld less qoctrlskip
  const char* focus;  // control with the focus at the end ("-": the form was released)
};

inline const std::vector<FocusScenario>& focus_scenarios() {
  static const std::vector<FocusScenario> rows = {
      {"ForwardValidatesPassedControls", "click D", "F:D V:A V:B V:C", 3, "D"},
      {"BackwardValidatesNothing", "click D; click A", "F:D V:A V:B V:C F:A", 0, "A"},
      {"InvalidControlPullsFocusBack", "bad C; click E", "F:E V:A V:B X:C F:C", 2, "C"},
      {"PullBackToNearestThatCanTakeIt", "bad C; disable C; click E", "F:E V:A V:B X:C F:B", 1, "B"},
      {"TabValidatesTheFieldLeft", "tab", "F:B V:A", 1, "B"},
      {"EnterActsAsTab", "enter", "F:B V:A", 1, "B"},
      {"TabSkipsNoAcceptField", "noacc B; tab", "F:C V:A V:B", 2, "C"},
      {"BackTabLowersWatermark", "tab; tab; backtab", "F:B V:A F:C V:B F:B", 1, "B"},
      {"TabWrapsToFirst", "click E; tab; tab", "F:E V:A V:B V:C V:D F:T V:E F:A", 0, "A"},
      {"EndLevelStopsTheWalk", "endlevel B; click E", "F:E V:A V:B", 1, "E"},
      {"PassedOverControlFailsAndTakesFocus", "noacc B; bad B; unlock B; search A", "X:B F:B V:A", 1, "B"},
      {"NoControlCanTakeFocusReleases", "noacc A; bad A; click C", "F:C X:A released", 0, "-"},
      {"EscWalksLevelsAndReleases", "esc", "AL:1 released", 0, "-"},
      {"EscRefusedKeepsForm", "refuse; esc", "AL:1", 0, "A"},
      {"CyclingSearchWrapsToFirst", "click E; cycle T", "F:E V:A V:B V:C V:D F:A", 0, "A"},
      {"SetFocusTakesFirstActive", "click C; disable A; setfocus", "F:C V:A V:B V:A F:B", 1, "B"},
      {"PartialDateTimeKeepsFocus", "click T; type 1203; tab", "F:T V:A V:B V:C V:D V:E", 5, "T"},
      {"CompleteDateTimeMayBeLeft", "click T; type 31122024153000; tab", "F:T V:A V:B V:C V:D V:E F:A", 0, "A"},
      {"MaskOnlyDateTimeMayBeLeft", "click T; tab", "F:T V:A V:B V:C V:D V:E F:A", 0, "A"},
  };
  return rows;
}

// What a host does for the user steps.
class ScenarioDriver {
 public:
  virtual ~ScenarioDriver() = default;
  virtual void click(QOControl& c) = 0;
  virtual void key(const KeyEvent& ev) = 0;
  virtual void type(const std::string& text) = 0;
  virtual void disable(QOControl& c, bool off) = 0;
};

// Runs the steps; answers "" or a description of a step it did not know.
inline std::string run_steps(ScenarioForm& f, ScenarioDriver& d, const std::string& steps) {
  for (const std::string& step : split(steps, ';')) {
    std::vector<std::string> w = split(step, ' ');
    const std::string& verb = w[0];
    QOControl* target = w.size() > 1 ? f.find(w[1]) : nullptr;
    auto probe = [&]() -> ProbeBox& { return f.probe(w.at(1)); };
    if (verb == "click" && target) d.click(*target);
    else if (verb == "tab") d.key(make_key(key::Tab));
    else if (verb == "backtab") d.key(make_key(key::BackTab, kShift));
    else if (verb == "enter") d.key(make_key(key::Enter));
    else if (verb == "esc") d.key(make_key(key::Esc));
    else if (verb == "type" && w.size() > 1) d.type(w[1]);
    else if (verb == "bad") probe().good = false;
    else if (verb == "good") probe().good = true;
    else if (verb == "noacc" && target) target->qo_noacc_cond = true;
    else if (verb == "acc" && target) target->qo_noacc_cond = false;
    else if (verb == "disable" && target) d.disable(*target, true);
    else if (verb == "enable" && target) d.disable(*target, false);
    else if (verb == "endlevel") probe().end_level = true;
    else if (verb == "unlock") probe().unlock_on_fail = true;
    else if (verb == "refuse") f.refuse_level = true;
    else if (verb == "setfocus") f.SetFocus();
    else if (verb == "search" && target) (void)f.SetFocusEnabled(target->TabIndex, 1, 1, true, false);
    else if (verb == "cycle" && target) (void)f.SetFocusEnabled(target->TabIndex, 1, 1, true, true);
    else return "unknown step: " + step;
  }
  return "";
}

}  // namespace vt::forms::test

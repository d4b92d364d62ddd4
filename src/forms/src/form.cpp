#include "vt/forms/form.h"

#include <algorithm>
#include <cstdlib>

#include "vt/context.h"
#include "vt/forms/localtables.h"
#include "vt/forms/runtime.h"
#include "vt/forms/subfile.h"
#include "vt/forms/windows.h"
#include "vt/latin1.h"
#include "vt/messages/messages.h"
#include "vt/messages/statusline.h"

namespace vt::forms {

namespace {

bool contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Sets a text variable for the life of the guard and restores it on every way out.
class TextGuard {
 public:
  TextGuard(std::string& var, std::string value) : var_(var), saved_(var) { var_ = std::move(value); }
  ~TextGuard() { var_ = saved_; }
  TextGuard(const TextGuard&) = delete;
  TextGuard& operator=(const TextGuard&) = delete;

 private:
  std::string& var_;
  std::string saved_;
};

// While a search runs with `enable` false, focus moves are not allowed.
class FocusMovesOff {
 public:
  FocusMovesOff(bool& allowed, bool off) : allowed_(allowed), off_(off) {
    if (off_) allowed_ = false;
  }
  ~FocusMovesOff() {
    if (off_) allowed_ = true;
  }
  FocusMovesOff(const FocusMovesOff&) = delete;
  FocusMovesOff& operator=(const FocusMovesOff&) = delete;

 private:
  bool& allowed_;
  bool off_;
};

std::string base_class_of(ControlKind k) {
  switch (k) {
    case ControlKind::TextBox:
    case ControlKind::TextBoxDT: return "TEXTBOX";
    case ControlKind::EditBox: return "EDITBOX";
    case ControlKind::CommandButton:
    case ControlKind::PromptButton: return "COMMANDBUTTON";
    case ControlKind::Label: return "LABEL";
    case ControlKind::Shape: return "SHAPE";
    case ControlKind::Line: return "LINE";
    case ControlKind::Timer: return "TIMER";
    case ControlKind::Image: return "IMAGE";
    case ControlKind::Image1:
    case ControlKind::ListBox:
    case ControlKind::ActiveX: return "OLECONTROL";
    case ControlKind::ComboBox: return "COMBOBOX";
    case ControlKind::OptionGroup: return "OPTIONGROUP";
    case ControlKind::CheckBox: return "CHECKBOX";
    case ControlKind::Grid: return "GRID";
    case ControlKind::PageFrame: return "PAGEFRAME";
    case ControlKind::Other: break;
  }
  return "";
}

// A literal of the run time: a number, quoted text, .T./.F./.NULL., {} or
// {^yyyy-mm-dd}.  Nothing else is read (no expression is evaluated).
std::optional<Value> parse_literal(std::string_view raw) {
  const std::string t = vt::alltrim(raw);
  if (t.empty()) return std::nullopt;
  const char q = t.front();
  if (t.size() >= 2 &&
      ((q == '"' && t.back() == '"') || (q == '\'' && t.back() == '\'') || (q == '[' && t.back() == ']')))
    return Value(t.substr(1, t.size() - 2));
  const std::string u = vt::upper(t);
  if (u == ".T." || u == ".Y.") return Value(true);
  if (u == ".F." || u == ".N.") return Value(false);
  if (u == ".NULL.") return Value();
  if (u == "{}" || u == "{ }" || u == "{//}") return Value(Date());
  if (u.size() == 13 && u[0] == '{' && u[1] == '^' && u[6] == '-' && u[9] == '-' && u[12] == '}') {
    for (int i : {2, 3, 4, 5, 7, 8, 10, 11})
      if (!vt::is_digit(u[static_cast<std::size_t>(i)])) return std::nullopt;
    Date d = Date::ymd(std::atoi(u.substr(2, 4).c_str()), std::atoi(u.substr(7, 2).c_str()),
                       std::atoi(u.substr(10, 2).c_str()));
    if (d.empty()) return std::nullopt;
    return Value(d);
  }
  const char* b = t.c_str();
  char* e = nullptr;
  double n = std::strtod(b, &e);
  if (e != b && *e == '\0' && (vt::is_digit(t.front()) || t.front() == '-' || t.front() == '+' || t.front() == '.'))
    return Value(n);
  return std::nullopt;
}

}  // namespace

// ---- Matrix ------------------------------------------------------------------

void Matrix::resize(int rows, int cols) {
  rows_ = rows < 0 ? 0 : rows;
  cols_ = cols < 0 ? 0 : cols;
  cells_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), Value());
}

std::size_t Matrix::index(int row, int col) const {
  // In the width of the cell vector: rows times columns may not fit an int.
  return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col - 1);
}

const Value& Matrix::at(int row, int col) const {
  static const Value none;
  if (row < 1 || col < 1 || row > rows_ || col > cols_) return none;
  return cells_[index(row, col)];
}

void Matrix::set(int row, int col, Value v) {
  if (row < 1 || col < 1 || row > rows_ || col > cols_) return;
  cells_[index(row, col)] = std::move(v);
}

// ---- Construction ----------------------------------------------------------------

QOForm::QOForm(std::string name, std::string program)
    : name_(std::move(name)), program_(std::move(program)), tables_(&local_tables()), state_(&forms_state()) {
  state_->forms.push_back(this);
}

QOForm::~QOForm() {
  // The state of the run the form was made in (the current context may
  // already be another one while a run ends).
  auto& list = state_->forms;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (state_->active_form == this) state_->active_form = nullptr;
  if (bindings_pushed_) {
    state_->keys.pop();
    bindings_pushed_ = false;
  }
}

void QOForm::set_tables(TableContext* t) { tables_ = t ? t : &local_tables(); }

void QOForm::add_control(std::unique_ptr<QOControl> c) {
  c->qoobjorder = count() + 1;
  c->TabIndex = c->qoobjorder - qoctrlskip;
  c->set_form(this, this);
  controls_.push_back(std::move(c));
}

QOControl* QOForm::Adopt(std::unique_ptr<QOControl> control) {
  QOControl* c = control.get();
  add_control(std::move(control));
  return c;
}

QOControl* QOForm::at(int position) const {
  if (position < 1 || position > count()) return nullptr;
  return controls_[static_cast<std::size_t>(position - 1)].get();
}

QOControl* QOForm::find(std::string_view name) const {
  for (const auto& c : controls_)
    if (vt::iequals(c->name(), name)) return c.get();
  return nullptr;
}

void QOForm::AddProperty(std::string_view name, Value v) { props_[vt::upper(vt::alltrim(name))] = std::move(v); }

Value QOForm::GetProp(std::string_view name) const {
  auto it = props_.find(vt::upper(vt::alltrim(name)));
  return it == props_.end() ? Value() : it->second;
}

bool QOForm::HasProp(std::string_view name) const { return props_.count(vt::upper(vt::alltrim(name))) > 0; }

void QOForm::DefineLevel(int level, int superior) {
  AddProperty("SubLvl_s" + std::to_string(level), Value(superior));
  if (superior == 0) return;
  const int n = SubLvlCount(superior) + 1;
  AddProperty("SubLvl" + std::to_string(superior) + "_n", Value(n));
  AddProperty("SubLvl" + std::to_string(superior) + "_" + std::to_string(n), Value(level));
}

int QOForm::SubLvlCount(int level) const {
  Value v = GetProp("SubLvl" + std::to_string(level) + "_n");
  return v.is_number() && v.number() > 0 ? static_cast<int>(v.number()) : 0;
}

int QOForm::SubLvl(int level, int i) const {
  Value v = GetProp("SubLvl" + std::to_string(level) + "_" + std::to_string(i));
  return v.is_number() ? static_cast<int>(v.number()) : 0;
}

int QOForm::SubLvlSup(int level) const {
  Value v = GetProp("SubLvl_s" + std::to_string(level));
  return v.is_number() ? static_cast<int>(v.number()) : 0;
}

// ---- Life -----------------------------------------------------------------------------

void QOForm::Create() {
  if (created_) return;
  created_ = true;
  AddProps();
  for (const auto& c : controls_) c->Construct();
  Init();
}

void QOForm::Init() {
  rt().set.safety = false;
  forms_state().echo = false;
  forms_state().escape = false;
  if (!bindings_pushed_) {
    forms_state().keys.push();
    bindings_pushed_ = true;
  }
  // Every grid placed directly on the form draws its frame.
  const int n = count();
  for (int p = 1; p <= n; ++p)
    if (auto* g = dynamic_cast<CQoSubFile*>(at(p))) g->QOSfBorder(g->ForeColor, g->BackColor);
}

void QOForm::Activate() { qo_init_activate = false; }

void QOForm::Destroy() {
  if (bindings_pushed_) {
    forms_state().keys.pop();
    bindings_pushed_ = false;
  }
}

void QOForm::ReleaseAll() {
  if (released_) return;
  released_ = true;
  if (menu_timer_) menu_timer_->set_enabled(false);
  for (const auto& c : controls_) c->OnFormRelease();
  if (forms_state().active_form == this) forms_state().active_form = nullptr;
  if (host_) host_->release();
  // The main program's form ends the application when it closes.  The
  // program is recognised by its identity, never by a text search: an empty
  // qo_curr_main names no program.
  const std::string main = vt::alltrim(rt().qo_curr_main);
  if (!main.empty() && vt::iequals(main, vt::alltrim(program_)) && host_) host_->end_event_loop();
  // A form that open_form() took over is deleted once the loop is idle.
  if (FormWindows* w = form_windows()) w->post([] { collect_released_forms(); });
}

void QOForm::DoShutDown() {
  ReleaseAll();
  if (host_) host_->schedule_exit();
}

void QOForm::QOHide() {
  if (host_) host_->move(-1000, -1000);
}

void QOForm::QOSetFocus() {
  if (host_) host_->focus_form();
}

void QOForm::DestroyFrmTBar() { forms_state().qo_frmtbar.reset(); }

void QOForm::window_activated() {
  if (released_) return;
  forms_state().active_form = this;
  if (qo_init_activate) {
    const int level = StartLevel();
    if (!InitLevels(level)) {
      ReleaseAll();
      return;
    }
    LoadMenuBar();
    SetLevel(level);
    StartEvent();
    if (released_) return;
    QOShow();
    if (released_) return;
    LoadObj(0);
    Activate();
  }
  ClearFrmTBar();
  forms_state().menu.clear();
  SetMBTimer();
  if (qo_currentevent.empty()) SetFKeys();
  if (is_work_panel()) {
    if (auto tb = qotb()) tb->HideMode();
  }
}

void QOForm::SetMBTimer() {
  if (!menu_timer_ && host_ && host_->timers()) menu_timer_ = host_->timers()->create([this] { menu_timer_tick(); });
  if (menu_timer_) {
    menu_timer_first_ = true;
    menu_timer_->set_interval(50);
    menu_timer_->set_enabled(true);
  }
}

void QOForm::window_deactivated() {
  if (released_) return;
  LostFocus();
}

void QOForm::menu_timer_tick() {
  // Once per activation: a form that is no longer the active one never
  // draws its menu over the active form's.
  if (!menu_timer_first_) return;
  menu_timer_first_ = false;
  if (menu_timer_) menu_timer_->set_interval(1000000);
  if (released_ || forms_state().active_form != this) return;
  LoadMenuBar();
}

void QOForm::resized(bool by_user) {
  // Only a resize the user made once the form is up moves the focus; the
  // toolkit's own resizes while it shows the window do not.
  if (!by_user || qo_init_activate || released_) return;
  SetFocus();
}

// ---- Levels -----------------------------------------------------------------------------

bool QOForm::InitLevels(int level) {
  for (const auto& c : controls_)
    if (!c->InitLevel(level)) return false;
  return true;
}

void QOForm::LevelsToLoad(int level, std::vector<int>& vector) const {
  const int n = SubLvlCount(level);
  for (int i = 1; i <= n; ++i) {
    const int sub = SubLvl(level, i);
    // A level already listed is not walked again: a tree that loops back on
    // itself lists each level once instead of recursing without end.
    if (contains(vector, sub)) continue;
    vector.push_back(sub);
    LevelsToLoad(sub, vector);
  }
}

int QOForm::InBranch(int from, int level) const {
  std::vector<int> v{from};
  LevelsToLoad(from, v);
  return std::find(v.begin() + 1, v.end(), level) != v.end() ? level : -1;
}

void QOForm::LoadObj(int loadtype) {
  std::vector<int> v{qo_curr_level};
  LevelsToLoad(qo_curr_level, v);
  for (const auto& c : controls_) {
    if (contains(v, c->qo_level)) {
      if (c->qo_level == v.front()) {
        c->LoadObj(loadtype);
      } else {
        TextGuard mode(qo_mode, "UPD");
        c->LoadObj(3);
      }
    } else if (c->qo_container_ctrl) {
      c->LoadObj(loadtype);
    }
  }
}

bool QOForm::AfterLevel1(int from, int to) {
  std::vector<int> seen;
  while (true) {
    if (from == to || InBranch(from, to) != -1) return true;
    if (!AfterAllLevels(from)) return false;
    seen.push_back(from);
    const int sup = LvlSup(from);
    if (sup == 0 || contains(seen, sup)) return true;
    from = sup;
  }
}

bool QOForm::AfterLevel2(int from, int to) {
  std::vector<int> seen;
  while (true) {
    if (from == 0 || from == to) return true;
    // A structure that comes back to a level already walked has been walked whole.
    if (contains(seen, from)) return true;
    seen.push_back(from);
    if (InBranch(from, to) != -1) {
      if (SubLvlCount(from) == 0) return true;
      from = SubLvl(from, 1);
      continue;
    }
    if (!AfterAllLevels(from)) {
      lockscreen = false;
      if (host_) host_->screen_updates(true);
      return false;
    }
    from = NextInStructure(from);
  }
}

bool QOForm::CanExitRec(int level, std::string_view message, bool force) {
  if (qo_mode == "DLT") return true;
  // One guard each for the mode and the selected table: every way out,
  // the early No included, restores both.
  SelectedTableGuard keep(tables());
  TextGuard mode(qo_mode, "UPD");
  std::vector<int> v{level};
  for (int i = 1, n = SubLvlCount(level); i <= n; ++i) v.push_back(SubLvl(level, i));
  bool asked = false;
  bool refused = false;
  auto visit = [&](QOControl& c) {
    if (refused || !contains(v, c.qo_level) || c.qo_field_saved) return;
    if (!asked && !force) {
      ui::MessageBox box;
      box.text = std::string(message);
      box.title = rt().qo_mnu_tit;
      box.buttons = ui::Buttons::YesNo;
      box.icon = ui::Icon::Question;
      box.default_button = 2;
      asked = true;
      const ui::Answer a = host_ ? host_->ask(box) : ui::current().message_box(box);
      if (a != ui::Answer::Yes) {
        refused = true;
        return;
      }
    }
    c.qo_field_saved = true;
  };
  // The controls on the pages of a page frame (and in a grid's columns) are
  // the form's too.
  for (const auto& c : controls_) {
    visit(*c);
    c->ForEachInner(visit);
    if (refused) return false;
  }
  return true;
}

void QOForm::UpdForm() {
  for (const auto& c : controls_) {
    c->UpdObj(qo_mode);
    c->ForEachInner([&](QOControl& inner) { inner.UpdObj(qo_mode); });
  }
}

bool QOForm::CheckTables() {
  for (const auto& c : controls_)
    if (!c->CheckTables()) return false;
  return true;
}

long long QOForm::Check1Tbl(std::string_view table) {
  SelectedTableGuard keep(tables());
  return tables().first_changed_buffered(table);
}

void QOForm::RFlush(std::string_view table) {
  SelectedTableGuard keep(tables());
  tables().flush(table);
}

void QOForm::ReloadAll() {
  const std::string mode = qo_mode;
  const int level = qo_curr_level;
  qo_mode = "DSP";
  qo_curr_level = qo_top_level;
  LoadObj(0);
  qo_curr_level = level;
  qo_mode = mode;
  SetMode("", "");
}

// ---- Validation and focus -----------------------------------------------------------------

int QOForm::ValidObj2(int last_valid, int valid_to, int current) {
  if (valid_to <= 0) return -1;
  if (qo_newlastvld >= last_valid && qo_newlastvld <= valid_to) qo_newlastvld = -1;
  // Validation rules may select other tables; every way out restores the selection.
  SelectedTableGuard keep(tables());
  for (int p = last_valid + 1; p <= valid_to && p <= count(); ++p) {
    QOControl* c = at(p);
    if (!c->qo_container_ctrl) {
      if (p >= valid_to) continue;  // the control at valid_to is the one getting the focus
      qo_vld_level = c->qo_level;
      if (!c->ValidObj()) return c->TabIndex;
      if (qo_end_level_focus > 0) {
        qo_end_level_focus = 0;
        return -1;
      }
      qo_lastvld = p;
    } else {
      const int r = ValidContainer(p, last_valid + 1, current, valid_to);
      if (r != 0) return r;
      qo_lastvld = p;
    }
  }
  qo_lastvld = valid_to - 1;
  return -1;
}

int QOForm::ValidContainer(int position, int valid_from, int current, int valid_to) {
  QOControl* c = at(position);
  if (!c) return 0;
  std::string kind;
  if (valid_from == valid_to) {
    kind = "IN";
  } else if (valid_to == position) {
    kind = "STEP_INTO";
    c->ResetPageWatermark();
  } else if (valid_from == position) {
    kind = "STEP_OUT";
  } else {
    kind = "SKIP_OVER";
    c->ResetPageWatermark();
  }
  return c->ValidContainer(kind, c->ActivePage(), current, valid_to);
}

bool QOForm::SetFocusEnabled(int field, int go, int skip, bool enable, bool cycle, bool keep_level) {
  if (!qo_setfocus_allowed) return true;  // a search is already running
  FocusMovesOff off(qo_setfocus_allowed, !enable);
  if (skip == 0) skip = 1;
  // A start outside the list counts as level 0 (nothing is read there).
  const QOControl* origin = at(field + qoctrlskip);
  const int start_level = origin ? origin->qo_level : 0;
  int pos = field + go + qoctrlskip;
  const int passes = cycle ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    if (pass == 1) pos = skip < 0 ? count() : qoctrlskip + 1;
    for (; pos >= 1 && pos <= count(); pos += skip) {
      QOControl* c = at(pos);
      if (keep_level && c->qo_level != start_level) return false;
      const bool takes = (c->IsActive() || (c->qo_level != start_level && c->CanActivate())) && !c->qo_noacc_cond;
      if (takes) {
        SetFocusTo(*c);
        return true;
      }
      if (skip < 0) continue;
      if (enable) {
        SelectedTableGuard keep(tables());
        if (c->ValidObj()) {
          qo_lastvld = pos;
        } else {
          if (!SetFocusEnabled(c->TabIndex, 0, -1, true, false)) {
            // Kept as the run time does it: with no control able to take
            // the focus, the form is released.
            ReleaseAll();
            return false;
          }
          return true;
        }
      } else if (qo_lastvld >= pos) {
        qo_lastvld = pos - 1;
      }
    }
  }
  return false;
}

void QOForm::RestoreFocus(std::string_view formname) {
  if (!qo_setfocus_allowed || qo_last_focus == -1) return;
  if (!vt::alltrim(formname).empty()) {
    if (!host_ || !vt::iequals(vt::alltrim(formname), host_->active_form_name())) return;
  }
  QOControl* c = at(qo_last_focus + qoctrlskip);
  if (!c) return;
  if (c->RestoreInnerFocus()) return;
  SetFocusTo(*c);
}

bool QOForm::PreviousTab(int objorder) const {
  for (int p = objorder - 1; p >= 1; --p) {
    QOControl* c = at(p);
    if (c->kind() == ControlKind::Label) continue;
    if (c->IsActive()) return c->qo_container_ctrl;
  }
  return false;
}

void QOForm::SetFocusTo(QOControl& c) {
  if (released_) return;
  if (host_) host_->set_focus(c);
  else focus_in(c);
}

QOControl* QOForm::NextTabStop(const QOControl* from, bool forward) const {
  const int n = count();
  if (n == 0) return nullptr;
  int pos = from ? from->qoobjorder : (forward ? 0 : n + 1);
  for (int i = 0; i < n; ++i) {
    pos += forward ? 1 : -1;
    if (pos > n) pos = 1;
    if (pos < 1) pos = n;
    QOControl* c = at(pos);
    if (c == from) return nullptr;
    if (c->qo_tab_count && c->IsActive() && !c->qo_noacc_cond) return c;
  }
  return nullptr;
}

// ---- Events from the host -----------------------------------------------------------------

namespace {

// The container that holds a container's own control (null above the form).
QOContainer* outer(QOContainer* k) {
  QOControl* o = k ? k->owner_control() : nullptr;
  return o ? o->container() : nullptr;
}

// Whether the control lies inside the container (or is its own control).
bool inside(QOContainer* k, const QOControl* c) {
  if (!k || !c) return false;
  if (c == k->owner_control()) return true;
  for (QOContainer* x = c->container(); x; x = outer(x))
    if (x == k) return true;
  return false;
}

}  // namespace

void QOForm::focus_in(QOControl& c) {
  if (released_) return;
  if (returning_ == &c) {
    // The focus comes back to a control that refused to be left.
    returning_ = nullptr;
    focused_ = &c;
    arriving_ = false;
    return;
  }
  QOControl* prev = focused_;
  if (prev == &c && !arriving_) return;  // already there (window re-activated)
  auto refuse = [&](QOControl* back) {
    qo_exit_gotfocus = true;
    returning_ = back;
    if (host_) host_->set_focus(*back);
    if (returning_ == back) {
      // The host did not deliver the arrival (window not active).
      returning_ = nullptr;
      focused_ = back;
    }
    qo_exit_gotfocus = false;
  };
  if (prev && prev != &c && !arriving_) {
    // The user was in `prev`: it is left first, and may refuse.  Moving into
    // a container from its own control (a grid into its cell) leaves nothing.
    const bool into_own =
        c.container() != this && inside(c.container(), prev) && prev == c.container()->owner_control();
    if (!into_own && !prev->LeaveFocus()) {
      refuse(prev);
      return;
    }
    // The containers that `prev` lies in and `c` does not are left, innermost first.
    for (QOContainer* k = prev->container(); k && k != this; k = outer(k)) {
      if (inside(k, &c)) break;
      if (!k->Leaving(*prev)) {
        refuse(prev);
        return;
      }
    }
  }
  focused_ = &c;
  // Until its arrival is through, the user is not in the control: a focus
  // move made by the arrival itself (the pull-back to an invalid control)
  // does not run its leave.
  arriving_ = true;
  // The containers that `c` lies in and `prev` did not are entered,
  // outermost first; one may send the focus elsewhere.
  std::vector<QOContainer*> chain;
  for (QOContainer* k = c.container(); k && k != this; k = outer(k)) chain.push_back(k);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (prev && inside(*it, prev)) continue;
    if ((*it)->Entering(c)) {
      if (focused_ == &c) arriving_ = false;
      return;
    }
    if (focused_ != &c || released_) return;
  }
  const bool suppressed = c.GotFocus();
  if (focused_ == &c) arriving_ = false;
  if (!suppressed) qo_exit_gotfocus = false;
}

bool QOForm::key_press(QOControl* c, const KeyEvent& ev) {
  if (released_) return true;
  // The run time's key bindings come before everything.
  std::optional<Error> failure;
  if (forms_state().keys.dispatch(ev, &failure)) {
    if (failure) report(*failure);
    return true;
  }
  // Then the menu's shortcuts and pad keys: the bar belongs to the
  // application, so they work whichever form's window is active.
  if (forms_state().menu.dispatch_key(ev)) return true;
  if (released_) return true;
  if (keypreview && KeyPress(ev)) return true;
  if (!c || released_) return released_;
  // The containers a control lies in (a grid, a page) see its keys first.
  for (QOContainer* k = c->container(); k && k != this; k = outer(k)) {
    if (k->PreviewKey(*c, ev)) return true;
    if (released_) return true;
  }
  const KeyAction a = c->KeyPress(ev);
  auto tab = [&](bool forward) {
    // A container may move on inside itself (the next control of a page, the
    // next page); otherwise the form goes on from the container's control.
    QOControl* from = c;
    while (from->container() && from->container() != this) {
      QOContainer* k = from->container();
      if (k->TabFrom(*from, forward)) return true;
      QOControl* o = k->owner_control();
      if (!o) break;
      from = o;
    }
    if (QOControl* next = NextTabStop(from, forward)) SetFocusTo(*next);
    return true;
  };
  switch (a) {
    case KeyAction::Consumed: return true;
    case KeyAction::Tab: return tab(true);
    case KeyAction::BackTab: return tab(false);
    case KeyAction::Default: break;
  }
  if (ev.is_tab()) return tab(true);
  if (ev.is_backtab()) return tab(false);
  return false;
}

bool QOForm::KeyPress(const KeyEvent& ev) {
  qo_frmreadkey = ev.code;
  if (ev.is_esc()) {
    KeyEsc();
    return true;
  }
  if (ev.is(key::CtrlHome, kCtrl)) DoFirst();
  else if (ev.is(key::CtrlPgUp, kCtrl)) DoPrevious();
  else if (ev.is(key::CtrlPgDn, kCtrl)) DoNext();
  else if (ev.is(key::CtrlEnd, kCtrl)) DoLast();
  else return false;
  return true;
}

void QOForm::KeyEsc() {
  qo_usercancel = true;
  if (AfterLevel(qo_curr_level, -1)) {
    ReleaseAll();
    return;
  }
  // The form stays open: the cancel is over, so date columns check their
  // text again when they are left.
  qo_usercancel = false;
}

void QOForm::user_change(QOControl& c) {
  if (!released_) c.InteractiveChange();
}

void QOForm::right_click(QOControl& c) {
  if (!released_) c.RightClick();
}

void QOForm::click(QOControl& c) {
  if (!released_) c.Click();
}

bool QOForm::close_request() {
  if (released_) return true;
  if (!AfterLevel(qo_curr_level, -1)) return false;
  ReleaseAll();
  // A form whose release refused (the main menu with a form that keeps
  // unsaved changes) stays.
  return released_;
}

// ---- Modes ----------------------------------------------------------------------------------

void QOForm::SetMode(std::string_view type, std::string_view level) {
  qo_mode_not_set = false;
  const std::string t = vt::upper(vt::alltrim(type));
  if (qo_mode == "DSP") {
    SaveMode("DSP", type);
  } else if (!amode && vt::alltrim(level) == "1") {
    return;
  } else if (t == "FOR") {
    SaveMode("INS", "EOF");
  } else if (tables().eof()) {
    SaveMode("INS", type);
  } else {
    SaveMode("UPD", type);
  }
}

void QOForm::SaveMode(std::string_view mode, std::string_view type) {
  auto tb = qotb_create();
  if (qo_mode == "DSP") {
    tb->qo_mode = "DSP";
    tb->RefreshMode();
    return;
  }
  const std::string before = tb->qo_mode;
  tb->qo_mode = std::string(mode);
  qo_mode = std::string(mode);
  if (vt::iequals(vt::alltrim(type), "EOF") && tables().has_table() && !tables().eof() && qo_mode == "INS")
    tables().go_past_last();
  if (tb->qo_mode != before) tb->RefreshMode();
}

// ---- Events ---------------------------------------------------------------------------------------

bool QOForm::InRoutine(std::string_view name) const {
  const std::string n = vt::alltrim(name);
  const std::string& ev = qo_currentevent;
  return ev == n || ends_with(ev, "." + n) || ends_with(ev, "_" + n);
}

Result<Value> QOForm::run_named(std::string_view name, Args args) {
  const std::string n = vt::alltrim(name);
  // The form itself goes first, as a reference that lives only for the call.
  args.insert(args.begin(), Value(ObjectRef(ObjectRef(), this)));
  const std::string own = name_ + "." + n;
  if (handlers().has(own)) return handlers().call(own, args);
  return handlers().call(n, args);
}

void QOForm::report(const Error& e) { qo_errmw(Value(e.message)); }

bool QOForm::RunMenuCommand(std::string_view command) {
  const std::string n = vt::alltrim(command);
  if (n.empty() || released_) return false;
  if (handlers().has(name_ + "." + n)) {
    auto r = run_named(n);
    if (!r.ok()) report(r.error());
    return r.ok();
  }
  if (MB_Local_Run(n)) return true;
  if (!handlers().has(n)) {
    report(Error{kErrUnknownHandler, "Unknown routine: " + n});
    return false;
  }
  auto r = run_named(n);
  if (!r.ok()) report(r.error());
  return r.ok();
}

void QOForm::ErrorHandler(std::string_view event) {
  Context& c = rt();
  qo_err = c.qo_err;
  qo_dbe = c.qo_dbe;
  qo_dbt = c.qo_dbt;
  qo_ope = c.qo_ope;
  qo_etb = c.qo_etb;
  qo_eop = c.qo_eop;
  auto r = run_named(event);
  if (!r.ok()) report(r.error());
  c.qo_err = qo_err;
  c.qo_dbe = qo_dbe;
  c.qo_dbt = qo_dbt;
  c.qo_ope = qo_ope;
  c.qo_etb = qo_etb;
  c.qo_eop = qo_eop;
}

int QOForm::SetProperty(std::string_view base_class, std::string_view property, std::string_view value_text) {
  std::optional<Value> v = parse_literal(value_text);
  if (!v) {
    auto r = handlers().call(vt::alltrim(value_text));
    if (!r.ok()) {
      report(r.error());
      return -1;
    }
    v = r.value();
  }
  const std::string cls = vt::upper(vt::alltrim(base_class));
  int n = 0;
  for (const auto& c : controls_) {
    if (vt::upper(c->class_name()) != cls && base_class_of(c->kind()) != cls) continue;
    if (c->set_property(property, *v)) ++n;
  }
  return n;
}

// ---- Menus ------------------------------------------------------------------------------------------

std::string QOForm::pad_name(int column) { return "QOPad" + std::to_string(1001) + std::to_string(1000 + column); }
std::string QOForm::popup_name(int column) { return "QOpopup" + std::to_string(1001) + std::to_string(1000 + column); }

void QOForm::SetMenu() {
  SystemMenu& m = forms_state().menu;
  m.push();
  // The form's menu shows while it is active, also after a form that had
  // the bar switched off (the main menu).
  m.set_on(true);
  for (int c = 1; c <= qo_mb_txt.cols(); ++c) {
    for (int r = 1; r <= qo_mb_txt.rows(); ++r) {
      const Value& cell = qo_mb_txt.at(r, c);
      const std::string text = cell.is_text() ? vt::rtrim(cell.text()) : std::string();
      if (r == 1) {
        m.define_pad(pad_name(c), text);
        MenuPopup& p = m.define_popup(popup_name(c));
        p.color_scheme = 4;
        p.shadow = true;
        p.relative_margin = true;
        p.on_selection = [](const std::string& prompt, const std::string& popup, int bar) {
          if (QOForm* f = forms_state().active_form) f->MenuChoice(prompt, popup, bar);
        };
        m.pad_opens(pad_name(c), popup_name(c));
      } else if (!vt::alltrim(text).empty()) {
        MenuBar b;
        b.number = r - 1;
        b.prompt = text;
        m.define_bar(popup_name(c), std::move(b));
      }
    }
  }
}

void QOForm::MenuChoice(std::string_view prompt, std::string_view popup, int bar) {
  (void)prompt;
  const std::string want = vt::upper(vt::alltrim(popup));
  for (int c = 1; c <= qo_mb_txt.cols(); ++c) {
    if (vt::upper(popup_name(c)) != want) continue;
    const int row = bar + 1;
    if (bar < 1 || row > qo_mb_act.rows() || c > qo_mb_act.cols()) return;
    const Value& lvl = qo_mb_lvl.at(row, c);
    const int level = static_cast<int>(lvl.number());
    if (level != -1 && level != qo_curr_level) return;
    const Value& act = qo_mb_act.at(row, c);
    const std::string command = act.is_text() ? vt::alltrim(act.text()) : std::string();
    if (command.empty()) return;
    auto r = run_named(command);
    if (!r.ok()) report(r.error());
    return;
  }
}

void QOForm::DoHelpContents() {
  if (!rt().help_file.empty()) ui::current().show_help(rt().help_file, "");
}

bool QOForm::MB_Local_Run(std::string_view command) {
  const std::string c = vt::upper(vt::alltrim(command));
  QOControl* active = ActiveControl();
  if (c == "QO_HELP") DoHelp();
  else if (c == "QO_CLOSE") KeyEsc();
  else if (c == "QO_CONFIRM") DoEnter();
  else if (c == "QO_EXIT") DoShutDown();
  else if (c == "QO_INDEX") DoHelpContents();
  else if (c == "QO_FIRST") DoFirst();
  else if (c == "QO_PREV") DoPrevious();
  else if (c == "QO_NEXT") DoNext();
  else if (c == "QO_LAST") DoLast();
  else if (c == "QO_DELREC") DoDelete();
  else if (c == "QO_REFRESH") DoRefresh();
  else if (c == "QO_SELECT") DoPrompt();
  else if (c == "QO_COPY") {
    if (active) active->GetSelected();
  } else if (c == "QO_CUT") {
    if (active) active->CutSelected();
  } else if (c == "QO_PASTE") {
    if (active) active->PutSelected();
  } else if (c == "QO_DELETE") {
    if (active) active->DelSelected();
  } else if (c == "QO_SELECTALL") {
    if (active) active->SelectAll();
  } else if (c == "QO_STATUSBAR") {
    auto tb = qotb_create();
    if (tb->visible()) tb->HideSB();
    else tb->ShowSB();
  } else if (c == "QO_TOOLBAR") {
  } else {
    return false;
  }
  return true;
}

// ---- QoDummyForm -------------------------------------------------------------------------------------

QoDummyForm::QoDummyForm() : QOForm("QoDummyForm") {
  Width = kSize;
  Height = kSize;
}

void QoDummyForm::Init(std::string_view procedure, std::string_view program) {
  qocall = std::string(procedure);
  qocallsource = std::string(program);
  Init();
}

void QoDummyForm::Init() {
  QOForm::Init();
  if (host()) host()->move(kTop, kLeft);
}

void QoDummyForm::window_activated() {
  if (released()) return;
  forms_state().active_form = this;
  GotFocus();
}

void QoDummyForm::GotFocus() {
  if (released()) return;
  if (qocallcount > 0) {
    if (vt::alltrim(qocall).empty() || vt::alltrim(qocallsource).empty()) {
      if (host()) host()->wait_window("GError: QoCall or QoCallSource empty - could not start", false);
      ReleaseAll();
      return;
    }
    --qocallcount;
    // The procedure is looked up by name ("<program>.<procedure>", else
    // "<procedure>"); it is never evaluated as code.
    const std::string qualified = vt::alltrim(qocallsource) + "." + vt::alltrim(qocall);
    Args args;
    auto r = handlers().has(qualified) ? handlers().call(qualified, args) : handlers().call(vt::alltrim(qocall), args);
    if (!r.ok()) {
      report(r.error());
      ReleaseAll();
    }
    return;
  }
  ReleaseAll();
}

void QoDummyForm::ReleaseAll() {
  if (released()) return;
  // The base release without its main-program test: this form always ends
  // the loop it was started for.
  const std::string main = rt().qo_curr_main;
  rt().qo_curr_main.clear();
  QOForm::ReleaseAll();
  rt().qo_curr_main = main;
  if (host()) host()->end_event_loop();
  forms_state().menu.set_default();
}

}  // namespace vt::forms

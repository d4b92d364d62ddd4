/*
 * Runs the main menu: the definition table is read into records, these are turned recursively into
 * tree nodes, and a chosen option comes back from the tree to the form, which starts the program.
 * Keys travel from the form to the tree, and Esc returns from there as a request to close. Closing
 * asks the other open forms first and releases the menu only if none refuses. The module procedure
 * owns the form on its stack, so the form's life spans the event loop.
 */
#include "vt/menu/vmenu.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "vt/context.h"
#include "vt/forms/frmtoolbar.h"
#include "vt/forms/programs.h"
#include "vt/forms/runtime.h"
#include "vt/forms/windows.h"
#include "vt/latin1.h"
#include "vt/lifecycle.h"
#include "vt/localtable/table.h"
#include "vt/log.h"
#include "vt/menu/fxutil.h"
#include "vt/messages/errtrap.h"
#include "vt/messages/messages.h"
#include "vt/messages/statusline.h"
#include "vt/registry.h"

namespace vt::menu {

namespace {

// Common form for comparing names: table fields may carry trailing blanks and any case, so "
// wsales " and "WSALES" are equal.
std::string norm(std::string_view s) { return vt::upper(vt::alltrim(s)); }

bool ends_with_dbm(const std::string& f) {
  return f.size() > 4 && vt::upper(std::string_view(f).substr(f.size() - 4)) == ".DBM";
}

// The localized title of the menu manager's own submenu.
std::string main_title() {
  // Other languages yield an empty title, and AddItem1 then keeps the one stored in the table.
  const std::string l = vt::lower(vt::alltrim(rt().qo_msgl));
  if (l == "spa" || l == "por") return "Menu Principal";
  if (l == "ita") return "Menu principale";
  return {};
}

}  // namespace

// ---- The table ---------------------------------------------------------------------

Result<std::vector<MenuRecord>> read_menu_table(const std::string& file) {
  std::vector<std::string> tries;
  if (ends_with_dbm(file)) tries.push_back(file);
  else tries = {file + ".DBM", file + ".dbm"};
  std::string path;
  std::error_code ec;
  // Tried in order, so for "main" the file "main.DBM" wins over "main.dbm". The error_code
  // overload keeps an inaccessible path from throwing; it merely counts as not found.
  for (const std::string& t : tries)
    if (std::filesystem::is_regular_file(t, ec)) {
      path = t;
      break;
    }
  if (path.empty()) return Error{1, "No se encuentra la tabla de men\xFA " + tries.front() + "."};
  // A data session of the menu's own: the program's tables are not touched.
  lt::Session s(lt::StorageKind::Memory);
  s.set_hide_deleted(true);
  auto c = s.open_dbf(path, "qomenu", lt::OpenMode::ReadOnly);
  if (!c.ok()) return Error{2, "La tabla de men\xFA " + path + " no se puede leer: " + c.error().message};
  const char* names[] = {"qo_gr_name", "qo_gr_type", "qo_title", "qo_gr_mmbr"};
  int idx[4];
  // Field positions are looked up once, before the scan, so that a missing field is reported even
  // for an empty table.
  for (int i = 0; i < 4; ++i) {
    idx[i] = c.value()->field_index(names[i]);
    if (idx[i] < 0) return Error{3, "La tabla de men\xFA " + path + " no tiene el campo " + vt::upper(names[i]) + "."};
  }
  std::vector<MenuRecord> out;
  // A value that is not text is read as an empty string instead of failing the record.
  auto text = [](const Value& v) { return v.is_text() ? v.text() : std::string(); };
  auto n = c.value()->scan([&](const lt::RecordView& r) {
    MenuRecord m;
    m.qo_gr_name = text((*r.values)[static_cast<std::size_t>(idx[0])]);
    m.qo_gr_type = text((*r.values)[static_cast<std::size_t>(idx[1])]);
    m.qo_title = text((*r.values)[static_cast<std::size_t>(idx[2])]);
    m.qo_gr_mmbr = text((*r.values)[static_cast<std::size_t>(idx[3])]);
    out.push_back(std::move(m));
    return true;
  });
  // A failure halfway through discards the records read so far; a partial menu is not returned.
  if (!n.ok()) return Error{2, "La tabla de men\xFA " + path + " no se puede leer: " + n.error().message};
  return out;
}

MenuImages images_for(std::string_view member) {
  const std::string m = norm(member);
  if (!m.empty()) {
    // The first letter decides before the full names are looked at: "msales" gives 6 closed and 5
    // expanded, "WSALES" gives 3 for both. "QO_INTEW" matches no letter here and reaches its own
    // test below.
    switch (m[0]) {
      case 'M': return {6, 5};
      case 'W': return {3, 3};
      case 'T': return {0, 0};
      case 'R': return {1, 1};
      case 'P': return {2, 2};
      case 'H': return {4, 4};
      default: break;
    }
  }
  if (m == "QO_EXPOW") return {8, 8};
  if (m == "QO_INTEW") return {7, 7};
  return {8, 8};
}

// ---- The control --------------------------------------------------------------------

QOTViewControl::QOTViewControl(std::string name) : QOControl(std::move(name)) {}

// ---- The form -------------------------------------------------------------------------

QOMainForm::QOMainForm(std::string main_program, std::string menu_file)
    : QOForm("QOMainForm", main_program), main_program_(std::move(main_program)), menu_file_(std::move(menu_file)) {
  Caption = rt().qo_mnu_tit;
  Width = kWidth;
  Height = kHeight;
  keypreview = true;
  qotviewobject = &add<QOTViewControl>("qotviewobject");
  qotviewobject->model().move(0, 0);
  qotviewobject->model().resize(Width, Height);
  // These handlers capture the form, and the tree is held by a shared pointer that others can
  // copy.
  tree().OptionSelected = [this](const std::string& v) { OptionSelected(v); };
  tree().KeyPressed = [this](int code) { KeyPressed(code); };
}

// The tree may outlive the form through such a copy, so the handlers that point to the form are
// removed first.
QOMainForm::~QOMainForm() {
  tree().OptionSelected = nullptr;
  tree().KeyPressed = nullptr;
}

void QOMainForm::Load() {
  forms::forms_state().echo = false;
  forms::forms_state().escape = false;
  rt().set.safety = false;
  // Only a date order the run time knows; any other word leaves it alone.
  if (auto f = date_format_from_name(vt::alltrim(rt().qo_global_date))) rt().set.date_format = *f;
}

void QOMainForm::Init() {
  Load();
  QOForm::Init();
  if (host()) host()->move(kTop, kLeft);
  auto table = read_menu_table(menu_file_);
  if (!table.ok()) {
    qo_errmw(Value(table.error().message));
    // Calls the base version on purpose: this class's own ReleaseAll would go through QODestroyAll
    // and start the shutdown. qo_vmenu notices the released form and returns 1.
    QOForm::ReleaseAll();
    return;
  }
  // The nodes go in before the tree's Load, so adding them triggers no redraw, and Load can then
  // pick the first option as the current one.
  AddItem1("_MAIN", table.value(), 1);
  if (!problems_.empty()) {
    std::string text = "La tabla de men\xFA tiene entradas que no se pueden mostrar:";
    for (const std::string& p : problems_) text += "\r\n" + p;
    qo_errmw(Value(text));
  }
  QOTViewc& t = tree();
  t.Top = 0;
  t.Left = 0;
  t.Width = Width;
  t.Height = Height;
  t.ForeColor = {0, 0, 0};
  t.HeightTitle = 25;
  t.HeightOption = 25;
  t.YMargin = 5;
  t.XMargin = 10;
  t.OffsetFirstOption = 10;
  t.OffsetOption = 30;
  t.TextDisplacement = 20;
  t.SetFont("Arial", 12);
  t.Load();
  forms::forms_state().menu.set_on(false);
  std::error_code ec;
  // Looked up relative to the working directory at this moment; if the file is absent, DoHelp does
  // nothing.
  if (std::filesystem::is_regular_file("APPHLP.HLP", ec)) help_file_ = "APPHLP.HLP";
}

// Adds the entries of one group and calls itself for each entry that has entries of its own. A
// "_MAIN" record with member "ROOT" only sets the title and the first level; the entries of "ROOT"
// then sit at the top of the tree, and those of a submenu "SALES" in it go under the node "SALES".
void QOMainForm::AddItem1(const std::string& parent, const std::vector<MenuRecord>& table, int level) {
  const std::string want = norm(parent);
  // Pushed here and popped at the end, so path_ holds exactly the groups now being built, which is
  // what the cycle check relies on.
  path_.push_back(want);
  for (const MenuRecord& r : table) {
    if (norm(r.qo_gr_name) != want) continue;
    const bool is_menu = norm(r.qo_gr_type) == "MN";
    std::string title = r.qo_title;
    if (is_menu && vt::alltrim(title) == "MENU MANAGER") {
      const std::string t = main_title();
      if (!t.empty()) title = t;
    }
    const std::string member = vt::alltrim(r.qo_gr_mmbr);
    const MenuImages img = images_for(member);
    // A group that holds itself, or a chain of groups that comes back to one
    // being built, would never end: the entry is left out and reported.
    if (!member.empty() && std::find(path_.begin(), path_.end(), norm(member)) != path_.end()) {
      problems_.push_back("el men\xFA " + member + " se contiene a s\xED mismo");
      continue;
    }
    if (norm(r.qo_gr_name) == "_MAIN") {
      tree().SetTitle(vt::alltrim(title));
      first_level_ = member;
    } else {
      // The first-level group has no node of its own, so its entries get an empty parent, which
      // means the top.
      const std::string parent_key = norm(r.qo_gr_name) == norm(first_level_) ? "" : vt::alltrim(r.qo_gr_name);
      if (is_menu && tree().has_node(member)) {
        // A submenu is one node, built once with its options.
        log::warn("main menu: the submenu " + log::quote(member) + " appears more than once; shown once");
        continue;
      }
      // For a program WCUST offered three times the keys are "WCUST", "WCUST#2" and "WCUST#3",
      // while the value stays "WCUST" for all of them.
      std::string key = member;
      // The same program may be offered in several submenus: each entry gets
      // a key of its own and runs the same member.
      for (int n = 2; !is_menu && tree().has_node(key); ++n) key = member + "#" + std::to_string(n);
      // The empty member is tested first and never reaches AddNode. A refused entry is noted and
      // its own entries are not visited.
      if (member.empty() ||
          !tree().AddNode(key, vt::alltrim(title), img.image, img.expanded, is_menu ? -1 : 0, parent_key, member)) {
        problems_.push_back(vt::alltrim(title) + " (" + member + ")");
        continue;
      }
    }
    const bool has_entries = std::any_of(table.begin(), table.end(),
                                         [&](const MenuRecord& x) { return norm(x.qo_gr_name) == norm(member); });
    // Comes after the entry's own node was added, since AddNode accepts only a parent that already
    // exists.
    if (has_entries) AddItem1(member, table, level + 1);
  }
  path_.pop_back();
}

void QOMainForm::Activate() {
  auto v = rt().get_var("qo_dsid");
  // Only a number of zero or more is replaced by -1, before the base class activates; a missing or
  // negative value is left alone.
  if (v && v->is_number() && v->number() >= 0) (void)rt().set_var("qo_dsid", Value(-1.0));
  QOForm::Activate();
}

void QOMainForm::window_activated() {
  // An activation may still arrive for a form that has been released; it must not become the
  // active form again.
  if (released()) return;
  forms::forms_state().active_form = this;
  // The menu form draws no menu of its own: none of the generated forms'
  // menu steps run, so a developer menu on the bar stays.
  if (qo_init_activate) Activate();
  GotFocus();
}

void QOMainForm::GotFocus() {
  // With the developer menu present the bar stays visible.
  if (UseInterpreter() == 0) forms::forms_state().menu.set_on(false);
  if (auto tb = qotb()) tb->HideSB();
  if (auto tb = std::dynamic_pointer_cast<forms::QOFrmToolBar>(forms::forms_state().qo_frmtbar)) tb->Hide();
}

bool QOMainForm::KeyPress(const forms::KeyEvent& ev) {
  qo_frmreadkey = ev.code;
  // Only keys without modifiers steer the tree; for example, Ctrl with an arrow goes on to the
  // base form. Enter makes the tree choose its current option, and Esc comes back through
  // KeyPressed to close the menu.
  if (ev.mods == 0) {
    switch (ev.code) {
      case forms::key::Up: tree().ArrowUp(); return true;
      case forms::key::Down: tree().ArrowDown(); return true;
      case forms::key::Right: tree().ArrowRight(); return true;
      case forms::key::Left: tree().ArrowLeft(); return true;
      case forms::key::Enter:
      case forms::key::Esc: tree().KeyPress(ev.code); return true;
      default: break;
    }
  }
  return QOForm::KeyPress(ev);
}

void QOMainForm::OptionSelected(const std::string& value) {
  (void)forms::run_program(value);
  // Compared exactly, including case. After either of these two programs returns, the menu closes
  // as if the user had asked for it.
  if (value == "QO_UPGRW" || value == "QO_CREAW") ReleaseAll();
}

void QOMainForm::KeyPressed(int code) {
  if (code == forms::key::Esc) ReleaseAll();
}

void QOMainForm::Resize() {
  // The hosted view and the tree's own measures are separate and must be changed together; Refresh
  // then tells the host to draw.
  qotviewobject->view().resize(Width, Height);
  tree().Width = Width;
  tree().Height = Height;
  tree().Refresh();
}

void QOMainForm::Paint() { tree().Refresh(); }

void QOMainForm::Destroy() { QOForm::Destroy(); }

void QOMainForm::ReleaseAll() {
  if (released()) return;
  // Passes itself as the exception, so it is not asked to close while it is already doing so. On a
  // refusal it stays open.
  if (!QODestroyAll(this)) return;
  QOForm::ReleaseAll();
}

void QOMainForm::DoHelp() {
  if (!help_file_.empty()) ui::current().show_help(help_file_, "");
}

// ---- Module procedures ------------------------------------------------------------------

int UseInterpreter() {
  auto v = rt().get_var("qogointerpreter");
  if (v && v->is_logical() && v->logical()) return 1;
  // The pad's position on the bar, trying 1, 2, ... until there is none.
  const auto& pads = forms::forms_state().menu.pads();
  // Positions count from 1, leaving 0 to mean absent: with the pad third on the bar the result is
  // 3.
  for (std::size_t i = 0; i < pads.size(); ++i)
    if (pads[i].name == kDeveloperPad) return static_cast<int>(i + 1);
  return 0;
}

bool QODestroyAll(forms::QOForm* except) {
  static bool running = false;
  // Closing forms processes events, which can bring a second shutdown request while this one runs.
  // The guard is created only after this test, so the refused call does not clear the flag of the
  // outer one.
  if (running) return false;
  struct Guard {
    ~Guard() { running = false; }
  } guard;
  running = true;
  forms::FormsState& st = forms::forms_state();
  forms::FormWindows* w = forms::form_windows();
  // With the developer menu, the forms are not asked and no exit is scheduled. The default menu is
  // restored first and the developer pad is then put back on it.
  if (UseInterpreter() != 0) {
    remove_shutdown_hook("QODestroyAll");
    if (w) w->clear_events();
    st.menu.set_default();
    qofxutil("windows");
    return true;
  }
  // Every form is asked through its close request: a form with unsaved
  // changes asks, and may refuse.  The list may change while forms close;
  // each one is checked again before it is asked.
  const std::vector<forms::QOForm*> snapshot = forms::open_forms();
  for (forms::QOForm* f : snapshot) {
    // The pointer may refer to a form destroyed since the snapshot, so is_alive must come before
    // any call on it.
    if (f == except || !forms::is_alive(f) || f->released()) continue;
    if (vt::icontains(f->name(), "Qotoolbar") || vt::icontains(f->class_name(), "Qofrmtoolbar")) continue;
    // The first refusal ends the round; forms that closed before it stay closed, while the hook,
    // the menu and the event loop are untouched.
    if (!f->close_request()) return false;
    ui::current().process_events();
  }
  remove_shutdown_hook("QODestroyAll");
  st.menu.set_default();
  if (w) {
    w->clear_events();
    w->schedule_exit();
  }
  // Empties the stack of saved key bindings; the loop has no other work to do.
  while (st.keys.pop()) {}
  remove_error_trap();
  return true;
}

int qo_vmenu(std::string_view main_program, std::string_view menu_file) {
  (void)rt().set_var("mainmenu", Value(false));
  (void)rt().set_var("qogointerpreter", Value(false));
  lt::session().close_all();
  forms::FormWindows* w = forms::form_windows();
  if (!w) {
    qo_errmw(Value("No hay interfaz de ventanas para mostrar el men\xFA."));
    return 1;
  }
  int status = 0;
  {
    // The form lives on this stack, so the reference put in mainmenu below owns nothing and is
    // reset to false before the block ends. Because host is declared later, it is let go before
    // the form is destroyed.
    QOMainForm form{std::string(main_program), std::string(menu_file)};
    auto host = w->make_host(form);
    // Init releases the form when the table cannot be read; such a form is not shown and the
    // result is 1.
    if (form.released()) {
      status = 1;
    } else {
      (void)rt().set_var("mainmenu", Value(ObjectRef(ObjectRef(), &form)));
      host->show();
      // Showing the form may already have led to its release, in which case the loop is not
      // entered.
      if (!form.released()) w->read_events();
    }
    (void)rt().set_var("mainmenu", Value(false));
  }
  forms::collect_released_forms();
  return status;
}

void register_menu_handlers() {
  // Called by name there is no form to leave out, so the main menu is asked to close like the
  // others.
  handlers().add("QODestroyAll", [](Args&) { return Value(QODestroyAll()); });
  handlers().add("qofxutil", [](Args& a) {
    // A missing or non-text argument becomes an empty kind, which builds the menu without the DDE
    // bar.
    qofxutil(!a.empty() && a[0].is_text() ? a[0].text() : std::string());
    return Value();
  });
}

}  // namespace vt::menu

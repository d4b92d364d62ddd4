#include "vt/forms/menubar.h"

#include <algorithm>
#include <cstdlib>

#include "vt/forms/form.h"
#include "vt/forms/runtime.h"
#include "vt/latin1.h"

namespace vt::forms {

namespace {

SystemMenu& sysmenu() { return forms_state().menu; }

// The run time's edit bars, run as the form's standard commands.
std::string system_bar_command(std::string_view name) {
  std::string n = vt::upper(vt::alltrim(name));
  if (n == "_MED_CUT") return "QO_CUT";
  if (n == "_MED_COPY") return "QO_COPY";
  if (n == "_MED_PASTE") return "QO_PASTE";
  if (n == "_MED_CLEAR") return "QO_DELETE";
  if (n == "_MED_SLCTA") return "QO_SELECTALL";
  return n;  // a handler of that name, if a program registered one
}

// A function key ("F1".."F12") as the shortcut of a bar.
bool is_function_key(std::string_view shortcut) {
  const std::string s = vt::alltrim(shortcut);
  return !s.empty() && vt::upper(s[0]) == 'F' && s.size() <= 3;
}

int bar_number(const std::string& text) { return std::atoi(vt::alltrim(text).c_str()); }

}  // namespace

// ---- QOMenuOption ------------------------------------------------------------

void QOMenuOption::CreatePad(std::string_view pad_name, std::string_view popup, std::string_view cap, int en,
                             std::string_view key) {
  type = "PAD";
  qointname = std::string(pad_name);
  popupname = std::string(popup);
  caption = std::string(cap);
  enabled = en;
  shortcut = std::string(key);
  checked = 0;
}

void QOMenuOption::CreateBar(std::string_view popup, int bar, std::string_view cap, int en, std::string_view key,
                             std::string_view command, std::string_view submenu) {
  type = "BAR";
  pad = std::string(popup);
  qointname = vt::alltrim(std::to_string(bar));
  caption = std::string(cap);
  enabled = en;
  shortcut = std::string(key);
  exec = std::string(command);
  popupname = std::string(submenu);
  checked = 0;
}

void QOMenuOption::CreateSystemBar(std::string_view popup, std::string_view system_bar, std::string_view cap, int en,
                                   std::string_view key) {
  type = "SYSBAR";
  pad = std::string(popup);
  qointname = std::string(system_bar);
  caption = std::string(cap);
  enabled = en;
  shortcut = std::string(key);
  checked = 0;
}

void QOMenuOption::CreateSeparatorBar(std::string_view popup, int bar) {
  type = "SEPBAR";
  pad = std::string(popup);
  qointname = vt::alltrim(std::to_string(bar));
}

std::string QOMenuOption::prompt() const {
  if (enabled != 0) return caption;
  return "\\" + strip_hot_keys(caption);
}

void QOMenuOption::Render(QOMenuBar& owner) {
  if (visible == 0) return;
  if (type == "PAD") RPad(qointname, popupname, caption, shortcut, checked, enabled);
  else if (type == "BAR") RBar(owner, pad, bar_number(qointname), caption, exec, popupname, shortcut, checked, enabled);
  else if (type == "SYSBAR") RSystemBar(owner, pad, qointname, caption, checked, enabled);
  else if (type == "SEPBAR") RSeparatorBar(pad, bar_number(qointname));
}

void QOMenuOption::RPad(std::string_view name, std::string_view popup, std::string_view cap, std::string_view key,
                        int check, int en) {
  (void)cap;
  (void)en;
  SystemMenu& m = sysmenu();
  m.define_pad(name, prompt(), key);
  m.pad_opens(name, popup);
  // The pop-up keeps bars drawn before its pad.
  MenuPopup& p = m.ensure_popup(popup);
  p.color_scheme = 4;
  p.shadow = true;
  p.relative_margin = true;
  p.checked = check == 1;
}

void QOMenuOption::RBar(QOMenuBar& owner, std::string_view popup, int bar, std::string_view cap,
                        std::string_view command, std::string_view submenu, std::string_view key, int check, int en) {
  (void)cap;
  SystemMenu& m = sysmenu();
  // A function key that the form's bindings swallow would never reach the
  // menu: its binding goes.
  if (is_function_key(key)) {
    KeyBindings& keys = forms_state().keys;
    if (keys.is_swallowed(key)) (void)keys.unbind(key);
  }
  MenuBar b;
  b.number = bar;
  b.prompt = prompt();
  b.enabled = en != 0;
  b.checked = check == 1;
  b.shortcut = std::string(key);
  if (!vt::alltrim(submenu).empty()) {
    MenuPopup& sub = m.ensure_popup(submenu);
    sub.color_scheme = 4;
    sub.shadow = true;
    sub.relative_margin = true;
    b.submenu = vt::alltrim(submenu);
  } else {
    b.action = owner.action_for(vt::alltrim(command));
  }
  m.define_bar(popup, std::move(b));
}

void QOMenuOption::RSystemBar(QOMenuBar& owner, std::string_view popup, std::string_view system_bar,
                              std::string_view cap, int check, int en) {
  (void)cap;
  MenuPopup* p = sysmenu().popup(popup);
  int number = 1;
  if (p)
    for (const MenuBar& b : p->bars) number = std::max(number, b.number + 1);
  MenuBar b;
  b.number = number;
  b.prompt = prompt();
  b.enabled = en != 0;
  b.checked = check == 1;
  b.system_name = vt::upper(vt::alltrim(system_bar));
  b.action = owner.action_for(system_bar_command(system_bar));
  sysmenu().define_bar(popup, std::move(b));
}

void QOMenuOption::RSeparatorBar(std::string_view popup, int bar) {
  MenuBar b;
  b.number = bar;
  b.prompt = "\\-";
  b.separator = true;
  b.enabled = false;
  sysmenu().define_bar(popup, std::move(b));
}

// ---- QOMenuBar -----------------------------------------------------------------

QOMenuBar::QOMenuBar(std::string name) : QOControl(std::move(name)), state_(&forms_state()) {
  model().resize(0, 0);
  model().set_enabled(false);
  // Never a place for the focus: searches and Tab pass over it.
  qo_noacc_cond = true;
  qo_tab_count = false;
}

QOMenuBar::~QOMenuBar() { OnFormRelease(); }

bool QOMenuBar::add(std::string_view id, QOMenuOption*& out) {
  out = nullptr;
  const std::string name = vt::alltrim(id);
  if (name.empty() || option(name)) return false;
  options_.push_back(std::make_unique<QOMenuOption>(name));
  out = options_.back().get();
  return true;
}

bool QOMenuBar::AddPad(std::string_view id, std::string_view pad, std::string_view popup, std::string_view caption,
                       int enabled, std::string_view shortcut) {
  QOMenuOption* o;
  if (!add(id, o)) return false;
  o->CreatePad(pad, popup, caption, enabled, shortcut);
  return true;
}

bool QOMenuBar::AddBar(std::string_view id, std::string_view popup, int bar, std::string_view caption, int enabled,
                       std::string_view shortcut, std::string_view command) {
  QOMenuOption* o;
  if (!add(id, o)) return false;
  o->CreateBar(popup, bar, caption, enabled, shortcut, command);
  return true;
}

bool QOMenuBar::AddPopUpBar(std::string_view id, std::string_view popup, int bar, std::string_view caption, int enabled,
                            std::string_view shortcut, std::string_view command, std::string_view submenu) {
  QOMenuOption* o;
  if (!add(id, o)) return false;
  o->CreateBar(popup, bar, caption, enabled, shortcut, command, submenu);
  return true;
}

bool QOMenuBar::AddSystemBar(std::string_view id, std::string_view popup, std::string_view system_bar,
                             std::string_view caption, int enabled, std::string_view shortcut) {
  QOMenuOption* o;
  if (!add(id, o)) return false;
  o->CreateSystemBar(popup, system_bar, caption, enabled, shortcut);
  return true;
}

bool QOMenuBar::AddSeparatorBar(std::string_view id, std::string_view popup, int bar) {
  QOMenuOption* o;
  if (!add(id, o)) return false;
  o->CreateSeparatorBar(popup, bar);
  return true;
}

void QOMenuBar::Render() {
  SystemMenu::Batch batch(state_->menu);
  for (const auto& o : options_) o->Render(*this);
}

void QOMenuBar::Reset() {
  SystemMenu& m = state_->menu;
  // One save per form: activations draw the same menu again and again, and
  // the bar to come back to is the one from before the form.
  if (!pushed_ || m.depth() < pushed_depth_) {
    m.push();
    pushed_ = true;
    pushed_depth_ = m.depth();
  }
  m.clear();
  m.set_on(true);
}

void QOMenuBar::Clear() { sysmenu().clear(); }

Outcome QOMenuBar::Set(std::string_view word) {
  const std::string w = vt::upper(vt::alltrim(word));
  SystemMenu& m = sysmenu();
  if (w == "ON") m.set_on(true);
  else if (w == "OFF") m.set_on(false);
  else if (w == "AUTOMATIC") {
    m.set_automatic(true);
    m.set_on(true);
  } else if (w == "DEFAULT" || w == "TO DEFAULT") m.set_default();
  else if (w == "SAVE" || w == "NOSAVE") {
    // The bar in use is kept as it is either way.
  } else {
    return Error{kErrUnknownHandler, "SET SYSMENU: unknown setting " + vt::alltrim(word)};
  }
  return Outcome::success();
}

void QOMenuBar::clearOptions() { options_.clear(); }

bool QOMenuBar::existsOption(std::string_view name) const {
  const std::string want = vt::upper(name);
  for (const auto& o : options_)
    if (vt::upper(o->name()).compare(0, want.size(), want) == 0) return true;
  return false;
}

QOMenuOption* QOMenuBar::option(std::string_view id) const {
  const std::string n = vt::alltrim(id);
  for (const auto& o : options_)
    if (vt::iequals(o->name(), n)) return o.get();
  return nullptr;
}

void QOMenuBar::RunCommand(const std::string& command) {
  QOForm* f = form();
  if (!f || f->released() || vt::alltrim(command).empty()) return;
  (void)f->RunMenuCommand(command);
}

std::function<void()> QOMenuBar::action_for(std::string command) {
  std::weak_ptr<int> alive = alive_;
  return [this, alive, command = std::move(command)] {
    if (alive.expired()) return;
    RunCommand(command);
  };
}

void QOMenuBar::OnFormRelease() {
  alive_ = std::make_shared<int>(0);  // bars drawn so far do nothing any more
  if (!pushed_) return;
  pushed_ = false;
  SystemMenu& m = state_->menu;
  // Only when nothing was saved over this form's save since.
  if (m.depth() == pushed_depth_) (void)m.pop();
}

}  // namespace vt::forms

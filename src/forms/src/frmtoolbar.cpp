/*
 * Keeps a toolbar's members and visibility in memory and turns clicks into calls to registered
 * handlers. Each instance enrols itself in the shared forms state, through which one toolbar can
 * reach the others. A load starts with AddStart, and additions are accepted only while qo_load is
 * set. Edits to members or visibility end in changed(), which lets a listener redraw.
 */
#include "vt/forms/frmtoolbar.h"

#include <algorithm>

#include "vt/context.h"
#include "vt/forms/runtime.h"
#include "vt/forms/windows.h"
#include "vt/latin1.h"
#include "vt/messages/messages.h"
#include "vt/registry.h"

namespace vt::forms {

QOFrmToolBar::QOFrmToolBar() : Caption(rt().qo_mnu_tit), state_(&forms_state()) { state_->toolbars.push_back(this); }

QOFrmToolBar::~QOFrmToolBar() {
  // Runs while this toolbar is still in the shared list; the erase below then keeps other toolbars
  // from reaching a dead pointer.
  if (on_destroy) on_destroy();
  auto& list = state_->toolbars;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void QOFrmToolBar::changed() {
  if (on_change) on_change();
}

void QOFrmToolBar::Init(std::string_view handler, std::string_view program) {
  qo_tbar_hndlr = std::string(handler);
  qo_tbar_prg = std::string(program);
  if (FormWindows* w = form_windows()) w->attach_toolbar(*this);
  changed();
}

void QOFrmToolBar::AddStart(std::string_view caller) {
  // A new caller empties the toolbar and opens loading. The same caller again, say "MENU" after
  // "MENU ", keeps the members and closes loading, so its repeated Add calls return false.
  if (vt::alltrim(caller) != vt::alltrim(qo_b_prg)) {
    members_.clear();
    qo_load = true;
    qo_b_prg = std::string(caller);
    changed();
  } else {
    qo_load = false;
  }
}

// The result points into members_, so adding or clearing members can invalidate it.
const ToolBarMember* QOFrmToolBar::member(std::string_view name) const {
  const std::string n = vt::alltrim(name);
  for (const ToolBarMember& m : members_)
    if (vt::iequals(m.name, n)) return &m;
  return nullptr;
}

bool QOFrmToolBar::Add(std::string_view name, std::string_view picture, std::string_view tooltip, bool enabled,
                       std::string_view command) {
  if (!qo_load || vt::alltrim(name).empty() || member(name)) return false;
  ToolBarMember m;
  m.name = vt::alltrim(name);
  m.picture = std::string(picture);
  m.tooltip = std::string(tooltip);
  m.enabled = enabled;
  m.command = std::string(command);
  members_.push_back(std::move(m));
  changed();
  return true;
}

bool QOFrmToolBar::AddSeparator(std::string_view name) {
  if (!qo_load || vt::alltrim(name).empty() || member(name)) return false;
  ToolBarMember m;
  m.name = vt::alltrim(name);
  m.kind = ToolBarMember::Kind::Separator;
  members_.push_back(std::move(m));
  changed();
  return true;
}

// Leaves exactly one member, hidden and disabled, named kInvisible, even when the list was empty.
void QOFrmToolBar::RemoveAll() {
  auto keep = std::find_if(members_.begin(), members_.end(),
                           [](const ToolBarMember& m) { return vt::iequals(m.name, kInvisible); });
  ToolBarMember left;
  if (keep != members_.end()) {
    // Copied by value because assign() below overwrites the element that keep refers to.
    left = *keep;
  } else if (!members_.empty()) {
    // A toolbar that never had a hidden member: its first member stays.
    left = members_.front();
    left.name = kInvisible;
  } else {
    left.name = kInvisible;
    left.kind = ToolBarMember::Kind::Separator;
  }
  left.visible = false;
  left.enabled = false;
  members_.assign(1, left);
  changed();
}

void QOFrmToolBar::Disable() {
  Clear();
  Hide();
}

void QOFrmToolBar::EnableButtons() {
  for (ToolBarMember& m : members_)
    if (!vt::iequals(m.name, kInvisible)) m.visible = true;
  changed();
}

void QOFrmToolBar::DisableButtons() {
  for (ToolBarMember& m : members_) m.visible = false;
  changed();
}

void QOFrmToolBar::ClearOtherToolBars() {
  for (QOFrmToolBar* t : state_->toolbars) {
    if (t == this || !t) continue;
    t->Hide();
    return;
  }
}

void QOFrmToolBar::Show() {
  visible_ = true;
  changed();
}

void QOFrmToolBar::Hide() {
  visible_ = false;
  changed();
}

bool QOFrmToolBar::Click(std::string_view name) {
  const ToolBarMember* m = member(name);
  if (!m || m->kind != ToolBarMember::Kind::Button || !m->visible || !m->enabled || !visible_) return false;
  Args args{Value(m->command)};
  const std::string handler = vt::alltrim(qo_tbar_hndlr);
  const std::string program = vt::alltrim(qo_tbar_prg);
  // With program "P" and handler "H", "P.H" is tried first; if it isn't registered, or program is
  // blank, plain "H" is called.
  const std::string qualified = program + "." + handler;
  auto r =
      !program.empty() && handlers().has(qualified) ? handlers().call(qualified, args) : handlers().call(handler, args);
  if (!r.ok()) {
    // A failed handler is reported to the user, and Click returns false just as for a refused
    // click.
    qo_errmw(Value(r.error().message));
    return false;
  }
  return true;
}

}  // namespace vt::forms

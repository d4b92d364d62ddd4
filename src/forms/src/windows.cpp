/*
 * Opens forms through the installed window layer and deletes them after release. A modeless form
 * is stored with its host in the shared forms state, and released pairs are swept before the next
 * opening and from a posted callback. A modal form stays with its caller.
 */
#include "vt/forms/windows.h"

#include <algorithm>

#include "vt/forms/form.h"
#include "vt/forms/runtime.h"
#include "vt/messages/messages.h"

namespace vt::forms {

namespace {

constexpr const char* kNoWindows = "No hay interfaz de ventanas para mostrar el formulario.";

}  // namespace

FormWindows* form_windows() { return forms_state().windows; }

void install_form_windows(FormWindows* windows) { forms_state().windows = windows; }

void collect_released_forms() {
  auto& owned = forms_state().owned;
  // Taken out first: a form's destruction may open or collect others.
  std::vector<FormsState::Owned> gone;
  for (auto it = owned.begin(); it != owned.end();) {
    if (it->form->released()) {
      gone.push_back(std::move(*it));
      it = owned.erase(it);
    } else {
      ++it;
    }
  }
  gone.clear();
}

QOForm* open_form(std::unique_ptr<QOForm> form) {
  FormWindows* w = form_windows();
  if (!w || !form) {
    qo_errmw(Value(kNoWindows));
    return nullptr;
  }
  collect_released_forms();
  QOForm* f = form.get();
  FormsState::Owned o;
  o.form = std::move(form);
  o.host = w->make_host(*f);
  // Kept as a raw pointer because show() may open further forms and reallocate the owned list; the
  // host itself does not move.
  FormHost* host = o.host.get();
  forms_state().owned.push_back(std::move(o));
  if (!f->released()) host->show();
  // Deleted once released: checked again whenever the loop is idle.
  w->post([] { collect_released_forms(); });
  // Showing may already have released and collected the form, so f is looked up before being
  // handed out.
  return is_alive(f) ? f : nullptr;
}

bool run_modal(QOForm& form) {
  FormWindows* w = form_windows();
  if (!w) {
    qo_errmw(Value(kNoWindows));
    return false;
  }
  std::unique_ptr<FormHost> host = w->make_host(form);
  if (!form.released()) host->show_modal();
  // The form is released on return even if it was still open when show_modal() ended.
  if (!form.released()) form.ReleaseAll();
  return true;
}

std::vector<QOForm*> open_forms() {
  std::vector<QOForm*> r;
  for (QOForm* f : forms_state().forms)
    if (!f->released()) r.push_back(f);
  return r;
}

// Compares addresses without dereferencing, so a pointer to a deleted form may be passed.
bool is_alive(const QOForm* form) {
  const auto& list = forms_state().forms;
  return form && std::find(list.begin(), list.end(), form) != list.end();
}

}  // namespace vt::forms

// Scripted windows for the forms core (vt/forms/windows.h): every form gets
// a FakeHost with views, the event loop is a counter, posted work runs when
// the test says (idle()), shortcut menus take scripted answers, and a modal
// form runs the test's script while it is "on the screen".
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_host.h"
#include "vt/forms/frmtoolbar.h"
#include "vt/forms/windows.h"

namespace vt::forms::test {

class FakeWindows;

// A FakeHost that shows itself: showing activates the form's window.
class ShownHost : public FakeHost {
 public:
  ShownHost(QOForm& f, FakeWindows& w) : FakeHost(f), windows(w) {}
  ~ShownHost() override;
  void show() override;
  void show_modal() override;
  FakeWindows& windows;
  bool shown = false, modal = false;
};

class FakeWindows : public FormWindows {
 public:
  FakeWindows() { install_form_windows(this); }
  ~FakeWindows() override { install_form_windows(nullptr); }

  std::unique_ptr<FormHost> make_host(QOForm& form) override {
    auto h = std::make_unique<ShownHost>(form, *this);
    h->bind_views();
    form.Create();
    hosts[&form] = h.get();
    made.push_back(form.name());
    return h;
  }
  void read_events() override {
    ++loops_run;
    if (during_loop) during_loop();
  }
  void clear_events() override { ++loops_cleared; }
  void post(std::function<void()> fn) override { posted.push_back(std::move(fn)); }
  void schedule_exit() override { exit_scheduled = true; }
  int popup_menu(const std::vector<std::string>& entries) override {
    menus.push_back(entries);
    if (menu_answers.empty()) return -1;
    const int a = menu_answers.front();
    menu_answers.pop_front();
    return a;
  }
  void attach_toolbar(QOFrmToolBar& t) override { toolbars.push_back(&t); }

  // Runs the posted work (the loop went idle).
  void idle() {
    while (!posted.empty()) {
      auto fn = std::move(posted.front());
      posted.pop_front();
      fn();
    }
  }
  ShownHost* host_of(const QOForm& f) {
    auto it = hosts.find(&f);
    return it == hosts.end() ? nullptr : it->second;
  }

  std::map<const QOForm*, ShownHost*> hosts;
  std::vector<std::string> made;
  std::deque<std::function<void()>> posted;
  std::vector<std::vector<std::string>> menus;
  std::deque<int> menu_answers;
  std::vector<QOFrmToolBar*> toolbars;
  // What the user does while a modal form is up (its window active).
  std::function<void(QOForm&)> during_modal;
  std::function<void()> during_loop;
  int loops_run = 0, loops_cleared = 0;
  bool exit_scheduled = false;
};

inline ShownHost::~ShownHost() {
  for (const auto& c : form.controls()) c->attach_view(nullptr);
  if (form.host() == this) form.attach_host(nullptr);
  windows.hosts.erase(&form);
}

inline void ShownHost::show() {
  shown = true;
  form.window_activated();
  if (!form.released() && !form.ActiveControl()) form.SetFocus();
}

inline void ShownHost::show_modal() {
  modal = true;
  show();
  if (!form.released() && windows.during_modal) windows.during_modal(form);
}

}  // namespace vt::forms::test

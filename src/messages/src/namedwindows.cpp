/*
 * Keeps the program's named windows and mirrors each change to the current user interface. A map
 * holds the layout, state and lines of a window under its normalised name, and a separate list
 * holds the order of activation, its last entry being the front window. A window must be defined
 * before it can be activated or written to. The whole state hangs on the runtime context and is
 * created at first use.
 */
#include "vt/messages/namedwindows.h"

#include <algorithm>
#include <cmath>

#include "vt/context.h"
#include "vt/latin1.h"

namespace vt {

std::string Windows::key(std::string_view name) { return upper(alltrim(name)); }

// Defining a name again replaces only the layout: lines, visibility and place in the order stay,
// so a visible window is shown again at once.
void Windows::define(const ui::WindowLayout& layout) {
  RtWindow& w = windows_[key(layout.name)];
  w.layout = layout;
  ui::current().window_define(layout);
  if (w.visible) ui::current().window_show(layout.name, true);
}

// With show false the window still becomes the front one, but a hidden window stays hidden and a
// visible one stays visible.
bool Windows::activate(std::string_view name, bool show) {
  const std::string k = key(name);
  auto it = windows_.find(k);
  if (it == windows_.end()) return false;
  it->second.active = true;
  // Removing the old entry first keeps a name in the list once, so release can leave no stale
  // front window.
  order_.erase(std::remove(order_.begin(), order_.end(), k), order_.end());
  order_.push_back(k);
  if (show && !it->second.visible) {
    it->second.visible = true;
    ui::current().window_show(it->second.layout.name, true);
  }
  return true;
}

void Windows::release(std::string_view name) {
  const std::string k = key(name);
  auto it = windows_.find(k);
  if (it == windows_.end()) return;
  // Copied because the erase below destroys the layout, while the name is still needed to close
  // the window at the end.
  const std::string shown_name = it->second.layout.name;
  windows_.erase(it);
  order_.erase(std::remove(order_.begin(), order_.end(), k), order_.end());
  // Windows defined inside it go with it.
  for (auto jt = windows_.begin(); jt != windows_.end();) {
    if (key(jt->second.layout.parent) == k) {
      const std::string child = jt->first;
      // The close has to come before the erase, which destroys the name passed here.
      ui::current().window_close(jt->second.layout.name);
      order_.erase(std::remove(order_.begin(), order_.end(), child), order_.end());
      jt = windows_.erase(jt);
    } else {
      ++jt;
    }
  }
  ui::current().window_close(shown_name);
}

bool Windows::exists(std::string_view name) const { return windows_.count(key(name)) != 0; }

const RtWindow* Windows::find(std::string_view name) const {
  auto it = windows_.find(key(name));
  return it == windows_.end() ? nullptr : &it->second;
}

std::string Windows::front() const {
  if (order_.empty()) return "";
  // at() finds the entry because activate lists only defined windows and release takes a name out
  // of both containers.
  return windows_.at(order_.back()).layout.name;
}

void Windows::write_line(std::string_view name, std::string_view text) {
  auto it = windows_.find(key(name));
  if (it == windows_.end()) return;
  it->second.lines.emplace_back(text);
  // A one-row window only ever shows its last line: keep no more.
  if (it->second.layout.rows <= 1 && it->second.lines.size() > 1)
    it->second.lines.erase(it->second.lines.begin(), it->second.lines.end() - 1);
  ui::current().window_write(it->second.layout.name, text);
}

std::string Windows::output_title() const {
  const std::string f = front();
  if (!f.empty()) {
    const RtWindow* w = find(f);
    if (w && !w->layout.title.empty()) return w->layout.title;
  }
  return main_title;
}

void Windows::open_reorg_window() {
  // A window already open is left alone, with the lines written to it so far.
  if (exists(kReorgWindow)) return;
  ui::WindowLayout s;
  s.name = std::string(kReorgWindow);
  s.rows = 20;
  s.cols = 60;
  s.row = std::max(0.0, main_rows() / 2 - 10);
  s.col = std::max(0.0, main_cols() / 2 - 30);
  define(s);
  activate(kReorgWindow);
}

const std::vector<std::string>* Windows::reorg_output() const {
  const RtWindow* w = find(kReorgWindow);
  // The pointer leads into the window's own entry and is no longer valid once the window is
  // released.
  return w ? &w->lines : nullptr;
}

MessagesState& messages_state() {
  Context& c = rt();
  auto st = std::dynamic_pointer_cast<MessagesState>(c.messages_state);
  if (!st) {
    st = std::make_shared<MessagesState>();
    // The menu title is copied once, when the state is created; a later change of qo_mnu_tit does
    // not reach main_title.
    st->windows.main_title = c.qo_mnu_tit;
    c.messages_state = st;
  }
  return *st;
}

double main_cols() {
  const double sx = rt().qosx > 0 ? rt().qosx : 1;
  // A screen 1024 pixels wide with qosx 8 gives 128 columns; a part of a column is cut off.
  return std::floor(ui::current().screen_width() / sx);
}

double main_rows() {
  const double sy = rt().qosy > 0 ? rt().qosy : 1;
  return std::floor(ui::current().screen_height() / sy);
}

}  // namespace vt

#include "vt/startup/environment.h"

#include <cmath>

#include "vt/context.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/messages/dates.h"
#include "vt/settings.h"
#include "vt/ui.h"

namespace vt {
namespace {

bool one_char(const std::string& key, char& out) {
  auto v = settings().get(key);
  if (!v) return false;
  if (v->size() != 1) {
    log::warn("settings: " + key + " must be one character; ignored");
    return false;
  }
  out = (*v)[0];
  return true;
}

ui::FontMetrics main_font_metrics() {
  const Context& c = rt();
  ui::FontMetrics m = ui::current().font_metrics(c.qo_font, c.qo_sfont, false);
  if (!(m.avg_width > 0)) m.avg_width = 6;
  if (!(m.height > 0)) m.height = 13;
  return m;
}

}  // namespace

void apply_environment_conventions() {
  RuntimeSettings& s = rt().set;
  s.safety = false;
  s.bell = false;
  s.reprocess = 1;
  s.date_format = DateFormat::Dmy;
  s.mark = 0;
  s.confirm = true;
  qo_yrlmt(19, 40);
  s.hours = 24;
  s.point = '.';
  s.separator = ',';
  qo_dsset();
}

void qo_dsset() {
  RuntimeSettings& s = rt().set;
  if (auto v = settings().get("env.date")) {
    if (auto f = date_format_from_name(*v)) s.date_format = *f;
    else log::warn("settings: env.date " + log::quote(*v) + " is not a date order; ignored");
  }
  char c = 0;
  if (one_char("env.mark", c)) s.mark = c;
  if (settings().get("env.century")) s.century_on = settings().get_bool("env.century", s.century_on);
  if (settings().get("env.hours")) {
    const long long h = settings().get_int("env.hours", s.hours);
    if (h == 12 || h == 24) s.hours = static_cast<int>(h);
    else log::warn("settings: env.hours must be 12 or 24; ignored");
  }
  if (one_char("env.point", c)) s.point = c;
  if (one_char("env.separator", c)) s.separator = c;
}

FontChoice font_for_screen_width(int pixels) {
  if (pixels > 1000) return {13, 1.8};
  if (pixels > 700) return {11, 1.8};
  return {8, 2};
}

void choose_main_font() {
  Context& c = rt();
  const FontChoice f = font_for_screen_width(ui::current().screen_width());
  c.qo_sfont = f.size;
  c.qos_blen = f.border_factor;
  ui::current().main_window(c.qo_mnu_tit, c.qo_font, c.qo_sfont);
}

void compute_anchor_points() {
  Context& c = rt();
  const ui::FontMetrics m = main_font_metrics();
  const double cols = std::floor(ui::current().screen_width() / m.avg_width);
  const double rows = std::floor(ui::current().screen_height() / m.height);
  c.qo_ccoorx = c.qo_ecoorx = c.qo_rcoorx = cols / 2 - 15;
  c.qo_ccoory = c.qo_ecoory = c.qo_rcoory = rows / 2 - 3;
}

void compute_character_metrics() {
  const ui::FontMetrics m = main_font_metrics();
  rt().qosx = m.avg_width;
  rt().qosy = m.height;
}

}  // namespace vt

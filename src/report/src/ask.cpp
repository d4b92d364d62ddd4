/*
 * Puts a report's questions on a form, measures and lays out the rows, and stores the answers in
 * run-time variables before the report is drawn. AddAsk and AddAskCombo each add a label and an
 * input; EndAsk then sizes the form from the widest of each, so it has to come after the last of
 * them. The buttons, Esc and closing the window set qotoprint and go through ReleaseAll to
 * Destroy, where the pages are laid out if qotoprint is true. run_report drives that life with
 * windows or without.
 */
#include "vt/report/ask.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "vt/context.h"
#include "vt/fonts/fontconfig.h"
#include "vt/forms/runtime.h"
#include "vt/forms/runtimeutils.h"
#include "vt/forms/windows.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/ui.h"

namespace vt::report {
namespace {

// Pango at 96 dots per inch: pixels as a screen of the run time shows them.
class PangoMetrics : public AskMetrics {
 public:
  PangoMetrics() {
    fonts::load_font_aliases();
    ctx_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(ctx_, 96);
  }
  ~PangoMetrics() override { g_object_unref(ctx_); }
  // Gives the width in average characters, not pixels; callers multiply by avg_char_width to get
  // pixels back. The lock is taken inside width, because mu_ is not recursive and this method
  // calls width twice.
  double text_units(std::string_view text, std::string_view font, double size, bool bold) const override {
    const double avg = avg_char_width(font, size, bold);
    return avg > 0 ? width(text, font, size, bold) / avg : 0;
  }
  // Averages over the 52 letters of the sample: 364 pixels for the whole sample give 7 per
  // character.
  double avg_char_width(std::string_view font, double size, bool bold) const override {
    static const std::string sample = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return width(sample, font, size, bold) / static_cast<double>(sample.size());
  }
  double char_height(std::string_view font, double size, bool bold) const override {
    std::lock_guard<std::mutex> lock(mu_);
    PangoLayout* l = layout(font, size, bold);
    pango_layout_set_text(l, "Xg", 2);
    PangoRectangle r;
    // The rectangle asked for is the logical one, not the ink, so the height is that of a full
    // text line whatever letters are in it.
    pango_layout_get_extents(l, nullptr, &r);
    g_object_unref(l);
    return std::ceil(static_cast<double>(r.height) / PANGO_SCALE);
  }

 private:
  // The caller must hold mu_ and owns the layout returned, to be freed with g_object_unref. A
  // family that cannot be resolved becomes Sans, and a size of 0 or less becomes 8 points.
  PangoLayout* layout(std::string_view font, double size, bool bold) const {
    PangoLayout* l = pango_layout_new(ctx_);
    PangoFontDescription* d = pango_font_description_new();
    const auto family = fonts::resolve_family(font);
    pango_font_description_set_family(d, latin1_to_utf8(family ? *family : std::string("Sans")).c_str());
    // Pango takes sizes in 1/1024 point: 8 points are passed as 8192.
    pango_font_description_set_size(d, static_cast<gint>((size > 0 ? size : 8) * PANGO_SCALE));
    pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(l, d);
    pango_font_description_free(d);
    return l;
  }
  double width(std::string_view text, std::string_view font, double size, bool bold) const {
    std::lock_guard<std::mutex> lock(mu_);
    PangoLayout* l = layout(font, size, bold);
    const std::string u = latin1_to_utf8(text);
    pango_layout_set_text(l, u.data(), static_cast<int>(u.size()));
    PangoRectangle r;
    pango_layout_get_extents(l, nullptr, &r);
    g_object_unref(l);
    return static_cast<double>(r.width) / PANGO_SCALE;
  }
  PangoContext* ctx_;
  // Serialises the use of ctx_ by the measuring methods; mutable because those are const.
  mutable std::mutex mu_;
};

int to_int(double d) { return static_cast<int>(d); }

// A variable that does not exist reads as an empty string, so a question on it starts blank.
Value variable(std::string_view name) {
  auto v = rt().get_var(name);
  return v ? *v : Value(std::string());
}

// An empty name is skipped, and a refused value is logged without telling the caller.
void set_variable(std::string_view name, const Value& v) {
  if (name.empty()) return;
  if (!rt().set_var(name, v)) log::warn("report: the variable " + std::string(name) + " refused the value");
}

}  // namespace

namespace {
std::shared_ptr<AskMetrics>& installed_metrics() {
  static std::shared_ptr<AskMetrics> m;
  return m;
}
}  // namespace

// An installed object wins; otherwise one PangoMetrics is made on first need and shared from then
// on.
std::shared_ptr<AskMetrics> default_ask_metrics() {
  if (auto m = installed_metrics()) return m;
  static std::shared_ptr<AskMetrics> pango = std::make_shared<PangoMetrics>();
  return pango;
}

// Null brings the Pango metrics back. A report takes its metrics when constructed, so existing
// reports keep the ones they have.
void set_default_ask_metrics(std::shared_ptr<AskMetrics> metrics) { installed_metrics() = std::move(metrics); }

// Reads alternating texts and values, with a semicolon or a blank ending either. "Yes;1;No;0"
// gives the texts Yes, No and the values 1, 0. A blank inside a text therefore splits it, and two
// separators in a row produce an empty entry.
void ParseRange(std::string_view range, std::vector<std::string>& texts, std::vector<std::string>& values) {
  texts.clear();
  values.clear();
  bool in_value = false;
  std::string cur;
  for (char c : range) {
    if (c == ';' || c == ' ') {
      (in_value ? values : texts).push_back(cur);
      cur.clear();
      in_value = !in_value;
      continue;
    }
    cur += c;
  }
  // Completes the last pair, so both vectors end with the same length, which the list's Init
  // relies on when it indexes values by texts. "Yes;1;No" gives No an empty value.
  if (in_value) {
    values.push_back(cur);
  } else if (!cur.empty()) {
    texts.push_back(cur);
    values.emplace_back();
  }
}

// "@! XXX" splits into the function "@!" and the mask "XXX". With "@" and no blank all of it is
// function; without "@" all of it is mask.
void SplitPic(std::string_view picture, std::string& mask, std::string& function) {
  mask.clear();
  function.clear();
  if (!picture.empty() && picture.front() == '@') {
    const std::size_t blank = picture.find(' ');
    if (blank == std::string_view::npos) {
      function = std::string(picture);
    } else {
      function = std::string(picture.substr(0, blank));
      mask = std::string(picture.substr(blank + 1));
    }
    return;
  }
  mask = std::string(picture);
}

// ---- Label --------------------------------------------------------------------------

void CQOAskLabel::Init(std::string_view text, int top, const AskMetrics& m) {
  // The caption has to be set before the resize, because GetWidth measures the caption held by the
  // view. The height only grows, to fit the font.
  view().set_caption(text);
  view().move(top, view().left());
  view().resize(GetWidth(m), std::max(view().height(), to_int(std::ceil(m.char_height(FontName, FontSize, FontBold)))));
}

int CQOAskLabel::GetWidth(const AskMetrics& m) const {
  return to_int(m.text_units(view().caption(), FontName, FontSize, FontBold) *
                m.avg_char_width(FontName, FontSize, FontBold));
}

// ---- Text box ------------------------------------------------------------------------

CQOAskTextBox::CQOAskTextBox(std::string name, Value initial) : CQOTextBox(std::move(name), std::move(initial)) {}

void CQOAskTextBox::Init(int top, std::string_view variable_name, std::string_view picture, const AskMetrics& m) {
  std::string mask, function;
  SplitPic(picture, mask, function);
  qocontrolsource = std::string(variable_name);
  InputMask = mask;
  // A picture without a mask leaves the length at 0, which also turns off the automatic move in
  // InteractiveChange.
  qolength = static_cast<int>(mask.size());
  // Drops the leading "@", which SplitPic leaves on the function.
  if (!function.empty()) Format = function.substr(1);
  view().set_value(variable(variable_name));
  view().move(top, view().left());
  view().resize(GetWidth(mask.empty() ? std::string_view("X") : std::string_view(mask), m), view().height());
}

// Room for the longer of qolength and the mask, each character as wide as a "D", plus 10 pixels.
// With a "D" of 9 pixels and a mask of 5 characters the box is 55 wide.
int CQOAskTextBox::GetWidth(std::string_view mask, const AskMetrics& m) const {
  const double d = m.text_units("D", FontName, FontSize, FontBold);
  const int chars = std::max(qolength, static_cast<int>(mask.size()));
  return to_int(d * chars * m.avg_char_width(FontName, FontSize, FontBold) + 10);
}

// Stores the box's value in its variable. It runs on leaving the box and again from OkClick, so it
// must stay harmless when repeated.
void CQOAskTextBox::WriteBack() {
  Value v = view().value();
  // The picture's "!" function: the answer in capitals.
  if (Format.find('!') != std::string::npos && v.is_text() && upper(v.text()) != v.text()) {
    v = Value(upper(v.text()));
    view().set_value(v);
  }
  set_variable(qocontrolsource, v);
}

bool CQOAskTextBox::LeaveFocus() {
  const bool ok = CQOTextBox::LeaveFocus();
  // An answer the base class refuses to let go of does not reach the variable.
  if (ok) WriteBack();
  return ok;
}

void CQOAskTextBox::InteractiveChange() {
  CQOTextBox::InteractiveChange();
  if (!auto_leave || qolength <= 0 || !form()) return;
  const Value v = view().value();
  // Trailing blanks do not count as typed, so padding cannot make the box look full.
  if (!v.is_text() || static_cast<int>(rtrim(v.text()).size()) < qolength) return;
  // Typed full: on to the next control.
  if (forms::QOControl* next = form()->NextTabStop(this, true); next && next != this) form()->SetFocusTo(*next);
}

// ---- List ----------------------------------------------------------------------------

void CQOAskComboBox::Init(int top, std::string_view variable_name, std::string_view range, const AskMetrics& m) {
  std::vector<std::string> values;
  ParseRange(range, texts, values);
  Style = 2;
  // Each entry keeps the value as its data and the text as what is shown; both vectors have the
  // same length here.
  for (std::size_t k = 0; k < texts.size(); ++k) AddData(Value(values[k]), Value(texts[k]));
  qocontrolsource = std::string(variable_name);
  view().move(top, view().left());
  view().resize(GetWidth(m), view().height());
  // Comes last because it needs the entries and the variable's name already in place.
  SelectVariable();
}

// Sized like the text box, from the longest text in "D" widths, then 68 pixels more: 4 characters
// of 9 pixels give 36 + 48 + 20 = 104.
int CQOAskComboBox::GetWidth(const AskMetrics& m) const {
  std::size_t longest = 0;
  for (const auto& t : texts) longest = std::max(longest, t.size());
  const double d = m.text_units("D", FontName, FontSize, FontBold);
  return to_int(d * static_cast<double>(longest) * m.avg_char_width(FontName, FontSize, FontBold) + 8 + 40) + 20;
}

// Selects the entry whose data equals the variable, both compared as text without trailing blanks,
// so a numeric variable can match too. Entries count from 1; with duplicates the last one wins,
// and without a match index 0 is set.
void CQOAskComboBox::SelectVariable() {
  const Value v = variable(qocontrolsource);
  const std::string want = rtrim(v.is_text() ? v.text() : forms::AnyToString(v));
  int found = 0;
  for (int k = 1; k < static_cast<int>(qo_data.size()); ++k) {
    const Value& d = qo_data[static_cast<std::size_t>(k)];
    if (rtrim(d.is_text() ? d.text() : forms::AnyToString(d)) == want) found = k;
  }
  SetListIndex(found);
}

// The variable receives text whatever type it held before, and an empty string when no entry is
// selected.
void CQOAskComboBox::WriteBack() {
  const int k = ListIndex();
  const Value chosen = k > 0 && k < static_cast<int>(qo_data.size()) ? qo_data[static_cast<std::size_t>(k)] : Value("");
  set_variable(qocontrolsource, Value(chosen.is_text() ? chosen.text() : forms::AnyToString(chosen)));
}

bool CQOAskComboBox::GotFocus() {
  // Reads the variable again, so a change made since the list was filled shows on entry.
  SelectVariable();
  return CQoComboBox::GotFocus();
}

bool CQOAskComboBox::LeaveFocus() {
  const bool ok = CQoComboBox::LeaveFocus();
  if (ok) WriteBack();
  return ok;
}

// ---- The report --------------------------------------------------------------------------

CQOReport::CQOReport(std::string name, std::string program)
    : QOForm(std::move(name), std::move(program)),
      qo_rct(add<forms::CQORect>("qo_rct")),
      qo_ok(add<forms::CQOCommandButton>("qo_ok", "Ok")),
      qo_cancel(add<forms::CQOCommandButton>("qo_cancel", "Cancel")),
      metrics_(default_ask_metrics()) {
  // The three controls added in the initialiser list take positions 1 to 3 of the form. EndAsk's
  // index arithmetic depends on that, so another fixed control here would shift every question.
  qo_rct.model().move(5, 5);
  for (forms::CQOCommandButton* b : {&qo_ok, &qo_cancel}) {
    b->FontName = "MS Sans Serif";
    b->FontSize = 8;
    b->model().resize(89, 23);
  }
  qo_ok.on_click = [this] { OkClick(); };
  qo_cancel.on_click = [this] { CancelClick(); };
  qo_init_activate = true;
}

void CQOReport::Init(bool confirm) {
  qo_confirm = confirm;
  QOForm::Init();
  // Off the screen until laid out.
  if (host()) host()->move(-1000, -1000);
}

void CQOReport::Activate() {
  // Copied before the base call, so a change of the flag there cannot hide the first activation.
  const bool first = qo_init_activate;
  QOForm::Activate();
  if (first) Ask();
}

// With no questions put, the report is marked for printing and released at once, which draws it
// through Destroy.
void CQOReport::Ask() {
  qotoprint = true;
  ReleaseAll();
}

// Row n sits 20 pixels times n from the top. The label must be added directly before its input,
// since EndAsk finds them as neighbours. The counter is shared with AddAskCombo, so names run
// qo_l1, qo_tb1, qo_l2, qo_cb2.
void CQOReport::AddAsk(std::string_view text, std::string_view variable_name, std::string_view picture) {
  ++qolastask;
  const int n = qolastask;
  auto& label = add<CQOAskLabel>("qo_l" + std::to_string(n));
  label.Init(text, n * 20, *metrics_);
  label.view().set_visible(true);
  auto& box = add<CQOAskTextBox>("qo_tb" + std::to_string(n), variable(variable_name));
  box.auto_leave = qo_confirm;
  box.Init(n * 20, variable_name, picture, *metrics_);
  box.view().set_visible(true);
}

void CQOReport::AddAskCombo(std::string_view text, std::string_view variable_name, std::string_view range) {
  ++qolastask;
  const int n = qolastask;
  auto& label = add<CQOAskLabel>("qo_l" + std::to_string(n));
  label.Init(text, n * 20, *metrics_);
  label.view().set_visible(true);
  auto& list = add<CQOAskComboBox>("qo_cb" + std::to_string(n));
  list.Init(n * 20, variable_name, range, *metrics_);
  list.view().set_visible(true);
}

// Question k has its label at position 3 + 2k - 1 and its input at 3 + 2k: 4 and 5 for the first,
// 6 and 7 for the second.
void CQOReport::EndAsk() {
  asked_ = true;
  if (host()) host()->controls_added();
  const int n = qolastask;
  int widest_label = 0, widest_input = 0;
  for (int k = 1; k <= n; ++k) {
    if (auto* l = dynamic_cast<CQOAskLabel*>(at(3 + 2 * k - 1)))
      widest_label = std::max(widest_label, l->GetWidth(*metrics_));
    forms::QOControl* input = at(3 + 2 * k);
    if (auto* t = dynamic_cast<CQOAskTextBox*>(input)) {
      widest_input = std::max(
          widest_input,
          t->GetWidth(t->InputMask.empty() ? std::string_view("X") : std::string_view(t->InputMask), *metrics_));
    } else if (auto* c = dynamic_cast<CQOAskComboBox*>(input)) {
      widest_input = std::max(widest_input, c->GetWidth(*metrics_));
    }
  }
  const int m = widest_label;
  const int ok_w = qo_ok.view().width(), ok_h = qo_ok.view().height(), cancel_w = qo_cancel.view().width();
  const int label_h = n >= 1 && at(4) ? at(4)->view().height() : 0;
  // With labels up to 100 and inputs up to 80 wide, the two 89-pixel buttons decide: max(180, 188)
  // + 40 = 228. Two rows, a label 15 high and a button of 23 make the height 40 + 15 + 23 + 20 =
  // 98.
  Width = std::max(widest_label + widest_input, ok_w + cancel_w + 10) + 40;
  Height = n * 20 + label_h + ok_h + 20;
  for (int k = 1; k <= n; ++k) {
    // Labels are aligned right: each one ends at m + 20, just where its input begins.
    if (forms::QOControl* l = at(3 + 2 * k - 1)) l->view().move(l->view().top(), m - l->view().width() + 20);
    if (forms::QOControl* in = at(3 + 2 * k)) in->view().move(in->view().top(), m + 20);
  }
  const int buttons_top = n * 20 + label_h + 10;
  qo_ok.view().move(buttons_top, Width / 2 - ok_w - 10);
  qo_cancel.view().move(buttons_top, Width / 2 + 10);
  qo_rct.view().resize(Width - 10, Height - 10);
  ui::UserInterface& u = ui::current();
  if (host()) {
    host()->resize(Width, Height);
    host()->move((u.screen_height() - Height) / 2, (u.screen_width() - Width) / 2);
  }
  // Position 5 is the first question's input; a form without questions has nothing there.
  if (count() >= 5) SetFocusTo(*at(5));
}

// Writes all the answers, including the one in a control that has not been left yet. qotoprint
// must be set before ReleaseAll, as Destroy reads it to decide on printing.
void CQOReport::OkClick() {
  for (const auto& c : controls()) {
    if (auto* t = dynamic_cast<CQOAskTextBox*>(c.get())) t->WriteBack();
    else if (auto* l = dynamic_cast<CQOAskComboBox*>(c.get())) l->WriteBack();
  }
  qotoprint = true;
  ReleaseAll();
}

// Stops the printing but does not restore variables: an input already left has stored its answer.
void CQOReport::CancelClick() {
  qotoprint = false;
  ReleaseAll();
}

void CQOReport::QueryUnload() {
  qotoprint = false;
  rt().usercancel = true;
  ReleaseAll();
}

// Closing the window counts as a cancel unless the form is already released, when there is nothing
// more to do.
bool CQOReport::close_request() {
  if (released()) return true;
  QueryUnload();
  return released();
}

bool CQOReport::KeyPress(const forms::KeyEvent& ev) {
  if (ev.code == forms::key::Esc && ev.mods == 0) {
    CancelClick();
    return true;
  }
  return QOForm::KeyPress(ev);
}

// Destroy runs inside this call, so a click on Ok returns after the report has been laid out.
void CQOReport::ReleaseAll() {
  QOForm::ReleaseAll();
  Destroy();
}

void CQOReport::Destroy() {
  // ReleaseAll and run_report can both lead here; the flag, set before any other work, keeps the
  // report from being drawn twice.
  if (destroyed_) return;
  destroyed_ = true;
  QOForm::Destroy();
  if (qotoprint) {
    InitRPT();
    Layout();
  }
  // Set after Layout, so the final value follows qotoprint whatever the drawing did to it.
  rt().usercancel = !qotoprint;
  forms::ReleaseReport();
}

bool run_report(CQOReport& report) {
  rt().usercancel = false;
  if (forms::form_windows()) {
    if (!forms::run_modal(report)) return false;
  } else {
    // No windows (the terminal): the report's life without a host.
    report.Create();
    report.window_activated();
    // Still unreleased at this point means nobody can answer, so the report is cancelled and the
    // result is false.
    if (!report.released()) {
      if (report.asked()) {
        (void)ui::current().message_box(ui::MessageBox::from_type(
            "Este informe hace preguntas y necesita una ventana para hacerlas; no se imprime.", 48, "KEL"));
      }
      report.CancelClick();
    }
  }
  // Covers a report whose run ended without passing through ReleaseAll.
  if (!report.destroyed()) report.Destroy();
  return report.qotoprint;
}

}  // namespace vt::report

/*
 * Gives form controls their shared life of loading, change tracking, focus, keys and clipboard,
 * and the ways particular controls depart from it. LoadOld keeps the view's value as a baseline,
 * and an edit that differs from it marks both the control and its form as changed. On arrival
 * GotFocus has the form validate the controls before this one and may lose the focus again; on
 * departure LeaveFocus may return false to keep it. The controls share the form's qo_lastvld and
 * qo_newlastvld, which say how far validation has come, so focus changes should go through these
 * methods.
 */
#include "vt/forms/control.h"

#include "vt/datetext.h"
#include "vt/forms/calendar.h"
#include "vt/forms/form.h"
#include "vt/forms/runtime.h"
#include "vt/latin1.h"
#include "vt/messages/dates.h"

namespace vt::forms {

namespace {

bool as_bool(const Value& v) {
  if (v.is_logical()) return v.logical();
  if (v.is_number()) return v.number() != 0;
  return !v.is_empty();
}

int as_int(const Value& v) { return static_cast<int>(v.number()); }

Clipboard* clipboard_of(const QOControl& c) {
  QOForm* f = c.form();
  return f && f->host() ? f->host()->clipboard() : nullptr;
}

}  // namespace

// ---- QOControl ---------------------------------------------------------------

QOControl::QOControl(std::string name) : name_(std::move(name)) {}
QOControl::~QOControl() = default;

void QOControl::set_form(QOForm* f, QOContainer* container) {
  form_ = f;
  // Without a container the form itself is the container, so SaveFocus and frame_order go to it.
  container_ = container ? container : f;
}

bool QOControl::CanActivate() { return QOIsActive(*this); }
bool QOControl::IsActive() { return QOIsActive(*this); }
void QOControl::LoadOld() { qo_oldvalue = view().value(); }

void QOControl::LoadObj(int loadtype) {
  (void)loadtype;
  LoadOld();
  if (form_) form_->qo_is_updated = false;
}

bool QOControl::ValidObj() {
  WriteObj("");
  return true;
}

void QOControl::WriteObj(std::string_view mode) { (void)mode; }

void QOControl::UpdObj(std::string_view mode) {
  (void)mode;
  qo_ctrl_modif = false;
  if (form_) form_->qo_is_updated = false;
}

bool QOControl::InitLevel(int level) {
  (void)level;
  return true;
}
void QOControl::ClearLevel() {}
bool QOControl::CheckTables() { return true; }
void QOControl::SetTabOrder() {
  // A control on a page validates the form up to its page frame.
  const int frame = container_ ? container_->frame_order() : 0;
  // GotFocusControl passes this to ValidObj2 as the position to validate up to: a control at 5
  // directly on the form gets 5, while one inside a page frame at 3 gets 3.
  qo_ctrl_frmno = frame > 0 ? frame : qoobjorder;
}
void QOControl::InitControl() {}
Value QOControl::GetValue() { return Value(); }
void QOControl::LoadLocalVar() {}

void QOControl::QOSetFocus() {
  if (form_) IQOSetFocus(*this, *form_);
}

void QOControl::QOGotFocus() {
  if (container_) container_->SaveFocus(TabIndex);
}

void QOControl::QOLostFocus() {}

void QOControl::GetSelected() {
  if (Clipboard* cb = clipboard_of(*this)) cb->set_text(view().selected_text());
}

void QOControl::CutSelected() {
  view().cut();
  InteractiveChange();
}

void QOControl::PutSelected() {
  Clipboard* cb = clipboard_of(*this);
  if (!cb) return;
  view().replace_selection(cb->text());
  InteractiveChange();
}

void QOControl::SelectAll() { view().select_all(); }

void QOControl::DelSelected() {
  view().delete_selection();
  InteractiveChange();
}

void QOControl::Refresh() { view().refresh(); }

void QOControl::Construct() {
  LoadObj(2);
  SetTabOrder();
}

bool QOControl::GotFocus() {
  if (!form_) return false;
  // True means the arrival is over: validation sent the focus elsewhere or the form was released.
  // focus_in then leaves qo_exit_gotfocus as it stands.
  if (GotFocusControl(*this, *form_)) return true;
  QOGotFocus();
  // A focus request made by code is still waiting. Say qo_lastvld is 6, qo_newlastvld is 2 and
  // this control is at 3: ValidObj2 keeps the request because 2 is below 6, and here the mark
  // drops to 2, so controls from 3 on are validated again on the way forward. OnArrival is skipped
  // on this path.
  if (form_->qo_newlastvld > -1) {
    form_->qo_lastvld = form_->qo_newlastvld;
    form_->qo_newlastvld = -1;
    return true;
  }
  OnArrival();
  return false;
}

bool QOControl::LeaveFocus() {
  LoadLocalVar();
  QOLostFocus();
  // Overrides return false to refuse; focus_in then hands the focus back to the control.
  return true;
}

KeyAction QOControl::KeyPress(const KeyEvent& ev) {
  if (form_) form_->qo_ctrreadkey = ev.code;
  // Code and modifiers together: 24 without Ctrl is Down, 3 PgDn, 22 Ins.
  if (ev.is_cut()) {
    CutSelected();
    return KeyAction::Consumed;
  }
  if (ev.is_copy()) {
    GetSelected();
    return KeyAction::Consumed;
  }
  if (ev.is_paste()) {
    PutSelected();  // the toolkit's own paste does not run
    return KeyAction::Consumed;
  }
  if (form_ && form_->qo_ctrlkeyexit > 0 && ev.code == form_->qo_ctrlkeyexit) return KeyAction::Tab;
  if (ev.is_enter()) return KeyAction::Tab;
  return KeyAction::Default;
}

void QOControl::InteractiveChange() { mark_changed_if_differs(view().value()); }

void QOControl::RightClick() {}
void QOControl::Click() {}

int QOControl::ValidContainer(std::string_view kind, int page, int current, int valid_to) {
  (void)kind;
  (void)page;
  (void)current;
  (void)valid_to;
  // ValidObj2 reads 0 as nothing wrong inside and goes on to the next control.
  return 0;
}

bool QOControl::set_property(std::string_view name, const Value& v) {
  const std::string n = vt::lower(vt::alltrim(name));
  if (n == "enabled") view().set_enabled(as_bool(v));
  else if (n == "visible") view().set_visible(as_bool(v));
  else if (n == "readonly") {
    if (!view().has_read_only()) return false;
    view().set_read_only(as_bool(v));
  } else if (n == "value") view().set_value(v);
  else if (n == "caption") view().set_caption(v.is_text() ? v.text() : std::string());
  else if (n == "top") view().move(as_int(v), view().left());
  else if (n == "left") view().move(view().top(), as_int(v));
  else if (n == "width") view().resize(as_int(v), view().height());
  else if (n == "height") view().resize(view().width(), as_int(v));
  else if (n == "qo_noacc_cond") qo_noacc_cond = as_bool(v);
  else if (n == "qo_level") qo_level = as_int(v);
  else if (n == "qo_tab_count") qo_tab_count = as_bool(v);
  else if (n == "qo_field_saved") qo_field_saved = as_bool(v);
  else if (n == "qo_ctrl_modif") qo_ctrl_modif = as_bool(v);
  else if (n == "helpcontextid") HelpContextID = as_int(v);
  else return false;
  return true;
}

void QOControl::mark_changed() {
  // CanExitRec looks for this false to decide whether to ask before leaving the record.
  qo_field_saved = false;
  qo_ctrl_modif = true;
  if (form_) form_->qo_is_updated = true;
}

void QOControl::mark_changed_if_differs(const Value& now) {
  // Typing the old value back does not undo an earlier mark; the flags are left as they are.
  if (!(now == qo_oldvalue)) mark_changed();
}

// ---- Module procedures ---------------------------------------------------------

bool QOIsActive(const QOControl& c) {
  const ControlView& v = c.view();
  if (!v.enabled() || !v.visible()) return false;
  if (v.has_read_only() && v.read_only()) return false;
  if (v.width() == 0) return false;
  return true;
}

void IQOSetFocus(QOControl& control, QOForm& form) {
  if (form.qo_setfocus_allowed) {
    form.SetFocusTo(control);
    form.qo_manual_setfocus = true;
  }
  // One less than the control's own position, so this control is still to be validated when the
  // user moves on. It is set even when a running search forbids the move above.
  form.qo_newlastvld = control.qoobjorder - 1;
}

bool GotFocusControl(QOControl& control, QOForm& form) {
  form.qo_ctrreadkey = 0;
  // The result is -1 when the arrival may go on, -2 when a page frame has moved the focus, and
  // otherwise the TabIndex of a control that failed.
  const int r = form.ValidObj2(form.qo_lastvld, control.qo_ctrl_frmno, control.qoobjorder);
  if (r >= 0) {
    // A control before this one is invalid: the focus goes back to it, or
    // to the nearest control before it that can take the focus.
    form.qo_exit_gotfocus = true;
    form.lockscreen = false;
    if (form.host()) form.host()->screen_updates(true);
    if (!form.SetFocusEnabled(r, 0, -1, true, false)) {
      // Kept as the run time does it: when no control can take the focus,
      // the form is released rather than left without a focused control.
      form.ReleaseAll();
    }
    return true;
  }
  if (r == -2) {
    // A page frame already moved the focus.
    form.qo_exit_gotfocus = true;
    // It went to the control that failed: this one's arrival does not go on
    // (it would save a focus it has not got, and set its level).
    if (form.ActiveControl() != &control) return true;
  }
  return false;
}

// ---- CQOTextBox -----------------------------------------------------------------

CQOTextBox::CQOTextBox(std::string name, Value initial) : QOControl(std::move(name)), bound_kind_(initial.type()) {
  // bound_kind_ was read from initial in the initialiser list, before this move empties it.
  // LeaveFocus and RightClick judge by that kind, the one the box was made with, not by what it
  // shows now.
  model().value_ = std::move(initial);
  model().has_read_only_ = true;
}

void CQOTextBox::InteractiveChange() {
  // Text that reads as no value cannot be compared with qo_oldvalue, so it counts as a change
  // outright.
  if (view().text_unreadable()) mark_changed();
  else mark_changed_if_differs(view().value());
}

bool CQOTextBox::LeaveFocus() {
  const bool dated = bound_kind_ == ValueType::Date || bound_kind_ == ValueType::DateTime;
  if (!dated || !view().text_unreadable()) return QOControl::LeaveFocus();
  // Not a date: the control keeps the focus.
  LoadLocalVar();
  if (QOForm* f = form()) {
    f->lockscreen = false;
    if (f->host()) {
      f->host()->screen_updates(true);
      f->host()->wait_window(bound_kind_ == ValueType::Date ? "Invalid Date" : "Invalid DateTime", true);
    }
  }
  return false;
}

void CQOTextBox::RightClick() {
  QOForm* f = form();
  if (!f || !view().enabled() || qo_noacc_cond || view().read_only()) return;
  DialogService* dialogs = f->host() ? f->host()->dialogs() : nullptr;
  if (!dialogs) return;
  const int top = (f->host() ? f->host()->top() : 0) + view().top();
  const int left = (f->host() ? f->host()->left() : 0) + view().left();
  auto& st = forms_state();
  if (bound_kind_ == ValueType::Date && f->qo_allow_calendar) {
    const Value remembered = view().value();
    InteractiveChange();
    auto cal = std::make_shared<QoCalendar>(top, left, remembered.date());
    // The shared state makes the calendar reachable while the dialog runs; the local pointer keeps
    // it alive after the reset below until this block ends.
    st.qoocalendar = cal;
    dialogs->calendar(*cal);
    const Date chosen = cal->answer().date;
    st.qoocalendar.reset();
    if (chosen != remembered.date()) {
      // Raised just while a picked date is stored and its change processed, so code run from there
      // can tell it from typing.
      qo_calendarvalue = true;
      view().set_value(chosen);
    }
    InteractiveChange();
    qo_calendarvalue = false;
  } else if (bound_kind_ == ValueType::Number && f->qo_allow_calc) {
    const Value remembered = view().value();
    InteractiveChange();
    auto calc = std::make_shared<QOCalculator>(remembered.number());
    st.qoocalculator = calc;
    calc->qocalcobj.showcalc(dialogs);
    const CalculatorAnswer a = calc->answer();
    st.qoocalculator.reset();
    // A cancelled or failed calculation leaves the number as it was, and so does an answer equal
    // to it.
    if (a.valid && a.result != remembered.number()) view().set_value(a.result);
    InteractiveChange();
  }
}

// ---- CQOTextBoxDT ------------------------------------------------------------------

std::string QO_nullMask(std::string_view mask) {
  std::string s(mask);
  // Separators stay, so 99/99/9999 becomes blanks around two slashes, which is what an untouched
  // field shows.
  for (char& ch : s)
    if (ch == '9' || ch == 'X') ch = ' ';
  return s;
}

std::string datetime_mask(int date_size, int time_size) {
  // Sizes 10 and 5 give 99/99/9999 99:99, sizes 0 and 8 give 99:99:99; a size not listed adds
  // nothing.
  std::string d = date_size == 10 ? "99/99/9999" : date_size == 8 ? "99/99/99" : "";
  std::string t = time_size == 8 ? "99:99:99" : time_size == 5 ? "99:99" : time_size == 2 ? "99" : "";
  if (!d.empty() && !t.empty()) return d + " " + t;
  return d + t;
}

DateTime DT_CTOT(std::string_view text, const DateTime& def, int date_size, int time_size) {
  (void)time_size;
  if (vt::alltrim(text).empty()) return def;
  const RuntimeSettings& s = rt().set;
  // substr throws when its start lies past the end, so this test lets short text yield an empty
  // time instead.
  auto from = [&](std::size_t at) { return at < text.size() ? std::string(text.substr(at)) : std::string(); };
  switch (date_size) {
    case 0: return ctot("01/01/0100 " + std::string(text), s);
    // Position 8 is the separator: 12/31/24 10:30 splits into 12/31/24 and 10:30.
    case 8: return ctot(std::string(text.substr(0, 8)) + " " + from(9), s);
    case 10: return ctot(std::string(text.substr(0, 10)) + " " + from(11), s);
    default: return ctot(text, s);
  }
}

CQOTextBoxDT::CQOTextBoxDT(std::string name, int date_size, int time_size)
    : QOControl(std::move(name)), date_size_(date_size), time_size_(time_size) {
  InputMask = datetime_mask(date_size, time_size);
  model().set_value(forms::QO_nullMask(InputMask));
  model().has_read_only_ = true;
}

std::string CQOTextBoxDT::text() const {
  Value v = view().value();
  return v.is_text() ? v.text() : std::string();
}

void CQOTextBoxDT::LoadOld() {
  Value v = view().value();
  // The baseline is kept as a date-time, the form InteractiveChange compares in, so two spellings
  // of the same moment do not count as a change.
  if (v.is_text()) qo_oldvalue = ctot(v.text(), rt().set);
}

void CQOTextBoxDT::InteractiveChange() { mark_changed_if_differs(Value(ctot(text(), rt().set))); }

std::string CQOTextBoxDT::QO_nullMask() const { return forms::QO_nullMask(InputMask); }

DateTime CQOTextBoxDT::GetGlobalValue() { return DT_CTOT(text(), DateTime(), date_size_, time_size_); }

void CQOTextBoxDT::SetValue(const DateTime& t, int date_size, int time_size) {
  view().set_value(qodtttoc(Value(t), Value(date_size), Value(time_size)));
}

bool CQOTextBoxDT::LeaveFocus() {
  LoadLocalVar();
  const std::string t = text();
  const std::string mask = QO_nullMask();
  // Blank means the text is a leading part of the empty mask, which also covers an empty or
  // cut-off text. The field may then be left without a date; anything else must read as a
  // date-time.
  const bool only_mask = mask.substr(0, t.size()) == t;
  if (!only_mask && GetGlobalValue().empty()) {
    // Not a date-time: the control keeps the focus.
    if (QOForm* f = form()) {
      f->lockscreen = false;
      if (f->host()) {
        f->host()->screen_updates(true);
        f->host()->wait_window("Invalid DateTime", true);
      }
    }
    return false;
  }
  QOLostFocus();
  view().refresh();
  return true;
}

// ---- CQOEditBox -------------------------------------------------------------------------

CQOEditBox::CQOEditBox(std::string name) : QOControl(std::move(name)) {
  model().set_value(std::string());
  model().has_read_only_ = true;
}

void CQOEditBox::LoadObj(int loadtype) {
  Value v = view().value();
  // An empty value that is not text becomes an empty text before the base class takes it as the
  // baseline.
  if (!v.is_text() && v.is_empty()) view().set_value(std::string());
  QOControl::LoadObj(loadtype);
}

// No comparison with the old value: an edit that is later undone still counts as a change.
void CQOEditBox::InteractiveChange() { mark_changed(); }

KeyAction CQOEditBox::KeyPress(const KeyEvent& ev) {
  QOForm* f = form();
  if (f) f->qo_ctrreadkey = ev.code;
  if (ev.is_cut()) {
    CutSelected();
    return KeyAction::Consumed;
  }
  if (ev.is_copy() || ev.is_paste()) {
    // Copy and paste go to the form's active control, which need not be this one; cut above acts
    // on this box.
    QOControl* target = f && f->ActiveControl() ? f->ActiveControl() : this;
    if (ev.is_copy()) target->GetSelected();
    else target->PutSelected();
    return KeyAction::Consumed;
  }
  if (f && f->qo_ctrlkeyexit > 0 && ev.code == f->qo_ctrlkeyexit) return KeyAction::Tab;
  return KeyAction::Default;  // Enter is a new line here
}

bool CQOEditBox::LeaveFocus() {
  QOControl::LeaveFocus();
  // QOForm::key_press runs bindings before a control sees its key, so this decides what Enter does
  // from here on. A command button that gets the focus next removes the binding again in GotFocus.
  if (!vt::alltrim(qo_on_key_enter).empty()) forms_state().keys.bind("ENTER", qo_on_key_enter);
  return true;
}

void CQOEditBox::Refresh() {
  view().paint_disabled_colours(view().read_only());
  view().refresh();
}

// ---- Buttons ---------------------------------------------------------------------------

CQOCommandButton::CQOCommandButton(std::string name, std::string caption) : QOControl(std::move(name)) {
  qo_tab_count = false;
  model().caption_ = std::move(caption);
  model().width_ = 84;
  model().height_ = 24;
}

bool CQOCommandButton::GotFocus() {
  // GotFocusControl is not called, so a button can be reached while fields before it are invalid.
  QOGotFocus();
  // A binding left on Enter would take the key before KeyPress could turn it into a click.
  forms_state().keys.unbind("ENTER");
  OnArrival();
  return false;
}

void CQOCommandButton::QOSetFocus() {
  // Without asking the form.
  if (QOForm* f = form()) {
    // Unlike IQOSetFocus, this moves the focus even while qo_setfocus_allowed is false, and does
    // not set qo_manual_setfocus.
    f->SetFocusTo(*this);
    f->qo_newlastvld = qoobjorder - 1;
  }
}

KeyAction CQOCommandButton::KeyPress(const KeyEvent& ev) {
  if (QOForm* f = form()) f->qo_ctrreadkey = ev.code;
  if (ev.is_enter() || ev.is(key::Space, 0)) {
    Click();
    return KeyAction::Consumed;
  }
  return KeyAction::Default;
}

void CQOCommandButton::Click() {
  if (on_click) on_click();
}

CQOPromptButton::CQOPromptButton(std::string name, std::string caption)
    : CQOCommandButton(std::move(name), std::move(caption)) {
  model().width_ = 21;
  model().height_ = 21;
}

void CQOPromptButton::Refresh() {
  QOForm* f = form();
  if (vt::alltrim(qocontrolsource).empty() || !f) return;
  QOControl* src = f->find(vt::alltrim(qocontrolsource));
  if (!src) return;
  const ControlView& sv = src->view();
  // The button sits at the right edge of its source: a field at left 100, 80 wide, with qodeltax
  // 2, puts it at 182. Since position, visibility and enabling are copied here, a moved or hidden
  // field needs this refresh to take its button along.
  view().move(sv.top() + qodeltay, sv.left() + sv.width() + qodeltax);
  view().set_visible(sv.visible());
  view().set_enabled(sv.enabled());
  view().refresh();
}

// ---- Inert controls -----------------------------------------------------------------------

CQOLabel::CQOLabel(std::string name, std::string caption) : InertControl(std::move(name)) {
  qo_tab_count = false;
  model().caption_ = std::move(caption);
}

CQORect::CQORect(std::string name) : InertControl(std::move(name)) { qo_tab_count = false; }
CQOLine::CQOLine(std::string name) : InertControl(std::move(name)) {
  qo_tab_count = false;
  model().height_ = 1;
}

CQOTimer::CQOTimer(std::string name) : InertControl(std::move(name)) {
  qo_tab_count = false;
  model().visible_ = false;
}

CQOTimer::~CQOTimer() = default;

void CQOTimer::Construct() {
  LoadObj(2);
  if (interval > 0) SetTimer(interval);
}

bool CQOTimer::ValidObj() {
  WriteObj("");
  return true;
}

void CQOTimer::SetTimer(int ms) {
  interval = ms;
  if (!timer_) {
    QOForm* f = form();
    TimerService* ts = f && f->host() ? f->host()->timers() : nullptr;
    if (!ts) return;
    // The callback holds a bare this, so the timer must not outlive the control.
    timer_ = ts->create([this] { OnTimer(); });
  }
  timer_->set_interval(ms);
  timer_->set_enabled(ms > 0);
}

void CQOTimer::OnTimer() {
  if (on_tick) on_tick();
  firsttime = false;
}

CQOImage::CQOImage(std::string name, std::string pic) : InertControl(std::move(name)), picture(std::move(pic)) {
  qo_tab_count = false;
}

void CQOImage::Construct() { LoadObj(2); }

bool CQOImage::ValidObj() {
  WriteObj("");
  return true;
}

CQOImage1::CQOImage1(std::string name, std::string path, int str)
    : InertControl(std::move(name)), picturepath(std::move(path)), stretch(str) {
  qo_tab_count = false;
}

void CQOImage1::Construct() {
  // stretch counts from 1 and the property from 0: 3 becomes 2, while 0 and below become 0.
  picture_size_mode = stretch > 0 ? stretch - 1 : 0;
  view().set_property("PictureSizeMode", Value(picture_size_mode));
  if (!picturepath.empty()) view().set_property("Picture", Value(picturepath));
}

void CQOImage1::Refresh() {
  // Hidden and shown again to repaint; a hidden image stays hidden.
  const bool was = view().visible();
  view().set_visible(false);
  view().set_visible(was);
}

// ---- CQOActiveX ----------------------------------------------------------------------------

CQOActiveX::CQOActiveX(std::string name) : QOControl(std::move(name)) {}

bool CQOActiveX::SetValue(const Value& v) {
  // The first property that exists decides: if setting it fails, the later names are not tried.
  for (const char* p : {"Value", "Object.Value"})
    if (view().property(p)) return view().set_property(p, v);
  if (view().property("Text")) return view().set_property("Text", v);
  return false;
}

bool CQOActiveX::GetValue(Value& out) const {
  for (const char* p : {"Value", "Object.Value", "Text"}) {
    if (auto v = view().property(p)) {
      out = *v;
      return true;
    }
  }
  return false;
}

Value CQOActiveX::GetValue() {
  Value v;
  (void)GetValue(v);
  return v;
}

void CQOActiveX::LoadOld() {
  Value v;
  if (GetValue(v)) qo_oldvalue = v;
}

void CQOActiveX::InteractiveChange() { mark_changed_if_differs(GetValue()); }

// ---- Grid-column variants -------------------------------------------------------------------

void sf_set_help_topic(QOControl& c, int topic) {
  forms_state().help_topic = topic;
  QOForm* f = c.form();
  if (f && f->host()) f->host()->set_help_topic(topic);
}

void form_set_focus(QOForm& f) { f.QOSetFocus(); }

void CQOTextBoxSf::GotMouseDown(double qo_val_ret) {
  qo_ret = qo_mouse ? qo_val_ret : 0;
  QOForm* f = form();
  if (!f) return;
  if (f->qo_mode == "UPD") f->QOSetFocus();
  else if (grid) grid->reload(3);
}

bool CQOTextBoxDTSf::LeaveFocus() {
  QOForm* f = form();
  // While KeyEsc is cancelling, the check below is skipped and the base class decides.
  if (f && f->qo_usercancel) return SfColumn<CQOTextBoxDT>::LeaveFocus();
  const std::string t = text();
  const bool only_mask = QO_nullMask().substr(0, t.size()) == t;
  if (!only_mask && GetGlobalValue().empty()) {
    // The flag is up just while the grid takes the focus back, as in focus_in when a control
    // refuses to be left. No message is shown here, unlike in CQOTextBoxDT.
    if (f) f->qo_exit_gotfocus = true;
    if (grid) grid->restore_focus();
    if (f) f->qo_exit_gotfocus = false;
    return false;
  }
  return SfColumn<CQOTextBoxDT>::LeaveFocus();
}

}  // namespace vt::forms

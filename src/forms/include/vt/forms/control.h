// The control protocol and the plain controls.
//
// Every control a generated form places is one of these classes (or a
// subclass the generator emits).  The form (vt/forms/form.h) calls the
// protocol in the order of its control list to load, validate, update and
// move the focus level by level:
//
//   CanActivate / IsActive     can the control take the focus (later / now)
//   LoadOld / LoadObj(type)    the value was (re)loaded; take it as the old value
//   ValidObj                   the value obeys the rules (generated rules here)
//   WriteObj / UpdObj(mode)    store the value / the record was stored
//   InitLevel / ClearLevel     start of a level / clear its value
//   CheckTables                its tables are fit
//   SetTabOrder                qo_ctrl_frmno := qoobjorder
//   QOSetFocus / QOGotFocus    move the focus here at a rule's request / arrival
//   GetSelected, CutSelected, PutSelected, SelectAll, DelSelected
//                              clipboard work through the widget's own operations
//
// The events the host delivers (construction, focus arrival, leaving, key
// press, change by the user, right click, click) are virtuals too; the
// generated subclass overrides the hooks it needs (ValidObj, WriteObj,
// GetValue, LoadLocalVar, InitLevel, GetGlobalValue, OnArrival, Click...).
//
// The on-screen state (enabled, visible, read-only, width, value) lives in
// the control's ControlView.  Until a host attaches its own, a control has a
// ModelView holding the declared state, which the host copies when it
// creates the widget.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vt/date.h"
#include "vt/forms/host.h"
#include "vt/forms/keys.h"
#include "vt/value.h"

namespace vt::forms {

class QOForm;

// What a control makes of a key press.
enum class KeyAction {
  Default,   // the toolkit processes the key (typing, cursor moves)
  Consumed,  // nothing more happens with it
  Tab,       // acts as Tab (the form moves the focus on)
  BackTab,   // acts as Shift+Tab
};

// Something that holds controls and saves the focus of its own (the form, a
// page of a page frame, a grid holding its column controls).
class QOContainer {
 public:
  virtual ~QOContainer() = default;
  virtual void SaveFocus(int tabindex) = 0;
  // The control that stands for this container in the list of its own
  // container (a grid, the page frame of a page); null for the form.
  virtual QOControl* owner_control() { return nullptr; }
  // The object order that the controls inside validate the form up to when
  // they get the focus (the page frame's position); 0: their own.
  virtual int frame_order() const { return 0; }
  // Keys on a control inside, seen before the control's own handling (a page
  // sees Ctrl+Tab, a grid its row and column moves).  True when consumed.
  virtual bool PreviewKey(QOControl& control, const KeyEvent& ev) {
    (void)control;
    (void)ev;
    return false;
  }
  // Tab or Shift+Tab on a control inside: true when the container moved
  // the focus (or kept it); false to let the form go on from the container's
  // own control.
  virtual bool TabFrom(QOControl& control, bool forward) {
    (void)control;
    (void)forward;
    return false;
  }
  // The focus enters the container from outside (before the arrival at
  // `control`; true when that arrival is suppressed because the focus went
  // elsewhere) or leaves it (after `control` was left; false keeps the
  // focus where it was).
  virtual bool Entering(QOControl& control) {
    (void)control;
    return false;
  }
  virtual bool Leaving(QOControl& control) {
    (void)control;
    return true;
  }
  // Appends a control made while running (a grid's frame rectangles); null
  // when the container takes none.
  virtual QOControl* Adopt(std::unique_ptr<QOControl> control) {
    (void)control;
    return nullptr;
  }
};

// The kinds the hosts know how to show.
enum class ControlKind {
  TextBox,
  TextBoxDT,
  EditBox,
  CommandButton,
  PromptButton,
  Label,
  Shape,
  Line,
  Timer,
  Image,
  Image1,
  ActiveX,
  ComboBox,
  ListBox,
  OptionGroup,
  CheckBox,
  Grid,
  PageFrame,
  Other,
};

class QOControl {
 public:
  explicit QOControl(std::string name);
  virtual ~QOControl();
  QOControl(const QOControl&) = delete;
  QOControl& operator=(const QOControl&) = delete;

  virtual std::string class_name() const = 0;
  virtual ControlKind kind() const = 0;
  const std::string& name() const { return name_; }

  // ---- Protocol fields ----------------------------------------------------
  int qo_level = 0;
  int qoobjorder = 0;
  int qo_ctrl_frmno = 0;
  bool qo_ctrl_modif = false;
  bool qo_field_saved = true;
  bool qo_tab_count = true;
  bool qo_noacc_cond = false;
  bool qo_container_ctrl = false;
  // The run time's tab index: position in the form's list less qoctrlskip
  // (set when the control is added to a form).
  int TabIndex = 0;
  int HelpContextID = 0;
  // Declared look, for the host: font and input mask / format of text boxes.
  std::string InputMask;
  std::string Format;
  std::string FontName = "MS Sans Serif";
  double FontSize = 8;
  bool FontBold = false;

  // ---- Placement ------------------------------------------------------------
  QOForm* form() const { return form_; }
  QOContainer* container() const { return container_; }
  void set_form(QOForm* f, QOContainer* container);

  ControlView& view() { return *view_; }
  const ControlView& view() const { return *view_; }
  // The declared state (what the host copies into a new widget).
  ModelView& model() { return model_; }
  // The host attaches the widget's view; nullptr goes back to the model.
  void attach_view(ControlView* v) { view_ = v ? v : &model_; }
  bool has_host_view() const { return view_ != &model_; }

  // ---- The control protocol ----------------------------------------------
  virtual bool CanActivate();
  virtual bool IsActive();
  virtual void LoadOld();
  virtual void LoadObj(int loadtype);
  virtual bool ValidObj();
  virtual void WriteObj(std::string_view mode);
  virtual void UpdObj(std::string_view mode);
  virtual bool InitLevel(int level);
  virtual void ClearLevel();
  virtual bool CheckTables();
  virtual void SetTabOrder();
  virtual void InitControl();
  virtual Value GetValue();
  virtual void LoadLocalVar();
  virtual void QOSetFocus();
  virtual void QOGotFocus();
  virtual void QOLostFocus();
  virtual void GetSelected();
  virtual void CutSelected();
  virtual void PutSelected();
  virtual void SelectAll();
  virtual void DelSelected();
  virtual void Refresh();

  // ---- Events (delivered by the form) -------------------------------------
  // Construction inside the form (after the form placed it).
  virtual void Construct();
  // Focus arrival; true when the arrival is suppressed.
  virtual bool GotFocus();
  // Leaving; false keeps the focus on the control.
  virtual bool LeaveFocus();
  virtual KeyAction KeyPress(const KeyEvent& ev);
  // A change made by the user (typing, paste, cut, a dialog's answer).
  virtual void InteractiveChange();
  virtual void RightClick();
  virtual void Click();
  // The generated arrival code, run when the arrival was not suppressed.
  virtual void OnArrival() {}
  // A tick of the control's timer (timer controls).
  virtual void OnTimer() {}
  // The form is being released (before its window goes).
  virtual void OnFormRelease() {}

  // ---- Containers (page frames) and grids -----------------------------------
  // The page frame's share of the ordered validation (0, -2, -3).
  virtual int ValidContainer(std::string_view kind, int page, int current, int valid_to);
  virtual int ActivePage() const { return 0; }
  // Resets the page watermark (qo_lastpgvld := 0).
  virtual void ResetPageWatermark() {}
  // A grid or a page frame gives the focus back to its own inner control;
  // false for a plain control.
  virtual bool RestoreInnerFocus() { return false; }
  // Calls fn for the controls held inside this one (a page frame's pages'
  // controls, a grid's column controls), depth first; nothing for a plain
  // control.
  virtual void ForEachInner(const std::function<void(QOControl&)>& fn) { (void)fn; }

  // Sets a property by its name (SetProperty of the form): the protocol
  // fields and the view's enabled, visible, readonly, value, caption, top,
  // left, width, height.  False for a name the control does not have.
  virtual bool set_property(std::string_view name, const Value& v);

  const Value& oldvalue() const { return qo_oldvalue; }

 protected:
  // The change rule of text boxes: a value that differs from the old one
  // marks the control changed and the form updated.
  void mark_changed_if_differs(const Value& now);
  void mark_changed();
  Value qo_oldvalue;

 private:
  std::string name_;
  QOForm* form_ = nullptr;
  QOContainer* container_ = nullptr;
  ModelView model_;
  ControlView* view_ = &model_;
};

// ---- Module procedures -------------------------------------------------------

// False when the control is disabled, invisible, read-only (for kinds that
// have that property) or of width 0.
bool QOIsActive(const QOControl& control);
// When the form allows focus moves, the control gets the focus and
// qo_manual_setfocus is set; in every case qo_newlastvld := qoobjorder - 1.
void IQOSetFocus(QOControl& control, QOForm& form);
// The validation every data control runs when it gets focus; true when the
// arrival is to be suppressed.
bool GotFocusControl(QOControl& control, QOForm& form);

// ---- Plain controls ------------------------------------------------------------

class CQOTextBox : public QOControl {
 public:
  explicit CQOTextBox(std::string name, Value initial = Value(std::string()));
  std::string class_name() const override { return "CQOTextBox"; }
  ControlKind kind() const override { return ControlKind::TextBox; }

  // True while the value just chosen in the calendar is being taken.
  bool qo_calendarvalue = false;
  // The kind of the bound variable (the initial value's kind).
  ValueType bound_kind() const { return bound_kind_; }

  // Text that does not read as a date (or date-time) of a date box counts
  // as a change, and the box refuses to be left with it ("Invalid Date",
  // "Invalid DateTime" in the wait window).
  void InteractiveChange() override;
  bool LeaveFocus() override;
  void RightClick() override;

 private:
  ValueType bound_kind_;
};

// A text box whose value is the text of a date-time under an input mask.
class CQOTextBoxDT : public QOControl {
 public:
  // date_size 10, 8 or 0 and time_size 8, 5, 2 or 0, as qodtttoc takes them.
  explicit CQOTextBoxDT(std::string name, int date_size = 10, int time_size = 8);
  std::string class_name() const override { return "CQOTextBoxDT"; }
  ControlKind kind() const override { return ControlKind::TextBoxDT; }

  int date_size() const { return date_size_; }
  int time_size() const { return time_size_; }

  void LoadOld() override;
  void InteractiveChange() override;
  bool LeaveFocus() override;
  void RightClick() override {}
  // value := qodtttoc(datetime, date size, time size).
  void SetValue(const DateTime& t, int date_size, int time_size);
  // The mask with every "9" and "X" blank: the text of an empty value.
  std::string QO_nullMask() const;
  // The bound date-time; generated forms bind their variable here.  By
  // default the control's text read with DT_CTOT.
  virtual DateTime GetGlobalValue();
  std::string text() const;

 private:
  int date_size_;
  int time_size_;
};

// Date-time from a text box's text: an empty text gives `def`; date size 0:
// the whole text is a time on 01/01/0100; 8: the date is the first 8
// characters and the time starts at the 10th; 10: the first 10 and the
// 12th.  Date, one blank and time are converted together.
DateTime DT_CTOT(std::string_view text, const DateTime& def, int date_size, int time_size);
// The mask with every "9" and "X" replaced by a blank.
std::string QO_nullMask(std::string_view mask);
// The run time's input mask for a date-time box of these sizes
// ("99/99/9999 99:99:99" for 10 and 8).
std::string datetime_mask(int date_size, int time_size);

class CQOEditBox : public QOControl {
 public:
  explicit CQOEditBox(std::string name);
  std::string class_name() const override { return "CQOEditBox"; }
  ControlKind kind() const override { return ControlKind::EditBox; }

  // A command (handler name) bound to Enter when the edit box is left.
  std::string qo_on_key_enter;

  void LoadObj(int loadtype) override;
  void InteractiveChange() override;
  KeyAction KeyPress(const KeyEvent& ev) override;
  bool LeaveFocus() override;
  void Refresh() override;
  void RightClick() override {}
};

class CQOCommandButton : public QOControl {
 public:
  explicit CQOCommandButton(std::string name, std::string caption = {});
  std::string class_name() const override { return "CQOCommandButton"; }
  ControlKind kind() const override { return ControlKind::CommandButton; }

  // What a click does (the generated Click); may be empty.
  std::function<void()> on_click;

  void LoadObj(int loadtype) override { (void)loadtype; }
  bool ValidObj() override { return true; }
  bool GotFocus() override;
  void QOSetFocus() override;
  KeyAction KeyPress(const KeyEvent& ev) override;
  void Click() override;
  void GetSelected() override {}
  void CutSelected() override {}
  void PutSelected() override {}
  void SelectAll() override {}
  void DelSelected() override {}

 protected:
  int qo_butt_lstv = 0;
};

// A command button that follows another control ("the ... button").
class CQOPromptButton : public CQOCommandButton {
 public:
  explicit CQOPromptButton(std::string name, std::string caption = "...");
  std::string class_name() const override { return "CQOPromptButton"; }
  ControlKind kind() const override { return ControlKind::PromptButton; }

  std::string qocontrolsource;  // name of the control it follows
  int qodeltax = 0;
  int qodeltay = 0;

  void Refresh() override;
};

// Inert controls: labels, shapes, lines.
class InertControl : public QOControl {
 public:
  using QOControl::QOControl;
  bool CanActivate() override { return false; }
  bool IsActive() override { return false; }
  bool ValidObj() override { return true; }
  bool InitLevel(int) override { return true; }
  bool CheckTables() override { return true; }
  void LoadOld() override {}
  void LoadObj(int) override {}
  void UpdObj(std::string_view) override {}
  void SetTabOrder() override {}
  void QOSetFocus() override {}
  void QOGotFocus() override {}
  void GetSelected() override {}
  void CutSelected() override {}
  void PutSelected() override {}
  void SelectAll() override {}
  void DelSelected() override {}
  bool GotFocus() override { return false; }
  void InteractiveChange() override {}
  void RightClick() override {}
};

class CQOLabel : public InertControl {
 public:
  explicit CQOLabel(std::string name, std::string caption = {});
  std::string class_name() const override { return "CQOLabel"; }
  ControlKind kind() const override { return ControlKind::Label; }
  // The run time's alignment of the caption: 0 left, 1 right, 2 centre.
  int Alignment = 0;
};

class CQORect : public InertControl {
 public:
  explicit CQORect(std::string name);
  std::string class_name() const override { return "CQORect"; }
  ControlKind kind() const override { return ControlKind::Shape; }
  std::string caption;
  // 1 opaque, 0 transparent; border and back colours as 0xRRGGBB; 0 flat.
  int BackStyle = 1;
  int BorderColor = 0x000000;
  int BackColor = 0xFFFFFF;
  int SpecialEffect = 0;
};

class CQOLine : public InertControl {
 public:
  explicit CQOLine(std::string name);
  std::string class_name() const override { return "CQOLine"; }
  ControlKind kind() const override { return ControlKind::Line; }
};

// A timer: construction LoadObj(2); ValidObj = WriteObj(""), true; never
// takes the focus.  Its ticks run OnTimer (or on_tick).
class CQOTimer : public InertControl {
 public:
  explicit CQOTimer(std::string name);
  ~CQOTimer() override;
  std::string class_name() const override { return "CQOTimer"; }
  ControlKind kind() const override { return ControlKind::Timer; }

  int interval = 0;
  bool firsttime = true;
  std::function<void()> on_tick;

  void Construct() override;
  bool ValidObj() override;
  // Loads like every control, not like the inert ones it otherwise resembles.
  void LoadObj(int loadtype) override { QOControl::LoadObj(loadtype); }  // NOLINT(bugprone-parent-virtual-call)
  // Sets the interval (milliseconds) and starts the timer (0 stops it).
  void SetTimer(int ms);
  void OnTimer() override;
  Timer* timer() const { return timer_.get(); }

 private:
  std::unique_ptr<Timer> timer_;
};

// An image: as the timer for the protocol.  Its picture is freed with it.
class CQOImage : public InertControl {
 public:
  explicit CQOImage(std::string name, std::string picture = {});
  std::string class_name() const override { return "CQOImage"; }
  ControlKind kind() const override { return ControlKind::Image; }
  void Construct() override;
  bool ValidObj() override;
  // Loads like every control, not like the inert ones it otherwise resembles.
  void LoadObj(int loadtype) override { QOControl::LoadObj(loadtype); }  // NOLINT(bugprone-parent-virtual-call)
  std::string picture;
};

// The hosted image control: stretch mode and picture path.
class CQOImage1 : public InertControl {
 public:
  explicit CQOImage1(std::string name, std::string picturepath = {}, int stretch = 0);
  std::string class_name() const override { return "CQOImage1"; }
  ControlKind kind() const override { return ControlKind::Image1; }
  void Construct() override;
  void Refresh() override;
  std::string picturepath;
  int stretch = 0;
  // Picture size mode set by the construction: stretch - 1 when stretch > 0, else 0.
  int picture_size_mode = 0;
};

// Any hosted control with a Value or Text property.
class CQOActiveX : public QOControl {
 public:
  explicit CQOActiveX(std::string name);
  std::string class_name() const override { return "CQOActiveX"; }
  ControlKind kind() const override { return ControlKind::ActiveX; }

  // Writes Value, else Object.Value, else Text, whichever exists first;
  // false when none exists.
  bool SetValue(const Value& v);
  // Reads the same way; false (and `out` untouched) when none exists.
  bool GetValue(Value& out) const;
  Value GetValue() override;
  void LoadOld() override;
  void InteractiveChange() override;
};

// ---- Grid-column variants ------------------------------------------------------

// The grid a column control lives in (the subfile grid's side).
class GridColumnHost {
 public:
  virtual ~GridColumnHost() = default;
  // Puts the focus back on the grid's current cell.
  virtual void restore_focus() = 0;
  // Reloads the grid's rows (LoadObj with the type).
  virtual void reload(int loadtype) = 0;
  // A column control got the focus: the grid's column validation runs
  // (GridValidObj up to it); true when the arrival was redirected.
  virtual bool column_arrival(QOControl& column) {
    (void)column;
    return false;
  }
  // The user changed a column control's value.
  virtual void column_changed(QOControl& column) { (void)column; }
};

// Helpers of SfColumn (form.h is not included here).
void sf_set_help_topic(QOControl& c, int topic);
void form_set_focus(QOForm& f);

// Shared behaviour of the column variants: construction only LoadObj(2);
// arrival sets the help topic and lets the grid validate its columns up to
// this one (no ordered validation of the form: the grid is the tab stop);
// leaving runs QOLostFocus and sets the help topic back to 0.
// What every grid-column control carries.
class SfColumnBase {
 public:
  virtual ~SfColumnBase() = default;
  bool qo_valid_setfocus = false;
  bool qo_mouse = false;
  double qo_ret = 0;
  GridColumnHost* grid = nullptr;
};

template <class Base>
class SfColumn : public Base, public SfColumnBase {
 public:
  using Base::Base;

  void Construct() override { this->LoadObj(2); }
  bool GotFocus() override {
    set_help(this->HelpContextID);
    return grid ? grid->column_arrival(*this) : false;
  }
  bool LeaveFocus() override {
    this->QOLostFocus();
    set_help(0);
    return true;
  }
  void InteractiveChange() override {
    Base::InteractiveChange();
    if (grid) grid->column_changed(*this);
  }
  // Mouse down on the column: qo_ret := qo_val_ret when qo_mouse, else 0;
  // then the form takes the focus.
  virtual void GotMouseDown(double qo_val_ret) {
    qo_ret = qo_mouse ? qo_val_ret : 0;
    if (QOForm* f = this->form()) form_set_focus(*f);
  }
  virtual void RefreshSfAtt() {}

 protected:
  void set_help(int topic) { sf_set_help_topic(*this, topic); }
};

class CQOTextBoxSf : public SfColumn<CQOTextBox> {
 public:
  using SfColumn<CQOTextBox>::SfColumn;
  std::string class_name() const override { return "CQOTextBoxSf"; }
  // Takes the form's focus only in mode "UPD"; otherwise reloads its grid
  // with load type 3.
  void GotMouseDown(double qo_val_ret) override;
};

class CQOTextBoxDTSf : public SfColumn<CQOTextBoxDT> {
 public:
  using SfColumn<CQOTextBoxDT>::SfColumn;
  std::string class_name() const override { return "CQOTextBoxDTSf"; }
  bool LeaveFocus() override;
};

class CQOEditBoxSf : public SfColumn<CQOEditBox> {
 public:
  using SfColumn<CQOEditBox>::SfColumn;
  std::string class_name() const override { return "CQOEditBoxSf"; }
};

}  // namespace vt::forms

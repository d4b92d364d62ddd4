// QOForm, the base of every generated form, and QoDummyForm.
//
// A generated form subclasses QOForm, adds its controls in order (their
// position in the list is their object order, qoobjorder, from 1), describes
// its level tree with the SubLvl properties and NextInStructure, and
// overrides the empty hooks it needs.  The base gives it:
//
//   * levels: loading (LoadObj), after-level walks (AfterLevel1/2),
//     CanExitRec, InitLevels, UpdForm, CheckTables, ReloadAll;
//   * modes "INS", "UPD", "DLT", "DSP" (SetMode, SaveMode), shown in the
//     status line;
//   * ordered validation with the watermark qo_lastvld (ValidObj2), focus
//     search (SetFocusEnabled), SaveFocus / RestoreFocus, Tab routing;
//   * named events (SetEvent, EndEvent, InRoutine, ErrorHandler) and menus
//     built from matrices (SetMenu, MenuChoice);
//   * the events its host delivers: focus_in, key_press, user_change,
//     right_click, click, close_request, window_activated,
//     window_deactivated, resized.
//
// Names that the form runs (error events, menu actions, commands) are looked
// up in the named-handler registry; nothing is evaluated as code.  An
// unknown name is shown to the user (qo_errmw) and nothing runs.
//
// Levels are integers, 0 meaning none.  The tree properties, all optional:
//   SubLvl<n>_n    number of direct sub-levels of level n
//   SubLvl<n>_<i>  level number of the i-th direct sub-level of n, i from 1
//   SubLvl_s<n>    the superior level of n
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vt/forms/control.h"
#include "vt/forms/host.h"
#include "vt/forms/keys.h"
#include "vt/registry.h"
#include "vt/status.h"
#include "vt/value.h"

namespace vt::forms {

class FormsState;

// A matrix of the run time (rows by columns, both from 1).
class Matrix {
 public:
  Matrix() = default;
  Matrix(int rows, int cols) { resize(rows, cols); }
  void resize(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Cells outside the matrix read as null and are not written.
  const Value& at(int row, int col) const;
  void set(int row, int col, Value v);

 private:
  std::size_t index(int row, int col) const;
  int rows_ = 0, cols_ = 0;
  std::vector<Value> cells_;
};

class QOForm : public Object, public QOContainer {
 public:
  // `name` is the form's name; `program` the identity of the program that
  // runs it (compared with qo_curr_main by ReleaseAll).
  explicit QOForm(std::string name, std::string program = {});
  ~QOForm() override;
  std::string class_name() const override { return "QOForm"; }
  const std::string& name() const { return name_; }
  const std::string& program() const { return program_; }
  void set_program(std::string p) { program_ = std::move(p); }

  // ---- Host ------------------------------------------------------------------
  void attach_host(FormHost* host) { host_ = host; }
  FormHost* host() const { return host_; }
  // The selected table (the local tables' session unless set; null: back to it).
  void set_tables(TableContext* t);
  TableContext& tables() const { return *tables_; }

  // ---- Controls --------------------------------------------------------------
  // Appends a control: its object order is its position (from 1), its tab
  // index the position less qoctrlskip.  Declare qoctrlskip before adding.
  template <class C, class... A>
  C& add(A&&... args) {
    auto c = std::make_unique<C>(std::forward<A>(args)...);
    C& ref = *c;
    add_control(std::move(c));
    return ref;
  }
  void add_control(std::unique_ptr<QOControl> c);
  int count() const { return static_cast<int>(controls_.size()); }
  // The control at a position (1..count), or null.
  QOControl* at(int position) const;
  QOControl* find(std::string_view name) const;
  const std::vector<std::unique_ptr<QOControl>>& controls() const { return controls_; }
  // The control that has the focus (null: none).
  QOControl* ActiveControl() const { return focused_; }

  // ---- Dynamic properties (the generated AddProperty) --------------------------
  void AddProperty(std::string_view name, Value v);
  // Null when the property does not exist.
  Value GetProp(std::string_view name) const;
  bool HasProp(std::string_view name) const;
  // Declares level n with its superior (0 for the outermost): sets SubLvl_s<n>
  // and appends n to the superior's SubLvl<sup>_<i> list.
  void DefineLevel(int level, int superior);
  int SubLvlCount(int level) const;
  int SubLvl(int level, int i) const;
  int SubLvlSup(int level) const;

  // ---- Properties ------------------------------------------------------------------
  std::string qo_mode = "UPD";
  bool qo_mode_not_set = true;
  std::string qo_atrn_mode = "UPD";
  int qo_refresh = 0;
  std::string qo_currentevent;
  bool qo_in_event = false;
  int qo_curr_level = 0;
  int qo_top_level = 0;
  std::string qo_cursor;
  int qoctrlskip = 0;
  bool qo_force_grid_vld = false;
  int qo_last_focus = 0;
  bool amode = true;
  bool qo_insert = false;
  bool qo_init_activate = true;
  bool qo_is_updated = true;
  bool qo_setfocus_allowed = true;
  bool qo_exit_gotfocus = false;
  bool qo_allow_calc = true;
  bool qo_allow_calendar = true;
  int qo_vld_level = -1;
  int qo_end_level_focus = 0;
  bool qo_usercancel = false;
  int qo_frmreadkey = 0;
  int qo_ctrreadkey = 0;
  int qo_ctrlkeyexit = -1;
  bool qo_manual_setfocus = false;
  int qo_newlastvld = -1;
  int qo_lastvld = 0;
  double qo_err = 0, qo_dbe = 0;
  std::string qo_dbt, qo_ope, qo_etb;
  int qo_eop = 0;
  bool qo_refkeep = false;
  int kel_opcion = 0;
  std::string menuextrainfo;
  bool lockscreen = false, keypreview = true, showtips = true;
  // Declared for generated code; the base does not read them.
  bool qo_load_key = true, qo_on_button = false, qo_over_ok = false, qo_force_refresh = false, qo_1_accepted = false,
       qo_cf_load_enabled = true, qo_refresh_grid_att = true, qo_last_fld_lvl = false, qo_after_trn = false;
  double qo_cupos = 0;
  // Menu matrices (SetMenu).
  Matrix qo_mb_txt, qo_mb_lvl, qo_mb_act;
  std::string Caption;
  // Free text of the program (findFormByTag looks forms up by it).
  std::string Tag;
  int Width = 400, Height = 300;

  // ---- Life of the form --------------------------------------------------------------
  // Runs every control's construction in order, then Init.  Call once the
  // host has attached its views.
  void Create();
  // Switches off overwrite confirmation, command echo and the Esc interrupt;
  // saves the key bindings on the stack.
  virtual void Init();
  // Base part of the activation: clears qo_init_activate.
  virtual void Activate();
  // Restores the key bindings saved by Init (once).
  virtual void Destroy();
  virtual void QueryUnload() { ReleaseAll(); }
  // Releases the form; ends the event loop when this form's program is the
  // main program (qo_curr_main).
  virtual void ReleaseAll();
  // ReleaseAll, then the application ends once the event loop is idle.
  virtual void DoShutDown();
  // Moves the form to -1000, -1000.
  void QOHide();
  // The generated form's showing on its first activation, after its start
  // event (a form hidden with QOHide is centred here); the base does nothing.
  virtual void QOShow() {}
  // Starts the menu timer of an activation: interval 50 ms with the
  // first-time flag set (see menu_timer_tick).
  virtual void SetMBTimer();
  // The form's window stopped being the active one (the base does nothing).
  virtual void LostFocus() {}
  virtual void ShowNow() { FormRefresh(false, false); }
  void disableRefresh() { SetEvent("REFRESH"); }
  int getAction() const { return kel_opcion; }
  void setAction(int code) { kel_opcion = code; }
  void Prompt() { DoPrompt(); }
  // Gives the form the focus.
  void QOSetFocus();
  void DestroyFrmTBar();
  bool released() const { return released_; }

  // Empty hooks for the generated form.
  virtual void AddProps() {}
  virtual void activated() {}
  virtual void refreshNow() {}
  virtual void actionPerformed() {}
  virtual void DoFirst() {}
  virtual void DoPrevious() {}
  virtual void DoNext() {}
  virtual void DoLast() {}
  virtual void DoRefresh() {}
  virtual void DoDelete() {}
  virtual void DoPrompt() {}
  virtual void DoHelp() {}
  // The contents of the program's help file (the menu's QO_INDEX).
  virtual void DoHelpContents();
  virtual void DoEnter() {}
  virtual void LoadMenuBar() {}
  virtual void SetFKeys() {}
  virtual void ResetFKeys() {}
  virtual void ClearFrmTBar() {}
  virtual void FormRefresh(bool a, bool b) {
    (void)a;
    (void)b;
  }
  virtual void SetLevel(int level) { qo_curr_level = level; }
  // The generated start event of the first activation.
  virtual void StartEvent() {}
  // The level the form starts on (the first activation's InitLevels and
  // SetLevel); the top level by default.
  virtual int StartLevel() const { return qo_top_level; }
  // True for a work panel: activation disables the status line's mode panel.
  virtual bool is_work_panel() const { return false; }

  // ---- Levels and records -------------------------------------------------------------
  bool InitLevels(int level);
  void LoadObj(int loadtype);
  // Appends, in pre-order, every level below the given one.
  void LevelsToLoad(int level, std::vector<int>& vector) const;
  int InBranch(int from, int level) const;
  int LvlSup(int level) const { return SubLvlSup(level); }
  bool AfterLevel1(int from, int to);
  bool AfterLevel2(int from, int to);
  // The generated check of one level.
  virtual bool AfterAllLevels(int level) {
    (void)level;
    return true;
  }
  // The level that follows a level in the program's structure, 0 at the end.
  virtual int NextInStructure(int level) {
    (void)level;
    return 0;
  }
  // The walk Esc and Close run: AfterLevel2(from, to) unless overridden.
  virtual bool AfterLevel(int from, int to) { return AfterLevel2(from, to); }
  bool CanExitRec(int level, std::string_view message, bool force);
  void UpdForm();
  bool CheckTables();
  long long Check1Tbl(std::string_view table);
  void RFlush(std::string_view table);
  void ReloadAll();

  // ---- Validation and focus -------------------------------------------------------------
  // -1 all valid; 0 or more: tab index of the failing control; -2/-3 page frame.
  int ValidObj2(int last_valid, int valid_to, int current);
  int ValidContainer(int position, int valid_from, int current, int valid_to);
  void SetFocus() { (void)SetFocusEnabled(1, 0, 1, true, false); }
  bool SetFocusEnabled(int field, int go, int skip, bool enable, bool cycle, bool keep_level = false);
  void SaveFocus(int tabindex) override { qo_last_focus = tabindex; }
  QOControl* Adopt(std::unique_ptr<QOControl> control) override;
  void RestoreFocus(std::string_view formname = {});
  bool PreviousTab(int objorder) const;
  // Puts the focus on a control through the host.
  void SetFocusTo(QOControl& c);

  // ---- Modes ------------------------------------------------------------------------------
  void SetMode(std::string_view type, std::string_view level);
  void SaveMode(std::string_view mode, std::string_view type);

  // ---- Events ------------------------------------------------------------------------------
  void SetEvent(std::string_view name) {
    qo_currentevent = std::string(name);
    qo_in_event = true;
  }
  void EndEvent() {
    qo_currentevent.clear();
    qo_in_event = false;
  }
  bool InRoutine(std::string_view name) const;
  // Runs the form method named by the event (registry name
  // "<form name>.<event>", else "<event>"; the form is the first argument)
  // with the data layer's error state passed through the form and back.
  void ErrorHandler(std::string_view event);
  // Sets a property on every control of a class (case-insensitive) to the
  // value of `value_text`: a literal (number, quoted text, .T./.F., {}) or
  // the name of a registered handler that gives the value.  Answers the
  // number of controls set; -1 when the value text is neither.
  int SetProperty(std::string_view base_class, std::string_view property, std::string_view value_text);

  // ---- Menus from matrices -----------------------------------------------------------------
  void SetMenu();
  void MenuChoice(std::string_view prompt, std::string_view popup, int bar);
  // Pad and pop-up names of column c: "QOPad10011001"... and "QOpopup10011001".
  static std::string pad_name(int column);
  static std::string popup_name(int column);
  // The standard menu commands by name (QO_CLOSE, QO_CONFIRM, QO_FIRST...);
  // true when the name was known.  Generated forms extend it.
  virtual bool MB_Local_Run(std::string_view command);

  // ---- Keyboard -------------------------------------------------------------------------------
  // The form's own key handler (keys seen before the controls'): Esc, Ctrl+Home,
  // Ctrl+PgUp, Ctrl+PgDn, Ctrl+End.  True when it consumed the key.
  virtual bool KeyPress(const KeyEvent& ev);
  // Esc: qo_usercancel, after-level walk from the current level, ReleaseAll
  // when it passes.
  void KeyEsc();
  // The next control Tab (or Shift+Tab) goes to from the given one: the
  // nearest in the tab sequence that is active and whose no-accept condition
  // does not hold, wrapping around; null when there is none.
  QOControl* NextTabStop(const QOControl* from, bool forward) const;

  // ---- Events delivered by the host ---------------------------------------------------------
  // A control got the focus.  Runs the leave of the control that had it (a
  // refusal puts the focus back), then the arrival.
  void focus_in(QOControl& c);
  // A key on a control (null: on the form).  True when consumed.
  bool key_press(QOControl* c, const KeyEvent& ev);
  void user_change(QOControl& c);
  void right_click(QOControl& c);
  void click(QOControl& c);
  // The window's close box or the Close command: the after-level walk, then
  // ReleaseAll when it passes.  True when the form was released.
  virtual bool close_request();
  // The window became active (first activation and every activation).
  virtual void window_activated();
  // The window stopped being the active one: LostFocus, unless released.
  void window_deactivated();
  // The window was resized; `by_user` for a resize the user made.
  void resized(bool by_user);
  // The menu timer's tick: the first one after an activation draws the
  // menu (LoadMenuBar) when the form is still the active one and sets the
  // interval to 1,000,000 ms; later ticks draw nothing.
  void menu_timer_tick();
  Timer* menu_timer() const { return menu_timer_.get(); }

  // Runs a menu or toolbar command by name: the registered handler
  // "<form name>.<command>", else the form's own MB_Local_Run, else the
  // registered "<command>" (the form is the handlers' first argument).  An
  // unknown name is shown to the user; false then, and when it failed.
  bool RunMenuCommand(std::string_view command);

  // Shows an error of a name lookup to the user.
  static void report(const Error& e);

 protected:
  // Runs a registered handler by name with the form as first argument.
  Result<Value> run_named(std::string_view name, Args args = {});

 private:
  std::string name_;
  std::string program_;
  FormHost* host_ = nullptr;
  TableContext* tables_;
  std::vector<std::unique_ptr<QOControl>> controls_;
  std::map<std::string, Value> props_;  // upper-case names
  QOControl* focused_ = nullptr;
  bool arriving_ = false;           // the focused control's arrival is running
  QOControl* returning_ = nullptr;  // focus being put back after a refused leave
  bool bindings_pushed_ = false;
  bool released_ = false;
  bool created_ = false;
  std::unique_ptr<Timer> menu_timer_;
  bool menu_timer_first_ = false;  // the next tick is the first of this activation
  FormsState* state_;              // the run's state this form belongs to
};

// The invisible starter form: runs one named procedure from inside the event
// loop, then releases itself and ends the loop.
class QoDummyForm : public QOForm {
 public:
  QoDummyForm();
  std::string class_name() const override { return "QoDummyForm"; }
  std::string qocall;        // procedure name
  std::string qocallsource;  // program that holds it
  int qocallcount = 1;
  static constexpr int kLeft = 63000, kTop = 63000, kSize = 1;

  // Keeps the procedure and program names, then Init().
  void Init(std::string_view procedure, std::string_view program);
  // The base Init, and the window off the screen (63000, 63000).
  void Init() override;
  // The form got the focus.
  void GotFocus();
  // The window's activation is the form getting the focus (none of the
  // generated forms' activation steps run).
  void window_activated() override;
  // Releases the form, ends the event loop and restores the default system menu.
  void ReleaseAll() override;
};

}  // namespace vt::forms

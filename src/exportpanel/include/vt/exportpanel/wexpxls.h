// The export panel CW549 "Exportación a un archivo" (program wexpxls): a
// work panel in which the user types or picks the name of a file and
// chooses an export format.  It hands both back to its caller and exports
// nothing itself; the grid export xSubfile (vt/exportpanel/xsubfile.h) is
// its caller.
//
//     std::string file, format;            // format: "" or one the caller imposes
//     wexpxls(file, format);               // returns when the panel closes
//     // confirmed: file = "/home/ana/DATOS.XLS", format = "XLS"
//     // closed:    file = 40 blanks, format as it came in
//
// The panel is modal: the other forms' windows wait while it is open; its
// event loop ends when it is released, the program's goes on.  Confirming
// completes the name (the file name, never its folders, in upper case, with
// the format's extension when missing) and asks before an existing file is
// overwritten; an empty name is refused with a message.  Leaving the format
// combo box with Tab or Enter confirms; an imposed format disables it.
#pragma once

#include <string>
#include <string_view>

#include "vt/context.h"
#include "vt/forms/control.h"
#include "vt/forms/form.h"
#include "vt/forms/menubar.h"
#include "vt/forms/valuelist.h"

namespace vt::exportpanel {

// The texts of the panel.
inline constexpr const char* kCaption = "Exportaci\xF3n a un archivo";
inline constexpr const char* kEmptyName = "Ingrese el nombre del archivo.";
inline constexpr int kHelpContext = 262693;
// The default type list of xgetFile.
inline constexpr const char* kDefaultTypes =
    "Microsoft Excel worksheet:XLS;Lotus 1-2-3 revision 2.x spreadsheet:WK1;Lotus 1-2-3 spreadsheet:WKS;"
    "Texto delimitado por tabulaciones:TXT;DBF (dBASE):DBF";

// The overwrite question for a completed name.
std::string overwrite_question(std::string_view name);

// The path chosen in the file dialog (title "Seleccionar archivo", button
// "Seleccionar"), or "" when the user cancels.  The type list is entries
// "description:extension" separated by ";" (either letter case matches);
// empty: kDefaultTypes.
std::string xgetFile(std::string_view types);
// The name without outer blanks, its file name (not its folders) in upper
// case, and "." + the extension (upper case) appended unless it ends in it
// already; "" for a name with no file name in it.
std::string xgetFullName(std::string_view name, std::string_view extension);

// The file-name box: its text is the file name being edited.
class CW549V23 : public forms::CQOTextBox {
 public:
  CW549V23();
  std::string class_name() const override { return "CW549V23"; }
  bool InitLevel(int level) override;
  bool GotFocus() override;
  bool ValidObj() override { return true; }
};

// The format combo box.
class CW549V26 : public forms::CQoComboBox {
 public:
  CW549V26();
  std::string class_name() const override { return "CW549V26"; }
  void FillList() override;
  void LoadLocalVar() override;
  void Refresh() override;
  bool GotFocus() override;
  void Click() override;
  forms::KeyAction KeyPress(const forms::KeyEvent& ev) override;
};

// The identification panel (the program's name), hidden at first.
class CW549V32 : public forms::CQOTextBox {
 public:
  CW549V32();
  std::string class_name() const override { return "CW549V32"; }
  bool GotFocus() override;
  bool ValidObj() override;
  forms::KeyAction KeyPress(const forms::KeyEvent& ev) override;
};

class CW549 : public forms::QOForm {
 public:
  // The two parameters of wexpxls, by reference: they get the result when
  // the panel unloads.
  CW549(std::string& pav22arc, std::string& pav27format);
  ~CW549() override;
  std::string class_name() const override { return "CW549"; }

  // ---- Variables --------------------------------------------------------------------
  std::string AV23archiv = std::string(40, ' ');
  std::string AV26fmt = "XLS";
  std::string AV28ext = std::string(3, ' ');
  std::string AV29lista = std::string(60, ' ');
  double AV24res = 0;
  std::string AV32Pgmnam = "WExpXLS";
  std::string AV22arc;
  std::string AV27format;

  // ---- Controls, in object order ---------------------------------------------------
  forms::CQOImage* imgbanner = nullptr;
  CW549V23* txtav23archiv = nullptr;
  CW549V26* cmbav26fmt = nullptr;
  CW549V32* txtav32pgmnam = nullptr;
  forms::CQOLabel* lblarchivo = nullptr;
  forms::CQOLabel* lblformato = nullptr;
  forms::CQOCommandButton* btnconfirm = nullptr;
  forms::CQOCommandButton* btnclose = nullptr;
  forms::CQOCommandButton* btnhelp = nullptr;
  forms::CQOCommandButton* btnselect = nullptr;
  forms::QOMenuBar* menubar = nullptr;
  // The menu timer: draws the menu bar once, shortly after each activation.
  forms::CQOTimer* QOMBTime = nullptr;

  // ---- Generated methods -----------------------------------------------------------
  // The environment conventions of the panel's own data workspace (given
  // back when it closes) and the parameters.
  void Load();
  int StartLevel() const override { return 2; }
  void StartEvent() override { U11xpXLS(); }
  void LoadMenuBar() override;
  // Starts QOMBTime: 50 ms with its first-time flag set.  Its first tick
  // clears the flag, sets 1,000,000 ms and runs LoadMenuBar again (while
  // the panel is the active form).
  void SetMBTimer() override;
  // Centres the panel once its start event is through.
  void QOShow() override;
  // The panel's window is no longer the active one: its function keys and
  // Enter are unbound until it is active again.
  void LostFocus() override;
  void SetLevel(int level) override;
  void SetFKeys() override;
  void ResetFKeys() override;
  bool MB_Local_Run(std::string_view command) override;
  void DoHelp() override;
  void DoRefresh() override;
  void DoEnter() override { U14xpXLS(); }
  void DoU12xpXLS();
  void DoU13xpXLS();
  void FormRefresh(bool set_focus, bool refresh_form) override;
  bool AfterAllLevels(int) override { return true; }
  int NextInStructure(int level) override { return level == 2 ? 1 : 0; }
  bool is_work_panel() const override { return true; }
  void ReleaseAll() override;
  void Unload();
  // The function keys' actions (F2, F4, F5, F7, F8; 0 for Alt+C): the key
  // is unbound while its action runs, with qo_on_button set.
  void FunctionKey(int n);
  void FunctionKey2() { FunctionKey(2); }
  void FunctionKey4() { FunctionKey(4); }
  void FunctionKey5() { FunctionKey(5); }
  void FunctionKey7() { FunctionKey(7); }
  void FunctionKey8() { FunctionKey(8); }
  void Alt_C() { FunctionKey(0); }
  // Enter as a command (not bound by the panel): the format taken, a
  // refresh, DoEnter.
  void EnterKey();
  void DoSelect() { RestoreFocus(); }
  // Selects no table (the panel works on none).
  void SaveTblPos() {}

  // ---- Events --------------------------------------------------------------------------
  void U11xpXLS();  // start
  void U12xpXLS();  // identification panel on or off
  void U13xpXLS();  // select a file
  void U14xpXLS();  // confirm
  void U15xpXLS();  // load

  // The file name and the format the panel shows now.
  std::string file_text() const;
  void set_file_text(const std::string& text);

 private:
  // EndEvent; keys unbound while the event ran (a dialog took the
  // activation) are bound again once the panel is the active form.
  void end_event();
  void menu_timer_tick();
  std::string& pav22arc_;
  std::string& pav27format_;
  RuntimeSettings saved_set_;
  bool loaded_ = false;
  bool keys_lost_ = false;  // LostFocus unbound the keys
};

// Shows the panel modally and returns when it closes; the parameters then
// hold the result.  False when no window host is installed (shown).
bool wexpxls(std::string& file, std::string& format);

// Registers the panel's key commands ("CW549.F2"...) in the named-handler
// registry; wexpxls does it on its first call.
void register_export_panel_handlers();

}  // namespace vt::exportpanel

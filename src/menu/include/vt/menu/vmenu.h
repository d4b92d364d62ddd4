// The application's main menu (qo_vmenu): a resizable form, QOMainForm,
// filled with a tree menu built from a menu-definition table, from which
// the user starts generated programs; the shutdown routine QODestroyAll;
// UseInterpreter, which tells whether the developer menu is present.
//
// The menu-definition table is a table file "<name>.DBM" (".dbm" is tried
// too: file names are case-sensitive here), read through the table-file
// reader, one record per entry:
//
//   qo_gr_name  the group (submenu) that holds the entry; "_MAIN" for the root
//   qo_gr_type  "MN" when the entry is a submenu
//   qo_title    the text shown
//   qo_gr_mmbr  the program to run, or the submenu the entry opens
//
// Programs are started through the registry of programs
// (vt/forms/programs.h), never through a shell; an unknown name is refused
// with a message.  A program started from the menu runs in this process: it
// shares the connection and skips the start-up, and releasing its form does
// not end the menu's event loop.
//
// Closing the main menu closes every open form through its close request,
// so each one asks about its unsaved changes; a form that refuses keeps the
// menu, and the application, open.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vt/forms/control.h"
#include "vt/forms/form.h"
#include "vt/menu/treemenu.h"
#include "vt/status.h"

namespace vt::menu {

// One record of the menu-definition table (text fields as stored, blanks
// included).
struct MenuRecord {
  std::string qo_gr_name;
  std::string qo_gr_type;
  std::string qo_title;
  std::string qo_gr_mmbr;
};

// Reads the table "<file>.DBM" (or ".dbm", or the name as given when it
// already ends in one of them), deleted records left out, in table order.
// Errors: the file cannot be read or is not a table file, or a field is
// missing (the message names it).
[[nodiscard]] Result<std::vector<MenuRecord>> read_menu_table(const std::string& file);

// The images of an option by its member (first matching rule wins).
struct MenuImages {
  int image = 8;
  int expanded = 8;
};
MenuImages images_for(std::string_view member);

// The tree-menu control as a control of the form (hosted as its widget).
class QOTViewControl : public forms::QOControl {
 public:
  explicit QOTViewControl(std::string name = "qotviewobject");
  std::string class_name() const override { return "QOTViewc"; }
  forms::ControlKind kind() const override { return forms::ControlKind::ActiveX; }
  QOTViewc& tree() { return *tree_; }
  const std::shared_ptr<QOTViewc>& tree_ref() const { return tree_; }

  bool ValidObj() override { return true; }
  bool InitLevel(int) override { return true; }
  bool CheckTables() override { return true; }
  void LoadOld() override {}
  void LoadObj(int) override {}
  void Construct() override {}
  bool GotFocus() override { return false; }
  void RightClick() override {}

 private:
  std::shared_ptr<QOTViewc> tree_ = std::make_shared<QOTViewc>();
};

class QOMainForm : public forms::QOForm {
 public:
  static constexpr int kTop = 95, kLeft = 202, kHeight = 334, kWidth = 300;

  // `main_program` is the program that runs the menu, `menu_file` the
  // table's name without ".DBM".
  QOMainForm(std::string main_program, std::string menu_file);
  ~QOMainForm() override;
  std::string class_name() const override { return "QOMainForm"; }

  QOTViewControl* qotviewobject = nullptr;
  QOTViewc& tree() { return qotviewobject->tree(); }
  const std::string& menu_file() const { return menu_file_; }
  const std::string& help_file() const { return help_file_; }

  // The run-time settings of the menu (no echo, no overwrite question, no
  // Esc interrupt, the date order of qo_global_date when it names one).
  void Load();
  // Builds the tree from the table; a table that cannot be read is shown
  // and the form is released.
  void Init() override;
  void Activate() override;
  // The form became active: the system menu bar hides unless the developer
  // menu is there, and the status line and the form toolbar hide.
  void GotFocus();
  void window_activated() override;
  bool KeyPress(const forms::KeyEvent& ev) override;
  // The tree's events.
  void OptionSelected(const std::string& value);
  void KeyPressed(int code);
  // The tree fills the form again.
  void Resize();
  // The form was drawn again: so is the tree.
  void Paint();
  void Destroy() override;
  // QODestroyAll; the form goes only when every other form could close.
  void ReleaseAll() override;
  void DoHelp() override;

  // Problems found while building the tree (cycles), shown once.
  const std::vector<std::string>& problems() const { return problems_; }
  void AddItem1(const std::string& parent, const std::vector<MenuRecord>& table, int level);

 private:
  std::string main_program_;
  std::string menu_file_;
  std::string help_file_;
  std::string first_level_;
  std::vector<std::string> path_;  // the groups being built, outermost first
  std::vector<std::string> problems_;
};

// 1 when qogointerpreter is true; else the position (from 1) of the pad
// "QOUTILS" on the system menu bar, 0 when it is not there.
int UseInterpreter();

// The shutdown: closes every open form but `except` (and the toolbars)
// through its close request, over a snapshot of the forms, each checked
// again before it is asked.  True when all of them closed: the default
// system menu comes back (the developer menu when present), the shutdown
// hook goes, the event loop ends and the application ends once idle (not
// with the developer menu), the key bindings saved by the forms go and the
// error trap is removed.  False, and nothing else done, when a form
// refused.  A call made while one runs answers false at once.
bool QODestroyAll(forms::QOForm* except = nullptr);

// The module: opens the main menu over the table and runs the event loop
// until it ends.  0 when the menu ran; 1 when no host library is installed
// or the table could not be read.
int qo_vmenu(std::string_view main_program, std::string_view menu_file);

// Registers "QODestroyAll" (the start-up's shutdown hook calls it by name)
// and "qofxutil" in the named-handler registry.
void register_menu_handlers();

}  // namespace vt::menu

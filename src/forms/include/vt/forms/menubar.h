// The menu of a generated form, described as objects: QOMenuBar, a member
// of the form that holds one QOMenuOption per pad, bar, system bar or
// separator and draws them on the system menu bar (vt/forms/menu.h).
//
//     menubar->AddPad("Qo_actions", "QOPADACC", "QOPOPACC", "\\<Acciones", 1, "ALT+A");
//     menubar->AddBar("Qo_confirm", "QOPOPACC", 1, "\\<Confirmar", 1, "", "QO_CONFIRM");
//     menubar->Reset();
//     menubar->Render();
//
// An option is created only under a new identifier: the form's LoadMenuBar
// runs on every activation and later calls change nothing.
//
// A bar's command is a name, never code: choosing the bar runs the
// registered handler "<form>.<command>", else "<command>", else the form's
// own MB_Local_Run; an unknown name is shown to the user and nothing runs
// (QOForm::RunMenuCommand).  A bar drawn for a form that has since been
// released does nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vt/forms/control.h"
#include "vt/status.h"

namespace vt::forms {

class FormsState;
class QOMenuBar;

class QOMenuOption {
 public:
  explicit QOMenuOption(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  std::string type;       // "PAD", "BAR", "SYSBAR", "SEPBAR"
  std::string qointname;  // pad: its name; bar, separator: the bar number; system bar: its name
  std::string pad;        // bars: the pop-up the bar belongs to
  std::string popupname;  // pad: the pop-up it opens; bar: a sub-menu pop-up, or ""
  std::string caption;    // prompt with the run time's hot-key marker
  std::string exec;       // bar: the command run when chosen
  std::string shortcut;   // key label ("ALT+A", "F5") or ""
  int enabled = 1;
  int checked = 0;
  int visible = 1;

  void CreatePad(std::string_view pad_name, std::string_view popup, std::string_view caption, int enabled,
                 std::string_view shortcut);
  void CreateBar(std::string_view popup, int bar, std::string_view caption, int enabled, std::string_view shortcut,
                 std::string_view command, std::string_view submenu = {});
  void CreateSystemBar(std::string_view popup, std::string_view system_bar, std::string_view caption, int enabled,
                       std::string_view shortcut);
  void CreateSeparatorBar(std::string_view popup, int bar);

  // Draws the option on the system menu bar (nothing when not visible);
  // `owner` runs the commands of its bars.
  void Render(QOMenuBar& owner);
  void RPad(std::string_view name, std::string_view popup, std::string_view caption, std::string_view shortcut,
            int checked, int enabled);
  void RBar(QOMenuBar& owner, std::string_view popup, int bar, std::string_view caption, std::string_view command,
            std::string_view submenu, std::string_view shortcut, int checked, int enabled);
  void RSystemBar(QOMenuBar& owner, std::string_view popup, std::string_view system_bar, std::string_view caption,
                  int checked, int enabled);
  void RSeparatorBar(std::string_view popup, int bar);

  // The prompt drawn: the caption, or for a disabled option a backslash and
  // the caption without its hot-key markers.
  std::string prompt() const;

 private:
  std::string name_;
};

class QOMenuBar : public QOControl {
 public:
  explicit QOMenuBar(std::string name = "QOMenuBar");
  ~QOMenuBar() override;
  std::string class_name() const override { return "QOMenuBar"; }
  ControlKind kind() const override { return ControlKind::Other; }

  // ---- Options (each only under a new identifier; true when added) ----------
  bool AddPad(std::string_view id, std::string_view pad, std::string_view popup, std::string_view caption,
              int enabled = 1, std::string_view shortcut = {});
  bool AddBar(std::string_view id, std::string_view popup, int bar, std::string_view caption, int enabled = 1,
              std::string_view shortcut = {}, std::string_view command = {});
  bool AddPopUpBar(std::string_view id, std::string_view popup, int bar, std::string_view caption, int enabled,
                   std::string_view shortcut, std::string_view command, std::string_view submenu);
  bool AddSystemBar(std::string_view id, std::string_view popup, std::string_view system_bar, std::string_view caption,
                    int enabled = 1, std::string_view shortcut = {});
  bool AddSeparatorBar(std::string_view id, std::string_view popup, int bar);

  // Every option draws itself, in the order they were added.
  void Render();
  // Saves the system menu bar on the menu stack (once for this form: the
  // bar saved is the one from before the form), empties it and switches it on.
  void Reset();
  // Empties the system menu bar.
  void Clear();
  // The run time's system-menu setting by its word: "ON", "OFF",
  // "AUTOMATIC", "DEFAULT" (TO DEFAULT), "SAVE", "NOSAVE" (any case).  Any
  // other word is refused and nothing changes.
  [[nodiscard]] Outcome Set(std::string_view word);
  // Removes every option object.
  void clearOptions();
  // Whether an option's identifier begins with the text (letter case aside).
  bool existsOption(std::string_view name) const;
  QOMenuOption* option(std::string_view id) const;
  const std::vector<std::unique_ptr<QOMenuOption>>& options() const { return options_; }

  // Runs a bar's command for the owning form (see the file comment).
  void RunCommand(const std::string& command);
  // A bar's action: runs the command while this menu bar and its form live.
  std::function<void()> action_for(std::string command);

  // ---- Protocol: takes no part in focus or validation ------------------------
  bool CanActivate() override { return true; }
  bool IsActive() override { return true; }
  bool ValidObj() override { return true; }
  bool InitLevel(int) override { return true; }
  bool CheckTables() override { return true; }
  void LoadOld() override {}
  void LoadObj(int) override {}
  void WriteObj(std::string_view) override {}
  void UpdObj(std::string_view) override {}
  void ClearLevel() override {}
  void SetTabOrder() override {}
  void InitControl() override {}
  void LoadLocalVar() override {}
  void QOSetFocus() override {}
  void QOGotFocus() override {}
  void QOLostFocus() override {}
  void GetSelected() override {}
  void CutSelected() override {}
  void PutSelected() override {}
  void SelectAll() override {}
  void DelSelected() override {}
  void Refresh() override {}
  void Construct() override {}
  bool GotFocus() override { return false; }
  bool LeaveFocus() override { return true; }
  void InteractiveChange() override {}
  void RightClick() override {}
  void Click() override {}
  // The form was released: the system menu bar saved by Reset comes back.
  void OnFormRelease() override;

 private:
  bool add(std::string_view id, QOMenuOption*& out);
  std::vector<std::unique_ptr<QOMenuOption>> options_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  bool pushed_ = false;
  std::size_t pushed_depth_ = 0;
  FormsState* state_;  // the run this menu bar draws on
};

}  // namespace vt::forms

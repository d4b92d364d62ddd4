// QOFrmToolBar, a form's button toolbar, docked at the top of the
// application window, without a toolkit.  Its buttons run one handler with
// a command word: a click on a button runs the handler named by
// qo_tbar_hndlr (the registered "<qo_tbar_prg>.<qo_tbar_hndlr>", else
// "<qo_tbar_hndlr>") with the button's qo_torun as the argument; an unknown
// name is shown to the user.  Nothing is evaluated as code.
//
//     auto tb = std::make_shared<QOFrmToolBar>();
//     tb->Init("tbhandler", "PCW50100");
//     tb->AddStart("PCW50100");          // buttons only once per program
//     tb->Add("btnok", "ok.png", "Confirmar", true, "QO_CONFIRM");
//     tb->AddSeparator("sep1");
//     tb->AddEnd();
//
// The host (FormWindows::attach_toolbar) draws the members and follows
// every change through on_change; members are hidden and shown through
// their actions on the toolbar.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vt/value.h"

namespace vt::forms {

class FormsState;

struct ToolBarMember {
  enum class Kind { Button, Separator };
  std::string name;
  Kind kind = Kind::Button;
  std::string picture;
  std::string tooltip;
  std::string command;  // qo_torun
  bool enabled = true;
  bool visible = true;
  bool operator==(const ToolBarMember&) const = default;
};

// A tool button of the toolbar's own kind (a command button 22 by 22,
// hidden at first) with its command word.
class QOToolBarButton {
 public:
  std::string name;
  std::string picture, tooltip, caption;
  bool enabled = true;
  bool visible = false;
  std::string qo_torun;
  static constexpr int kSize = 22;
  // Set("", picture, tool tip, enabled, command).
  void Init(std::string_view pic, std::string_view tip, bool on, std::string_view command) {
    Set({}, pic, tip, on, command);
  }
  // Renames the button when a name is given; the picture and tool tip (none
  // when empty), the enabled state, an empty caption and the command word.
  void Set(std::string_view new_name, std::string_view pic, std::string_view tip, bool on, std::string_view command) {
    if (!new_name.empty()) name = std::string(new_name);
    picture = std::string(pic);
    tooltip = std::string(tip);
    enabled = on;
    caption.clear();
    qo_torun = std::string(command);
  }
};

class QOFrmToolBar : public Object {
 public:
  QOFrmToolBar();
  ~QOFrmToolBar() override;
  std::string class_name() const override { return "QOFrmToolBar"; }

  // The caption is the application window's (qo_mnu_tit).
  std::string Caption;
  std::string qo_tbar_hndlr, qo_tbar_prg;  // the handler and its program
  std::string qo_b_prg;                    // the program whose buttons are loaded
  bool qo_load = true;                     // buttons may be added

  static constexpr const char* kInvisible = "qo_invisible";

  // Keeps the handler and its program; the host docks the toolbar at the
  // top of the application window (with the tool buttons' mouse-out watcher).
  void Init(std::string_view handler, std::string_view program);
  // A new caller: every member goes and its buttons may be added; the same
  // caller again: nothing is added twice.
  void AddStart(std::string_view caller);
  // While loading: adds a button (shown) / a separator.  False when not
  // loading or when a member of that name exists.
  bool Add(std::string_view name, std::string_view picture, std::string_view tooltip, bool enabled,
           std::string_view command);
  bool AddSeparator(std::string_view name);
  void AddEnd() { changed(); }
  // Removes every member but "qo_invisible"; the member left (the first one
  // when none had that name yet) is named "qo_invisible" and hidden, so that
  // one hidden member always remains.
  void RemoveAll();
  void Clear() {
    DisableButtons();
    RemoveAll();
  }
  // Clear, then the toolbar hides.
  void Disable();
  void EnableButtons();
  void DisableButtons();
  // Hides the first other form toolbar of the application.
  void ClearOtherToolBars();
  bool visible() const { return visible_; }
  void Show();
  void Hide();

  // A click on the named button: runs the handler with its command word.
  // False when no visible button has that name or the handler is unknown
  // (the error then shown).
  bool Click(std::string_view name);

  const std::vector<ToolBarMember>& members() const { return members_; }
  const ToolBarMember* member(std::string_view name) const;
  // Called after every change (the host draws again), and when the toolbar
  // goes away.
  std::function<void()> on_change;
  std::function<void()> on_destroy;

 private:
  void changed();
  std::vector<ToolBarMember> members_;
  bool visible_ = true;
  FormsState* state_;  // the run the toolbar belongs to
};

}  // namespace vt::forms

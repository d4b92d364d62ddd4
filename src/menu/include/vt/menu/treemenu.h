// The tree-menu control of the main menu (QOTViewc), without a toolkit: a
// title and a tree of options, each a program to run or a submenu that
// opens and closes.  The host draws it (the Qt view follows on_change) and
// hands it the user's clicks; the form hands it the arrow keys.
//
// Options are kept in the order they were added, which is the order they
// are shown in (AddItem1 adds a submenu before its options).  Every option
// has a key of its own; its value is what OptionSelected hands on (the
// member of the menu table).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/ui.h"
#include "vt/value.h"

namespace vt::menu {

struct TreeMenuNode {
  std::string key;
  std::string text;
  int image = 0;
  int expanded_image = 0;
  bool submenu = false;
  std::string parent;  // key of the submenu that holds it, "" at the top
  std::string value;   // handed to OptionSelected
  bool expanded = false;
  int depth = 0;  // 0 at the top
};

class QOTViewc : public Object {
 public:
  std::string class_name() const override { return "QOTViewc"; }

  // ---- Placement and look -------------------------------------------------
  int Top = 0, Left = 0, Width = 300, Height = 300;
  ui::Rgb BackColor{255, 255, 255};
  ui::Rgb ForeColor{0, 0, 0};
  int HeightTitle = 25, HeightOption = 25, YMargin = 5, XMargin = 10, OffsetFirstOption = 10, OffsetOption = 30,
      TextDisplacement = 20;
  std::string FontName = "Arial";
  double FontSize = 12;

  void SetFont(std::string_view name, double size);
  void SetTitle(std::string_view text);
  const std::string& title() const { return title_; }

  // Adds an option: submenu is -1 for a submenu and 0 for a program; the
  // parent is the key of a submenu already added, or "".  The value defaults
  // to the key.  False (nothing added) when the key is taken or the parent
  // unknown.
  bool AddNode(std::string_view key, std::string_view text, int image, int expanded_image, int submenu,
               std::string_view parent, std::string_view value = {});
  bool has_node(std::string_view key) const;
  // Shows what was added (the first option becomes the current one).
  void Load();
  bool loaded() const { return loaded_; }
  void Refresh();

  // ---- The user -------------------------------------------------------------------
  // Moves among the options shown.
  void ArrowUp();
  void ArrowDown();
  // Right opens the current submenu (or goes into it when open); left
  // closes it, or goes to the submenu that holds the current option.
  void ArrowRight();
  void ArrowLeft();
  // A click (or Enter) on an option: a submenu opens or closes; a program's
  // value goes to OptionSelected.
  void Choose(std::string_view key);
  void ChooseCurrent();
  // A key the control did not handle itself goes to KeyPressed.
  void KeyPress(int code);

  std::function<void(const std::string& value)> OptionSelected;
  std::function<void(int code)> KeyPressed;
  // Called after every change of what is shown.
  std::function<void()> on_change;

  const std::vector<TreeMenuNode>& nodes() const { return nodes_; }
  const TreeMenuNode* node(std::string_view key) const;
  // The options shown now (those whose submenus are all open), in order.
  std::vector<const TreeMenuNode*> shown() const;
  const std::string& current() const { return current_; }
  void set_current(std::string_view key);

 private:
  TreeMenuNode* find(std::string_view key);
  void changed();
  std::vector<TreeMenuNode> nodes_;
  std::string title_;
  std::string current_;
  bool loaded_ = false;
};

}  // namespace vt::menu

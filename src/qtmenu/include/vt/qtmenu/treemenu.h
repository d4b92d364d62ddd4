// The main menu's tree (vt/menu/treemenu.h) as a Qt widget: the title over
// a tree of options with the shared icon list's pictures, filling the
// form's window.  A click chooses an option (a submenu opens or closes, a
// program runs); the form hands the arrow keys, Enter and Esc to the model,
// and the widget follows what the model shows.
//
// register_tree_menu_widget() makes every Qt form host use it for the
// control class "QOTViewc".
#pragma once

#include <QWidget>

#include <map>
#include <string>
#include <string_view>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace vt::menu {
class QOTViewc;
}

namespace vt::qtmenu {

class QtTreeMenu : public QWidget {
 public:
  QtTreeMenu(menu::QOTViewc& model, QWidget* window);
  ~QtTreeMenu() override;
  QTreeWidget* tree() const { return tree_; }
  QLabel* title() const { return title_; }
  // The item of an option (null when the option is not drawn).
  QTreeWidgetItem* item(std::string_view key) const;
  // Draws the model again.
  void sync();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void fill_window();
  menu::QOTViewc* model_;
  QLabel* title_;
  QTreeWidget* tree_;
  std::map<std::string, QTreeWidgetItem*> items_;
  bool syncing_ = false;
};

// The icon key of the shared icon list for an image number of the menu.
const char* icon_key(int image);

void register_tree_menu_widget();

}  // namespace vt::qtmenu

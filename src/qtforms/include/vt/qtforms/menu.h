// Draws the run time's system menu bar (vt/forms/menu.h) on a QMenuBar and
// hands the user's choices back to it.  It redraws after every change of
// the model.
//
// Pads become QMenus, bars QActions ("\<X" is the "&X" mnemonic, a literal
// "&" is doubled; a disabled option is greyed and shown without its leading
// backslash), separators and sub-menus what Qt has for them.  A bar's
// shortcut is set on its action for the application window; while a form's
// window is active the forms core hands its keys to the model, which runs
// the bar or opens the pad (the form's own key bindings coming first), so
// shortcuts and pad keys work whichever window is in front.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <string>
#include <string_view>
#include <vector>

#include "vt/forms/menu.h"

class QMenu;
class QMenuBar;

namespace vt::qtforms {

class QtSystemMenu : public QObject {
 public:
  QtSystemMenu(forms::SystemMenu& menu, QMenuBar* bar);
  ~QtSystemMenu() override;
  void render();
  // Opens a pad's pop-up under the pad (the pad keys).
  void open_pad(const std::string& pad);
  // The pop-up shown for a pad (null when the pad is not drawn).
  QMenu* pad_menu(std::string_view pad) const;

 private:
  QMenu* build_popup(const std::string& name, QWidget* parent, std::vector<std::string>& seen);
  forms::SystemMenu& menu_;
  QMenuBar* bar_;
  std::vector<QPointer<QMenu>> menus_;
};

// A run-time key label ("F5", "ALT+A", "CTRL+X") as a Qt key sequence;
// empty for "" or a label Qt has no key for.
QKeySequence key_sequence(std::string_view label);
// A Qt key sequence as the run time labels it ("Alt+A" -> "ALT+A").
std::string key_label(const QKeySequence& seq);
// The menu as the QMenuBar's actions show it, in the rows of
// forms::SystemMenu::rows().
std::vector<forms::MenuRow> menu_rows(const QMenuBar* bar);

}  // namespace vt::qtforms

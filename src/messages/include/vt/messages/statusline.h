// The status line at the bottom of the main window: a docked toolbar
// (QOToolBar) holding a status-bar control (cqostatus) with two panels.
// Panel 1 shows the mode of the current form in the message language, panel
// 2 the one-line messages of qo_msgw and of generated programs.
//
// The toolbar is the model: it keeps every text it is given and hands each
// change to the installed user interface (vt/ui.h), whose implementations
// decide how often they repaint.  The public variable `qotb` of the current
// context holds the only instance; qotb() reaches it and qotb_create() makes
// it when it is missing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vt/value.h"

namespace vt {

// The mode's name in the message language qo_msgl:
//   "INS" Insertar / Inserir / Inserimento / Add
//   "UPD" Modificar / Atualizar / Variazione / Update
//   "DLT" Eliminar / Eliminar / Eliminazione / Delete
// for "spa", "por", "ita" and any other language; any other code comes back
// unchanged.
std::string IdiomMode(std::string_view mode);

// The status-bar control: two panels.  Panel 1 sizes itself to its text and
// starts empty; panel 2 takes the free width.
class cqostatus {
 public:
  struct Panel {
    std::string text;
    bool enabled = true;
  };

  // Puts the text in panel 2; the icon is not shown.
  void SetPanelIcon(std::string_view text, const Value& icon);
  // Kept for the generated calls; fonts of the status bar are not changed.
  void SetFont(bool bold, std::string_view name, double size) {
    (void)bold;
    (void)name;
    (void)size;
  }

  Panel& panel(int index) { return index == 1 ? p1_ : p2_; }  // 1 or 2
  const Panel& panel(int index) const { return index == 1 ? p1_ : p2_; }
  // Widths in characters: panel 1 its text, panel 2 the rest (at least 1).
  int panel1_width() const { return static_cast<int>(p1_.text.size()); }
  int panel2_width(int total) const { return total - panel1_width() > 1 ? total - panel1_width() : 1; }

  void set_panel_text(int index, std::string_view text);
  void set_panel_enabled(int index, bool enabled);

 private:
  Panel p1_;
  Panel p2_;
};

enum class Dock { Top, Bottom, Left, Right, Floating };

class QOToolBar : public Object {
 public:
  QOToolBar();
  std::string class_name() const override { return "QOToolBar"; }

  // The mode shown by RefreshMode ("" at creation).
  std::string qo_mode;
  // Not closable, sizable nor movable by the user.
  static constexpr bool kClosable = false, kSizable = false, kMovable = false;

  // Docks at the bottom of the main window across its width.
  void Init();
  // After the user docks the bar elsewhere: docks it at the bottom again.
  void AfterDock();
  // The user (or the window system) moves the bar; AfterDock follows.
  void dock(Dock where);
  Dock docked() const { return dock_; }

  // Panel 1 = one blank and IdiomMode(qo_mode).
  void RefreshMode();
  void HideMode();  // disables panel 1
  void ShowMode();  // enables panel 1
  void HideSB();    // hides the whole bar
  void ShowSB();
  bool visible() const { return visible_; }

  void SetMessageValue(std::string_view text);
  std::string GetMessageValue() const { return qosb.panel(2).text; }
  void ClearMessageValue();
  void Clear() { ClearMessageValue(); }
  // Both go to the status bar's SetPanelIcon: the text in panel 2, no icon.
  void SetIconText(std::string_view text, const Value& icon);

  // How many texts panel 2 has been given since creation (every one reaches
  // the model, whatever the display shows of them).
  long long message_count() const { return messages_; }

  cqostatus qosb;

 private:
  bool visible_ = true;
  Dock dock_ = Dock::Bottom;
  long long messages_ = 0;
};

// The status line of the current context, or null before anyone needed it.
std::shared_ptr<QOToolBar> qotb();
// The status line, created (initialised and shown) when missing.
std::shared_ptr<QOToolBar> qotb_create();

}  // namespace vt

// The forms' windows on Qt (vt/forms/windows.h): each form in a top-level
// window of its own over the application window, the run time's event
// loops, shortcut menus at the mouse position, and form toolbars docked at
// the top of the application window.
//
//     vt::qtforms::QtFormWindows windows(qtui->window());
//     vt::forms::install_form_windows(&windows);
//     ... open_form(), run_modal(), read_events() ...
//     vt::forms::install_form_windows(nullptr);
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QToolBar>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vt/forms/frmtoolbar.h"
#include "vt/forms/windows.h"

class QMainWindow;
class QMenu;

namespace vt::qtforms {

class QOSeparator;
class QOToolButton;

// One form toolbar (QOFrmToolBar) as a QToolBar of the application window.
// Its members are tool buttons (QOToolButton) and separators (QOSeparator);
// a member is hidden or shown through its action on the toolbar.
class QtFrmToolBar : public QToolBar {
 public:
  QtFrmToolBar(forms::QOFrmToolBar& model, QMainWindow* window);
  ~QtFrmToolBar() override;
  // The action of a member (null when it is not drawn).
  QAction* member_action(std::string_view name) const;
  QOToolButton* member_button(std::string_view name) const;
  QOSeparator* member_separator(std::string_view name) const;
  const forms::QOFrmToolBar* model() const { return model_; }
  void sync();

 private:
  struct Item {
    forms::ToolBarMember member;
    QAction* action = nullptr;
    QOToolButton* button = nullptr;
    QOSeparator* separator = nullptr;
  };
  forms::QOFrmToolBar* model_;
  std::vector<Item> items_;
};

class QtFormWindows : public forms::FormWindows {
 public:
  // `main` is the application window: the forms' windows stay over it, and
  // it holds the system menu bar and the form toolbars.
  explicit QtFormWindows(QMainWindow* main);
  ~QtFormWindows() override;

  std::unique_ptr<forms::FormHost> make_host(forms::QOForm& form) override;
  void read_events() override;
  void clear_events() override;
  void post(std::function<void()> fn) override;
  void schedule_exit() override;
  int popup_menu(const std::vector<std::string>& entries) override;
  void attach_toolbar(forms::QOFrmToolBar& toolbar) override;

  QMainWindow* main_window() const { return main_; }
  // The Qt toolbar of a form toolbar (null when none was attached).
  QtFrmToolBar* toolbar_of(const forms::QOFrmToolBar& toolbar) const;
  // Tests answer shortcut menus here instead of the user: the hook gets the
  // menu while it is on the screen and answers the action to choose (null
  // for none).
  std::function<QAction*(QMenu&)> popup_hook;

 private:
  QMainWindow* main_;
  std::vector<QPointer<QtFrmToolBar>> toolbars_;
};

}  // namespace vt::qtforms

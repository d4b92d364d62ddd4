// The tool-button classes as Qt widgets: the flat tool button with its
// hover effect (QOToolButton), the invisible sensor that gives it that
// effect (QOSense), and the mouse-out watcher (an ismouseout) that one object
// of the application's main window, named "IsMouseOut", keeps for every tool
// button, testing the cursor position every 10 ms while something is watched.
//
// A click on a sensor runs the handler that the toolbar holding the button
// names: the nearest ancestor widget with the properties "qo_tbar_hndlr"
// and "qo_tbar_prg" (a toolbar sets them); the handler is looked up in the
// named-handler registry ("<program>.<handler>", else "<handler>") and gets
// the sensor's qo_ToRun.  An unknown name is shown to the user.
#pragma once

#include <QFrame>
#include <QTimer>

#include <functional>
#include <string>
#include <string_view>

#include "vt/forms/toolbutton.h"

class QLabel;

namespace vt::qtforms {

class QOToolButton;

class QOSense : public QWidget, public forms::MouseOutTarget {
 public:
  explicit QOSense(QOToolButton* button);
  ~QOSense() override;
  // Shows itself, sets the tool tip, keeps the program, sizes itself 24 by 24.
  void Init(std::string_view tooltip, std::string_view program);
  std::string qo_ToRun;
  std::string watch_name() const override;
  void OnMouseOut() override;
  QOToolButton* button() const { return button_; }

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QOToolButton* button_;
};

class QOToolButton : public QFrame {
 public:
  explicit QOToolButton(QWidget* parent = nullptr);
  // Sets the picture of Image1, adds a sensor named after the program with
  // the tool tip and the program, and shows itself.  `enabled` is not used.
  void Init(std::string_view picture, std::string_view tooltip, bool enabled, std::string_view program);
  // Hides the button and every control in it.
  void SetDisabled();
  forms::ButtonLook look() const { return look_; }
  void set_look(forms::ButtonLook look);
  QLabel* Image1() const { return image_; }
  QOSense* sense() const { return sense_; }
  // The button's own right-click handler.
  std::function<void()> on_right_click;
  // When set, a click runs this instead of looking the handler up (the
  // form toolbar routes clicks through its model).
  std::function<void()> on_click;
  // Runs the toolbar's handler with the sensor's command word.
  void run_handler();

 private:
  QLabel* image_;
  QOSense* sense_ = nullptr;
  forms::ButtonLook look_ = forms::ButtonLook::Flat;
};

// A visible toolbar separator: a sunken vertical line between the buttons of
// a form toolbar (QOFrmToolBar::AddSeparator while its buttons load).
class QOSeparator : public QFrame {
 public:
  static constexpr int kWidth = 8;
  explicit QOSeparator(QWidget* parent = nullptr);
};

// The watcher; of() finds or makes the one of a widget's top-level window.
class QtMouseOutWatcher : public QObject {
 public:
  explicit QtMouseOutWatcher(QWidget* main_window);
  static QtMouseOutWatcher* of(QWidget* any);
  forms::ismouseout& model() { return model_; }
  QTimer& timer() { return timer_; }
  void CheckForMe(QOSense* sense) { model_.CheckForMe(sense); }
  void forget(QOSense* sense) { model_.forget(sense); }
  // The cursor position in global coordinates (QCursor::pos unless set).
  std::function<QPoint()> cursor_pos;
  // One tick now (what the timer does every 10 ms).
  void tick();

 private:
  forms::ismouseout model_;
  QTimer timer_;
};

}  // namespace vt::qtforms

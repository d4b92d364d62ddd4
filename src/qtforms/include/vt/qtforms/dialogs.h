// The calendar and calculator as modal Qt dialogs over their models
// (vt/forms/calendar.h).  QtDialogs is the DialogService a form host hands
// to text boxes for their right click.
#pragma once

#include <memory>

#include <QDialog>

#include "vt/forms/calendar.h"
#include "vt/forms/host.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vt::qtforms {

// The month calendar: header with the month and year and their "-"/"+"
// buttons, the weekday labels QOL1..QOL7 and the day buttons QOB1..QOB42
// (object names as the model names them).  Click, Enter or Space on a day
// picks it; Esc or the close box cancels.  A press on the header changes
// the month (left of the year) or the year, forward with the right button.
class CalendarDialog : public QDialog {
 public:
  CalendarDialog(forms::QoCalendar& model, QWidget* parent = nullptr);
  ~CalendarDialog() override;
  forms::QoCalendar& model() const { return model_; }
  // Redraws from the model.
  void sync();
  QPushButton* day_button(int i) const;  // 1..42

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void pick(int i);
  forms::QoCalendar& model_;
  struct Parts;
  std::unique_ptr<Parts> p_;
};

// The calculator: a display and the keys of the model; Enter confirms, Esc
// cancels.
class CalculatorDialog : public QDialog {
 public:
  CalculatorDialog(forms::QOCalculator& model, QWidget* parent = nullptr);
  ~CalculatorDialog() override;
  QPushButton* key_button(const QString& key) const;
  QString display_text() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void reject() override;

 private:
  void press(const QString& key);
  forms::QOCalculator& model_;
  struct Parts;
  std::unique_ptr<Parts> p_;
};

class QtDialogs : public forms::DialogService {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void calendar(forms::QoCalendar& model) override;
  void calculator(forms::QOCalculator& model) override;

 private:
  QWidget* parent_;
};

// Installs QtDialogs (over no parent window) as the process's dialogs for
// the calendar and calculator outside a form (vt::forms::dialog_service);
// every QtFormHost does it too (replacing one installed before).
void install_dialog_service();

}  // namespace vt::qtforms

// CQOReport: the base of every generated report, a form that may ask the
// user for values before printing.
//
// A report without questions prints at once: its first activation runs Ask,
// whose default confirms and releases the form, and the release (Destroy)
// runs the report's InitRPT and Layout.  A report with questions overrides
// Ask to add them (AddAsk: a labelled text box; AddAskCombo: a labelled
// drop-down list) and calls EndAsk, which lays the dialog out and shows it;
// OK prints, Cancel and the window's close box do not.  The outcome goes to
// the shared flag usercancel (false when printed).
//
// The form is placed off the screen (-1000, -1000) until EndAsk lays it
// out, so a report without questions shows nothing.  Its controls: qo_rct
// (the frame), qo_ok and qo_cancel, then per question n the label qo_l<n>
// (control 3 + 2n - 1) and its input qo_tb<n> or qo_cb<n> (control 3 + 2n).
// Each input edits a variable of the run time (vt::rt() by name): the text
// box takes the variable's value and writes it back when left; the list
// selects the entry whose value is the variable's (the last such entry) and
// writes the selected entry's value back, as text, when left.
//
// The layout needs text widths: an AskMetrics gives them (set_metrics; the
// default measures with pango at 96 dots per inch, the Qt host sets one of
// its own), so the arithmetic is the same with or without a display.
//
// run_report() runs a report on whatever host the program has: the window
// interface (a modal form), or none at all (the terminal): there a report
// without questions prints just the same, and one with questions is
// cancelled with a message, as nobody can answer it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vt/forms/control.h"
#include "vt/forms/form.h"
#include "vt/forms/valuelist.h"
#include "vt/value.h"

namespace vt::report {

// Text measures of the run time (TXTWIDTH and FONTMETRIC).
class AskMetrics {
 public:
  virtual ~AskMetrics() = default;
  // The text's width in character units of the font: its width in pixels
  // divided by the font's average character width.
  virtual double text_units(std::string_view text, std::string_view font, double size, bool bold) const = 0;
  // The font's average character width in pixels.
  virtual double avg_char_width(std::string_view font, double size, bool bold) const = 0;
  // The font's character height in pixels.
  virtual double char_height(std::string_view font, double size, bool bold) const = 0;
};

// The measures new reports take: those set_default_ask_metrics installed
// (the Qt host's), else pango's at 96 dots per inch (no display needed).
std::shared_ptr<AskMetrics> default_ask_metrics();
void set_default_ask_metrics(std::shared_ptr<AskMetrics> metrics);

// The range of a list question: item text and value alternate, each ended
// by ";" or a blank ("Yes;S;No;N", "A;1 B;2").
void ParseRange(std::string_view range, std::vector<std::string>& texts, std::vector<std::string>& values);
// A picture: "@<function> <mask>" (no blank: all function), or all mask.
void SplitPic(std::string_view picture, std::string& mask, std::string& function);

class CQOReport;

class CQOAskLabel : public forms::CQOLabel {
 public:
  explicit CQOAskLabel(std::string name) : CQOLabel(std::move(name)) { Alignment = 1; }
  std::string class_name() const override { return "CQOAskLabel"; }
  // Caption, top, and the width GetWidth.
  void Init(std::string_view text, int top, const AskMetrics& m);
  // The caption's width in character units times the average character width.
  int GetWidth(const AskMetrics& m) const;
};

class CQOAskTextBox : public forms::CQOTextBox {
 public:
  CQOAskTextBox(std::string name, Value initial);
  std::string class_name() const override { return "CQOAskTextBox"; }
  int qolength = 0;
  std::string qocontrolsource;  // the variable's name
  // Left as soon as it is typed full (the report's confirm mode).
  bool auto_leave = false;

  void Init(int top, std::string_view variable, std::string_view picture, const AskMetrics& m);
  int GetWidth(std::string_view mask, const AskMetrics& m) const;
  // Writes the value into the variable.
  void WriteBack();
  bool LeaveFocus() override;
  void InteractiveChange() override;
};

class CQOAskComboBox : public forms::CQoComboBox {
 public:
  explicit CQOAskComboBox(std::string name) : CQoComboBox(std::move(name)) {}
  std::string class_name() const override { return "CQOAskComboBox"; }
  std::string qocontrolsource;
  std::vector<std::string> texts;  // the items as the range gave them

  void Init(int top, std::string_view variable, std::string_view range, const AskMetrics& m);
  int GetWidth(const AskMetrics& m) const;
  // Selects the entry whose value is the variable's (the last one when
  // several are); none when no entry has it.
  void SelectVariable();
  void WriteBack();
  bool GotFocus() override;
  bool LeaveFocus() override;
};

class CQOReport : public forms::QOForm {
 public:
  explicit CQOReport(std::string name = "CQOReport", std::string program = {});
  std::string class_name() const override { return "CQOReport"; }

  std::string qo_dvc = "SCR";
  int p_lines = 0;
  std::string qo_out = "SCR";
  int qo_page = 0;
  int qolastask = 0;
  bool qotoprint = false;
  Value i;
  ObjectRef qoprnobj;  // the printing back end (vt/report/backend.h)
  // Text boxes are left when typed full.
  bool qo_confirm = false;

  forms::CQORect& qo_rct;
  forms::CQOCommandButton& qo_ok;
  forms::CQOCommandButton& qo_cancel;

  void set_metrics(std::shared_ptr<AskMetrics> m) { metrics_ = std::move(m); }
  const AskMetrics& metrics() const { return *metrics_; }

  // The confirm mode; then the form's own Init.
  void Init(bool confirm);
  void Init() override { Init(qo_confirm); }
  // First activation: Ask.
  void Activate() override;
  // By default: print at once (qotoprint and ReleaseAll).
  virtual void Ask();
  void AddAsk(std::string_view text, std::string_view variable, std::string_view picture);
  void AddAskCombo(std::string_view text, std::string_view variable, std::string_view range);
  void EndAsk();
  // Prints when confirmed (InitRPT, then Layout), then publishes usercancel.
  // Runs once, whatever host released the form.
  void Destroy() override;
  // The window's close box: not printed, usercancel.
  void QueryUnload() override;
  bool close_request() override;
  // Releases the form and runs Destroy (every host, none included).
  void ReleaseAll() override;
  bool KeyPress(const forms::KeyEvent& ev) override;
  void SaveFocus(int tabindex) override { (void)tabindex; }

  void OkClick();
  void CancelClick();

  // The report's drawing, for the generated report to fill.
  virtual void InitRPT() {}
  virtual void Layout() {}

  // Whether EndAsk laid out a dialog (the report asks questions).
  bool asked() const { return asked_; }
  bool destroyed() const { return destroyed_; }

 private:
  std::shared_ptr<AskMetrics> metrics_;
  bool asked_ = false;
  bool destroyed_ = false;
};

// Runs a report to its end (see above).  True when it printed.
bool run_report(CQOReport& report);

}  // namespace vt::report

// The Qt side of reports: the report preview window, and text measures of
// the Qt fonts for the ask dialog's layout.
//
// install() makes the Qt interface's preview the reports' preview
// (vt::report::set_preview_service) and the Qt measures the default of new
// reports.  The preview window paints the recorded pages themselves (the
// pages a PDF or a print job of the same report holds), one at a time, with
// "Anterior" / "Siguiente" (PgUp / PgDn), a zoom, and Esc to close.
#pragma once

#include <memory>
#include <string>

#include <QPointer>
#include <QWidget>

#include "vt/report/ask.h"
#include "vt/report/rptdll.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace vt::qtreport {

// QFontMetricsF of the named font.
class QtAskMetrics : public report::AskMetrics {
 public:
  double text_units(std::string_view text, std::string_view font, double size, bool bold) const override;
  double avg_char_width(std::string_view font, double size, bool bold) const override;
  double char_height(std::string_view font, double size, bool bold) const override;
};

class PreviewWindow : public QWidget {
 public:
  PreviewWindow(std::shared_ptr<const report::RecordedPages> pages, const QString& title, QWidget* parent = nullptr);
  ~PreviewWindow() override;
  int page() const { return page_; }
  int pages() const;
  void show_page(int page);
  void set_zoom(double zoom);  // 1 = the page at 96 pixels an inch
  // The page as painted now.
  QImage image() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::shared_ptr<const report::RecordedPages> pages_;
  int page_ = 1;
  double zoom_ = 1;
  QLabel* label_ = nullptr;
  QLabel* where_ = nullptr;
  QPushButton* prev_ = nullptr;
  QPushButton* next_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};

class QtPreviewService : public report::PreviewService {
 public:
  explicit QtPreviewService(QWidget* parent = nullptr) : parent_(parent) {}
  // The window the previews open over (they outlive it: it is watched).
  void set_parent(QWidget* parent) { parent_ = parent; }
  bool show(std::shared_ptr<const report::RecordedPages> pages, const std::string& title) override;
  bool alive() const override;
  void maximize() override;
  void normal() override;
  void on_top() override;
  PreviewWindow* window() const;

 private:
  QPointer<QWidget> parent_;
  struct Holder;
  std::shared_ptr<Holder> holder_;
};

// Installs the Qt preview (over `parent`, the application window) and the
// Qt measures.  Safe to call more than once.
void install(QWidget* parent = nullptr);

}  // namespace vt::qtreport

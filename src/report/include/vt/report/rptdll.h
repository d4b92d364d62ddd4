// QORptDLL: the report's pages printed through the print scheduler or shown
// in a preview window.
//
// The pages are drawn by the same code as QORptPDF's and kept as recorded
// pages; QoEndDoc then
//   * with a file named by QoSetDocName: writes them there as a PDF file
//     (written whole or not at all, as QORptPDF does);
//   * otherwise, output "PRN" (QoPrInit's output): prints them as one PDF
//     job on QoPrInit's printer (the default destination when none is
//     named) with its number of copies; 1 once the scheduler took the job;
//   * otherwise ("SCR"): shows them in the preview window of the user
//     interface (set_preview_service; the Qt interface installs one); 0 when
//     the interface has none (the terminal), with a message.
// QoIsAlive answers 1 while the preview window is open; QoRptWndMaximize,
// QoRptWndNormal and QoRptWndOnTop act on it.  QoSetDocFormat accepts 0
// (the report's own format, written as PDF); 1 (RTF) is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vt/report/backend.h"

namespace vt::report {

namespace detail {
class RecordingSink;
}

// Pages drawn and kept, for a preview to paint.
class RecordedPages {
 public:
  virtual ~RecordedPages() = default;
  virtual int count() const = 0;
  // The page's size in points (pages from 1).
  virtual PaperSize size(int page) const = 0;
  // Paints the page scaled to width x height pixels on white, into
  // premultiplied 32-bit ARGB rows of `stride` bytes.  False for a page that
  // does not exist.
  virtual bool render(int page, int width, int height, std::uint32_t* pixels, int stride) const = 0;
};

// The preview window of the user interface.
class PreviewService {
 public:
  virtual ~PreviewService() = default;
  // Opens a window on the pages (it returns at once; the window stays).
  virtual bool show(std::shared_ptr<const RecordedPages> pages, const std::string& title) = 0;
  // Whether a preview window is open.
  virtual bool alive() const = 0;
  virtual void maximize() {}
  virtual void normal() {}
  virtual void on_top() {}
};
PreviewService* preview_service();
void set_preview_service(PreviewService* service);

class QORptDLL : public QORptBackend {
 public:
  QORptDLL();
  ~QORptDLL() override;
  std::string class_name() const override { return "QORptDLL"; }

  int QoPrInit(int& handle, std::string_view output, double& x_units, double& y_units, std::string_view ini_file,
               const Value& d, std::string_view form, std::string_view printer, int mode, int orientation,
               int page_size, int page_length, int page_width, int scale, int copies, int default_source, int quality,
               int colour, int duplex) override;
  int QoSetDocName(int handle, std::string_view file_name) override;
  int QoSetDocFormat(int handle, int format) override;
  int QoStartPg(int handle, int& flag) override;
  int QoEndDoc(int handle, int& flag) override;
  int QoRptMng() override;
  int QoRptWndMaximize() override;
  int QoRptWndNormal() override;
  int QoRptWndOnTop() override;
  int QoIsAlive() override;
  int QoIsAliveDoc(int handle) override;

  // The print job of the last document printed (0 when none).
  int last_job() const { return last_job_; }
  const std::string& output() const { return output_; }

 private:
  bool ensure_document();
  std::unique_ptr<detail::RecordingSink> sink_;
  std::string output_ = "SCR";
  std::string printer_;
  int copies_ = 1;
  std::string file_;
  int last_job_ = 0;
};

}  // namespace vt::report

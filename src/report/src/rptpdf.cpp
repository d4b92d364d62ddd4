#include "vt/report/rptpdf.h"

#include "engine.h"
#include "pdfsink.h"
#include "vt/log.h"

namespace vt::report {

QORptPDF::QORptPDF() : sink_(std::make_unique<detail::PdfSink>()) {}

QORptPDF::~QORptPDF() {
  engine().attach(nullptr);
  engine().forget_pictures();
}

int QORptPDF::QoSetDocName(int handle, std::string_view file_name) {
  (void)handle;
  if (sink_->is_open()) {
    log::warn("report: " + sink_->target() + " was not ended; it is abandoned");
    engine().attach(nullptr);
    sink_->abandon();
  }
  std::string why;
  if (!engine().initialized()) {
    log::warn("report: QoSetDocName before QoPrInit");
    return 0;
  }
  if (!sink_->open(std::string(file_name), &why)) {
    log::warn("report: the PDF file " + std::string(file_name) + " cannot be opened: " + why);
    return 0;
  }
  engine().forget_pictures();
  engine().attach(sink_.get());
  return 1;
}

int QORptPDF::QoEndDoc(int handle, int& flag) {
  (void)handle;
  flag = 0;
  if (!sink_->is_open()) return 0;
  if (engine().in_page()) (void)engine().end_page();
  const int pages = engine().pages();
  const std::string target = sink_->target();
  engine().attach(nullptr);
  engine().forget_pictures();
  if (pages == 0) {
    log::warn("report: " + target + " has no pages; no file is written");
    sink_->abandon();
    return 0;
  }
  std::string why;
  if (!sink_->finish(&why)) {
    log::error("report: the PDF file " + target + " was not written: " + why);
    return 0;
  }
  return 1;
}

int QORptPDF::QoEndPrn(int handle, int& flag) {
  if (sink_->is_open()) {
    log::warn("report: " + sink_->target() + " was not ended; it is abandoned");
    engine().attach(nullptr);
    sink_->abandon();
  }
  return QORptBackend::QoEndPrn(handle, flag);
}

std::string QORptPDF::document_name() const { return sink_->is_open() ? sink_->target() : std::string(); }

}  // namespace vt::report

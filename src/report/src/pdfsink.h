// Pages into a PDF file written whole or not at all: a temporary file
// beside the target, renamed over it once cairo reports the document
// complete and the bytes are on disk.
#pragma once

#include <string>

#include "engine.h"

namespace vt::report::detail {

class PdfSink : public PageSink {
 public:
  PdfSink() = default;
  ~PdfSink() override;  // abandons an unfinished document
  PdfSink(const PdfSink&) = delete;
  PdfSink& operator=(const PdfSink&) = delete;

  // Makes the temporary file; false (with the reason) when the folder does
  // not exist or allows no new file.
  bool open(const std::string& target, std::string* why);
  bool begin_page(double width, double height) override;
  cairo_t* context() override { return cr_; }
  bool end_page() override;
  // Completes the document and renames it into place.
  bool finish(std::string* why);
  // Removes the temporary file.
  void abandon();
  bool is_open() const { return fd_ >= 0; }
  const std::string& target() const { return target_; }

 private:
  static cairo_status_t write_cb(void* self, const unsigned char* data, unsigned int length);
  void close_surface();

  std::string target_, temp_;
  int fd_ = -1;
  bool write_failed_ = false;
  bool discard_ = false;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  bool first_page_ = true;
};

}  // namespace vt::report::detail

/*
 * Streams a cairo PDF into a hidden temporary file in the target's folder, which finish renames
 * over the target. The order is open, then begin_page and end_page for each page, then finish or
 * abandon; the destructor abandons what is still open. cairo delivers its bytes through write_cb,
 * and a failed write is remembered in write_failed_ for end_page and finish to see.
 */
#include "pdfsink.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace vt::report::detail {

PdfSink::~PdfSink() { abandon(); }

cairo_status_t PdfSink::write_cb(void* self, const unsigned char* data, unsigned int length) {
  auto* s = static_cast<PdfSink*>(self);
  // Closing a surface makes cairo flush its remaining output; during abandon that is accepted and
  // dropped.
  if (s->discard_) return CAIRO_STATUS_SUCCESS;
  // write may take part of the data: if 1000 of 4096 bytes are accepted, the loop goes on with
  // 3096. An interrupted call is repeated.
  while (length > 0) {
    const ssize_t n = ::write(s->fd_, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      s->write_failed_ = true;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

bool PdfSink::open(const std::string& target, std::string* why) {
  namespace fs = std::filesystem;
  abandon();
  const fs::path t(target);
  const fs::path dir = t.parent_path().empty() ? fs::path(".") : t.parent_path();
  std::error_code ec;
  if (t.filename().empty() || !fs::is_directory(dir, ec)) {
    *why = "the folder " + dir.string() + " does not exist";
    return false;
  }
  if (fs::is_directory(t, ec)) {
    *why = target + " is a folder";
    return false;
  }
  std::random_device rd;
  // O_EXCL turns a name already in use into EEXIST, which draws another suffix, up to 16 times;
  // other errors end the loop at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(rd()));
    temp_ = (dir / ("." + t.filename().string() + suffix)).string();
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    *why = "no new file can be made in " + dir.string() + ": " + std::strerror(errno);
    temp_.clear();
    return false;
  }
  target_ = target;
  write_failed_ = false;
  first_page_ = true;
  // The page size is set for every page as it begins.
  surface_ = cairo_pdf_surface_create_for_stream(&PdfSink::write_cb, this, 595, 842);
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "Veltrana");
  cr_ = cairo_create(surface_);
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    *why = cairo_status_to_string(cairo_status(cr_));
    abandon();
    return false;
  }
  return true;
}

bool PdfSink::begin_page(double width, double height) {
  if (!cr_) return false;
  cairo_pdf_surface_set_size(surface_, width, height);
  first_page_ = false;
  return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

bool PdfSink::end_page() {
  if (!cr_) return false;
  cairo_show_page(cr_);
  return cairo_status(cr_) == CAIRO_STATUS_SUCCESS && !write_failed_;
}

void PdfSink::close_surface() {
  if (cr_) cairo_destroy(cr_);
  cr_ = nullptr;
  if (surface_) {
    cairo_surface_finish(surface_);
    cairo_surface_destroy(surface_);
  }
  surface_ = nullptr;
}

bool PdfSink::finish(std::string* why) {
  if (fd_ < 0) {
    *why = "no document is open";
    return false;
  }
  cairo_status_t st = cr_ ? cairo_status(cr_) : CAIRO_STATUS_NULL_POINTER;
  if (surface_) {
    // Finishing sends the rest of the document through write_cb, so the surface status is read
    // afterwards and before close_surface releases it.
    cairo_surface_finish(surface_);
    if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(surface_);
  }
  close_surface();
  bool ok = st == CAIRO_STATUS_SUCCESS && !write_failed_;
  if (!ok) *why = write_failed_ ? std::string("writing failed: ") + std::strerror(errno) : cairo_status_to_string(st);
  // Sync, close and rename must stay in this order, each depending on the success before it; a
  // failure leaves the old target in place and removes the temporary file.
  if (ok && ::fsync(fd_) != 0) {
    *why = std::string("writing failed: ") + std::strerror(errno);
    ok = false;
  }
  if (::close(fd_) != 0 && ok) {
    *why = std::string("writing failed: ") + std::strerror(errno);
    ok = false;
  }
  fd_ = -1;
  if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    *why = "cannot replace " + target_ + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) ::unlink(temp_.c_str());
  temp_.clear();
  return ok;
}

void PdfSink::abandon() {
  if (fd_ < 0 && !cr_ && !surface_) return;
  // Nothing more reaches the file.
  discard_ = true;
  close_surface();
  discard_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace vt::report::detail

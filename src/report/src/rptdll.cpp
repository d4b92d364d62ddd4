/*
 * Records the pages of a report in memory and, when the document ends, sends them to a PDF file, a
 * printer or the preview window. The first QoStartPg creates a RecordingSink and attaches it to
 * the engine; each finished page joins a shared Pages object. QoEndDoc detaches the sink, takes
 * the pages and chooses the destination from the name set by QoSetDocName and the output given to
 * QoPrInit. A Pages object can be replayed into a pixel buffer or through PdfSink.
 */
#include "vt/report/rptdll.h"

#include <unistd.h>

#include <filesystem>

#include "engine.h"
#include "pdfsink.h"
#include "vt/components/rawprint.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/tempdir.h"
#include "vt/ui.h"

namespace vt::report {
namespace detail {

// Recorded pages: cairo recording surfaces, replayed onto a PDF or an image.
class Pages : public RecordedPages {
 public:
  // Pages owns the surface and releases it in its destructor; the struct itself frees nothing.
  struct Page {
    cairo_surface_t* surface;
    double width, height;
  };
  ~Pages() override {
    for (auto& p : pages) cairo_surface_destroy(p.surface);
  }
  int count() const override { return static_cast<int>(pages.size()); }
  // Pages are numbered from 1; a number out of range gives a default PaperSize.
  PaperSize size(int page) const override {
    if (page < 1 || page > count()) return {};
    const Page& p = pages[static_cast<std::size_t>(page - 1)];
    return {p.width, p.height};
  }
  bool render(int page, int width, int height, std::uint32_t* pixels, int stride) const override {
    if (page < 1 || page > count() || width <= 0 || height <= 0 || !pixels) return false;
    const Page& p = pages[static_cast<std::size_t>(page - 1)];
    // Wraps the caller's buffer without copying, so pixels must hold height rows of stride bytes.
    cairo_surface_t* img = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                               CAIRO_FORMAT_ARGB32, width, height, stride);
    cairo_t* cr = cairo_create(img);
    // Recorded pages can have transparent areas, so white paper is laid down first.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // A page 595 points wide drawn 1190 pixels wide scales by 2; each axis has its own factor.
    cairo_scale(cr, width / p.width, height / p.height);
    cairo_set_source_surface(cr, p.surface, 0, 0);
    cairo_paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(img);
    cairo_surface_destroy(img);
    return ok;
  }
  // Replays every page into a PDF file.
  bool write_pdf(const std::string& file, std::string* why) const {
    PdfSink pdf;
    if (!pdf.open(file, why)) return false;
    for (const Page& p : pages) {
      bool ok = pdf.begin_page(p.width, p.height);
      if (ok) {
        cairo_t* cr = pdf.context();
        cairo_save(cr);
        cairo_set_source_surface(cr, p.surface, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        ok = pdf.end_page();
      }
      if (!ok) {
        *why = "a page could not be written";
        pdf.abandon();
        return false;
      }
    }
    return pdf.finish(why);
  }
  std::vector<Page> pages;
};

// Records each page on a cairo surface of its own. The surface passes to the shared Pages when
// end_page succeeds, so finished pages outlive the sink.
class RecordingSink : public PageSink {
 public:
  RecordingSink() : pages_(std::make_shared<Pages>()) {}
  ~RecordingSink() override {
    if (cr_) cairo_destroy(cr_);
  }
  bool begin_page(double width, double height) override {
    const cairo_rectangle_t extents{0, 0, width, height};
    cairo_surface_t* s = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    current_ = {s, width, height};
    cr_ = cairo_create(s);
    return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
  }
  cairo_t* context() override { return cr_; }
  bool end_page() override {
    if (!cr_) return false;
    const bool ok = cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr_);
    cr_ = nullptr;
    // A page whose context is in error is dropped here instead of being added to the document.
    if (!ok) {
      cairo_surface_destroy(current_.surface);
      return false;
    }
    pages_->pages.push_back(current_);
    return true;
  }
  std::shared_ptr<Pages> pages() const { return pages_; }

 private:
  std::shared_ptr<Pages> pages_;
  Pages::Page current_{nullptr, 0, 0};
  cairo_t* cr_ = nullptr;
};

}  // namespace detail

namespace {
// Borrowed, not owned: whoever sets the service keeps it alive until it is replaced. Null means no
// preview can be shown.
PreviewService* g_preview = nullptr;
}  // namespace

PreviewService* preview_service() { return g_preview; }
void set_preview_service(PreviewService* service) { g_preview = service; }

QORptDLL::QORptDLL() = default;

QORptDLL::~QORptDLL() {
  // The engine holds a bare pointer to the sink, so it is cleared before sink_ is destroyed.
  engine().attach(nullptr);
  engine().forget_pictures();
}

int QORptDLL::QoPrInit(int& handle, std::string_view output, double& x_units, double& y_units,
                       std::string_view ini_file, const Value& d, std::string_view form, std::string_view printer,
                       int mode, int orientation, int page_size, int page_length, int page_width, int scale, int copies,
                       int default_source, int quality, int colour, int duplex) {
  // Output, printer and copies are kept for QoEndDoc, with a copy count below 1 taken as 1; the
  // base class handles the set-up itself.
  output_ = upper(alltrim(output));
  printer_ = alltrim(printer);
  copies_ = copies > 0 ? copies : 1;
  return QORptBackend::QoPrInit(handle, output, x_units, y_units, ini_file, d, form, printer, mode, orientation,
                                page_size, page_length, page_width, scale, copies, default_source, quality, colour,
                                duplex);
}

// Checks the folder and remembers the name; the file is made in QoEndDoc. A blank name or "dummy"
// clears it, which leaves the choice to printer or preview.
int QORptDLL::QoSetDocName(int handle, std::string_view file_name) {
  (void)handle;
  const std::string f = alltrim(file_name);
  if (f.empty() || f == "dummy") {
    file_.clear();
    return 1;
  }
  std::error_code ec;
  const std::filesystem::path p(f);
  const auto dir = p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
  if (!std::filesystem::is_directory(dir, ec) || std::filesystem::is_directory(p, ec)) {
    log::warn("report: the file " + f + " cannot be written (no such folder)");
    return 0;
  }
  file_ = f;
  return 1;
}

int QORptDLL::QoSetDocFormat(int handle, int format) {
  (void)handle;
  if (format == 1) {
    log::warn("report: RTF output is not available");
    return 0;
  }
  return format == 0 ? 1 : 0;
}

// Creates the sink on the first page of a document and leaves it alone on later pages. Pictures
// cached for the previous document are dropped at that moment.
bool QORptDLL::ensure_document() {
  if (!engine().initialized()) return false;
  if (!sink_) {
    sink_ = std::make_unique<detail::RecordingSink>();
    engine().forget_pictures();
    engine().attach(sink_.get());
  }
  return true;
}

int QORptDLL::QoStartPg(int handle, int& flag) {
  flag = 0;
  if (!ensure_document()) return 0;
  return QORptBackend::QoStartPg(handle, flag);
}

int QORptDLL::QoEndDoc(int handle, int& flag) {
  (void)handle;
  flag = 0;
  if (!sink_) return 0;
  // A page left open by the caller is closed here so that it still reaches the document.
  if (engine().in_page()) (void)engine().end_page();
  engine().attach(nullptr);
  // The shared pages are taken before the sink goes; from here on the document counts as ended,
  // whatever happens to its output.
  auto pages = sink_->pages();
  sink_.reset();
  if (pages->count() == 0) {
    log::warn("report: the document has no pages");
    return 0;
  }
  std::string why;
  // A file name takes precedence over the printer, and the printer over the preview.
  if (!file_.empty()) {
    const std::string f = file_;
    // Cleared before writing, so the name serves one document even if the write fails.
    file_.clear();
    if (!pages->write_pdf(f, &why)) {
      log::error("report: " + f + " was not written: " + why);
      return 0;
    }
    return 1;
  }
  if (output_ == "PRN") {
    // Just the path is needed: write_pdf makes its own file and renames it over this one, so the
    // descriptor is closed unused.
    auto tmp = create_temp_file("report", ".pdf");
    if (!tmp) {
      log::error("report: no temporary file for the print job: " + tmp.error().message);
      return 0;
    }
    ::close(tmp->fd);
    const bool written = pages->write_pdf(tmp->path, &why);
    int result = 0;
    if (!written) {
      log::error("report: the print job was not made: " + why);
    } else if (auto job = print_file(printer_, tmp->path, "Veltrana", copies_); !job) {
      (void)ui::current().message_box(
          ui::MessageBox::from_type("No se pudo imprimir el informe: " + job.error().message, 48, "KEL"));
    } else {
      last_job_ = *job;
      result = 1;
    }
    ::unlink(tmp->path.c_str());
    return result;
  }
  if (!g_preview) {
    (void)ui::current().message_box(
        ui::MessageBox::from_type("Esta pantalla no puede mostrar la vista previa del informe.", 48, "KEL"));
    return 0;
  }
  return g_preview->show(pages, "Vista previa") ? 1 : 0;
}

int QORptDLL::QoRptMng() { return 1; }

int QORptDLL::QoRptWndMaximize() {
  // The window calls return 1 even when there is no preview service to act on.
  if (g_preview) g_preview->maximize();
  return 1;
}

int QORptDLL::QoRptWndNormal() {
  if (g_preview) g_preview->normal();
  return 1;
}

int QORptDLL::QoRptWndOnTop() {
  if (g_preview) g_preview->on_top();
  return 1;
}

int QORptDLL::QoIsAlive() { return g_preview && g_preview->alive() ? 1 : 0; }

int QORptDLL::QoIsAliveDoc(int handle) {
  (void)handle;
  // True from the first page's start until QoEndDoc, even between pages.
  return sink_ ? 1 : 0;
}

}  // namespace vt::report

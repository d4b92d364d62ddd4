// The drawing engine behind both printing back ends: the page set-up, the
// coordinate translation, and lines, rectangles, text and pictures drawn
// with cairo and pango onto the page a sink gives.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vt/report/backend.h"

namespace vt::report::detail {

// Where the pages go: a PDF file, recorded pages for a preview.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // A new page of that size in points; its context is context() until
  // end_page.  False when the page cannot be made.
  virtual bool begin_page(double width, double height) = 0;
  virtual cairo_t* context() = 0;
  virtual bool end_page() = 0;
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- Set-up --------------------------------------------------------------
  bool init(double x_units, double y_units, PaperSize paper, bool landscape);
  bool initialized() const { return initialized_; }
  double scalex = 0, scaley = 0;
  double width = 0, height = 0;  // points

  // ---- Document ------------------------------------------------------------
  void attach(PageSink* sink);  // null: no document
  PageSink* sink() const { return sink_; }
  bool in_page() const { return in_page_; }
  bool start_page();
  bool end_page();
  int pages() const { return pages_; }
  // Forgets the document's pictures (their surfaces belong to one document).
  void forget_pictures();

  // ---- Drawing: 1 when drawn, 0 when refused ------------------------------------
  int line(double left, double top, double right, double bottom, double pen, int r, int g, int b);
  int rect(double left, double top, double right, double bottom, double pen, int r, int g, int b, int bkmode, int br,
           int bg, int bb);
  int text(std::string_view text, double left, double top, double right, double bottom, std::string_view font,
           double size, int alignment, bool bold, bool italic, bool underline, bool strikeout, int r, int g, int b,
           int bkmode, int br, int bg, int bb);
  int picture(std::string_view file, double left, double top, double right, double bottom);

  // The translation: x in points, and y measured down from the top.
  double tx(double v) const { return static_cast<double>(static_cast<long long>(v * scalex)); }
  double ty(double v) const { return height - static_cast<double>(static_cast<long long>(height - v * scaley)); }

 private:
  cairo_t* page() const;
  cairo_surface_t* picture_surface(const std::string& file, std::string* why);

  bool initialized_ = false;
  PageSink* sink_ = nullptr;
  bool in_page_ = false;
  int pages_ = 0;
  PangoContext* pango_ = nullptr;
  struct Cached {
    cairo_surface_t* surface = nullptr;
    std::int64_t size = -1;
    std::int64_t mtime_ns = 0;
  };
  std::map<std::string, Cached> pictures_;
};

// Whether a font is found (vt/fonts) and the family pango is to use.
std::optional<std::string> usable_family(std::string_view font);

}  // namespace vt::report::detail

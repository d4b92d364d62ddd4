/*
 * Draws report lines, boxes, text and pictures with cairo and pango onto the context of the
 * attached sink, translating report units to points on the way. init must succeed and a sink must
 * be attached before start_page can open a page; the drawing calls get their context from page()
 * and return 0 outside a page. Each saves and restores the cairo state, so colour, pen width and
 * scale do not leak into the next call. Decoded pictures are kept as surfaces by file name until
 * the file changes or forget_pictures runs.
 */
#include "engine.h"

#include <sys/stat.h>
#include <cmath>

#include <cstring>
#include <fstream>
#include <sstream>

#include "vt/fonts/fontconfig.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/report/picture.h"
#include "vt/settings.h"

namespace vt::report::detail {
namespace {

// 268435456 bytes, compared with the size from stat before anything is read into memory.
constexpr std::int64_t kMaxPictureFileBytes = 256LL << 20;

// Clamps before dividing, so -5 gives 0, 51 gives 0.2 and 300 gives 1.
double unit(int v) { return (v < 0 ? 0 : v > 255 ? 255 : v) / 255.0; }

bool read_file(const std::string& path, std::string& out, std::string* why) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *why = "cannot be read";
    return false;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  if (!f.good() && !f.eof()) {
    *why = "cannot be read";
    return false;
  }
  out = std::move(ss).str();
  return true;
}

// Handed to cairo together with the buffers: cairo calls them when the surface lets go of the
// data, so each buffer lives as long as its surface needs it.
void free_bytes(void* p) { delete static_cast<std::string*>(p); }
void free_pixels(void* p) { delete static_cast<std::vector<std::uint32_t>*>(p); }

}  // namespace

std::optional<std::string> usable_family(std::string_view font) { return fonts::resolve_family(font); }

Engine::Engine() {
  fonts::load_font_aliases();
  PangoFontMap* map = pango_cairo_font_map_get_default();
  pango_ = pango_font_map_create_context(map);
  // One point is one unit of the page: the resolution is 72 per inch.
  pango_cairo_context_set_resolution(pango_, 72);
  cairo_font_options_t* fo = cairo_font_options_create();
  // Unhinted metrics and outlines keep text widths proportional at any scale, so the positions
  // computed from them hold on paper and on screen.
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(pango_, fo);
  cairo_font_options_destroy(fo);
}

Engine::~Engine() {
  forget_pictures();
  if (pango_) g_object_unref(pango_);
}

// A refused call leaves the earlier scale, size and initialized_ as they were. The tests are
// written as !(v > 0) so that NaN is refused too.
bool Engine::init(double x_units, double y_units, PaperSize paper, bool landscape) {
  if (!(x_units > 0) || !(y_units > 0)) {
    log::warn("report: units per inch must be above 0 (" + std::to_string(x_units) + ", " + std::to_string(y_units) +
              ")");
    return false;
  }
  if (!(paper.width > 0) || !(paper.height > 0)) {
    log::warn("report: the page has no size");
    return false;
  }
  // Points per report unit: with 72 points and 100 units to the inch the factor is 0.72, and 200
  // units become 144 points.
  scalex = kPointsPerInch / x_units;
  scaley = kPointsPerInch / y_units;
  width = landscape ? paper.height : paper.width;
  height = landscape ? paper.width : paper.height;
  initialized_ = true;
  return true;
}

// The sink is borrowed, so its owner must attach null before destroying it. Page state and count
// start again here; a page still open on the old sink is not ended.
void Engine::attach(PageSink* sink) {
  sink_ = sink;
  in_page_ = false;
  pages_ = 0;
}

void Engine::forget_pictures() {
  for (auto& [k, c] : pictures_) cairo_surface_destroy(c.surface);
  pictures_.clear();
}

bool Engine::start_page() {
  if (!sink_ || !initialized_ || in_page_) return false;
  if (!sink_->begin_page(width, height)) return false;
  // Set after the sink has accepted the page, so a failed start keeps drawing refused and may be
  // tried again.
  in_page_ = true;
  return true;
}

bool Engine::end_page() {
  if (!sink_ || !in_page_) return false;
  // Cleared before the sink answers: even when ending fails the page is closed to drawing, and it
  // is not counted.
  in_page_ = false;
  const bool ok = sink_->end_page();
  if (ok) ++pages_;
  return ok;
}

// in_page_ is tested as well as the sink, because a sink may keep a context between pages, as
// PdfSink does.
cairo_t* Engine::page() const { return sink_ && in_page_ ? sink_->context() : nullptr; }

int Engine::line(double left, double top, double right, double bottom, double pen, int r, int g, int b) {
  cairo_t* cr = page();
  if (!cr) return 0;
  cairo_save(cr);
  cairo_set_line_width(cr, pen);
  cairo_set_source_rgb(cr, unit(r), unit(g), unit(b));
  // tx cuts the fraction off, while ty cuts it from the distance to the bottom: at scale 1 and
  // height 842, 10.5 becomes 10 across but 842 - 831 = 11 down. The pen width is in points and is
  // not translated.
  cairo_move_to(cr, tx(left), ty(top));
  cairo_line_to(cr, tx(right), ty(bottom));
  cairo_stroke(cr);
  cairo_restore(cr);
  return 1;
}

int Engine::rect(double left, double top, double right, double bottom, double pen, int r, int g, int b, int bkmode,
                 int br, int bg, int bb) {
  cairo_t* cr = page();
  if (!cr) return 0;
  // The far edges belong to the box, so one report unit is added before translation: 0 to 99 spans
  // 100 units.
  right += 1;
  bottom += 1;
  const double x = tx(left), y = ty(top);
  const double w = tx(right) - x, h = ty(bottom) - y;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  if (bkmode > 0) {
    cairo_set_source_rgb(cr, unit(br), unit(bg), unit(bb));
    // Keeps the path, so the outline is stroked over the edge of the same rectangle.
    cairo_fill_preserve(cr);
  }
  cairo_set_line_width(cr, pen);
  cairo_set_source_rgb(cr, unit(r), unit(g), unit(b));
  cairo_stroke(cr);
  cairo_restore(cr);
  return 1;
}

int Engine::text(std::string_view text, double left, double top, double right, double bottom, std::string_view font,
                 double size, int alignment, bool bold, bool italic, bool underline, bool strikeout, int r, int g,
                 int b, int bkmode, int br, int bg, int bb) {
  cairo_t* cr = page();
  if (!cr) return 0;
  // Painted before the font and size are checked, so the background appears even when the text is
  // then refused with 0.
  if (bkmode == 1) rect(left, top, right, bottom, 1, br, bg, bb, 1, br, bg, bb);
  const auto family = usable_family(font);
  if (!family) {
    log::info("report: the font \"" + std::string(font) + "\" is not installed; the text is not drawn");
    return 0;
  }
  if (!(size > 0)) return 0;

  // Brings the shared pango context in line with this page's transformation and surface before a
  // layout is made from it.
  pango_cairo_update_context(cr, pango_);
  PangoLayout* layout = pango_layout_new(pango_);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, latin1_to_utf8(*family).c_str());
  // Pango counts in 1024ths of a point: 10.5 becomes 10752.
  pango_font_description_set_size(desc, static_cast<gint>(std::lround(size * PANGO_SCALE)));
  pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  if (underline || strikeout) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (strikeout) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  // Plain text on one line: never read as markup.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  // Pango takes UTF-8 and a length in bytes; a Latin-1 character above 127 grows to two bytes, so
  // the length comes from the converted string.
  const std::string utf8 = latin1_to_utf8(text);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));

  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  const double text_width = static_cast<double>(logical.width) / PANGO_SCALE;
  const double baseline_offset = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  const double box_left = tx(left), box_right = tx(right);
  // Values other than 1 and 2 align left. In a box from 100 to 300, a text 50 wide starts at 175
  // when centred and at 250 when right-aligned. Wider text is neither wrapped nor clipped.
  double x = box_left;
  if (alignment == 1) x = box_left + (box_right - box_left - text_width) / 2;
  else if (alignment == 2) x = box_right - text_width;
  // The baseline lies one font size below the top, whatever the font's ascent. Pango places a
  // layout by its top, hence the subtraction below: top 100, size 12 and offset 11 put the layout
  // at 101.
  const double baseline = ty(top) + size;

  cairo_save(cr);
  cairo_set_source_rgb(cr, unit(r), unit(g), unit(b));
  cairo_move_to(cr, x, baseline - baseline_offset);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
  (void)bottom;
  return 1;
}

// The surface returned stays owned by pictures_, so callers must not destroy it. On null, why
// holds the end of a sentence that begins with the file name.
cairo_surface_t* Engine::picture_surface(const std::string& file, std::string* why) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "is not a file";
    return nullptr;
  }
  const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  // Same size and modification time means the decoded picture is reused. A stale entry is dropped
  // before reloading, so a failed reload leaves nothing cached.
  if (auto it = pictures_.find(file); it != pictures_.end()) {
    if (it->second.size == st.st_size && it->second.mtime_ns == mtime) return it->second.surface;
    cairo_surface_destroy(it->second.surface);
    pictures_.erase(it);
  }
  if (st.st_size > kMaxPictureFileBytes) {
    *why = "is larger than " + std::to_string(kMaxPictureFileBytes >> 20) + " MB";
    return nullptr;
  }
  const std::string type = PDFLibTypefromExt(file);
  if (type.empty()) {
    *why = "has no picture extension (jpg, png, gif, tif)";
    return nullptr;
  }
  auto bytes = std::make_unique<std::string>();
  if (!read_file(file, *bytes, why)) return nullptr;
  const long long max_pixels = settings().get_int("report.max_picture_pixels", 40000000);
  auto decoded = decode_picture(*bytes, type, max_pixels > 0 ? max_pixels : 40000000);
  if (!decoded) {
    *why = decoded.error().message;
    return nullptr;
  }
  // cairo borrows the pixel memory without copying it, so the pixels move to the heap and are
  // freed with the surface.
  auto* pixels = new std::vector<std::uint32_t>(std::move(decoded->pixels));
  const cairo_format_t fmt = decoded->has_alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels->data()), fmt,
                                                           decoded->width, decoded->height, decoded->width * 4);
  static const cairo_user_data_key_t kPixelsKey{};
  // In both failures cairo has not taken over the pixels; the surface goes first because it points
  // into them.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &kPixelsKey, pixels, free_pixels) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    delete pixels;
    *why = "cannot be drawn";
    return nullptr;
  }
  if (type == "jpeg") {
    // The PDF keeps the JPEG's own bytes.
    std::string* raw = bytes.release();
    // If cairo refuses the bytes they are freed here, and the surface still draws from its decoded
    // pixels.
    if (cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(raw->data()),
                                    raw->size(), free_bytes, raw) != CAIRO_STATUS_SUCCESS) {
      delete raw;
    }
  }
  // Lets cairo's PDF output recognise a picture used repeatedly and embed it once; size and time
  // give a changed file a new identity.
  auto* id = new std::string(file + "#" + std::to_string(st.st_size) + "#" + std::to_string(mtime));
  if (cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_UNIQUE_ID, reinterpret_cast<const unsigned char*>(id->data()),
                                  id->size(), free_bytes, id) != CAIRO_STATUS_SUCCESS) {
    delete id;
  }
  pictures_[file] = Cached{s, st.st_size, mtime};
  return s;
}

// A blank name, a missing file or an empty box counts as done and returns 1; a file that exists
// but cannot be used is logged and returns 0.
int Engine::picture(std::string_view file_in, double left, double top, double right, double bottom) {
  cairo_t* cr = page();
  if (!cr) return 0;
  const std::string file = rtrim(file_in);
  if (alltrim(file).empty()) return 1;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 1;  // a missing file draws nothing
  std::string why;
  cairo_surface_t* s = picture_surface(file, &why);
  if (!s) {
    log::warn("report: the picture " + file + " " + why + "; it is not drawn");
    return 0;
  }
  const double x = tx(left), y = ty(top);
  const double w = tx(right) - x, h = ty(bottom) - y;
  const int pw = cairo_image_surface_get_width(s), ph = cairo_image_surface_get_height(s);
  if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0) return 1;
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // Stretches the picture to the box on each axis separately: 200 pixels across 100 points scale
  // by 0.5, and proportions are not kept.
  cairo_scale(cr, w / pw, h / ph);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return 1;
}

}  // namespace vt::report::detail

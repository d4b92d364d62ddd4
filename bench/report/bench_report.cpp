// A 1,000-page report (text, lines and a picture on every page) through
// QORptPDF, next to a plain cairo + pango program drawing the same pages, in
// the same run; each in a process of its own so that its time and its peak
// memory are its own.  The report's memory is also measured at 250 pages:
// it must not grow with the page count.
//
//   bench_report [pages] [rounds]         (default 1000 pages, 3 rounds)
//   bench_report ours|plain <pages> <out.pdf> <picture.jpg>   (one run)
#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "vt/report/rptpdf.h"
#include "vt/value.h"

namespace {

// Times two ways of drawing the same report by having the program start itself again for each one.
// With one or two arguments, or none, main makes a test picture, then lets spawn run a child per
// measurement and compares the collected times, peaks and file sizes. With four arguments the
// process is such a child: it draws one PDF through run_ours or run_plain, and its exit status
// tells the parent whether that worked. Both sides share kRows, row_text and row_amount, and their
// coordinates are written twice, so a layout change must be made in both functions to keep the
// comparison fair.
constexpr int kRows = 40;

// Page 3, row 5 gives "Documento 305 de prueba"; numbers stay distinct across pages while kRows is
// at most 100. The text is plain ASCII, so both sides can draw the same bytes although they use
// different encodings.
std::string row_text(int page, int row) { return "Documento " + std::to_string(page * 100 + row) + " de prueba"; }
std::string row_amount(int page, int row) { return std::to_string((page * 37 + row * 11) % 100000) + ",00"; }

// ---- Through the report back end -------------------------------------------------

int run_ours(int pages, const std::string& out, const std::string& picture) {
  vt::report::QORptPDF pdf;
  int h = 0, flag = 0;
  double x = 96, y = 96;
  if (!pdf.QoPrInit(h, "PRN", x, y, "", vt::Value(), "", "", 0, 1, vt::report::kPaperA4, 0, 0, 100, 1, 0, 0, 0, 0))
    return 1;
  if (!pdf.QoSetDocName(h, out)) return 1;
  for (int p = 1; p <= pages; ++p) {
    pdf.QoStartPg(h, flag);
    pdf.QoDwRectNB(h, 48, 48, 745, 1074, 1, 0, 0, 0);
    pdf.QoDwBMap(h, picture, 560, 60, 740, 150);
    // The accented letter is the single Latin-1 byte E1 here, while run_plain spells it as the
    // UTF-8 pair C3 A1 because pango takes UTF-8.
    pdf.QoDwTextNB(h, "Informe de documentos - p\xE1gina " + std::to_string(p), 60, 70, 550, 100, "MS Sans Serif", 14,
                   0, 1, 0, 0, 0, 1, 0, 0, 0);
    for (int r = 0; r < kRows; ++r) {
      // Rows are 22 units apart: the last one (r = 39) starts at 1028 and its line lies at 1047,
      // above the frame's bottom edge at 1074. With more than 41 rows the lines would pass the
      // frame.
      const double top = 170 + r * 22;
      pdf.QoDwTextNB(h, row_text(p, r), 60, top, 400, top + 18, "MS Sans Serif", 9, 0, 0, 0, 0, 0, 1, 0, 0, 0);
      pdf.QoDwTextNB(h, row_amount(p, r), 400, top, 740, top + 18, "MS Sans Serif", 9, 2, 0, 0, 0, 0, 1, 0, 0, 0);
      pdf.QoDwLine(h, 60, top + 19, 740, top + 19, 0.5, 128, 128, 128);
    }
    pdf.QoEndPg(h, flag);
  }
  // Only a result of 1 counts as success; it becomes exit status 0, which main requires before it
  // uses the run's figures.
  return pdf.QoEndDoc(h, flag) == 1 ? 0 : 1;
}

// ---- The same pages, cairo and pango alone ------------------------------------------

void text(cairo_t* cr, PangoContext* ctx, const std::string& utf8, double x, double right, double top, double size,
          bool bold, int align) {
  // Matches the pango context to the cairo context's current transformation and target; it comes
  // before the layout is created so that the layout is measured with those settings.
  pango_cairo_update_context(cr, ctx);
  PangoLayout* l = pango_layout_new(ctx);
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, "Liberation Sans");
  pango_font_description_set_size(d, static_cast<gint>(size * PANGO_SCALE));
  pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // The layout keeps its own copy of the description, so it can be freed on the next line.
  pango_layout_set_font_description(l, d);
  pango_font_description_free(d);
  pango_layout_set_text(l, utf8.data(), static_cast<int>(utf8.size()));
  PangoRectangle r;
  pango_layout_get_extents(l, nullptr, &r);
  const double w = static_cast<double>(r.width) / PANGO_SCALE;
  const double base = static_cast<double>(pango_layout_get_baseline(l)) / PANGO_SCALE;
  // Showing a layout places its top left corner at the current point, so subtracting the baseline
  // offset puts the baseline exactly at top + size: 136.5 for a 9 point row whose top is 127.5.
  // With align 2 the text ends at right and x is ignored.
  cairo_move_to(cr, align == 2 ? right - w : x, top + size - base);
  cairo_set_source_rgb(cr, 0, 0, 0);
  pango_cairo_show_layout(cr, l);
  g_object_unref(l);
}

// Destroy callback for the JPEG bytes: cairo calls it when it no longer needs them, so nothing
// else may delete that string.
void free_bytes(void* p) { delete static_cast<std::string*>(p); }

int run_plain(int pages, const std::string& out, const std::string& picture) {
  GError* err = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(picture.c_str(), &err);
  if (!pb) return 1;
  const int pw = gdk_pixbuf_get_width(pb), ph = gdk_pixbuf_get_height(pb);
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph);
  // Pixels copied by hand (gdk-pixbuf's cairo helper lives in GDK).
  cairo_surface_flush(img);
  unsigned char* dst = cairo_image_surface_get_data(img);
  const int ds = cairo_image_surface_get_stride(img), ss = gdk_pixbuf_get_rowstride(pb),
            nc = gdk_pixbuf_get_n_channels(pb);
  const guchar* src = gdk_pixbuf_read_pixels(pb);
  for (int yy = 0; yy < ph; ++yy)
    for (int xx = 0; xx < pw; ++xx) {
      // Rows are stepped by each image's own stride, since either may pad its rows, and pixels by
      // the channel count, which is 4 rather than 3 when the picture has alpha.
      const guchar* s = src + static_cast<std::ptrdiff_t>(yy) * ss + static_cast<std::ptrdiff_t>(xx) * nc;
      // Packs a pixel the way CAIRO_FORMAT_RGB24 wants it, a native-endian 32-bit word with red
      // above green above blue: (255, 128, 0) becomes 0xFFFF8000.
      const std::uint32_t v = 0xFF000000u | (std::uint32_t(s[0]) << 16) | (std::uint32_t(s[1]) << 8) | s[2];
      std::memcpy(dst + static_cast<std::ptrdiff_t>(yy) * ds + static_cast<std::ptrdiff_t>(xx) * 4, &v, 4);
    }
  // Cairo must be told that the pixels were changed behind its back, just as the flush had to come
  // before the direct writes.
  cairo_surface_mark_dirty(img);
  g_object_unref(pb);
  auto* jpeg = new std::string;
  if (FILE* fp = std::fopen(picture.c_str(), "rb")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) jpeg->append(buf, n);
    std::fclose(fp);
  }
  // Attaches the original JPEG data so that the PDF surface can embed it as it is instead of
  // compressing the pixels again. Cairo keeps the pointer and makes no copy, which is why the
  // string lives on the heap and is handed over with free_bytes.
  cairo_surface_set_mime_data(img, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(jpeg->data()),
                              jpeg->size(), free_bytes, jpeg);
  // Embedded once, as the report back end does.
  static const char kId[] = "bench-logo";
  // The identifier is static, so it needs no destroy callback; its length leaves out the
  // terminating zero.
  cairo_surface_set_mime_data(img, CAIRO_MIME_TYPE_UNIQUE_ID, reinterpret_cast<const unsigned char*>(kId),
                              sizeof kId - 1, nullptr, nullptr);

  cairo_surface_t* surface = cairo_pdf_surface_create(out.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  PangoContext* ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
  // At 72 dots per inch one font point equals one PDF unit, so the sizes 14 and 9 come out as
  // given.
  pango_cairo_context_set_resolution(ctx, 72);
  // Converts the report's 96 per inch coordinates to PDF points (72 / 96): the picture's left edge
  // at 560 becomes 420.
  const double s = 0.75;
  for (int p = 1; p <= pages; ++p) {
    // Width and colour are set again on each page because the row lines of the page before leave
    // 0.5 and grey in the context.
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 48 * s, 48 * s, (746 - 48) * s, (1075 - 48) * s);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_translate(cr, 560 * s, 60 * s);
    // Maps the picture's pixels onto a box of 180 x 90 units: for the 300 x 150 test picture both
    // factors are 0.45. The save and restore around it keep this scale from reaching the text that
    // follows.
    cairo_scale(cr, 180 * s / pw, 90 * s / ph);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    const std::string title = "Informe de documentos - p\xC3\xA1gina " + std::to_string(p);
    text(cr, ctx, title, 60 * s, 550 * s, 70 * s, 14, true, 0);
    for (int r = 0; r < kRows; ++r) {
      const double top = (170 + r * 22) * s;
      text(cr, ctx, row_text(p, r), 60 * s, 400 * s, top, 9, false, 0);
      text(cr, ctx, row_amount(p, r), 400 * s, 740 * s, top, 9, false, 2);
      cairo_set_line_width(cr, 0.5);
      cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
      cairo_move_to(cr, 60 * s, top + 19 * s);
      cairo_line_to(cr, 740 * s, top + 19 * s);
      cairo_stroke(cr);
    }
    cairo_show_page(cr);
  }
  g_object_unref(ctx);
  cairo_destroy(cr);
  // Finishing writes the rest of the PDF, so the status is read only afterwards; an error in those
  // last writes would otherwise go unnoticed.
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  cairo_surface_destroy(img);
  return ok ? 0 : 1;
}

// ---- The driver ------------------------------------------------------------------------------

struct Run {
  double seconds = 0;
  long peak_kb = 0;
  int status = -1;
};

// Runs this same executable with args, whose first element is only the program name, and waits for
// it. The time therefore includes process start and exit. The status stays -1 when the child
// cannot be started or is ended by a signal.
Run spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Run r;
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return r;
  int st = 0;
  struct rusage ru {};
  // wait4 returns the usage of this one child, whereas the total for all children would carry over
  // the highest peak of earlier runs. On Linux ru_maxrss is in kilobytes.
  wait4(pid, &st, 0, &ru);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kb = ru.ru_maxrss;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Takes a copy, so the caller's order survives the sort. The list must not be empty; with an even
// count the upper of the two middle values is returned, the third of four.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The argument count alone selects a child run, so the driver's own form must never grow to four
  // arguments.
  if (argc == 5) {
    const std::string mode = argv[1];
    const int pages = std::atoi(argv[2]);
    if (mode == "ours") return run_ours(pages, argv[3], argv[4]);
    if (mode == "plain") return run_plain(pages, argv[3], argv[4]);
    return 2;
  }
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const auto dir = std::filesystem::temp_directory_path() / ("vt-bench-report-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string picture = (dir / "logo.jpg").string();
  {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 300, 150);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    for (int yy = 0; yy < 150; ++yy)
      for (int xx = 0; xx < 300; ++xx) {
        guchar* p = px + static_cast<std::ptrdiff_t>(yy) * stride + static_cast<std::ptrdiff_t>(xx) * 3;
        // Red wraps to 0 at column 256 and green at row 128, which gives a picture of repeating
        // gradients.
        p[0] = static_cast<guchar>(xx);
        p[1] = static_cast<guchar>(yy * 2);
        p[2] = 160;
      }
    gdk_pixbuf_save(pb, picture.c_str(), "jpeg", nullptr, "quality", "85", nullptr);
    g_object_unref(pb);
  }
  const std::string ours_pdf = (dir / "ours.pdf").string(), plain_pdf = (dir / "plain.pdf").string();
  std::vector<double> ours, plain, ratio;
  long ours_peak = 0, plain_peak = 0;
  for (int i = 0; i < rounds + 1; ++i) {  // the first round warms the caches
    // The two sides run back to back in each round, so a slow spell of the machine tends to touch
    // both, and the ratio is taken within the pair.
    const Run a = spawn({"bench_report", "ours", std::to_string(pages), ours_pdf, picture});
    const Run b = spawn({"bench_report", "plain", std::to_string(pages), plain_pdf, picture});
    if (a.status != 0 || b.status != 0) {
      std::fprintf(stderr, "a run failed (%d, %d)\n", a.status, b.status);
      return 1;
    }
    if (i == 0) continue;
    ours.push_back(a.seconds);
    plain.push_back(b.seconds);
    ratio.push_back(a.seconds / b.seconds);
    ours_peak = std::max(ours_peak, a.peak_kb);
    plain_peak = std::max(plain_peak, b.peak_kb);
  }
  // Sizes are read before the quarter run, which writes its shorter report over the same ours_pdf.
  const auto ours_size = static_cast<std::uintmax_t>(std::filesystem::file_size(ours_pdf));
  const auto plain_size = static_cast<std::uintmax_t>(std::filesystem::file_size(plain_pdf));
  const Run quarter = spawn({"bench_report", "ours", std::to_string(pages / 4), ours_pdf, picture});
  std::printf("Report of %d pages (text, lines, a picture on every page), median of %d rounds:\n", pages, rounds);
  std::printf("  QORptPDF             %8.3f s   peak %6ld kB   %9ju bytes\n", median(ours), ours_peak, ours_size);
  std::printf("  cairo + pango alone  %8.3f s   peak %6ld kB   %9ju bytes\n", median(plain), plain_peak, plain_size);
  std::printf("  ratio (pair by pair, median)  %.3fx\n", median(ratio));
  // The percentage is the growth from the quarter run to the full one: 50000 kB against 50500 kB
  // prints +1.0%.
  std::printf("  QORptPDF at %d pages: peak %ld kB (%+.1f%% at %d pages)\n", pages / 4, quarter.peak_kb,
              100.0 * (static_cast<double>(ours_peak) - static_cast<double>(quarter.peak_kb)) /
                  static_cast<double>(quarter.peak_kb),
              pages);
  std::filesystem::remove_all(dir);
  return 0;
}

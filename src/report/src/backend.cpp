/*
 * Supplies the behaviour shared by the printing back ends: paper sizes, picture kinds by
 * extension, and the Qo calls that start pages and draw. Nearly all the work is passed to the
 * engine each object owns, with the handle ignored because an object serves a single document.
 * QoPrInit or QoPrTextInit comes first, since it gives the engine the page size and scale for what
 * follows. The calls answer 1 or 0 in the kernel's way, and subclasses override those that open,
 * finish or show a document.
 */
#include "vt/report/backend.h"

#include "engine.h"
#include "vt/latin1.h"

namespace vt::report {

// Gives width first, then height, in points of 1/72 inch and upright; landscape is handed to the
// engine separately.
PaperSize paper_size(int paper, int page_length_twips, int page_width_twips) {
  switch (paper) {
    case kPaperLetter: return {612, 792};
    case kPaperLegal: return {612, 1008};
    case kPaperExecutive: return {522, 756};
    case kPaperA4: return {595, 842};
    case kPaperA5: return {421, 595};
    case kPaperB5: return {515, 728};
    case kPaperEnvelope9: return {279, 639};
    case kPaperEnvelope10: return {297, 684};
    case kPaperEnvelopeDL: return {312, 624};
    case kPaperEnvelopeC5: return {459, 649};
    case kPaperEnvelopeB5: return {498, 708};
    case kPaperEnvelopeMonarch: return {279, 540};
    default:
      // Any other paper takes its size from the twips given, cut down to whole points: a width of
      // 12240 twips is 8.5 inches, so 612 points. The length comes first in the parameters but
      // second in the result.
      return {static_cast<double>(static_cast<long long>(page_width_twips * kPointsPerInch / kTwipsPerInch)),
              static_cast<double>(static_cast<long long>(page_length_twips * kPointsPerInch / kTwipsPerInch))};
  }
}

// Judges by name alone, without opening the file. The folder is removed first, so a dot in it does
// not matter; the extension then runs from the first dot of the base name, ignoring case and
// trailing blanks. "img/logo.JPG" gives "jpeg"; an unknown or missing extension gives "".
std::string PDFLibTypefromExt(std::string_view file_name) {
  const std::size_t slash = file_name.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t dot = base.find('.');
  if (dot == std::string_view::npos) return "";
  const std::string ext = upper(rtrim(base.substr(dot + 1)));
  if (ext.size() < 2) return "";
  if (ext == "JPG" || ext == "JPEG" || ext == "JPE") return "jpeg";
  if (ext == "TIF" || ext == "TIFF") return "tiff";
  if (ext == "GIF") return "gif";
  if (ext == "PNG") return "png";
  return "";
}

QORptBackend::QORptBackend() : engine_(std::make_unique<detail::Engine>()) {}
QORptBackend::~QORptBackend() = default;

int QORptBackend::QoPrInit(int& handle, std::string_view output, double& x_units, double& y_units,
                           std::string_view ini_file, const Value& d, std::string_view form, std::string_view printer,
                           int mode, int orientation, int page_size, int page_length, int page_width, int scale,
                           int copies, int default_source, int quality, int colour, int duplex) {
  (void)output, (void)ini_file, (void)d, (void)form, (void)printer, (void)mode, (void)scale, (void)copies;
  (void)default_source, (void)quality, (void)colour, (void)duplex;
  // The handle is 0 on success too, so callers must go by the return value.
  handle = 0;
  if (!engine_->init(x_units, y_units, paper_size(page_size, page_length, page_width), orientation == kLandscape)) {
    return 0;
  }
  // The two unit arguments go in as a request and come back as the page size in the engine's
  // units, without the fraction. A page 612 points wide with a scalex of 0.5 comes back as 1224.
  x_units = static_cast<double>(static_cast<long long>(engine_->width / engine_->scalex));
  y_units = static_cast<double>(static_cast<long long>(engine_->height / engine_->scaley));
  return 1;
}

int QORptBackend::QoPrTextInit(int& handle, std::string_view output, double& x_units, double& y_units,
                               std::string_view ini_file, std::string_view form, std::string_view printer, int mode,
                               int page_length, int page_width, int grid_x, int grid_y, int page_lines) {
  (void)grid_x, (void)grid_y, (void)page_lines;
  // Goes through the virtual QoPrInit, so a subclass's own version also serves text reports. The
  // user paper makes paper_size use the length and width given; the rest are fixed defaults, such
  // as portrait and one copy.
  return QoPrInit(handle, output, x_units, y_units, ini_file, Value(), form, printer, mode, kPortrait, kPaperUser,
                  page_length, page_width, 100, 1, 0, 0, 0, 0);
}

// The text is accepted and ignored.
int QORptBackend::QoPrnCfg(std::string_view text) {
  (void)text;
  return 1;
}

int QORptBackend::QoStartPg(int handle, int& flag) {
  (void)handle;
  // The flag is cleared whether or not the page starts; failure shows only in the return value.
  flag = 0;
  return engine_->start_page() ? 1 : 0;
}

int QORptBackend::QoEndPg(int handle, int& flag) {
  (void)handle;
  flag = 0;
  return engine_->end_page() ? 1 : 0;
}

int QORptBackend::QoEndPrn(int handle, int& flag) {
  (void)handle;
  flag = 0;
  // There is nothing to close at this level; QORptPDF overrides this to deal with a document still
  // open.
  return 1;
}

int QORptBackend::QoDwLine(int handle, double left, double top, double right, double bottom, double pen, int red,
                           int green, int blue) {
  (void)handle;
  return engine_->line(left, top, right, bottom, pen, red, green, blue);
}

int QORptBackend::QoDwRect(int handle, double left, double top, double right, double bottom, double pen, int red,
                           int green, int blue, int background_mode, int back_red, int back_green, int back_blue) {
  (void)handle;
  return engine_->rect(left, top, right, bottom, pen, red, green, blue, background_mode, back_red, back_green,
                       back_blue);
}

int QORptBackend::QoDwText(int handle, std::string_view text, double left, double top, double right, double bottom,
                           std::string_view font, double size, int alignment, int bold, int italic, int underline,
                           int strikeout, double pen, int red, int green, int blue, int background_mode, int back_red,
                           int back_green, int back_blue) {
  (void)handle;
  (void)pen;
  // Any nonzero style number switches that style on. The pen has no effect on text and is dropped.
  return engine_->text(text, left, top, right, bottom, font, size, alignment, bold != 0, italic != 0, underline != 0,
                       strikeout != 0, red, green, blue, background_mode, back_red, back_green, back_blue);
}

int QORptBackend::QoDwBMap(int handle, std::string_view image_file, double left, double top, double right,
                           double bottom) {
  (void)handle;
  return engine_->picture(image_file, left, top, right, bottom);
}

int QORptBackend::QoGetPageSizeX(int handle) const {
  (void)handle;
  // Answers the page width in report units, or 0 when there is no positive scale to divide by.
  return engine_->scalex > 0 ? static_cast<int>(engine_->width / engine_->scalex) : 0;
}

int QORptBackend::QoGetPageSizeY(int handle) const {
  (void)handle;
  return engine_->scaley > 0 ? static_cast<int>(engine_->height / engine_->scaley) : 0;
}

// These give the engine's own page size in points and its scale, unlike QoGetPageSizeX and
// QoGetPageSizeY, which answer in report units.
double QORptBackend::pt_pagewidth() const { return engine_->width; }
double QORptBackend::pt_pageheight() const { return engine_->height; }
double QORptBackend::pt_scalex() const { return engine_->scalex; }
double QORptBackend::pt_scaley() const { return engine_->scaley; }
int QORptBackend::pages() const { return engine_->pages(); }

}  // namespace vt::report

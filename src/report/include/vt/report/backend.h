// The printing back ends of generated reports.  A report draws its pages
// through the object in its qoprnobj: QORptPDF writes a PDF file
// (vt/report/rptpdf.h), QORptDLL prints through the print scheduler or shows
// a preview window (vt/report/rptdll.h).  Both take the same calls, drawn by
// the same code (cairo, pango and fontconfig), so a printed page and a
// previewed page are the PDF's page.
//
// Coordinates are in the report's device units (QoPrInit's units per inch),
// origin at the top left.  They become points as the PDF back end always
// placed them: x = trunc(v * 72 / x units), y = H - trunc(H - v * 72 / y
// units) measured down from the top, H the page height in points; at 96
// units per inch on A4 a line from (0, 0) to (96, 96) runs from the top-left
// corner to 72 points right and 72 points down.  Colours are red, green and
// blue from 0 to 255; text alignment 0 left, 1 centre (in the box), 2 right;
// every alignment shares one baseline, the box's top plus the font size.
//
// Calls in order: QoPrInit (or QoPrTextInit), QoSetDocName, then for each
// page QoStartPg, drawing, QoEndPg, then QoEndDoc and QoEndPrn.  Drawing
// outside a page (before QoSetDocName, after QoEndDoc) answers 0 and draws
// nothing; so do units per inch of 0 or less in QoPrInit.
//
// Fonts are found through fontconfig with the project's aliases
// (vt/fonts/fontconfig.h): a font counts as found when fontconfig gives the
// family asked for or one bound strongly to it; otherwise QoDwText draws
// nothing and answers 0.  Text is Latin-1 and drawn as plain text (never as
// markup), in real bold and italic faces.
//
// Pictures (QoDwBMap) are read only by the decoder that PDFLibTypefromExt
// names for the file's extension (JPEG, PNG, GIF, TIFF); a file whose content
// is of another kind, or whose picture has more pixels than the setting
// "report.max_picture_pixels" (default 40,000,000), is refused (0, logged).
// A JPEG is embedded as JPEG; a picture drawn on many pages is embedded once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vt/value.h"

namespace vt::report {

namespace detail {
class Engine;
}

// Points per inch and twips per inch.
inline constexpr double kPointsPerInch = 72;
inline constexpr double kTwipsPerInch = 1440;

// Paper identifiers (the Windows paper numbers) of the paper table.
enum Paper : int {
  kPaperLetter = 1,
  kPaperLegal = 5,
  kPaperExecutive = 7,
  kPaperA4 = 9,
  kPaperA5 = 11,
  kPaperB5 = 13,
  kPaperEnvelope9 = 19,
  kPaperEnvelope10 = 20,
  kPaperEnvelopeDL = 27,
  kPaperEnvelopeC5 = 28,
  kPaperEnvelopeB5 = 34,
  kPaperEnvelopeMonarch = 37,
  kPaperUser = 256,
};
// Orientation numbers of QoPrInit.
inline constexpr int kPortrait = 1;
inline constexpr int kLandscape = 2;

struct PaperSize {
  double width = 0, height = 0;  // points
};
// The size of a paper of the table, portrait; any other identifier is the
// user-defined size: the page width and length in twips * 72 / 1440,
// truncated.
PaperSize paper_size(int paper, int page_length_twips, int page_width_twips);

// The picture type of a file name, by the extension of its base name (the
// text after the base name's first "."), in any letter case: "jpeg" for JPG,
// JPEG, JPE; "tiff" for TIF, TIFF; "gif"; "png"; "" for anything else and for
// a name without an extension of at least two characters.
std::string PDFLibTypefromExt(std::string_view file_name);

class QORptBackend : public Object {
 public:
  ~QORptBackend() override;
  QORptBackend(const QORptBackend&) = delete;
  QORptBackend& operator=(const QORptBackend&) = delete;

  // Page set-up: the scales (72 / units per inch), the page size from the
  // paper table (landscape swaps width and height), and x and y replaced by
  // the page's width and height in device units (truncated).  The handle
  // becomes 0.  1, or 0 for units per inch of 0 or less.
  virtual int QoPrInit(int& handle, std::string_view output, double& x_units, double& y_units,
                       std::string_view ini_file, const Value& d, std::string_view form, std::string_view printer,
                       int mode, int orientation, int page_size, int page_length, int page_width, int scale, int copies,
                       int default_source, int quality, int colour, int duplex);
  // As QoPrInit with the user-defined paper (portrait).
  virtual int QoPrTextInit(int& handle, std::string_view output, double& x_units, double& y_units,
                           std::string_view ini_file, std::string_view form, std::string_view printer, int mode,
                           int page_length, int page_width, int grid_x, int grid_y, int page_lines);
  virtual int QoPrnCfg(std::string_view text);

  virtual int QoStartPg(int handle, int& flag);
  virtual int QoEndPg(int handle, int& flag);
  virtual int QoEndDoc(int handle, int& flag) = 0;
  virtual int QoEndPrn(int handle, int& flag);

  int QoDwLine(int handle, double left, double top, double right, double bottom, double pen, int red, int green,
               int blue);
  int QoDwRect(int handle, double left, double top, double right, double bottom, double pen, int red, int green,
               int blue, int background_mode, int back_red, int back_green, int back_blue);
  int QoDwRectNB(int handle, double left, double top, double right, double bottom, double pen, int red, int green,
                 int blue) {
    return QoDwRect(handle, left, top, right, bottom, pen, red, green, blue, 0, 0, 0, 0);
  }
  int QoDwText(int handle, std::string_view text, double left, double top, double right, double bottom,
               std::string_view font, double size, int alignment, int bold, int italic, int underline, int strikeout,
               double pen, int red, int green, int blue, int background_mode, int back_red, int back_green,
               int back_blue);
  int QoDwTextNB(int handle, std::string_view text, double left, double top, double right, double bottom,
                 std::string_view font, double size, int alignment, int bold, int italic, int underline, int strikeout,
                 double pen, int red, int green, int blue) {
    return QoDwText(handle, text, left, top, right, bottom, font, size, alignment, bold, italic, underline, strikeout,
                    pen, red, green, blue, 0, 0, 0, 0);
  }
  int QoDwBMap(int handle, std::string_view image_file, double left, double top, double right, double bottom);

  virtual int QoRptMng() { return 1; }
  virtual int QoRptWndMaximize() { return 1; }
  virtual int QoRptWndNormal() { return 1; }
  virtual int QoRptWndOnTop() { return 1; }
  virtual int QoIsAlive() { return 0; }
  virtual int QoIsAliveDoc(int handle) {
    (void)handle;
    return 0;
  }
  virtual int QoPrnCmd(int handle, std::string_view characters) {
    (void)handle;
    (void)characters;
    return 1;
  }
  // The page's width and height in device units (truncated).
  int QoGetPageSizeX(int handle) const;
  int QoGetPageSizeY(int handle) const;
  virtual int QoSetDocName(int handle, std::string_view file_name) = 0;
  virtual int QoSetDocFormat(int handle, int format) {
    (void)handle;
    (void)format;
    return 1;
  }
  virtual int QoRVSetLanguage(std::string_view language) {
    (void)language;
    return 1;
  }

  // The page set-up in force.
  double pt_pagewidth() const;
  double pt_pageheight() const;
  double pt_scalex() const;
  double pt_scaley() const;
  // Pages ended in the document being drawn.
  int pages() const;

 protected:
  QORptBackend();
  detail::Engine& engine() const { return *engine_; }

 private:
  std::unique_ptr<detail::Engine> engine_;
};

}  // namespace vt::report

// QORptPDF read back by poppler's tools: page sizes (pdfinfo), text
// positions (pdftotext -bbox), embedded fonts (pdffonts), picture kinds
// (pdfimages -list) and pixels (pdftoppm).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "report_files.h"
#include "vt/context.h"
#include "vt/fonts/fontconfig.h"
#include "vt/report/picture.h"
#include "vt/report/rptpdf.h"
#include "vt/settings.h"

using namespace vt;
using namespace vt::report;
using namespace vt::reporttest;
namespace fs = std::filesystem;

namespace {

// A4 portrait at 96 units per inch, ready to draw.
struct Doc {
  QORptPDF pdf;
  int h = -1, flag = -1;
  // Units per inch going in; QoPrInit overwrites them with the page's size in device units, 793 x
  // 1122 for A4 portrait at 96.
  double x = 96, y = 96;
  // The name is set after the page set-up because QoSetDocName answers 0 before it. The document
  // is open when the constructor is done, but no page is.
  explicit Doc(const std::string& file, int paper = kPaperA4, int orientation = kPortrait, double units = 96) {
    x = y = units;
    EXPECT_EQ(pdf.QoPrInit(h, "PRN", x, y, "", Value(), "", "", 0, orientation, paper, 0, 0, 100, 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(pdf.QoSetDocName(h, file), 1);
  }
  void page() { EXPECT_EQ(pdf.QoStartPg(h, flag), 1); }
  // Needs an open page. The last answer is returned instead of checked, since one test wants it to
  // be 0.
  int end() {
    EXPECT_EQ(pdf.QoEndPg(h, flag), 1);
    return pdf.QoEndDoc(h, flag);
  }
};

// A picture file of the kind of its extension, w x h pixels of one colour.
std::string picture_file(const std::string& path, const char* type, int w, int h) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  gdk_pixbuf_fill(pb, 0x3366CCFF);
  GError* err = nullptr;
  // The encoder is picked by type alone; the path's extension plays no part, so callers must keep
  // the two in step.
  const bool ok = gdk_pixbuf_save(pb, path.c_str(), type, &err, nullptr);
  if (err) g_error_free(err);
  g_object_unref(pb);
  EXPECT_TRUE(ok) << path;
  return path;
}

class Pdf : public ::testing::Test {
 protected:
  void SetUp() override { dir = scratch_dir(); }
  void TearDown() override { fs::remove_all(dir); }
  std::string file(const std::string& leaf) const { return dir + "/" + leaf; }
  ContextScope ctx;
  std::string dir;
};

}  // namespace

TEST(PdfSetUp, PaperTableScalesAndDeviceUnits) {
  // Length and width are the custom paper's, in twips, with the length first; page_w and page_h
  // are points, dev_x and dev_y device units. Sizes are cut, not rounded: 842 points at 96 units
  // are 1122.67, kept as 1122, and 1439 twips are 71.95 points, kept as 71.
  struct Case {
    int paper, orientation, length, width;
    double units, page_w, page_h, dev_x, dev_y;
  } cases[] = {
      {kPaperA4, kPortrait, 0, 0, 96, 595, 842, 793, 1122},
      {kPaperA4, kLandscape, 0, 0, 96, 842, 595, 1122, 793},
      {kPaperLetter, kPortrait, 0, 0, 72, 612, 792, 612, 792},
      {kPaperEnvelopeC5, kPortrait, 0, 0, 72, 459, 649, 459, 649},
      {kPaperEnvelopeMonarch, kPortrait, 0, 0, 144, 279, 540, 558, 1080},
      {kPaperEnvelopeDL, kPortrait, 0, 0, 72, 312, 624, 312, 624},
      // User-defined, and any identifier outside the table: twips * 72 / 1440.
      {kPaperUser, kPortrait, 15859, 12250, 72, 612, 792, 612, 792},
      {3, kPortrait, 1441, 1439, 72, 71, 72, 71, 72},
  };
  for (const auto& c : cases) {
    QORptPDF pdf;
    int h = -1;
    double x = c.units, y = c.units;
    ASSERT_EQ(pdf.QoPrInit(h, "", x, y, "", Value(), "", "", 0, c.orientation, c.paper, c.length, c.width, 100, 1, 0, 0,
                           0, 0),
              1)
        << c.paper;
    EXPECT_EQ(h, 0);
    EXPECT_EQ(pdf.pt_pagewidth(), c.page_w) << c.paper;
    EXPECT_EQ(pdf.pt_pageheight(), c.page_h) << c.paper;
    EXPECT_DOUBLE_EQ(pdf.pt_scalex(), 72 / c.units);
    // The arguments come back as the page size, and the two getters below answer the same.
    EXPECT_EQ(x, c.dev_x) << c.paper;
    EXPECT_EQ(y, c.dev_y) << c.paper;
    EXPECT_EQ(pdf.QoGetPageSizeX(h), c.dev_x);
    EXPECT_EQ(pdf.QoGetPageSizeY(h), c.dev_y);
  }
  // The scale is 72 / units, so zero or negative units are refused, on either axis.
  for (double bad : {0.0, -96.0}) {
    QORptPDF pdf;
    int h = -1;
    double x = bad, y = 96;
    EXPECT_EQ(pdf.QoPrInit(h, "", x, y, "", Value(), "", "", 0, 1, kPaperA4, 0, 0, 100, 1, 0, 0, 0, 0), 0) << bad;
    double x2 = 96, y2 = bad;
    EXPECT_EQ(pdf.QoPrInit(h, "", x2, y2, "", Value(), "", "", 0, 1, kPaperA4, 0, 0, 100, 1, 0, 0, 0, 0), 0) << bad;
  }
  // The text initialisation: user-defined paper from the page length and width.
  QORptPDF pdf;
  int h = -1;
  double x = 72, y = 72;
  // 14400 twips long and 7200 wide give 720 and 360 points.
  ASSERT_EQ(pdf.QoPrTextInit(h, "", x, y, "", "", "", 0, 14400, 7200, 0, 0, 66), 1);
  EXPECT_EQ(pdf.pt_pagewidth(), 360);
  EXPECT_EQ(pdf.pt_pageheight(), 720);
}

TEST(PdfSetUp, PictureTypeFromTheBaseNamesExtension) {
  // Case is ignored. A second dot in the base name gives no type, even before a known extension,
  // while dots in the folders do not count.
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {{"photo.jpg", "jpeg"},
               {"PHOTO.JPEG", "jpeg"},
               {"a.jpe", "jpeg"},
               {"b.Tif", "tiff"},
               {"c.tiff", "tiff"},
               {"d.gif", "gif"},
               {"e.PNG", "png"},
               {"my.photo.jpg", ""},
               {"noext", ""},
               {"x.j", ""},
               {"x.bmp", ""},
               {"", ""},
               {"/fotos.2024/a.jpg", "jpeg"},
               {"/fotos.2024/noext", ""},
               {"C:/x.y/z.png", "png"}};
  for (const auto& c : cases) EXPECT_EQ(PDFLibTypefromExt(c.name), c.type) << c.name;
}

TEST_F(Pdf, LineFromTheOriginRunsToSeventyTwoPointsInThePixels) {
  const std::string f = file("line.pdf");
  {
    Doc d(f);
    d.page();
    EXPECT_EQ(d.pdf.QoDwLine(d.h, 0, 0, 96, 96, 2, 0, 0, 0), 1);
    // A frame at the page's bottom-right corner: landscape and portrait both reach it.
    EXPECT_EQ(d.pdf.QoDwRectNB(d.h, 700, 1000, 780, 1100, 1, 255, 0, 0), 1);
    ASSERT_EQ(d.end(), 1);
  }
  EXPECT_NE(run("pdfinfo " + quoted(f)).find("595 x 842 pts"), std::string::npos) << run("pdfinfo " + quoted(f));
  // At 72 dots per inch one pixel is one point, so page points serve directly as pixel positions.
  auto g = render_grey(f, 72);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->width, 595);
  ASSERT_EQ(g->height, 842);
  // On the diagonal from (0, 0) to (72, 72), nothing beside it or beyond its end.
  for (int i : {2, 20, 36, 54, 70}) EXPECT_LT(g->at(i, i), 128) << i;
  for (auto [x, y] : std::vector<std::pair<int, int>>{{36, 10}, {10, 36}, {80, 80}, {90, 90}, {72, 0}, {0, 72}})
    EXPECT_GT(g->at(x, y), 200) << x << "," << y;
  // Leaves a picture for a person to look at; nothing checks it.
  run("pdftoppm -png -singlefile -r 72 " + quoted(f) + " " + quoted(screenshot_path("pdf_line")));
}

TEST_F(Pdf, LandscapePagesAreNotClipped) {
  const std::string f = file("landscape.pdf");
  {
    Doc d(f, kPaperA4, kLandscape);
    EXPECT_EQ(d.x, 1122);
    d.page();
    // A thick line along the far right edge of the landscape page.
    EXPECT_EQ(d.pdf.QoDwLine(d.h, 1100, 10, 1100, 780, 6, 0, 0, 0), 1);
    ASSERT_EQ(d.end(), 1);
  }
  EXPECT_NE(run("pdfinfo " + quoted(f)).find("842 x 595 pts"), std::string::npos);
  auto g = render_grey(f, 72);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 842);
  // The line lies at 1100 * 0.75 = 825 points, far beyond the 595 of a portrait page, so clipping
  // to portrait would lose it.
  EXPECT_LT(g->at(825, 300), 128);
}

TEST_F(Pdf, TextSharesOneBaselineAndSitsInItsBox) {
  const std::string f = file("text.pdf");
  {
    Doc d(f);
    d.page();
    // Boxes 400 device units wide (300 points) at the top, middle and bottom.
    EXPECT_EQ(d.pdf.QoDwTextNB(d.h, "Izquierda", 96, 96, 496, 120, "MS Sans Serif", 12, 0, 0, 0, 0, 0, 1, 0, 0, 0), 1);
    EXPECT_EQ(d.pdf.QoDwTextNB(d.h, "Centro", 96, 200, 496, 224, "MS Sans Serif", 12, 1, 0, 0, 0, 0, 1, 0, 0, 0), 1);
    EXPECT_EQ(d.pdf.QoDwTextNB(d.h, "Derecha", 96, 300, 496, 324, "MS Sans Serif", 12, 2, 0, 0, 0, 0, 1, 0, 0, 0), 1);
    // Three alignments on one line: one baseline.
    EXPECT_EQ(d.pdf.QoDwTextNB(d.h, "L", 96, 400, 496, 424, "Courier New", 10, 0, 0, 0, 0, 0, 1, 0, 0, 0), 1);
    EXPECT_EQ(d.pdf.QoDwTextNB(d.h, "C", 96, 400, 496, 424, "Courier New", 10, 1, 0, 0, 0, 0, 1, 0, 0, 0), 1);
    EXPECT_EQ(d.pdf.QoDwTextNB(d.h, "R", 96, 400, 496, 424, "Courier New", 10, 2, 0, 0, 0, 0, 1, 0, 0, 0), 1);
    // Latin-1 text and text that looks like markup come out as written.
    EXPECT_EQ(d.pdf.QoDwText(d.h, "A\xF1o <b>x</b> & \xE1", 96, 500, 600, 524, "MS Sans Serif", 10, 0, 0, 0, 0, 0, 1, 0,
                             0, 0, 1, 255, 255, 0),
              1);
    // An unknown family answers 0 and draws nothing, but the document goes on; the last check of
    // the test makes sure the word is absent.
    EXPECT_EQ(
        d.pdf.QoDwTextNB(d.h, "Ausente", 96, 600, 496, 624, "No Such Font Family 123", 12, 0, 0, 0, 0, 0, 1, 0, 0, 0),
        0);
    ASSERT_EQ(d.end(), 1);
  }
  run("pdftoppm -png -singlefile -r 100 " + quoted(f) + " " + quoted(screenshot_path("pdf_text")));
  const auto ws = words(f);
  auto l = word(ws, "Izquierda"), c = word(ws, "Centro"), r = word(ws, "Derecha");
  ASSERT_TRUE(l && c && r) << run("pdftotext -bbox " + quoted(f) + " -");
  EXPECT_NEAR(l->xmin, 72, 0.6);                        // box left: 96 * 0.75
  EXPECT_NEAR((c->xmin + c->xmax) / 2, 72 + 150, 1.0);  // box centre
  EXPECT_NEAR(r->xmax, 372, 1.0);                       // box right: 496 * 0.75
  // The box top at 96 units is 72 points down; the baseline 12 points below it.
  EXPECT_GT(l->ymax, 72 + 12 - 1);
  EXPECT_LT(l->ymin, 72 + 2);
  auto cl = word(ws, "L"), cc = word(ws, "C"), cr = word(ws, "R");
  ASSERT_TRUE(cl && cc && cr);
  // Same font and size, so equal word boxes mean equal baselines.
  EXPECT_DOUBLE_EQ(cl->ymax, cc->ymax);
  EXPECT_DOUBLE_EQ(cl->ymax, cr->ymax);
  EXPECT_DOUBLE_EQ(cl->ymin, cr->ymin);
  EXPECT_LT(cl->xmax, cc->xmin);
  EXPECT_LT(cc->xmax, cr->xmin);
  const std::string text = run("pdftotext " + quoted(f) + " -");
  // pdftotext writes UTF-8: the Latin-1 byte F1 comes back as C3 B1 and E1 as C3 A1.
  EXPECT_NE(text.find("A\xC3\xB1o <b>x</b> & \xC3\xA1"), std::string::npos) << text;
  EXPECT_EQ(text.find("Ausente"), std::string::npos);
}

TEST_F(Pdf, FontsAreFoundThroughTheAliasesAndBoldItalicApplied) {
  // Loaded first, so that the Windows family names can lead to installed fonts; MS Sans Serif
  // comes out as LiberationSans below.
  ASSERT_TRUE(fonts::load_font_aliases());
  EXPECT_TRUE(fonts::resolve_family("MS Sans Serif"));
  EXPECT_TRUE(fonts::resolve_family("ms sans serif"));
  EXPECT_TRUE(fonts::resolve_family("DejaVu Sans"));
  EXPECT_FALSE(fonts::resolve_family("No Such Font Family 123"));
  EXPECT_FALSE(fonts::resolve_family(""));

  const std::string f = file("fonts.pdf");
  {
    Doc d(f);
    d.page();
    struct Style {
      const char* text;
      int bold, italic, underline, strike;
    } styles[] = {{"plain", 0, 0, 0, 0}, {"bold", 1, 0, 0, 0}, {"italic", 0, 1, 0, 0}, {"both", 1, 1, 1, 1}};
    double top = 100;
    for (const auto& s : styles) {
      EXPECT_EQ(d.pdf.QoDwTextNB(d.h, s.text, 100, top, 600, top + 20, "MS Sans Serif", 11, 0, s.bold, s.italic,
                                 s.underline, s.strike, 1, 0, 0, 0),
                1);
      top += 40;
    }
    // The string is cut after \xA1 because the c and a of the next word are hex digits and would
    // be read as part of the escape.
    EXPECT_EQ(d.pdf.QoDwTextNB(d.h,
                               "\xC1rbol, ping\xFCino, \xA1"
                               "caf\xE9!",
                               100, top, 600, top + 20, "MS Serif", 14, 0, 0, 0, 0, 0, 1, 160, 0, 0),
              1);
    ASSERT_EQ(d.end(), 1);
  }
  const std::string fonts = run("pdffonts " + quoted(f));
  // The blank at the end keeps "LiberationSans " from matching "LiberationSans-Bold" and its like,
  // so the plain face has to be there itself.
  for (const char* face :
       {"LiberationSans ", "LiberationSans-Bold ", "LiberationSans-Italic ", "LiberationSans-BoldItalic "})
    EXPECT_NE(fonts.find(face), std::string::npos) << face << "\n" << fonts;
  // Every font is embedded (the "emb" column).
  std::istringstream lines(fonts);
  std::string line;
  int listed = 0;
  while (std::getline(lines, line)) {
    if (line.find("Liberation") == std::string::npos) continue;
    ++listed;
    EXPECT_NE(line.find(" yes "), std::string::npos) << line;
  }
  // Four faces from the styles and one for MS Serif.
  EXPECT_EQ(listed, 5);
  run("pdftoppm -png -singlefile -r 100 " + quoted(f) + " " + quoted(screenshot_path("pdf_fonts")));
}

TEST_F(Pdf, PicturesKeepTheirKindAndAreEmbeddedOnce) {
  const std::string jpg = picture_file(file("logo.jpg"), "jpeg", 40, 20);
  const std::string png = picture_file(file("logo.png"), "png", 30, 30);
  const std::string f = file("pictures.pdf");
  {
    Doc d(f);
    // The same two files on each of four pages: 8 uses, but one stored object for each file.
    for (int p = 0; p < 4; ++p) {
      d.page();
      EXPECT_EQ(d.pdf.QoDwBMap(d.h, jpg, 96, 96, 256, 176), 1);
      EXPECT_EQ(d.pdf.QoDwBMap(d.h, png, 300, 96, 400, 196), 1);
      EXPECT_EQ(d.pdf.QoEndPg(d.h, d.flag), 1);
    }
    // Each page was ended in the loop, so QoEndDoc is called directly; end() would end a page that
    // is not open.
    EXPECT_EQ(d.pdf.QoEndDoc(d.h, d.flag), 1);
  }
  const std::string list = run("pdfimages -list " + quoted(f));
  // page num type width height color comp bpc enc interp object ID ...
  std::istringstream lines(list);
  std::string line;
  std::set<std::string> jpeg_objects, other_objects;
  int uses = 0;
  while (std::getline(lines, line)) {
    std::istringstream cols(line);
    std::string page, num, type, w, h, color, comp, bpc, enc, interp, object, id;
    // The row of dashes is a single word and fails here. The heading has enough words and is
    // dropped by the next test, as its type column does not say image.
    if (!(cols >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc >> interp >> object >> id)) continue;
    if (type != "image") continue;
    ++uses;
    (enc == "jpeg" ? jpeg_objects : other_objects).insert(object);
    // The JPEG stays a JPEG with its own pixel size, not the size of the box it is drawn in.
    if (enc == "jpeg") {
      EXPECT_EQ(w + "x" + h, "40x20");
    }
  }
  EXPECT_EQ(uses, 8) << list;
  EXPECT_EQ(jpeg_objects.size(), 1u) << list;
  EXPECT_EQ(other_objects.size(), 1u) << list;
  // The box: 160 x 80 device units at (96, 96) are 120 x 60 points at (72, 72).
  auto g = render_grey(f, 72, 3);
  ASSERT_TRUE(g);
  EXPECT_LT(g->at(74, 74), 200);
  // The box ends at 72 + 120 = 192 and 72 + 60 = 132, so this point is just inside and the next
  // one just outside.
  EXPECT_LT(g->at(190, 130), 200);
  EXPECT_GT(g->at(195, 135), 240);
  run("pdftoppm -png -singlefile -r 72 -f 1 -l 1 " + quoted(f) + " " + quoted(screenshot_path("pdf_pictures")));
}

TEST_F(Pdf, PicturesAreRefusedUnlessTheirOwnDecoderAcceptsThem) {
  const std::string png = picture_file(file("real.png"), "png", 10, 10);
  fs::copy_file(png, file("fake.jpg"));  // PNG bytes named .jpg
  // A true PNG, but with two dots in the name no type is found for it.
  fs::copy_file(png, file("my.photo.png"));
  // 40 bytes keep the signature and the size header, 33 bytes together, and cut the picture data.
  spit(file("broken.png"), slurp(png).substr(0, 40));
  // 300 x 300 is 90000 pixels, above the limit of 50000 set below; the 10 x 10 picture has 100.
  picture_file(file("big.png"), "png", 300, 300);
  Settings s;
  // Keeps a setting in the environment from overriding the limit.
  s.use_environment(false);
  s.set("report.max_picture_pixels", "50000");
  set_settings(s);
  const std::string f = file("refused.pdf");
  {
    Doc d(f);
    d.page();
    // A picture that is missing or has no name is no failure and answers 1, while a file that is
    // there but refused answers 0.
    struct Case {
      std::string file;
      int result;
    } cases[] = {
        {file("fake.jpg"), 0},
        {file("my.photo.png"), 0},
        {file("broken.png"), 0},
        {file("big.png"), 0},
        {file("missing.png"), 1},
        {"", 1},
        {png, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(d.pdf.QoDwBMap(d.h, c.file, 10, 10, 50, 50), c.result) << c.file;
    ASSERT_EQ(d.end(), 1);
  }
  // Puts the defaults back, as the limit would otherwise hold for later tests.
  set_settings(Settings());
  EXPECT_NE(run("pdfimages -list " + quoted(f)).find(" 10    10 "), std::string::npos);
}

TEST_F(Pdf, HeaderReaderKnowsTheFourKinds) {
  for (const char* type : {"jpeg", "png", "tiff"}) {
    const std::string p = picture_file(file(std::string("h.") + type), type, 123, 45);
    auto h = read_picture_header(slurp(p));
    ASSERT_TRUE(h) << type;
    EXPECT_EQ(h->type, type);
    EXPECT_EQ(h->width, 123);
    EXPECT_EQ(h->height, 45);
  }
  // GIF: gdk-pixbuf writes none; the header of a 2 x 3 GIF.
  const std::string gif = std::string("GIF89a\x02\x00\x03\x00\x00\x00\x00", 13);
  auto g = read_picture_header(gif);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 2);
  EXPECT_EQ(g->height, 3);
  // Nothing at all, a GIF with width 0, a JPEG that ends right after its start, a TIFF directory
  // with no entries, and plain text.
  for (const std::string& bad :
       {std::string(), std::string("GIF89a\x00\x00\x03\x00", 10), std::string("\xFF\xD8\xFF\xD9", 4),
        std::string("II*\0\x08\0\0\0\0\0", 10), std::string("hello world"),
        // An arithmetic-coded frame (76 x 28): refused before any decoder sees it.
        std::string("\xFF\xD8\xFF\xC9\x00\x11\x08\x00\x4C\x00\x1C\x03\x01\x22\x00\x02\x11\x01\x03\x11\x00", 21)})
    EXPECT_FALSE(read_picture_header(bad));
}

TEST_F(Pdf, PictureWhoseHeaderClaimsHugeSidesIsRefusedBeforeDecoding) {
  // A TIFF header of 2,684,354,746 x 3,513,188,481 pixels: the sides'
  // product does not fit in 64 bits.
  const std::string tiff = std::string("II*\0\x08\0\0\0\x02\0", 10) +
                           std::string("\x00\x01\x04\x00\x01\x00\x00\x00\xBA\x00\x00\xA0", 12) +
                           std::string("\x01\x01\x04\x00\x01\x00\x00\x00\x81\x00\x67\xD1", 12);
  auto h = read_picture_header(tiff);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->width, 2684354746);
  // The limit is 65536 pixels. The data hold no pixels at all, so the error code tells that the
  // size check came before the decoder.
  auto d = decode_picture(tiff, "tiff", 1 << 16);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().code, kErrPictureTooLarge);
}

// Walks one object through its states: page set-up, then a document name, then a page, then
// drawing. A call made out of turn answers 0 and must leave the object usable for the right one.
// One page set-up serves several documents, each opened by its own name.
TEST_F(Pdf, DrawingOutsideADocumentAnswersZero) {
  QORptPDF pdf;
  int h = -1, flag = -1;
  double x = 96, y = 96;
  EXPECT_EQ(pdf.QoSetDocName(h, file("early.pdf")), 0) << "before the page set-up";
  ASSERT_EQ(pdf.QoPrInit(h, "", x, y, "", Value(), "", "", 0, 1, kPaperA4, 0, 0, 100, 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(pdf.QoStartPg(h, flag), 0);
  EXPECT_EQ(pdf.QoDwLine(h, 0, 0, 10, 10, 1, 0, 0, 0), 0);
  EXPECT_EQ(pdf.QoDwText(h, "x", 0, 0, 10, 10, "MS Sans Serif", 10, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(pdf.QoEndDoc(h, flag), 0);
  // A refused name opens no document, and the next name is still accepted.
  EXPECT_EQ(pdf.QoSetDocName(h, file("no/such/folder/x.pdf")), 0);
  ASSERT_EQ(pdf.QoSetDocName(h, file("doc.pdf")), 1);
  EXPECT_EQ(pdf.QoDwLine(h, 0, 0, 10, 10, 1, 0, 0, 0), 0) << "no page begun";
  ASSERT_EQ(pdf.QoStartPg(h, flag), 1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(pdf.QoStartPg(h, flag), 0) << "a page is already begun";
  EXPECT_EQ(pdf.QoDwRect(h, 10, 10, 50, 50, 1, 0, 0, 0, 1, 200, 200, 200), 1);
  EXPECT_FALSE(fs::exists(file("doc.pdf"))) << "nothing under the name until the document is whole";
  EXPECT_EQ(pdf.QoEndDoc(h, flag), 1) << "the open page is ended first";
  EXPECT_EQ(pdf.QoDwLine(h, 0, 0, 10, 10, 1, 0, 0, 0), 0) << "after the end";
  EXPECT_EQ(pdf.QoStartPg(h, flag), 0);
  EXPECT_EQ(pdf_pages(file("doc.pdf")), 1);
  // A document without pages writes nothing.
  ASSERT_EQ(pdf.QoSetDocName(h, file("empty.pdf")), 1);
  EXPECT_EQ(pdf.QoEndDoc(h, flag), 0);
  EXPECT_FALSE(fs::exists(file("empty.pdf")));
  // Abandoned documents leave nothing behind.
  ASSERT_EQ(pdf.QoSetDocName(h, file("abandoned.pdf")), 1);
  ASSERT_EQ(pdf.QoStartPg(h, flag), 1);
  EXPECT_EQ(pdf.QoEndPrn(h, flag), 1);
  // The whole folder is listed, so a partial file under another name would show as well.
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"doc.pdf"});
}

TEST_F(Pdf, AFailedWriteKeepsTheOldFileAndLeavesNoPart) {
  const std::string f = file("report.pdf");
  spit(f, "the previous report");
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Going over the size limit raises SIGXFSZ, which would end the process; ignored, it turns into
  // a failed write.
  auto* prev = ::signal(SIGXFSZ, SIG_IGN);
  int result = -1;
  {
    Doc d(f);
    d.page();
    for (int i = 0; i < 400; ++i)
      d.pdf.QoDwTextNB(d.h, "texto " + std::to_string(i), 10, i * 2, 400, i * 2 + 10, "MS Sans Serif", 8, 0, 0, 0, 0, 0,
                       1, 0, 0, 0);
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    struct rlimit small = old;
    small.rlim_cur = 4096;  // the file may not grow beyond 4 kB from here on
    ::setrlimit(RLIMIT_FSIZE, &small);
    // Runs under the small limit, which covers the whole process and is lifted straight after.
    result = d.end();
    ::setrlimit(RLIMIT_FSIZE, &old);
  }
  ::signal(SIGXFSZ, prev);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(slurp(f), "the previous report");
  int files = 0;
  for (auto& e : fs::directory_iterator(dir)) files += 1 + 0 * static_cast<int>(e.path().empty());
  EXPECT_EQ(files, 1) << "no partial file left";
}

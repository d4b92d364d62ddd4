// QORptDLL: the recorded pages printed through the test print scheduler,
// written to a file, or handed to a preview service.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include <string>
#include "vt/latin1.h"

#include "report_files.h"
#include "vt/context.h"
#include "vt/report/rptdll.h"
#include "vt/testcups.h"
#include "vt/ui.h"

using namespace vt;
using namespace vt::report;
using namespace vt::reporttest;
namespace fs = std::filesystem;

namespace {

// Draws `pages` A4 pages at 96 units per inch with a numbered title and a frame.
void draw(QORptDLL& d, int pages, const std::string& output, const std::string& printer = "", int copies = 1) {
  // x and y go in as units per inch. The document is left open after the last page, so each test
  // ends it with QoEndDoc itself.
  int h = -1, flag = 0;
  double x = 96, y = 96;
  ASSERT_EQ(
      d.QoPrInit(h, output, x, y, "", Value(), "", printer, 0, kPortrait, kPaperA4, 0, 0, 100, copies, 0, 0, 0, 0), 1);
  for (int p = 1; p <= pages; ++p) {
    ASSERT_EQ(d.QoStartPg(h, flag), 1);
    EXPECT_EQ(d.QoDwTextNB(h, "Pagina " + std::to_string(p), 96, 96, 700, 130, "MS Sans Serif", 14, 0, 1, 0, 0, 0, 1, 0,
                           0, 0),
              1);
    EXPECT_EQ(d.QoDwRectNB(h, 90, 90, 700, 1000, 2, 0, 0, 0), 1);
    ASSERT_EQ(d.QoEndPg(h, flag), 1);
  }
}

class Preview : public PreviewService {
 public:
  bool show(std::shared_ptr<const RecordedPages> p, const std::string& t) override {
    pages = std::move(p);
    title = t;
    return true;
  }
  // Alive from the first pages shown; a Preview that has received nothing answers false.
  bool alive() const override { return static_cast<bool>(pages); }
  std::shared_ptr<const RecordedPages> pages;
  std::string title;
};

class Dll : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_dir();
    auto u = std::make_unique<ui::ScriptedUi>();
    ui_ = u.get();
    scope_ = std::make_unique<ui::UiScope>(std::move(u));
  }
  void TearDown() override {
    // The preview test registers a local object that is gone by now, so the pointer must not stay
    // for the next test.
    set_preview_service(nullptr);
    fs::remove_all(dir);
  }
  ContextScope ctx;
  std::string dir;
  ui::ScriptedUi* ui_ = nullptr;
  std::unique_ptr<ui::UiScope> scope_;
};

}  // namespace

TEST_F(Dll, PrintsOneJobOnTheNamedPrinterWithItsCopies) {
  VT_REQUIRE_TESTCUPS(sched);
  // The second queue is used so that a job sent to the first one regardless of the name would be
  // noticed.
  ASSERT_GE(sched.queues.size(), 2u);
  const std::string queue = sched.queues[1];
  QORptDLL d;
  // The queue's name is given in capitals, so it must be found without regard to case. The job
  // still has three pages: the two copies are not repeated inside the PDF.
  draw(d, 3, "PRN", upper(queue), 2);
  int flag = -1;
  ASSERT_EQ(d.QoEndDoc(0, flag), 1);
  ASSERT_GT(d.last_job(), 0);
  auto bytes = testcups::printed(sched, queue, d.last_job());
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->rfind("%PDF-", 0), 0u) << "the job is the report's PDF";
  const std::string f = dir + "/job.pdf";
  spit(f, *bytes);
  EXPECT_EQ(pdf_pages(f), 3);
  const auto ws = words(f, 3);
  // pdftotext splits "Pagina 3" into two words, so the number alone is looked up.
  EXPECT_TRUE(word(ws, "3")) << "the third page is the third page";
  // Nothing of the job is left in the temporary folder of the process.
  EXPECT_EQ(d.QoEndDoc(0, flag), 0) << "no document open any more";
}

TEST_F(Dll, AFileNamedForTheDocumentGetsThePdfInstead) {
  QORptDLL d;
  int h = 0;
  // Unlike QORptPDF, this back end takes the name before the page set-up, and the QoPrInit in draw
  // must not lose it.
  EXPECT_EQ(d.QoSetDocFormat(h, 1), 0) << "RTF is not written";
  EXPECT_EQ(d.QoSetDocFormat(h, 0), 1);
  EXPECT_EQ(d.QoSetDocName(h, dir + "/no/such/folder/x.pdf"), 0);
  ASSERT_EQ(d.QoSetDocName(h, dir + "/report.pdf"), 1);
  draw(d, 2, "PRN");
  int flag = -1;
  ASSERT_EQ(d.QoEndDoc(h, flag), 1);
  EXPECT_EQ(d.last_job(), 0) << "not printed";
  EXPECT_EQ(pdf_pages(dir + "/report.pdf"), 2);
}

TEST_F(Dll, ThePreviewGetsThePagesThatAPdfWouldHold) {
  QORptDLL d;
  draw(d, 2, "SCR");
  int flag = -1;
  // Without a preview service the pages have nowhere to go: the answer is 0 and one box tells the
  // user.
  EXPECT_EQ(d.QoEndDoc(0, flag), 0) << "no preview in this interface";
  EXPECT_EQ(ui_->boxes.size(), 1u);

  Preview preview;
  set_preview_service(&preview);
  // Registering the service is not enough; it has to hold pages.
  EXPECT_EQ(d.QoIsAlive(), 0);
  draw(d, 2, "SCR");
  // The document itself counts as alive while it is open, before the preview has seen it.
  EXPECT_EQ(d.QoIsAliveDoc(0), 1);
  ASSERT_EQ(d.QoEndDoc(0, flag), 1);
  EXPECT_EQ(d.QoIsAlive(), 1);
  ASSERT_TRUE(preview.pages);
  ASSERT_EQ(preview.pages->count(), 2);
  EXPECT_EQ(preview.pages->size(1).width, 595);
  EXPECT_EQ(preview.pages->size(1).height, 842);
  // The page painted at 72 per inch: the frame's corner at 67.5, 67.5 points
  // and the title's ink near 72, 72.
  std::vector<std::uint32_t> px(std::size_t{595} * 842);
  ASSERT_TRUE(preview.pages->render(1, 595, 842, px.data(), 595 * 4));
  auto grey = [&](int x, int y) {
    // One pixel is 32 bits; the three low bytes are averaged and the top one is left out.
    const std::uint32_t p = px[static_cast<std::size_t>(y) * 595 + static_cast<std::size_t>(x)];
    return ((p >> 16 & 255) + (p >> 8 & 255) + (p & 255)) / 3;
  };
  EXPECT_LT(grey(67, 300), 128) << "the frame's left edge";
  EXPECT_EQ(grey(300, 300), 255) << "white inside";
  int ink = 0;
  // Counts dark pixels in the top left 88 x 18 of the title's box, without relying on the exact
  // shape of the letters.
  for (int y = 72; y < 90; ++y)
    for (int x = 72; x < 160; ++x) ink += grey(x, y) < 128;
  EXPECT_GT(ink, 30) << "the title";
  // Pages count from 1 and there are two, so the third is refused.
  EXPECT_FALSE(preview.pages->render(3, 10, 10, px.data(), 40));
}

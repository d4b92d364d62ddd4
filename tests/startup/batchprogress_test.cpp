// What the batch shows of its progress and says at its end, by message
// language, on a clock of the test's own.
#include <gtest/gtest.h>

#include "batchprogress.h"
#include "vt/context.h"
#include "vt/ui.h"

using namespace std::chrono_literals;
using vt::batch::BatchProgress;

// The cases sit on both sides of each change of form. Fractions are cut, not rounded, so 59.999 s
// is still 0:59; hours appear from 3600 s on, and 36061 s is 10 hours, 1 minute and 1 second.
TEST(BatchProgress, ElapsedTime) {
  struct Case {
    std::chrono::steady_clock::duration d;
    const char* text;
  } cases[] = {{0s, "0:00"},     {59s + 999ms, "0:59"}, {61s, "1:01"},
               {3599s, "59:59"}, {3600s, "1:00:00"},    {36061s, "10:01:01"}};
  for (const auto& c : cases) EXPECT_EQ(vt::batch::elapsed_text(c.d), c.text);
}

TEST(BatchProgress, TextsFollowTheMessageLanguage) {
  struct Case {
    const char* lang;
    const char* progress;
    const char* summary;
  } cases[] = {
      {"spa", "a\xf1o 4/23 \xb7 2 documentos \xb7 1 l\xedneas \xb7 1:05",
       "akkclogfecha: 2 documentos le\xed"
       "dos, 1 l\xedneas actualizadas, 3 a\xf1os confirmados, 1:05, cancelado"},
      {"por", "ano 4/23 \xb7 2 documentos \xb7 1 linhas \xb7 1:05",
       "akkclogfecha: 2 documentos lidos, 1 linhas atualizadas, 3 anos confirmados, 1:05, cancelado"},
      {"ita", "anno 4/23 \xb7 2 documenti \xb7 1 righe \xb7 1:05",
       "akkclogfecha: 2 documenti letti, 1 righe aggiornate, 3 anni confermati, 1:05, annullato"},
      {"eng", "year 4/23 \xb7 2 documents \xb7 1 lines \xb7 1:05",
       "akkclogfecha: 2 documents read, 1 lines updated, 3 years committed, 1:05, cancelled"},
  };
  for (const auto& c : cases) {
    vt::ContextScope ctx;
    vt::rt().qo_msgl = c.lang;
    auto ui = std::make_unique<vt::ui::ScriptedUi>();
    // The pointer is taken before the move, because the scope then owns the interface; it is used
    // only while that scope lives.
    auto* u = ui.get();
    vt::ui::UiScope scope(std::move(ui));
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
    BatchProgress p(23, t0);
    for (int i = 0; i < 3; ++i) {
      p.window(i);
      p.year_committed();
    }
    // Windows are numbered from 0, so window 3 shows as 4/23. It is cancelled before its commit,
    // which is why the summary counts 3 years and not 4.
    p.window(3);
    p.document_read();
    p.document_read();
    p.line_updated();
    p.cancelled();
    EXPECT_EQ(p.progress_text(t0 + 65s), c.progress) << c.lang;
    p.finish(t0 + 65s);
    ASSERT_EQ(u->of("report").size(), 1u);
    EXPECT_EQ(u->of("report")[0].text, c.summary) << c.lang;
    EXPECT_EQ(u->of("progress").back().extra, "3/23") << "the bar ends at the windows committed";
  }
}

TEST(BatchProgress, ShownOnEveryNewWindowOtherwiseAtMostTenTimesASecond) {
  vt::ContextScope ctx;
  auto ui = std::make_unique<vt::ui::ScriptedUi>();
  auto* u = ui.get();
  vt::ui::UiScope scope(std::move(ui));
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
  BatchProgress p(23, t0);
  p.show(t0);
  p.show(t0 + 50ms);  // too soon
  p.window(1);
  p.show(t0 + 60ms);  // a new window: at once
  // Held back, being only 40 ms after the showing at 60 ms. The next call comes exactly 100 ms
  // after that showing and goes out, so the interval runs from the last showing, not from the
  // start, and its limit is included.
  p.show(t0 + 100ms);
  p.show(t0 + 160ms);
  const auto shown = u->of("progress");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].extra, "0/23");
  EXPECT_EQ(shown[1].extra, "1/23");
  EXPECT_EQ(shown[2].extra, "1/23");
}

// A window rolled back to be done again takes its counts back; skipped
// documents are counted in the summary only when there are any.
TEST(BatchProgress, RolledBackWindowCountsOnceAndSkippedDocumentsAreSummed) {
  vt::ContextScope ctx;
  vt::rt().qo_msgl = "eng";
  auto ui = std::make_unique<vt::ui::ScriptedUi>();
  auto* u = ui.get();
  vt::ui::UiScope scope(std::move(ui));
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
  BatchProgress p(23, t0);
  p.window(0);
  p.document_read();
  p.document_read();
  p.line_updated();
  p.year_committed();
  p.window(1);
  // The first pass is undone and the second stays, without a new call of window(). With the first
  // window's 2 documents and 1 line, the totals are 2 + 1 = 3 documents and 1 + 2 = 3 lines. The
  // skipped document still counts as read, and its own count is 1, not 2.
  for (int attempt = 0; attempt < 2; ++attempt) {
    p.document_read();
    p.document_skipped();
    p.line_updated();
    p.line_updated();
    if (attempt == 0) p.window_rolled_back();
  }
  p.year_committed();
  p.finish(t0 + 5s);
  ASSERT_EQ(u->of("report").size(), 1u);
  EXPECT_EQ(u->of("report")[0].text,
            "akkclogfecha: 3 documents read, 1 documents skipped, 3 lines updated, 2 years committed, 0:05, complete");
}

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "vt/context.h"
#include "vt/messages/errtrap.h"
#include "vt/messages/messages.h"
#include "vt/termui/terminal.h"

using namespace std::chrono_literals;

namespace {

// Standard error of the interface captured in memory.
struct Capture {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  ~Capture() {
    if (f) std::fclose(f);
    std::free(buf);
  }
  std::string text() {
    std::fflush(f);
    return std::string(buf, len);
  }
};

}  // namespace

TEST(TerminalUi, PlainOutputThrottlesAndEndsWithTheLatestText) {
  Capture c;
  vt::ContextScope ctx;
  {
    auto t = std::make_unique<vt::term::TerminalUi>(c.f, 0);
    auto* tp = t.get();
    vt::ui::UiScope scope(std::move(t));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20000; ++i) vt::qo_msgw(vt::Value("doc " + std::to_string(i)));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(vt::qotb()->message_count(), 20000) << "the model sees every message";
    EXPECT_EQ(vt::qotb()->GetMessageValue(), "doc 19999");
    // At most one paint per 50 ms, plus the first.
    EXPECT_LE(tp->paints(), ms / 50 + 2);
    vt::qo_errmw(vt::Value("Fin"));  // paints what is pending before the box
  }
  const std::string out = c.text();
  EXPECT_EQ(out.find('\r'), std::string::npos) << "no in-place rewriting outside a terminal";
  EXPECT_NE(out.find("doc 0\n"), std::string::npos);
  EXPECT_NE(out.find("doc 19999\nVeltrana: Fin\n"), std::string::npos)
      << out.substr(out.size() > 200 ? out.size() - 200 : 0);
}

TEST(TerminalUi, TerminalRewritesOneLineInPlace) {
  Capture c;
  vt::ContextScope ctx;
  {
    auto t = std::make_unique<vt::term::TerminalUi>(c.f, 1);
    t->set_repaint_interval(0ms);
    vt::ui::UiScope scope(std::move(t));
    vt::qo_msgw(vt::Value("uno"));
    vt::qo_msgw(vt::Value("dos"));
    auto bar = vt::qotb();
    bar->qo_mode = "INS";
    bar->RefreshMode();
    vt::qo_errmw(vt::Value("Fin"));
  }
  EXPECT_EQ(c.text(),
            "\runo\x1b[K\rdos\x1b[K\rInsertar | dos\x1b[K\n"
            "Veltrana: Fin\n");
}

// A long job's progress rides on the rewritten line of a terminal; plain
// lines carry the status text alone.  The summary stands below the line.
TEST(TerminalUi, ProgressOnlyOnTheRewrittenLine) {
  for (int tty : {1, 0}) {
    Capture c;
    vt::ContextScope ctx;
    {
      auto t = std::make_unique<vt::term::TerminalUi>(c.f, tty);
      t->set_repaint_interval(0ms);
      vt::ui::UiScope scope(std::move(t));
      vt::qo_msgw(vt::Value("05/07/03"));
      vt::ui::current().status_progress(3, 23, "a\xf1o 4/23");
      vt::qo_msgw(vt::Value("06/07/03"));
      vt::ui::current().report_line("resumen");
      vt::qo_errmw(vt::Value("Fin"));
    }
    if (tty) {
      EXPECT_EQ(c.text(),
                "\r05/07/03\x1b[K\r05/07/03  a\xc3\xb1o 4/23\x1b[K\r06/07/03  a\xc3\xb1o 4/23\x1b[K\n"
                "resumen\nVeltrana: Fin\n");
    } else {
      EXPECT_EQ(c.text(), "05/07/03\n06/07/03\nresumen\nVeltrana: Fin\n");
    }
  }
}

TEST(TerminalUi, LatinOneTextIsWrittenAsUtf8AndLongLinesAreCut) {
  Capture c;
  vt::ContextScope ctx;
  {
    auto t = std::make_unique<vt::term::TerminalUi>(c.f, 1);
    t->set_repaint_interval(0ms);
    vt::ui::UiScope scope(std::move(t));
    vt::qo_msgw(vt::Value("Fecha creaci\xF3n"));
    vt::qo_msgw(vt::Value(std::string(300, 'x')));
  }
  const std::string out = c.text();
  EXPECT_NE(out.find("Fecha creaci\xC3\xB3n"), std::string::npos);
  // Without a known width the line is kept within 80 columns, so "\r" can rewrite it.
  EXPECT_NE(out.find("\r" + std::string(79, 'x') + "\x1b[K"), std::string::npos);
  EXPECT_EQ(out.find(std::string(80, 'x')), std::string::npos);
}

TEST(TerminalUi, BoxesAndQuestionsTakeTheirDefault) {
  Capture c;
  vt::term::TerminalUi t(c.f, 0);
  auto q = vt::ui::MessageBox::from_type("Continuar?", 4 + 32 + 256, "KEL");
  EXPECT_EQ(t.message_box(q), vt::ui::Answer::No);
  q = vt::ui::MessageBox::from_type("Reintentar?", 5, "");
  EXPECT_EQ(t.message_box(q), vt::ui::Answer::Retry);
  EXPECT_EQ(c.text(), "KEL: Continuar? [No]\nReintentar? [Reintentar]\n");
}

TEST(TerminalUi, TheAnswerTakenReadsAsItsButtonInTheMessageLanguage) {
  struct Case {
    const char* language;
    int type;
    const char* shown;
  };
  const Case cases[] = {
      {"spa", 4, "Pregunta? [S\xC3\xAD]\n"},     {"por", 4 + 256, "Pregunta? [N\xC3\xA3o]\n"},
      {"ita", 1 + 256, "Pregunta? [Annulla]\n"}, {"eng", 3 + 512, "Pregunta? [Cancel]\n"},
      {"xxx", 2 + 256, "Pregunta? [Retry]\n"},
  };
  const std::string saved = vt::rt().qo_msgl;
  for (const Case& k : cases) {
    Capture c;
    vt::term::TerminalUi t(c.f, 0);
    vt::rt().qo_msgl = k.language;
    (void)t.message_box(vt::ui::MessageBox::from_type("Pregunta?", k.type, ""));
    EXPECT_EQ(c.text(), k.shown) << k.language;
  }
  vt::rt().qo_msgl = saved;
}

TEST(TerminalUi, HiddenStatusLineIsNotPainted) {
  Capture c;
  vt::term::TerminalUi t(c.f, 0);
  t.set_repaint_interval(0ms);
  t.status_visible(false);
  t.status_message("oculto");
  t.status_visible(true);
  t.status_message("visible");
  t.flush();
  EXPECT_EQ(c.text(), "visible\n");
}

TEST(TerminalUi, MessageWindowLinesArePrinted) {
  Capture c;
  vt::ContextScope ctx;
  {
    auto t = std::make_unique<vt::term::TerminalUi>(c.f, 0);
    vt::ui::UiScope scope(std::move(t));
    vt::qoauxwin("SET");
    vt::qo_msgw(vt::Value("Espere..."));
    vt::qoauxwin("");
  }
  EXPECT_EQ(c.text(), " Espere...\n");
}

// The first SIGINT or SIGTERM asks the batch to stop; the second ends the
// process at once, committing nothing more.
TEST(TerminalSignals, FirstSetsCancelSecondAborts) {
  EXPECT_EXIT(
      {
        vt::term::install_cancel_signals();
        vt::rt().usercancel = false;
        ::raise(SIGINT);
        if (!vt::rt().usercancel || vt::term::cancel_signal_count() != 1) std::_Exit(10);
        std::fputs("still running\n", stderr);
        ::raise(SIGTERM);
        std::_Exit(11);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "still running.*aborted");
}

TEST(TerminalSignals, SignalEndsAKeyWaitAsEsc) {
  Capture c;
  vt::ContextScope ctx;
  vt::term::install_cancel_signals();
  vt::term::TerminalUi t(c.f, 0);
  std::thread killer([] {
    std::this_thread::sleep_for(200ms);
    ::kill(::getpid(), SIGTERM);
  });
  const int key = t.wait_key(10000);
  killer.join();
  EXPECT_EQ(key, vt::ui::kKeyEsc);
  EXPECT_TRUE(vt::rt().usercancel);
  vt::term::remove_cancel_signals();
}

// Headless, the endless retry of a locked record can be ended: the signal
// cuts the 2-second wait short and counts as Esc.
TEST(TerminalSignals, SignalEndsTheTrapsRetryOfALockedRecord) {
  Capture c;
  vt::ContextScope ctx;
  vt::term::install_cancel_signals();
  vt::ui::UiScope scope(std::make_unique<vt::term::TerminalUi>(c.f, 0));
  std::optional<int> ended;
  auto prev = vt::set_program_end([&](int status) { ended = status; });
  vt::install_error_trap();
  std::thread killer([] {
    std::this_thread::sleep_for(300ms);
    ::kill(::getpid(), SIGINT);
  });
  int calls = 0;
  const vt::RtError r = vt::run_statement([&] {
    ++calls;
    return vt::RtError{109, "Record is in use by another user"};
  });
  killer.join();
  vt::set_program_end(prev);
  vt::term::remove_cancel_signals();
  EXPECT_EQ(r.number, 109);
  EXPECT_EQ(calls, 1) << "the wait was cut short by the signal";
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(*ended, vt::kExitEndedInTrap);
  EXPECT_NE(c.text().find(" Record is in use by another user\n"), std::string::npos);
}

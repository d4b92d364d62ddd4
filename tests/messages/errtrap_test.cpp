#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "fixture.h"
#include "vt/lifecycle.h"
#include "vt/messages/errtrap.h"
#include "vt/messages/messages.h"

using vt::RtError;
using vt::TrapAction;

namespace {

// A statement that fails with the given errors in turn, then succeeds.
struct Flaky {
  std::vector<int> errors;
  int calls = 0;
  RtError operator()() {
    const int i = calls++;
    if (i < static_cast<int>(errors.size())) return {errors[i], "error " + std::to_string(errors[i])};
    return {};
  }
};

class ErrTrap : public MessagesTest {
 protected:
  ErrTrap() {
    prev_end = vt::set_program_end([this](int status) { ended = status; });
    vt::install_error_trap();
  }
  ~ErrTrap() override { vt::set_program_end(prev_end); }

  RtError run(Flaky& f) {
    return vt::run_statement([&f] { return f(); });
  }

  vt::ProgramEnd prev_end;
  std::optional<int> ended;
};

}  // namespace

TEST_F(ErrTrap, LockAndAccessErrorsAreShownWaitedOnAndRetriedUntilTheyPass) {
  for (int e : {3, 108, 109, 1101, 1503, 1705}) {
    ui->events.clear();
    Flaky f{{e, e, e}};
    const RtError r = run(f);
    EXPECT_TRUE(r.ok()) << e;
    EXPECT_EQ(f.calls, 4);
    const auto waits = ui->of("wait_key");
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_EQ(waits[0].text, "2000");
    // The message went through qo_msgw into the message window, not the status line.
    ASSERT_FALSE(ui->of("write").empty());
    EXPECT_EQ(ui->of("write").back().extra, " error " + std::to_string(e));
    EXPECT_TRUE(ui->of("message").empty());
    EXPECT_FALSE(vt::windows().exists("_WMSG")) << "released: it was created by the trap";
    EXPECT_TRUE(ui->boxes.empty());
    EXPECT_FALSE(ended.has_value());
  }
}

TEST_F(ErrTrap, FrontWindowAndItsMessageLineSurviveTheTrap) {
  vt::qoauxwin("SET");
  Flaky f{{109}};
  EXPECT_TRUE(run(f).ok());
  EXPECT_TRUE(vt::windows().exists("_WMSG")) << "not created by the trap, so not released";
  EXPECT_EQ(vt::windows().front(), "_WWAIT");
}

TEST_F(ErrTrap, EscDuringTheWaitEndsTheProgram) {
  ui->keys = {vt::ui::kKeyNone, vt::ui::kKeyEsc};
  Flaky f{{109, 109, 109, 109}};
  const RtError r = run(f);
  EXPECT_EQ(r.number, 109);
  EXPECT_EQ(f.calls, 2);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(*ended, vt::kExitEndedInTrap);
}

// Headless there is no key to press: a cancel request (the terminal sets
// usercancel on SIGINT/SIGTERM) counts as Esc, so the retry can be ended.
TEST_F(ErrTrap, CancelRequestEndsTheEndlessRetry) {
  int calls = 0;
  const RtError r = vt::run_statement([&] {
    if (++calls == 3) vt::rt().usercancel = true;
    return RtError{1503, "File cannot be locked"};
  });
  EXPECT_EQ(r.number, 1503);
  EXPECT_EQ(calls, 3);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(*ended, vt::kExitEndedInTrap);
}

TEST_F(ErrTrap, AnUnexpectedErrorGoesToTheDefaultHandlingOnceAndTheTrapStays) {
  Flaky passes{{1234}};
  EXPECT_TRUE(run(passes).ok()) << "the repetition without the trap succeeds";
  EXPECT_EQ(passes.calls, 2);
  EXPECT_TRUE(ui->boxes.empty());

  Flaky fails{{1234, 1234, 1234}};
  const RtError r = run(fails);
  EXPECT_EQ(r.number, 1234);
  EXPECT_EQ(fails.calls, 2) << "repeated once, then reported";
  ASSERT_EQ(ui->boxes.size(), 1u);
  EXPECT_EQ(ui->boxes[0].text, "error 1234");
  EXPECT_EQ(ui->boxes[0].icon, vt::ui::Icon::Stop);

  EXPECT_TRUE(vt::error_trap_installed());
  Flaky lock{{109}};
  EXPECT_TRUE(run(lock).ok()) << "later lock errors are still retried by the trap";
  EXPECT_EQ(ui->boxes.size(), 1u);
}

TEST_F(ErrTrap, MissingIndexIsRetriedAtMostOnce) {
  Flaky once{{1707}};
  EXPECT_TRUE(run(once).ok());
  EXPECT_EQ(once.calls, 2);
  EXPECT_TRUE(ui->of("wait_key").empty()) << "nothing is shown for 1707";
  EXPECT_TRUE(ui->boxes.empty());

  Flaky always{{1707, 1707, 1707, 1707, 1707}};
  const RtError r = run(always);
  EXPECT_EQ(r.number, 1707);
  EXPECT_EQ(always.calls, 2);
  EXPECT_EQ(ui->boxes.size(), 1u);
}

TEST_F(ErrTrap, PrinterNotReadyAsksInTheMessageLanguage) {
  struct Case {
    const char* lang;
    const char* text;
  } cases[] = {
      {"spa", "Impresora no esta lista. Reintentar/Abortar?"},
      {"por", "Impressora nao pronta. Retentar/Abortar?"},
      {"ita", "La stampante non \xE8 pronta. Riprova/Annulla?"},
      {"eng", "Printer not ready. Retry/Abort?"},
  };
  for (const auto& c : cases) {
    vt::rt().qo_msgl = c.lang;
    EXPECT_EQ(vt::printer_not_ready_text(), c.text);
  }
  vt::rt().qo_msgl = "spa";
  vt::rt().qo_dvc = "PRN";
  vt::messages_state().device = vt::OutputDevice::Printer;
  ui->events.clear();
  Flaky f{{125}};
  EXPECT_TRUE(run(f).ok());
  EXPECT_EQ(ui->of("write").back().extra, " Impresora no esta lista. Reintentar/Abortar?");
  EXPECT_EQ(vt::messages_state().device, vt::OutputDevice::Printer) << "output goes back to the printer";

  vt::rt().qo_dll_set = true;
  Flaky g{{125}};
  EXPECT_TRUE(run(g).ok());
  EXPECT_EQ(vt::messages_state().device, vt::OutputDevice::Screen) << "not back while qo_dll_set";
}

TEST_F(ErrTrap, PrinterAbortKeyEndsTheProgram) {
  for (int key : {int{'a'}, int{'A'}}) {
    ended.reset();
    ui->keys = {key};
    Flaky f{{125, 125}};
    EXPECT_EQ(run(f).number, 125);
    EXPECT_EQ(f.calls, 1);
    ASSERT_TRUE(ended.has_value());
  }
  ended.reset();
  ui->keys = {'r'};
  Flaky f{{125}};
  EXPECT_TRUE(run(f).ok());
  EXPECT_FALSE(ended.has_value());
}

TEST_F(ErrTrap, LockErrorWhilePrintingShowsOnScreenThenPrintsAgain) {
  vt::rt().qo_dvc = "PRN";
  vt::messages_state().device = vt::OutputDevice::Printer;
  vt::OutputDevice during = vt::OutputDevice::Printer;
  int calls = 0;
  EXPECT_TRUE(vt::run_statement([&] {
                if (calls++ == 1) during = vt::messages_state().device;
                return calls == 1 ? RtError{108, "in use"} : RtError{};
              }).ok());
  EXPECT_EQ(during, vt::OutputDevice::Printer) << "restored before the statement is repeated";
  EXPECT_EQ(vt::messages_state().device, vt::OutputDevice::Printer);
}

TEST_F(ErrTrap, WithoutTheTrapTheDefaultHandlingReports) {
  vt::remove_error_trap();
  Flaky f{{109}};
  EXPECT_EQ(run(f).number, 109);
  EXPECT_EQ(f.calls, 1);
  EXPECT_EQ(ui->boxes.size(), 1u);
}

// The end from the trap is orderly: the shutdown hooks run (the data-access
// library ends and rolls back there) and the process exits with its status.
TEST(ErrTrapEnd, EscEndsThroughTheShutdownHooks) {
  EXPECT_EXIT(
      {
        vt::ContextScope ctx;
        auto s = std::make_unique<vt::ui::ScriptedUi>();
        s->keys = {vt::ui::kKeyEsc};
        vt::ui::UiScope scope(std::move(s));
        vt::on_shutdown("data", [] { std::fputs("library ended, nothing committed\n", stderr); });
        vt::install_error_trap();
        (void)vt::run_statement([] { return RtError{109, "Record is in use by another user"}; });
        std::fputs("statement returned\n", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(vt::kExitEndedInTrap), "library ended, nothing committed");
}

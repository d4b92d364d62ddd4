// The shell procedures with a scripted opener that records the argument
// vector it is given (and what it can see of its parent), programs run and
// waited for, GIO's default applications over a MIME database made for the
// test, and printing through the test print scheduler.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vt/context.h"
#include "vt/dialogs/qoshellf.h"
#include "vt/settings.h"
#include "vt/testcups.h"
#include "vt/ui.h"

using namespace vt;
using namespace vt::dialogs;
namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& p, const std::string& s, bool executable = false) {
  std::ofstream(p, std::ios::binary) << s;
  if (executable) ::chmod(p.c_str(), 0755);
}

// Counts the event rounds of the wait.
class CountingUi : public ui::ScriptedUi {
 public:
  int rounds = 0;
  void process_events() override { ++rounds; }
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vt-shell-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    calls = (dir / "calls").string();
    // The opener: one line per call, its arguments separated by tabs, then
    // what it sees of its parent's secrets and descriptors.
    write_file(path("opener.sh"),
               "#!/bin/sh\n"
               "{ printf 'CALL'; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; printf '\\n';\n"
               "  printf 'SECRET %s\\n' \"${VELTRANA_DB_PASSWORD:-none}\";\n"
               "  if [ -e /proc/$$/fd/57 ]; then echo 'FD57 open'; else echo 'FD57 closed'; fi; } >> '" +
                   calls +
                   ".part'\n"
                   "mv '" +
                   calls + ".part' '" + calls + "'\n",
               true);
    Settings s;
    s.use_environment(false);
    s.set("shell.opener", path("opener.sh"));
    set_settings(s);
    auto u = std::make_unique<CountingUi>();
    ui_ = u.get();
    scope_ = std::make_unique<ui::UiScope>(std::move(u));
  }
  void TearDown() override {
    set_settings(Settings());
    fs::remove_all(dir);
  }
  std::string path(const std::string& leaf) const { return (dir / leaf).string(); }
  // What the opener recorded, once it has (empty after a few seconds without).
  std::string recorded(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!fs::exists(calls) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string s = slurp(calls);
    fs::remove(calls);
    return s;
  }

  ContextScope ctx;
  fs::path dir;
  std::string calls;
  CountingUi* ui_ = nullptr;
  std::unique_ptr<ui::UiScope> scope_;
};

}  // namespace

TEST_F(ShellTest, TheOpenerGetsOneAbsolutePathOrAnAllowedAddress) {
  // Were it handed to a shell in this folder, it would make "pwned".
  write_file(path("x; touch pwned"), "doc");
  write_file(path("-rf"), "doc");
  write_file(path("plain.txt"), "doc");
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  struct Case {
    std::string given, argument;
  } cases[] = {
      {"x; touch pwned", path("x; touch pwned")},
      {path("x; touch pwned"), path("x; touch pwned")},
      {"-rf", path("-rf")},
      {"plain.txt", path("plain.txt")},
      {"  plain.txt  ", path("plain.txt")},
      {"http://example.com/a?b=1&c=$(id)", "http://example.com/a?b=1&c=$(id)"},
      {"HTTPS://example.com/", "HTTPS://example.com/"},
      {"mailto:ventas@example.com", "mailto:ventas@example.com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenDocument(Value(c.given)), 1) << c.given;
    EXPECT_EQ(recorded(), "CALL\t" + c.argument + "\nSECRET none\nFD57 closed\n") << c.given;
  }
  fs::current_path(here);
  EXPECT_FALSE(fs::exists(path("pwned"))) << "nothing but opening the file ran";

  // Refused: addresses of other kinds, missing files, nothing at all.
  for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "http://a b", "missing.txt", ""}) {
    const std::size_t boxes = ui_->boxes.size();
    EXPECT_EQ(OpenDocument(Value(bad)), 0) << bad;
    EXPECT_EQ(ui_->boxes.size(), boxes + 1) << "the user is told: " << bad;
  }
  EXPECT_EQ(recorded(std::chrono::milliseconds(300)), "");
}

TEST_F(ShellTest, ChildrenGetNoSecretsAndNoOpenDescriptors) {
  ::setenv("VELTRANA_DB_PASSWORD", "s3cret", 1);
  const int fd = ::open(path("opener.sh").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 57), 57);  // inherited unless closed in the child
  write_file(path("doc.txt"), "doc");
  EXPECT_EQ(OpenDocument(Value(path("doc.txt"))), 1);
  EXPECT_EQ(recorded(), "CALL\t" + path("doc.txt") + "\nSECRET none\nFD57 closed\n");
  ::close(57);
  ::close(fd);
  ::unsetenv("VELTRANA_DB_PASSWORD");
}

TEST_F(ShellTest, FoldersShellAndPrinterlessCalls) {
  fs::create_directories(path("carpeta"));
  EXPECT_EQ(ExploreFolder(Value(path("carpeta"))), 1);
  EXPECT_EQ(recorded(), "CALL\t" + path("carpeta") + "\nSECRET none\nFD57 closed\n");
  EXPECT_EQ(ExploreFolder(Value(path("nope"))), 0);
  write_file(path("f.txt"), "x");
  EXPECT_EQ(ExploreFolder(Value(path("f.txt"))), 0) << "a file is no folder";

  EXPECT_EQ(Shell(Value(path("missing.doc"))), 1);
  EXPECT_EQ(Shell(Value(path("f.txt"))), 0);
  EXPECT_EQ(recorded(), "CALL\t" + path("f.txt") + "\nSECRET none\nFD57 closed\n");
  // An opener that cannot start is a failure, also without waiting.
  Settings s = settings();
  s.set("shell.opener", path("no-such-opener"));
  set_settings(s);
  const std::size_t boxes = ui_->boxes.size();
  EXPECT_EQ(Shell(Value(path("f.txt"))), 1);
  EXPECT_EQ(OpenDocument(Value(path("f.txt"))), 0);
  EXPECT_EQ(ui_->boxes.size(), boxes + 2);
}

TEST_F(ShellTest, ModalRunsWaitWhileEventsGoOnAndInputIsHeld) {
  write_file(path("slow.sh"), "#!/bin/sh\nsleep 0.7\nprintf '%s|' \"$@\" > '" + path("ran") + "'\nexit 3\n", true);
  EXPECT_EQ(QOShellModal(Value(path("slow.sh") + " \"a b\" 'c' d")), 3);
  EXPECT_EQ(slurp(path("ran")), "a b|c|d|");
  EXPECT_GE(ui_->rounds, 2) << "the windows kept repainting during the wait";
  const auto blocks = ui_->of("block_input");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].text, "1");
  EXPECT_EQ(blocks[1].text, "0");

  fs::remove(path("ran"));
  EXPECT_EQ(Shell(Value(path("slow.sh")), Value(1)), 0);
  EXPECT_TRUE(fs::exists(path("ran"))) << "modal Shell returns once the program ended";

  // A line that as a whole is a file with blanks runs that file.
  write_file(path("with blank.sh"), "#!/bin/sh\ntouch '" + path("blank-ran") + "'\n", true);
  EXPECT_EQ(QOShellModal(Value(path("with blank.sh"))), 0);
  EXPECT_TRUE(fs::exists(path("blank-ran")));

  // Nothing a shell would read is read: no program "x;" exists.
  const std::size_t boxes = ui_->boxes.size();
  EXPECT_EQ(QOShellModal(Value("x; touch " + path("pwned"))), -1);
  EXPECT_EQ(QOShellModal(Value("")), -1);
  EXPECT_EQ(ui_->boxes.size(), boxes + 2);
  EXPECT_FALSE(fs::exists(path("pwned")));
}

TEST(ShellBytes, LongToStringAndBack) {
  EXPECT_EQ(long2str(68), std::string("D\0\0\0", 4));
  EXPECT_EQ(str2long(std::string("D\0\0\0", 4)), 68);
  struct Case {
    double n;
    std::string bytes;
  } cases[] = {{0, std::string(4, '\0')},
               {-2, "\xFE\xFF\xFF\xFF"},
               {16909060, "\x04\x03\x02\x01"},
               {-2147483648.0, std::string("\0\0\0\x80", 4)}};
  for (const auto& c : cases) {
    EXPECT_EQ(long2str(c.n), c.bytes) << c.n;
    EXPECT_EQ(str2long(c.bytes), c.n) << c.n;
  }
}

// GIO over a MIME database and applications made for the test: one type has
// a default application, the other none (Open With).
TEST_F(ShellTest, DocumentsWithoutAnAssociatedProgramOfferOpenWith) {
  const std::string data = path("xdg/data"), config = path("xdg/config");
  fs::create_directories(data + "/mime/packages");
  fs::create_directories(data + "/applications");
  fs::create_directories(config);
  write_file(
      data + "/mime/packages/vt-test.xml",
      "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "<mime-type type=\"application/x-vt-report\"><comment>VT report</comment><glob pattern=\"*.vtr\"/></mime-type>\n"
      "<mime-type type=\"application/x-vt-orphan\"><comment>VT orphan</comment><glob pattern=\"*.vto\"/></mime-type>\n"
      "</mime-info>\n");
  ASSERT_EQ(std::system(("update-mime-database '" + data + "/mime' >/dev/null 2>&1").c_str()), 0);
  write_file(path("viewer.sh"),
             "#!/bin/sh\n{ printf 'VIEW'; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; printf '\\n'; } > '" +
                 calls + ".part'\nmv '" + calls + ".part' '" + calls + "'\n",
             true);
  write_file(data + "/applications/vt-viewer.desktop",
             "[Desktop Entry]\nType=Application\nName=VT Viewer\nExec=" + path("viewer.sh") +
                 " --view %f\nMimeType=application/x-vt-report;\n");
  write_file(config + "/mimeapps.list", "[Default Applications]\napplication/x-vt-report=vt-viewer.desktop\n");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
  ::setenv("GIO_USE_VFS", "local", 1);
  write_file(path("a.vtr"), "report");
  write_file(path("b.vto"), "orphan");

  EXPECT_EQ(default_application(path("a.vtr")), "vt-viewer.desktop");
  EXPECT_EQ(default_application(path("b.vto")), "");

  // Associated: opened by the opener.
  EXPECT_EQ(ShellDoc(Value(path("a.vtr"))), 1);
  EXPECT_EQ(recorded(), "CALL\t" + path("a.vtr") + "\nSECRET none\nFD57 closed\n");
  EXPECT_TRUE(ui_->choice_requests.empty());

  // Not associated: Open With, cancelled, then the viewer chosen.
  EXPECT_EQ(ShellDoc(Value(path("b.vto"))), 0);
  ASSERT_EQ(ui_->choice_requests.size(), 1u);
  const auto& items = ui_->choice_requests[0].items;
  const auto it = std::find(items.begin(), items.end(), "VT Viewer");
  ASSERT_NE(it, items.end());
  ui_->items.push_back(static_cast<int>(it - items.begin()));
  EXPECT_EQ(ShellDoc(Value(path("b.vto"))), 1);
  EXPECT_EQ(recorded(), "VIEW\t--view\t" + path("b.vto") + "\n");
  EXPECT_EQ(ShellDoc(Value(path("nothing.vto"))), 0);
}

TEST_F(ShellTest, PrintingSendsTheFileToTheDefaultPrinter) {
  VT_REQUIRE_TESTCUPS(sched);
  std::string doc = "%PDF-1.4\n% a document for the printer\n";
  doc += std::string(100000, 'x');
  write_file(path("doc.pdf"), doc);
  const int job = PrintDocument(Value(path("doc.pdf")));
  ASSERT_GT(job, 0);
  auto bytes = testcups::printed(sched, sched.default_queue(), job);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, doc);
  const std::size_t boxes = ui_->boxes.size();
  EXPECT_EQ(PrintDocument(Value(path("missing.pdf"))), 0);
  EXPECT_EQ(ui_->boxes.size(), boxes + 1);
}

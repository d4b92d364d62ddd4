/*
 * Exercises the runtime services that programs share: named context members, values, the handler
 * registry, temporary folders, message boxes and file creation. Context, handler and user
 * interface changes are made under scope objects, which put the former state back when they are
 * destroyed. The temporary folder tests need a second process, because the folder is removed at
 * normal exit and chosen from the environment of the process that asks. The file tests read
 * permission bits back with stat.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "vt/context.h"
#include "vt/newfile.h"
#include "vt/process.h"
#include "vt/registry.h"
#include "vt/tempdir.h"
#include "vt/ui.h"
#include "vt/value.h"

TEST(Context, MembersByNameKeepTheirKind) {
  // Everything below works on a fresh context that lasts until the end of the test.
  vt::ContextScope scope;
  vt::Context& c = vt::rt();
  EXPECT_EQ(c.qo_msgl, "spa");
  EXPECT_EQ(c.hconn_default, -1);
  EXPECT_EQ(c.get_var("qo_mnu_tit")->text(), "Veltrana");
  EXPECT_TRUE(c.set_var("QO_CCOORX", 12.0));
  EXPECT_EQ(c.qo_ccoorx, 12.0);
  EXPECT_FALSE(c.set_var("qo_ccoorx", "twelve")) << "a member keeps its kind";
  // The kind is right here, yet the value is refused: the setter also checks that the number fits
  // the member.
  EXPECT_FALSE(c.set_var("hconn_default", 70000));
  // A name that is no member becomes a variable of its own, which can be released again; its case
  // does not matter.
  EXPECT_TRUE(c.set_var("HConn_Sales", 3));
  EXPECT_EQ(c.get_var("hconn_sales")->number(), 3);
  EXPECT_TRUE(c.release_var("HCONN_SALES"));
  EXPECT_FALSE(c.has_var("hconn_sales"));
  c.usercancel = true;
  EXPECT_TRUE(c.get_var("usercancel")->logical());
}

TEST(Context, ScopesAreIndependent) {
  // The outer value must differ from the default, otherwise the inner scope could not be seen to
  // start fresh.
  vt::rt().qo_msgl = "por";
  {
    vt::ContextScope scope;
    EXPECT_EQ(vt::rt().qo_msgl, "spa");
  }
  EXPECT_EQ(vt::rt().qo_msgl, "por");
  // This context outlives the test, so the default is put back by hand.
  vt::rt().qo_msgl = "spa";
}

TEST(Value, KindsEmptinessAndEquality) {
  EXPECT_EQ(vt::Value(5).type_letter(), 'N');
  EXPECT_EQ(vt::Value("x").type_letter(), 'C');
  EXPECT_EQ(vt::Value(true).type_letter(), 'L');
  EXPECT_EQ(vt::Value(vt::Date()).type_letter(), 'D');
  EXPECT_EQ(vt::Value().type_letter(), 'X');
  EXPECT_TRUE(vt::Value("   ").is_empty());
  // The earliest date is a real value; only the date without a day counts as empty.
  EXPECT_FALSE(vt::Value(vt::Date::min()).is_empty());
  EXPECT_TRUE(vt::Value(vt::Date()).is_empty());
  // Comparison does not convert between kinds.
  EXPECT_NE(vt::Value(1), vt::Value("1"));
  EXPECT_EQ(vt::Value(vt::Date::ymd(2000, 1, 1)).datetime(), vt::DateTime::of(2000, 1, 1));
}

TEST(Registry, UnknownNamesAreErrorsAndNamesIgnoreCase) {
  vt::HandlerRegistry r;
  r.add("MyForm.ErrorHandler", [](vt::Args& a) {
    a.at(0) = vt::Value(0);
    return vt::Value(true);
  });
  vt::Args args{vt::Value(2)};
  // The lookup drops the blanks around the name and ignores its case.
  auto res = r.call("  myform.errorhandler ", args);
  ASSERT_TRUE(res.ok());
  EXPECT_TRUE(res->logical());
  EXPECT_EQ(args[0].number(), 0) << "handlers write back through their arguments";
  auto miss = r.call("nosuch");
  ASSERT_FALSE(miss.ok());
  EXPECT_EQ(miss.error().message, "Unknown routine: nosuch");
}

// A scope removes what it registered and gives back what it replaced, even
// when the test leaves early; a name taken twice ends with its first holder.
TEST(Registry, ScopedHandlersUndoTheirRegistrations) {
  vt::HandlerRegistry r;
  auto answers = [](int n) { return [n](vt::Args&) { return vt::Value(n); }; };
  // Gives -1 for an unregistered name, which no handler here returns. Asking has() first avoids
  // reading the value of a failed call.
  auto value_of = [&](const char* name) { return r.has(name) ? r.call(name)->number() : -1.0; };
  r.add("kept", answers(1));
  r.add("replaced", answers(2));
  auto leave_early = [&]() -> bool {
    vt::ScopedHandlers s(r);
    // The last two names are the same entry, because case is ignored. At the third add the current
    // holder is the scope's own handler 4, yet the end of the scope must bring back 2, not 4.
    s.add("new", answers(3)).add("REPLACED", answers(4)).add("replaced", answers(5));
    // Must come before the registration below: the scope notes that the name is still free and
    // therefore removes it at the end.
    s.watch("later");
    r.add("later", answers(6));  // registered by the code under test
    EXPECT_EQ(value_of("new"), 3);
    EXPECT_EQ(value_of("replaced"), 5);
    return true;  // the scope ends here, like a failed ASSERT leaving the body
  };
  ASSERT_TRUE(leave_early());
  EXPECT_EQ(value_of("kept"), 1);
  EXPECT_EQ(value_of("replaced"), 2);
  EXPECT_FALSE(r.has("new"));
  EXPECT_FALSE(r.has("later"));
  {
    vt::ScopedHandlers one("solo", answers(7), r);
    EXPECT_EQ(value_of("solo"), 7);
  }
  EXPECT_FALSE(r.has("solo"));
}

TEST(TempDir, PrivateExclusiveAndRemovedAtExit) {
  // In a child, so the exit-time removal can be observed.
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  // Test assertions in the child would not reach the parent's results, so each failed step ends
  // with its own exit code. _exit also skips the exit handlers, so only the success path runs the
  // removal.
  if (pid == 0) {
    close(pipefd[0]);
    auto dir = vt::private_temp_dir();
    if (!dir) _exit(2);
    struct stat st {};
    if (stat(dir->c_str(), &st) != 0 || (st.st_mode & 0777) != 0700) _exit(3);
    auto f = vt::create_temp_file("x", ".txt");
    if (!f) _exit(4);
    // A link planted at a name is never followed.
    const std::string planted = *dir + "/planted";
    if (symlink("/etc/passwd", planted.c_str()) != 0) _exit(5);
    if (vt::create_exclusive(planted).ok()) _exit(6);
    if (vt::create_exclusive(f->path).ok()) _exit(7);
    ssize_t n = write(pipefd[1], dir->c_str(), dir->size());
    (void)n;
    close(pipefd[1]);
    exit(0);  // normal exit runs the removal
  }
  // While the parent held its own write end, read would never see the end of the pipe if the child
  // stopped before writing.
  close(pipefd[1]);
  char buf[4096] = {};
  // One byte less than the zeroed buffer, so the path always stays terminated.
  ssize_t n = read(pipefd[0], buf, sizeof buf - 1);
  close(pipefd[0]);
  int status = 0;
  // The wait comes before the look at the folder, so the child's exit handlers have finished by
  // then.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_GT(n, 0);
  EXPECT_FALSE(std::filesystem::exists(buf)) << buf;
}

// Started by the test below as a fresh process of this program: prints its
// private folder and ends before any test runs.
const bool g_tempdir_child = [] {
  // Runs while globals are initialised, before main. Without the variable it returns false and the
  // tests start as usual.
  if (!std::getenv("VT_TEMPDIR_CHILD")) return false;
  auto dir = vt::private_temp_dir();
  std::printf("folder=%s\n", dir ? dir->c_str() : "");
  std::fflush(stdout);
  std::exit(0);
}();

TEST(TempDir, AlwaysAnAbsolutePath) {
  const std::string work = vt::private_temp_dir().value() + "/cwd";
  std::filesystem::create_directories(work + "/rel-tmp");
  // The folder rel-tmp exists below the child's working folder, so a relative TMPDIR would be
  // usable there. The expected result under /tmp shows that relative and empty values are passed
  // over.
  for (const char* tmpdir : {"rel-tmp", "./rel-tmp", ""}) {
    vt::ProcessOptions o;
    o.out = vt::ProcessOptions::Output::Capture;
    o.err = vt::ProcessOptions::Output::Discard;
    o.cwd = work;
    o.env = {{"TMPDIR", tmpdir}, {"VT_TEMPDIR_CHILD", "1"}};
    // Starts this same program again. With the list option no test would run even if the child
    // missed its variable.
    auto r = vt::run_process({"/proc/self/exe", "--gtest_list_tests"}, o);
    ASSERT_TRUE(r) << r.error().message;
    const auto at = r->out.find("folder=");
    ASSERT_NE(at, std::string::npos) << r->out;
    // 7 is the length of "folder=". In "folder=/tmp/x" the line ends at 13, which leaves 13 - 0 -
    // 7 = 6 characters for the path.
    const std::string folder = r->out.substr(at + 7, r->out.find('\n', at) - at - 7);
    EXPECT_EQ(folder.rfind("/tmp/veltrana-", 0), 0u) << "TMPDIR=" << tmpdir << ": " << folder;
  }
}

// Every box's buttons in every message language: a text, and mnemonics
// that tell its buttons apart.
TEST(Ui, ButtonTextsHaveDistinctMnemonicsInEveryLanguage) {
  using vt::ui::Answer;
  using vt::ui::Buttons;
  for (const char* lang : {"spa", "por", "ita", "eng", "deu"}) {
    for (Buttons set : {Buttons::Ok, Buttons::OkCancel, Buttons::AbortRetryIgnore, Buttons::YesNoCancel, Buttons::YesNo,
                        Buttons::RetryCancel}) {
      vt::ui::MessageBox box;
      box.buttons = set;
      // Collects the mnemonics of one box and starts empty for the next, since a letter may repeat
      // between boxes.
      std::string keys;
      for (Answer a : box.answers()) {
        const std::string t = vt::ui::button_text(a, lang);
        const std::size_t amp = t.find('&');
        ASSERT_NE(amp, std::string::npos) << lang << " " << t;
        ASSERT_LT(amp + 1, t.size()) << lang << " " << t;
        // The texts hold single bytes above 0x7f. Passed on as negative char values they would be
        // undefined for tolower.
        const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(t[amp + 1])));
        EXPECT_EQ(keys.find(key), std::string::npos) << lang << ": '" << key << "' twice in one box (" << t << ")";
        keys += key;
      }
    }
  }
  struct Case {
    const char* lang;
    Answer a;
    const char* text;
  } cases[] = {{"spa", Answer::Yes, "&S\xed"}, {"spa", Answer::Ok, "&Aceptar"}, {"spa", Answer::Cancel, "&Cancelar"},
               {"por", Answer::No, "&N\xe3o"}, {"ita", Answer::Yes, "&S\xec"},  {"ita", Answer::Cancel, "&Annulla"},
               {"eng", Answer::Ok, "&OK"},     {"xyz", Answer::No, "&No"}};
  for (const auto& c : cases) EXPECT_EQ(vt::ui::button_text(c.a, c.lang), c.text) << c.lang;
}

TEST(Ui, MessageBoxTypeNumbersAndScriptedAnswers) {
  // The type is a sum in the Win32 style: 4 for Yes/No, 32 for the question icon, 256 to make the
  // second button the default, hence No.
  auto b = vt::ui::MessageBox::from_type("x", 4 + 32 + 256, "KEL");
  EXPECT_EQ(b.buttons, vt::ui::Buttons::YesNo);
  EXPECT_EQ(b.icon, vt::ui::Icon::Question);
  EXPECT_EQ(b.default_answer(), vt::ui::Answer::No);
  auto s = std::make_unique<vt::ui::ScriptedUi>();
  // The scope takes over ownership below, so this pointer is the way back to the script and is
  // valid only as long as the scope.
  auto* raw = s.get();
  raw->answers.push_back(vt::ui::Answer::Yes);
  vt::ui::UiScope scope(std::move(s));
  EXPECT_EQ(vt::ui::current().message_box(b), vt::ui::Answer::Yes);
  EXPECT_EQ(vt::ui::current().message_box(b), vt::ui::Answer::No) << "default button once the script is used up";
  EXPECT_EQ(raw->boxes.size(), 2u);
}

TEST(NewFiles, ModesComeFromTheRequestAndTheUmask) {
  const std::string dir = vt::private_temp_dir().value() + "/newfiles";
  // This mask tells the requests apart: 0666 becomes 0640 for the file made beside, while 0700 and
  // 0600 pass unchanged. A folder requested with 0777 would show up as 0750.
  const mode_t old_mask = ::umask(027);
  auto beside = vt::create_beside(dir + "/nowhere/x.txt");
  EXPECT_FALSE(beside) << "no folder, no file";
  ASSERT_TRUE(vt::make_folders(dir + "/a/b"));
  ASSERT_TRUE(vt::make_folders(dir + "/a/b")) << "folders that exist are fine";
  ASSERT_TRUE(vt::create_if_missing(dir + "/a/b/db"));
  beside = vt::create_beside(dir + "/a/b/db");
  ::umask(old_mask);
  ASSERT_TRUE(beside) << beside.error().message;
  ::close(beside->fd);
  struct stat st {};
  const struct {
    std::string path;
    unsigned mode;
  } cases[] = {{dir + "/a", 0700}, {dir + "/a/b", 0700}, {dir + "/a/b/db", 0600}, {beside->path, 0640}};
  for (const auto& c : cases) {
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.path;
  }
  // The temporary file lies in the same folder as its target and carries the target's name behind
  // a dot.
  EXPECT_EQ(beside->path.rfind(dir + "/a/b/.db.tmp-", 0), 0u) << beside->path;
  // An existing file is left alone; a link or a folder is no file.
  ::chmod((dir + "/a/b/db").c_str(), 0644);
  // The mode was changed to 0644 just before, so a call that recreated the file or reset its mode
  // would be noticed.
  EXPECT_TRUE(vt::create_if_missing(dir + "/a/b/db"));
  ASSERT_EQ(::stat((dir + "/a/b/db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::symlink("/etc/passwd", (dir + "/a/link").c_str());
  EXPECT_FALSE(vt::create_if_missing(dir + "/a/link"));
  EXPECT_FALSE(vt::create_if_missing(dir + "/a/b"));
  // A regular file stands in the middle of this path, so no folder can be made below it.
  EXPECT_FALSE(vt::make_folders(dir + "/a/b/db/c"));
}

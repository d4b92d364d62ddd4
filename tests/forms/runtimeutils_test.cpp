// The runtime's utility procedures: XML output, registry values in a store
// of our own under a temporary XDG_CONFIG_HOME, file tests, the pause, text
// replacement, the web-client hand-off and the report release.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_windows.h"
#include "fixture.h"
#include "vt/context.h"
#include "vt/forms/runtimeutils.h"
#include "vt/forms/winreg.h"
#include "vt/forms/xmlout.h"
#include "vt/messages/statusline.h"
#include "vt/tempdir.h"
#include "vt/xml/writer.h"

namespace vt::forms::test {
namespace {

namespace fs = std::filesystem;

// Gives a test an empty folder of its own under the private temporary directory: what an earlier
// run left under the same name is removed first. The check is an EXPECT because gtest's ASSERT
// macros can only return from void functions.
std::string temp_folder(const std::string& name) {
  auto dir = private_temp_dir();
  EXPECT_TRUE(dir.ok());
  std::string p = dir.value() + "/" + name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Reads in binary so that the tests compare exact bytes. A file that cannot be opened comes back
// as an empty string, not as an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---- XML output ---------------------------------------------------------------------

class XmlOut : public FormsTest {
 protected:
  // The output's state is held outside the fixture, behind free functions, so a test stopped by a
  // failed ASSERT would leave it started for the next one. XmlEnd answers 1 when nothing is
  // started, which is normal here, hence the ignored result.
  ~XmlOut() override { (void)XmlEnd(); }
  std::string dir_ = temp_folder("xmlout");
};

TEST_F(XmlOut, CallsBeforeStartAndWithoutElements) {
  // The calls run while the table is being built, in the order of the rows; the loop below only
  // compares. The order matters because all of them share one output state. Code 2 means no
  // element is open, even before a start, while XmlBeginElement and XmlEnd answer 1 for an output
  // not started.
  struct Row {
    const char* what;
    int got;
    int want;
  } rows[] = {
      {"end element, nothing open, not started", XmlEndElement(), 2},
      {"value, nothing open, not started", XmlValue("a", "b"), 2},
      {"text, nothing open, not started", XmlText("t"), 2},
      {"attribute, nothing open, not started", XmlAtt("a", "b"), 2},
      {"begin before start", XmlBeginElement("a"), 1},
      {"end before start", XmlEnd(), 1},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
  EXPECT_FALSE(qo_xmloutputstarted());
  EXPECT_EQ(qo_xmllevel(), 0);
}

TEST_F(XmlOut, DocumentWrittenEscapedAndClosedAtTheEnd) {
  const std::string file = dir_ + "/pedido.xml";
  ASSERT_EQ(XmlStart(file), 0);
  EXPECT_EQ(XmlStart(dir_ + "/otro.xml"), 1);  // already started: no second file
  EXPECT_EQ(XmlBeginElement("pedido"), 0);
  EXPECT_EQ(XmlAtt("numero", "17 \"a\""), 0);
  // The input is Latin-1 and the file is UTF-8: the single byte E9 must come out as the pair C3 A9
  // in the text expected below.
  EXPECT_EQ(XmlValue("cliente", "P\xE9rez & hijos <SA>"), 0);
  EXPECT_EQ(XmlValue("total", 1234.5), 0);
  EXPECT_EQ(XmlBeginElement("nota"), 0);
  EXPECT_EQ(XmlRaw("<b>negrita</b>"), 0);  // data never becomes markup
  EXPECT_EQ(XmlAtt("tarde", "x"), 2);      // an attribute after content
  EXPECT_EQ(XmlEndElement(), 0);
  // Only pedido is open at this point, nota having been closed, so the level is 1 before and after
  // the refusal. Had the bad name been counted, abierto would be at level 3 and not 2.
  EXPECT_EQ(XmlBeginElement("1mal nombre"), 2);  // refused: the level stays
  EXPECT_EQ(qo_xmllevel(), 1);
  EXPECT_EQ(XmlBeginElement("abierto"), 0);
  // The call reports 2 but the text is not lost: the file expected below still holds "sin cerrar",
  // without the 01 byte.
  EXPECT_EQ(XmlText("sin cerrar\x01"), 2);  // a character XML cannot hold
  EXPECT_EQ(qo_xmllevel(), 2);
  EXPECT_FALSE(fs::exists(file));  // written whole at the end
  EXPECT_EQ(XmlEnd(), 0);          // closes what was left open
  EXPECT_EQ(qo_xmllevel(), 0);
  EXPECT_FALSE(fs::exists(dir_ + "/otro.xml"));
  EXPECT_EQ(slurp(file),
            "<pedido numero=\"17 &quot;a&quot;\"><cliente>P\xC3\xA9rez &amp; hijos &lt;SA&gt;</cliente>"
            "<total>1234.5</total><nota>&lt;b&gt;negrita&lt;/b&gt;</nota><abierto>sin cerrar</abierto></pedido>");
}

// The first run ends with a and b still open. The second must not inherit those two levels: it
// starts at 0, and an end element with nothing open is refused with 2.
TEST_F(XmlOut, StartCountsFromZeroAfterAnUnbalancedRun) {
  ASSERT_EQ(XmlStart(dir_ + "/a.xml"), 0);
  ASSERT_EQ(XmlBeginElement("a"), 0);
  ASSERT_EQ(XmlBeginElement("b"), 0);
  ASSERT_EQ(XmlEnd(), 0);
  ASSERT_EQ(XmlStart(dir_ + "/b.xml"), 0);
  EXPECT_EQ(qo_xmllevel(), 0);
  EXPECT_EQ(XmlEndElement(), 2);
  ASSERT_EQ(XmlBeginElement("c"), 0);
  ASSERT_EQ(XmlEnd(), 0);
  // An element closed with no content is written in the short form, and XmlEnd is what closes it
  // here.
  EXPECT_NE(slurp(dir_ + "/b.xml").find("<c/>"), std::string::npos);
}

TEST_F(XmlOut, AFailedSaveIsReportedAndLeavesNoFile) {
  const std::string file = dir_ + "/no/such/folder/x.xml";
  // Starting succeeds although the folder does not exist, since nothing is written to disk before
  // XmlEnd. The bad path therefore shows only there, as 2, and the output must still count as
  // ended or the next XmlStart would answer 1.
  ASSERT_EQ(XmlStart(file), 0);
  ASSERT_EQ(XmlBeginElement("x"), 0);
  EXPECT_EQ(XmlEnd(), 2);
  EXPECT_FALSE(qo_xmloutputstarted());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(XmlStart(dir_ + "/ok.xml"), 0);  // the next output starts fine
}

// ---- Registry -------------------------------------------------------------------------

class Registry : public FormsTest {
 protected:
  // Points the store at an empty folder so that the user's real registry file is never touched.
  // The old value is copied before setenv, which may invalidate the pointer from getenv, and had_
  // keeps a variable that was set but empty apart from one not set at all.
  Registry() {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old) saved_ = old;
    had_ = old != nullptr;
    dir_ = temp_folder("xdg");
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  ~Registry() override {
    if (had_) setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  // Where the store is expected under XDG_CONFIG_HOME, for the tests that look at the file itself.
  std::string store() const { return dir_ + "/veltrana/registry.db"; }
  std::string dir_, saved_;
  bool had_ = false;
};

// The first part is the root, the last the value's name, and what lies between is the sub-key. So
// a key needs at least three parts, and one ending in a backslash has an empty name. Blanks around
// the key and the case of the root do not matter.
TEST_F(Registry, SplitKeyGivesRootSubKeyAndName) {
  struct Row {
    const char* key;
    bool ok;
    std::int64_t root;
    const char* subkey;
    const char* name;
  } rows[] = {
      {"HKEY_CURRENT_USER\\Software\\Veltrana\\Usuario", true, kHKeyCurrentUser, "Software\\Veltrana", "Usuario"},
      {"  hkey_local_machine\\Software\\X\\  ", true, kHKeyLocalMachine, "Software\\X", ""},
      {"HKEY_CLASSES_ROOT\\a\\b", true, kHKeyClassesRoot, "a", "b"},
      {"HKEY_USERS\\.DEFAULT\\Control Panel\\Colors", true, kHKeyUsers, ".DEFAULT\\Control Panel", "Colors"},
      {"HKEY_CURRENT_USER\\Valor", false, 0, "", ""},  // no sub-key
      {"HKEY_CURRENT_USER\\\\Valor", false, 0, "", ""},
      {"HKEY_CURRENT_CONFIG\\Software\\X", false, 0, "", ""},  // a root we do not keep
      {"Software\\Veltrana\\X", false, 0, "", ""},
      {"", false, 0, "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    // Each refused key shows one message box, so the list is emptied per row to let the count of 1
    // hold.
    ui_->boxes.clear();
    std::int64_t root = 0;
    // Marker texts: a refused key must leave the caller's sub-key as it was, not blank it.
    std::string sub = "unchanged", name = "unchanged";
    EXPECT_EQ(SplitKey(r.key, root, sub, name), r.ok);
    if (r.ok) {
      EXPECT_EQ(root, r.root);
      EXPECT_EQ(sub, r.subkey);
      EXPECT_EQ(name, r.name);
      EXPECT_TRUE(ui_->boxes.empty());
    } else {
      ASSERT_EQ(ui_->boxes.size(), 1u);
      EXPECT_EQ(ui_->boxes[0].text, kInvalidRegistryKey);
      EXPECT_EQ(sub, "unchanged");
    }
  }
}

TEST_F(Registry, RoundTripsInTheUsersOwnStore) {
  const std::string k = "HKEY_CURRENT_USER\\Software\\Veltrana\\";
  // Long enough to show a value cut to some fixed buffer size.
  const std::string long_value(50000, 'x');
  // The rows share one store and depend on their order. The second overwrites the first, and the
  // last one writes "otro" under the local machine root, then reads the current user's value,
  // still "mgomez" from the second row.
  struct Row {
    std::string write_key;
    std::string value;
    std::string read_key;
    std::string read;
  } rows[] = {
      {k + "Usuario", "jperez   ", k + "Usuario", "jperez"},                   // trailing blanks cut
      {k + "Usuario", "mgomez", k + "USUARIO", "mgomez"},                      // replaced; names ignore case
      {k + "Largo", long_value, k + "Largo", long_value},                      // read whole
      {k + "Con nul", std::string("ab\0cd", 5), k + "Con nul", "ab"},          // cut at the first NUL
      {k, "por defecto", k, "por defecto"},                                    // the key's default value
      {k + "Acentos", "Jos\xE9 Mu\xF1oz", k + "acentos", "Jos\xE9 Mu\xF1oz"},  // Latin-1 kept
      {"HKEY_LOCAL_MACHINE\\Software\\Veltrana\\Usuario", "otro", k + "Usuario", "mgomez"},  // another root
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.write_key);
    EXPECT_EQ(QoSetReg(r.write_key, r.value), 1);
    EXPECT_EQ(QoGetReg(r.read_key), r.read);
  }
  // A value or a sub-key that does not exist reads as empty text, and without a message: only a
  // malformed key earns a box.
  EXPECT_EQ(QoGetReg(k + "Nunca escrito"), "");
  EXPECT_EQ(QoGetReg("HKEY_CURRENT_USER\\Software\\Otra\\Usuario"), "");
  EXPECT_TRUE(ui_->boxes.empty());
  // The store is the user's alone.
  struct stat st {};
  ASSERT_EQ(::stat(store().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Another process reading the same file sees the same values.
  EXPECT_EQ(RegistryStore(store()).read(kHKeyCurrentUser, "SOFTWARE\\veltrana", "usuario").value()->bytes, "mgomez");
}

TEST_F(Registry, InvalidKeysWriteNothingAndSayWhy) {
  for (const char* key : {"HKEY_CURRENT_USER\\Usuario", "HKEY_NOWHERE\\Software\\X\\Y"}) {
    SCOPED_TRACE(key);
    ui_->boxes.clear();
    EXPECT_EQ(QoSetReg(key, "valor"), 0);
    EXPECT_EQ(QoGetReg(key), "");
    // One box from the write and one from the read, since both split the key for themselves.
    EXPECT_EQ(ui_->boxes.size(), 2u);
  }
  EXPECT_FALSE(fs::exists(store()));
}

TEST_F(Registry, RawBytesReadAsEmptyText) {
  ASSERT_TRUE(RegistryStore().write(kHKeyCurrentUser, "Software\\V", "Bin", kRegBinary, std::string("\x01\x02", 2)));
  EXPECT_EQ(QoGetReg("HKEY_CURRENT_USER\\Software\\V\\Bin"), "");
  std::string out = "kept";
  // A value that exists but is not text answers 0 and leaves the output as it was; a name that
  // does not exist answers 2. Callers can tell the two apart only by the code, as QoGetReg gives
  // "" for the binary one.
  EXPECT_EQ(QueryValueExString({kHKeyCurrentUser, "Software\\V"}, "Bin", out), 0);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(QueryValueExString({kHKeyCurrentUser, "Software\\V"}, "Nope", out), 2);
}

TEST_F(Registry, AStoreThatCannotBeWrittenIsAFailure) {
  fs::create_directories(dir_ + "/veltrana");
  // A folder at that path cannot be opened as a file for writing whatever the user's permissions,
  // so the test also holds when run as root.
  fs::create_directory(store());  // a folder where the file should be
  EXPECT_EQ(QoSetReg("HKEY_CURRENT_USER\\Software\\V\\X", "y"), 0);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_NE(ui_->boxes[0].text.find("Registro"), std::string::npos);
}

// Two child processes write to one store at the same time, each 60 values of its own and 60 times
// a shared one. If a process saved an old copy of the data over the other's work, some of the 120
// separate values would read back wrong.
TEST_F(Registry, TwoProgramsWritingAtOnceLoseNothing) {
  constexpr int kEach = 60;
  std::vector<pid_t> kids;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child counts its failures and hands them over as its exit status, because gtest
      // failures recorded in a forked process do not reach the parent.
      int bad = 0;
      for (int i = 0; i < kEach; ++i) {
        const std::string key = "HKEY_CURRENT_USER\\Software\\P" + std::to_string(p) + "\\V" + std::to_string(i);
        if (!RegistryStore().write(kHKeyCurrentUser, "Software\\P" + std::to_string(p), "V" + std::to_string(i), kRegSz,
                                   std::to_string(i * 7)))
          ++bad;
        // And a value both write.
        if (!RegistryStore().write(kHKeyCurrentUser, "Software\\Shared", "Last", kRegSz, std::to_string(p))) ++bad;
      }
      // _exit and not exit or a return: the child must not run the fixture's teardown, the exit
      // handlers or the remaining tests, which belong to the parent.
      _exit(bad == 0 ? 0 : 1);
    }
    kids.push_back(pid);
  }
  // Both children must have ended before the values are read, or a late write would look like a
  // lost one.
  for (pid_t k : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(k, &status, 0), k);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Each value depends on its number, so one stored under the wrong name shows too: V5 must hold
  // 35.
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kEach; ++i)
      ASSERT_EQ(QoGetReg("HKEY_CURRENT_USER\\Software\\P" + std::to_string(p) + "\\V" + std::to_string(i)),
                std::to_string(i * 7));
  // Which process wrote last is not fixed, so either value is right; an empty or mixed one is not.
  const std::string last = QoGetReg("HKEY_CURRENT_USER\\Software\\Shared\\Last");
  EXPECT_TRUE(last == "0" || last == "1") << last;
}

// ---- Files, text, pause -----------------------------------------------------------------

TEST_F(FormsTest, FileTestsAndRemovalNeverTouchAFolder) {
  const std::string d = temp_folder("files");
  std::ofstream(d + "/a.txt") << "a";
  fs::create_directory(d + "/sub");
  fs::create_symlink(d + "/a.txt", d + "/link");
  fs::create_symlink(d + "/nothere", d + "/dangling");
  struct Row {
    const char* name;
    int exists;
    int deleted;
    bool left_after;
  } rows[] = {
      {"link", 1, 1, false},  // the link goes, never what it points at
      {"a.txt", 1, 1, false}, {"sub", 0, 0, true}, {"missing", 0, 0, false}, {"dangling", 0, 1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string p = d + "/" + r.name;
    EXPECT_EQ(QOFileExist(p), r.exists);
    EXPECT_EQ(QODeleteFile(p), r.deleted);
    // Looks at the entry itself without following links. A plain exists would call a dangling link
    // gone even if it were still there.
    EXPECT_EQ(fs::exists(fs::symlink_status(p)), r.left_after);
  }
  EXPECT_EQ(QOFileExist(d + "/a.txt"), 0);
  EXPECT_EQ(QODeleteFile(d + "/a.txt"), 0);  // gone already
}

// The search goes from left to right and does not overlap: in "aaa" the first two letters become
// "b" and the third stays, giving "ba". An empty search text changes nothing, and "." is an
// ordinary character.
TEST(StrReplace, EveryOccurrence) {
  struct Row {
    const char* src;
    const char* find;
    const char* repl;
    const char* out;
  } rows[] = {
      {"a-b-c", "-", "+", "a+b+c"}, {"aaa", "aa", "b", "ba"}, {"abc", "", "x", "abc"},
      {"abc", "z", "x", "abc"},     {"", "a", "b", ""},       {"a.b", ".", "", "ab"},
  };
  for (const Row& r : rows) EXPECT_EQ(StrReplace(r.src, r.find, r.repl), r.out) << r.src << " " << r.find;
}

class CountingUi : public ui::ScriptedUi {
 public:
  // Counts the turns given to pending events, which tells a wait that keeps the program responsive
  // from one that blocks.
  void process_events() override { ++turns; }
  int turns = 0;
};

TEST(Pause, WaitsOnTheSteadyClockWhileEventsRun) {
  ContextScope ctx;
  auto u = std::make_unique<CountingUi>();
  // The scope takes ownership of the object, so a plain pointer is kept to read the counter; it is
  // valid while the scope lives.
  CountingUi* ui = u.get();
  ui::UiScope scope(std::move(u));
  const auto t0 = std::chrono::steady_clock::now();
  Sleep(0.12);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  // Only a lower bound, since a busy machine may take longer. The argument is in seconds: 0.12 is
  // 120 ms.
  EXPECT_GE(ms, 120);
  EXPECT_GT(ui->turns, 3);
  ui->turns = 0;
  // None of these may wait or run events. NaN needs its own case because it compares false with
  // everything, so a test for zero or less does not catch it.
  for (double s : {0.0, -5.0, std::nan("")}) Sleep(s);
  EXPECT_EQ(ui->turns, 0);
}

// ---- Web client, SOAP errors, report release ---------------------------------------------

class Client : public WebRequestClient {
 public:
  // The bar marks the end of each call, so the text also shows how many times something was added.
  void addstring(std::string_view t) override { got += std::string(t) + "|"; }
  std::string got;
};

TEST_F(FormsTest, XmlHandedToTheWebClientOnlyWhenComplete) {
  xml::XmlWriter w;
  ASSERT_EQ(w.open_to_string(), 0);
  ASSERT_EQ(w.write_start_element("q"), 0);
  ASSERT_EQ(w.write_text("a&b"), 0);
  Client c;
  // The element q is still open here; the hand-over closes it, as the end tag in the text received
  // shows. The writer is finished after that, which is why the second call fails.
  EXPECT_EQ(LoadAndCloseXML(c, w), 0);
  EXPECT_EQ(c.got, "<q>a&amp;b</q>|");
  EXPECT_NE(LoadAndCloseXML(c, w), 0);  // nothing open any more: nothing added
  EXPECT_EQ(c.got, "<q>a&amp;b</q>|");
}

TEST_F(FormsTest, ReleaseReportEndsTheApplicationOnlyWithNoFormLeft) {
  FakeWindows w;
  auto tb = qotb_create();
  tb->SetMessageValue("Imprimiendo...");
  {
    QOForm f("CWABIERTO");
    FakeHost h(f);
    // With a form open, only the message is cleared: the status line stays and no exit is
    // scheduled.
    ReleaseReport();
    EXPECT_FALSE(w.exit_scheduled);
    EXPECT_EQ(ui_->message, "");
    EXPECT_NE(qotb(), nullptr);
    // The form object lives on until the end of the block, so what lets the second call end the
    // application is its released state, not its destruction.
    f.ReleaseAll();
    ReleaseReport();  // a released form does not count
    EXPECT_TRUE(w.exit_scheduled);
  }
  EXPECT_EQ(qotb(), nullptr);
}

}  // namespace
}  // namespace vt::forms::test

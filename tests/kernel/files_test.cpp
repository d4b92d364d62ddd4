#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "vt/context.h"
#include "vt/kernel/containers.h"
#include "vt/kernel/files.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder inside the private temporary folder, removed afterwards.
class Folder {
 public:
  Folder() {
    static int n = 0;
    path_ = *vt::private_temp_dir() + "/files-test-" + std::to_string(++n);
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void write_raw(const std::string& path, const std::string& text) {
  ASSERT_EQ(vt::WriteFileFromString(path, text), static_cast<long long>(text.size()));
}

// Another process that holds the given files in use until released.
class Holder {
 public:
  explicit Holder(const std::vector<std::string>& paths) {
    int p[2];
    if (pipe(p) != 0) return;
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(p[1]);
      close(ready[0]);
      for (const auto& path : paths) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
      }
      char c = 1;
      if (write(ready[1], &c, 1) != 1) _exit(3);
      (void)read(p[0], &c, 1);  // until the parent closes its end
      _exit(0);
    }
    close(p[0]);
    close(ready[1]);
    release_ = p[1];
    char c;
    ok_ = read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~Holder() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool ok_ = false;
};

TEST(WholeFiles, WriteReplacesThroughANewFileAndReadKeepsBytes) {
  Folder f;
  const std::string path = f / "data.bin";
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  bytes += std::string(100000, 'z');
  EXPECT_EQ(vt::WriteFileFromString(path, bytes), static_cast<long long>(bytes.size()));
  EXPECT_EQ(vt::ReadStringfromFile(path), bytes);
  chmod(path.c_str(), 0640);
  EXPECT_EQ(vt::WriteFileFromString(path, "short"), 5);
  EXPECT_EQ(vt::ReadStringfromFile(path), "short");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the old file's permissions stay";
  EXPECT_EQ(std::distance(fs::directory_iterator(f.path()), fs::directory_iterator{}), 1)
      << "no temporary file left beside it";

  EXPECT_EQ(vt::WriteFileFromString(f / "missing/x.txt", "x"), -1);
  EXPECT_EQ(vt::WriteFileFromString(f.path(), "x"), -1) << "a folder is not replaced";
  EXPECT_EQ(vt::WriteFileFromString("", "x"), -1);
  std::string out = "stale";
  EXPECT_FALSE(vt::ReadStringfromFile(f / "nope", out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(vt::ReadStringfromFile(f / "nope"), "");
}

TEST(WholeFiles, AFailedWriteLeavesTheOldFile) {
  Folder f;
  const std::string path = f / "keep.txt";
  write_raw(path, "old content");
  // A child whose file-size limit stops the write half-way.
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {
      1000, 1000
    };
    setrlimit(RLIMIT_FSIZE, &rl);
    _exit(vt::WriteFileFromString(path, std::string(5000, 'n')) == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure is reported as -1";
  EXPECT_EQ(vt::ReadStringfromFile(path), "old content");
  EXPECT_EQ(std::distance(fs::directory_iterator(f.path()), fs::directory_iterator{}), 1)
      << "the partial new file is removed";
}

TEST(TempFiles, NamesSkipFilesInUseAndCleaningKeepsThem) {
  vt::cleanTempFiles();
  const std::string base = vt::getTempDir() + vt::getprogramname() + "-temp-";
  EXPECT_EQ(vt::getprogramname(), "test_kernel");
  EXPECT_EQ(vt::getTempDir().back(), '/');
  struct stat st {};
  ASSERT_EQ(stat(vt::getTempDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string first = vt::getTempFile("xls");
  EXPECT_EQ(first, base + "001.xls");
  EXPECT_TRUE(fs::exists(first)) << "the name is taken by an empty file";
  {
    Holder h({base + "001.xls", base + "002.xls", base + "003.xls"});
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(vt::getTempFile("xls"), base + "004.xls");
    EXPECT_TRUE(fs::exists(base + "002.xls")) << "files in use are not deleted";
    EXPECT_EQ(vt::getTempFile("txt"), base + "001.txt") << "old ones not in use are cleaned first";
    EXPECT_FALSE(fs::exists(base + "004.xls"));
  }
  EXPECT_EQ(vt::getTempFile("xls"), base + "001.xls") << "released files are free again";

  std::vector<std::string> all;
  for (int i = 1; i <= 100; ++i) {
    char n[8];
    std::snprintf(n, sizeof n, "%03d", i);
    all.push_back(base + n + ".dat");
  }
  {
    Holder h(all);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(vt::getTempFile("dat"), "") << "all 100 in use";
  }
  vt::cleanTempFiles();
  EXPECT_FALSE(fs::exists(base + "050.dat"));
}

TEST(TempFiles, ALinkPlantedUnderATempNameIsNotFollowed) {
  vt::cleanTempFiles();
  Folder f;
  const std::string victim = f / "victim.txt";
  write_raw(victim, "precious");
  const std::string base = vt::getTempDir() + vt::getprogramname() + "-temp-";
  ASSERT_EQ(symlink(victim.c_str(), (base + "001.lnk").c_str()), 0);
  const std::string name = vt::getTempFile("lnk");
  EXPECT_EQ(vt::ReadStringfromFile(victim), "precious");
  struct stat st {};
  ASSERT_EQ(lstat(name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
  vt::cleanTempFiles();
}

TEST(CopyAndRename, CopyfileResults) {
  Folder f;
  write_raw(f / "a.txt", "alpha");
  chmod((f / "a.txt").c_str(), 0604);
  EXPECT_EQ(vt::copyfile(f / "a.txt", f / "b.txt"), 0);
  EXPECT_EQ(vt::ReadStringfromFile(f / "b.txt"), "alpha");
  struct stat st {};
  ASSERT_EQ(stat((f / "b.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  fs::create_directories(f / "sub");
  EXPECT_EQ(vt::copyfile(f / "a.txt", f / "sub"), 0);
  EXPECT_EQ(vt::ReadStringfromFile(f / "sub/a.txt"), "alpha");
  EXPECT_EQ(vt::copyfile(f / "none.txt", f / "c.txt"), 1);
  EXPECT_FALSE(fs::exists(f / "c.txt"));
  EXPECT_EQ(vt::copyfile(f / "a.txt", f / "no/such/dir/c.txt"), 1);
  {
    vt::FileInUse busy(f / "b.txt");
    ASSERT_TRUE(busy.held());
    EXPECT_TRUE(vt::file_in_use(f / "b.txt"));
    write_raw(f / "a.txt", "changed");
    EXPECT_EQ(vt::copyfile(f / "a.txt", f / "b.txt"), 1) << "target in use";
    EXPECT_EQ(vt::ReadStringfromFile(f / "b.txt"), "alpha");
  }
  EXPECT_FALSE(vt::file_in_use(f / "b.txt"));
  EXPECT_EQ(vt::copyfile(f / "a.txt", f / "b.txt"), 0);
  EXPECT_EQ(vt::ReadStringfromFile(f / "b.txt"), "changed");
}

TEST(CopyAndRename, BakNamesTakeTheExtensionFromTheFileNameOnly) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"/d/report.txt", "/d/report.bak"},       {"/d/archive.tar.gz", "/d/archive.tar.bak"},
      {"/my.dir/README", "/my.dir/README.bak"}, {"plain", "plain.bak"},
      {"/d/.profile", "/d/.profile.bak"},       {"x.bak", "x.bak"},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::bak_name(c.in), c.want) << c.in;
}

TEST(CopyAndRename, XrenameReportsWhatHappened) {
  Folder f;
  write_raw(f / "data.dbf", "d");
  EXPECT_EQ(vt::xrename(f / "data.dbf"), 1);
  EXPECT_EQ(vt::ReadStringfromFile(f / "data.bak"), "d");
  EXPECT_FALSE(fs::exists(f / "data.dbf"));
  // an older backup is replaced; the rename still counts as done
  write_raw(f / "data.dbf", "newer");
  EXPECT_EQ(vt::xrename(f / "data.dbf"), 1);
  EXPECT_EQ(vt::ReadStringfromFile(f / "data.bak"), "newer");
  // a missing file is a failure even though a .bak exists
  EXPECT_EQ(vt::xrename(f / "data.dbf"), 0);
  fs::create_directories(f / "v1.0");
  write_raw(f / "v1.0/NOTES", "n");
  EXPECT_EQ(vt::xrename(f / "v1.0/NOTES"), 1);
  EXPECT_TRUE(fs::exists(f / "v1.0/NOTES.bak"));
  write_raw(f / "busy.txt", "b");
  vt::FileInUse busy(f / "busy.txt");
  EXPECT_EQ(vt::xrename(f / "busy.txt"), 0);
  EXPECT_TRUE(fs::exists(f / "busy.txt"));
}

TEST(Programs, SplitCommandLine) {
  using V = std::vector<std::string>;
  EXPECT_EQ(vt::split_command_line("prog a  b\tc"), (V{"prog", "a", "b", "c"}));
  EXPECT_EQ(vt::split_command_line("prog \"two words\" 'x y'"), (V{"prog", "two words", "x y"}));
  EXPECT_EQ(vt::split_command_line("p a\"b c\"d"), (V{"p", "ab cd"}));
  EXPECT_EQ(vt::split_command_line("p \"say \"\"hi\"\"\""), (V{"p", "say \"hi\""}));
  EXPECT_EQ(vt::split_command_line("p \"\""), (V{"p", ""}));
  EXPECT_EQ(vt::split_command_line("p ;|&$(x)"), (V{"p", ";|&$(x)"}));
  EXPECT_EQ(vt::split_command_line("   "), V{});
}

TEST(Programs, XrunRunsWithoutAShellAndWaits) {
  Folder f;
  const std::string script = f / "rec.sh";
  write_raw(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT\"\nsleep 0.2\nexit 3\n");
  chmod(script.c_str(), 0700);
  setenv("OUT", (f / "args.txt").c_str(), 1);
  const std::string line = script + " \"a b\" ';touch " + (f / "pwned") + "' $HOME";
  EXPECT_EQ(vt::xrun(line), 3) << "the exit status, after the program ended";
  EXPECT_EQ(vt::ReadStringfromFile(f / "args.txt"), "a b\n;touch " + (f / "pwned") + "\n$HOME\n");
  EXPECT_FALSE(fs::exists(f / "pwned"));
  EXPECT_EQ(vt::xrun("true"), 0) << "looked up in PATH";
  EXPECT_EQ(vt::xrun(f / "no-such-program"), -1);
  EXPECT_EQ(vt::xrun(""), -1);
  EXPECT_EQ(vt::xrun("-rf /"), -1) << "a program name never becomes an option";
  // Secrets of this process never reach the program.
  setenv("VELTRANA_DB_PASSWORD", "hunter2", 1);
  write_raw(script, "#!/bin/sh\nenv > \"$OUT\"\n");
  EXPECT_EQ(vt::xrun(script), 0);
  EXPECT_EQ(vt::ReadStringfromFile(f / "args.txt").find("hunter2"), std::string::npos);
  EXPECT_NE(vt::ReadStringfromFile(f / "args.txt").find("OUT="), std::string::npos);
  unsetenv("VELTRANA_DB_PASSWORD");
  unsetenv("OUT");
}

TEST(Programs, XShellOpenStartsTheConfiguredOpener) {
  Folder f;
  const std::string script = f / "opener.sh";
  const std::string log = f / "opened.txt";
  write_raw(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + log + ".part\"\nmv \"" + log + ".part\" \"" + log + "\"\n");
  chmod(script.c_str(), 0700);
  write_raw(f / "doc one.pdf", "%PDF");
  vt::Settings saved = vt::settings();
  vt::Settings s = saved;
  s.set("shell.opener", script + " --flag");
  vt::set_settings(s);
  EXPECT_EQ(vt::xShellOpen(f / "missing.pdf"), 0);
  EXPECT_EQ(vt::xShellOpen(f / "doc one.pdf"), 1);
  for (int i = 0; i < 100 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(vt::ReadStringfromFile(log), "--flag|" + (f / "doc one.pdf") + "|");
  // A document whose name looks like an option reaches the opener as a path.
  fs::remove(log);
  write_raw(f / "-h", "x");
  const auto cwd = fs::current_path();
  fs::current_path(f.path());
  EXPECT_EQ(vt::xShellOpen("-h"), 1);
  fs::current_path(cwd);
  for (int i = 0; i < 100 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(vt::ReadStringfromFile(log), "--flag|./-h|");
  s.set("shell.opener", f / "no-opener");
  vt::set_settings(s);
  EXPECT_EQ(vt::xShellOpen(f / "doc one.pdf"), 0);
  vt::set_settings(saved);
}

TEST(Executable, VersionDateAndDirectoryEntries) {
  vt::ContextScope scope;
  vt::rt().set.date_format = vt::DateFormat::British;
  vt::rt().set.century_on = true;
  EXPECT_TRUE(std::regex_match(vt::xGetVersion(), std::regex(R"(\d+\.\d+\.\d+)"))) << vt::xGetVersion();
  EXPECT_TRUE(std::regex_match(vt::xGetExeDate(), std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)")))
      << vt::xGetExeDate();
  auto d = vt::xdir();
  EXPECT_EQ(d->get(1, 1), vt::Value("test_kernel"));
  EXPECT_GT(d->get(1, 2).number(), 1000);
  EXPECT_EQ(d->get(1, 5).text().back(), 'A');
  EXPECT_EQ(vt::xGetExeDate().substr(0, 10), vt::xGetExeDate().substr(0, 10));
  EXPECT_EQ(d->get(1, 3).date().year() >= 2000, true);

  Folder f;
  write_raw(f / "b.txt", "12345");
  write_raw(f / "a.txt", "1");
  write_raw(f / "c.csv", "1");
  fs::create_directories(f / "d.txt");
  vt::array out(1, 1);
  EXPECT_EQ(vt::xadir(f / "*.txt", out), 2);
  EXPECT_EQ(out.get(1, 1), vt::Value("a.txt"));
  EXPECT_EQ(out.get(2, 1), vt::Value("b.txt"));
  EXPECT_EQ(out.get(2, 2), vt::Value(5));
  EXPECT_TRUE(out.get(2, 3).is_date());
  EXPECT_EQ(out.tope(), 2);
  EXPECT_EQ(vt::xadir(f / "*.none", out), 0);
  EXPECT_EQ(out.get(1, 1), vt::Value("a.txt")) << "no match leaves the array alone";
}

}  // namespace

/*
 * Checks how outside text is quoted for the log and how the log file is opened. Quoting is a plain
 * call on a string. The file test goes through process-wide settings: it sets a path, reloads the
 * log, writes a message and then inspects the file and its descriptor.
 */
#include "vt/log.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "vt/settings.h"
#include "vt/tempdir.h"

namespace {

TEST(Log, QuotedOutsideTextIsShortAndHarmless) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {"\x1b[2J\x7f", "\"\\x1b[2J\\x7f\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
      {"\x9b"
       "31m",
       "\"\\x9b31m\""},
      {"a\xe9\xff", "\"a\xe9\xff\""},
      {std::string(100, 'x'), "\"" + std::string(64, 'x') + "\"... (100 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::log::quote(c.text), c.want) << c.text;
  // The limit counts bytes of the input, not of the quoted result, and the note gives the full
  // input length.
  EXPECT_EQ(vt::log::quote("abcdef", 3), "\"abc\"... (6 bytes)");
  EXPECT_LT(vt::log::quote(std::string(4 << 20, 'n')).size(), 100u);
}

// The descriptor of this process that has the file open, or -1.
int open_descriptor_of(const std::string& path) {
  DIR* d = ::opendir("/proc/self/fd");
  int found = -1;
  // If the folder could not be opened, the condition yields null at once and the function returns
  // -1.
  while (dirent* e = d ? ::readdir(d) : nullptr) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    // readlink adds no terminator, so the string is built from the returned length n.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) found = std::atoi(e->d_name);
  }
  if (d) ::closedir(d);
  return found;
}

TEST(Log, TheFileIsPrivateNeverALinkAndNotInherited) {
  const std::string dir = vt::private_temp_dir().value();
  const std::string file = dir + "/log-test.log";
  const std::string target = dir + "/log-target.txt";
  const std::string link = dir + "/log-link.log";
  ::unlink(file.c_str());
  { std::ofstream(target) << "untouched\n"; }
  ::symlink(target.c_str(), link.c_str());
  // Settings and umask belong to the whole process, so both are kept here and put back at the end
  // for later tests.
  const vt::Settings saved = vt::settings();
  // With no mask bits set, mode 0600 can only come from the logger itself.
  const mode_t old_mask = ::umask(0);
  vt::Settings s;
  s.use_environment(false);
  s.set("log.file", file);
  vt::set_settings(s);
  vt::log::reload();
  vt::log::error("into the file");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "whatever the umask";
  const int fd = open_descriptor_of(file);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  EXPECT_NE(text.str().find("into the file"), std::string::npos);

  s.set("log.file", link);
  vt::set_settings(s);
  // The new path takes effect through the reload, so the message must come after it.
  vt::log::reload();
  vt::log::error("never through a link");
  std::stringstream after;
  after << std::ifstream(target).rdbuf();
  EXPECT_EQ(after.str(), "untouched\n");
  ::umask(old_mask);
  vt::set_settings(saved);
  vt::log::reload();
}

}  // namespace

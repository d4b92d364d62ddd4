#include "vt/kernel/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "vt/datetext.h"
#include "vt/kernel/containers.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/newfile.h"
#include "vt/process.h"
#include "vt/settings.h"
#include "vt/tempdir.h"
#include "vt/version.h"

namespace vt {
namespace {

std::string errno_text() { return std::strerror(errno); }

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t w = ::write(fd, data.data(), data.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

std::string base_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file beside `target`, created exclusively with the default
// permissions (0666 less the umask); its path goes to `tmp`.
int create_beside(const std::string& target, std::string& tmp) {
  auto f = vt::create_beside(target);
  if (!f) {
    errno = f.error().code;
    return -1;
  }
  tmp = f->path;
  return f->fd;
}

// Writes through a file beside the target and renames it into place; `mode`
// when not 0 becomes the permissions.
bool replace_file(const std::string& target, std::string_view data, mode_t mode, int source_fd = -1) {
  std::string tmp;
  const int fd = create_beside(target, tmp);
  if (fd < 0) {
    log::warn("cannot write " + target + ": " + errno_text());
    return false;
  }
  bool ok = true;
  if (source_fd >= 0) {
    char buf[1 << 16];
    for (;;) {
      const ssize_t r = ::read(source_fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        ok = false;
        break;
      }
      if (r == 0) break;
      if (!write_all(fd, std::string_view(buf, static_cast<std::size_t>(r)))) {
        ok = false;
        break;
      }
    }
  } else {
    ok = write_all(fd, data);
  }
  if (ok && mode != 0) ok = ::fchmod(fd, mode & 07777) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    log::warn("cannot write " + target + ": " + errno_text());
    ::unlink(tmp.c_str());
  }
  return ok;
}

std::string exe_path() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

struct FileTime {
  Date date;
  std::string time;  // hh:mm:ss
};

FileTime local_file_time(const struct stat& st) {
  std::tm tm{};
  const std::time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return {Date::ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), buf};
}

}  // namespace

// ---- In use -----------------------------------------------------------------

bool file_in_use(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // closing drops the probe's own lock
  return locked;
}

FileInUse::FileInUse(const std::string& path, bool exclusive, bool create) {
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  if (create) flags |= O_CREAT;
  fd_ = ::open(path.c_str(), flags, 0666);
  if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ >= 0 && ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FileInUse::~FileInUse() {
  if (fd_ >= 0) ::close(fd_);
}

// ---- Whole files ------------------------------------------------------------

long long WriteFileFromString(const std::string& path, std::string_view text) {
  if (path.empty()) return -1;
  struct stat st {};
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
  if (mode != 0 && S_ISDIR(mode)) {
    log::warn("cannot write " + path + ": it is a folder");
    return -1;
  }
  if (!replace_file(path, text, mode)) return -1;
  return static_cast<long long>(text.size());
}

bool ReadStringfromFile(const std::string& path, std::string& content) {
  content.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    log::warn("cannot read " + path + ": " + errno_text());
    return false;
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      log::warn("cannot read " + path + ": " + errno_text());
      ::close(fd);
      content.clear();
      return false;
    }
    if (r == 0) break;
    content.append(buf, static_cast<std::size_t>(r));
  }
  ::close(fd);
  return true;
}

std::string ReadStringfromFile(const std::string& path) {
  std::string s;
  (void)ReadStringfromFile(path, s);
  return s;
}

// ---- Temporary files --------------------------------------------------------

std::string getTempDir() {
  auto d = private_temp_dir();
  if (!d) {
    log::warn(d.error().message);
    return "./";
  }
  return *d + "/";
}

std::string getprogramname() {
  std::string name = base_of(exe_path());
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return lower(name);
}

void cleanTempFiles() {
  const std::string dir = getTempDir();
  const std::string prefix = getprogramname() + "-temp-";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.emplace_back(e->d_name);
  ::closedir(d);
  for (const auto& n : names) {
    const std::string p = dir + n;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (file_in_use(p)) continue;
    ::unlink(p.c_str());
  }
}

std::string getTempFile(std::string_view ext) {
  cleanTempFiles();
  const std::string base = getTempDir() + getprogramname() + "-temp-";
  const std::string suffix = ext.empty() ? std::string() : "." + std::string(ext);
  for (int i = 1; i <= 100; ++i) {
    char num[8];
    std::snprintf(num, sizeof num, "%03d", i);
    std::string name = base + num + suffix;
    auto f = create_exclusive(name);
    if (f) {
      ::close(f->fd);
      return name;
    }
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    if (free) return name;
  }
  return {};
}

// ---- Copy and rename --------------------------------------------------------

int copyfile(const std::string& source, const std::string& target_in) {
  std::string target = target_in;
  struct stat tst {};
  if (::stat(target.c_str(), &tst) == 0 && S_ISDIR(tst.st_mode)) target += "/" + base_of(source);
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    log::warn("cannot copy " + source + ": " + errno_text());
    return 1;
  }
  struct stat sst {};
  if (::fstat(fd, &sst) != 0 || !S_ISREG(sst.st_mode)) {
    ::close(fd);
    log::warn("cannot copy " + source + ": not a regular file");
    return 1;
  }
  if (file_in_use(target)) {
    ::close(fd);
    log::warn("cannot copy to " + target + ": the file is in use");
    return 1;
  }
  const bool ok = replace_file(target, {}, sst.st_mode, fd);
  ::close(fd);
  return ok ? 0 : 1;
}

std::string bak_name(const std::string& file) {
  const auto slash = file.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = file.rfind('.');
  if (dot != std::string::npos && dot > name_start) return file.substr(0, dot) + ".bak";
  return file + ".bak";
}

int xrename(const std::string& file) {
  struct stat st {};
  if (file.empty() || ::lstat(file.c_str(), &st) != 0) return 0;
  if (file_in_use(file)) {
    log::warn("cannot rename " + file + ": the file is in use");
    return 0;
  }
  const std::string target = bak_name(file);
  if (target == file) return 1;
  if (::rename(file.c_str(), target.c_str()) != 0) {
    log::warn("cannot rename " + file + ": " + errno_text());
    return 0;
  }
  return ::lstat(target.c_str(), &st) == 0 ? 1 : 0;
}

// ---- Running programs -------------------------------------------------------

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (in_word) out.push_back(std::move(cur));
      cur.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= line.size()) break;
        if (line[j] == c) {
          if (j + 1 < line.size() && line[j + 1] == c) {
            cur.push_back(c);
            ++j;
            continue;
          }
          break;
        }
        cur.push_back(line[j]);
      }
      i = j;
      continue;
    }
    cur.push_back(c);
  }
  if (in_word) out.push_back(std::move(cur));
  return out;
}

int xrun(std::string_view command_line) {
  const auto argv = split_command_line(command_line);
  if (argv.empty()) return -1;
  ProcessOptions o;
  o.input = ProcessOptions::Input::Inherit;
  auto r = run_process(argv, o);
  if (!r) {
    log::warn("cannot run " + log::quote(argv[0]) + ": " + r.error().message);
    return -1;
  }
  return r->status();
}

int xShellOpen(const std::string& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return 0;
  auto argv = split_command_line(settings().get_or("shell.opener", "xdg-open"));
  if (argv.empty()) return 0;
  argv.push_back(path_argument(file));
  auto pid = start_detached(argv);
  if (!pid) {
    log::warn("cannot open " + log::quote(file) + " with " + log::quote(argv[0]) + ": " + pid.error().message);
    return 0;
  }
  return 1;
}

// ---- The executable ---------------------------------------------------------

std::string xGetVersion() { return VT_VERSION_STRING; }

std::string xGetExeDate() {
  struct stat st {};
  if (::stat("/proc/self/exe", &st) != 0) return {};
  const FileTime ft = local_file_time(st);
  return dtoc(ft.date, rt().set) + " " + ft.time;
}

std::shared_ptr<array> xdir() {
  auto a = std::make_shared<array>(1, 5);
  const std::string path = exe_path();
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return a;
  const FileTime ft = local_file_time(st);
  const std::string name = base_of(path);
  std::string attr = ".....";
  if (::access(path.c_str(), W_OK) != 0) attr[0] = 'R';
  if (!name.empty() && name[0] == '.') attr[1] = 'H';
  if (S_ISDIR(st.st_mode)) attr[3] = 'D';
  if (S_ISREG(st.st_mode)) attr[4] = 'A';
  (void)a->assign(1,
                  {Value(name), Value(static_cast<double>(st.st_size)), Value(ft.date), Value(ft.time), Value(attr)});
  return a;
}

int xadir(std::string_view pattern_in, array& out) {
  const std::string pattern(pattern_in);
  const auto slash = pattern.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : pattern.substr(0, slash));
  const std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (::fnmatch(mask.c_str(), e->d_name, FNM_PERIOD) == 0) names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  PlainArray rows;
  for (const auto& n : names) {
    struct stat st {};
    if (::stat((dir + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const FileTime ft = local_file_time(st);
    rows.push_back({Value(n), Value(static_cast<double>(st.st_size)), Value(ft.date), Value(ft.time)});
  }
  if (!rows.empty()) {
    out.copy(rows);
    out.set_tope(static_cast<int>(rows.size()));
  }
  return static_cast<int>(rows.size());
}

}  // namespace vt

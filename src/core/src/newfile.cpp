/*
 * Creates files and folders without overwriting what is already there. O_EXCL makes the kernel
 * decide whether a name is free, so there is no gap between checking and creating.
 */
#include "vt/newfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace vt {
namespace {

std::string suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < 8; ++i) s.push_back(kChars[rng() % (sizeof kChars - 1)]);
  return s;
}

Error sys_error(int e, const std::string& what) { return Error{e, what + ": " + std::strerror(e)}; }

}  // namespace

Result<TempFile> create_beside(const std::string& target, mode_t mode) {
  const std::size_t slash = target.rfind('/');
  // "a.txt" gives the folder ".", "/a.txt" gives "/" and "/srv/a.txt" gives "/srv". The temporary
  // file shares the target's folder.
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tmp = (dir == "/" ? "" : dir) + "/." + base + ".tmp-" + suffix();
    const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return TempFile{std::move(tmp), fd};
    // Only a taken name is worth another suffix; other errors would repeat.
    if (errno != EEXIST) return sys_error(errno, "cannot create a file beside " + target);
  }
  return Error{EEXIST, "cannot find a free name beside " + target};
}

Outcome make_folders(const std::string& path, mode_t mode) {
  if (path.empty()) return {};
  // Each prefix ending before a slash is made in turn: "a/b" makes "a", then "a/b". Starting at 1
  // skips the empty prefix of an absolute path.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), mode) == 0 || errno == EEXIST) continue;
    return sys_error(errno, "cannot create the folder " + part);
  }
  // mkdir also reports EEXIST for a plain file, so the final path is checked here.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Error{ENOTDIR, path + " is not a folder"};
  return {};
}

Outcome create_if_missing(const std::string& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno != EEXIST) return sys_error(errno, "cannot create " + path);
  struct stat st {};
  // lstat does not follow links, so an existing symbolic link is refused even if it leads to a
  // regular file.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Error{EEXIST, path + " is not a regular file"};
  return {};
}

}  // namespace vt

#include "vt/tempdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>

namespace vt {
namespace {

std::mutex g_mu;
std::string g_dir;
bool g_atexit = false;

// $TMPDIR when it names a folder by an absolute path, else /tmp: a relative
// one would make the private folder's path depend on the working folder of
// the moment (the promise is an absolute path).
std::string base_tmp() {
  const char* t = std::getenv("TMPDIR");
  std::string b = (t && *t == '/') ? t : "/tmp";
  while (b.size() > 1 && b.back() == '/') b.pop_back();
  return b;
}

// Removes "veltrana-<pid>-*" folders of this user whose process is gone.
void sweep_stale(const std::string& base) {
  DIR* d = opendir(base.c_str());
  if (!d) return;
  const uid_t me = getuid();
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (std::strncmp(n, "veltrana-", 9) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(n + 9, &end, 10);
    if (pid <= 0 || !end || *end != '-') continue;
    const std::string p = base + "/" + n;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
  }
  closedir(d);
}

void at_exit_remove() { remove_private_temp_dir(); }

std::string random_token(std::size_t n) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 rng{std::random_device{}()};
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(kChars[rng() % (sizeof kChars - 1)]);
  return s;
}

}  // namespace

Result<std::string> private_temp_dir() {
  std::lock_guard lk(g_mu);
  if (!g_dir.empty()) {
    struct stat st {};
    if (lstat(g_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return g_dir;
    g_dir.clear();  // removed under us: make a new one
  }
  const std::string base = base_tmp();
  sweep_stale(base);
  std::string templ = base + "/veltrana-" + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(templ.data())) {
    return Error{errno, "cannot create a private temporary folder in " + base + ": " + std::strerror(errno)};
  }
  chmod(templ.c_str(), 0700);
  g_dir = templ;
  if (!g_atexit) {
    g_atexit = true;
    std::atexit(at_exit_remove);
  }
  return g_dir;
}

Result<TempFile> create_exclusive(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error{errno, "cannot create " + path + ": " + std::strerror(errno)};
  return TempFile{path, fd};
}

Result<TempFile> create_temp_file(std::string_view prefix, std::string_view ext) {
  auto dir = private_temp_dir();
  if (!dir) return dir.error();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string p = *dir + "/" + std::string(prefix) + random_token(8) + std::string(ext);
    auto f = create_exclusive(p);
    if (f) return f;
    if (f.error().code != EEXIST) return f.error();
  }
  return Error{EEXIST, "cannot find a free temporary file name in " + *dir};
}

void remove_private_temp_dir() {
  std::lock_guard lk(g_mu);
  if (g_dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  g_dir.clear();
}

}  // namespace vt

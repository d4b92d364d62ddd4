/*
 * Starts other programs, feeds their standard input, captures their output and collects their exit
 * status. start_process finds the program, builds its environment, opens the pipes and spawns; the
 * ChildProcess it returns then owns the pid and this process's pipe ends. wait runs a poll loop
 * over those descriptors until the child ends or the deadline passes, while detach lets the child
 * run on and leaves a thread to collect it. A pid_ of -1 means there is no child left to wait for
 * or signal.
 */
#include "vt/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "vt/settings.h"

namespace vt {
namespace {

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

bool contains(std::string_view s, std::string_view w) { return s.find(w) != std::string_view::npos; }

bool ends_with(std::string_view s, std::string_view w) {
  return s.size() >= w.size() && s.substr(s.size() - w.size()) == w;
}

Error sys_error(int e, const std::string& what) { return Error{e, what + ": " + std::strerror(e)}; }

// Sets why only when it returns false. stat follows symbolic links, and the regular-file test is
// needed because folders carry execute permission too.
bool executable_file(const std::string& path, int& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = errno;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = EACCES;
    return false;
  }
  if (::access(path.c_str(), X_OK) != 0) {
    why = errno;
    return false;
  }
  return true;
}

// A descriptor of its own at 3 or above, close-on-exec, so that a dup2 onto
// 0, 1 or 2 in the child never meets itself.
int lift(int fd) {
  if (fd >= 3) return fd;
  // The old descriptor is closed even when the copy fails, so a result of -1 leaves nothing open.
  const int n = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return n;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A pipe, both ends close-on-exec and at 3 or above; the parent's end
// non-blocking.
bool make_pipe(int (&p)[2], bool parent_reads) {
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  p[0] = lift(p[0]);
  p[1] = lift(p[1]);
  // One end may have been lifted while the other failed, so both are closed; close_fd skips a -1.
  if (p[0] < 0 || p[1] < 0) {
    close_fd(p[0]);
    close_fd(p[1]);
    return false;
  }
  // Only this process's end becomes non-blocking, which the poll loop in wait relies on. The
  // child's end keeps the usual blocking behaviour.
  const int mine = parent_reads ? p[0] : p[1];
  ::fcntl(mine, F_SETFL, ::fcntl(mine, F_GETFL) | O_NONBLOCK);
  return true;
}

// Returns a descriptor that poll reports as readable once the process ends, or -1 where the system
// offers none; wait then checks the child at intervals instead.
int pidfd_for(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

void reap_in_background(pid_t pid) {
  try {
    // An ended child stays a zombie until someone waits for it, so a detached thread blocks in
    // waitpid on behalf of a caller that has moved on.
    std::thread([pid] {
      int st = 0;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    }).detach();
  } catch (...) {
    // No thread to be had: the child stays a zombie until this process ends.
  }
}

// Writes what the pipe takes now without letting a closed reader raise
// SIGPIPE in this process.  Bytes written, or -1 with errno.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t n) {
  sigset_t pipe_set, old, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  sigpending(&pending);
  // A SIGPIPE that was already pending did not come from this write, so it must not be swallowed
  // below.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t w = ::write(fd, data, n);
  const int e = errno;
  if (w < 0 && e == EPIPE && !was_pending) {
    // The failed write left a SIGPIPE pending on this thread. It is taken with a zero timeout
    // while still blocked, since restoring the old mask first would deliver it.
    const timespec zero{};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {}
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The signal calls may have changed errno, and the caller decides by it.
  errno = e;
  return w;
}

// Reads what is there now; false at end of file or on an error.
bool drain(int fd, std::string& to, std::size_t limit, bool& truncated) {
  char buf[16384];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r > 0) {
      const std::size_t n = static_cast<std::size_t>(r);
      // With a limit of 10 and 8 bytes held, a read of 5 keeps 2 and sets truncated. Reading goes
      // on past the limit, so that a full pipe does not stall the child.
      const std::size_t room = to.size() < limit ? limit - to.size() : 0;
      to.append(buf, std::min(n, room));
      if (n > room) truncated = true;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // Having nothing to read for now keeps the descriptor in use; end of file and real errors make
    // the caller close it.
    return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

void fill_status(int st, ProcessResult& r) {
  if (WIFEXITED(st)) {
    r.exit_code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    r.signal = WTERMSIG(st);
  }
}

}  // namespace

// Tells which variables child_environment holds back. The test ignores ASCII case and looks only
// at the name, not the value.
bool is_secret_env(std::string_view name) {
  const std::string n = upper(name);
  static constexpr std::string_view kPrefix = "VELTRANA_";
  if (n.rfind(kPrefix, 0) == 0) {
    if (n == "VELTRANA_SETTINGS") return false;
    // Settings keys hold "." and "_" alike where the name holds "_": every
    // word counts, so that whatever Settings::is_secret_key calls secret is
    // also secret here.
    std::string_view rest = std::string_view(n).substr(kPrefix.size());
    while (!rest.empty()) {
      const std::size_t u = rest.find('_');
      const std::string_view word = rest.substr(0, u);
      // A match anywhere inside a word counts, so VELTRANA_DB_KEYFILE is secret through KEY, while
      // VELTRANA_LOG_LEVEL is not.
      for (std::string_view w : {"PASSWORD", "PASSWD", "PWD", "SECRET", "KEY", "PIN", "TOKEN", "CREDENTIAL"})
        if (contains(word, w)) return true;
      if (u == std::string_view::npos) break;
      rest.remove_prefix(u + 1);
    }
    return false;
  }
  for (std::string_view w : {"PASSWORD", "PASSWD", "SECRET", "TOKEN", "CREDENTIAL"})
    if (contains(n, w)) return true;
  // For other names KEY and PWD count only as an ending after an underscore: API_KEY is held back,
  // but PWD and KEYBOARD pass.
  return ends_with(n, "_KEY") || ends_with(n, "_PWD");
}

// Copies this process's environment without its secret names and without names given in extra, so
// an inherited value cannot compete with its replacement. The extra entries are not filtered: a
// caller can hand over a secret by naming it there.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view kv(*e);
    const std::string_view name = kv.substr(0, kv.find('='));
    if (is_secret_env(name)) continue;
    bool replaced = false;
    for (const auto& [k, v] : extra)
      if (k == name) replaced = true;
    if (!replaced) env.emplace_back(kv);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

// Returns an absolute path on success. A name with a slash is taken as a path and not searched
// for; other names are looked up in PATH, where the first executable regular file wins.
Result<std::string> find_program(std::string_view name) {
  if (name.empty() || name.front() == '-' || contains(name, std::string_view("\0", 1)))
    return Error{EINVAL, "refused program name \"" + std::string(name.substr(0, 64)) + "\""};
  int why = ENOENT;
  if (contains(name, "/")) {
    std::string path(name);
    if (path.front() != '/') {
      char cwd[4096];
      if (!::getcwd(cwd, sizeof cwd)) return sys_error(errno, "cannot find " + path);
      // Made absolute now because the child may change its folder before the program is run:
      // "bin/x" seen from /srv becomes "/srv/bin/x".
      path = std::string(cwd) + "/" + path;
    }
    if (!executable_file(path, why)) return sys_error(why, "cannot run " + path);
    return path;
  }
  const char* p = std::getenv("PATH");
  std::string_view dirs = p ? p : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // Relative entries (and the empty one, the working folder) are skipped:
    // what runs never depends on where the program happens to stand.
    if (!dir.empty() && dir.front() == '/') {
      std::string cand(dir);
      if (cand.back() != '/') cand.push_back('/');
      cand.append(name);
      int w = 0;
      if (executable_file(cand, w)) return cand;
      // A candidate that exists but cannot be run gives a more useful reason than "not found", so
      // it replaces the initial ENOENT. The search still goes on.
      if (w != ENOENT && w != ENOTDIR) why = w;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return sys_error(why, "cannot find the program " + std::string(name.substr(0, 64)));
}

// Keeps a file name from being read as an option: "-rf" becomes "./-rf", which names the same
// file.
std::string path_argument(std::string_view path) {
  if (!path.empty() && path.front() == '-') return "./" + std::string(path);
  return std::string(path);
}

// ---- ChildProcess -----------------------------------------------------------

ChildProcess::ChildProcess(ChildProcess&& o) noexcept { *this = std::move(o); }

// A child still running in the target is detached, not killed. The source's pid and descriptors
// are set to -1, so that its destructor neither closes nor reaps what moved here.
ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    if (running()) detach();
    pid_ = std::exchange(o.pid_, -1);
    group_ = o.group_;
    in_fd_ = std::exchange(o.in_fd_, -1);
    out_fd_ = std::exchange(o.out_fd_, -1);
    err_fd_ = std::exchange(o.err_fd_, -1);
    input_ = std::move(o.input_);
    limit_ = o.limit_;
  }
  return *this;
}

// Dropping the object does not stop the program; callers that want it ended call kill first.
ChildProcess::~ChildProcess() {
  if (running()) detach();
  close_pipes();
}

void ChildProcess::close_pipes() {
  close_fd(in_fd_);
  close_fd(out_fd_);
  close_fd(err_fd_);
}

void ChildProcess::detach() {
  close_pipes();
  if (pid_ > 0) reap_in_background(pid_);
  pid_ = -1;
}

// Signals go out before waitpid because an unreaped child still holds its id, so neither the pid
// nor the group number can have passed to another process. Blocks until the child is collected.
void ChildProcess::kill() {
  if (pid_ <= 0) return;
  if (group_) ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int st = 0;
  while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {}
  close_pipes();
  pid_ = -1;
}

Result<ProcessResult> ChildProcess::wait(std::optional<std::chrono::milliseconds> timeout) {
  if (pid_ <= 0) return Error{ECHILD, "no program to wait for"};
  using Clock = std::chrono::steady_clock;
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  ProcessResult r;
  std::size_t fed = 0;
  // With nothing to send, closing at once gives the child end of input straight away.
  if (in_fd_ >= 0 && input_.empty()) close_fd(in_fd_);
  const int pidfd = pidfd_for(pid_);
  bool exited = false;
  int st = 0;
  auto try_reap = [&] {
    const pid_t w = ::waitpid(pid_, &st, WNOHANG);
    if (w == pid_) exited = true;
    return w;
  };
  // The descriptor set is rebuilt on each pass because pipes close along the way; a slot of -1
  // means that descriptor is not being polled.
  while (!exited) {
    pollfd fds[4];
    nfds_t n = 0;
    int pid_slot = -1, in_slot = -1, out_slot = -1, err_slot = -1;
    if (pidfd >= 0) {
      pid_slot = static_cast<int>(n);
      fds[n++] = {pidfd, POLLIN, 0};
    }
    if (in_fd_ >= 0) {
      in_slot = static_cast<int>(n);
      fds[n++] = {in_fd_, POLLOUT, 0};
    }
    if (out_fd_ >= 0) {
      out_slot = static_cast<int>(n);
      fds[n++] = {out_fd_, POLLIN, 0};
    }
    if (err_fd_ >= 0) {
      err_slot = static_cast<int>(n);
      fds[n++] = {err_fd_, POLLIN, 0};
    }
    // Without a process descriptor the child is looked at every 20 ms.
    long wait_ms = pidfd >= 0 ? -1 : 20;
    if (timeout) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const long l = std::max<long>(0, static_cast<long>(left));
      // With a process descriptor and 50 ms left this waits up to 50 ms; without one it waits 20.
      // With a descriptor and no timeout, -1 stays and poll blocks until something happens.
      wait_ms = wait_ms < 0 ? l : std::min(wait_ms, l);
    }
    const int pr = ::poll(fds, n, static_cast<int>(std::min<long>(wait_ms, 1L << 30)));
    // An interrupted poll is no failure: the checks below still run and the loop polls again.
    if (pr < 0 && errno != EINTR) {
      const int e = errno;
      if (pidfd >= 0) ::close(pidfd);
      kill();
      return sys_error(e, "waiting for a program");
    }
    if (pr > 0) {
      // Testing for any event, not just the requested one, also catches a hang-up or error on the
      // pipe.
      if (in_slot >= 0 && fds[in_slot].revents != 0) {
        const ssize_t w = write_no_sigpipe(in_fd_, input_.data() + fed, input_.size() - fed);
        if (w > 0) fed += static_cast<std::size_t>(w);
        // Closing after the last byte is what tells the child its input has ended. A child that
        // stops reading early only ends the feeding, not the wait.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || fed >= input_.size()) close_fd(in_fd_);
      }
      if (out_slot >= 0 && fds[out_slot].revents != 0 && !drain(out_fd_, r.out, limit_, r.truncated)) close_fd(out_fd_);
      if (err_slot >= 0 && fds[err_slot].revents != 0 && !drain(err_fd_, r.err, limit_, r.truncated)) close_fd(err_fd_);
      if (pid_slot >= 0 && fds[pid_slot].revents != 0) try_reap();
    }
    if (pidfd < 0 && !exited) try_reap();
    // Checked after the reaping attempt, so a child already collected in this pass counts as ended
    // even if the deadline has just passed.
    if (!exited && timeout && Clock::now() >= deadline) {
      // Still running: the whole group goes, while the leader (alive or a
      // zombie not yet reaped) still holds its id.
      if (group_) ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {}
      exited = true;
      r.timed_out = true;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  // What the child wrote before it ended is in the pipes; a grandchild that
  // keeps them open is not waited for.
  if (out_fd_ >= 0) (void)drain(out_fd_, r.out, limit_, r.truncated);
  if (err_fd_ >= 0) (void)drain(err_fd_, r.err, limit_, r.truncated);
  close_pipes();
  fill_status(st, r);
  pid_ = -1;
  return r;
}

// ---- Starting ---------------------------------------------------------------

Result<ChildProcess> start_process(const std::vector<std::string>& argv, const ProcessOptions& o) {
  using In = ProcessOptions::Input;
  using Out = ProcessOptions::Output;
  if (argv.empty()) return Error{EINVAL, "no program to start"};
  // The system takes arguments as C strings, so a NUL byte inside one would silently cut it short.
  for (const auto& a : argv)
    if (contains(a, std::string_view("\0", 1)))
      return Error{EINVAL, "an argument of " + argv[0].substr(0, 64) + " holds a NUL byte"};
  // An "=" in a name would move the boundary: the name "A=B" with value "c" would reach the child
  // as A holding "B=c".
  for (const auto& [k, v] : o.env)
    if (k.empty() || contains(k, "=") || contains(k, std::string_view("\0", 1)) ||
        contains(v, std::string_view("\0", 1)))
      return Error{EINVAL, "refused environment variable for " + argv[0].substr(0, 64)};
  // The search uses this process's PATH, even when o.env sets another one for the child.
  auto path = find_program(argv[0]);
  if (!path) return path.error();

  ChildProcess child;
  child.group_ = o.new_group;
  child.limit_ = o.capture_limit;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in, out, err}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  if ((o.input == In::Text && !make_pipe(in, false)) || (o.out == Out::Capture && !make_pipe(out, true)) ||
      (o.err == Out::Capture && !make_pipe(err, true))) {
    // Saved before close_all, whose calls may change errno. Pipes not yet opened are still -1 and
    // are skipped.
    const int e = errno;
    close_all();
    return sys_error(e, "cannot start " + *path);
  }

  // These actions run in the child in the order added. A stream given no action here is inherited
  // from this process.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (o.input == In::Null) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (o.input == In::Text) posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  if (o.out == Out::Discard) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (o.out == Out::Capture) posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  if (o.err == Out::Discard) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (o.err == Out::Capture) posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // Has to follow the dup2 actions, since it closes the pipe ends they copy from. Only 0, 1 and 2
  // remain open for the program.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Ignored signals and the blocked mask would otherwise pass through exec, so the child starts
  // with default handling and nothing blocked.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (o.new_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes the child the leader of a new group numbered by its own pid, which is why the
    // kills address -pid_.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> env = child_environment(o.env);
  // envp and argp point into the strings of env and args, so those must stay unchanged until
  // posix_spawn returns. Both arrays end with a null pointer.
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  argp.reserve(args.size() + 1);
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path->c_str(), &fa, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The child's ends belong to the child now.
  close_fd(in[0]);
  // While this process held a writing end, its reads from that pipe could never reach end of file.
  close_fd(out[1]);
  close_fd(err[1]);
  // posix_spawn returns the error number itself, so rc is reported and not errno.
  if (rc != 0) {
    close_all();
    return sys_error(rc, "cannot start " + *path);
  }
  child.pid_ = pid;
  child.in_fd_ = in[1];
  child.out_fd_ = out[0];
  child.err_fd_ = err[0];
  if (o.input == In::Text) child.input_ = o.input_text;
  return child;
}

Result<ProcessResult> run_process(const std::vector<std::string>& argv, const ProcessOptions& options,
                                  std::optional<std::chrono::milliseconds> timeout) {
  auto c = start_process(argv, options);
  if (!c) return c.error();
  // Without a timeout this waits as long as the program runs.
  return c->wait(timeout);
}

Result<pid_t> start_detached(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessOptions o = options;
  // detach closes this process's pipe ends, so a capture would have no reader and a text input no
  // writer. Those streams go to /dev/null instead, and input_text is not delivered.
  if (o.out == ProcessOptions::Output::Capture) o.out = ProcessOptions::Output::Discard;
  if (o.err == ProcessOptions::Output::Capture) o.err = ProcessOptions::Output::Discard;
  if (o.input == ProcessOptions::Input::Text) o.input = ProcessOptions::Input::Null;
  auto c = start_process(argv, o);
  if (!c) return c.error();
  // Read before detach, which resets the object's pid to -1.
  const pid_t pid = c->pid();
  c->detach();
  return pid;
}

}  // namespace vt

// Starting other programs, never through a shell.
//
// A program is started from an argument vector: argv[0] names the program,
// the rest are its arguments, passed as they are (no word splitting, no
// quoting, no variables, nothing is special).  The program is found like
// this:
//   * a name with a "/" is a path (a relative one is taken from the working
//     folder and made absolute);
//   * a bare name is looked up by us in the folders of PATH (absolute folders
//     only; "/usr/local/bin:/usr/bin:/bin" when PATH is unset), and the child
//     is started with the absolute path found;
//   * an empty name, or one that begins with "-", is refused (EINVAL): it is
//     never handed on where it could be taken for an option.
// Arguments that name files and come from outside (a document to open, a
// listing to print) go through path_argument() so that "-x" cannot become
// an option of the program either.
//
// What the child gets:
//   * the environment of this process without its secrets (is_secret_env
//     below: VELTRANA_DB_PASSWORD and every other secret setting, plus the
//     passwords, keys and tokens of other software), with the options' own
//     variables added;
//   * standard input from /dev/null, unless the options hand it this
//     process's own or a text to read;
//   * standard output and error shared with this process, captured, or sent
//     to /dev/null;
//   * no other open descriptor (every descriptor from 3 up is closed in the
//     child, whatever its close-on-exec flag);
//   * the default disposition of every signal and an empty signal mask;
//   * optionally a process group of its own, which a timeout then kills as a
//     whole (grandchildren included).
//
// Nothing here throws or shows anything; failures come back as statuses
// whose Error carries an errno value and a message for the log.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vt/status.h"

namespace vt {

// Whether an environment variable (by name) holds a secret that children
// never see: a VELTRANA_ variable whose setting is secret (a word of the name
// holds PASSWORD, PASSWD, PWD, SECRET, KEY, PIN, TOKEN or CREDENTIAL; see
// Settings::is_secret_key), or any variable whose name holds PASSWORD,
// PASSWD, SECRET, TOKEN or CREDENTIAL, ends in _KEY or _PWD, or is PGPASSFILE.
// VELTRANA_SETTINGS (a file name) is not a secret.
bool is_secret_env(std::string_view name);

// This process's environment without the secret variables, as NAME=value
// texts, with `extra` added (a NAME in `extra` replaces the inherited one).
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra = {});

// The absolute path of the program that argv[0] = `name` starts (see above).
// ENOENT when no such executable file exists, EINVAL for a refused name.
[[nodiscard]] Result<std::string> find_program(std::string_view name);

// A file name made safe as an argument: a name that begins with "-" gets
// "./" in front; anything else is returned unchanged.
std::string path_argument(std::string_view path);

struct ProcessOptions {
  enum class Input { Null, Inherit, Text };
  enum class Output { Inherit, Capture, Discard };

  Input input = Input::Null;
  std::string input_text;  // for Input::Text: written to the child's standard input, then closed
  Output out = Output::Inherit;
  Output err = Output::Inherit;
  // Captured output kept per stream; beyond it the rest is read and dropped
  // (ProcessResult::truncated says so).
  std::size_t capture_limit = std::size_t{16} << 20;
  // The child leads a process group of its own.  A timeout kills the group.
  bool new_group = false;
  // Working folder of the child ("" keeps this process's).
  std::string cwd;
  // Variables set for the child (after the secrets were removed).
  std::vector<std::pair<std::string, std::string>> env;
};

struct ProcessResult {
  int exit_code = -1;      // the exit status when the child exited
  int signal = 0;          // the signal that ended it, 0 when it exited
  bool timed_out = false;  // killed because the wait ran out of time
  std::string out, err;    // captured output
  bool truncated = false;  // captured output went beyond capture_limit
  // The exit status, or 128 + the signal number.
  int status() const { return signal != 0 ? 128 + signal : exit_code; }
  bool success() const { return signal == 0 && exit_code == 0 && !timed_out; }
};

// A started child.  Move-only.  A child that is neither waited for nor
// detached is detached by the destructor (it keeps running and is reaped in
// the background).
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&& o) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // Feeds the input text, collects captured output and waits until the child
  // ends.  With a timeout, a child still running when it passes is killed
  // (SIGKILL to its process group when it has one of its own, to the child
  // otherwise) and the result says timed_out.  An error only when waiting
  // itself fails or nothing was started.
  [[nodiscard]] Result<ProcessResult> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Kills the child now (its group when it has one) and reaps it.
  void kill();

  // Leaves the child running; it is reaped in the background when it ends.
  void detach();

 private:
  friend Result<ChildProcess> start_process(const std::vector<std::string>& argv, const ProcessOptions& options);
  void close_pipes();

  pid_t pid_ = -1;
  bool group_ = false;
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string input_;
  std::size_t limit_ = 0;
};

// Starts argv[0] with the arguments argv[1..] as described above.
[[nodiscard]] Result<ChildProcess> start_process(const std::vector<std::string>& argv,
                                                 const ProcessOptions& options = {});

// Starts the program and waits for it (the timeout as in ChildProcess::wait).
[[nodiscard]] Result<ProcessResult> run_process(const std::vector<std::string>& argv,
                                                const ProcessOptions& options = {},
                                                std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Starts a program that is left running (a viewer, the desktop's opener):
// nothing is captured, it is reaped in the background.  Its process id.
[[nodiscard]] Result<pid_t> start_detached(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace vt

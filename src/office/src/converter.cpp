/*
 * Converts documents by running an external office program without a window, and prints files
 * through a print command. A conversion gives the program a profile folder shared by the whole
 * process and a fresh output folder of its own, waits for it to end, looks for the file it
 * produced and moves that to the target. The output folder goes away on every return, so the
 * result has to be moved out before that. Both entry points report failures as kErrConverter,
 * except a missing input, which is kErrNoFile.
 */
#include "vt/office/converter.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "common.h"
#include "vt/log.h"
#include "vt/office/errors.h"
#include "vt/process.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

namespace vt::office {

namespace {

// A path as a file URL (every byte outside the unreserved set escaped).
std::string file_url(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  // The unsigned type keeps c >> 4 a valid index for bytes from 0x80 up. A blank (0x20) becomes
  // "%20", and an "ó" in UTF-8 becomes "%C3%B3".
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += char(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

// mkdtemp replaces the six X's in place with a unique ending and creates the folder for this user
// alone, so tmpl holds the real path afterwards.
Result<std::string> private_folder(const std::string& prefix) {
  auto dir = private_temp_dir();
  if (!dir) return Error{kErrConverter, dir.error().message};
  std::string tmpl = *dir + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(tmpl.data())) return Error{kErrConverter, "no private folder: " + std::string(std::strerror(errno))};
  return tmpl;
}

void remove_tree(const std::string& dir) {
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      const std::string p = dir + "/" + n;
      struct stat st {};
      // lstat looks at the entry itself, so a symbolic link to a folder is unlinked and what it
      // points to stays untouched.
      if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) remove_tree(p);
      else ::unlink(p.c_str());
    }
    ::closedir(d);
  }
  ::rmdir(dir.c_str());
}

// The profile this process gives the converter, made once.
Result<std::string> profile() {
  // Set only once the folder exists, so a failed attempt is tried again at the next call and later
  // conversions reuse the same profile.
  static std::string made;
  if (!made.empty()) return made;
  auto p = private_folder("lo-profile-");
  if (!p) return p.error();
  made = *p;
  return made;
}

}  // namespace

Outcome convert_document(const std::string& input_name, const std::string& filter, const std::string& target) {
  const std::string input = detail::absolute(input_name);
  if (!detail::file_exists(input)) return Error{kErrNoFile, "File does not exist: " + input};
  auto prof = profile();
  if (!prof) return prof.error();
  auto out = private_folder("convert-");
  if (!out) return out.error();
  // Declared right after the folder is made, so that each return below, failed or not, removes it
  // with whatever the converter left there.
  struct Cleanup {
    std::string dir;
    ~Cleanup() { remove_tree(dir); }
  } cleanup{*out};
  const std::string program = settings().get_or("office.soffice", "soffice");
  const long long secs = std::max(1LL, settings().get_int("office.timeout", 120));
  ProcessOptions opt;
  opt.new_group = true;
  opt.out = ProcessOptions::Output::Capture;
  opt.err = ProcessOptions::Output::Capture;
  opt.cwd = *out;
  // Its own home too: nothing of the user's configuration is read or written.
  opt.env = {{"HOME", *prof}};
  const std::vector<std::string> argv = {program,        "-env:UserInstallation=" + file_url(*prof),
                                         "--headless",   "--norestore",
                                         "--nologo",     "--nolockcheck",
                                         "--convert-to", filter,
                                         "--outdir",     *out,
                                         input};
  auto r = run_process(argv, opt, std::chrono::seconds(secs));
  if (!r) return Error{kErrConverter, "The converter " + program + " could not be started: " + r.error().message};
  if (r->timed_out)
    return Error{kErrConverter, "The converter did not finish " + input + " within " + std::to_string(secs) + " s"};
  // The one new, non-empty file of the private folder.
  std::string made;
  // The converter picks the output name itself, so the result is found by listing the folder,
  // which was empty before the run.
  if (DIR* d = ::opendir(out->c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      struct stat st {};
      const std::string p = *out + "/" + n;
      if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) made = p;
    }
    ::closedir(d);
  }
  // Both a file and a successful exit are required: a zero exit without output is a failure, and
  // so is output from a run that ended badly.
  if (made.empty() || !r->success()) {
    std::string why = r->err.empty() ? r->out : r->err;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    log::error("converter: " + input + " -> " + filter + ": exit " + std::to_string(r->status()) + ": " + why);
    return Error{kErrConverter, "The document " + input + " could not be converted (" + filter + ")"};
  }
  if (std::rename(made.c_str(), target.c_str()) != 0) {
    // Another file system: copy, then rename beside the target.
    const std::string tmp = target + ".vtpart";
    // Any failed rename leads here. The copy is written beside the target so that the second
    // rename stays within one file system, and an existing target keeps its old contents until
    // that rename succeeds.
    std::FILE* in = std::fopen(made.c_str(), "rb");
    std::FILE* o = in ? std::fopen(tmp.c_str(), "wb") : nullptr;
    bool ok = in && o;
    char buf[1 << 16];
    while (ok) {
      const std::size_t n = std::fread(buf, 1, sizeof buf, in);
      if (n == 0) break;
      ok = std::fwrite(buf, 1, n, o) == n;
    }
    if (in) std::fclose(in);
    // Buffered bytes may reach the disk only at fclose, so its failure counts as a failed write.
    if (o && std::fclose(o) != 0) ok = false;
    if (!ok || std::rename(tmp.c_str(), target.c_str()) != 0) {
      ::unlink(tmp.c_str());
      return Error{kErrConverter, "The converted document could not be written to " + target};
    }
  }
  return {};
}

Outcome print_file(const std::string& file, const std::string& printer) {
  const std::string program = settings().get_or("export.print_command", "lp");
  std::vector<std::string> argv = {program};
  // Without a printer name no "-d" is passed, which leaves the choice of printer to the command.
  if (!printer.empty()) {
    argv.push_back("-d");
    argv.push_back(printer);
  }
  // Ends the options, so that what follows is taken as a file name whatever it starts with.
  argv.push_back("--");
  argv.push_back(detail::absolute(file));
  ProcessOptions opt;
  opt.out = ProcessOptions::Output::Capture;
  opt.err = ProcessOptions::Output::Capture;
  auto r = run_process(argv, opt, std::chrono::seconds(60));
  if (!r) return Error{kErrConverter, "The print command " + program + " could not be started: " + r.error().message};
  if (!r->success()) {
    log::error("print: " + program + ": " + r->err);
    return Error{kErrConverter, "The document " + file + " could not be printed: " + r->err};
  }
  return {};
}

}  // namespace vt::office

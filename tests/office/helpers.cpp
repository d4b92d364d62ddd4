/*
 * Prepares each Office test's surroundings and turns the files it produced back into plain values
 * to compare. The readers start a Python script through run() and hand its output to key_values();
 * a script that fails gives an empty map, with its output in *err. SetUp installs the context,
 * folder, viewer script and scripted interface in that order, and TearDown takes them down
 * backwards. The current folder belongs to the whole process, so two fixtures cannot be live at
 * once.
 */
#include "helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

namespace ot {

namespace {

int counter = 0;

// Splits at the first '=', so a value may hold more of them; a line without one is skipped and a
// repeated key keeps its last value. In the value \n becomes a line break and a backslash before
// another character gives that character; a lone one at the end stays.
std::map<std::string, std::string> key_values(const std::string& text) {
  std::map<std::string, std::string> m;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string v;
    for (std::size_t i = eq + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        v += line[i + 1] == 'n' ? '\n' : line[i + 1];
        ++i;
      } else {
        v += line[i];
      }
    }
    m[line.substr(0, eq)] = v;
  }
  return m;
}

}  // namespace

// Reads to the end before pclose, so a long output cannot block the command on a full pipe. Gives
// -1 when the pipe cannot be opened (*out is then untouched) or the command did not exit normally.
int run(const std::string& cmd, std::string* out) {
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
  int rc = ::pclose(p);
  if (out) *out = s;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string utf8(const std::string& latin1) { return vt::latin1_to_utf8(latin1); }
std::string workbook_scripts() { return VT_WORKBOOK_TEST_DIR; }
std::string office_scripts() { return VT_OFFICE_TEST_DIR; }

std::map<std::string, std::string> openpyxl(const std::string& path, std::string* err) {
  std::string out;
  if (run("/usr/bin/python3 " + workbook_scripts() + "/openpyxl_dump.py '" + path + "' 2>&1", &out) != 0) {
    if (err) *err = out;
    return {};
  }
  return key_values(out);
}

std::map<std::string, std::string> xlrd(const std::string& path, std::string* err) {
  std::string out;
  if (run("/usr/bin/python3 " + office_scripts() + "/xlrd_dump.py '" + path + "' 2>&1", &out) != 0) {
    if (err) *err = out;
    return {};
  }
  return key_values(out);
}

void OfficeTest::SetUp() {
  ctx_ = std::make_unique<vt::ContextScope>();
  // Process id plus counter keep apart the folders of parallel processes and of successive tests
  // in one process.
  dir_ = vt::private_temp_dir().value() + "/office-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  std::filesystem::create_directories(dir_);
  old_cwd_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir_);
  viewer_log_ = dir_ + "/viewer.log";
  const std::string script = dir_ + "/viewer.sh";
  {
    // One line per start, which viewer_calls counts. The inner block closes the stream, so the
    // script is complete before anything runs it.
    std::ofstream s(script);
    s << "#!/bin/sh\necho \"$1\" >> '" << viewer_log_ << "'\n";
  }
  ::chmod(script.c_str(), 0700);
  vt::Settings st;
  st.use_environment(false);
  st.set("export.viewer", script);
  vt::set_settings(st);
  auto ui = std::make_unique<vt::ui::ScriptedUi>();
  // Borrowed pointer, taken before the ownership moves on; not to be used once scope_ is reset.
  ui_ = ui.get();
  scope_ = std::make_unique<vt::ui::UiScope>(std::move(ui));
}

void OfficeTest::TearDown() {
  // Tables are closed while the context is still there; the context, made first, goes last.
  vt::lt::session().close_all();
  scope_.reset();
  std::filesystem::current_path(old_cwd_);
  ctx_.reset();
}

std::vector<std::string> OfficeTest::viewer_calls(std::size_t expected) const {
  std::vector<std::string> r;
  // Up to 250 looks 20 ms apart, about 5 seconds; then whatever was logged is returned, be it
  // fewer than expected.
  for (int i = 0; i < 250; ++i) {
    r.clear();
    std::istringstream in(slurp(viewer_log_));
    std::string line;
    while (std::getline(in, line)) r.push_back(line);
    if (r.size() >= expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return r;
}

std::vector<std::string> OfficeTest::boxes() const {
  std::vector<std::string> r;
  for (const auto& b : ui_->boxes) r.push_back(b.text);
  return r;
}

}  // namespace ot

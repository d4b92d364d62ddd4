/*
 * Runs outside programs on exported workbooks and turns their tab-separated reports into
 * structures that tests can query, and prepares the surroundings of each export test. The readers
 * start a Python script, keep its output beside the workbook and sort its lines by their first
 * word; a failed run comes back as an error text, not as an exception. The fixture gives a test
 * its own folder, settings, scripted user interface and a viewer script that logs its calls. SetUp
 * has to run before viewer_calls and messages, which read that log and that interface.
 */
#include "helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

namespace xt {
namespace {

// Empty fields are kept, so "a", two tabs and "b" give three parts. An empty line gives one empty
// part, so the result has at least one element and f[0] can be read without a check.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(cur);
  return out;
}

// Together with the process id this keeps folders apart: the number separates tests within one
// process, the id separates processes running at once.
int counter = 0;

}  // namespace

std::string utf8(const std::string& latin1) { return vt::latin1_to_utf8(latin1); }

// Binary mode keeps CR LF as written, which the format tests compare. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool have_openpyxl() {
  return ::access("/usr/bin/python3", X_OK) == 0 &&
         std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") == 0;
}

bool have_soffice() {
  return ::access("/usr/bin/soffice", X_OK) == 0 && std::system("/usr/bin/python3 -c 'import uno' 2>/dev/null") == 0;
}

// A missing cell, a missing attribute and an empty value all give "", so a test that expects ""
// cannot tell them apart.
std::string Dump::at(const std::string& cell, const std::string& attr) const {
  auto it = cells.find(cell);
  if (it == cells.end()) return "";
  auto a = it->second.find(attr);
  return a == it->second.end() ? "" : a->second;
}

Dump read_xlsx(const std::string& path) {
  Dump d;
  const std::string out = path + ".dump";
  const std::string err = path + ".err";
  const std::string cmd =
      "/usr/bin/python3 " VT_EXPORT_TEST_DIR "/xlsx_dump.py '" + path + "' '" + out + "' 2>'" + err + "'";
  if (std::system(cmd.c_str()) != 0) {
    d.error = "openpyxl could not read " + path + ": " + slurp(err);
    return d;
  }
  std::istringstream in(slurp(out));
  std::string line;
  while (std::getline(in, line)) {
    auto f = split(line, '\t');
    if (f.empty()) continue;
    if (f[0] == "sheet" && f.size() >= 4) {
      d.sheets.push_back(f[2]);
      if (f[3] == "1") d.active = f[2];
    } else if (f[0] == "cell" && f.size() >= 2) {
      auto& m = d.cells[f[1]];
      for (std::size_t i = 2; i < f.size(); ++i) {
        // Only the first = divides name from value, so a value may itself start with one:
        // "x==A1*2" stores "=A1*2" under x.
        const auto eq = f[i].find('=');
        if (eq != std::string::npos) m[f[i].substr(0, eq)] = f[i].substr(eq + 1);
      }
    } else if (f[0] == "freeze" && f.size() >= 3) {
      d.freeze[f[1]] = f[2];
    } else if (f[0] == "filter" && f.size() >= 3) {
      d.filter[f[1]] = f[2];
    } else if (f[0] == "name" && f.size() >= 4) {
      d.names[f[1] + "/" + f[2]] = f[3];
    } else if (f[0] == "hidden" && f.size() >= 3) {
      d.hidden.push_back(f[1] + "!" + f[2]);
    } else if (f[0] == "outline" && f.size() >= 4) {
      d.outline[f[1] + "!" + f[2]] = f[3];
    } else if (f[0] == "pivot" && f.size() >= 2) {
      // Pivots go in a list, not in a map by sheet, so that two on the same sheet both survive.
      std::map<std::string, std::string> m{{"sheet", f[1]}};
      for (std::size_t i = 2; i < f.size(); ++i) {
        const auto eq = f[i].find('=');
        if (eq != std::string::npos) m[f[i].substr(0, eq)] = f[i].substr(eq + 1);
      }
      d.pivots.push_back(m);
    }
  }
  return d;
}

LoTotals libreoffice_totals(const std::string& path) {
  LoTotals t;
  const std::string profile = path + ".lo";
  const std::string out = path + ".lo.txt";
  // Both output streams go to one file, so after a failure t.error also holds what the script
  // wrote to its error stream.
  const std::string cmd =
      "/usr/bin/python3 " VT_EXPORT_TEST_DIR "/lo_totals.py '" + path + "' '" + profile + "' >'" + out + "' 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    t.error = slurp(out);
    return t;
  }
  t.raw = slurp(out);
  std::istringstream in(t.raw);
  std::string line;
  while (std::getline(in, line)) {
    auto f = split(line, '\t');
    if (f[0] == "grand" && f.size() >= 2) {
      auto& v = t.grand[f[1]];
      // The numbers after the label keep their order: "3" and "4.5" give {3, 4.5}. std::stod
      // throws on a field that does not start with a number.
      for (std::size_t i = 2; i < f.size(); ++i) v.push_back(std::stod(f[i]));
    } else if (f[0] == "formula" && f.size() >= 3) {
      t.formulas[f[1]] = f[2];
    }
  }
  return t;
}

void ExportTest::SetUp() {
  dir_ = vt::private_temp_dir().value() + "/export-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  std::filesystem::create_directories(dir_);
  viewer_log_ = dir_ + "/viewer.log";
  const std::string script = dir_ + "/viewer.sh";
  {
    std::ofstream s(script);
    // The script appends, so the log gains one line per call, holding the path it was given.
    s << "#!/bin/sh\necho \"$1\" >> '" << viewer_log_ << "'\n";
  }
  ::chmod(script.c_str(), 0700);
  vt::Settings st;
  st.use_environment(false);
  st.set("export.folder", dir_);
  st.set("export.viewer", script);
  vt::set_settings(st);
  auto ui = std::make_unique<vt::ui::ScriptedUi>();
  // UiScope takes ownership, so ui_ is only a borrowed pointer, valid until TearDown resets
  // scope_.
  ui_ = ui.get();
  scope_ = std::make_unique<vt::ui::UiScope>(std::move(ui));
  (void)vt::xp::xuse();
}

void ExportTest::TearDown() {
  (void)vt::xp::xuse();
  vt::lt::session().close_all();
  scope_.reset();
}

std::vector<std::string> ExportTest::viewer_calls(std::size_t expected) const {
  std::vector<std::string> r;
  // The viewer may still be running when the export returns, so the log is read again from the
  // start up to 250 times, 20 ms apart, about 5 seconds. After that the lines found so far are
  // returned, perhaps fewer than expected. With expected 0 the first reading is returned at once.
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

std::vector<std::string> ExportTest::messages() const {
  std::vector<std::string> r;
  for (const auto& e : ui_->of("message")) r.push_back(e.text);
  return r;
}

}  // namespace xt

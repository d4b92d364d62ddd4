#include "helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "vt/tempdir.h"

namespace wbtest {

std::string temp_path(const std::string& name) {
  static std::atomic<int> n{0};
  auto dir = vt::private_temp_dir();
  return dir.value() + "/" + std::to_string(++n) + "-" + name;
}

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

std::string script_dir() { return WBTEST_SCRIPT_DIR; }

const char* python() { return "/usr/bin/python3"; }

std::map<std::string, std::string> openpyxl_dump(const std::string& path, std::string* err) {
  std::string out;
  int rc = run(std::string(python()) + " " + script_dir() + "/openpyxl_dump.py '" + path + "' 2>&1", &out);
  std::map<std::string, std::string> m;
  if (rc != 0) {
    if (err) *err = out;
    return m;
  }
  std::istringstream in(out);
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

bool have_soffice() { return ::access("/usr/bin/soffice", X_OK) == 0; }

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::vector<std::string>> soffice_csv(const std::string& path, std::string* err) {
  std::string outdir = temp_path("csv");
  ::mkdir(outdir.c_str(), 0700);
  std::string profile = temp_path("lo-profile");
  std::string cmd = "HOME=" + outdir + " soffice -env:UserInstallation=file://" + profile +
                    " --headless --norestore --convert-to 'csv:Text - txt - csv "
                    "(StarCalc):44,34,76,1,,0,false,true,true,false,false' --outdir '" +
                    outdir + "' '" + path + "' 2>&1";
  std::string log;
  run(cmd, &log);
  std::string base = path.substr(path.rfind('/') + 1);
  base = base.substr(0, base.rfind('.')) + ".csv";
  std::ifstream f(outdir + "/" + base);
  std::vector<std::vector<std::string>> rows;
  if (!f) {
    if (err) *err = log;
    return rows;
  }
  std::string line;
  while (std::getline(f, line)) {
    std::vector<std::string> cells;
    std::string cur;
    bool q = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (q) {
        if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
          cur += '"';
          ++i;
        } else if (c == '"') q = false;
        else cur += c;
      } else if (c == '"') {
        q = true;
      } else if (c == ',') {
        cells.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    cells.push_back(cur);
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace wbtest

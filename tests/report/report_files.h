// Helpers of the report tests: scratch folders, running poppler's tools and
// reading what they print, greyscale pages rendered by pdftoppm.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace vt::reporttest {

// Named by process and test, so tests running side by side do not share it. It is emptied at each
// call: a second call in one test wipes the files of the first. Outside a running test the name
// ends in x.
inline std::string scratch_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto d = std::filesystem::temp_directory_path() /
           ("vt-report-" + std::to_string(::getpid()) + "-" + (info ? info->name() : std::string("x")));
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d.string();
}

// The environment variable wins when it is set and not empty; otherwise the build's macro of the
// same name is used.
inline std::string screenshot_path(const std::string& leaf) {
  const char* dir = std::getenv("VT_SCREENSHOT_DIR");
  std::filesystem::path p = dir && *dir ? dir : VT_SCREENSHOT_DIR;
  std::filesystem::create_directories(p);
  return (p / leaf).string();
}

// A file that cannot be opened reads as an empty string, with no error.
inline std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void spit(const std::string& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Standard output of a command (its arguments quoted by the caller); the
// exit status in *status.
inline std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  // Error messages go into the same text, so a tool's complaint turns up in what the caller
  // prints.
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  // *status is left as it was in this case.
  if (!p) return out;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int st = ::pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// Keeps blanks literal for the shell; the path itself must not hold a single quote.
inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The page count pdfinfo reads, -1 when it cannot read the file.
inline int pdf_pages(const std::string& pdf) {
  const std::string info = run("pdfinfo " + quoted(pdf));
  static const std::regex re(R"(Pages:\s+([0-9]+))");
  std::smatch m;
  return std::regex_search(info, m, re) ? std::stoi(m[1]) : -1;
}

// One word of pdftotext -bbox.
struct Word {
  // Points from the page's top left corner, y growing downwards.
  double xmin, ymin, xmax, ymax;
  std::string text;
};

inline std::vector<Word> words(const std::string& pdf, int page = 1) {
  const std::string html =
      run("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + quoted(pdf) + " -");
  std::vector<Word> out;
  static const std::regex re(
      R"rx(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)rx");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it) {
    // The text stays as the HTML has it; entities are not decoded.
    out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
  }
  return out;
}

inline std::optional<Word> word(const std::vector<Word>& ws, const std::string& text) {
  for (const auto& w : ws)
    if (w.text == text) return w;
  return std::nullopt;
}

// A page rendered to grey levels by pdftoppm.
struct Grey {
  int width = 0, height = 0;
  std::vector<unsigned char> px;
  // Outside the page counts as white paper, so a test may sample past an edge.
  int at(int x, int y) const { return x < 0 || y < 0 || x >= width || y >= height ? 255 : px[y * width + x]; }
};

// If pdftoppm writes no file, the data read are empty, the first token is not P5 and the caller
// gets no picture.
inline std::optional<Grey> render_grey(const std::string& pdf, int dpi, int page = 1) {
  const std::string base = pdf + ".grey";
  run("pdftoppm -gray -singlefile -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
      std::to_string(page) + " " + quoted(pdf) + " " + quoted(base));
  const std::string data = slurp(base + ".pgm");
  // P5 <w> <h> 255\n<bytes>
  std::size_t pos = 0;
  auto token = [&]() {
    while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    std::size_t b = pos;
    while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    return data.substr(b, pos - b);
  };
  if (token() != "P5") return std::nullopt;
  Grey g;
  g.width = std::stoi(token());
  g.height = std::stoi(token());
  token();
  // Exactly one blank parts the header from the pixels; skipping more would eat pixels whose value
  // happens to be a blank's code.
  ++pos;
  // Guarantees the width * height bytes that at() relies on.
  if (data.size() < pos + static_cast<std::size_t>(g.width) * g.height) return std::nullopt;
  g.px.assign(data.begin() + static_cast<std::ptrdiff_t>(pos), data.end());
  return g;
}

}  // namespace vt::reporttest

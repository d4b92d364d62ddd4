// One QApplication for the whole test program (offscreen platform unless
// the environment names another), and where the window grabs go.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "vt/qtui/qtui.h"

namespace vt::qtcomponents::test {

inline QApplication& qt_app() {
  static int argc = 1;
  static char name[] = "test_qtcomponents";
  static char* argv[] = {name, nullptr};
  static bool fonts = vt::qtui::load_font_aliases();
  (void)fonts;
  // Kept for the whole process: destroying it among the exit-time
  // destructors crashes inside Qt.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

inline std::string shot_path(const std::string& name) {
  const char* dir = std::getenv("VT_SCREENSHOT_DIR");
  std::filesystem::path p = dir && *dir ? dir : VT_SCREENSHOT_DIR;
  std::filesystem::create_directories(p);
  return (p / name).string();
}

}  // namespace vt::qtcomponents::test

// Shared set-up of the Office tests: a folder of their own as the current
// folder, the viewer pointed at a recording script, the scripted user
// interface, a fresh run-time context, and the independent readers.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vt/context.h"
#include "vt/ui.h"

namespace ot {

// What openpyxl reads ("Sheet!A1" -> "s:text", "n:1.5", "d:2024-01-31T00:00:00",
// "b:1"; ".font", ".numfmt"...: see tests/workbook/openpyxl_dump.py).
std::map<std::string, std::string> openpyxl(const std::string& path, std::string* err = nullptr);
// The cells of the first sheet of an .xls as xlrd reads them ("A1" -> "s:..", "n:..").
std::map<std::string, std::string> xlrd(const std::string& path, std::string* err = nullptr);
// Runs a command (through the shell: test commands only); its output in *out.
int run(const std::string& cmd, std::string* out = nullptr);
std::string slurp(const std::string& path);
std::string utf8(const std::string& latin1);
std::string workbook_scripts();  // tests/workbook
std::string office_scripts();    // tests/office

class OfficeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The files the recording viewer was started with (waiting a little for
  // `expected` of them: it runs on its own).
  std::vector<std::string> viewer_calls(std::size_t expected) const;
  // The texts of the message boxes shown, in order.
  std::vector<std::string> boxes() const;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  std::string old_cwd_;
  std::string viewer_log_;
  vt::ui::ScriptedUi* ui_ = nullptr;
  std::unique_ptr<vt::ui::UiScope> scope_;
  std::unique_ptr<vt::ContextScope> ctx_;
};

}  // namespace ot

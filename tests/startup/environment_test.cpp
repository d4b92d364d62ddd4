/*
 * Checks what a program sets up as it starts: the main font and anchor points for the screen, the
 * date and number conventions, and the variables restored from a saved file. The functions under
 * test leave their results in the context that vt::rt() returns, and the conventions also depend
 * on the settings installed with vt::set_settings(). The tests therefore work in a ContextScope
 * and put default settings back when they have changed them. The font has to be chosen before the
 * anchor points and character metrics, which are measured from it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "vt/context.h"
#include "vt/settings.h"
#include "vt/startup/environment.h"
#include "vt/startup/savedvars.h"
#include "vt/tempdir.h"
#include "vt/ui.h"

using vt::Value;

namespace {

// Gives each test its own context, a scripted interface and empty settings. The members are
// destroyed in reverse order, so the interface scope ends before the context that was there when
// it was made.
class Environment : public ::testing::Test {
 protected:
  Environment() {
    auto s = std::make_unique<vt::ui::ScriptedUi>();
    ui = s.get();
    scope = std::make_unique<vt::ui::UiScope>(std::move(s));
    vt::Settings none;
    // Variables set on the machine that runs the tests must not change the expected values.
    none.use_environment(false);
    vt::set_settings(none);
  }
  ~Environment() override { vt::set_settings(vt::Settings()); }
  vt::ContextScope ctx;
  vt::ui::ScriptedUi* ui = nullptr;
  std::unique_ptr<vt::ui::UiScope> scope;
};

}  // namespace

// Both limits are strict: 1000 still gives size 11 and 1001 gives 13; 700 gives 8 and 701 gives
// 11. The factor changes only at the lower limit, and a width of 0 falls in the smallest class.
TEST_F(Environment, FontSizeByScreenWidth) {
  struct Case {
    int width;
    double size, factor;
  } cases[] = {{1001, 13, 1.8}, {1000, 11, 1.8}, {1024, 13, 1.8}, {701, 11, 1.8}, {700, 8, 2}, {640, 8, 2}, {0, 8, 2}};
  for (const auto& c : cases) {
    const auto f = vt::font_for_screen_width(c.width);
    EXPECT_EQ(f.size, c.size) << c.width;
    EXPECT_EQ(f.border_factor, c.factor) << c.width;
    ui->screen_w = c.width;
    vt::choose_main_font();
    EXPECT_EQ(vt::rt().qo_sfont, c.size);
    EXPECT_EQ(vt::rt().qos_blen, c.factor);
  }
}

TEST_F(Environment, ConventionsOfGeneratedPrograms) {
  auto& s = vt::rt().set;
  // These four start with values other than the expected ones, so the checks below pass only if
  // the call really writes them.
  s.point = ',';
  s.separator = '.';
  s.century = 20;
  s.rollover = 0;
  vt::apply_environment_conventions();
  EXPECT_FALSE(s.safety);
  EXPECT_FALSE(s.bell);
  EXPECT_EQ(s.reprocess, 1);
  EXPECT_EQ(s.order(), vt::DateOrder::DMY);
  EXPECT_EQ(s.effective_mark(), '/');
  EXPECT_TRUE(s.confirm);
  EXPECT_EQ(s.century, 19);
  EXPECT_EQ(s.rollover, 40);
  EXPECT_EQ(s.hours, 24);
  EXPECT_EQ(s.point, '.');
  EXPECT_EQ(s.separator, ',');
}

TEST_F(Environment, QoDssetTakesThisInstallationsConventions) {
  vt::Settings st;
  st.use_environment(false);
  st.set("env.date", "german");
  st.set("env.hours", "12");
  st.set("env.century", "on");
  st.set("env.point", ",");
  st.set("env.separator", ".");
  vt::set_settings(st);
  vt::apply_environment_conventions();
  // A reference, not a copy: the checks after the second call read the new state through it.
  const auto& s = vt::rt().set;
  EXPECT_EQ(s.date_format, vt::DateFormat::German);
  EXPECT_EQ(s.hours, 12);
  EXPECT_TRUE(s.century_on);
  EXPECT_EQ(s.point, ',');
  EXPECT_EQ(s.separator, '.');

  // Invalid values leave the conventions as they are.
  st.set("env.date", "martian");
  st.set("env.hours", "13");
  st.set("env.point", "::");
  vt::set_settings(st);
  vt::apply_environment_conventions();
  // The first call's values do not linger. A refused setting falls back to the built-in
  // convention, so the date is Dmy and not German, and the hours are 24 and not 12.
  EXPECT_EQ(s.date_format, vt::DateFormat::Dmy);
  EXPECT_EQ(s.hours, 24);
  EXPECT_EQ(s.point, '.');
}

TEST_F(Environment, AnchorsAndMetricsFollowTheMainFont) {
  ui->screen_w = 1024;
  ui->screen_h = 768;
  vt::choose_main_font();
  vt::compute_anchor_points();
  vt::compute_character_metrics();
  // 13 is the size chosen for a screen 1024 wide.
  const auto m = ui->font_metrics(vt::rt().qo_font, 13, false);
  EXPECT_EQ(vt::rt().qosx, m.avg_width);
  EXPECT_EQ(vt::rt().qosy, m.height);
  // Only whole character cells count. With an average width of 8, for example, 1024 gives 128
  // columns and the anchor is 128 / 2 - 15 = 49.
  const double cols = std::floor(1024 / m.avg_width), rows = std::floor(768 / m.height);
  EXPECT_EQ(vt::rt().qo_ccoorx, cols / 2 - 15);
  EXPECT_EQ(vt::rt().qo_ccoory, rows / 2 - 3);
  EXPECT_EQ(vt::rt().qo_ecoorx, vt::rt().qo_ccoorx);
  EXPECT_EQ(vt::rt().qo_rcoory, vt::rt().qo_ccoory);
  // A smaller font gives more columns and rows.
  vt::rt().qo_sfont = 8;
  // The size was changed by hand and the metrics were not computed again, so this call has to
  // measure the font itself.
  vt::compute_anchor_points();
  EXPECT_GT(vt::rt().qo_ccoorx, cols / 2 - 15);
}

TEST(SavedVariables, ParsesEachKindOfValue) {
  const auto sv = vt::parse_saved_variables(
      "* saved at installation\r\n"
      "qo_ccoorx = 40\n"
      "  QO_CCOORY=-2.5  \n"
      "\n"
      "qo_font = \"Arial \\\"Narrow\\\"\"\n"
      "qo_msgl = 'por'\n"
      "qoexitint = .T.\n"
      "flag2 = .n.\n"
      "fecha_ini = {^2000-03-01}\n"
      "vacia = {}\n"
      "# another comment\n"
      "marca = {^2000-03-01 08:30:00}\n"
      "nombre = \"Fecha creaci\xF3n\"");
  // The streamed part is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(sv.errors.empty()) << sv.errors.front().line << ": " << sv.errors.front().message;
  ASSERT_EQ(sv.variables.size(), 10u);
  EXPECT_EQ(sv.variables[0].name, "qo_ccoorx");
  EXPECT_EQ(sv.variables[0].value, Value(40));
  EXPECT_EQ(sv.variables[0].line, 2);
  EXPECT_EQ(sv.variables[1].value, Value(-2.5));
  EXPECT_EQ(sv.variables[2].value, Value("Arial \"Narrow\""));
  EXPECT_EQ(sv.variables[3].value, Value("por"));
  EXPECT_EQ(sv.variables[4].value, Value(true));
  EXPECT_EQ(sv.variables[5].value, Value(false));
  EXPECT_EQ(sv.variables[6].value, Value(vt::Date::ymd(2000, 3, 1)));
  // Empty braces are a valid empty date, not an error.
  EXPECT_EQ(sv.variables[7].value, Value(vt::Date()));
  EXPECT_EQ(sv.variables[8].value, Value(vt::DateTime::of(2000, 3, 1, 8, 30, 0)));
  EXPECT_EQ(sv.variables[9].value, Value("Fecha creaci\xF3n"));
  // Comments and blank lines count in the numbering, which starts at 1. This last line has no
  // newline at its end and is read all the same.
  EXPECT_EQ(sv.variables[9].line, 13);
}

TEST(SavedVariables, BadLinesAreReportedWithTheirNumberAndSkipped) {
  // Some entries are well formed and fail on their value alone: 2001 has no 29 February, there is
  // no hour 25, and 1e999 is beyond the range of a double.
  const char* bad[] = {
      "no equals sign",
      "1abc = 2",
      "= 5",
      "x = ",
      "x = \"open",
      "x = 'a'b'",
      "x = 12abc",
      "x = {^2001-02-29}",
      "x = {^2001-02-28 25:00:00}",
      "x = {2001-02-28}",
      "x = .maybe.",
      "x = 1e999",
      "x-y = 1",
      "x = \"a\" trailing",
      "x = --1",
      "x = .",
  };
  for (const char* line : bad) {
    const auto sv = vt::parse_saved_variables(std::string("ok = 1\n") + line + "\nalso = 2");
    ASSERT_EQ(sv.errors.size(), 1u) << line;
    EXPECT_EQ(sv.errors[0].line, 2) << line;
    EXPECT_EQ(sv.variables.size(), 2u) << line;
  }
  // A name quoted in a diagnostic stays short and shows control bytes escaped.
  for (const std::string& name : {std::string(4 << 20, 'n') + "!", std::string("a\rb\x1b[2J")}) {
    // The first name is over four million characters long, so a message that quoted it whole would
    // break the limit of 120.
    const auto sv = vt::parse_saved_variables(name + " = 1\n");
    ASSERT_EQ(sv.errors.size(), 1u);
    EXPECT_LT(sv.errors[0].message.size(), 120u);
    EXPECT_EQ(sv.errors[0].message.find_first_of("\r\x1b"), std::string::npos) << sv.errors[0].message;
  }
}

TEST(SavedVariables, RestoreReplacesWhatTheFileNames) {
  vt::ContextScope ctx;
  vt::Settings none;
  none.use_environment(false);
  vt::set_settings(none);
  vt::rt().qo_ccoorx = 55;
  vt::rt().qo_ccoory = 30;
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("posky-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = (dir / vt::kSavedVariablesFile).string();
  EXPECT_EQ(vt::restore_saved_variables(file), 0) << "a missing file restores nothing";
  EXPECT_EQ(vt::rt().qo_ccoorx, 55);
  {
    // The inner block closes the stream, so the text is on disk before it is read back.
    std::ofstream f(file, std::ios::binary);
    f << "qo_ccoorx = 10\nqo_font = 12\nqo_msgl = \"ita\"\nmi_variable = {^2022-12-31}\n";
  }
  // Four lines but three restored: the number for qo_font is not counted.
  EXPECT_EQ(vt::restore_saved_variables(file), 3);
  EXPECT_EQ(vt::rt().qo_ccoorx, 10);
  EXPECT_EQ(vt::rt().qo_ccoory, 30) << "names the file does not hold keep their value";
  EXPECT_EQ(vt::rt().qo_font, "MS Sans serif") << "a number for a text variable is skipped";
  EXPECT_EQ(vt::rt().qo_msgl, "ita");
  // A name that is no field of the context becomes a variable, found in capitals or small letters
  // alike.
  ASSERT_TRUE(vt::rt().get_var("MI_VARIABLE").has_value());
  EXPECT_EQ(*vt::rt().get_var("mi_variable"), Value(vt::Date::ymd(2022, 12, 31)));
  std::filesystem::remove_all(dir);
  vt::set_settings(vt::Settings());
}

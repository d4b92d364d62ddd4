/*
 * Feeds settings text to the parser and checks the stored values, the recorded errors and what
 * reaches the log. Names are looked up as section and key joined by a dot, and a bad line is
 * skipped and recorded without stopping the rest. Tests of pure parsing switch the environment
 * off, because its variables take precedence over parsed values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vt/log.h"
#include "vt/settings.h"

TEST(Settings, ParsesSectionsQuotesAndReportsBadLines) {
  vt::Settings s;
  s.use_environment(false);
  s.parse(
      "# comment\n"
      "top = 1\n"
      "[DB]\n"
      "User = kel\n"
      "password = \"a \\\"b\\\" \"\n"
      "dsn=kel   \r\n"
      "broken line\n"
      "bad key! = x\n"
      "q = \"open\n"
      "[unterminated\n"
      "after = yes\n",
      "t.ini");
  EXPECT_EQ(s.get_or("top", ""), "1");
  EXPECT_EQ(s.get_or("db.user", ""), "kel");
  EXPECT_EQ(s.get_or("DB.USER", ""), "kel");
  // Quotes keep the trailing blank and allow escaped quotes, while the unquoted dsn below loses
  // its trailing blanks and carriage return.
  EXPECT_EQ(s.get_or("db.password", ""), "a \"b\" ");
  EXPECT_EQ(s.get_or("db.dsn", ""), "kel");
  EXPECT_TRUE(s.get_bool("db.after", false)) << "a bad section line keeps the previous section";
  EXPECT_FALSE(s.get("db.q").has_value());
  // The four are the line without an equals sign, the bad key, the open quote and the unterminated
  // section.
  ASSERT_EQ(s.errors().size(), 4u);
  EXPECT_EQ(s.errors()[0].line, 7);
  EXPECT_EQ(s.errors()[0].file, "t.ini");
  EXPECT_EQ(s.get_int("top", 0), 1);
  EXPECT_EQ(s.get_int("db.user", -5), -5);
}

TEST(Settings, EnvironmentOverridesAndSecretsAreMasked) {
  vt::Settings s;
  s.parse("[db]\npassword = hunter2\nuser = kel\n");
  EXPECT_EQ(vt::Settings::env_name("db.password"), "VELTRANA_DB_PASSWORD");
  setenv("VELTRANA_DB_USER", "other", 1);
  // The variable was set after parsing and still wins, so the environment is consulted at each
  // lookup.
  EXPECT_EQ(s.get_or("db.user", ""), "other");
  unsetenv("VELTRANA_DB_USER");
  EXPECT_EQ(s.get_or("db.user", ""), "kel");
  const std::string d = s.describe();
  EXPECT_EQ(d.find("hunter2"), std::string::npos);
  EXPECT_NE(d.find("db.user = kel"), std::string::npos);
  EXPECT_TRUE(vt::Settings::is_secret_key("einvoice.des_key"));
  EXPECT_FALSE(vt::Settings::is_secret_key("db.dsn"));
}

TEST(Settings, LongLinesStayOneSetting) {
  vt::Settings s;
  s.use_environment(false);
  std::string longval(100000, 'x');
  s.parse("a = " + longval + "b = 2\n");
  // No newline separates the two parts, so the 5 characters of "b = 2" belong to the value: 100005
  // in all.
  EXPECT_EQ(s.get_or("a", "").size(), longval.size() + 5);
  EXPECT_FALSE(s.get("b").has_value());
}

namespace {
// The log sink is a plain function, so it reaches the running test's list through this pointer;
// while it is null, lines are dropped.
std::vector<std::string>* g_lines = nullptr;
void keep(vt::log::Level, std::string_view m, void*) {
  if (g_lines) g_lines->emplace_back(m);
}
}  // namespace

TEST(Settings, NulBytesAreRefusedAndBadLinesReachTheLog) {
  vt::Settings s;
  s.use_environment(false);
  using namespace std::string_literals;
  // The s suffix keeps the whole literal. As a C string it would end at the NUL, and the lines
  // after it would never be parsed.
  s.parse("[db]\nsqlite_file = stray.db\0/../../x\nuser = kel\nbroken\x1b[2J\n"s, "/etc/v\nx.ini");
  EXPECT_FALSE(s.get("db.sqlite_file").has_value()) << "a value with a NUL is never taken";
  EXPECT_EQ(s.get_or("db.user", ""), "kel");
  ASSERT_EQ(s.errors().size(), 2u);
  EXPECT_EQ(s.errors()[0].line, 2);
  EXPECT_EQ(s.errors()[1].line, 4);
  std::vector<std::string> lines;
  g_lines = &lines;
  vt::log::set_sink(keep, nullptr);
  vt::log_settings_errors(s);
  // The sink is taken out before the local list it fills goes away.
  vt::log::set_sink(nullptr, nullptr);
  g_lines = nullptr;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "settings: \"/etc/v\\nx.ini\" line 2: NUL byte in the line (the line is ignored)");
  EXPECT_NE(lines[1].find("line 4: expected 'key = value'"), std::string::npos) << lines[1];
  for (const auto& l : lines) EXPECT_EQ(l.find_first_of("\n\x1b"), std::string::npos) << l;

  // Files that are no settings files are refused without reading them all.
  vt::Settings dev;
  // The call returns true even here, so the refusal shows only in errors(). Reading /dev/zero to
  // its end would never finish.
  EXPECT_TRUE(dev.load_file("/dev/zero"));
  ASSERT_EQ(dev.errors().size(), 1u);
  EXPECT_EQ(dev.errors()[0].message, "not a regular file");
}

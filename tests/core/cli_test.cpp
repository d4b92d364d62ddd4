// The programs' command-line conventions.
#include <gtest/gtest.h>

#include <sstream>

#include "vt/cli.h"
#include "vt/version.h"

namespace {

// status stays empty when the program should go on, and otherwise holds the exit status: 0 after
// help or version, kUsageError after a bad line. The 5 in count is a default that survives when
// --count is absent.
struct Parsed {
  std::optional<int> status;
  std::string out, err;
  bool force = false;
  std::string ui;
  long count = 5;
  std::vector<std::string> rest;
};

// The options write straight into the fields of p, so an option that was not given leaves its
// default there. --count takes 0 to 100 with both ends included, and at most one positional
// argument is accepted.
Parsed run(const std::vector<std::string>& args) {
  Parsed p;
  vt::cli::CommandLine cl("prog", "Does one thing.");
  cl.flag("--force", "do it anyway", p.force)
      .text("--ui", "KIND", "the window", p.ui, {"qt", "terminal"})
      .number("--count", "N", "how many", p.count, 0, 100)
      .positional("argument", "accepted and not used", 1, p.rest);
  // parse gets its own streams, so that normal and error output can be told apart and checked as
  // text.
  std::ostringstream out, err;
  p.status = cl.parse(args, out, err);
  p.out = out.str();
  p.err = err.str();
  return p;
}

TEST(CommandLine, OptionsValuesAndPositionals) {
  struct Case {
    std::vector<std::string> args;
    bool force;
    const char* ui;
    long count;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, false, "", 5, {}},
      {{"--force"}, true, "", 5, {}},
      {{"--ui=QT"}, false, "qt", 5, {}},  // choices ignore letter case, the value is as listed
      {{"--ui", "terminal", "x"}, false, "terminal", 5, {"x"}},
      {{"--count=0"}, false, "", 0, {}},
      {{"--count", "100", "--force"}, true, "", 100, {}},
      {{"-"}, false, "", 5, {"-"}},                    // a lone dash is an argument
      {{"--", "--force"}, false, "", 5, {"--force"}},  // after "--" nothing is an option
  };
  for (const auto& c : cases) {
    const Parsed p = run(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_FALSE(p.status.has_value()) << label << ": " << p.err;
    EXPECT_EQ(p.force, c.force) << label;
    EXPECT_EQ(p.ui, c.ui) << label;
    EXPECT_EQ(p.count, c.count) << label;
    EXPECT_EQ(p.rest, c.rest) << label;
    // A line that parses prints nothing on either stream.
    EXPECT_EQ(p.out + p.err, "") << label;
  }
}

// Each text is looked for as a part of the error output. With --bogus=1 the message names only
// what stands before the equals sign, and a number too large to hold is refused like any other bad
// value instead of wrapping round.
TEST(CommandLine, ErrorsEndWithStatusTwoAndSayWhy) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--bogus"}, "prog: unknown option '--bogus'"},
      {{"-x"}, "prog: unknown option '-x'"},
      {{"--bogus=1", "--force"}, "unknown option '--bogus'"},
      {{"--force=yes"}, "option '--force' takes no value"},
      {{"--ui"}, "option '--ui' needs a value"},
      {{"--ui="}, "option '--ui' needs a value"},
      {{"--ui=gtk"}, "'gtk' must be one of qt, terminal"},
      {{"--count=101"}, "must be a whole number from 0 to 100"},
      {{"--count=-1"}, "must be a whole number"},
      {{"--count", "7x"}, "must be a whole number"},
      {{"--count", "99999999999999999999999"}, "must be a whole number"},
      {{"one", "two"}, "unexpected argument 'two'"},
  };
  for (const auto& c : cases) {
    const Parsed p = run(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    ASSERT_TRUE(p.status.has_value()) << label;
    EXPECT_EQ(*p.status, vt::cli::kUsageError) << label;
    EXPECT_NE(p.err.find(c.says), std::string::npos) << label << ": " << p.err;
    EXPECT_NE(p.err.find("Try 'prog --help'"), std::string::npos) << label;
    EXPECT_EQ(p.out, "") << label;
  }
}

// Help wins even after an unknown option or one argument too many, so an error met first must not
// end the matter: --help and -h still count until a "--" turns what follows into plain arguments.
TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--bogus", "--help"}, {"one", "two", "-h"}}) {
    const Parsed p = run(args);
    ASSERT_EQ(p.status, 0) << ::testing::PrintToString(args);
    EXPECT_EQ(p.err, "");
    // rfind limited to position 0 is a prefix test, so the usage line and the description must
    // open the output.
    EXPECT_EQ(p.out.rfind("usage: prog [--force] [--ui=KIND] [--count=N] [argument]\n\nDoes one thing.\n", 0), 0u)
        << p.out;
    for (const char* line :
         {"  --force ", "  --ui=KIND ", "  --count=N ", "  argument ", "  -h, --help ", "  --version "})
      EXPECT_NE(p.out.find(line), std::string::npos) << line << " in\n" << p.out;
  }
  const Parsed v = run({"x", "--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("prog (Veltrana) ") + VT_VERSION_STRING + "\n");
  // After "--" they are plain arguments.
  const Parsed plain = run({"--", "--help"});
  EXPECT_FALSE(plain.status.has_value());
  EXPECT_EQ(plain.rest, std::vector<std::string>{"--help"});
}

TEST(CommandLine, LongUsageIsWrappedUnderTheProgramName) {
  vt::cli::CommandLine cl("cdocdemo", "Creates the demo tables.");
  // The options can share one variable per type because only the usage text is built; nothing is
  // parsed into them.
  bool f = false;
  long n = 0;
  for (const char* o : {"--if-missing", "--recreate", "--exact-lines"}) cl.flag(o, "a switch", f);
  for (const char* o : {"--in-range", "--outside", "--negative", "--lines", "--seed"})
    cl.number(o, "N", "a rather long explanation of what the number does, to be wrapped", n, 0, 10);
  const std::string u = cl.usage();
  std::istringstream lines(u);
  std::string line;
  int synopsis_lines = 0;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 79u) << line;
    // Continuation lines are indented to the column after the program name: "usage: " takes 7
    // characters, cdocdemo 8 and the blank 1, hence 16 spaces before the bracket.
    if (line.rfind("usage: ", 0) == 0 || line.rfind("                [", 0) == 0) ++synopsis_lines;
  }
  EXPECT_GE(synopsis_lines, 2) << u;
  EXPECT_NE(u.find("[--seed=N]"), std::string::npos) << u;
}

}  // namespace

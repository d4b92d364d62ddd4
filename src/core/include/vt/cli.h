// The command line of the programs under apps/: one set of conventions for
// all of them.
//
//   * "--help" (or "-h") prints the usage text on standard output and the
//     program ends with status 0; "--version" prints the program's name and
//     the runtime's version.  Both are answered before anything else runs
//     (no window, no connection).
//   * Every other argument that starts with "-" (except "-" alone) is an
//     option.  An option the program does not know, a missing or refused
//     value, or a positional argument beyond those the program takes is an
//     error: a line on standard error, a hint to use --help, status 2.
//   * Options with a value take it as "--name=value" or "--name value".
//   * "--" ends the options: what follows is positional, dashes and all.
//
//   vt::cli::CommandLine cl("cdocdemo", "Creates the demo tables.");
//   bool recreate = false;
//   long seed = 0;
//   cl.flag("--recreate", "drop the tables first", recreate);
//   cl.number("--seed", "N", "seed of the random data", seed, 0, 4294967295);
//   if (auto status = cl.parse(argc, argv)) return *status;
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::cli {

// The exit status of a command-line error.
inline constexpr int kUsageError = 2;

class CommandLine {
 public:
  // `program` is the name used in the usage and the messages; `summary`
  // says in a sentence or two what the program does.
  CommandLine(std::string program, std::string summary);

  // A switch without a value; `out` becomes true when it is given.
  CommandLine& flag(std::string name, std::string help, bool& out);
  // An option with a text value.  When `choices` is not empty the value
  // must be one of them (compared without regard to letter case; `out`
  // receives the choice as listed).
  CommandLine& text(std::string name, std::string value_name, std::string help, std::string& out,
                    std::vector<std::string> choices = {});
  // An option with a whole number between `min` and `max`.
  CommandLine& number(std::string name, std::string value_name, std::string help, long& out, long min, long max);
  // Positional arguments: `max` of them at most, collected in order.
  CommandLine& positional(std::string name, std::string help, std::size_t max, std::vector<std::string>& out);
  // A paragraph printed at the end of the usage text.
  CommandLine& note(std::string text);

  // Reads the arguments (without the program name).  Answers nullopt when
  // the program should go on, or the status it must end with (0 after
  // --help or --version, kUsageError after an error), having printed what
  // the user needs on `out` and `err`.
  [[nodiscard]] std::optional<int> parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
  // The same with main's arguments, on standard output and standard error.
  [[nodiscard]] std::optional<int> parse(int argc, const char* const* argv);

  std::string usage() const;
  std::string version() const;

 private:
  struct Option {
    std::string name, value_name, help;
    // Takes the value (or "" for a flag); false with the reason when refused.
    std::function<bool(const std::string&, std::string&)> take;
  };
  const Option* find(std::string_view name) const;
  int fail(std::ostream& err, const std::string& what) const;

  std::string program_, summary_;
  std::vector<Option> options_;
  struct Positional {
    std::string name, help;
    std::size_t max = 0;
    std::vector<std::string>* out = nullptr;
  };
  std::optional<Positional> positional_;
  std::vector<std::string> notes_;
};

}  // namespace vt::cli

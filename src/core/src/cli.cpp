/*
 * Turns chained declarations of options into both a parser and its help text. Each declaration
 * stores a closure bound by reference to a variable of the caller, so those variables must outlive
 * the parse calls. Parsing looks up each option by name and runs its closure, which checks the
 * value and writes it. The help text is built from the same stored list, so a new declaration
 * shows up in both.
 */
#include "vt/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "vt/version.h"

namespace vt::cli {

namespace {

// Folds ASCII letters only; bytes above 0x7F must match exactly.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Appends `words` to `text`, breaking lines before `width` columns; new
// lines start with `indent` blanks.
void wrap(std::string& text, std::string_view words, std::size_t column, std::size_t indent, std::size_t width = 79) {
  // The caller passes the column where `text` now stands; it is not worked out from the text. The
  // first word is placed there without a blank or a break, and a word longer than the line is left
  // whole.
  std::size_t i = 0;
  bool first = true;
  while (i < words.size()) {
    const std::size_t end = words.find(' ', i);
    const std::string_view word = words.substr(i, end == std::string_view::npos ? end : end - i);
    i = end == std::string_view::npos ? words.size() : end + 1;
    if (word.empty()) continue;
    // The 1 counts the blank before the word: from column 70 an 8-letter word ends at 79 and
    // stays, a 9-letter word moves to the next line.
    if (!first && column + 1 + word.size() > width) {
      text += '\n';
      text.append(indent, ' ');
      column = indent;
    } else if (!first) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    first = false;
  }
}

}  // namespace

CommandLine::CommandLine(std::string program, std::string summary)
    : program_(std::move(program)), summary_(std::move(summary)) {}

// The empty value name is what marks an option as a flag for parse() and usage(). The closure can
// only set `out` to true, so the caller must give it its starting value.
CommandLine& CommandLine::flag(std::string name, std::string help, bool& out) {
  options_.push_back({std::move(name), "", std::move(help), [&out](const std::string&, std::string&) {
                        out = true;
                        return true;
                      }});
  return *this;
}

CommandLine& CommandLine::text(std::string name, std::string value_name, std::string help, std::string& out,
                               std::vector<std::string> choices) {
  options_.push_back({std::move(name), std::move(value_name), std::move(help),
                      [&out, choices = std::move(choices)](const std::string& v, std::string& why) {
                        if (choices.empty()) {
                          out = v;
                          return true;
                        }
                        for (const auto& c : choices) {
                          if (same_letters(c, v)) {
                            // Stores the declared spelling, not the typed one: with the choice
                            // "Json", the input "JSON" yields "Json", so callers can compare
                            // exactly.
                            out = c;
                            return true;
                          }
                        }
                        why = "must be one of";
                        for (std::size_t i = 0; i < choices.size(); ++i) why += (i ? ", " : " ") + choices[i];
                        return false;
                      }});
  return *this;
}

CommandLine& CommandLine::number(std::string name, std::string value_name, std::string help, long& out, long min,
                                 long max) {
  options_.push_back({std::move(name), std::move(value_name), std::move(help),
                      [&out, min, max](const std::string& v, std::string& why) {
                        char* end = nullptr;
                        // strtol sets errno on overflow but does not clear it on success, so a
                        // value left from an earlier call would look like a range error.
                        errno = 0;
                        const long n = std::strtol(v.c_str(), &end, 10);
                        // An empty text needs its own test, because strtol then stops at the
                        // terminator just as it does after a good number. "12x" is refused since
                        // `end` stops at the x.
                        if (v.empty() || *end != '\0' || errno == ERANGE || n < min || n > max) {
                          why = "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
                          return false;
                        }
                        out = n;
                        return true;
                      }});
  return *this;
}

CommandLine& CommandLine::positional(std::string name, std::string help, std::size_t max,
                                     std::vector<std::string>& out) {
  // There is one positional slot; a second call replaces the first.
  positional_ = Positional{std::move(name), std::move(help), max, &out};
  return *this;
}

CommandLine& CommandLine::note(std::string text) {
  notes_.push_back(std::move(text));
  return *this;
}

// Matches the full name with case. The pointer refers into options_, so it holds only until
// another option is added.
const CommandLine::Option* CommandLine::find(std::string_view name) const {
  for (const auto& o : options_) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// Returns the exit code so that parse() can report and leave in one statement.
int CommandLine::fail(std::ostream& err, const std::string& what) const {
  err << program_ << ": " << what << "\nTry '" << program_ << " --help' for more information.\n";
  err.flush();
  return kUsageError;
}

std::string CommandLine::version() const { return program_ + " (Veltrana) " + VT_VERSION_STRING + "\n"; }

std::string CommandLine::usage() const {
  std::string text = "usage: " + program_;
  // Aligns continuation lines under the first option: "usage: tool" has 11 characters, so they
  // start at column 12.
  const std::size_t indent = text.size() + 1;
  std::string synopsis;
  for (const auto& o : options_) {
    synopsis += (synopsis.empty() ? "[" : " [") + o.name + (o.value_name.empty() ? "" : "=" + o.value_name) + "]";
  }
  if (positional_) {
    std::string p = "[" + positional_->name + "]";
    if (positional_->max > 1) p += "...";
    synopsis += (synopsis.empty() ? "" : " ") + p;
  }
  if (!synopsis.empty()) {
    text += ' ';
    wrap(text, synopsis, text.size(), indent);
  }
  text += "\n\n";
  wrap(text, summary_, 0, 0);
  text += "\n\n";

  struct Row {
    std::string left, help;
  };
  std::vector<Row> rows;
  if (positional_) rows.push_back({positional_->name, positional_->help});
  for (const auto& o : options_) rows.push_back({o.name + (o.value_name.empty() ? "" : "=" + o.value_name), o.help});
  rows.push_back({"-h, --help", "print this text and end"});
  rows.push_back({"--version", "print the version and end"});
  std::size_t left = 0;
  for (const auto& r : rows) left = std::max(left, r.left.size());
  // The cap keeps one long option from pushing all help texts to the right.
  left = std::min<std::size_t>(left, 24);
  for (const auto& r : rows) {
    std::string line = "  " + r.left;
    // An entry wider than the left column gets its own line, and its help starts on the next one.
    // Both branches end at column left + 4, the value that wrap() is given below.
    if (r.left.size() > left) {
      line += '\n';
      line.append(left + 4, ' ');
    } else {
      line.append(left - r.left.size() + 2, ' ');
    }
    text += line;
    wrap(text, r.help, left + 4, left + 4);
    text += '\n';
  }
  for (const auto& n : notes_) {
    text += '\n';
    wrap(text, n, 0, 0);
    text += '\n';
  }
  return text;
}

// An empty result means the program should go on; a number is the exit code to end with. Values
// are stored while the line is read, so a late error leaves earlier options already written.
std::optional<int> CommandLine::parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // --help and --version win over everything else on the line, errors included,
  // so that a user who asks for help gets it.
  for (const auto& a : args) {
    // Words after "--" are plain arguments, so a "--help" there must not print the help.
    if (a == "--") break;
    // A program that declares an option with this name itself keeps its own meaning for it.
    if ((a == "--help" || a == "-h") && !find(a)) {
      out << usage();
      out.flush();
      return 0;
    }
    if (a == "--version" && !find(a)) {
      out << version();
      out.flush();
      return 0;
    }
  }
  std::size_t given = 0;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_done && a == "--") {
      options_done = true;
      continue;
    }
    // A lone "-" and an empty word count as positional arguments, not options.
    if (options_done || a.empty() || a[0] != '-' || a == "-") {
      if (!positional_ || given >= positional_->max) return fail(err, "unexpected argument '" + a + "'");
      positional_->out->push_back(a);
      ++given;
      continue;
    }
    const std::size_t eq = a.find('=');
    // Splits at the first '=', so "--set=a=b" gives the name "--set" and the value "a=b". Without
    // '=' the count is npos and the whole word is the name.
    const std::string name = a.substr(0, eq);
    const Option* o = find(name);
    if (!o) return fail(err, "unknown option '" + name + "'");
    std::string value, why;
    if (o->value_name.empty()) {
      if (eq != std::string::npos) return fail(err, "option '" + name + "' takes no value");
    } else if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it looks like, so "--offset -5" works for a number option.
      value = args[++i];
    } else {
      return fail(err, "option '" + name + "' needs a value (" + name + "=" + o->value_name + ")");
    }
    // Refuses both "--name=" and an empty following word before the closure sees them.
    if (!o->value_name.empty() && value.empty()) return fail(err, "option '" + name + "' needs a value");
    if (!o->take(value, why)) return fail(err, "option '" + name + "': '" + value + "' " + why);
  }
  return std::nullopt;
}

std::optional<int> CommandLine::parse(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // argv[0] is the program's own name, which is skipped.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parse(args, std::cout, std::cerr);
}

}  // namespace vt::cli

// A program's command line, declared once: the declarations parse it and make its --help.
// CLI11 is header-only and slow to compile, so command_line.cpp is the one file that includes
// it; quomc-sim and quomc-grade both declare through this.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim::command_line {

// Takes the text given as an option's value: stores what it means and returns "", or returns
// the message that refuses it.
using Take = std::function<std::string(const std::string &text)>;

// What the help shows of a program besides its options.
struct Texts {
  std::string program;      // "quomc-sim"
  std::string usage;        // the "Usage:" lines, as they are shown
  std::string description;  // paragraphs, wrapped to the help's width
  std::string footer;       // paragraphs; a line that starts with a space is kept as it is
};

struct Outcome {
  bool help = false;                 // -h or --help
  bool version = false;              // --version
  std::string error;                 // a refused option, or empty
  std::vector<std::string> unknown;  // arguments that are no option, in the order given
};

class CommandLine {
 public:
  explicit CommandLine(Texts texts);
  CommandLine(const CommandLine &) = delete;
  CommandLine &operator=(const CommandLine &) = delete;
  ~CommandLine();

  // An option with a value: names "--log", value_name "FILE". missing is said when no value
  // follows; the last of several is the one that counts.
  void value(const char *names, const char *value_name, const char *help,
             const std::string &missing, Take take);
  // An option whose value may be left out: taken only when the next argument is no option.
  void optional_value(const char *names, const char *value_name, const char *help, Take take);
  void flag(const char *names, bool &set, const char *help);
  // An entry that the help shows among the options but that is parsed elsewhere, such as the
  // program after "--".
  void shown(const char *shown_as, const char *help);

  // The arguments after the program's name; every option is taken before the outcome is told.
  Outcome parse(const std::vector<std::string> &arguments);
  std::string help() const;

 private:
  struct Parser;  // CLI11's, defined where CLI11 is included
  std::unique_ptr<Parser> parser_;
};

// text wrapped to width columns at its spaces (a no-break space, U+00A0, holds two words
// together and is shown as a space), each line after the first indented by indent spaces.
std::string wrapped(const std::string &text, std::size_t width, std::size_t indent = 0);

}  // namespace sim::command_line

/*
 * Puts a small interface over CLI11: options are declared with value(), optional_value(), flag()
 * and shown(), and parse() then runs the arguments through them and turns CLI11's exceptions into
 * an Outcome. Layout writes the help in place of CLI11's own and leaves the line breaking to
 * wrapped(). The texts, the extra help entries and the CLI11 app live together in Parser, to which
 * Layout keeps references, so they must be neither moved nor freed while the app is in use.
 */
#include "host/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>

namespace sim::command_line {
namespace {

constexpr std::size_t kHelpWidth = 92;
constexpr std::size_t kOptionColumn = 16;  // where an option's description starts

std::vector<std::string> words_of(const std::string &text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  return words;
}

// Paragraphs are wrapped; a line that starts with a space, and the line after it, are kept.
std::string wrapped_paragraphs(const std::string &text) {
  std::string out;
  std::string paragraph;
  auto flush = [&] {
    if (!paragraph.empty()) {
      out += wrapped(paragraph, kHelpWidth) + "\n";
      paragraph.clear();
    }
  };
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ' ') {
      // The text gathered so far goes out first, so that the kept line stands after it and the
      // next plain line starts a new paragraph.
      flush();
      out += line + "\n";
    } else {
      paragraph += (paragraph.empty() ? "" : " ") + line;
    }
  }
  flush();
  return out;
}

std::string joined_names(const CLI::Option *option) {
  std::string names;
  for (const std::string &name : option->get_snames()) {
    names += (names.empty() ? "-" : ", -") + name;
  }
  for (const std::string &name : option->get_lnames()) {
    names += (names.empty() ? "--" : ", --") + name;
  }
  return names;
}

// The help as quomc-sim has always shown it, which help2man turns into the man page: the usage,
// the description, one "Options:" list, then the footer.
class Layout : public CLI::Formatter {
 public:
  Layout(const Texts &texts, const std::vector<std::pair<std::string, std::string>> &shown)
      : texts_(texts), shown_(shown) {
    column_width(kOptionColumn);
  }

  std::string make_help(const CLI::App *app, std::string /*name*/,
                        CLI::AppFormatMode /*mode*/) const override {
    std::string out = texts_.usage + "\n" + wrapped_paragraphs(texts_.description) + "\nOptions:\n";
    // Help and version, declared first, are shown after the program's own options.
    const std::vector<const CLI::Option *> options = app->get_options();
    // Everything before own is help or version. If the program has declared nothing else, own is
    // the end, the first loop writes nothing and the second writes those two.
    const auto own = std::find_if(options.begin(), options.end(), [app](const CLI::Option *o) {
      return o != app->get_help_ptr() && o->get_name() != "--version";
    });
    for (auto option = own; option != options.end(); ++option) {
      out += make_option(*option, false);
    }
    for (auto option = options.begin(); option != own; ++option) {
      out += make_option(*option, false);
    }
    for (const auto &[shown_as, help] : shown_) {
      out += entry("  " + shown_as, help);
    }
    if (!texts_.footer.empty()) {
      out += "\n" + wrapped_paragraphs(texts_.footer);
    }
    return out;
  }

  std::string make_option(const CLI::Option *option, bool /*is_positional*/) const override {
    std::string names = "  " + joined_names(option);
    if (!option->get_type_name().empty()) {
      names += " " + option->get_type_name();
    }
    return entry(names, option->get_description());
  }

 private:
  static std::string entry(const std::string &names, const std::string &help) {
    const std::string indent(kOptionColumn, ' ');
    // wrapped() does not count the indent, so the column is taken off the width here: 92 - 16
    // leaves 76 characters.
    const std::string description = wrapped(help, kHelpWidth - kOptionColumn, kOptionColumn);
    // At least two spaces must part names and description. "  -f, --fast" has 12 characters and
    // gets 4 spaces up to column 16; names of 15 or more get a line of their own.
    if (names.size() + 2 > kOptionColumn) {
      return names + "\n" + indent + description + "\n";
    }
    return names + std::string(kOptionColumn - names.size(), ' ') + description + "\n";
  }

  const Texts &texts_;
  // This has to be a reference, not a copy: CommandLine::shown() adds entries after the Layout has
  // been made.
  const std::vector<std::pair<std::string, std::string>> &shown_;
};

// A ParseError's message starts with the option's name: "--log: 1 required FILE missing".
std::string option_named_in(const std::string &message) {
  const std::size_t colon = message.find(": ");
  return colon == std::string::npos ? "" : message.substr(0, colon);
}

}  // namespace

struct CommandLine::Parser {
  // Members are built in the order of their declaration, so texts is filled before app takes the
  // program's text from it. With the two swapped, app would read a string not yet built.
  explicit Parser(Texts given) : texts(std::move(given)), app(texts.program) {}
  Texts texts;
  CLI::App app;
  std::map<std::string, std::string> missing;  // by the option's name
  std::vector<std::pair<std::string, std::string>> shown;
  std::vector<std::string> flags;  // CLI11 would take --fast=0 as a count
  bool version = false;
};

CommandLine::CommandLine(Texts texts) : parser_(std::make_unique<Parser>(std::move(texts))) {
  CLI::App &app = parser_->app;
  // Arguments that match no option are then left in remaining() instead of raising an error.
  app.allow_extras(true);
  app.formatter(std::make_shared<Layout>(parser_->texts, parser_->shown));
  // These two must come before the program's own options, as Layout::make_help() tells them apart
  // by their place.
  app.set_help_flag("-h,--help", "show this text and end");
  flag("--version", parser_->version, "show the version and end");
}

CommandLine::~CommandLine() = default;

void CommandLine::value(const char *names, const char *value_name, const char *help,
                        const std::string &missing, Take take) {
  // The callback runs during parse(), long after this call, so it owns take and a copy of names.
  // An empty string from take accepts the text; any other is the reason for refusing it and ends
  // the parse.
  CLI::Option *option = parser_->app.add_option(
      names,
      [take = std::move(take), names = std::string(names)](const CLI::results_t &results) {
        for (const std::string &text : results) {
          const std::string refusal = take(text);
          if (!refusal.empty()) {
            throw CLI::ValidationError(names, refusal);
          }
        }
        return true;
      },
      help);
  // TakeAll brings the texts of an option given several times to the callback together, which
  // hands them to take one by one.
  option->type_name(value_name)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // parse() finds the text again by the name at the start of CLI11's message.
  parser_->missing[option->get_name()] = missing;
}

void CommandLine::optional_value(const char *names, const char *value_name, const char *help,
                                 Take take) {
  value(names, value_name, help, "", std::move(take));
  // value() has just added the option, so it is the last in the list. expected(0, 1) lets it stand
  // without a value.
  parser_->app.get_options().back()->expected(0, 1);
}

void CommandLine::flag(const char *names, bool &set, const char *help) {
  const CLI::Option *option = parser_->app.add_flag(names, set, help);
  for (const std::string &name : option->get_lnames()) {
    parser_->flags.push_back("--" + name);
  }
}

void CommandLine::shown(const char *shown_as, const char *help) {
  parser_->shown.emplace_back(shown_as, help);
}

Outcome CommandLine::parse(const std::vector<std::string> &arguments) {
  Outcome outcome;
  for (const std::string &argument : arguments) {
    for (const std::string &flag : parser_->flags) {
      // The size is compared first, so that the index below it is in range. With the flag --fast,
      // "--fast=0" is refused while "--fast" and "--faster=1" pass on to CLI11.
      if (argument.size() > flag.size() && argument.compare(0, flag.size(), flag) == 0 &&
          argument[flag.size()] == '=') {
        outcome.error = flag + " takes no value";
        return outcome;
      }
    }
  }
  std::vector<std::string> reversed(arguments.rbegin(),
                                    arguments.rend());  // CLI11 takes them last first
  try {
    // The handlers go from the derived types to ParseError, which would catch the other two if it
    // stood first. unknown is filled only when the parse succeeds.
    parser_->app.parse(reversed);
    outcome.unknown = parser_->app.remaining();
  } catch (const CLI::CallForHelp &) {
    outcome.help = true;
  } catch (const CLI::ValidationError &error) {
    const std::string message = error.what();
    // Cuts the name and the ": " after it, which leaves the words of take: "--speed: too high"
    // gives "too high". min() keeps substr() from throwing when the message is shorter than the
    // cut.
    outcome.error = message.substr(std::min(message.size(), option_named_in(message).size() + 2));
  } catch (const CLI::ParseError &error) {
    // The text declared for the option replaces CLI11's message. optional_value() declares an
    // empty one, for which CLI11's message stays.
    const auto missing = parser_->missing.find(option_named_in(error.what()));
    outcome.error = missing != parser_->missing.end() && !missing->second.empty()
                        ? missing->second
                        : std::string(error.what());
  }
  outcome.version = parser_->version;
  return outcome;
}

std::string CommandLine::help() const { return parser_->app.help(); }

std::string wrapped(const std::string &text, std::size_t width, std::size_t indent) {
  static const std::string no_break_space = "\u00a0";
  std::string out;
  std::size_t line = 0;
  for (const std::string &word : words_of(text)) {
    // The 1 is the space before the word. With width 10 and "hello" on the line, a word of 4 still
    // fits (5 + 1 + 4 = 10) and one of 5 moves down. A word longer than the width is not cut: as
    // line is 0 at the start of a line, it is put there whole.
    if (line > 0 && line + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    // Built piece by piece: GCC 12 at -O3 sees an overlapping copy in std::string::replace
    // that is not there, and warns.
    std::string shown;
    std::size_t from = 0;
    // A no-break space has kept its neighbours together as one word up to here, so no line can end
    // between them; only now does it become a plain space.
    for (std::size_t at = word.find(no_break_space); at != std::string::npos;
         at = word.find(no_break_space, from)) {
      shown.append(word, from, at - from).append(" ");
      from = at + no_break_space.size();
    }
    shown.append(word, from);
    out += shown;
    line += shown.size();
  }
  return out;
}

}  // namespace sim::command_line

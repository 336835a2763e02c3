/*
 * Declares a subcommand's options on a CLI11 app and parses them. Each declaring method ties a
 * caller's variable to an option, mostly with a check attached, and parse then fills those
 * variables and turns CLI11's exceptions into an ending with its text. All declarations must come
 * before parse, and the variables must outlive it.
 */
#include "arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>
#include <type_traits>

namespace quomc_tool {
namespace {

template <typename Number>
std::string shown(Number value) {
  // A stream prints 0.5 as "0.5", where std::to_string would give "0.500000".
  std::ostringstream text;
  text << value;
  return text.str();
}

// A number from lowest to highest, with the range in the message as the usage text gives it.
template <typename Number>
CLI::Validator within(Number lowest, Number highest) {
  const std::string range = shown(lowest) + " to " + shown(highest);
  return CLI::Validator(
      [lowest, highest, range](std::string &text) -> std::string {
        Number value{};
        if (!CLI::detail::lexical_cast(text, value)) {
          return (std::is_integral_v<Number> ? "not a whole number: " : "not a number: ") + text;
        }
        // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
        // refused too.
        if (!(value >= lowest && value <= highest)) {
          return text + " is outside " + range;
        }
        // CLI11 takes an empty string from a validator as acceptance and any other as the error
        // message.
        return "";
      },
      range);
}

template <typename Value>
CLI::Option *add(CLI::App &app, const char *names, Value &value, const char *help, Need need) {
  // CLI11 keeps a reference to value and writes it during parsing; an option that is not given
  // leaves the caller's default.
  CLI::Option *option = app.add_option(names, value, help);
  if (need == Need::Required) {
    option->required();
  }
  return option;
}

}  // namespace

struct Arguments::Parser {
  Parser(const char *summary, const std::string &title) : app(summary, title) {}
  CLI::App app;
};

Arguments::Arguments(const char *summary, const std::string &title)
    : parser_(std::make_unique<Parser>(summary, title)) {
  // Leftover arguments that match no option make parsing throw, so they end as Refused.
  parser_->app.allow_extras(false);
}

// Defined here because unique_ptr can delete Parser only where its type is complete.
Arguments::~Arguments() = default;

void Arguments::number(const char *names, double &value, const char *help, double lowest,
                       double highest, Need need) {
  add(parser_->app, names, value, help, need)->check(within(lowest, highest));
}

void Arguments::whole(const char *names, int &value, const char *help, int lowest, int highest,
                      Need need) {
  add(parser_->app, names, value, help, need)->check(within(lowest, highest));
}

void Arguments::number(const char *names, double &value, const char *help, ArgumentCheck check,
                       const char *description, Need need) {
  add(parser_->app, names, value, help, need)->check(CLI::Validator(check, description));
}

void Arguments::text(const char *names, std::string &value, const char *help, ArgumentCheck check,
                     const char *description, Need need) {
  add(parser_->app, names, value, help, need)->check(CLI::Validator(check, description));
}

void Arguments::choice(const char *names, std::string &value, const char *help,
                       std::initializer_list<const char *> choices, Need need) {
  // With ignore_case, IsMember also rewrites the argument to the listed spelling: "FAST" is stored
  // as "fast" when that is the choice.
  add(parser_->app, names, value, help, need)
      ->check(CLI::IsMember(std::vector<const char *>(choices), CLI::ignore_case));
}

void Arguments::existing_file(const char *names, std::string &value, const char *help, Need need) {
  add(parser_->app, names, value, help, need)->check(CLI::ExistingFile);
}

void Arguments::flag(const char *names, bool &value, const char *help) {
  parser_->app.add_flag(names, value, help);
}

ArgumentsParsed Arguments::parse(std::vector<std::string> arguments) {
  // For example, {"--speed", "2"} becomes {"2", "--speed"}; the vector was passed by value, so the
  // caller's order is untouched.
  std::reverse(arguments.begin(), arguments.end());  // CLI11 takes the arguments last first
  try {
    parser_->app.parse(arguments);
  } catch (const CLI::CallForHelp &) {
    // CallForHelp derives from ParseError, so it must be caught first or a request for help would
    // end as Refused.
    return {ArgumentsParsed::Ending::Help, parser_->app.help()};
  } catch (const CLI::ParseError &error) {
    return {ArgumentsParsed::Ending::Refused, error.what()};
  }
  return {};
}

// Meaningful only after parse; CLI11 throws for a name that was never declared.
bool Arguments::given(const char *name) const { return parser_->app.count(name) > 0; }

bool read_number(const std::string &text, double &value) {
  // The same conversion that within uses, so both accept the same spellings.
  return CLI::detail::lexical_cast(text, value);
}

}  // namespace quomc_tool

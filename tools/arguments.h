// A subcommand's arguments, declared and parsed without CLI11's headers. CLI11 is header-only
// and slow to compile, so arguments.cpp is the one file of the tool that includes it.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace quomc_tool {

enum class Need { Optional, Required };

// A check of an argument as typed: "" takes it, anything else is the message refusing it.
using ArgumentCheck = std::string (*)(const std::string &text);

// How parsing the arguments ended. text: the help, or the message of a refusal.
struct ArgumentsParsed {
  enum class Ending { Parsed, Help, Refused } ending = Ending::Parsed;
  std::string text;
};

class Arguments {
 public:
  Arguments(const char *summary, const std::string &title);
  Arguments(const Arguments &) = delete;
  Arguments &operator=(const Arguments &) = delete;
  ~Arguments();

  // A number from lowest to highest.
  void number(const char *names, double &value, const char *help, double lowest, double highest,
              Need need = Need::Optional);
  // A whole number from lowest to highest.
  void whole(const char *names, int &value, const char *help, int lowest, int highest,
             Need need = Need::Optional);
  // A number taken by check, shown in the help as description.
  void number(const char *names, double &value, const char *help, ArgumentCheck check,
              const char *description, Need need);
  // A text taken by check, shown in the help as description (nothing when empty).
  void text(const char *names, std::string &value, const char *help, ArgumentCheck check,
            const char *description, Need need);
  // One of choices, in any letter case.
  void choice(const char *names, std::string &value, const char *help,
              std::initializer_list<const char *> choices, Need need = Need::Optional);
  void existing_file(const char *names, std::string &value, const char *help, Need need);
  void flag(const char *names, bool &value, const char *help);

  // The arguments in the order typed.
  ArgumentsParsed parse(std::vector<std::string> arguments);
  bool given(const char *name) const;

 private:
  struct Parser;  // CLI11's, defined where CLI11 is included
  std::unique_ptr<Parser> parser_;
};

// A number written as the arguments take it.
bool read_number(const std::string &text, double &value);

}  // namespace quomc_tool

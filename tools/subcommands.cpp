/*
 * Describes every subcommand in one table and parses its arguments from that description.
 * find_subcommand() picks the row; parse_subcommand() lets the row's declare function tie argument
 * names, ranges and checks to the fields of a Request, then runs the parser over the remaining
 * words. A check function answers with an empty string to accept a value, or with the complaint to
 * print. Defaults come from Request unless a declare function sets its own first.
 */
#include "subcommands.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <quomc/robot.h>
#include <system_error>

namespace quomc_tool {
namespace {

// Also the limit for showing a picture, and negated for a drive that leaves the wheels running.
constexpr double kLongestDrive = 2100;  // the library caps a drive at 35 minutes
constexpr int kMostSamples = 10000;

// The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
// which a plain char above 127 can become.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool ends_with(const std::string &text, std::string_view ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// A picture file: a name ending in .jpg or .jpeg, in a folder that exists.
std::string check_picture_file(const std::string &name) {
  // Only the ending is compared in lower case, so ROBOT.JPG is accepted and messages still show
  // the name as typed.
  const std::string lowered = lower(name);
  if (!ends_with(lowered, ".jpg") && !ends_with(lowered, ".jpeg")) {
    return "the picture's name must end in .jpg or .jpeg: " + name;
  }
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(name).parent_path();
  // A bare name such as robot.jpg has no folder part and needs no test. With the error code, a
  // folder that cannot be examined counts as missing instead of throwing.
  if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
    return "no folder " + folder.string() + " for " + name;
  }
  return "";
}

std::string check_back_level(const std::string &text) {
  double level = 0;
  if (!read_number(text, level)) {
    return "not a number: " + text;
  }
  return level == -1 || (level >= 0 && level <= 1) ? ""
                                                   : text + " is neither -1 (off) nor from 0 to 1";
}

std::string check_name(const std::string &name) {
  if (name.empty()) {
    return "must not be empty";
  }
  // The size is in bytes, so a letter outside ASCII in UTF-8 counts as two or more towards the
  // limit.
  if (name.size() > kLongestName) {
    return "\"" + name + "\" is " + std::to_string(name.size()) + " characters; the robot keeps " +
           std::to_string(kLongestName) + " at most";
  }
  return "";
}

void declare_beep(Arguments &arguments, Request &request) {
  arguments.number("SECONDS", request.seconds, "how long, 0 to 65.535", 0.0, QUOMC_BEEP_SECONDS_MAX,
                   Need::Required);
  arguments.whole("HZ", request.frequency, "the tone, 0 to 65535 Hz", 0, QUOMC_FREQUENCY_MAX,
                  Need::Required);
  // Left out, this keeps the -1 of Request, by which beep() knows to play a single tone.
  arguments.whole("HZ2", request.second_frequency, "a second tone played with it, 0 to 65535 Hz", 0,
                  QUOMC_FREQUENCY_MAX);
}

void declare_name(Arguments &arguments, Request &request) {
  // An optional name that is left out leaves text empty, which means only reading the name; that
  // is why check_name refuses an empty one that was given.
  arguments.text("NEW-NAME", request.text, "the new name, 1 to 16 characters", check_name, "",
                 Need::Optional);
}

void declare_forwardness(Arguments &arguments, Request &request) {
  arguments.choice("FORWARDNESS", request.text,
                   "scribbler-forward or vimbo-forward; it lasts until the next connection, since "
                   "connecting sets scribbler-forward (quomc --vimbo-forward ROBOT COMMAND sets "
                   "it for one command)",
                   {"scribbler-forward", "vimbo-forward"});
}

void declare_drive(Arguments &arguments, Request &request) {
  arguments.choice("DIRECTION", request.text, "forward, backward, left or right",
                   {"forward", "backward", "left", "right"}, Need::Required);
  arguments.number("SPEED", request.speed, "-1 (full reverse) to 1 (full speed)", -1.0, 1.0,
                   Need::Required);
  // The sign carries meaning here, so the range is symmetrical: -2 is a valid value that starts
  // the wheels and leaves them turning.
  arguments.number("SECONDS", request.seconds,
                   "how long, 0 to 2100; a negative time (down to -2100) starts the wheels and "
                   "leaves them running",
                   -kLongestDrive, kLongestDrive, Need::Required);
}

void declare_leds(Arguments &arguments, Request &request) {
  arguments.whole("FRONT", request.front, "the front LED: 1 on, 0 off", 0, 1, Need::Required);
  arguments.number("BACK", request.back, "the back LED: 0 (dim) to 1 (full), or -1 for off",
                   check_back_level, "-1|0..1", Need::Required);
}

void declare_sensors(Arguments &arguments, Request &request) {
  arguments.whole("SAMPLES", request.samples,
                  "readings averaged per sensor, 1 to 10000 (default 3)", 1, kMostSamples);
  // interval has an effect only together with this flag; without it the table is printed once.
  arguments.flag("-w,--watch", request.watching, "redraw the table in place until Ctrl-C");
  arguments.number("-i,--interval", request.interval,
                   "seconds between two tables, 0.1 to 3600 (default 1)", 0.1, 3600.0);
}

void declare_teleop(Arguments &arguments, Request &request) {
  // Teleop's defaults differ from those of Request (speed 0, interval 1), so they are set before
  // parsing, where a value given by the user still replaces them.
  request.speed = 0.5;
  request.interval = 0.5;
  arguments.number("-s,--speed", request.speed, "the wheels' speed, 0.1 to 1 (default 0.5)", 0.1,
                   1.0);
  arguments.number("-i,--interval", request.interval,
                   "seconds between two tables, 0.1 to 3600 (default 0.5)", 0.1, 3600.0);
}

void declare_picture(Arguments &arguments, Request &request) {
  arguments.text("FILE", request.file, "where to save it, a name ending in .jpg or .jpeg",
                 check_picture_file, "FILE.jpg", Need::Required);
  // 0 is both the default and a valid choice, so seconds cannot tell whether --show was given;
  // parse_subcommand() records that in showing.
  arguments.number("-s,--show", request.seconds,
                   "then show it for SECONDS, 0 to 2100 (0 leaves it open)", 0.0, kLongestDrive);
}

void declare_show(Arguments &arguments, Request &request) {
  arguments.existing_file("FILE", request.file, "a JPEG file", Need::Required);
  arguments.number("SECONDS", request.seconds, "how long, 0 to 2100 (default 0: leave it open)",
                   0.0, kLongestDrive);
}

void declare_nothing(Arguments &, Request &) {}

// Each row holds the name, the action, whether a robot comes before the command, the summary for
// its help, and the declare function. A new command also needs its Action, a case where actions
// are dispatched and an entry in usage_text().
const Subcommand kSubcommands[] = {
    {"scan", Action::Scan, false, "list the Bluetooth devices nearby", declare_nothing},
    {"show", Action::Show, false, "show a JPEG file in a window (no robot needed)", declare_show},
    {"info", Action::Info, true, "the robot's name, forwardness, battery and board",
     declare_nothing},
    {"beep", Action::Beep, true, "play one tone, or two together", declare_beep},
    {"name", Action::Name, true, "print the robot's name, after setting it when given",
     declare_name},
    {"forwardness", Action::Forwardness, true,
     "print which end is the front, after setting it when given", declare_forwardness},
    {"drive", Action::Drive, true, "drive or turn for SECONDS, then stop", declare_drive},
    {"stop", Action::Stop, true, "stop the wheels", declare_nothing},
    {"leds", Action::Leds, true, "set the board's front and back LEDs", declare_leds},
    {"sensors", Action::Sensors, true, "print a table of every sensor", declare_sensors},
    {"picture", Action::Picture, true, "take a picture and save it as a JPEG file",
     declare_picture},
    {"teleop", Action::Teleop, true,
     "drive from the keyboard while the sensor table updates: the arrow keys or w/a/s/d, "
     "space stops, q quits",
     declare_teleop},
};

}  // namespace

// The match is exact and case-sensitive. The pointer leads into the constant table, so it stays
// good for the whole run; nullptr means no such command.
const Subcommand *find_subcommand(std::string_view name) {
  for (const Subcommand &subcommand : kSubcommands) {
    if (subcommand.name == name) {
      return &subcommand;
    }
  }
  return nullptr;
}

// robot is empty for the commands that need none. A result with done set has already printed its
// help or its complaint.
Parsed parse_subcommand(const Subcommand &subcommand, const std::string &robot,
                        const std::vector<std::string> &rest) {
  Parsed parsed;
  parsed.request.action = subcommand.action;
  parsed.request.robot = robot;
  parsed.request.command = subcommand.name;
  const std::string title = subcommand.needs_robot ? "quomc ROBOT " + std::string(subcommand.name)
                                                   : "quomc " + std::string(subcommand.name);
  Arguments arguments(subcommand.summary, title);
  // declare is given the fields of parsed.request, so parsed has to stay where it is until parse()
  // has run.
  subcommand.declare(arguments, parsed.request);
  const ArgumentsParsed outcome = arguments.parse(rest);
  switch (outcome.ending) {
    case ArgumentsParsed::Ending::Help:
      return finish(outcome.text.c_str(), stdout, 0);
    case ArgumentsParsed::Ending::Refused:
      // A wrong beep argument reads "quomc: beep: ... (see quomc ROBOT beep --help)".
      return refuse(std::string(subcommand.name) + ": " + outcome.text + " (see " + title +
                    " --help)");
    case ArgumentsParsed::Ending::Parsed:
      break;
  }
  // The action is tested first because --show is an option of picture alone.
  parsed.request.showing = subcommand.action == Action::Picture && arguments.given("--show");
  if (subcommand.action == Action::Drive || subcommand.action == Action::Forwardness) {
    // Later code compares these words in lower case: "Forward" left as typed would match no branch
    // in drive() and turn the robot right. A robot's new name also travels in text, and must keep
    // its capitals.
    parsed.request.text = lower(parsed.request.text);
  }
  return parsed;
}

}  // namespace quomc_tool

#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <type_traits>
#include <string_view>

namespace quomc {
namespace {

constexpr double kLongestBeep = 65.535;  // the robot counts milliseconds in 16 bits
constexpr int kHighestFrequency = 65535;
constexpr double kLongestDrive = 2100;  // the library caps a drive at 35 minutes
constexpr int kMostSamples = 10000;

struct Subcommand {
  std::string_view name;
  Action action;
  bool needs_robot;
  const char *summary;
  std::function<void(CLI::App &, Request &)> declare;
};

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
const CLI::Validator kPictureFile(
    [](std::string &name) -> std::string {
      const std::string lowered = lower(name);
      if (!ends_with(lowered, ".jpg") && !ends_with(lowered, ".jpeg")) {
        return "the picture's name must end in .jpg or .jpeg: " + name;
      }
      std::error_code error;
      const std::filesystem::path folder = std::filesystem::path(name).parent_path();
      if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        return "no folder " + folder.string() + " for " + name;
      }
      return "";
    },
    "FILE.jpg");

template <typename Number>
std::string shown(Number value) {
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
        if (!(value >= lowest && value <= highest)) {
          return text + " is outside " + range;
        }
        return "";
      },
      range);
}

const CLI::Validator kBackLevel(
    [](std::string &text) -> std::string {
      double level = 0;
      if (!CLI::detail::lexical_cast(text, level)) {
        return "not a number: " + text;
      }
      return level == -1 || (level >= 0 && level <= 1)
                 ? ""
                 : text + " is neither -1 (off) nor from 0 to 1";
    },
    "-1|0..1");

void declare_beep(CLI::App &app, Request &request) {
  app.add_option("SECONDS", request.seconds, "how long, 0 to 65.535")
      ->required()
      ->check(within(0.0, kLongestBeep));
  app.add_option("HZ", request.frequency, "the tone, 0 to 65535 Hz")
      ->required()
      ->check(within(0, kHighestFrequency));
  app.add_option("HZ2", request.second_frequency, "a second tone played with it, 0 to 65535 Hz")
      ->check(within(0, kHighestFrequency));
}

std::string check_name(const std::string &name) {
  if (name.empty()) {
    return "must not be empty";
  }
  if (name.size() > kLongestName) {
    return "\"" + name + "\" is " + std::to_string(name.size()) + " characters; the robot keeps " +
           std::to_string(kLongestName) + " at most";
  }
  return "";
}

void declare_name(CLI::App &app, Request &request) {
  app.add_option("NEW-NAME", request.text, "the new name, 1 to 16 characters")->check(check_name);
}

void declare_forwardness(CLI::App &app, Request &request) {
  app.add_option("FORWARDNESS", request.text,
                 "scribbler-forward or vimbo-forward; it lasts until the next connection, since "
                 "connecting sets scribbler-forward (quomc --vimbo-forward ROBOT COMMAND sets it "
                 "for one command)")
      ->check(CLI::IsMember({"scribbler-forward", "vimbo-forward"}, CLI::ignore_case));
}

void declare_drive(CLI::App &app, Request &request) {
  app.add_option("DIRECTION", request.text, "forward, backward, left or right")
      ->required()
      ->check(CLI::IsMember({"forward", "backward", "left", "right"}, CLI::ignore_case));
  app.add_option("SPEED", request.speed, "-1 (full reverse) to 1 (full speed)")
      ->required()
      ->check(within(-1.0, 1.0));
  app.add_option("SECONDS", request.seconds,
                 "how long, 0 to 2100; a negative time (down to -2100) starts the wheels and "
                 "leaves them running")
      ->required()
      ->check(within(-kLongestDrive, kLongestDrive));
}

void declare_leds(CLI::App &app, Request &request) {
  app.add_option("FRONT", request.front, "the front LED: 1 on, 0 off")
      ->required()
      ->check(within(0, 1));
  app.add_option("BACK", request.back, "the back LED: 0 (dim) to 1 (full), or -1 for off")
      ->required()
      ->check(kBackLevel);
}

void declare_sensors(CLI::App &app, Request &request) {
  app.add_option("SAMPLES", request.samples, "readings averaged per sensor, 1 to 10000 (default 3)")
      ->check(within(1, kMostSamples));
  app.add_flag("-w,--watch", request.watching, "redraw the table in place until Ctrl-C");
  app.add_option("-i,--interval", request.interval,
                 "seconds between two tables, 0.1 to 3600 (default 1)")
      ->check(within(0.1, 3600.0));
}

void declare_teleop(CLI::App &app, Request &request) {
  request.speed = 0.5;
  request.interval = 0.5;
  app.add_option("-s,--speed", request.speed, "the wheels' speed, 0.1 to 1 (default 0.5)")
      ->check(within(0.1, 1.0));
  app.add_option("-i,--interval", request.interval,
                 "seconds between two tables, 0.1 to 3600 (default 0.5)")
      ->check(within(0.1, 3600.0));
}

void declare_picture(CLI::App &app, Request &request) {
  app.add_option("FILE", request.file, "where to save it, a name ending in .jpg or .jpeg")
      ->required()
      ->check(kPictureFile);
  app.add_option("-s,--show", request.seconds,
                 "then show it for SECONDS, 0 to 2100 (0 leaves it open)")
      ->check(within(0.0, kLongestDrive));
}

void declare_show(CLI::App &app, Request &request) {
  app.add_option("FILE", request.file, "a JPEG file")->required()->check(CLI::ExistingFile);
  app.add_option("SECONDS", request.seconds, "how long, 0 to 2100 (default 0: leave it open)")
      ->check(within(0.0, kLongestDrive));
}

void declare_nothing(CLI::App &, Request &) {}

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

bool turns_vimbo_forward(Action action) {
  return action == Action::Drive || action == Action::Picture || action == Action::Sensors ||
         action == Action::Teleop;
}

const Subcommand *find_subcommand(std::string_view name) {
  for (const Subcommand &subcommand : kSubcommands) {
    if (subcommand.name == name) {
      return &subcommand;
    }
  }
  return nullptr;
}

Parsed refuse(const std::string &message) {
  std::fprintf(stderr, "quomc: %s\n", message.c_str());
  return {{}, true, kUsageStatus};
}

Parsed finish(const char *text, std::FILE *stream, int status) {
  std::fputs(text, stream);
  return {{}, true, status};
}

Parsed parse_subcommand(const Subcommand &subcommand, const std::string &robot,
                        std::vector<std::string> rest) {
  Parsed parsed;
  parsed.request.action = subcommand.action;
  parsed.request.robot = robot;
  parsed.request.command = subcommand.name;
  const std::string title = subcommand.needs_robot ? "quomc ROBOT " + std::string(subcommand.name)
                                                   : "quomc " + std::string(subcommand.name);
  CLI::App app(subcommand.summary, title);
  app.allow_extras(false);
  subcommand.declare(app, parsed.request);
  std::reverse(rest.begin(), rest.end());  // CLI11 takes the arguments last first
  try {
    app.parse(rest);
  } catch (const CLI::CallForHelp &) {
    const std::string help = app.help();
    std::fputs(help.c_str(), stdout);
    return {{}, true, 0};
  } catch (const CLI::ParseError &error) {
    return refuse(std::string(subcommand.name) + ": " + error.what() + " (see " + title +
                  " --help)");
  }
  parsed.request.showing = subcommand.action == Action::Picture && app.count("--show") > 0;
  if (subcommand.action == Action::Drive || subcommand.action == Action::Forwardness) {
    parsed.request.text = lower(parsed.request.text);
  }
  return parsed;
}

// The command line after the global options.
Parsed parse_command(const std::vector<std::string> &arguments) {
  const std::string &first = arguments[0];
  const Subcommand *subcommand = find_subcommand(first);
  if (subcommand != nullptr && !subcommand->needs_robot) {
    return parse_subcommand(*subcommand, "", {arguments.begin() + 1, arguments.end()});
  }
  if (first.empty()) {
    return refuse("ROBOT must not be empty (see quomc --help)");
  }
  if (arguments.size() < 2) {
    return refuse("give a command after " + first + " (see quomc --help)");
  }
  subcommand = find_subcommand(arguments[1]);
  if (subcommand == nullptr || !subcommand->needs_robot) {
    return refuse("unknown command " + arguments[1] + " (see quomc --help)");
  }
  return parse_subcommand(*subcommand, first, {arguments.begin() + 2, arguments.end()});
}

}  // namespace

Parsed parse(const std::vector<std::string> &arguments) {
  std::size_t options = 0;
  bool vimbo_forward = false;
  for (; options < arguments.size(); ++options) {
    const std::string &option = arguments[options];
    if (option == "-h" || option == "--help") {
      return finish(usage_text(), stdout, 0);
    }
    if (option == "--version") {
      std::printf("quomc (QuomC) %s\n", QUOMC_TOOL_VERSION);
      return {{}, true, 0};
    }
    if (option == "-f" || option == "--vimbo-forward") {
      vimbo_forward = true;
    } else if (!option.empty() && option[0] == '-') {
      return refuse("unknown option " + option + " (see quomc --help)");
    } else {
      break;
    }
  }
  if (options == arguments.size()) {
    return finish(usage_text(), stderr, kUsageStatus);
  }
  Parsed parsed =
      parse_command({arguments.begin() + static_cast<std::ptrdiff_t>(options), arguments.end()});
  if (vimbo_forward && !parsed.done && !turns_vimbo_forward(parsed.request.action)) {
    return refuse("--vimbo-forward is for drive, picture, sensors and teleop, not " +
                  parsed.request.command + " (see quomc --help)");
  }
  parsed.request.vimbo_forward = vimbo_forward;
  return parsed;
}

const char *usage_text() {
  return R"(Usage: quomc ROBOT COMMAND [ARGUMENT]...
  or:  quomc --vimbo-forward ROBOT drive|picture|sensors|teleop [ARGUMENT]...
  or:  quomc scan
  or:  quomc show FILE.jpg [SECONDS]
Drive a Scribbler robot with the Vimbo board from the shell, one command per call.

ROBOT is what the robot is reached by: a device path (/dev/rfcomm0), a Bluetooth address
(00:1E:19:01:0B:81) or the board's serial number (123456 or 0B81; the search for it takes
about 10 s).

Commands:
  info                     the robot's name, forwardness, battery and board information
  beep SECONDS HZ [HZ2]    play HZ (and HZ2 with it) for SECONDS: 0 to 65.535 s, 0 to 65535 Hz
  name [NEW-NAME]          print the robot's name, after setting it to NEW-NAME (1 to 16
                           characters)
  forwardness [scribbler-forward|vimbo-forward]
                           print which end is the front, after setting it; a setting lasts
                           until the next connection, and every quomc call connects anew
                           (and so starts scribbler-forward): see --vimbo-forward
  drive DIRECTION SPEED SECONDS
                           drive forward or backward, or turn left or right (any letter
                           case), at SPEED from -1 to 1 for SECONDS (0 to 2100), then stop;
                           a negative SECONDS (down to -2100) starts the wheels and leaves
                           them running
  stop                     stop the wheels
  leds FRONT BACK          the front LED 1 (on) or 0 (off); the back LED from 0 (dim) to 1
                           (full), or -1 (off)
  sensors [SAMPLES] [--watch] [--interval S]
                           a table of every sensor, each the average of SAMPLES readings
                           (1 to 10000, default 3); --watch redraws it every S seconds (0.1 to
                           3600, default 1) until Ctrl-C
  teleop [--speed S] [--interval S]
                           drive from the keyboard at S (0.1 to 1, default 0.5) while the
                           sensor table updates every S seconds (default 0.5): the arrow keys
                           or w, a, s and d drive, space stops, q quits
  picture FILE.jpg [--show SECONDS]
                           take a picture and save it (the name ends in .jpg or .jpeg, in a
                           folder that exists); --show then shows it for SECONDS (0 to 2100)
  scan                     list the Bluetooth devices nearby, marking the robots' boards
  show FILE.jpg [SECONDS]  show a JPEG file in a window for SECONDS (0 to 2100; 0, the
                           default, leaves it open); no robot needed

Every command takes --help. Only the answer goes to standard output; the robot's greeting
and every message go to standard error.

Options:
  -f, --vimbo-forward  after connecting, make the board's side the front (vimbo-forward),
                       for drive, picture, sensors and teleop
  -h, --help           show this text and end
  --version            show the version and end

Exit status: 0 when done, 1 when the robot or a file fails, 2 for a bad command line.

Examples:
  quomc /dev/rfcomm0 info
  quomc 0B81 beep 0.5 880
  n=$(quomc /dev/rfcomm0 name)
  quomc /dev/rfcomm0 drive forward 0.5 1.5
  quomc --vimbo-forward /dev/rfcomm0 drive forward 0.5 1.5
  quomc /dev/rfcomm0 teleop
  quomc /dev/rfcomm0 sensors --watch --interval 0.5
  quomc /dev/rfcomm0 picture robot.jpg --show 3
  quomc-sim -- quomc {} name Ada
)";
}

}  // namespace quomc

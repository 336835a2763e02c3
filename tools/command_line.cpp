/*
 * Turns the words after the program's name into a Parsed: either a request to run, or done with an
 * exit status once something has been printed. parse() takes the global options off the front,
 * parse_command() settles which words are the robot and the subcommand, and parse_subcommand()
 * reads what is left. Refusals, help and the version all come back as values through the same
 * type, so nothing here ends the process and the caller has one place to look.
 */
#include "command_line.h"

#include <cstddef>
#include <cstdio>

#include "subcommands.h"

namespace quomc_tool {
namespace {

// The actions that --vimbo-forward is accepted for. The usage text and the refusal in parse() name
// the same four, so a change here has to be made there too.
bool turns_vimbo_forward(Action action) {
  return action == Action::Drive || action == Action::Picture || action == Action::Sensors ||
         action == Action::Teleop;
}

// The command line after the global options.
Parsed parse_command(const std::vector<std::string> &arguments) {
  // The first word exists: parse() has already answered an empty command line with the usage text.
  const std::string &first = arguments[0];
  const Subcommand *subcommand = find_subcommand(first);
  // A command that needs no robot is recognised in the first place only, and wins over a robot of
  // that name. A word such as "info" also matches here but needs a robot, so it goes on and is
  // taken as ROBOT.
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
  // "quomc R scan" is refused here as well, since scan takes no robot in front of it.
  if (subcommand == nullptr || !subcommand->needs_robot) {
    return refuse("unknown command " + arguments[1] + " (see quomc --help)");
  }
  // For R drive forward 0.5 1.5, first is R and the words passed on are forward, 0.5 and 1.5.
  return parse_subcommand(*subcommand, first, {arguments.begin() + 2, arguments.end()});
}

}  // namespace

// The Request in the result is a default one and means nothing, because done is true; callers must
// look at done before they use it.
Parsed refuse(const std::string &message) {
  std::fprintf(stderr, "quomc: %s\n", message.c_str());
  return {{}, true, kUsageStatus};
}

// The caller picks stream and status together: help that was asked for goes to standard output
// with 0, while an empty command line gets the same text on standard error with kUsageStatus.
Parsed finish(const char *text, std::FILE *stream, int status) {
  std::fputs(text, stream);
  return {{}, true, status};
}

Parsed parse(const std::vector<std::string> &arguments) {
  std::size_t options = 0;
  bool vimbo_forward = false;
  // Global options count only before the first word that is not one; "-f R drive" sets the flag,
  // whereas in "R drive -f" the -f is left to the subcommand. Help and version act as soon as they
  // are met, so an unknown option after them goes unnoticed.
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
      // An empty word also stops the loop, and parse_command() then refuses it as an empty ROBOT.
      break;
    }
  }
  if (options == arguments.size()) {
    return finish(usage_text(), stderr, kUsageStatus);
  }
  Parsed parsed =
      parse_command({arguments.begin() + static_cast<std::ptrdiff_t>(options), arguments.end()});
  // done is tested first because a finished result holds the default action, Info: without the
  // test, "-f R drive --help" would print its help and then be refused as well.
  if (vimbo_forward && !parsed.done && !turns_vimbo_forward(parsed.request.action)) {
    return refuse("--vimbo-forward is for drive, picture, sensors and teleop, not " +
                  parsed.request.command + " (see quomc --help)");
  }
  parsed.request.vimbo_forward = vimbo_forward;
  return parsed;
}

// The limits in this text are written out by hand. They have to follow kLongestDrive, kMostSamples
// and the ranges and defaults declared for each subcommand.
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

}  // namespace quomc_tool

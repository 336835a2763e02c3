#include "host/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace sim {
namespace {

constexpr long kHighestBaud = 4000000;

// "--log FILE" or "--log=FILE": the value, taken from the argument or the next one.
std::optional<std::string> option_value(std::string_view option, int argc, char **argv,
                                        int &index) {
  const std::string_view argument = argv[index];
  if (argument == option) {
    if (index + 1 >= argc) {
      return std::nullopt;
    }
    return std::string(argv[++index]);
  }
  return std::string(argument.substr(option.size() + 1));
}

bool is_option(std::string_view argument, std::string_view option) {
  return argument == option ||
         (argument.size() > option.size() && argument.substr(0, option.size()) == option &&
          argument[option.size()] == '=');
}

// A whole number from lowest to highest, and nothing after it.
std::optional<long> parse_whole_number(const std::string &text, long lowest, long highest) {
  errno = 0;
  char *end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || number < lowest || number > highest) {
    return std::nullopt;
  }
  return number;
}

std::optional<long> parse_baud(const std::string &text) {
  return parse_whole_number(text, 1, kHighestBaud);
}

std::optional<unsigned> parse_seed(const std::string &text) {
  errno = 0;
  char *end = nullptr;
  const unsigned long seed = std::strtoul(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '-' || seed > 0xFFFFFFFFUL) {
    return std::nullopt;
  }
  return static_cast<unsigned>(seed);
}

std::optional<double> parse_seconds(const std::string &text) {
  errno = 0;
  char *end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0' || !(seconds > 0) || seconds > 1e6) {
    return std::nullopt;
  }
  return seconds;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The options of the world; false when the argument is none of them.
bool parse_world_option(std::string_view argument, int argc, char **argv, int &index,
                        Options &options, std::string &error) {
  if (argument == "--noise") {
    options.noise = true;
    return true;
  }
  if (argument == "--view") {
    options.view = true;
    return true;
  }
  for (auto [name, field] :
       {std::pair{"--world", &options.world_path}, std::pair{"--trace", &options.trace_path}}) {
    if (is_option(argument, name)) {
      *field = option_value(name, argc, argv, index);
      if (!*field || (*field)->empty()) {
        error = std::string(name) + " needs a file name";
      } else if (field == &options.trace_path && !ends_with(**field, ".png")) {
        error = "--trace writes a PNG picture; give it a file name ending in .png";
      }
      return true;
    }
  }
  if (is_option(argument, "--seed")) {
    const auto value = option_value("--seed", argc, argv, index);
    const auto seed = value ? parse_seed(*value) : std::nullopt;
    if (!seed) {
      error = "--seed needs a whole number from 0 to 4294967295";
    } else {
      options.seed = *seed;
    }
    return true;
  }
  if (is_option(argument, "--web")) {
    const auto value = option_value("--web", argc, argv, index);
    options.web = value ? web::parse_web_address(*value) : std::nullopt;
    if (!options.web) {
      error = "--web needs [ADDRESS:]PORT, for example 8080, 0 (a free port) or 0.0.0.0:8080";
    }
    return true;
  }
  if (is_option(argument, "--speed")) {
    const auto value = option_value("--speed", argc, argv, index);
    const auto speed = value == "max" ? std::optional(0.0)
                       : value        ? parse_seconds(*value)
                                      : std::nullopt;
    if (!speed) {
      error = "--speed needs a factor greater than 0, or max";
    } else {
      options.speed = *speed;
    }
    return true;
  }
  if (is_option(argument, "--wall-limit")) {
    const auto value = option_value("--wall-limit", argc, argv, index);
    const auto seconds = value == "0" ? std::optional(0.0)
                         : value      ? parse_seconds(*value)
                                      : std::nullopt;
    if (!seconds) {
      error = "--wall-limit needs a number of seconds, or 0 for none";
    } else {
      options.wall_limit = seconds;
    }
    return true;
  }
  if (is_option(argument, "--max-seconds")) {
    const auto value = option_value("--max-seconds", argc, argv, index);
    const auto seconds = value ? parse_seconds(*value) : std::nullopt;
    if (!seconds) {
      error = "--max-seconds needs a number of seconds greater than 0";
    } else {
      options.max_seconds = *seconds;
    }
    return true;
  }
  return false;
}

// --report, --track, --track-interval, --list-worlds, --print-world [NAME]; false when the
// argument is none of them.
bool parse_grading_option(std::string_view argument, int argc, char **argv, int &index,
                          Options &options, std::string &error) {
  for (auto [name, field] :
       {std::pair{"--report", &options.report_path}, std::pair{"--track", &options.track_path}}) {
    if (is_option(argument, name)) {
      *field = option_value(name, argc, argv, index);
      if (!*field || (*field)->empty()) {
        error = std::string(name) + " needs a file name";
      }
      return true;
    }
  }
  if (is_option(argument, "--track-interval")) {
    const auto value = option_value("--track-interval", argc, argv, index);
    const auto seconds = value ? parse_seconds(*value) : std::nullopt;
    if (!seconds || *seconds < 0.001) {
      error = "--track-interval needs a number of seconds, at least 0.001";
    } else {
      options.track_interval = *seconds;
    }
    return true;
  }
  if (argument == "--list-worlds") {
    options.list_worlds = true;
    return true;
  }
  if (is_option(argument, "--print-world")) {
    options.print_world = true;
    if (argument != "--print-world") {
      options.print_world_name = std::string(argument.substr(std::strlen("--print-world=")));
    } else if (index + 1 < argc && argv[index + 1][0] != '-') {
      options.print_world_name = argv[++index];
    }
    return true;
  }
  return false;
}

// {} or a {NAME} of a robot.
bool mentions_device(const std::vector<std::string> &program) {
  for (std::size_t i = 1; i < program.size(); ++i) {
    const std::size_t open = program[i].find('{');
    if (open != std::string::npos && program[i].find('}', open) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Without {} in its arguments and without a link, a program has no way to learn the device.
std::string device_hint(const Options &options) {
  if (options.program.empty() || options.link_path || mentions_device(options.program)) {
    return "";
  }
  return "hint: no {} in the arguments of " + options.program[0] +
         ", so it is not told the device path; put {} where it expects the device";
}

std::optional<int> parse_robot_count(const std::string &text) {
  const auto count = parse_whole_number(text, 1, kMostRobotsOnTheCommandLine);
  return count ? std::optional<int>(static_cast<int>(*count)) : std::nullopt;
}

// --run NAME -- PROGRAM ARG..., each program up to the next --run; nothing else follows.
std::string parse_runs(int argc, char **argv, int index, Options &options) {
  while (index < argc) {
    if (std::string_view(argv[index]) != "--run") {
      return "after --run only another --run may follow, not " + std::string(argv[index]);
    }
    if (index + 2 >= argc || std::string_view(argv[index + 2]) != "--") {
      return "--run needs a robot's name, then -- and the program: --run NAME -- PROGRAM [ARG]...";
    }
    RunRequest run{argv[index + 1], {}};
    for (index += 3; index < argc && std::string_view(argv[index]) != "--run"; ++index) {
      run.program.emplace_back(argv[index]);
    }
    if (run.program.empty()) {
      return "--run " + run.robot + " -- must be followed by a program to run";
    }
    for (const RunRequest &earlier : options.runs) {
      if (earlier.robot == run.robot) {
        return "--run " + run.robot + " is given twice; give each robot one program";
      }
    }
    options.runs.push_back(std::move(run));
  }
  return "";
}

std::string unknown_argument(std::string_view argument) {
  std::string error = "unknown argument " + std::string(argument);
  if (!argument.empty() && argument[0] != '-') {
    error += "; to run a program, put -- before it: quomc-sim [OPTION]... -- " +
             std::string(argument) + " {}";
  }
  return error;
}

}  // namespace

ParsedOptions parse_options(int argc, char **argv) {
  ParsedOptions parsed;
  Options &options = parsed.options;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == "--") {
      options.program.assign(argv + index + 1, argv + argc);
      if (options.program.empty()) {
        parsed.error = "-- must be followed by a program to run";
      }
      parsed.hint = device_hint(options);
      return parsed;
    }
    if (argument == "--run") {
      parsed.error = parse_runs(argc, argv, index, options);
      return parsed;
    }
    if (is_option(argument, "--robots")) {
      const auto value = option_value("--robots", argc, argv, index);
      const auto count = value ? parse_robot_count(*value) : std::nullopt;
      if (!count) {
        parsed.error = "--robots needs a whole number of robots from 1 to 16";
        return parsed;
      }
      options.robots = *count;
      continue;
    }
    if (argument == "--version") {
      std::printf("quomc-sim (QuomC) %s\n", QUOMC_SIM_VERSION);
      std::exit(0);
    }
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      continue;
    }
    if (argument == "--fast") {
      options.fast = true;
      continue;
    }
    std::optional<std::string> *target = nullptr;
    std::string_view option;
    for (auto [name, field] :
         {std::pair{"--log", &options.log_path}, std::pair{"--link", &options.link_path}}) {
      if (is_option(argument, name)) {
        option = name;
        target = field;
      }
    }
    if (target != nullptr) {
      *target = option_value(option, argc, argv, index);
      if (!*target || (*target)->empty()) {
        parsed.error = std::string(option) + " needs a file name";
        return parsed;
      }
      continue;
    }
    if (is_option(argument, "--name")) {
      const auto name = option_value("--name", argc, argv, index);
      if (!name) {
        parsed.error = "--name needs a name";
        return parsed;
      }
      options.name = *name;
      options.name_given = true;
      continue;
    }
    if (is_option(argument, "--baud")) {
      const auto value = option_value("--baud", argc, argv, index);
      const auto baud = value ? parse_baud(*value) : std::nullopt;
      if (!baud) {
        parsed.error = "--baud needs a whole number of baud from 1 to 4000000";
        return parsed;
      }
      options.baud = *baud;
      continue;
    }
    if (parse_world_option(argument, argc, argv, index, options, parsed.error) ||
        parse_grading_option(argument, argc, argv, index, options, parsed.error)) {
      if (!parsed.error.empty()) {
        return parsed;
      }
      continue;
    }
    parsed.error = unknown_argument(argument);
    return parsed;
  }
  return parsed;
}

bool world_time(const Options &options) { return options.speed != 1; }

long line_baud(const Options &options) {
  return options.baud == 0 && world_time(options) ? kWorldTimeBaud : options.baud;
}

double wall_limit(const Options &options) {
  if (options.wall_limit) {
    return *options.wall_limit;
  }
  if (!world_time(options)) {
    return 0;
  }
  const double limited = options.speed > 0 ? options.max_seconds / options.speed : 0;
  return kWallLimitMargin + limited;
}

const char *usage_text() {
  return R"(Usage: quomc-sim [OPTION]... [-- PROGRAM [ARG]...]
  or:  quomc-sim [OPTION]... --run NAME -- PROGRAM [ARG]... [--run NAME -- PROGRAM [ARG]...]...

A virtual Scribbler robot with its Vimbo board on a pseudo-terminal. It prints the device
path as its first line; give that path to rConnect(), or to any program that talks to the
robot over a serial device. Several robots (--robots, or "robots" in a world file) share one
arena and one clock, each on a pseudo-terminal of its own, and it prints one line for each:
"robot NAME on /dev/pts/N". It answers every command of the robot and the board, and lives
in a small world: its wheels drive it about an arena, its body stops at walls and boxes, and
its sensors and camera read what is around it. Without --world the arena is the one built
in: 2 m x 1.5 m with a wall all round, four coloured boxes, a lamp, and a dark line loop on
a light floor, with the robot on the loop. quomc-world(5) describes the world file, its
goals, where the sensors sit and what they read. It runs until it gets SIGINT (Ctrl-C),
SIGTERM or SIGHUP, or until PROGRAM ends.

Options:
  --world FILE  the arena from a world file (JSON); a file that cannot be used is refused
                at start, naming the place in it and the problem. A NAME without a slash
                or .json is one of the sample worlds (--list-worlds)
  --list-worlds list the sample worlds, one line each, and end
  --print-world [NAME]
                write the world built in, or the sample world NAME, as JSON, and end: a
                start for a world of your own
  --robots N    put N robots (1 to 16) in the world built in, named robot1 to robotN,
                evenly along the line loop from robot1 at the one robot's start; not with
                --world (a world file lists its robots under "robots")
  --noise       add a little noise to the light, obstacle and brightness readings, and to
                the motion: each wheel a bias for the run and noise per segment, and
                turns slip (exact without it; "noise" in a world file does the same)
  --seed N      start the noise from N, so that a run can be repeated (default 1)
  --trace FILE  at the end, write a top-down picture of the run as a PNG (FILE ends in
                .png): the arena, the robot's path coloured by time, its start and end, a
                mark wherever it took a picture or stalled
  --report FILE at the end, write what each robot did and which goals it met as JSON
                (format 1, described in quomc-world(5)); - writes it on standard output
                after the programs' output. FILE is checked at start
  --track FILE  write every robot's pose as CSV every --track-interval:
                time,robot,x,y,heading,stalled,left_wheel,right_wheel
  --track-interval S
                seconds between two rows of --track (default 0.1)
  --view        show the arena and the robot live in a window (needs an X display);
                closing the window does not end the robot
  --web [ADDRESS:]PORT
                serve the same view live to web browsers at http://ADDRESS:PORT/ (it
                needs no X display), and print that URL as the line after the device
                lines; ADDRESS is 127.0.0.1 unless given, PORT 0 picks a free port. Any
                address but a loopback one (127.x.x.x, ::1) is reachable from other
                machines: the sim then warns, and the URL carries a random token
                without which a request gets 403. At most 32 viewers at once. From
                another machine over SSH: ssh -L 8080:localhost:8080 LABHOST, run
                quomc-sim --web 8080 there, open http://localhost:8080/ here
  --max-seconds S
                end after S seconds, the program too (SIGTERM, then SIGKILL 2 s later),
                with a message and exit status 124; at a speed other than 1 these are
                seconds of world time
  --speed FACTOR|max
                the clock: 1 (the default) is real time; any other FACTOR runs the world
                on its own clock, which the programs see however they read or wait on
                time, and which jumps from one event to the next when every program
                waits, at most FACTOR times as fast as the wall clock; max without a cap.
                Such a run gives the same world at every speed and on any machine. The
                line then runs at 115200 baud unless --baud says otherwise
  --wall-limit S
                at a speed other than 1, end a run (as --max-seconds does) that has taken
                S seconds of wall time, for example a program that computes without ever
                waiting; default 600 more than --max-seconds takes at that speed, 0 for
                no limit
  --link PATH   also make PATH a symbolic link to the device (removed at the end), so a
                program can always use the same path, for example rConnect("/tmp/robot").
                With several robots PATH holds {name}, replaced by each robot's name, for
                example --link /tmp/robot-{name}.
                A link already there is only replaced when it points nowhere or was left
                by a quomc-sim that has ended (PATH.quomc-sim.pid records who made it)
  --log FILE    write one JSON line per command received to FILE: time, bytes, command,
                meaning, echo, state, reply, reply_bytes, and the pose after it (x, y in
                metres, heading in degrees, stalled); and one line whenever a client
                opens or closes the device: time, event, clients. A write that fails is
                reported, and the robot then ends with status 1 (or PROGRAM's, if not 0)
  --baud N      pace both directions like a serial line of N baud (N / 10 bytes per
                second): each byte of a packet reaches the robot, and each byte of its
                answer leaves it, no sooner than on such a line; without it, at once
  --name NAME   the robot's name at start (default "Scribbler Sim"; 16 characters are kept);
                only with one robot, since several robots are named by the world
  --fast        answer a beep at once; without it the answer comes after the tone has
                played, as on the robot
  -h, --help    show this text and end
  --version     show the version and end
  -- PROGRAM [ARG]...
                run PROGRAM; in its arguments {} stands for the device path, {name} for the
                robot's name and {NAME} for the device of the robot called NAME. When the
                arguments hold {} or {name}, one copy runs for each robot, with that robot's
                device and name; otherwise one copy runs, for example to drive two robots:
                -- ./pursuit {red} {blue}
  --run NAME -- PROGRAM [ARG]...
                run PROGRAM for the robot NAME ({} is its device); give --run once for each
                robot that runs a program of its own, after every other option. Each
                program runs up to the next --run

Programs and exit status: the robots run until every program has ended, or, without a
program, until SIGINT, SIGTERM or SIGHUP; those signals are passed on to the programs. The
exit status is then 124 after --max-seconds or --wall-limit; otherwise 1 when a program
never joined the world's clock; otherwise the first status that is not 0 among the programs,
taking their robots in the world's order (a program's status is its exit code, or 128 + N
when signal N ended it); otherwise 1 when the log, the report or the track could not be
written; otherwise 3 when a program ran and a goal of the world was not met; else 0. The
report holds each program's own status, so that a program that exits 3 itself is told apart.

Examples:
  quomc-sim --log robot.jsonl -- ./build/bin/tour {}
  quomc-sim --max-seconds 40 --trace path.png -- ./build/bin/avoid {} 30
  quomc-sim --robots 4 --trace swarm.png -- ./build/bin/swarm {}
  quomc-sim --world maze --max-seconds 120 --report r.json --track t.csv -- ./student {}
  quomc-sim --speed max --world corridor --max-seconds 60 --report r.json -- ./student {}
  quomc-sim --world chase.json --run red -- ./build/bin/chase {} --run blue -- ./build/bin/flee {}
  quomc-sim --web 8080 -- ./build/bin/avoid {} 60
)";
}

}  // namespace sim

/*
 * Turns the arguments of main into Options and builds the help text from the same declarations, so
 * that the two stay in step. The declare functions bind handlers to the fields of one Options
 * value; a handler stores a value it accepts and returns an empty string, or returns the text that
 * refuses it. parse_options splits the arguments at the first -- or --run, has the CommandLine
 * take what comes before, and then reads the program or programs after it. Problems come back as
 * text in ParsedOptions, for main to print. world_time, line_baud and wall_limit derive settings
 * from the finished Options.
 */
#include "host/options.h"

#include <string_view>

#include "host/command_line.h"
#include "host/shared_options.h"

namespace sim {
namespace {

using command_line::CommandLine;

constexpr char kUsage[] =
    "Usage: quomc-sim [OPTION]... [-- PROGRAM [ARG]...]\n"
    "  or:  quomc-sim [OPTION]... --run NAME -- PROGRAM [ARG]... [--run NAME -- PROGRAM "
    "[ARG]...]...\n";

constexpr char kDescription[] =
    "A virtual Scribbler robot with its Vimbo board on a pseudo-terminal. It prints the device "
    "path as its first line; give that path to rConnect(), or to any program that talks to the "
    "robot over a serial device. Several robots (--robots, or \"robots\" in a world file) share "
    "one arena and one clock, each on a pseudo-terminal of its own, and it prints one line for "
    "each: \"robot NAME on /dev/pts/N\". It answers every command of the robot and the board, "
    "and lives in a small world: its wheels drive it about an arena, its body stops at walls and "
    "boxes, and its sensors and camera read what is around it. Without --world the arena is the "
    "one built in: 2 m x 1.5 m with a wall all round, four coloured boxes, a lamp, and a dark "
    "line loop on a light floor, with the robot on the loop. quomc-world(5) describes the world "
    "file, its goals, where the sensors sit and what they read. It runs until it gets SIGINT "
    "(Ctrl-C), SIGTERM or SIGHUP, or until PROGRAM ends.\n";

constexpr char kFooter[] =
    "Programs and exit status: the robots run until every program has ended, or, without a "
    "program, until SIGINT, SIGTERM or SIGHUP; those signals are passed on to the programs. The "
    "exit status is then 124 after --max-seconds or --wall-limit; otherwise 1 when a program "
    "never joined the world's clock; otherwise the first status that is not 0 among the "
    "programs, taking their robots in the world's order (a program's status is its "
    "exit code, or 128 + N when signal N ended it); otherwise 1 when the log, the report or the "
    "track could not be written; otherwise 3 when a program ran and a goal of the world was not "
    "met; else 0. The report holds each program's own status, so that a program that exits 3 "
    "itself is told apart.\n"
    "\n"
    "Examples:\n"
    "  quomc-sim --log robot.jsonl -- ./build/bin/tour {}\n"
    "  quomc-sim --max-seconds 40 --trace path.png -- ./build/bin/avoid {} 30\n"
    "  quomc-sim --robots 4 --trace swarm.png -- ./build/bin/swarm {}\n"
    "  quomc-sim --world maze --max-seconds 120 --report r.json --track t.csv -- ./student {}\n"
    "  quomc-sim --speed max --world corridor --max-seconds 60 --report r.json -- ./student {}\n"
    "  quomc-sim --world chase.json --run red -- ./build/bin/chase {} --run blue -- "
    "./build/bin/flee {}\n"
    "  quomc-sim --web 8080 -- ./build/bin/avoid {} 60\n";

// What refuses a value that cannot be taken, or a missing one.
constexpr char kRobotsRefusal[] = "--robots needs a whole number of robots from 1 to 64";
constexpr char kSeedRefusal[] = "--seed needs a whole number from 0 to 4294967295";
constexpr char kOwnerRefusal[] = "--owner-fd needs an open descriptor's number";
// The upper bound for --owner-fd, 1048576, which fits an int, so the cast in the handler of that
// option loses nothing.
constexpr long kHighestDescriptor = 1L << 20;
constexpr char kTraceRefusal[] = "--trace needs a file name";
constexpr char kIntervalRefusal[] = "--track-interval needs a number of seconds, at least 0.001";
constexpr char kWebRefusal[] =
    "--web needs [ADDRESS:]PORT, for example 8080, 0 (a free port) or 0.0.0.0:8080";

// The sizes are compared first because the subtraction is unsigned: for a text of 3 characters and
// an end of 4 it would wrap round to a huge position, and substr would throw.
bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// An option naming a file: any name but an empty one.
void file_option(CommandLine &line, const char *names, const char *value_name, const char *help,
                 std::optional<std::string> &path) {
  // The handler runs later, inside parse, when this call has returned. It therefore holds its own
  // copy of the refusal, while path is held by reference and must refer to an Options that
  // outlives the parsing.
  const std::string refusal = std::string(names) + " needs a file name";
  line.value(names, value_name, help, refusal, [&path, refusal](const std::string &text) {
    if (text.empty()) {
      return std::string(refusal);
    }
    path = text;
    return std::string();
  });
}

void declare_world(CommandLine &line, Options &options) {
  file_option(line, "--world", "FILE",
              "the arena from a world file (JSON); a file that cannot be used is refused at "
              "start, naming the place in it and the problem. A NAME without a slash or .json is "
              "one of the sample worlds (--list-worlds)",
              options.world_path);
  line.flag("--list-worlds", options.list_worlds, "list the sample worlds, one line each, and end");
  line.optional_value("--print-world", "[NAME]",
                      "write the world built in, or the sample world NAME, as JSON, and end: a "
                      "start for a world of your own",
                      [&options](const std::string &text) {
                        // Set with or without a name, since main goes by this flag to print a
                        // world instead of running one. Without a name print_world_name stays
                        // unset, and show_worlds then passes a null pointer for the world built
                        // in.
                        options.print_world = true;
                        if (!text.empty()) {
                          options.print_world_name = text;
                        }
                        return std::string();
                      });
  line.value("--robots", "N",
             "put N robots (1 to 64) in the world built in, named robot1 to robotN, evenly along "
             "the line loop from robot1 at the one robot's start; more than 16 spread the world "
             "out, 17 to 32 in one twice as wide and deep, 33 to 48 three times, 49 to 64 four "
             "times; not with --world (a world file lists its robots under \"robots\")",
             kRobotsRefusal, [&options](const std::string &text) {
               const auto count =
                   command_line::read_whole_number(text, 1, kMostRobotsOnTheCommandLine);
               // Tests whether a number was read at all. The range is checked by
               // read_whole_number, so 0, 65 or a word that is no number ends here, and
               // options.robots keeps its earlier value.
               if (!count) {
                 return std::string(kRobotsRefusal);
               }
               options.robots = static_cast<int>(*count);
               return std::string();
             });
  command_line::declare_noise(
      line, options.noise,
      "add noise to the light, obstacle and brightness readings, and to the motion: each wheel "
      "a bias for the run and noise per 0.25 m it rolls, and turns slip; LEVEL 1 (the default) "
      "gives the figures of quomc-world(5), 2 twice them, 0 none (exact without it; \"noise\": "
      "LEVEL in a world file does the same, and --noise overrides it)");
  line.value("--seed", "N", "start the noise from N, so that a run can be repeated (default 1)",
             kSeedRefusal, [&options](const std::string &text) {
               const auto seed = command_line::read_seed(text);
               // This asks whether there is a value, not whether it is zero: a seed of 0 is
               // accepted.
               if (!seed) {
                 return std::string(kSeedRefusal);
               }
               options.seed = *seed;
               return std::string();
             });
}

void declare_outputs(CommandLine &line, Options &options) {
  line.value(
      "--trace", "FILE",
      "at the end, write a top-down picture of the run as a PNG (FILE ends in .png): the "
      "arena, the robot's path coloured by time, its start and end, a mark wherever it "
      "took a picture or stalled",
      kTraceRefusal, [&options](const std::string &text) {
        if (text.empty()) {
          return std::string(kTraceRefusal);
        }
        // The comparison is exact, so path.png passes while path.PNG and path.jpg are refused. The
        // empty name is handled before this, to get a message of its own.
        if (!ends_with(text, ".png")) {
          return std::string("--trace writes a PNG picture; give it a file name ending in .png");
        }
        options.trace_path = text;
        return std::string();
      });
  file_option(line, "--report", "FILE",
              "at the end, write what each robot did and which goals it met as JSON (format 1, "
              "described in quomc-world(5)); - writes it on standard output after the programs' "
              "output. FILE is checked at start",
              options.report_path);
  file_option(line, "--track", "FILE",
              "write every robot's pose as CSV every --track-interval: "
              "time,robot,x,y,heading,stalled,left_wheel,right_wheel",
              options.track_path);
  line.value("--track-interval", "S", "seconds between two rows of --track (default 0.1)",
             kIntervalRefusal, [&options](const std::string &text) {
               const auto seconds = command_line::read_seconds(text);
               // The order matters: the value may only be read once it is known to be there. The
               // bound itself is allowed, so 0.001 passes and 0.0005 is refused; this also keeps
               // zero and negative intervals from reaching the track.
               if (!seconds || *seconds < 0.001) {
                 return std::string(kIntervalRefusal);
               }
               options.track_interval = *seconds;
               return std::string();
             });
}

void declare_watching(CommandLine &line, Options &options) {
  line.flag("--view", options.view,
            "show the arena and the robot live in a window (needs an X display); closing the "
            "window does not end the robot");
  line.value("--web", "[ADDRESS:]PORT",
             "serve the same view live to web browsers at http://ADDRESS:PORT/ (it needs no X "
             "display), and print that URL as the line after the device lines; ADDRESS is "
             "127.0.0.1 unless given, PORT 0 picks a free port. Any address but a loopback one "
             "(127.x.x.x, ::1) is reachable from other machines: the sim then warns, and the URL "
             "carries a random token without which a request gets 403. At most 32 viewers at "
             "once. From another machine over SSH: ssh\u00a0-L\u00a08080:localhost:8080\u00a0"
             "LABHOST, run quomc-sim\u00a0--web\u00a08080 there, open http://localhost:8080/ here",
             kWebRefusal, [&options](const std::string &text) {
               // The parsed address is stored at once and then tested in place. A refused one
               // leaves options.web empty, and an empty options.web is also what tells
               // start_web_view to serve nothing.
               options.web = web::parse_web_address(text);
               return std::string(options.web ? "" : kWebRefusal);
             });
  command_line::declare_max_seconds(
      line, options.max_seconds,
      "end after S seconds, the program too (SIGTERM, then SIGKILL 2 s later), with a message "
      "and exit status 124; at a speed other than 1 these are seconds of world time");
  command_line::declare_speed(
      line, options.speed,
      "the clock: 1 (the default) is real time; any other FACTOR runs the world on its own "
      "clock, which the programs see however they read or wait on time, and which jumps from "
      "one event to the next when every program waits, at most FACTOR times as fast as the wall "
      "clock; max without a cap. Such a run gives the same world at every speed and on any "
      "machine. The line then runs at 115200 baud unless --baud says otherwise");
  command_line::declare_wall_limit(
      line, options.wall_limit,
      "at a speed other than 1, end a run (as --max-seconds does) that has taken S seconds of "
      "wall time, for example a program that computes without ever waiting; default 600 more "
      "than --max-seconds takes at that speed, 0 for no limit");
  line.value("--owner-fd", "FD",
             "end as on SIGTERM once the pipe whose read end is the inherited descriptor FD "
             "reaches its end: when every copy of its write end is closed, as when the program "
             "holding it ends, however it ends. For a program that starts the robot itself, "
             "for example Python's quomc.sim.VirtualRobot",
             kOwnerRefusal, [&options](const std::string &text) {
               // The number may be 0, since standard input can be the pipe to watch. Only the
               // range is checked here; whether the descriptor is open is not looked at while
               // parsing.
               const auto fd = command_line::read_whole_number(text, 0, kHighestDescriptor);
               if (!fd) {
                 return std::string(kOwnerRefusal);
               }
               options.owner_fd = static_cast<int>(*fd);
               return std::string();
             });
}

void declare_robot(CommandLine &line, Options &options) {
  file_option(line, "--link", "PATH",
              "also make PATH a symbolic link to the device (removed at the end), so a program "
              "can always use the same path, for example rConnect(\"/tmp/robot\"). With several "
              "robots PATH holds {name}, replaced by each robot's name, for example --link "
              "/tmp/robot-{name}. A link already there is only replaced when it points nowhere "
              "or was left by a quomc-sim that has ended (PATH.quomc-sim.pid records who made "
              "it)",
              options.link_path);
  file_option(line, "--log", "FILE",
              "write one JSON line per command received to FILE: time, bytes, command, meaning, "
              "echo, state, reply, reply_bytes, and the pose after it (x, y in metres, heading in "
              "degrees, stalled); and one line whenever a client opens or closes the device: "
              "time, event, clients. A write that fails is reported, and the robot then ends "
              "with status 1 (or PROGRAM's, if not 0)",
              options.log_path);
  command_line::declare_baud(
      line, options.baud,
      "pace both directions like a serial line of N baud (N / 10 bytes per second): each byte "
      "of a packet reaches the robot, and each byte of its answer leaves it, no sooner than on "
      "such a line; without it, at once");
  line.value("--name", "NAME",
             "the robot's name at start (default \"Scribbler Sim\"; 16 characters are kept); "
             "only with one robot, since several robots are named by the world",
             "--name needs a name", [&options](const std::string &text) {
               options.name = text;
               // Kept beside the name because the text alone cannot tell a name that was given
               // from a default that happens to be the same.
               options.name_given = true;
               return std::string();
             });
  command_line::declare_fast(line, options.fast,
                             "answer a beep at once; without it the answer comes after the tone "
                             "has played, as on the robot");
}

// These two entries only appear in the help and have no handler. The CommandLine does not get to
// parse them, because parse_options hands it the arguments before the first -- or --run;
// parse_programs reads the rest.
void declare_programs(CommandLine &line) {
  line.shown("-- PROGRAM [ARG]...",
             "run PROGRAM; in its arguments {} stands for the device path, {name} for the "
             "robot's name and {NAME} for the device of the robot called NAME. When the "
             "arguments hold {} or {name}, one copy runs for each robot, with that robot's "
             "device and name; otherwise one copy runs, for example to drive two robots: "
             "--\u00a0./pursuit\u00a0{red}\u00a0{blue}");
  line.shown("--run NAME -- PROGRAM [ARG]...",
             "run PROGRAM for the robot NAME ({} is its device); give --run once for each robot "
             "that runs a program of its own, after every other option. Each program runs up to "
             "the next --run");
}

// Every option of quomc-sim, in the order the help shows them.
void declare_options(CommandLine &line, Options &options) {
  declare_world(line, options);
  declare_outputs(line, options);
  declare_watching(line, options);
  declare_robot(line, options);
  declare_programs(line);
}

command_line::Texts texts() { return {"quomc-sim", kUsage, kDescription, kFooter}; }

// {} or a {NAME} of a robot.
bool mentions_device(const std::vector<std::string> &program) {
  // Starts at 1 because element 0 is the program itself, and only its arguments can tell it the
  // device.
  for (std::size_t i = 1; i < program.size(); ++i) {
    const std::size_t open = program[i].find('{');
    // Looking at the first { of an argument is enough: if no } follows it, none follows a later {
    // either. Thus {red} and --port={} count, while }{ does not. Whatever stands between the
    // braces is not compared with the robots' names.
    if (open != std::string::npos && program[i].find('}', open) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Without {} in its arguments and without a link, a program has no way to learn the device.
std::string device_hint(const Options &options) {
  // A link gives the program a path it can know beforehand, so no hint is due then, nor when there
  // is no program. The hint is not an error: main prints it on standard error and carries on.
  if (options.program.empty() || options.link_path || mentions_device(options.program)) {
    return "";
  }
  return "hint: no {} in the arguments of " + options.program[0] +
         ", so it is not told the device path; put {} where it expects the device";
}

// --run NAME -- PROGRAM ARG..., each program up to the next --run; nothing else follows.
std::string parse_runs(int argc, char **argv, int index, Options &options) {
  // Each turn takes one whole group and leaves index at the next --run or at argc. For --run red
  // -- chase {} --run blue -- flee {} with the first --run at 1, the first turn ends at 6 and the
  // second at 11, which is argc.
  while (index < argc) {
    if (std::string_view(argv[index]) != "--run") {
      return "after --run only another --run may follow, not " + std::string(argv[index]);
    }
    // With --run at index, the name is at index + 1 and -- at index + 2. The bound is tested
    // first, so that a command line cut short, such as --run red, is refused without reading past
    // the arguments.
    if (index + 2 >= argc || std::string_view(argv[index + 2]) != "--") {
      return "--run needs a robot's name, then -- and the program: --run NAME -- PROGRAM [ARG]...";
    }
    RunRequest run{argv[index + 1], {}};
    // Skips --run, the name and --, then collects words up to the next --run. A further -- is an
    // ordinary argument of the program, but the word --run cannot be one in this form, as it
    // starts the next group.
    for (index += 3; index < argc && std::string_view(argv[index]) != "--run"; ++index) {
      run.program.emplace_back(argv[index]);
    }
    // Catches both --run red -- at the end of the line and --run red -- directly followed by
    // another --run. Later code can therefore count on a first element in each stored program.
    if (run.program.empty()) {
      return "--run " + run.robot + " -- must be followed by a program to run";
    }
    // Names are compared as written, against the groups already stored. Whether the world has a
    // robot of that name is not checked here, since the world is made only later, in serve.
    for (const RunRequest &earlier : options.runs) {
      if (earlier.robot == run.robot) {
        return "--run " + run.robot + " is given twice; give each robot one program";
      }
    }
    // The move comes last because the checks and messages above still read run.robot.
    options.runs.push_back(std::move(run));
  }
  return "";
}

std::string unknown_argument(std::string_view argument) {
  std::string error = "unknown argument " + std::string(argument);
  // The emptiness test guards the access to the first character. A word such as ./tour was
  // probably meant as the program, so its message shows the command with -- put in; a mistyped
  // option such as --wrold gets the plain message.
  if (!argument.empty() && argument[0] != '-') {
    error += "; to run a program, put -- before it: quomc-sim [OPTION]... -- " +
             std::string(argument) + " {}";
  }
  return error;
}

// The program or programs start at the first "--" or "--run"; the options come before.
int programs_start(int argc, char **argv) {
  // The scan knows nothing of which options take values, so a separate word -- or --run ends the
  // options even right after an option that expects a value. Without either word the result is
  // argc, which parse_programs takes to mean no program.
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == "--" || argument == "--run") {
      return index;
    }
  }
  return argc;
}

std::string parse_programs(int argc, char **argv, int start, Options &options) {
  if (start == argc) {
    return "";
  }
  // The first of the two words decides the form. After a plain -- everything belongs to one
  // program, so in -- prog --run x the program gets --run and x as arguments.
  if (std::string_view(argv[start]) == "--run") {
    return parse_runs(argc, argv, start, options);
  }
  // The words are stored as typed, with {} and {name} still in them; the devices they stand for do
  // not exist until serve has made the stations.
  options.program.assign(argv + start + 1, argv + argc);
  return options.program.empty() ? "-- must be followed by a program to run" : "";
}

}  // namespace

// The comparison is exact: 1 is real time, and any other speed puts the world on its own clock.
// The code that picks clocks, limits and baud asks here, so that they agree.
bool world_time(const Options &options) { return options.speed != 1; }

// A baud of 0 means that no pace was set. In world time that becomes kWorldTimeBaud, in real time
// it stays 0, and a baud other than 0 is returned unchanged in both.
long line_baud(const Options &options) {
  return options.baud == 0 && world_time(options) ? kWorldTimeBaud : options.baud;
}

// A limit given on the command line wins at every speed, even 0, which RunLimits takes as no
// limit. Otherwise real time has none, and world time gets the margin plus the wall time that
// --max-seconds needs. With --max-seconds 120 at speed 4 that is 120 / 4 = 30 s on top of the
// margin. A max_seconds from the world file does not count, as only the options are read.
double wall_limit(const Options &options) {
  if (options.wall_limit) {
    return *options.wall_limit;
  }
  if (!world_time(options)) {
    return 0;
  }
  // A speed that is not above 0 has no rate to divide by, so the margin alone is the limit; the
  // test also prevents a division by zero. Without --max-seconds the quotient is 0, with the same
  // result.
  const double limited = options.speed > 0 ? options.max_seconds / options.speed : 0;
  return kWallLimitMargin + limited;
}

// The handlers write through references into parsed.options, so parsed is made before the
// CommandLine and the declarations come before the parsing. Nothing is thrown here for a refused
// value: the caller must look at error before it uses the options.
ParsedOptions parse_options(int argc, char **argv) {
  ParsedOptions parsed;
  Options &options = parsed.options;
  CommandLine line(texts());
  declare_options(line, options);
  const int start = programs_start(argc, argv);
  // Covers the words after the program's own name and before start; with no arguments the range is
  // empty.
  const command_line::Outcome outcome = line.parse({argv + 1, argv + start});
  // Copied before the errors are looked at, because main tests version ahead of error: --version
  // is answered even beside a bad option. It tests help after error, so there the error is printed
  // instead.
  options.help = outcome.help;
  options.version = outcome.version;
  // One problem is reported at a time: a refused value first, then the first unknown argument,
  // then a mistake in the program part. The programs are not parsed when the options before them
  // failed, so options.program and options.runs stay empty in that case.
  if (!outcome.error.empty()) {
    parsed.error = outcome.error;
  } else if (!outcome.unknown.empty()) {
    parsed.error = unknown_argument(outcome.unknown.front());
  } else {
    parsed.error = parse_programs(argc, argv, start, options);
    // The hint concerns the single program after a plain --. With --run that field is empty, and a
    // command line already in error gets its error alone.
    if (parsed.error.empty() && options.runs.empty()) {
      parsed.hint = device_hint(options);
    }
  }
  return parsed;
}

// The declarations need fields to bind to, so a throwaway Options stands in; nothing is parsed
// into it. It is made before the CommandLine and thus outlives the references held there.
std::string help_text() {
  Options options;
  CommandLine line(texts());
  declare_options(line, options);
  return line.help();
}

}  // namespace sim

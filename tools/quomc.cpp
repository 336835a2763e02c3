// quomc: drive the robot from the shell, one command per call.
//
//   quomc DEVICE COMMAND [ARGUMENTS...]
//   quomc show PICTURE.jpg [SECONDS]
//
// DEVICE is whatever rConnect takes: a device path, a Bluetooth address or a serial number.
#include <QuomC.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

using Arguments = std::span<char *const>;

struct Command {
  std::string_view name;
  std::string_view usage;
  std::size_t min_arguments;
  std::size_t max_arguments;
  // One letter per argument, checked before connecting: d a number, i a whole number, s text.
  std::string_view kinds;
  int (*run)(Arguments arguments);  // returns the exit status
};

[[noreturn]] void refuse(const std::string &message) {
  std::fprintf(stderr, "quomc: %s\n", message.c_str());
  std::exit(2);
}

double number(const char *text) {
  char *end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
    refuse("'" + std::string(text) + "' is not a number");
  }
  return value;
}

int whole_number(const char *text) {
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < -1000000 || value > 1000000) {
    refuse("'" + std::string(text) + "' is not a whole number");
  }
  return static_cast<int>(value);
}

int samples_or_default(Arguments arguments, std::size_t index) {
  const int samples = arguments.size() > index ? whole_number(arguments[index]) : 3;
  if (samples < 1) {
    refuse("SAMPLES must be at least 1");
  }
  return samples;
}

int beep(Arguments arguments) {
  const double seconds = number(arguments[0]);
  const int first = whole_number(arguments[1]);
  if (arguments.size() > 2) {
    rBeep2(seconds, first, whole_number(arguments[2]));
  } else {
    rBeep(seconds, first);
  }
  return 0;
}

int name(Arguments arguments) {
  if (!arguments.empty()) {
    rSetName(arguments[0]);
  }
  char *current = rGetName();
  std::printf("%s\n", current != nullptr ? current : "");
  std::free(current);
  return 0;
}

int forwardness(Arguments arguments) {
  if (!arguments.empty()) {
    const std::string_view wanted = arguments[0];
    if (wanted != "scribbler-forward" && wanted != "vimbo-forward") {
      refuse("give scribbler-forward or vimbo-forward");
    }
    rSetForwardness(arguments[0]);
  }
  std::printf("%s\n", rGetForwardness());
  return 0;
}

int drive(Arguments arguments) {
  const std::string_view how = arguments[0];
  const double speed = number(arguments[1]);
  const double seconds = number(arguments[2]);
  if (how == "forward") {
    rForward(speed, seconds);
  } else if (how == "backward") {
    rBackward(speed, seconds);
  } else if (how == "left") {
    rTurnLeft(speed, seconds);
  } else if (how == "right") {
    rTurnRight(speed, seconds);
  } else {
    refuse("drive forward, backward, left or right, not '" + std::string(how) + "'");
  }
  return 0;
}

int stop(Arguments) {
  rStop();
  return 0;
}

void print_triple(const char *label, const int values[3]) {
  std::printf("%-11s %7d %7d %7d\n", label, values[0], values[1], values[2]);
}

void print_pair(const char *label, const int values[2]) {
  std::printf("%-11s %7d %7s %7d\n", label, values[0], "", values[1]);
}

int sensors(Arguments arguments) {
  const int samples = samples_or_default(arguments, 0);
  int lights[3], obstacles[3], brightness[3], infrared[2], line[2];
  rGetLightsAll(lights, samples);
  rGetObstacleAll(obstacles, samples);
  rGetBrightAll(brightness, samples);
  rGetIRAll(infrared, samples);
  rGetLine(line, samples);
  std::printf("%-11s %7s %7s %7s\n", "sensor", "left", "middle", "right");
  print_triple("light", lights);
  print_triple("obstacle", obstacles);
  print_triple("brightness", brightness);
  print_pair("infrared", infrared);
  print_pair("line", line);
  std::printf("%-11s %7d\n", "stalled", rGetStall(samples));
  return 0;
}

int info(Arguments) {
  char board[61] = {};
  rGetInfo(board);  // 60 bytes, no terminator of its own
  char *robot_name = rGetName();
  std::printf("name:        %s\n", robot_name != nullptr ? robot_name : "");
  std::free(robot_name);
  std::printf("forwardness: %s\n", rGetForwardness());
  std::printf("battery:     %.2f\n", rGetBattery());
  std::printf("board:       %s\n", board);
  return 0;
}

int picture(Arguments arguments) {
  static Picture taken;  // about 147 KB: kept off the stack
  taken = rTakePicture();
  rSavePicture(taken, arguments[0]);
  std::printf("saved %s\n", arguments[0]);
  return 0;
}

int leds(Arguments arguments) {
  rSetLEDFront(whole_number(arguments[0]) > 0 ? 1 : 0);
  rSetLEDBack(number(arguments[1]));
  return 0;
}

// clang-format off
constexpr Command kCommands[] = {
  {"info",        "info",                                              0, 0, "",    info},
  {"beep",        "beep SECONDS HZ [HZ2]",                             2, 3, "dii", beep},
  {"name",        "name [NEW-NAME]",                                   0, 1, "s",   name},
  {"forwardness", "forwardness [scribbler-forward|vimbo-forward]",     0, 1, "s",   forwardness},
  {"drive",       "drive forward|backward|left|right SPEED SECONDS",   3, 3, "sdd", drive},
  {"stop",        "stop",                                              0, 0, "",    stop},
  {"leds",        "leds FRONT(0|1) BACK(-1 off, 0.0..1.0)",            2, 2, "id",  leds},
  {"sensors",     "sensors [SAMPLES]",                                 0, 1, "i",   sensors},
  {"picture",     "picture FILE.jpg",                                  1, 1, "s",   picture},
};
// clang-format on

void print_usage(std::FILE *stream) {
  std::fputs(
      "usage: quomc DEVICE COMMAND [ARGUMENTS...]\n"
      "       quomc show PICTURE.jpg [SECONDS]\n"
      "DEVICE: a device path (/dev/rfcomm0), a Bluetooth address or the board's serial\n"
      "commands:\n",
      stream);
  for (const Command &command : kCommands) {
    std::fprintf(stream, "  %s\n", command.usage.data());
  }
  std::fputs("  show PICTURE.jpg [SECONDS]   (no robot needed; 0 keeps the window open)\n", stream);
}

// Refuses a number that does not parse before the robot is disturbed at all.
void check_arguments(const Command &command, Arguments arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (command.kinds[i] == 'd') {
      number(arguments[i]);
    } else if (command.kinds[i] == 'i') {
      whole_number(arguments[i]);
    }
  }
}

const Command *find_command(std::string_view wanted) {
  for (const Command &command : kCommands) {
    if (command.name == wanted) {
      return &command;
    }
  }
  return nullptr;
}

int show(Arguments arguments) {
  const double seconds = arguments.size() > 1 ? number(arguments[1]) : 0.0;
  static Picture loaded;
  loaded = rLoadPicture(arguments[0]);
  rDisplayPicture(loaded, seconds, arguments[0]);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const Arguments arguments(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
  if (!arguments.empty() &&
      (std::strcmp(arguments[0], "-h") == 0 || std::strcmp(arguments[0], "--help") == 0)) {
    print_usage(stdout);
    return 0;
  }
  if (arguments.size() >= 2 && std::strcmp(arguments[0], "show") == 0 && arguments.size() <= 3) {
    return show(arguments.subspan(1));
  }
  if (arguments.size() < 2) {
    print_usage(stderr);
    return 2;
  }
  const Command *command = find_command(arguments[1]);
  const Arguments rest = arguments.subspan(2);
  if (command == nullptr) {
    std::fprintf(stderr, "quomc: unknown command '%s'\n", arguments[1]);
    print_usage(stderr);
    return 2;
  }
  if (rest.size() < command->min_arguments || rest.size() > command->max_arguments) {
    std::fprintf(stderr, "usage: quomc DEVICE %s\n", command->usage.data());
    return 2;
  }
  check_arguments(*command, rest);
  rConnect(arguments[0]);
  const int status = command->run(rest);
  rDisconnect();
  return status;
}

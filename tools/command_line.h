// The quomc command line, parsed once into typed values. Every value is checked here, before
// the robot is contacted.
#pragma once

#include <cstdio>
#include <quomc/robot.h>
#include <string>
#include <vector>

namespace quomc_tool {

enum class Action {
  Scan,
  Show,
  Info,
  Beep,
  Name,
  Forwardness,
  Drive,
  Stop,
  Leds,
  Sensors,
  Picture,
  Teleop
};

struct Request {
  Action action = Action::Info;
  std::string robot;           // whatever rConnect takes
  std::string command;         // the subcommand's name, as typed
  bool vimbo_forward = false;  // --vimbo-forward: set after connecting
  double seconds = 0;          // beep, drive, show, picture --show
  bool showing = false;        // picture --show given
  int frequency = 0;           // beep
  int second_frequency = -1;   // beep: -1 when only one tone is played
  std::string text;            // name (empty: only read it), forwardness, direction
  std::string file;            // picture, show
  double speed = 0;            // drive, teleop
  int front = 0;               // leds
  double back = 0;             // leds
  int samples = 3;             // sensors
  bool watching = false;       // sensors --watch
  double interval = 1;         // sensors --interval, teleop --interval
};

inline constexpr int kUsageStatus = 2;
inline constexpr std::size_t kLongestName = QUOMC_NAME_LENGTH;  // what the robot keeps

// What parse() decided: run the request, or end at once with status after printing.
struct Parsed {
  Request request;
  bool done = false;
  int status = 0;
};

Parsed parse(const std::vector<std::string> &arguments);

// Says message on standard error and ends with kUsageStatus.
Parsed refuse(const std::string &message);
// Writes text to stream and ends with status.
Parsed finish(const char *text, std::FILE *stream, int status);

const char *usage_text();

}  // namespace quomc_tool

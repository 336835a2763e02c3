// The quomc command line, parsed once into typed values. Every value is checked here, before
// the robot is contacted.
#pragma once

#include <string>
#include <vector>

namespace quomc {

enum class Action {
  kScan,
  kShow,
  kInfo,
  kBeep,
  kName,
  kForwardness,
  kDrive,
  kStop,
  kLeds,
  kSensors,
  kPicture
};

struct Request {
  Action action = Action::kInfo;
  std::string robot;          // whatever rConnect takes
  double seconds = 0;         // beep, drive, show, picture --show
  bool showing = false;       // picture --show given
  int frequency = 0;          // beep
  int second_frequency = -1;  // beep: -1 when only one tone is played
  std::string text;           // name (empty: only read it), forwardness, direction
  std::string file;           // picture, show
  double speed = 0;           // drive
  int front = 0;              // leds
  double back = 0;            // leds
  int samples = 3;            // sensors
  bool watching = false;      // sensors --watch
  double interval = 1;        // sensors --interval
};

inline constexpr int kUsageStatus = 2;

// What parse() decided: run the request, or end at once with status after printing.
struct Parsed {
  Request request;
  bool done = false;
  int status = 0;
};

Parsed parse(const std::vector<std::string> &arguments);

const char *usage_text();

}  // namespace quomc

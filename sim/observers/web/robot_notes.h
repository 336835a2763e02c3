// What the web view tells about a robot beyond its pose: its settings, the latest answer to
// each of its queries, and its last commands, all in words. The serving loop notes every
// command on the robot's thread; the web view reads the notes on its own.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "observers/command_log.h"
#include "wire/firmware.h"
#include "wire/robot_state.h"

namespace sim::web {

inline constexpr std::size_t kCommandsKept = 8;

class RobotNotes {
 public:
  RobotNotes(const RobotState &initial, SecondsClock clock);

  // After every command the robot has carried out; state is the robot's after it.
  void note(const LogEntry &entry, const RobotState &state);

  // {"name", "wheels": [first, second], "forwardness", "front_led", "back_led",
  // "infrared_power", "answers": {command: words}, "commands": [[seconds, words]...]}, the
  // newest command last.
  nlohmann::json snapshot() const;

 private:
  void keep_state(const RobotState &state);

  mutable std::mutex mutex_;
  SecondsClock clock_;
  nlohmann::json settings_;
  std::map<std::string, std::string> answers_;
  std::deque<std::pair<double, std::string>> commands_;
};

}  // namespace sim::web

// The command log: one JSON object per line for every packet received, written and flushed
// as soon as the packet has been answered, so the file can be followed while the robot
// runs. Fields:
//   time        when the packet was complete, UTC, ISO 8601 with microseconds
//   bytes       the packet, hex bytes separated by blanks
//   command     the command's name, or "unknown" for a byte the robot does not know
//   meaning     the packet decoded, in words
//   echo        whether the packet was echoed
//   state       the state block sent, in hex, or null when none was
//   reply       the reply, in hex; a reply longer than 64 bytes is cut to its first 32 bytes
//               followed by " ..."
//   reply_bytes the length of the whole reply
//   note        only present when something went wrong with the packet or its answer
//   pose        the robot's pose after the command, when the log has a pose source:
//               {"x": metres, "y": metres, "heading": degrees}
#pragma once

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "protocol.h"

namespace sim {

struct LogEntry {
  timespec time{};
  Bytes packet;
  std::string command;
  std::string meaning;
  bool echo = false;
  Bytes state_block;
  Bytes reply;
  std::string note;
};

// The entry as one line of JSON, without the newline.
std::string to_json(const LogEntry &entry);

class CommandLog {
 public:
  // Opens path for writing, truncating it. Throws std::system_error.
  explicit CommandLog(const std::string &path);
  ~CommandLog();
  CommandLog(const CommandLog &) = delete;
  CommandLog &operator=(const CommandLog &) = delete;

  void record(const LogEntry &entry);
  // Gives the "pose" field of every line from now on, as a JSON object.
  void set_pose_source(std::function<std::string()> source) { pose_ = std::move(source); }

 private:
  std::FILE *file_ = nullptr;
  std::function<std::string()> pose_;
};

}  // namespace sim

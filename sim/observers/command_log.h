// The command log: one JSON object per line for every packet received, written and flushed
// as soon as the packet has been answered, so the file can be followed while the robot
// runs. Fields:
//   time        when the packet was complete, UTC, ISO 8601 with microseconds
//   robot       the robot's name in the world
//   bytes       the packet, hex bytes separated by blanks, cut as the reply is
//   command     the command's name, or "unknown" for bytes the robot does not know (a run of
//               them that arrived together is one line)
//   meaning     the packet decoded, in words
//   echo        whether the packet was echoed
//   state       the state block sent, in hex, or null when none was
//   reply       the reply, in hex; a reply longer than 64 bytes is cut to its first 32 bytes
//               followed by " ..."
//   reply_bytes the length of the whole reply
//   note        only present when something went wrong with the packet or its answer
//   pose        the robot's pose after the command:
//               {"x": metres, "y": metres, "heading": degrees, "stalled": true or false}
// A client opening or closing the device gets a line of its own instead:
//   time        when the robot noticed it
//   robot       the robot whose device it is
//   event       "client opened the device" or "client closed the device"
//   clients     how many clients have the device open after it
// When a line cannot be written, that is reported once on standard error and nothing more
// is written to the file.
#pragma once

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "wire/protocol.h"

namespace sim {

struct LogEntry {
  timespec time{};
  std::string robot;  // its name in the world
  std::string pose;   // JSON, or empty
  Bytes packet;
  std::string command;
  std::string meaning;
  bool echo = false;
  Bytes state_block;
  Bytes reply;
  std::string note;
};

struct ClientMark {
  timespec time{};
  std::string robot;
  bool opened = false;
  int clients = 0;
};

// The entry as one line of JSON, without the newline.
std::string to_json(const LogEntry &entry);
std::string to_json(const ClientMark &mark);

class CommandLog {
 public:
  // Opens path for writing, truncating it. Throws std::system_error.
  explicit CommandLog(const std::string &path);
  ~CommandLog();
  CommandLog(const CommandLog &) = delete;
  CommandLog &operator=(const CommandLog &) = delete;

  void record(const LogEntry &entry);
  void record(const ClientMark &mark);
  // True once a line could not be written.
  bool failed() const;

 private:
  void write_line(const std::string &json);

  std::string path_;
  mutable std::mutex mutex_;  // the robots write from threads of their own
  std::FILE *file_ = nullptr;
  bool failed_ = false;
};

}  // namespace sim

// The commands this robot understands, as they arrive on the wire: the first byte of a packet
// names the command and fixes how many bytes the packet has and what goes back.
//
// Commands for the robot body are 9 bytes (command byte and 8 payload bytes) and are echoed;
// set commands are then followed by the robot's 11-byte state block, queries by their reply.
// Commands for the board are 1, 2 or 5 bytes, never echoed, and a reply follows at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kStateBlockLength = 11;
inline constexpr int kBodyPacketLength = 9;

// What a command does, as the robot reacts to it.
enum class Action {
  Beep,
  TwoToneBeep,
  SetName,
  GetName,
  Motors,
  HardStop,
  Light,
  Infrared,
  Line,
  Stall,
  SetForwardness,
  GetForwardness,
  FrontLed,
  BackLed,
  InfraredPower,
  Battery,
  Obstacle,
  Info,
  Camera,
};

// Which sensors a query asks for.
enum class Which { All, Left, Centre, Right };

// One row of the protocol table: how the command is framed on the wire and what it does.
struct CommandFraming {
  std::uint8_t code;
  const char *name;
  int packet_length;  // command byte included
  bool echo;
  bool state_block;
  int reply_length;
  Action action;
  Which which;
  int variant;  // names: the half (0 for characters 1-8, 1 for 9-16); front LED: 1 on, 0 off
  bool timed;   // bytes 1 and 2 hold how long it plays, in ms, high byte first
};

// Every command the robot knows, one row each.
std::span<const CommandFraming> command_table();

// The command with that first byte, or nullptr for a byte the robot does not know.
const CommandFraming *find_command(std::uint8_t code);

// Counts the bytes that start no known command, which the robot skips, for a report at most
// once a second: a client sending noise must not flood standard error with a line per byte.
class UnknownBytes {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kReportInterval{1};

  void add(std::uint8_t code) {
    ++unreported_;
    last_ = code;
  }
  // When the bytes counted so far are to be reported, or nothing when none wait.
  std::optional<Clock::time_point> report_due() const;
  // The report of the bytes counted since the last one, when it is due at now or forced;
  // otherwise "".
  std::string take_report(Clock::time_point now, bool forced = false);

 private:
  std::size_t unreported_ = 0;
  std::uint8_t last_ = 0;
  std::optional<Clock::time_point> last_report_;
};

}  // namespace sim

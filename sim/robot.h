// The robot and its board: answers one complete packet and keeps the state that set
// commands change.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "protocol.h"
#include "robot_state.h"

namespace sim {

// Everything that goes back for one packet, in this order: the echo of the packet (when the
// command echoes), the state block (set commands of the robot body), then the reply.
struct Answer {
  Bytes output;
  Bytes state_block;  // empty when there is none
  Bytes reply;
  std::string meaning;  // the packet decoded, for the command log
};

class Robot {
 public:
  explicit Robot(std::string_view name);

  // packet holds command.packet_length bytes, starting with command.code.
  Answer answer(const CommandFraming &command, std::span<const std::uint8_t> packet);

  const RobotState &state() const { return state_; }

 private:
  std::string act(std::span<const std::uint8_t> packet, Bytes &reply);

  RobotState state_;
};

}  // namespace sim

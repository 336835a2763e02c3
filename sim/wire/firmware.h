// The robot and its board: answers one complete packet. A packet is decoded into its
// command (command.h); the robot reacts to it, asking the world for every reading and
// telling the world how the wheels now drive; and the reaction is put in words for the
// command log (meaning.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "wire/command.h"
#include "wire/command_family.h"
#include "wire/protocol.h"
#include "wire/robot_state.h"
#include "world/camera_view.h"
#include "world/world.h"

namespace sim {

// Everything that goes back for one packet, in this order: the echo of the packet (when the
// command echoes), the state block (set commands of the robot body), then the reply.
struct Answer {
  Bytes output;
  Bytes state_block;  // empty when there is none
  Bytes reply;
  std::string meaning;  // the packet decoded, for the command log
};

// Seconds on a clock that never goes back.
using SecondsClock = std::function<double()>;

// The world's time as the owner of its clock gives it (host/world_clock.h), with the world
// moved on to that time when the call returns. Only the owner moves the world.
using WorldNow = std::function<double()>;

class Robot {
 public:
  // The robot at index in the world's list, with name as its name on the wire.
  Robot(std::string_view name, world::World &world, world::RobotIndex index, WorldNow now);

  // packet holds command.packet_length bytes, starting with command.code. The meaning is only
  // put in words when described.
  Answer answer(const CommandFraming &framing, std::span<const std::uint8_t> packet,
                bool described = true);

  const RobotState &state() const { return state_; }
  // The commands answered so far, by family.
  const CommandCounts &command_counts() const { return command_counts_; }
  // A client has opened the device while no other had it open: a new run begins now.
  void begin_client_run() {
    now_();
    world_.begin_run(index_);
  }

 private:
  Bytes react(const Command &command);
  std::array<std::uint8_t, 5> sensor_bytes() const;
  void drive_world();

  RobotState state_;
  world::World &world_;
  world::RobotIndex index_;
  world::Camera camera_;
  world::PackedView view_;  // the last picture's, kept for its room
  WorldNow now_;
  CommandCounts command_counts_{};
};

}  // namespace sim

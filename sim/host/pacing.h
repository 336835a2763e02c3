// Pacing like a serial line, in both directions: at N baud a byte takes 10 bit times (start
// bit, 8 data bits, stop bit), so N / 10 bytes go each way per second. Without a baud rate
// nothing is paced at all.
//
// The robot answers a beep only once the tone has played, so a program that beeps keeps the
// robot's pace. Fast pacing answers at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "wire/protocol.h"

namespace sim {

class Pacer {
 public:
  explicit Pacer(long baud, bool fast = false) : baud_(baud), fast_(fast) {}

  bool paced() const { return baud_ > 0; }
  // How long count bytes take on the line.
  std::chrono::nanoseconds time_for(std::size_t count) const;
  // How many bytes to hand over at a time: about 10 ms of the line, at least one byte.
  std::size_t chunk_bytes() const;
  // How long the robot is busy with a complete packet of the command in row before its
  // answer starts: the tone's length for a beep, nothing for any other command.
  std::chrono::milliseconds busy_time(const CommandFraming &row,
                                      std::span<const std::uint8_t> packet) const;

 private:
  long baud_;
  bool fast_;
};

}  // namespace sim

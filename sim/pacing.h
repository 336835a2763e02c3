// Pacing of the robot's output like a serial line: at N baud a byte takes 10 bit times
// (start bit, 8 data bits, stop bit), so N / 10 bytes go out per second. Without a baud
// rate the output is not paced at all.
#pragma once

#include <chrono>
#include <cstddef>

namespace sim {

class Pacer {
 public:
  explicit Pacer(long baud) : baud_(baud) {}

  bool paced() const { return baud_ > 0; }
  // How long count bytes take on the line.
  std::chrono::nanoseconds time_for(std::size_t count) const;
  // How many bytes to hand over at a time: about 10 ms of the line, at least one byte.
  std::size_t chunk_bytes() const;

 private:
  long baud_;
};

}  // namespace sim

/*
 * Turns a baud rate into durations and chunk sizes, and a timed packet into the robot's busy time.
 */
#include "host/pacing.h"

#include <algorithm>

namespace sim {
namespace {

constexpr long kBitsPerByte = 10;
constexpr long kChunksPerSecond = 100;

}  // namespace

std::chrono::nanoseconds Pacer::time_for(std::size_t count) const {
  if (!paced()) {
    return std::chrono::nanoseconds(0);
  }
  const long double seconds = static_cast<long double>(count) * kBitsPerByte / baud_;
  return std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9L));
}

std::size_t Pacer::chunk_bytes() const {
  if (!paced()) {
    // The largest size_t, so an unpaced line puts no limit on a chunk.
    return static_cast<std::size_t>(-1);
  }
  // 115200 baud gives 115 bytes; below 1000 the division gives 0, which max raises to 1.
  return static_cast<std::size_t>(std::max(1L, baud_ / kBitsPerByte / kChunksPerSecond));
}

std::chrono::milliseconds Pacer::busy_time(const CommandFraming &row,
                                           std::span<const std::uint8_t> packet) const {
  if (fast_ || !row.timed || packet.size() < 3) {
    return std::chrono::milliseconds(0);
  }
  // High byte first: 1 and 244 give 500 ms.
  return std::chrono::milliseconds(packet[1] * 256 + packet[2]);
}

}  // namespace sim

#include "pacing.h"

#include <algorithm>

namespace sim {
namespace {

constexpr long kBitsPerByte = 10;
constexpr long kChunksPerSecond = 100;
constexpr std::uint8_t kBeep = 0x71;
constexpr std::uint8_t kTwoToneBeep = 0x72;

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
    return static_cast<std::size_t>(-1);
  }
  return static_cast<std::size_t>(std::max(1L, baud_ / kBitsPerByte / kChunksPerSecond));
}

// Both beeps carry the tone's length in milliseconds in bytes 1 and 2, high byte first.
std::chrono::milliseconds Pacer::busy_time(std::span<const std::uint8_t> packet) const {
  if (fast_ || packet.size() < 3 || (packet[0] != kBeep && packet[0] != kTwoToneBeep)) {
    return std::chrono::milliseconds(0);
  }
  return std::chrono::milliseconds(packet[1] * 256 + packet[2]);
}

}  // namespace sim

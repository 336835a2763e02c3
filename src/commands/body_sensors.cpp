/*
 * Turns summed samples of the body's sensors into averages or 0/1 values. Each public function
 * picks a command, a way to read the reply bytes and a rule for the sum, and readings() runs them
 * in that order. The on/off rules differ in how they treat a sum that equals the threshold, so
 * they cannot be swapped freely.
 */
#include "commands/body_sensors.h"

#include <cstdint>
#include <utility>

namespace quomc {
namespace {

// Half the sample count, truncated toward zero: the threshold of the on/off sensors.
std::int64_t half(int samples) { return samples / 2; }

// The readings of a sensor command with Count values, each turned into a result by pick.
template <std::size_t Count, typename Pick>
Result<std::array<int, Count>> readings(Link &link, Command command, int samples, ReplyValue value,
                                        Pick pick) {
  // Any failed sample ends the whole reading; no partial sums come back.
  auto sums = sum_samples<Count>(link, command, samples, value);
  if (!sums) {
    return std::move(sums.failure());
  }
  std::array<int, Count> values{};
  for (std::size_t k = 0; k < Count; ++k) {
    values[k] = pick(sums.value()[k], samples);
  }
  return values;
}

int averaged(std::int64_t sum, int samples) { return average(sum, samples); }
// Strictly above: for 5 samples the threshold is 2, so a sum of 2 gives 0 and 3 gives 1.
int above_half(std::int64_t sum, int samples) { return sum > half(samples) ? 1 : 0; }
// Equality counts here: a sum of 2 from 5 samples gives 1. With one sample the threshold is 0, so
// a byte of 0 gives 1 and a negative one gives 0.
int at_least_half(std::int64_t sum, int samples) { return sum >= half(samples) ? 1 : 0; }
int below_half(std::int64_t sum, int samples) { return sum < half(samples) ? 1 : 0; }

}  // namespace

Result<std::array<int, 3>> lights_all(Link &link, int samples) {
  return readings<3>(link, Command::LightsAll, samples, unsigned_16_high_first, averaged);
}

Result<std::array<int, 1>> light(Link &link, Command command, int samples) {
  return readings<1>(link, command, samples, unsigned_16_high_first, averaged);
}

Result<std::array<int, 2>> infrared_all(Link &link, int samples) {
  // Bytes are unsigned here but signed in infrared(): 0xFF adds 255 to this sum and -1 to that
  // one.
  return readings<2>(link, Command::InfraredAll, samples, unsigned_byte, above_half);
}

Result<std::array<int, 1>> infrared(Link &link, Command command, int samples) {
  return readings<1>(link, command, samples, signed_byte, at_least_half);
}

Result<std::array<int, 2>> line(Link &link, int samples) {
  return readings<2>(link, Command::Line, samples, signed_byte, at_least_half);
}

Result<std::array<int, 1>> stall(Link &link, int samples) {
  return readings<1>(link, Command::Stall, samples, signed_byte, below_half);
}

}  // namespace quomc

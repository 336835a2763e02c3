/*
 * Turns a sensor's name into its command, and that command's replies into sums that can be
 * averaged. A reading looks up the name, checks the sample count, then has sum_samples query the
 * robot repeatedly while a ReplyValue function decodes each value. The checks return refusals and
 * do not touch the link, so they have to come before sum_samples.
 */
#include "commands/sampling.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/units.h"
#include "link/exchange.h"

namespace quomc {

std::optional<Command> sensor_command(const char *name, std::span<const SensorName> names) {
  if (name == nullptr) {
    return std::nullopt;
  }
  for (const SensorName &entry : names) {
    if (equals_ignoring_case(name, entry.name)) {
      return entry.command;
    }
  }
  return std::nullopt;
}

Failure unknown_sensor(const char *kind, const char *name, std::span<const SensorName> names) {
  std::string message = name != nullptr
                            ? "unknown " + std::string(kind) + " sensor \"" + name + "\": give "
                            : "no " + std::string(kind) + " sensor given: give ";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) {
      // Puts "or" before the last name and commas before the others: three names read "left,
      // center or right", two read "left or right".
      message += k + 1 == names.size() ? " or " : ", ";
    }
    message += names[k].name;
  }
  return refusal(std::move(message));
}

Status check_samples(int samples) {
  if (samples >= 1) {
    return {};
  }
  return refusal("the sample count must be at least 1, not " + std::to_string(samples));
}

Status check_array(const void *values) {
  if (values != nullptr) {
    return {};
  }
  return refusal("no array given");
}

// Samples of 0 would divide by zero, hence check_samples beforehand. A sum of -7 over 2 samples
// gives -3.
int average(std::int64_t sum, int samples) { return static_cast<int>(sum / samples); }

int unsigned_16_high_first(std::span<const std::uint8_t> reply, std::size_t k) {
  return big_endian_u16(&reply[2 * k]);
}

// Value k occupies bytes 2k and 2k + 1: the bytes 0x34, 0x12 give 18 * 256 + 52 = 4660.
int unsigned_16_low_first(std::span<const std::uint8_t> reply, std::size_t k) {
  return reply[2 * k + 1] * 256 + reply[2 * k];
}

int unsigned_byte(std::span<const std::uint8_t> reply, std::size_t k) { return reply[k]; }

int signed_byte(std::span<const std::uint8_t> reply, std::size_t k) {
  return static_cast<std::int8_t>(reply[k]);
}

Status sum_samples(Link &link, Command command, int samples, ReplyValue value,
                   std::span<std::int64_t> sums) {
  // The longest sensor reply is the 6 bytes of the three light sensors.
  std::array<std::uint8_t, 6> buffer{};
  const CommandInfo &info = command_info(command);
  const auto reply_bytes = static_cast<std::size_t>(info.reply_bytes);
  // Checked before the view is taken, because a span longer than the buffer would be undefined.
  if (reply_bytes > buffer.size()) {
    std::abort();  // not a sensor command: a library bug
  }
  const std::span<std::uint8_t> reply = std::span(buffer).first(reply_bytes);
  for (int sample = 0; sample < samples; ++sample) {
    if (Status failed = query(link, info, reply)) {
      return failed;
    }
    for (std::size_t k = 0; k < sums.size(); ++k) {
      // Adds to what the caller passed in, so the sums must start at zero, and a failed query
      // leaves them partly filled. The reply must hold sums.size() values, which takes two bytes
      // each for the 16-bit readers.
      sums[k] += value(reply, k);
    }
  }
  return {};
}

}  // namespace quomc

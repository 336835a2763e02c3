// What the sensor readings share: picking a sensor's command by its name, refusing a name, a
// sample count or an array that cannot be used, and the loop that queries a sensor once per
// sample and sums the values of its replies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "common/failure.h"
#include "link/link.h"
#include "link/registry.h"

namespace quomc {

struct SensorName {
  std::string_view name;  // lower case
  Command command;
};

// The command of the sensor called name, compared after lower-casing the whole name; nothing
// for a null pointer or a name the table does not hold.
std::optional<Command> sensor_command(const char *name, std::span<const SensorName> names);

// The refusal of a name that names none of the sensors of kind ("light", ...), naming those it
// knows: unknown light sensor "centre": give left, center, middle or right
Failure unknown_sensor(const char *kind, const char *name, std::span<const SensorName> names);

// A reading needs at least one sample: the refusal of another count.
Status check_samples(int samples);

// values must point at the caller's array: the refusal of a null pointer.
Status check_array(const void *values);

// The integer average of sum over samples (at least 1), truncated toward zero.
int average(std::int64_t sum, int samples);

// Reads value k of one sample's reply.
using ReplyValue = int (*)(std::span<const std::uint8_t> reply, std::size_t k);

// Value k as an unsigned 16-bit number, high byte first.
int unsigned_16_high_first(std::span<const std::uint8_t> reply, std::size_t k);
// Value k as an unsigned 16-bit number, low byte first.
int unsigned_16_low_first(std::span<const std::uint8_t> reply, std::size_t k);
// Byte k, 0..255.
int unsigned_byte(std::span<const std::uint8_t> reply, std::size_t k);
// Byte k as a signed 8-bit number, -128..127.
int signed_byte(std::span<const std::uint8_t> reply, std::size_t k);

// Sends command samples times (not at all for a count below 1), reads each reply (its length
// fixed by the registry) and adds value k of it to sum k. The sums are 64 bits wide so that
// no sample count can make them overflow.
[[nodiscard]] Status sum_samples(Link &link, Command command, int samples, ReplyValue value,
                                 std::span<std::int64_t> sums);

template <std::size_t Values>
Result<std::array<std::int64_t, Values>> sum_samples(Link &link, Command command, int samples,
                                                     ReplyValue value) {
  std::array<std::int64_t, Values> sums{};
  if (Status failed = sum_samples(link, command, samples, value, sums)) {
    return std::move(*failed);
  }
  return sums;
}

// A handle's reading of the sensor called sensor, one of names (of kind, such as "light"): the
// name and then the count are refused before anything is sent. read(link, command, samples)
// gives the reading.
template <typename Read>
auto named_reading(Link &link, const char *kind, std::span<const SensorName> names,
                   const char *sensor, int samples, Read read)
    -> decltype(read(link, Command{}, 1)) {
  const std::optional<Command> command = sensor_command(sensor, names);
  if (!command) {
    return unknown_sensor(kind, sensor, names);
  }
  if (Status refused = check_samples(samples)) {
    return std::move(*refused);
  }
  return read(link, *command, samples);
}

// A handle's reading of a group of sensors: the count is refused before anything is sent.
template <typename Read>
auto counted_reading(Link &link, int samples, Read read) -> decltype(read(link, 1)) {
  if (Status refused = check_samples(samples)) {
    return std::move(*refused);
  }
  return read(link, samples);
}

}  // namespace quomc

#include "commands/board.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "common/units.h"
#include "link/exchange.h"

namespace quomc {
namespace {

constexpr Command kInOrder[] = {Command::BoardLeft, Command::BoardMiddle, Command::BoardRight};
// The board's scale for its battery reading. The raw value is divided by it first and the
// quotient then multiplied by 100: in the other order the double would differ in its last bits.
constexpr double kBatteryDivisor = 20.9813;

// 255 from 1.0 up, 140 to 254 across 0.0 <= level < 1.0, and 0 (off) for a negative level or
// NaN.
std::uint8_t back_led_byte(double level) {
  if (level >= 1.0) {
    return 255;
  }
  if (level >= 0.0) {
    return static_cast<std::uint8_t>(115.0 * level + 140.0);
  }
  return 0;
}

// The average of samples (at least 1) readings of a board sensor, each reply read by value.
Result<int> board_average(Link &link, Command command, int samples, ReplyValue value) {
  auto sums = sum_samples<1>(link, command, samples, value);
  if (!sums) {
    return std::move(sums.failure());
  }
  return average(sums.value()[0], samples);
}

}  // namespace

Status set_led_front(Link &link, int on) {
  return exchange(link, on > 0 ? Command::FrontLedOn : Command::FrontLedOff);
}

Status set_led_back(Link &link, double level) {
  return exchange(link, Command::BackLed, {back_led_byte(level)});
}

Status set_ir_power(Link &link, int power) {
  return exchange(link, Command::InfraredPower,
                  {static_cast<std::uint8_t>(std::clamp(power, 0, 255))});
}

Result<double> battery(Link &link) {
  std::array<std::uint8_t, 2> reply{};
  if (Status failed = query(link, Command::Battery, reply)) {
    return std::move(*failed);
  }
  const int raw = big_endian_u16(reply.data());
  return raw / kBatteryDivisor * 100;
}

Status info(Link &link, char *buffer) {
  return query(link, Command::BoardInfo,
               std::span(reinterpret_cast<std::uint8_t *>(buffer), kInfoBytes));
}

Result<int> obstacle(Link &link, Command command, int samples) {
  return board_average(link, command, samples, unsigned_16_high_first);
}

// The board sends the brightness with its low byte first.
Result<int> brightness(Link &link, Command command, int samples) {
  return board_average(link, command, samples, unsigned_16_low_first);
}

Result<std::array<int, 3>> board_all(Link &link, BoardReading reading, int samples) {
  std::array<int, 3> values{};
  for (std::size_t k = 0; k < values.size(); ++k) {
    Result<int> value = reading(link, kInOrder[k], samples);
    if (!value) {
      return std::move(value.failure());
    }
    values[k] = value.value();
  }
  return values;
}

}  // namespace quomc

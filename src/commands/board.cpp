// The Vimbo board: its LEDs, the power of its infrared emitters, the battery, its obstacle and
// brightness readings and its information text.
#include "api.h"

#include "link/boundary.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "commands/sampling.h"
#include "common/units.h"
#include "link/exchange.h"

namespace {

using quomc::Command;
using quomc::SensorName;

constexpr SensorName kObstacles[] = {{"left", Command::BoardLeft},
                                     {"middle", Command::BoardMiddle},
                                     {"center", Command::BoardMiddle},
                                     {"right", Command::BoardRight}};

// The brightness readings share the obstacle commands, but have no "middle".
constexpr SensorName kBrightness[] = {
    {"left", Command::BoardLeft}, {"center", Command::BoardMiddle}, {"right", Command::BoardRight}};

constexpr const char *kObstacleOrder[] = {"left", "middle", "right"};
constexpr const char *kBrightnessOrder[] = {"left", "center", "right"};

constexpr std::size_t kInfoBytes = 60;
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

// The average of samples readings of the board sensor picked by sensor, each reply read by
// value; -1 for a name not in names, or (with a message) for a count below 1.
quomc::Result<int> board_average(const char *operation, std::span<const SensorName> names,
                                 const char *sensor, int samples, quomc::ReplyValue value) {
  const auto command = quomc::sensor_command(sensor, names);
  if (!command) {
    return -1;
  }
  if (!quomc::can_average(operation, samples)) {
    return -1;
  }
  auto sums = quomc::sum_samples<1>(*command, samples, value);
  if (!sums) {
    return std::move(sums.failure());
  }
  return quomc::average(sums.value()[0], samples);
}

quomc::Result<int> obstacle(const char *sensor, int samples) {
  return board_average("rGetObstacleTxt", kObstacles, sensor, samples,
                       quomc::unsigned_16_high_first);
}

// The board sends the brightness with its low byte first.
quomc::Result<int> brightness(const char *sensor, int samples) {
  return board_average("rGetBrightTxt", kBrightness, sensor, samples, quomc::unsigned_16_low_first);
}

// Fills values with the reading of each sensor in order, or with -1 after one message for a
// count below 1.
quomc::Status board_all(const char *operation, quomc::Result<int> (*reading)(const char *, int),
                        std::span<const char *const, 3> order, int values[3], int samples) {
  if (!quomc::has_array(operation, values)) {
    return {};
  }
  if (!quomc::can_average(operation, samples)) {
    std::fill_n(values, 3, -1);
    return {};
  }
  for (std::size_t k = 0; k < order.size(); ++k) {
    quomc::Result<int> value = reading(order[k], samples);
    if (!value) {
      return std::move(value.failure());
    }
    values[k] = value.value();
  }
  return {};
}

}  // namespace

extern "C" void rSetLEDFront(int on) {
  quomc::at_c_boundary("rSetLEDFront", [&]() {
    return quomc::exchange(on > 0 ? Command::FrontLedOn : Command::FrontLedOff);
  });
}

extern "C" void rSetLEDBack(double level) {
  quomc::at_c_boundary("rSetLEDBack",
                       [&]() { return quomc::exchange(Command::BackLed, {back_led_byte(level)}); });
}

extern "C" void rSetIRPower(int power) {
  quomc::at_c_boundary("rSetIRPower", [&]() {
    return quomc::exchange(Command::InfraredPower,
                           {static_cast<std::uint8_t>(std::clamp(power, 0, 255))});
  });
}

extern "C" double rGetBattery(void) {
  return quomc::at_c_boundary("rGetBattery", [&]() -> quomc::Result<double> {
    std::array<std::uint8_t, 2> reply{};
    if (quomc::Status failed = quomc::query(Command::Battery, reply)) {
      return std::move(*failed);
    }
    const int raw = quomc::big_endian_u16(reply.data());
    return raw / kBatteryDivisor * 100;
  });
}

extern "C" int rGetObstacleTxt(const char *sensor, int samples) {
  return quomc::at_c_boundary("rGetObstacleTxt", [&] { return obstacle(sensor, samples); });
}

extern "C" void rGetObstacleAll(int values[3], int samples) {
  quomc::at_c_boundary("rGetObstacleAll", [&]() {
    return board_all("rGetObstacleAll", obstacle, kObstacleOrder, values, samples);
  });
}

extern "C" int rGetBrightTxt(const char *sensor, int samples) {
  return quomc::at_c_boundary("rGetBrightTxt", [&] { return brightness(sensor, samples); });
}

extern "C" void rGetBrightAll(int values[3], int samples) {
  quomc::at_c_boundary("rGetBrightAll", [&]() {
    return board_all("rGetBrightAll", brightness, kBrightnessOrder, values, samples);
  });
}

extern "C" void rGetInfo(char *buffer) {
  quomc::at_c_boundary("rGetInfo", [&]() {
    if (!quomc::has_array("rGetInfo", buffer)) {
      return quomc::Status{};
    }
    return quomc::query(Command::BoardInfo,
                        std::span(reinterpret_cast<std::uint8_t *>(buffer), kInfoBytes));
  });
}

// The Vimbo board: its LEDs, the power of its infrared emitters, the battery, its obstacle and
// brightness readings and its information text.
#include "api.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "common/boundary.h"
#include "commands/sampling.h"
#include "common/units.h"
#include "link/default_link.h"
#include "link/exchange.h"
#include "link/handle.h"

namespace quomc {
namespace {

constexpr SensorName kObstacles[] = {{"left", Command::BoardLeft},
                                     {"middle", Command::BoardMiddle},
                                     {"center", Command::BoardMiddle},
                                     {"right", Command::BoardRight}};

// The brightness readings share the obstacle commands, but have no "middle".
constexpr SensorName kBrightness[] = {
    {"left", Command::BoardLeft}, {"center", Command::BoardMiddle}, {"right", Command::BoardRight}};

constexpr Command kInOrder[] = {Command::BoardLeft, Command::BoardMiddle, Command::BoardRight};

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

// The average of samples (at least 1) readings of a board sensor, each reply read by value.
Result<int> board_average(Link &link, Command command, int samples, ReplyValue value) {
  auto sums = sum_samples<1>(link, command, samples, value);
  if (!sums) {
    return std::move(sums.failure());
  }
  return average(sums.value()[0], samples);
}

Result<int> obstacle(Link &link, Command command, int samples) {
  return board_average(link, command, samples, unsigned_16_high_first);
}

// The board sends the brightness with its low byte first.
Result<int> brightness(Link &link, Command command, int samples) {
  return board_average(link, command, samples, unsigned_16_low_first);
}

using BoardReading = Result<int> (*)(Link &, Command, int);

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

// What the Txt readings of QuomC.h return: -1 for a name not in names, or (with a message) for
// a count below 1.
Result<int> spec_board_reading(const char *operation, std::span<const SensorName> names,
                               const char *sensor, int samples, BoardReading reading) {
  const auto command = sensor_command(sensor, names);
  if (!command) {
    return -1;
  }
  if (const Status refused = check_samples(samples)) {
    static_cast<void>(refused_on_stderr(operation, *refused));
    return -1;
  }
  return reading(default_link(), *command, samples);
}

// What the All readings of QuomC.h store: the three readings, or -1 in each after one message
// for a count below 1.
Status spec_board_all(const char *operation, BoardReading reading, int values[3], int samples) {
  if (const Status refused = check_array(values)) {
    return refused_on_stderr(operation, *refused);
  }
  if (const Status refused = check_samples(samples)) {
    std::fill_n(values, 3, -1);
    return refused_on_stderr(operation, *refused);
  }
  Result<std::array<int, 3>> read = board_all(default_link(), reading, samples);
  if (!read) {
    return std::move(read.failure());
  }
  std::copy(read.value().begin(), read.value().end(), values);
  return {};
}

// A board reading as the one value of an array, as the handles store readings.
template <BoardReading Reading>
Result<std::array<int, 1>> as_array(Link &link, Command command, int samples) {
  Result<int> value = Reading(link, command, samples);
  if (!value) {
    return std::move(value.failure());
  }
  return std::array<int, 1>{value.value()};
}

// All three readings of a board sensor, for a handle.
template <BoardReading Reading>
Result<std::array<int, 3>> all_three(Link &link, int samples) {
  return board_all(link, Reading, samples);
}

}  // namespace
}  // namespace quomc

using quomc::Link;

extern "C" void rSetLEDFront(int on) {
  quomc::at_c_boundary("rSetLEDFront",
                       [&]() { return quomc::set_led_front(quomc::default_link(), on); });
}

extern "C" void rSetLEDBack(double level) {
  quomc::at_c_boundary("rSetLEDBack",
                       [&]() { return quomc::set_led_back(quomc::default_link(), level); });
}

extern "C" void rSetIRPower(int power) {
  quomc::at_c_boundary("rSetIRPower",
                       [&]() { return quomc::set_ir_power(quomc::default_link(), power); });
}

extern "C" double rGetBattery(void) {
  return quomc::at_c_boundary("rGetBattery",
                              [&]() { return quomc::battery(quomc::default_link()); });
}

extern "C" int rGetObstacleTxt(const char *sensor, int samples) {
  return quomc::at_c_boundary("rGetObstacleTxt", [&] {
    return quomc::spec_board_reading("rGetObstacleTxt", quomc::kObstacles, sensor, samples,
                                     quomc::obstacle);
  });
}

extern "C" void rGetObstacleAll(int values[3], int samples) {
  quomc::at_c_boundary("rGetObstacleAll", [&]() {
    return quomc::spec_board_all("rGetObstacleAll", quomc::obstacle, values, samples);
  });
}

extern "C" int rGetBrightTxt(const char *sensor, int samples) {
  return quomc::at_c_boundary("rGetBrightTxt", [&] {
    return quomc::spec_board_reading("rGetBrightTxt", quomc::kBrightness, sensor, samples,
                                     quomc::brightness);
  });
}

extern "C" void rGetBrightAll(int values[3], int samples) {
  quomc::at_c_boundary("rGetBrightAll", [&]() {
    return quomc::spec_board_all("rGetBrightAll", quomc::brightness, values, samples);
  });
}

extern "C" void rGetInfo(char *buffer) {
  quomc::at_c_boundary("rGetInfo", [&]() -> quomc::Status {
    if (const quomc::Status refused = quomc::check_array(buffer)) {
      return quomc::refused_on_stderr("rGetInfo", *refused);
    }
    return quomc::info(quomc::default_link(), buffer);
  });
}

extern "C" int quomc_set_led_front(quomc_robot *robot, int on) {
  return quomc::with_robot(robot, [&](Link &link) { return quomc::set_led_front(link, on); });
}

extern "C" int quomc_set_led_back(quomc_robot *robot, double level) {
  return quomc::with_robot(robot, [&](Link &link) { return quomc::set_led_back(link, level); });
}

extern "C" int quomc_set_ir_power(quomc_robot *robot, int power) {
  return quomc::with_robot(robot, [&](Link &link) { return quomc::set_ir_power(link, power); });
}

extern "C" int quomc_get_battery(quomc_robot *robot, double *value) {
  return quomc::with_robot_output(robot, value, [&](Link &link) { return quomc::battery(link); });
}

extern "C" int quomc_get_obstacle_txt(quomc_robot *robot, const char *sensor, int samples,
                                      int *value) {
  return quomc::with_robot_values<1>(robot, value, [&](Link &link) {
    return quomc::named_reading(link, "obstacle", quomc::kObstacles, sensor, samples,
                                quomc::as_array<quomc::obstacle>);
  });
}

extern "C" int quomc_get_obstacle_all(quomc_robot *robot, int samples, int values[3]) {
  return quomc::with_robot_values<3>(robot, values, [&](Link &link) {
    return quomc::counted_reading(link, samples, quomc::all_three<quomc::obstacle>);
  });
}

extern "C" int quomc_get_bright_txt(quomc_robot *robot, const char *sensor, int samples,
                                    int *value) {
  return quomc::with_robot_values<1>(robot, value, [&](Link &link) {
    return quomc::named_reading(link, "brightness", quomc::kBrightness, sensor, samples,
                                quomc::as_array<quomc::brightness>);
  });
}

extern "C" int quomc_get_bright_all(quomc_robot *robot, int samples, int values[3]) {
  return quomc::with_robot_values<3>(robot, values, [&](Link &link) {
    return quomc::counted_reading(link, samples, quomc::all_three<quomc::brightness>);
  });
}

extern "C" int quomc_get_info(quomc_robot *robot, char info[QUOMC_INFO_LENGTH + 1]) {
  return quomc::with_robot(robot, [&](Link &link) -> quomc::Status {
    if (info == nullptr) {
      return quomc::no_output();
    }
    std::array<char, quomc::kInfoBytes> text{};
    if (quomc::Status failed = quomc::info(link, text.data())) {
      return failed;
    }
    std::memcpy(info, text.data(), text.size());
    info[text.size()] = '\0';
    return robot->reporter.echo_failure();
  });
}

/*
 * Stores the robot's name in its fixed array and lays out its state as the block that follows set
 * commands.
 */
#include "robot_state.h"

#include <algorithm>

#include "sensors.h"

namespace sim {

void RobotState::set_name(std::string_view text) {
  // Clearing first keeps the end of a longer old name from showing behind a shorter new one. Text
  // beyond kNameLength is cut off.
  name.fill(0);
  const std::size_t count = std::min<std::size_t>(text.size(), kNameLength);
  std::copy_n(text.begin(), count, name.begin());
}

Bytes RobotState::state_block() const {
  // The order is the wire format: six bytes of changeable state, then five constant sensor
  // readings, eleven in all.
  return Bytes{first_wheel,
               second_wheel,
               static_cast<std::uint8_t>(front_led ? 1 : 0),
               back_led,
               infrared_power,
               forwardness,
               sensors::kInfraredLeft,
               sensors::kInfraredRight,
               sensors::kLineLeft,
               sensors::kLineRight,
               sensors::kStall};
}

}  // namespace sim

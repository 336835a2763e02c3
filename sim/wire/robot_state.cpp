/*
 * Sets the robot's name and lays its state out as the block that goes on the wire.
 */
#include "wire/robot_state.h"

#include <algorithm>

namespace sim {

void RobotState::set_name(std::string_view text) {
  // Clears the earlier name, whose tail would otherwise show after a shorter one.
  name.fill(0);
  const std::size_t count = std::min<std::size_t>(text.size(), kNameLength);
  std::copy_n(text.begin(), count, name.begin());
}

Bytes RobotState::state_block(const std::array<std::uint8_t, 5> &sensor_bytes) const {
  Bytes block(kStateBlockLength);
  block[0] = first_wheel;
  block[1] = second_wheel;
  block[2] = front_led ? 1 : 0;
  block[3] = back_led;
  block[4] = infrared_power;
  block[5] = forwardness;
  // Five bytes from index 6 exactly fill the block's 11.
  std::copy(sensor_bytes.begin(), sensor_bytes.end(), block.begin() + 6);
  return block;
}

}  // namespace sim

/*
 * Sorts actions into the families a report counts, and gives each family its name.
 */
#include "wire/command_family.h"

namespace sim {

CommandFamily family_of(Action action) {
  switch (action) {
    case Action::Motors:
    case Action::HardStop:
      return CommandFamily::Motion;
    case Action::Light:
    case Action::Infrared:
    case Action::Line:
    case Action::Stall:
    case Action::Battery:
    case Action::Obstacle:
      return CommandFamily::Sensors;
    case Action::Camera:
      return CommandFamily::Camera;
    case Action::Beep:
    case Action::TwoToneBeep:
      return CommandFamily::Sound;
    // Names, forwardness, LEDs, infrared power and board information land here, and so would a new
    // action given no case of its own.
    default:
      return CommandFamily::Settings;
  }
}

const char *family_name(CommandFamily family) {
  // Indexed by the enum's value, so the order must match CommandFamily's.
  static constexpr const char *kNames[kCommandFamilies] = {"motion", "sensors", "camera", "sound",
                                                           "settings"};
  return kNames[static_cast<std::size_t>(family)];
}

}  // namespace sim

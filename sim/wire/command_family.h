// The commands by family, as a report counts them.
#pragma once

#include <array>

#include "wire/protocol.h"

namespace sim {

enum class CommandFamily { Motion, Sensors, Camera, Sound, Settings };

inline constexpr std::size_t kCommandFamilies = 5;

CommandFamily family_of(Action action);

// "motion", "sensors", "camera", "sound", "settings".
const char *family_name(CommandFamily family);

// How many commands of each family a robot answered, by CommandFamily's order.
using CommandCounts = std::array<unsigned, kCommandFamilies>;

}  // namespace sim

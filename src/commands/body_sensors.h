// The robot body's sensors: light (averaged over the samples), infrared, line and stall (on or
// off by a threshold on the sum of the samples). Each reads samples times, none for a count
// below 1; the averaging readings need at least 1 (commands/sampling.h checks it).
#pragma once

#include <array>

#include "commands/sampling.h"
#include "common/failure.h"
#include "link/link.h"
#include "link/registry.h"

namespace quomc {

inline constexpr SensorName kLightSensors[] = {{"left", Command::LightLeft},
                                               {"center", Command::LightCenter},
                                               {"middle", Command::LightCenter},
                                               {"right", Command::LightRight}};

inline constexpr SensorName kInfraredSensors[] = {{"left", Command::InfraredLeft},
                                                  {"right", Command::InfraredRight}};

Result<std::array<int, 3>> lights_all(Link &link, int samples);
Result<std::array<int, 1>> light(Link &link, Command command, int samples);
Result<std::array<int, 2>> infrared_all(Link &link, int samples);
Result<std::array<int, 1>> infrared(Link &link, Command command, int samples);
Result<std::array<int, 2>> line(Link &link, int samples);
Result<std::array<int, 1>> stall(Link &link, int samples);

}  // namespace quomc

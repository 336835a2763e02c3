// The robot body's sensors: light (averaged over the samples), infrared, line and stall (on or
// off by a threshold on the sum of the samples).
#include "api.h"

#include "common/boundary.h"

#include <array>
#include <cstdint>

#include "commands/sampling.h"

namespace {

using quomc::Command;
using quomc::SensorName;

constexpr SensorName kLights[] = {{"left", Command::LightLeft},
                                  {"center", Command::LightCenter},
                                  {"middle", Command::LightCenter},
                                  {"right", Command::LightRight}};

constexpr SensorName kInfrared[] = {{"left", Command::InfraredLeft},
                                    {"right", Command::InfraredRight}};

// Half the sample count, truncated toward zero: the threshold of the on/off sensors.
std::int64_t half(int samples) { return samples / 2; }

}  // namespace

extern "C" void rGetLightsAll(int values[3], int samples) {
  quomc::at_c_boundary("rGetLightsAll", [&]() {
    if (!quomc::has_array("rGetLightsAll", values)) {
      return;
    }
    if (!quomc::can_average("rGetLightsAll", samples)) {
      values[0] = values[1] = values[2] = -1;
      return;
    }
    const auto sums =
        quomc::sum_samples<3>(Command::LightsAll, samples, quomc::unsigned_16_high_first);
    for (std::size_t k = 0; k < sums.size(); ++k) {
      values[k] = quomc::average(sums[k], samples);
    }
  });
}

extern "C" int rGetLightTxt(const char *sensor, int samples) {
  return quomc::at_c_boundary("rGetLightTxt", [&]() -> int {
    const auto command = quomc::sensor_command(sensor, kLights);
    if (!command) {
      return -1;
    }
    if (!quomc::can_average("rGetLightTxt", samples)) {
      return -1;
    }
    const auto sums = quomc::sum_samples<1>(*command, samples, quomc::unsigned_16_high_first);
    return quomc::average(sums[0], samples);
  });
}

extern "C" void rGetIRAll(int values[2], int samples) {
  quomc::at_c_boundary("rGetIRAll", [&]() {
    if (!quomc::has_array("rGetIRAll", values)) {
      return;
    }
    const auto sums = quomc::sum_samples<2>(Command::InfraredAll, samples, quomc::unsigned_byte);
    for (std::size_t k = 0; k < sums.size(); ++k) {
      values[k] = sums[k] > half(samples) ? 1 : 0;
    }
  });
}

extern "C" int rGetIRTxt(const char *sensor, int samples) {
  return quomc::at_c_boundary("rGetIRTxt", [&]() -> int {
    const auto command = quomc::sensor_command(sensor, kInfrared);
    if (!command) {
      return -1;
    }
    const auto sums = quomc::sum_samples<1>(*command, samples, quomc::signed_byte);
    return sums[0] >= half(samples) ? 1 : 0;
  });
}

extern "C" void rGetLine(int values[2], int samples) {
  quomc::at_c_boundary("rGetLine", [&]() {
    if (!quomc::has_array("rGetLine", values)) {
      return;
    }
    const auto sums = quomc::sum_samples<2>(Command::Line, samples, quomc::signed_byte);
    for (std::size_t k = 0; k < sums.size(); ++k) {
      values[k] = sums[k] >= half(samples) ? 1 : 0;
    }
  });
}

extern "C" int rGetStall(int samples) {
  return quomc::at_c_boundary("rGetStall", [&]() -> int {
    const auto sums = quomc::sum_samples<1>(Command::Stall, samples, quomc::signed_byte);
    return sums[0] < half(samples) ? 1 : 0;
  });
}

// The robot body's sensors: light (averaged over the samples), infrared, line and stall (on or
// off by a threshold on the sum of the samples).
#include "api.h"

#include "link/boundary.h"

#include <array>
#include <cstdint>
#include <utility>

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
  quomc::at_c_boundary("rGetLightsAll", [&]() -> quomc::Status {
    if (!quomc::has_array("rGetLightsAll", values)) {
      return {};
    }
    if (!quomc::can_average("rGetLightsAll", samples)) {
      values[0] = values[1] = values[2] = -1;
      return {};
    }
    auto sums = quomc::sum_samples<3>(Command::LightsAll, samples, quomc::unsigned_16_high_first);
    if (!sums) {
      return std::move(sums.failure());
    }
    for (std::size_t k = 0; k < sums.value().size(); ++k) {
      values[k] = quomc::average(sums.value()[k], samples);
    }
    return {};
  });
}

extern "C" int rGetLightTxt(const char *sensor, int samples) {
  return quomc::at_c_boundary("rGetLightTxt", [&]() -> quomc::Result<int> {
    const auto command = quomc::sensor_command(sensor, kLights);
    if (!command) {
      return -1;
    }
    if (!quomc::can_average("rGetLightTxt", samples)) {
      return -1;
    }
    auto sums = quomc::sum_samples<1>(*command, samples, quomc::unsigned_16_high_first);
    if (!sums) {
      return std::move(sums.failure());
    }
    return quomc::average(sums.value()[0], samples);
  });
}

extern "C" void rGetIRAll(int values[2], int samples) {
  quomc::at_c_boundary("rGetIRAll", [&]() -> quomc::Status {
    if (!quomc::has_array("rGetIRAll", values)) {
      return {};
    }
    auto sums = quomc::sum_samples<2>(Command::InfraredAll, samples, quomc::unsigned_byte);
    if (!sums) {
      return std::move(sums.failure());
    }
    for (std::size_t k = 0; k < sums.value().size(); ++k) {
      values[k] = sums.value()[k] > half(samples) ? 1 : 0;
    }
    return {};
  });
}

extern "C" int rGetIRTxt(const char *sensor, int samples) {
  return quomc::at_c_boundary("rGetIRTxt", [&]() -> quomc::Result<int> {
    const auto command = quomc::sensor_command(sensor, kInfrared);
    if (!command) {
      return -1;
    }
    auto sums = quomc::sum_samples<1>(*command, samples, quomc::signed_byte);
    if (!sums) {
      return std::move(sums.failure());
    }
    return sums.value()[0] >= half(samples) ? 1 : 0;
  });
}

extern "C" void rGetLine(int values[2], int samples) {
  quomc::at_c_boundary("rGetLine", [&]() -> quomc::Status {
    if (!quomc::has_array("rGetLine", values)) {
      return {};
    }
    auto sums = quomc::sum_samples<2>(Command::Line, samples, quomc::signed_byte);
    if (!sums) {
      return std::move(sums.failure());
    }
    for (std::size_t k = 0; k < sums.value().size(); ++k) {
      values[k] = sums.value()[k] >= half(samples) ? 1 : 0;
    }
    return {};
  });
}

extern "C" int rGetStall(int samples) {
  return quomc::at_c_boundary("rGetStall", [&]() -> quomc::Result<int> {
    auto sums = quomc::sum_samples<1>(Command::Stall, samples, quomc::signed_byte);
    if (!sums) {
      return std::move(sums.failure());
    }
    return sums.value()[0] < half(samples) ? 1 : 0;
  });
}

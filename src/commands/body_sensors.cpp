// The robot body's sensors: light (averaged over the samples), infrared, line and stall (on or
// off by a threshold on the sum of the samples).
#include "api.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "common/boundary.h"
#include "commands/sampling.h"
#include "link/default_link.h"
#include "link/handle.h"

namespace quomc {
namespace {

// "center" and "middle" are two names for one command.
constexpr SensorName kLights[] = {{"left", Command::LightLeft},
                                  {"center", Command::LightCenter},
                                  {"middle", Command::LightCenter},
                                  {"right", Command::LightRight}};

constexpr SensorName kInfrared[] = {{"left", Command::InfraredLeft},
                                    {"right", Command::InfraredRight}};

// Half the sample count, truncated toward zero: the threshold of the on/off sensors.
std::int64_t half(int samples) { return samples / 2; }

// The readings of a sensor command with Count values, each turned into a result by pick.
template <std::size_t Count, typename Pick>
Result<std::array<int, Count>> readings(Link &link, Command command, int samples, ReplyValue value,
                                        Pick pick) {
  // Either all Count sums arrive or a failure does, so pick does not see a partial reading. The
  // sums are 64 bits wide and become int only through pick.
  auto sums = sum_samples<Count>(link, command, samples, value);
  if (!sums) {
    return std::move(sums.failure());
  }
  std::array<int, Count> values{};
  for (std::size_t k = 0; k < Count; ++k) {
    values[k] = pick(sums.value()[k], samples);
  }
  return values;
}

int averaged(std::int64_t sum, int samples) { return average(sum, samples); }
// The three on/off rules differ at the threshold itself. With 5 samples half is 2: above_half
// needs a sum of 3, at_least_half is content with 2, and below_half gives 1 for a sum of 1 but 0
// for 2.
int above_half(std::int64_t sum, int samples) { return sum > half(samples) ? 1 : 0; }
// With one sample half is 0, so a sum of 0 already gives 1 and only a negative sum gives 0. The
// callers therefore read the reply with signed_byte.
int at_least_half(std::int64_t sum, int samples) { return sum >= half(samples) ? 1 : 0; }
// The exact opposite of at_least_half: for the same sum and count, one gives 1 where the other
// gives 0.
int below_half(std::int64_t sum, int samples) { return sum < half(samples) ? 1 : 0; }

// One command brings all three values in one reply, where light() asks for a single sensor with
// that sensor's own command.
Result<std::array<int, 3>> lights_all(Link &link, int samples) {
  return readings<3>(link, Command::LightsAll, samples, unsigned_16_high_first, averaged);
}

Result<std::array<int, 1>> light(Link &link, Command command, int samples) {
  return readings<1>(link, command, samples, unsigned_16_high_first, averaged);
}

// Differs from infrared() in command, in how a reply byte is read and in the rule at the
// threshold. With 4 samples and a sum of 2, this gives 0 and infrared() gives 1, so neither can
// stand in for the other.
Result<std::array<int, 2>> infrared_all(Link &link, int samples) {
  return readings<2>(link, Command::InfraredAll, samples, unsigned_byte, above_half);
}

Result<std::array<int, 1>> infrared(Link &link, Command command, int samples) {
  return readings<1>(link, command, samples, signed_byte, at_least_half);
}

Result<std::array<int, 2>> line(Link &link, int samples) {
  return readings<2>(link, Command::Line, samples, signed_byte, at_least_half);
}

// The only reading here that turns the sum round: a low sum gives 1, a high one 0.
Result<std::array<int, 1>> stall(Link &link, int samples) {
  return readings<1>(link, Command::Stall, samples, signed_byte, below_half);
}

// The one value of a reading, or its failure.
Result<int> single(Result<std::array<int, 1>> reading) {
  // Tested before the value is touched, as a failed Result has a failure to pass on and no
  // reading.
  if (!reading) {
    return std::move(reading.failure());
  }
  return reading.value()[0];
}

// Stores the values of a reading in the caller's array; a failure is passed on.
template <std::size_t Count>
Status stored(Result<std::array<int, Count>> reading, int *values) {
  // On a failure the caller's array is left as it was. The caller must have checked values for
  // null and must have room for Count numbers.
  if (!reading) {
    return std::move(reading.failure());
  }
  std::copy(reading.value().begin(), reading.value().end(), values);
  return {};
}

}  // namespace
}  // namespace quomc

using quomc::Link;

extern "C" void rGetLightsAll(int values[3], int samples) {
  quomc::at_c_boundary("rGetLightsAll", [&]() -> quomc::Status {
    // Must come before the sample check, which writes to the array when it refuses the count.
    if (const quomc::Status refused = quomc::check_array(values)) {
      return quomc::refused_on_stderr("rGetLightsAll", *refused);
    }
    if (const quomc::Status refused = quomc::check_samples(samples)) {
      // A refused count stores -1 in all three places, whereas a failed exchange goes through
      // stored() and writes nothing.
      std::fill_n(values, 3, -1);
      return quomc::refused_on_stderr("rGetLightsAll", *refused);
    }
    return quomc::stored(quomc::lights_all(quomc::default_link(), samples), values);
  });
}

extern "C" int rGetLightTxt(const char *sensor, int samples) {
  return quomc::at_c_boundary("rGetLightTxt", [&]() -> quomc::Result<int> {
    // The name is looked up before the count is checked, so an unknown name gives -1 without the
    // message about the count, even when the count is wrong too.
    const auto command = quomc::sensor_command(sensor, quomc::kLights);
    if (!command) {
      return -1;
    }
    if (const quomc::Status refused = quomc::check_samples(samples)) {
      // The status is dropped because the function answers with the plain value -1, which
      // at_c_boundary receives as a result and not as a failure.
      static_cast<void>(quomc::refused_on_stderr("rGetLightTxt", *refused));
      return -1;
    }
    return quomc::single(quomc::light(quomc::default_link(), *command, samples));
  });
}

// Unlike rGetLightsAll, this passes the count on as given and stores no -1; the on/off rules
// compare with half the count and do not divide by it.
extern "C" void rGetIRAll(int values[2], int samples) {
  quomc::at_c_boundary("rGetIRAll", [&]() -> quomc::Status {
    if (const quomc::Status refused = quomc::check_array(values)) {
      return quomc::refused_on_stderr("rGetIRAll", *refused);
    }
    return quomc::stored(quomc::infrared_all(quomc::default_link(), samples), values);
  });
}

extern "C" int rGetIRTxt(const char *sensor, int samples) {
  return quomc::at_c_boundary("rGetIRTxt", [&]() -> quomc::Result<int> {
    const auto command = quomc::sensor_command(sensor, quomc::kInfrared);
    if (!command) {
      return -1;
    }
    // Uses at_least_half through infrared(), so its answer at the threshold can differ from that
    // of rGetIRAll.
    return quomc::single(quomc::infrared(quomc::default_link(), *command, samples));
  });
}

extern "C" void rGetLine(int values[2], int samples) {
  quomc::at_c_boundary("rGetLine", [&]() -> quomc::Status {
    if (const quomc::Status refused = quomc::check_array(values)) {
      return quomc::refused_on_stderr("rGetLine", *refused);
    }
    // Both values come from one command, so they belong to the same samples.
    return quomc::stored(quomc::line(quomc::default_link(), samples), values);
  });
}

extern "C" int rGetStall(int samples) {
  return quomc::at_c_boundary("rGetStall", [&]() -> quomc::Result<int> {
    return quomc::single(quomc::stall(quomc::default_link(), samples));
  });
}

// The handle functions take the count before the array, the reverse of rGetLightsAll. The 3 must
// match the array size that lights_all returns.
extern "C" int quomc_get_lights_all(quomc_robot *robot, int samples, int values[3]) {
  return quomc::with_robot_values<3>(robot, values, [&](Link &link) {
    return quomc::counted_reading(link, samples, quomc::lights_all);
  });
}

extern "C" int quomc_get_light_txt(quomc_robot *robot, const char *sensor, int samples,
                                   int *value) {
  return quomc::with_robot_values<1>(robot, value, [&](Link &link) {
    // named_reading gets the table and the function separately: the name selects a command from
    // kLights, and light() is written to take that command.
    return quomc::named_reading(link, "light", quomc::kLights, sensor, samples, quomc::light);
  });
}

extern "C" int quomc_get_ir_all(quomc_robot *robot, int samples, int values[2]) {
  return quomc::with_robot_values<2>(robot, values, [&](Link &link) {
    // The same infrared_all as in rGetIRAll, so both interfaces apply the same threshold rule; a
    // change there reaches both.
    return quomc::counted_reading(link, samples, quomc::infrared_all);
  });
}

extern "C" int quomc_get_ir_txt(quomc_robot *robot, const char *sensor, int samples, int *value) {
  return quomc::with_robot_values<1>(robot, value, [&](Link &link) {
    return quomc::named_reading(link, "infrared", quomc::kInfrared, sensor, samples,
                                quomc::infrared);
  });
}

extern "C" int quomc_get_line(quomc_robot *robot, int samples, int values[2]) {
  return quomc::with_robot_values<2>(robot, values, [&](Link &link) {
    return quomc::counted_reading(link, samples, quomc::line);
  });
}

extern "C" int quomc_get_stall(quomc_robot *robot, int samples, int *value) {
  // The single int is handled as an array of one, which is why stall() returns an array and
  // rGetStall has to unwrap it with single().
  return quomc::with_robot_values<1>(robot, value, [&](Link &link) {
    return quomc::counted_reading(link, samples, quomc::stall);
  });
}

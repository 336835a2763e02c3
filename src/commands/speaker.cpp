// The robot's speaker: single and two-tone beeps.
#include "api.h"

#include "common/boundary.h"
#include "common/units.h"
#include "commands/commands.h"
#include "commands/ranges.h"
#include "link/default_link.h"
#include "link/exchange.h"
#include "link/handle.h"

namespace quomc {
namespace {

Status beep2(Link &link, double duration, int frequency1, int frequency2) {
  const std::int32_t ms = milliseconds(duration);
  return exchange(link, Command::TwoToneBeep,
                  {high_byte(ms), low_byte(ms), high_byte(frequency1), low_byte(frequency1),
                   high_byte(frequency2), low_byte(frequency2), kPacketEnd});
}

}  // namespace

Status beep(Link &link, double duration, int frequency) {
  const std::int32_t ms = milliseconds(duration);
  return exchange(
      link, Command::Beep,
      {high_byte(ms), low_byte(ms), high_byte(frequency), low_byte(frequency), kPacketEnd});
}

}  // namespace quomc

extern "C" void rBeep(double duration, int frequency) {
  quomc::at_c_boundary("rBeep",
                       [&]() { return quomc::beep(quomc::default_link(), duration, frequency); });
}

extern "C" void rBeep2(double duration, int frequency1, int frequency2) {
  quomc::at_c_boundary("rBeep2", [&]() {
    return quomc::beep2(quomc::default_link(), duration, frequency1, frequency2);
  });
}

extern "C" int quomc_beep(quomc_robot *robot, double duration, int frequency) {
  return quomc::with_robot(robot, [&](quomc::Link &link) -> quomc::Status {
    if (quomc::Status refused = quomc::check_beep_duration(duration)) {
      return refused;
    }
    if (quomc::Status refused = quomc::check_frequency(frequency)) {
      return refused;
    }
    return quomc::beep(link, duration, frequency);
  });
}

extern "C" int quomc_beep2(quomc_robot *robot, double duration, int frequency1, int frequency2) {
  return quomc::with_robot(robot, [&](quomc::Link &link) -> quomc::Status {
    if (quomc::Status refused = quomc::check_beep_duration(duration)) {
      return refused;
    }
    if (quomc::Status refused = quomc::check_frequency(frequency1)) {
      return refused;
    }
    if (quomc::Status refused = quomc::check_frequency(frequency2)) {
      return refused;
    }
    return quomc::beep2(link, duration, frequency1, frequency2);
  });
}

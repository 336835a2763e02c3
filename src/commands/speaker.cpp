// The robot's speaker: single and two-tone beeps.
#include "api.h"

#include "link/boundary.h"

#include "common/units.h"
#include "link/exchange.h"

using quomc::Command;
using quomc::high_byte;
using quomc::kPacketEnd;
using quomc::low_byte;

extern "C" void rBeep(double duration, int frequency) {
  quomc::at_c_boundary("rBeep", [&]() {
    const std::int32_t ms = quomc::milliseconds(duration);
    return quomc::exchange(Command::Beep, {high_byte(ms), low_byte(ms), high_byte(frequency),
                                           low_byte(frequency), kPacketEnd});
  });
}

extern "C" void rBeep2(double duration, int frequency1, int frequency2) {
  quomc::at_c_boundary("rBeep2", [&]() {
    const std::int32_t ms = quomc::milliseconds(duration);
    return quomc::exchange(
        Command::TwoToneBeep,
        {high_byte(ms), low_byte(ms), high_byte(frequency1), low_byte(frequency1),
         high_byte(frequency2), low_byte(frequency2), kPacketEnd});
  });
}

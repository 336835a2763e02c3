#include "link/registry.h"

#include <cstdlib>

namespace quomc {
namespace {

using enum Command;
constexpr Framing R = Framing::Robot;
constexpr Framing B = Framing::Board;

// clang-format off
constexpr CommandInfo kRegistry[] = {
  // command        framing  sent  echo   state  reply  meaning
  {Beep,            R,       9,    true,  true,  0,     "beep"},
  {TwoToneBeep,     R,       9,    true,  true,  0,     "two-tone beep"},
  {SetNameFirst,    R,       9,    true,  true,  0,     "set name, characters 1-8"},
  {SetNameSecond,   R,       9,    true,  true,  0,     "set name, characters 9-16"},
  {GetNameFirst,    R,       9,    true,  false, 8,     "get name, characters 1-8"},
  {GetNameSecond,   R,       9,    true,  false, 8,     "get name, characters 9-16"},
  {SetForwardness,  B,       2,    false, false, 0,     "set forwardness"},
  {GetForwardness,  B,       5,    false, false, 1,     "get forwardness"},
  {Motors,          R,       9,    true,  true,  0,     "motors"},
  {HardStop,        R,       9,    true,  true,  0,     "hard stop"},
  {LightsAll,       R,       9,    true,  false, 6,     "all three light sensors"},
  {LightLeft,       R,       9,    true,  false, 2,     "left light sensor"},
  {LightCenter,     R,       9,    true,  false, 2,     "centre light sensor"},
  {LightRight,      R,       9,    true,  false, 2,     "right light sensor"},
  {InfraredAll,     R,       9,    true,  false, 2,     "both infrared sensors"},
  {InfraredLeft,    R,       9,    true,  false, 1,     "left infrared sensor"},
  {InfraredRight,   R,       9,    true,  false, 1,     "right infrared sensor"},
  {Line,            R,       9,    true,  false, 2,     "both line sensors"},
  {Stall,           R,       9,    true,  false, 1,     "stall sensor"},
  {FrontLedOn,      B,       1,    false, false, 0,     "front LED on"},
  {FrontLedOff,     B,       1,    false, false, 0,     "front LED off"},
  {BackLed,         B,       2,    false, false, 0,     "back LED level"},
  {InfraredPower,   B,       2,    false, false, 0,     "infrared emitter power"},
  {Battery,         B,       1,    false, false, 2,     "battery"},
  {BoardLeft,       B,       1,    false, false, 2,     "left obstacle / left brightness"},
  {BoardMiddle,     B,       1,    false, false, 2,     "middle obstacle / centre brightness"},
  {BoardRight,      B,       1,    false, false, 2,     "right obstacle / right brightness"},
  {BoardInfo,       B,       1,    false, false, 60,    "board information"},
  {Camera,          B,       1,    false, false, 49152, "camera image"},
};
// clang-format on

}  // namespace

std::span<const CommandInfo> command_registry() { return kRegistry; }

const CommandInfo &command_info(Command command) {
  for (const CommandInfo &info : kRegistry) {
    if (info.command == command) {
      return info;
    }
  }
  std::abort();  // every enumerator has a row; reaching this is a library bug
}

}  // namespace quomc

// Driving: the two wheel motors, timed drives and turns, stops and the fast forward.
#include "api.h"

#include "link/boundary.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/forwardness.h"
#include "common/sleep.h"
#include "common/units.h"
#include "link/exchange.h"

namespace {

using quomc::Command;
using quomc::kPacketEnd;

// A speed clamped to -1.0..1.0 (NaN counts as full forward), as its wheel byte: 0 is full
// reverse, 100 stop and 200 full forward.
std::uint8_t wheel_byte(double speed) {
  if (!(speed < 1.0)) {
    speed = 1.0;
  }
  if (!(speed > -1.0)) {
    speed = -1.0;
  }
  return static_cast<std::uint8_t>((1.0 + speed) * 100.0);
}

// Runs the motors at first and second for time seconds, then stops them. A negative time
// leaves them running and returns at once; NaN counts as 0 s.
void drive(double first, double second, double time) {
  if (time < 0) {
    rMotors(first, second);
    return;
  }
  const std::int32_t pause = quomc::microseconds(time);
  rMotors(first, second);
  quomc::sleep_microseconds(pause);
  rMotors(0, 0);
}

// Both wheel bytes at 255, past the 200 that rMotors sends for full forward.
constexpr std::uint8_t kBeyondFullForward = 0xFF;

}  // namespace

extern "C" void rMotors(double first, double second) {
  quomc::at_c_boundary("rMotors", [&]() {
    return quomc::exchange(Command::Motors, {wheel_byte(first), wheel_byte(second), kPacketEnd});
  });
}

extern "C" void rStop(void) {
  quomc::at_c_boundary("rStop", [&]() { rMotors(0, 0); });
}

extern "C" void rHardStop(void) {
  quomc::at_c_boundary("rHardStop",
                       [&]() { return quomc::exchange(Command::HardStop, {kPacketEnd}); });
}

extern "C" void rForward(double speed, double time) {
  quomc::at_c_boundary("rForward", [&]() { drive(speed, speed, time); });
}

extern "C" void rBackward(double speed, double time) {
  quomc::at_c_boundary("rBackward", [&]() { drive(-speed, -speed, time); });
}

extern "C" void rTurnLeft(double speed, double time) {
  quomc::at_c_boundary("rTurnLeft", [&]() { drive(speed, -speed, time); });
}

extern "C" void rTurnRight(double speed, double time) {
  quomc::at_c_boundary("rTurnRight", [&]() { drive(-speed, speed, time); });
}

extern "C" void rTurnSpeed(const char *direction, double speed, double time) {
  quomc::at_c_boundary("rTurnSpeed", [&]() {
    const char *word = direction != nullptr ? direction : "";
    if (quomc::equals_ignoring_case(word, "left")) {
      rTurnLeft(speed, time);
    } else if (quomc::equals_ignoring_case(word, "right")) {
      rTurnRight(speed, time);
    } else {
      std::printf("error: rTurnSpeed takes either left or right. Received parameter: %s \n",
                  direction != nullptr ? direction : "(null)");
    }
  });
}

extern "C" void rFastForward(double time) {
  quomc::at_c_boundary("rFastForward", [&]() {
    const char *forwardness = rGetForwardness();
    if (std::strcmp(forwardness, quomc::kVimboForward) == 0) {
      rForward(1.0, time);
      return quomc::Status{};
    }
    if (quomc::Status failed = quomc::exchange(
            Command::Motors, {kBeyondFullForward, kBeyondFullForward, kPacketEnd})) {
      return failed;
    }
    if (!(time < 0)) {
      quomc::sleep_microseconds(quomc::microseconds(time));
      rMotors(0, 0);
    }
    rSetForwardness(forwardness);
    return quomc::Status{};
  });
}

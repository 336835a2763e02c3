// Driving: the two wheel motors, timed drives and turns, stops and the fast forward.
#include "api.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/boundary.h"
#include "common/units.h"
#include "commands/commands.h"
#include "link/default_link.h"
#include "link/exchange.h"
#include "link/handle.h"

namespace quomc {
namespace {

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

// Both wheel bytes at 255, past the 200 that motors() sends for full forward.
constexpr std::uint8_t kBeyondFullForward = 0xFF;

Status stop(Link &link) { return motors(link, 0, 0); }

// Waits time seconds, then stops. A wait that a signal cut short (on an interruptible link) still
// stops the motors, then fails.
Status stop_after(Link &link, double time) {
  Status waited = link.pause(microseconds(time));
  if (Status failed = stop(link)) {
    return failed;
  }
  return waited;
}

Status hard_stop(Link &link) { return exchange(link, Command::HardStop, {kPacketEnd}); }

// Runs the motors at first and second for time seconds, then stops them. A negative time
// leaves them running and returns at once; NaN counts as 0 s.
Status drive(Link &link, double first, double second, double time) {
  if (Status failed = motors(link, first, second)) {
    return failed;
  }
  return time < 0 ? Status{} : stop_after(link, time);
}

enum class Turn : std::uint8_t { Left, Right };

std::optional<Turn> turn_named(const char *direction) {
  if (direction != nullptr && equals_ignoring_case(direction, "left")) {
    return Turn::Left;
  }
  if (direction != nullptr && equals_ignoring_case(direction, "right")) {
    return Turn::Right;
  }
  return std::nullopt;
}

Status turn(Link &link, Turn direction, double speed, double time) {
  return direction == Turn::Left ? drive(link, speed, -speed, time)
                                 : drive(link, -speed, speed, time);
}

Status fast_forward(Link &link, double time) {
  Result<Forwardness> forwardness = get_forwardness(link);
  if (!forwardness) {
    return std::move(forwardness.failure());
  }
  if (forwardness.value() == Forwardness::Vimbo) {
    return drive(link, 1.0, 1.0, time);
  }
  if (Status failed =
          exchange(link, Command::Motors, {kBeyondFullForward, kBeyondFullForward, kPacketEnd})) {
    return failed;
  }
  Status stopped = time < 0 ? Status{} : stop_after(link, time);
  if (stopped && stopped->code != Code::Interrupted) {
    return stopped;
  }
  if (Status failed = set_forwardness(link, forwardness.value())) {
    return failed;
  }
  return stopped;
}

}  // namespace

Status motors(Link &link, double first, double second) {
  return exchange(link, Command::Motors, {wheel_byte(first), wheel_byte(second), kPacketEnd});
}

}  // namespace quomc

namespace {

template <typename Body>
void on_default_link(const char *operation, Body &&body) {
  quomc::at_c_boundary(operation, [&]() { return body(quomc::default_link()); });
}

template <typename Body>
int on_robot(quomc_robot *robot, Body &&body) {
  return quomc::with_robot(robot, std::forward<Body>(body));
}

}  // namespace

using quomc::Link;

extern "C" void rMotors(double first, double second) {
  on_default_link("rMotors", [&](Link &link) { return quomc::motors(link, first, second); });
}

extern "C" void rStop(void) {
  on_default_link("rStop", [&](Link &link) { return quomc::stop(link); });
}

extern "C" void rHardStop(void) {
  on_default_link("rHardStop", [&](Link &link) { return quomc::hard_stop(link); });
}

extern "C" void rForward(double speed, double time) {
  on_default_link("rForward", [&](Link &link) { return quomc::drive(link, speed, speed, time); });
}

extern "C" void rBackward(double speed, double time) {
  on_default_link("rBackward",
                  [&](Link &link) { return quomc::drive(link, -speed, -speed, time); });
}

extern "C" void rTurnLeft(double speed, double time) {
  on_default_link("rTurnLeft",
                  [&](Link &link) { return quomc::turn(link, quomc::Turn::Left, speed, time); });
}

extern "C" void rTurnRight(double speed, double time) {
  on_default_link("rTurnRight",
                  [&](Link &link) { return quomc::turn(link, quomc::Turn::Right, speed, time); });
}

extern "C" void rTurnSpeed(const char *direction, double speed, double time) {
  on_default_link("rTurnSpeed", [&](Link &link) -> quomc::Status {
    const std::optional<quomc::Turn> chosen = quomc::turn_named(direction);
    if (!chosen) {
      std::printf("error: rTurnSpeed takes either left or right. Received parameter: %s \n",
                  direction != nullptr ? direction : "(null)");
      return {};
    }
    return quomc::turn(link, *chosen, speed, time);
  });
}

extern "C" void rFastForward(double time) {
  on_default_link("rFastForward", [&](Link &link) { return quomc::fast_forward(link, time); });
}

// The right wheel's byte comes first on the wire.
extern "C" int quomc_motors(quomc_robot *robot, double left, double right) {
  return on_robot(robot, [&](Link &link) { return quomc::motors(link, right, left); });
}

extern "C" int quomc_stop(quomc_robot *robot) {
  return on_robot(robot, [&](Link &link) { return quomc::stop(link); });
}

extern "C" int quomc_hard_stop(quomc_robot *robot) {
  return on_robot(robot, [&](Link &link) { return quomc::hard_stop(link); });
}

extern "C" int quomc_forward(quomc_robot *robot, double speed, double time) {
  return on_robot(robot, [&](Link &link) { return quomc::drive(link, speed, speed, time); });
}

extern "C" int quomc_backward(quomc_robot *robot, double speed, double time) {
  return on_robot(robot, [&](Link &link) { return quomc::drive(link, -speed, -speed, time); });
}

extern "C" int quomc_turn_left(quomc_robot *robot, double speed, double time) {
  return on_robot(robot,
                  [&](Link &link) { return quomc::turn(link, quomc::Turn::Left, speed, time); });
}

extern "C" int quomc_turn_right(quomc_robot *robot, double speed, double time) {
  return on_robot(robot,
                  [&](Link &link) { return quomc::turn(link, quomc::Turn::Right, speed, time); });
}

extern "C" int quomc_turn_speed(quomc_robot *robot, const char *direction, double speed,
                                double time) {
  return on_robot(robot, [&](Link &link) -> quomc::Status {
    const std::optional<quomc::Turn> chosen = quomc::turn_named(direction);
    if (!chosen) {
      return quomc::refusal((direction != nullptr
                                 ? "unknown direction \"" + std::string(direction) + "\""
                                 : std::string("no direction given")) +
                            ": give left or right");
    }
    return quomc::turn(link, *chosen, speed, time);
  });
}

extern "C" int quomc_fast_forward(quomc_robot *robot, double time) {
  return on_robot(robot, [&](Link &link) { return quomc::fast_forward(link, time); });
}

#include "commands/motion.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "commands/forwardness.h"
#include "common/sleep.h"
#include "common/units.h"
#include "link/exchange.h"

namespace quomc {
namespace {

// A speed clamped to -1.0..1.0 (NaN counts as full forward), as its wheel byte: 0 is full
// reverse, 100 stop and 200 full forward.
std::uint8_t wheel_byte(double speed) {
  // Written as a negated comparison because every comparison with NaN is false: NaN enters this
  // branch and becomes 1.0. With speed >= 1.0 it would slip through both clamps and reach the
  // integer cast, which is undefined for NaN.
  if (!(speed < 1.0)) {
    speed = 1.0;
  }
  if (!(speed > -1.0)) {
    speed = -1.0;
  }
  // Shifts -1.0..1.0 to 0..200 and drops the fraction: 0.5 gives 150, -0.5 gives 50, and 0.999
  // gives 199 from 199.9.
  return static_cast<std::uint8_t>((1.0 + speed) * 100.0);
}

// Both wheel bytes at 255, past the 200 that motors() sends for full forward.
constexpr std::uint8_t kBeyondFullForward = 0xFF;

// A timed motion's time counts from the moment its motors packet is sent. The robot starts
// when that packet has come down the line and stops when the stop packet has, and the two take
// the same time on the way; counting from the answer's return instead would add the answer's
// transit and the stop's to every motion (2.5 ms at 115200 baud, 0.6 degrees a quarter turn).
class MotionTimer {
 public:
  MotionTimer() : sent_(monotonic_nanoseconds()) {}
  // Microseconds of time still to wait.
  std::int32_t left(double time) const {
    const std::int64_t passed = (monotonic_nanoseconds() - sent_) / 1000;
    return static_cast<std::int32_t>(std::max<std::int64_t>(microseconds(time) - passed, 0));
  }

 private:
  std::int64_t sent_;
};

// Waits until time seconds have passed since the motion was sent, then stops. A wait that a
// signal cut short (on an interruptible link) still stops the motors, then fails.
Status stop_after(Link &link, const MotionTimer &timer, double time) {
  Status waited = link.pause(timer.left(time));
  if (Status failed = stop(link)) {
    return failed;
  }
  return waited;
}

}  // namespace

// An ordinary motor command with both wheel bytes at 100, unlike hard_stop, which sends a command
// of its own.
Status stop(Link &link) { return motors(link, 0, 0); }

Status hard_stop(Link &link) { return exchange(link, Command::HardStop, {kPacketEnd}); }

Status drive(Link &link, double first, double second, double time) {
  const MotionTimer timer;
  if (Status failed = motors(link, first, second)) {
    return failed;
  }
  return time < 0 ? Status{} : stop_after(link, timer, time);
}

// Null and unknown words both give nothing; the callers tell them apart when they word their
// message.
std::optional<Turn> turn_named(const char *direction) {
  if (direction != nullptr && equals_ignoring_case(direction, "left")) {
    return Turn::Left;
  }
  if (direction != nullptr && equals_ignoring_case(direction, "right")) {
    return Turn::Right;
  }
  return std::nullopt;
}

// Spins by driving the wheels in opposite directions: Left at 0.5 sends wheel bytes 150 and 50,
// Right sends 50 and 150. A negative speed swaps the two, so Left at -0.5 equals Right at 0.5.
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
  const MotionTimer timer;
  if (Status failed =
          exchange(link, Command::Motors, {kBeyondFullForward, kBeyondFullForward, kPacketEnd})) {
    return failed;
  }
  Status stopped = time < 0 ? Status{} : stop_after(link, timer, time);
  if (stopped && stopped->code != Code::Interrupted) {
    return stopped;
  }
  if (Status failed = set_forwardness(link, forwardness.value())) {
    return failed;
  }
  return stopped;
}

// Any double is acceptable, infinities and NaN included, because wheel_byte clamps each speed
// before it is packed. The motors keep these speeds when the call returns; timing and stopping
// belong to drive and stop_after.
Status motors(Link &link, double first, double second) {
  return exchange(link, Command::Motors, {wheel_byte(first), wheel_byte(second), kPacketEnd});
}

}  // namespace quomc

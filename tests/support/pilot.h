// Drives a robot of the simulator's world on a stepped clock, steering by its true pose: it
// turns on the spot to face a point, then drives there. The reference runs of the sample
// worlds and the tests of goals and reports use it, so that a run of minutes takes
// milliseconds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "world/world.h"

namespace quomc_test {

class Pilot {
 public:
  explicit Pilot(sim::world::World &world, sim::world::RobotIndex robot = 0, double step = 0.01)
      : world_(world), robot_(robot), step_(step) {}

  // Drives with the board leading (vimbo-forward) from now on, or the body's front.
  void lead_with_board(bool board) { board_ = board; }

  // Stands still for seconds.
  void wait(double seconds) {
    drive(100, 100);
    run_for(seconds);
  }

  // Drives the wheels with these bytes for seconds, then stops.
  void drive_for(int first, int second, double seconds) {
    drive(first, second);
    run_for(seconds);
    drive(100, 100);
  }

  // Turns on the spot until the leading end faces target, then drives to within tolerance.
  void go_to(sim::world::Vec target, double tolerance = 0.02) {
    for (int steps = 0; steps < kMostSteps; ++steps) {
      const sim::world::Vec towards = target - world_.pose(robot_).position();
      if (length(towards) < tolerance) {
        drive(100, 100);
        return;
      }
      const double error = sim::world::wrapped(std::atan2(towards.y, towards.x) - leading());
      if (std::abs(error) > 0.12) {
        const int turn = error > 0 ? 30 : -30;  // the first byte drives the right wheel
        drive(100 + turn, 100 - turn);
      } else {
        const int steer = static_cast<int>(std::lround(error * 150));
        drive(180 + steer, 180 - steer);
      }
      tick();
    }
    throw std::runtime_error("the pilot did not get there");
  }

  // Turns on the spot until the board faces point.
  void turn_board_to(sim::world::Vec point) {
    const bool board = board_;
    board_ = true;
    for (int steps = 0; steps < kMostSteps; ++steps) {
      const sim::world::Vec towards = point - world_.pose(robot_).position();
      const double error = sim::world::wrapped(std::atan2(towards.y, towards.x) - leading());
      if (std::abs(error) < 0.02) {
        break;
      }
      const int turn = error > 0 ? 10 : -10;
      drive(100 + turn, 100 - turn);
      tick();
    }
    drive(100, 100);
    board_ = board;
  }

  void take_picture() { world_.take_picture(robot_); }

  // Sets the wheel bytes, which drive the robot from now on.
  void wheels(int first, int second) { drive(first, second); }

  // Moves the clock on by seconds, in steps.
  void run_for(double seconds) {
    const double until = world_.time() + seconds;
    while (world_.time() + 1e-9 < until) {
      now_ = std::min(until, world_.time() + step_);
      world_.advance(now_);
    }
  }

  double now() const { return now_; }

 private:
  static constexpr int kMostSteps = 200000;

  double leading() const { return world_.pose(robot_).heading + (board_ ? sim::world::kPi : 0); }

  void drive(int first, int second) {
    world_.set_drive(robot_,
                     {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second), board_});
  }

  void tick() {
    now_ = world_.time() + step_;
    world_.advance(now_);
  }

  sim::world::World &world_;
  sim::world::RobotIndex robot_;
  double step_;
  double now_ = 0;
  bool board_ = false;
};

}  // namespace quomc_test

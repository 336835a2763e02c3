// The one owner of the world's clock: nothing else moves the world. The robots' serving loops,
// the views, the track and the report read the world at the time the owner gives.
//
// In real time the world's time is the steady clock, counted from the owner's making, and
// the world is moved on to it whenever someone asks for it.
#pragma once

#include <chrono>

#include "wire/firmware.h"
#include "world/world.h"

namespace sim {

class WorldClock {
 public:
  // The world's clock starts now.
  explicit WorldClock(world::World &world);
  WorldClock(const WorldClock &) = delete;
  WorldClock &operator=(const WorldClock &) = delete;

  world::World &world() const { return world_; }
  // The world's time now, without moving the world.
  double time() const;
  // Moves the world on to the time now and gives that time.
  double settle();
  // Moves the world on to time, a moment that has come (a track row that was due).
  void settle_at(double time);

  WorldNow now_reader() {
    return [this] { return settle(); };
  }
  SecondsClock time_reader() const {
    return [this] { return time(); };
  }

 private:
  world::World &world_;
  const std::chrono::steady_clock::time_point start_;
};

}  // namespace sim

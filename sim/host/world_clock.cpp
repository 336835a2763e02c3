#include "host/world_clock.h"

#include <chrono>

namespace sim {

WorldClock::WorldClock(world::World &world)
    : world_(world), start_(std::chrono::steady_clock::now()) {}

double WorldClock::time() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double WorldClock::settle() {
  const double now = time();
  world_.advance(now);
  return now;
}

void WorldClock::settle_at(double time) { world_.advance(time); }

}  // namespace sim

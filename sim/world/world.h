// The robot in its arena: where it is, how the wheels move it on between two moments, and
// what each of its sensors reads there. Times are seconds on a clock of the caller's that
// never goes back. Every member may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "arena.h"
#include "motion.h"

namespace sim::world {

struct PathPoint {
  double time;
  Pose pose;
};

enum class MarkKind { Picture, Stall };

struct Mark {
  double time;
  Pose pose;
  MarkKind kind;
};

// What the trace and the live view draw.
struct Journey {
  std::vector<PathPoint> path;  // from the point asked for, then the pose now
  std::size_t recorded = 0;     // how many points the whole path has, the pose now not counted
  std::vector<Mark> marks;
  Pose pose;
  bool stalled = false;
  std::uint8_t infrared_power = 255;
  Drive drive;
};

struct Noise {
  bool enabled = false;
  unsigned seed = 1;
};

inline constexpr std::uint16_t kFreshBattery = 154;  // raw reading: 733.98 through the library

class World {
 public:
  explicit World(Arena arena, Noise noise = {});

  const Arena &arena() const { return arena_; }
  // The arena's blocks with the walls round it.
  const std::vector<Block> &solids() const { return solids_; }

  // Moves the robot on to time under the drive it had since the last call.
  void advance(double time);
  // From now on (the time of the last advance) the wheels drive it like this.
  void set_drive(const Drive &drive);
  void set_infrared_power(std::uint8_t power);

  Pose pose() const;
  double time() const;
  bool stalled() const;
  // The path from its point path_from on.
  Journey journey(std::size_t path_from = 0) const;

  // Readings at the pose of the last advance.
  std::array<std::uint16_t, 3> light();
  std::array<bool, 2> infrared() const;
  std::array<bool, 2> line() const;
  std::uint16_t obstacle(int side);  // 0 left, 1 middle, 2 right, as the board faces
  std::uint16_t battery();
  // Notes that a picture is taken here; returns the pose to take it from.
  Pose take_picture();

  // The distance from origin along way to the nearest wall or box, at most limit.
  double distance_to_solid(Vec origin, Vec way, double limit) const;

 private:
  bool collides(const Pose &pose) const;
  void step(const Velocity &velocity, double seconds);
  void note_path();
  double cone_distance(const Pose &pose, Vec position, double direction, double half_angle,
                       double range) const;
  double jitter(double spread);

  const Arena arena_;
  std::vector<Block> solids_;
  mutable std::mutex mutex_;
  double time_ = 0;
  Pose pose_;
  Drive drive_;
  bool stalled_ = false;
  std::uint8_t infrared_power_ = 255;
  double motor_use_ = 0;  // seconds of both wheels at top speed
  std::vector<PathPoint> path_;
  std::vector<Mark> marks_;
  std::optional<std::mt19937> random_;
};

}  // namespace sim::world

// The robots in their arena: where each one is, how the wheels move them all on between two
// moments on one clock, and what each robot's sensors read there. Times are seconds on a
// clock of the caller's that never goes back. Every member may be called from any thread: the
// readings of several robots are taken side by side, and only moving the world or changing a
// robot's drive waits for them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <shared_mutex>
#include <vector>

#include "world/arena.h"
#include "world/motion.h"
#include "world/near_bodies.h"
#include "world/solid_grid.h"
#include "world/writer_first_mutex.h"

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
  std::vector<Vec> others;  // a picture: where the other robots' centres were
};

// How long the robot did what, since the start.
struct Tally {
  double distance = 0;   // metres its centre travelled
  double moving = 0;     // seconds its wheels drove it and nothing stopped it
  double stalled = 0;    // seconds it was driven against something
  double over_line = 0;  // seconds a line sensor was over a line
  unsigned stalls = 0;   // times it became stalled
};

// Where a client's run of the robot began: the time, and the first point of the path it drew.
struct RunStart {
  double time;
  std::size_t path_index;
};

// The latest readings a client was given, for the live view; none until asked for.
struct Readings {
  std::optional<std::array<std::uint16_t, 3>> light;
  std::optional<std::array<bool, 2>> infrared;
  std::optional<std::array<bool, 2>> line;
  std::array<std::optional<std::uint16_t>, 3> obstacle;  // left, middle, right as the board faces
};

// What the trace and the live view draw of one robot.
struct Journey {
  std::vector<PathPoint> path;  // the points recorded, from the one asked for
  std::size_t recorded = 0;     // how many points the whole path has
  std::vector<Mark> marks;
  double time = 0;  // now: the path goes on from its last point to the pose now
  Pose pose;
  bool stalled = false;
  std::uint8_t infrared_power = 255;
  Drive drive;
  Tally tally;
  std::vector<RunStart> runs;  // every client's run, in order
  Readings readings;
};

// Another robot as a sensor or the camera sees it.
struct BodySeen {
  Pose pose;
  Colour colour;
};

// Noise asked for on the command line: when enabled, level times the figures of
// quomc-world(5) (0 none), whatever the world file says; else the world file's.
struct Noise {
  bool enabled = false;
  unsigned seed = 1;
  double level = 1;
};

inline constexpr std::uint16_t kFreshBattery = 154;  // raw reading: 733.98 through the library

// Which robot: its place in the arena's list of robots.
using RobotIndex = std::size_t;

class World {
 public:
  explicit World(Arena arena, Noise noise = {});

  const Arena &arena() const { return arena_; }
  // The arena's blocks with the walls round it.
  const std::vector<Block> &solids() const { return solids_; }
  const SolidGrid &grid() const { return grid_; }
  std::size_t robot_count() const { return arena_.robots.size(); }

  // Moves every robot on to time under the drive it had since the last call.
  void advance(double time);
  // From now on (the time of the last advance) the robot's wheels drive it like this.
  void set_drive(RobotIndex robot, const Drive &drive);
  void set_infrared_power(RobotIndex robot, std::uint8_t power);
  // A client's run of the robot begins now: its path from here on is a new one.
  void begin_run(RobotIndex robot);
  // The robot starts afresh now, as at the world's start: at its start pose, its wheels still,
  // its infrared at full power and its noise from its beginning. Its path goes on from there
  // as a new run, and what it did so far stays counted.
  void restart(RobotIndex robot);
  // Every robot's path gets its pose of now, where it has moved since its last point.
  void note_poses();

  Pose pose(RobotIndex robot) const;
  double time() const;
  bool stalled(RobotIndex robot) const;
  // The robot's path from its point path_from on.
  Journey journey(RobotIndex robot, std::size_t path_from = 0) const;
  // Counts every change of what the views draw: motion, drives, settings, marks.
  std::uint64_t changes() const;

  // Readings at the pose of the last advance.
  std::array<std::uint16_t, 3> light(RobotIndex robot);
  std::array<bool, 2> infrared(RobotIndex robot) const;
  std::array<bool, 2> line(RobotIndex robot) const;
  std::uint16_t obstacle(RobotIndex robot,
                         int side);  // 0 left, 1 middle, 2 right, as the board faces
  std::uint16_t battery(RobotIndex robot);
  // Notes that the robot takes a picture here; returns the pose to take it from.
  Pose take_picture(RobotIndex robot);
  // The robots other than robot.
  std::vector<BodySeen> others(RobotIndex robot) const;

  // Whether the camera at from sees the point to: nothing solid between them that stands as
  // high as the camera (walls, boxes, solid lamps, and robots with their centres at bodies),
  // but for the solid that to lies in or on, the one pictured.
  bool clear_view(Vec from, Vec to, const std::vector<Vec> &bodies) const;

  // The distance from origin along way to the nearest wall, box or robot other than robot, at
  // most limit.
  double distance_to_solid(Vec origin, Vec way, double limit, RobotIndex robot) const;

 private:
  // The nearest distance a cone found, while nothing has moved, at the range it looked to.
  struct ConeSeen {
    std::uint64_t at_moves;
    double range;
    double distance;
  };

  // What a reading of one robot changes: its noise, what its clients were told last, and its
  // infrared reading. A reading holds the world's lock shared and its own robot's exclusively.
  struct Sensing {
    std::mutex mutex;
    std::optional<std::mt19937> noise;
    Readings latest;
    // The infrared sensors see only bodies and solids: their reading holds until something
    // moves. moves_ when it was taken, and the reading.
    std::optional<std::uint64_t> infrared_at;
    std::array<bool, 2> infrared{};
    // So do the obstacle sensors' distances, at one range each: the noise is added afresh to
    // every reading.
    std::array<std::optional<ConeSeen>, 3> obstacle_seen;
    // The floor under the line sensors stays as it is too.
    std::optional<std::uint64_t> line_at;
    std::array<bool, 2> line{};
    // And the light that falls on each light sensor, before its noise.
    std::optional<std::uint64_t> illumination_at;
    std::array<double, 3> illumination{};
  };

  struct Body {
    Pose pose;
    Drive drive;
    bool stalled = false;
    std::uint8_t infrared_power = 255;
    double motor_use = 0;  // seconds of both wheels at top speed
    std::vector<PathPoint> path;
    std::vector<Mark> marks;
    std::optional<MotionNoise> motion_noise;
    Tally tally;
    std::vector<RunStart> runs;
    std::unique_ptr<Sensing> sensing = std::make_unique<Sensing>();
  };

  // What moving the world changes of a robot, while it is moved: the readings still see the
  // Body, until publish() copies this into it.
  struct Moving {
    Pose pose;
    bool stalled = false;
    double motor_use = 0;
    Tally tally;
    std::vector<PathPoint> path;  // to add to the body's
    std::vector<Mark> marks;
    std::optional<Pose> line_looked_at;  // where over_line was last worked out, and its answer
    bool over_line = false;
  };

  // With mover_ held, on moving_.
  bool collides(RobotIndex robot, const Pose &pose) const;
  void move_on(const std::vector<Velocity> &velocities, double left, double longest);
  void publish(double time, bool any_moving);
  void step(RobotIndex robot, const Velocity &velocity, double at, double seconds);
  void count(Moving &body, double seconds, bool moving) const;
  void note_path(RobotIndex robot, double time);
  void note_stall(RobotIndex robot, double time);

  bool over_line(const Pose &pose) const;
  double lamp_light(const Lamp &lamp, Vec at, Vec looking) const;
  bool shadowed(Vec at, Vec lamp) const;
  // With the world held exclusively, or before any reading.
  void start_noise(Body &body, RobotIndex robot) const;
  double cone_distance(RobotIndex robot, Vec position, double direction, double half_angle,
                       double range) const;
  static WheelFactors factors_of(const Body &body);
  // With the robot's Sensing held.
  double jitter(Sensing &sensing, double spread) const;
  // Keeps a reading for the live view, counting it as a change when it differs; with the
  // robot's Sensing held.
  template <typename Reading>
  void note(std::optional<Reading> &kept, const Reading &reading) const {
    if (kept != reading) {
      kept = reading;
      ++changes_;
    }
  }

  const Arena arena_;
  std::vector<Block> solids_;
  SolidGrid grid_;
  // Held by the one that moves the world or changes what it holds; then the world's lock
  // exclusively only to change it, which the readings hold shared.
  std::mutex mover_;
  std::vector<Moving> moving_;
  NearBodies near_bodies_;     // where moving_ was at the stretch's start
  double stretch_margin_ = 0;  // how far from there a centre can be within the stretch
  mutable WriterFirstMutex mutex_;
  double time_ = 0;
  std::vector<Body> bodies_;
  mutable std::atomic<std::uint64_t> changes_ = 0;  // a new reading shows in the live view too
  std::uint64_t moves_ = 0;                         // counts the advances in which a robot moved
  double noise_level_ = 0;
  unsigned noise_seed_ = 1;
};

}  // namespace sim::world

/*
 * Moves robots through an arena in short shared stretches and works out what their sensors read at
 * the poses reached. An advance copies each robot's state into moving_, steps it there against
 * solids, lamps and other robots, then publishes the result into bodies_ in one go. Readings take
 * mutex_ shared and then their own robot's Sensing, where they keep answers that hold until moves_
 * changes. Whatever changes bodies_ takes mover_ first and then mutex_ exclusively, and keeping to
 * that order prevents deadlock.
 */
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "world/body.h"

namespace sim::world {
namespace {

constexpr double kLongestStep = 0.004;    // metres moved between collision checks
constexpr double kLargestTurn = 0.03;     // radians turned between checks
constexpr double kContactProbe = 0.0002;  // metres: closer than this counts as touching
constexpr double kPathSpacing = 0.003;    // metres between the path's points
constexpr double kPathTurn = 0.05;        // radians between the path's points
constexpr int kRaysPerCone = 7;
constexpr double kLightScale = 10000;             // reading = scale / illumination
constexpr double kAmbientLight = 5;               // illumination with no lamp: reading 2000
constexpr double kLampNearness = 0.05;            // m^2 added to a lamp's squared distance
constexpr std::uint16_t kObstacleClosest = 6000;  // reading at contact
constexpr double kBatteryDrain = 1.0 / 60;        // raw counts per second at full speed
constexpr int kDarkLuma = 100;                    // a line sensor reads dark below this
constexpr double kLightNoise = 0.01;              // share of the reading, at noise level 1
constexpr double kObstacleNoise = 20;             // counts, at noise level 1
constexpr std::uint32_t kReadingStream = 0x73656e73;
constexpr double kOnFace = 0.01;               // metres: a point this near a solid is on it
constexpr double kSameStallSpot = 0.02;        // metres: stalls this near share their mark
constexpr std::size_t kMostStallMarks = 1000;  // a run's stall marks, beyond which only counted

// The weights add up to 1000, so a grey keeps its own value, and the integer division rounds down.
// Red 255 alone gives 76245 / 1000 = 76, which is below kDarkLuma and so reads dark; green 255
// alone gives 149, which does not.
int luma(Colour colour) {
  return (299 * colour.red + 587 * colour.green + 114 * colour.blue) / 1000;
}

// A velocity whose lead alone is set counts as standing still, which lets advance() keep the lead
// of a robot it holds in place.
bool moves(const Velocity &velocity) { return velocity.speed != 0 || velocity.turning != 0; }

// How far the wheels rolled to move the body from before to after.
double rolled(const Pose &before, const Pose &after) {
  // Adds the way of the centre to the arc a wheel rolls in a turn. Turning on the spot by 0.03
  // radians counts as 0.015 wheel bases; wrapped() keeps a heading that passes the end of its
  // range from counting as nearly a whole turn.
  return length(after.position() - before.position()) +
         std::abs(wrapped(after.heading - before.heading)) * kWheelBase / 2;
}

// The same seed and robot give the same sequence again, which is what lets restart() begin a
// robot's noise anew, while the robot's index in the seed gives each robot a stream of its own.
std::mt19937 reading_stream(unsigned seed, RobotIndex robot) {
  std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(robot),
                         kReadingStream};
  return std::mt19937(sequence);
}

}  // namespace

World::World(Arena arena, Noise noise)
    : arena_(std::move(arena)),
      solids_([this] {
        // Reads arena_, not the constructor's parameter, which has been moved from by now. This
        // relies on arena_ being declared before solids_, and solids_ before grid_, since members
        // are initialised in the order of their declaration.
        std::vector<Block> solids = arena_.blocks;
        const std::vector<Block> boundary = boundary_walls(arena_);
        solids.insert(solids.end(), boundary.begin(), boundary.end());
        return solids;
      }()),
      grid_(solids_) {
  noise_level_ = noise.enabled ? noise.level : arena_.noise;
  noise_seed_ = noise.seed;
  for (const RobotStart &start : arena_.robots) {
    Body body;
    body.pose = start.pose;
    // The path starts with one point and is only ever added to, so note_path() and note_poses()
    // may take its last point without asking whether there is one.
    body.path.push_back({0, start.pose});
    // The size before the push is the index this body is about to get. The noise level and seed
    // must be set before this loop, as start_noise() reads both.
    start_noise(body, bodies_.size());
    bodies_.push_back(std::move(body));
  }
}

void World::start_noise(Body &body, RobotIndex robot) const {
  // At level 0 both streams stay empty: factors_of() then gives the default factors and jitter()
  // gives 0. Calling this again replaces both streams with new ones at their beginning.
  if (noise_level_ > 0) {
    body.motion_noise.emplace(noise_seed_, robot, noise_level_);
    body.sensing->noise = reading_stream(noise_seed_, robot);
  }
}

// Only the centre of the pose counts, since the body is a disc, so a turn on the spot cannot cause
// a collision. Each comparison is strict: a body exactly one radius from a wall does not collide.
bool World::collides(RobotIndex robot, const Pose &pose) const {
  const Vec centre = pose.position();
  const bool touches_solid = grid_.any_near(centre, kBodyRadius, [&](std::uint32_t solid) {
    return solids_[solid].rect.distance_to(centre) < kBodyRadius;
  });
  if (touches_solid) {
    return true;
  }
  for (const Lamp &lamp : arena_.lamps) {
    if (lamp.solid && length(lamp.position - centre) < kBodyRadius + kLampDiscRadius) {
      return true;
    }
  }
  // Only robots whose x was near at the stretch's start can touch it now; of those, a look at
  // the square round the body rules out most before the distance itself is worked out.
  constexpr double kReach = 2 * kBodyRadius;
  // near_bodies_ holds the centres from the start of the stretch, whereas moving_ holds those of
  // now, with robots of lower index already stepped. The margin widens the search by as much as a
  // centre may have strayed; the test inside then uses the present position.
  return near_bodies_.any_near(centre, kReach + stretch_margin_, [&](RobotIndex other) {
    const Vec apart = moving_[other].pose.position() - centre;
    return other != robot && std::abs(apart.x) < kReach && std::abs(apart.y) < kReach &&
           length(apart) < kReach;
  });
}

// All robots move in the same short stretches, so that each one meets the others where they
// are at that moment. The robots' threads go on reading the world as it was meanwhile: it is
// moved in moving_, and only what changed is copied back, with the world held for that alone.
void World::advance(double time) {
  // Held for the whole advance. Since whatever changes a body's pose or drive also needs mover_,
  // bodies_ can be read here without mutex_ while sensor readings go on.
  const std::lock_guard mover(mover_);
  double left = time - time_;
  // A time equal to or before the present one changes nothing; written this way round, the test
  // turns away a NaN as well.
  if (!(left > 0)) {
    return;
  }
  moving_.resize(bodies_.size());
  std::vector<Velocity> velocities;
  double longest = std::numeric_limits<double>::infinity();
  bool any_moving = false;
  for (RobotIndex robot = 0; robot < bodies_.size(); ++robot) {
    const Body &body = bodies_[robot];
    Moving &next = moving_[robot];
    next.pose = body.pose;
    next.stalled = body.stalled;
    next.motor_use = body.motor_use;
    next.tally = body.tally;
    next.path.clear();
    next.marks.clear();
    const Velocity velocity = velocity_of(body.drive, factors_of(body));
    const bool moving = !arena_.robots[robot].fixed && moves(velocity);
    // A robot that is fixed or has still wheels gets zero speed and turning here, and move_on()
    // goes by this list to decide whom to step.
    velocities.push_back(moving ? velocity : Velocity{0, 0, velocity.lead});
    if (!moving) {
      next.stalled = false;
      // A robot that stays put needs no stretches: the whole time is counted at once, and only the
      // time over a line can grow.
      count(next, left, false);
      continue;
    }
    any_moving = true;
    // The mean of both wheels' speeds as a share of top speed, whatever their direction. One wheel
    // at top speed and the other still gives 0.5, so ten seconds add 5 to motor_use, even while
    // the robot is stalled.
    const double wheels =
        (std::abs(wheel_speed(body.drive.first)) + std::abs(wheel_speed(body.drive.second))) /
        (2 * kTopSpeed);
    next.motor_use += wheels * left;
    if (velocity.speed != 0) {
      // The most demanding robot sets the stretch for all. At 0.2 m/s the limit is 0.004 / 0.2 =
      // 0.02 s; another robot turning at 3 radians per second brings it down to 0.03 / 3 = 0.01 s.
      longest = std::min(longest, kLongestStep / std::abs(velocity.speed));
    }
    if (velocity.turning != 0) {
      longest = std::min(longest, kLargestTurn / std::abs(velocity.turning));
    }
  }
  // With a robot moving, longest has become finite. With none, the stretches are skipped, but
  // publish() must still run to set the time and the tallies.
  if (any_moving) {
    move_on(velocities, left, longest);
  }
  publish(time, any_moving);
}

void World::move_on(const std::vector<Velocity> &velocities, double left, double longest) {
  double at = time_;
  std::vector<Vec> centres(bodies_.size());
  std::vector<Velocity> now(bodies_.size());
  while (left > 0) {
    // The last stretch takes exactly what is left, so the subtraction below ends at exactly 0 and
    // the loop stops without a sliver of rounding.
    const double seconds = std::min(left, longest);
    // A robot's noise changes only after its own step, so that its velocity for this stretch
    // is known before any robot moves; and with it how far any centre can go.
    double fastest = 0;
    for (RobotIndex robot = 0; robot < bodies_.size(); ++robot) {
      centres[robot] = moving_[robot].pose.position();
      now[robot] = velocity_of(bodies_[robot].drive, factors_of(bodies_[robot]));
      fastest = std::max(fastest, moves(velocities[robot]) ? std::abs(now[robot].speed) : 0.0);
    }
    near_bodies_.place(centres);
    // A fastest robot at 0.2 m/s over 0.02 s gives 0.004 + 0.0002 = 0.0042 m. This must be set
    // together with the centres placed above, as collides() uses the two as a pair.
    stretch_margin_ = fastest * seconds + kContactProbe;
    for (RobotIndex robot = 0; robot < bodies_.size(); ++robot) {
      if (!moves(velocities[robot])) {
        continue;
      }
      Body &body = bodies_[robot];
      Moving &next = moving_[robot];
      const Pose before = next.pose;
      // Robots step in the order of their index, so a later one meets the earlier ones where they
      // have just gone. count() has to follow, because it sorts the stretch by the stalled state
      // that step() leaves.
      step(robot, now[robot], at, seconds);
      count(next, seconds, true);
      if (body.motion_noise) {  // the mover's alone: no reading looks at it
        body.motion_noise->roll(rolled(before, next.pose));
      }
    }
    at += seconds;
    left -= seconds;
    for (RobotIndex robot = 0; robot < bodies_.size(); ++robot) {
      // Comes after at has moved on, so that a point carries the time at which its pose was
      // reached.
      note_path(robot, at);
    }
  }
}

void World::publish(double time, bool any_moving) {
  // From here on readers wait. Pose, tally, marks and time change under this one lock, so no
  // reader sees a new pose with an old time.
  const std::unique_lock lock(mutex_);
  for (RobotIndex robot = 0; robot < bodies_.size(); ++robot) {
    Body &body = bodies_[robot];
    Moving &next = moving_[robot];
    body.pose = next.pose;
    body.stalled = next.stalled;
    body.motor_use = next.motor_use;
    body.tally = next.tally;
    // Path and marks hold just what this advance added, hence the appending; the other fields
    // began as copies of the body's and simply replace them. advance() empties both lists before
    // it uses them again.
    body.path.insert(body.path.end(), next.path.begin(), next.path.end());
    body.marks.insert(body.marks.end(), std::make_move_iterator(next.marks.begin()),
                      std::make_move_iterator(next.marks.end()));
  }
  // Leaving moves_ alone when nothing moved keeps the sensors' stored answers valid across
  // advances in which all robots stand still.
  if (any_moving) {
    ++changes_;
    ++moves_;
  }
  time_ = time;
}

// One short stretch from time at. Where the body would touch a solid or another robot it stops
// at the contact and only turns, as the wheels slip. It is stalled while its wheels push it
// against what it touches.
void World::step(RobotIndex robot, const Velocity &velocity, double at, double seconds) {
  Moving &body = moving_[robot];
  const Pose next = moved(body.pose, velocity, seconds);
  const Vec before = body.pose.position();
  bool pressing = false;
  if (velocity.speed == 0 || !collides(robot, next)) {
    body.pose = next;
    // Looks 0.0002 m further on the same course: at 0.1 m/s that is the pose 0.002 s later. A
    // robot that has come to rest against a wall is thus pressing even if this stretch itself met
    // nothing.
    pressing =
        velocity.speed != 0 &&
        collides(robot, moved(body.pose, velocity, kContactProbe / std::abs(velocity.speed)));
  } else {
    double free = 0, blocked = 1;
    // Halves the stretch between a share known to be free and one known to be blocked. Twelve
    // rounds narrow it to 1/4096, about 0.000001 m of a 0.004 m stretch, well within
    // kContactProbe. If no tried share is free, the robot keeps its place.
    for (int i = 0; i < 12; ++i) {
      const double middle = (free + blocked) / 2;
      (collides(robot, moved(body.pose, velocity, seconds * middle)) ? blocked : free) = middle;
    }
    // Uses free rather than the last middle, which may have been a blocked one.
    const Pose contact = moved(body.pose, velocity, seconds * free);
    body.pose = {contact.x, contact.y, wrapped(body.pose.heading + velocity.turning * seconds)};
    pressing = true;
  }
  // Only the change from not stalled to stalled counts, so a robot that pushes on for many
  // stretches has one stall. body.stalled must still hold the former state here, and the pose must
  // already be the new one for note_stall().
  if (pressing && !body.stalled) {
    note_stall(robot, at + seconds);
    ++body.tally.stalls;
  }
  body.stalled = pressing;
  // The straight line between the two centres, so a stretch spent pushing against a wall adds next
  // to nothing.
  body.tally.distance += length(body.pose.position() - before);
}

// The time goes to stalled or to moving, not to both, and to neither when the robot stands still.
// Time over a line is counted besides, standing or not, and a whole stretch is judged by the pose
// at its end.
void World::count(Moving &body, double seconds, bool moving) const {
  (body.stalled ? body.tally.stalled : body.tally.moving) += moving || body.stalled ? seconds : 0;
  const Pose &pose = body.pose;
  // advance() does not clear this when it refills moving_, so a robot parked through many advances
  // has its floor looked up once.
  const std::optional<Pose> &last = body.line_looked_at;
  // A robot standing still stands over the same floor as at the last stretch.
  if (!last || last->x != pose.x || last->y != pose.y || last->heading != pose.heading) {
    body.over_line = over_line(pose);
    body.line_looked_at = pose;
  }
  if (body.over_line) {
    body.tally.over_line += seconds;
  }
}

bool World::over_line(const Pose &pose) const {
  return std::any_of(kLineSensors.begin(), kLineSensors.end(), [&](Vec sensor) {
    return luma(floor_colour(arena_, pose.to_arena(sensor))) < kDarkLuma;
  });
}

// A robot that stalls again and again at one spot, as a program that bumps a wall all run long
// does, leaves one mark there; and a run keeps at most kMostStallMarks of them, so that the marks
// (which every frame and trace draws) stay in bounded memory. The tally counts every stall.
void World::note_stall(RobotIndex robot, double time) {
  Moving &body = moving_[robot];
  std::size_t stall_marks = 0;
  // Looks through the published marks and those of the present advance, as the latter reach the
  // body only with publish(). Pictures neither share a spot with a stall nor count towards the
  // limit.
  for (const std::vector<Mark> *marks : {&bodies_[robot].marks, &body.marks}) {
    for (const Mark &mark : *marks) {
      if (mark.kind != MarkKind::Stall) {
        continue;
      }
      if (length(mark.pose.position() - body.pose.position()) < kSameStallSpot) {
        return;
      }
      ++stall_marks;
    }
  }
  if (stall_marks < kMostStallMarks) {
    body.marks.push_back({time, body.pose, MarkKind::Stall, {}});
  }
}

void World::note_path(RobotIndex robot, double time) {
  Moving &body = moving_[robot];
  // Measures from the last recorded point, not the last stretch, so small motions add up. A robot
  // that turns 0.03 radians a stretch gets a point every second one, at 0.06.
  const Pose &last = body.path.empty() ? bodies_[robot].path.back().pose : body.path.back().pose;
  if (length(body.pose.position() - last.position()) >= kPathSpacing ||
      std::abs(wrapped(body.pose.heading - last.heading)) >= kPathTurn) {
    body.path.push_back({time, body.pose});
  }
}

void World::set_drive(RobotIndex robot, const Drive &drive) {
  const std::lock_guard mover(mover_);
  const std::unique_lock lock(mutex_);
  Body &body = bodies_.at(robot);
  body.drive = drive;
  // Stopping ends the stall at once, so driving into the same wall again counts as a new one. A
  // change to another drive that still has speed keeps the state, and pushing on then counts no
  // further stall.
  if (velocity_of(drive).speed == 0) {
    body.stalled = false;
  }
  ++changes_;
}

void World::set_infrared_power(RobotIndex robot, std::uint8_t power) {
  const std::lock_guard mover(mover_);
  const std::unique_lock lock(mutex_);
  // The robot has not moved, so moves_ stays; obstacle() notices the new power by the range it
  // stored with its answer.
  bodies_.at(robot).infrared_power = power;
  ++changes_;
}

void World::begin_run(RobotIndex robot) {
  const std::lock_guard mover(mover_);
  const std::unique_lock lock(mutex_);
  Body &body = bodies_.at(robot);
  // The point has to be added before the run, whose index is that of the point just added.
  body.path.push_back({time_, body.pose});
  body.runs.push_back({time_, body.path.size() - 1});
  ++changes_;
}

void World::restart(RobotIndex robot) {
  const std::lock_guard mover(mover_);
  const std::unique_lock lock(mutex_);
  Body &body = bodies_.at(robot);
  body.pose = arena_.robots.at(robot).pose;
  body.drive = {.vimbo_forward = body.drive.vimbo_forward};  // the forwardness is the board's
  body.stalled = false;
  body.infrared_power = 255;
  {
    // A reading also takes this lock after mutex_, never before it, and the order here must stay
    // the same. It covers start_noise() too, which replaces the stream that jitter() draws from.
    const std::lock_guard sensing(body.sensing->mutex);
    body.sensing->infrared_at.reset();
    body.sensing->obstacle_seen = {};
    body.sensing->line_at.reset();
    body.sensing->illumination_at.reset();
    start_noise(body, robot);
  }
  body.path.push_back({time_, body.pose});
  body.runs.push_back({time_, body.path.size() - 1});
  ++changes_;
  // The jump back to the start counts as a move, so that the other robots' stored readings, which
  // may have seen this one, are worked out afresh.
  ++moves_;
}

void World::note_poses() {
  const std::lock_guard mover(mover_);
  const std::unique_lock lock(mutex_);
  for (Body &body : bodies_) {
    const PathPoint &last = body.path.back();
    // Records even a shift too small for note_path(), by comparing exactly. The test of the time
    // prevents a second point at the same moment.
    if (last.time < time_ && (last.pose.x != body.pose.x || last.pose.y != body.pose.y ||
                              last.pose.heading != body.pose.heading)) {
      body.path.push_back({time_, body.pose});
    }
  }
}

Pose World::pose(RobotIndex robot) const {
  const std::shared_lock lock(mutex_);
  return bodies_.at(robot).pose;
}

double World::time() const {
  const std::shared_lock lock(mutex_);
  return time_;
}

bool World::stalled(RobotIndex robot) const {
  const std::shared_lock lock(mutex_);
  return bodies_.at(robot).stalled;
}

std::uint64_t World::changes() const { return changes_; }

// A caller can fetch a path piece by piece by passing the last count recorded as path_from: after
// 40 points, asking from 40 gives only those added since.
Journey World::journey(RobotIndex robot, std::size_t path_from) const {
  const std::shared_lock lock(mutex_);
  const Body &body = bodies_.at(robot);
  // A start beyond the end gives an empty path instead of an iterator past the vector.
  const std::size_t from = std::min(path_from, body.path.size());
  Readings latest;
  {
    // The shared lock alone does not suffice, as readings taken side by side write latest under
    // the robot's own Sensing.
    const std::lock_guard sensing(body.sensing->mutex);
    latest = body.sensing->latest;
  }
  return Journey{std::vector<PathPoint>(body.path.begin() + static_cast<std::ptrdiff_t>(from),
                                        body.path.end()),
                 body.path.size(),
                 body.marks,
                 time_,
                 body.pose,
                 body.stalled,
                 body.infrared_power,
                 body.drive,
                 body.tally,
                 body.runs,
                 latest};
}

std::vector<BodySeen> World::others(RobotIndex robot) const {
  const std::shared_lock lock(mutex_);
  std::vector<BodySeen> seen;
  for (RobotIndex other = 0; other < bodies_.size(); ++other) {
    if (other != robot) {
      seen.push_back({bodies_[other].pose, arena_.robots[other].colour});
    }
  }
  return seen;
}

double World::distance_to_solid(Vec origin, Vec way, double limit, RobotIndex robot) const {
  double nearest = limit;
  // A long solid listed in this cell may be hit only in a later one, where something nearer may
  // stand before it. The walk therefore ends only once the nearest hit lies no farther than the
  // cell's exit: a hit at 0.5 m with the exit at 0.3 m goes on.
  grid_.walk(origin, way, limit, [&](std::span<const std::uint32_t> members, double, double exit) {
    for (const std::uint32_t solid : members) {
      if (const auto hit = cast(solids_[solid].rect, origin, way)) {
        nearest = std::min(nearest, hit->distance);
      }
    }
    return nearest > exit;  // nothing farther on can be nearer
  });
  for (RobotIndex other = 0; other < bodies_.size(); ++other) {
    const Vec centre = bodies_[other].pose.position();
    // A body whose centre lies farther off along either axis cannot be met nearer.
    const double reach = nearest + kBodyRadius;
    if (other == robot || std::abs(centre.x - origin.x) > reach ||
        std::abs(centre.y - origin.y) > reach) {
      continue;
    }
    if (const auto hit = cast_disc(centre, kBodyRadius, origin, way)) {
      nearest = std::min(nearest, hit->distance);
    }
  }
  for (const Lamp &lamp : arena_.lamps) {
    if (const auto hit =
            lamp.solid ? cast_disc(lamp.position, kLampDiscRadius, origin, way) : std::nullopt) {
      nearest = std::min(nearest, hit->distance);
    }
  }
  // Equals limit when nothing was met, which is why infrared() and obstacle() test for less than
  // the range.
  return nearest;
}

bool World::clear_view(Vec from, Vec to, const std::vector<Vec> &bodies) const {
  const double distance = length(to - from);
  if (distance <= 0) {
    return true;
  }
  const Vec way = (to - from) * (1 / distance);
  const auto hides = [&](const std::optional<Hit> &hit) { return hit && hit->distance < distance; };
  bool hidden = false;
  grid_.walk(from, way, distance, [&](std::span<const std::uint32_t> members, double, double) {
    for (const std::uint32_t solid : members) {
      const Block &block = solids_[solid];
      // A solid within 0.01 m of the point is left out altogether, or the face being looked at
      // would hide itself through rounding in the distance of the hit.
      const bool pictured = block.rect.distance_to(to) <= kOnFace;
      hidden = hidden ||
               (!pictured && block.height >= kCameraHeight && hides(cast(block.rect, from, way)));
    }
    return !hidden;
  });
  for (const Lamp &lamp : arena_.lamps) {
    const bool pictured = length(to - lamp.position) <= kLampDiscRadius + kOnFace;
    hidden = hidden || (lamp.solid && !pictured &&
                        hides(cast_disc(lamp.position, kLampDiscRadius, from, way)));
  }
  for (const Vec body : bodies) {
    const bool pictured = length(to - body) <= kBodyRadius + kOnFace;
    hidden = hidden || (!pictured && hides(cast_disc(body, kBodyRadius, from, way)));
  }
  return !hidden;
}

double World::cone_distance(RobotIndex robot, Vec position, double direction, double half_angle,
                            double range) const {
  const Pose &pose = bodies_[robot].pose;
  const Vec origin = pose.to_arena(position);
  double nearest = range;
  for (int i = 0; i < kRaysPerCone; ++i) {
    // Spreads seven rays evenly from one edge to the other: with a half angle of 0.3 they lie at
    // -0.3, -0.2, -0.1, 0, 0.1, 0.2 and 0.3.
    const double spread = half_angle * (2.0 * i / (kRaysPerCone - 1) - 1);
    nearest = std::min(
        nearest, distance_to_solid(origin, direction_of(pose, direction + spread), range, robot));
  }
  return nearest;
}

WheelFactors World::factors_of(const Body &body) {
  return body.motion_noise ? body.motion_noise->factors() : WheelFactors{};
}

double World::jitter(Sensing &sensing, double spread) const {
  std::optional<std::mt19937> &stream = sensing.noise;
  if (!stream) {
    return 0;
  }
  // Each call draws from the stream and so changes it. The deviation is above 0 as the
  // distribution requires, since a stream exists only at a noise level above 0 and the spreads
  // passed in are positive.
  return std::normal_distribution<double>(0, spread * noise_level_)(*stream);
}

bool World::shadowed(Vec at, Vec lamp) const {
  const double distance = length(lamp - at);
  // A lamp right at the sensor has no direction to walk in, and the division below would be by
  // zero.
  if (distance <= 0) {
    return false;
  }
  const Vec way = (lamp - at) * (1 / distance);
  bool hidden = false;
  grid_.walk(at, way, distance, [&](std::span<const std::uint32_t> members, double, double) {
    for (const std::uint32_t solid : members) {
      const Block &block = solids_[solid];
      // Only a solid strictly taller than the sensor can cast a shadow, and a hit beyond the lamp
      // does not count.
      const auto hit = block.height > kLightSensorHeight ? cast(block.rect, at, way) : std::nullopt;
      hidden = hidden || (hit && hit->distance < distance);
    }
    return !hidden;
  });
  return hidden;
}

double World::lamp_light(const Lamp &lamp, Vec at, Vec looking) const {
  const Vec towards = lamp.position - at;
  const double distance = length(towards);
  if (shadowed(at, lamp.position)) {
    return 0;
  }
  const double facing = distance > 0 ? dot(towards, looking) / distance : 1;
  // The factor (1 + facing) / 2 runs from 1 towards the lamp through a half sideways to 0 facing
  // away. kLampNearness keeps the quotient finite: at distance 0 the lamp gives 1 / 0.05 = 20
  // times its strength, and at 0.5 m straight ahead 1 / 0.3, about 3.3 times.
  return lamp.strength * (1 + facing) / 2 / (distance * distance + kLampNearness);
}

// Robots cast no light and hide no lamp; walls and boxes taller than the sensors do.
std::array<std::uint16_t, 3> World::light(RobotIndex robot) {
  const std::shared_lock lock(mutex_);
  const Pose &pose = bodies_.at(robot).pose;
  Sensing &sensing = *bodies_[robot].sensing;
  const std::lock_guard sensing_lock(sensing.mutex);
  // An empty illumination_at differs from any count, so the first reading and the one after a
  // restart work the light out. It is stored without noise, which is drawn anew for each reading
  // below.
  if (sensing.illumination_at != moves_) {
    for (std::size_t i = 0; i < kLightSensors.size(); ++i) {
      const SensorPlace &sensor = kLightSensors[i];
      const Vec at = pose.to_arena(sensor.position);
      const Vec looking = direction_of(pose, sensor.direction);
      double illumination = kAmbientLight;
      for (const Lamp &lamp : arena_.lamps) {
        illumination += lamp_light(lamp, at, looking);
      }
      sensing.illumination[i] = illumination;
    }
    sensing.illumination_at = moves_;
  }
  std::array<std::uint16_t, 3> readings{};
  for (std::size_t i = 0; i < kLightSensors.size(); ++i) {
    // More light gives a lower reading: an illumination of 25 reads 400 before noise. The clamp
    // must come before the cast, which would otherwise wrap a value outside 16 bits.
    const double reading =
        kLightScale / sensing.illumination[i] * (1 + jitter(sensing, kLightNoise));
    readings[i] = static_cast<std::uint16_t>(std::clamp(std::lround(reading), 0L, 65535L));
  }
  note(sensing.latest.light, readings);
  return readings;
}

std::array<bool, 2> World::infrared(RobotIndex robot) const {
  const std::shared_lock lock(mutex_);
  Sensing &sensing = *bodies_.at(robot).sensing;
  const std::lock_guard sensing_lock(sensing.mutex);
  if (sensing.infrared_at != moves_) {
    for (std::size_t i = 0; i < kInfraredSensors.size(); ++i) {
      const SensorPlace &sensor = kInfraredSensors[i];
      sensing.infrared[i] = cone_distance(robot, sensor.position, sensor.direction,
                                          sensor.half_angle, sensor.range) < sensor.range;
    }
    sensing.infrared_at = moves_;
  }
  note(sensing.latest.infrared, sensing.infrared);
  return sensing.infrared;
}

std::array<bool, 2> World::line(RobotIndex robot) const {
  const std::shared_lock lock(mutex_);
  const Pose &pose = bodies_.at(robot).pose;
  Sensing &sensing = *bodies_[robot].sensing;
  const std::lock_guard sensing_lock(sensing.mutex);
  if (sensing.line_at != moves_) {
    for (std::size_t i = 0; i < kLineSensors.size(); ++i) {
      sensing.line[i] = luma(floor_colour(arena_, pose.to_arena(kLineSensors[i]))) < kDarkLuma;
    }
    sensing.line_at = moves_;
  }
  note(sensing.latest.line, sensing.line);
  return sensing.line;
}

std::uint16_t World::obstacle(RobotIndex robot, int side) {
  const std::shared_lock lock(mutex_);
  const SensorPlace &sensor = kObstacleSensors.at(static_cast<std::size_t>(side));
  // Power scales the reach, so 51 of 255 looks a fifth as far. At power 0 the range is 0 and the
  // distance found is set to 0 too, which is not less than the range, so the reading is 0.
  const double range = sensor.range * bodies_.at(robot).infrared_power / 255.0;
  Sensing &sensing = *bodies_[robot].sensing;
  const std::lock_guard sensing_lock(sensing.mutex);
  std::optional<ConeSeen> &seen = sensing.obstacle_seen.at(static_cast<std::size_t>(side));
  if (!seen || seen->at_moves != moves_ || seen->range != range) {
    const double found = range > 0 ? cone_distance(robot, sensor.position, sensor.direction,
                                                   sensor.half_angle, range)
                                   : 0;
    seen = ConeSeen{moves_, range, found};
  }
  const double distance = seen->distance;
  std::uint16_t reading = 0;
  if (distance < range) {
    // Falls evenly with distance: 6000 at contact, 3000 at half the range. The lower bound of 1
    // keeps noise from turning something seen into 0, the reading for nothing seen.
    reading = static_cast<std::uint16_t>(std::clamp(
        std::lround(kObstacleClosest * (1 - distance / range) + jitter(sensing, kObstacleNoise)),
        1L, 65535L));
  }
  note(sensing.latest.obstacle.at(static_cast<std::size_t>(side)), reading);
  return reading;
}

std::uint16_t World::battery(RobotIndex robot) {
  const std::shared_lock lock(mutex_);
  // Ten minutes at full speed take 600 / 60 = 10 counts, from 154 to 144. restart() leaves
  // motor_use as it is, so the charge does not come back; the floor of 0 keeps a drained battery
  // from wrapping round to a high reading.
  const double drained = kFreshBattery - bodies_.at(robot).motor_use * kBatteryDrain;
  return static_cast<std::uint16_t>(std::max(0L, std::lround(drained)));
}

Pose World::take_picture(RobotIndex robot) {
  const std::lock_guard mover(mover_);
  const std::unique_lock lock(mutex_);
  Body &body = bodies_.at(robot);
  std::vector<Vec> others;
  for (RobotIndex other = 0; other < bodies_.size(); ++other) {
    if (other != robot) {
      others.push_back(bodies_[other].pose.position());
    }
  }
  // The pose and the other robots' centres are taken under one hold of the locks and so belong to
  // the same moment, the one that the returned pose stands for.
  body.marks.push_back({time_, body.pose, MarkKind::Picture, std::move(others)});
  ++changes_;
  return body.pose;
}

}  // namespace sim::world

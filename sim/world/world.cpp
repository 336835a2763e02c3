#include "world.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "body.h"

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

int luma(Colour colour) {
  return (299 * colour.red + 587 * colour.green + 114 * colour.blue) / 1000;
}

}  // namespace

World::World(Arena arena, Noise noise) : arena_(std::move(arena)), pose_(arena_.start) {
  solids_ = arena_.blocks;
  const std::vector<Block> boundary = boundary_walls(arena_);
  solids_.insert(solids_.end(), boundary.begin(), boundary.end());
  if (noise.enabled) {
    random_.emplace(noise.seed);
  }
  path_.push_back({0, pose_});
}

bool World::collides(const Pose &pose) const {
  const Vec centre = pose.position();
  return std::any_of(solids_.begin(), solids_.end(), [&](const Block &block) {
    return block.rect.distance_to(centre) < kBodyRadius;
  });
}

void World::advance(double time) {
  const std::lock_guard lock(mutex_);
  double left = time - time_;
  if (!(left > 0)) {
    return;
  }
  const Velocity velocity = velocity_of(drive_);
  const double moving = std::abs(velocity.speed) + std::abs(velocity.turning) * kBodyRadius;
  if (arena_.fixed || moving == 0) {
    time_ = time;
    stalled_ = false;
    return;
  }
  const double wheels =
      (std::abs(wheel_speed(drive_.first)) + std::abs(wheel_speed(drive_.second))) /
      (2 * kTopSpeed);
  motor_use_ += wheels * left;
  double longest = std::numeric_limits<double>::infinity();
  if (velocity.speed != 0) {
    longest = kLongestStep / std::abs(velocity.speed);
  }
  if (velocity.turning != 0) {
    longest = std::min(longest, kLargestTurn / std::abs(velocity.turning));
  }
  while (left > 0) {
    const double seconds = std::min(left, longest);
    step(velocity, seconds);
    time_ += seconds;
    left -= seconds;
    note_path();
  }
  time_ = time;
}

// One short stretch. Where the body would touch a solid it stops at the contact and only
// turns, as the wheels slip. It is stalled while its wheels push it against the solid.
void World::step(const Velocity &velocity, double seconds) {
  const Pose next = moved(pose_, velocity, seconds);
  bool pressing = false;
  if (velocity.speed == 0 || !collides(next)) {
    pose_ = next;
    pressing = velocity.speed != 0 &&
               collides(moved(pose_, velocity, kContactProbe / std::abs(velocity.speed)));
  } else {
    double free = 0, blocked = 1;
    for (int i = 0; i < 12; ++i) {
      const double middle = (free + blocked) / 2;
      (collides(moved(pose_, velocity, seconds * middle)) ? blocked : free) = middle;
    }
    const Pose contact = moved(pose_, velocity, seconds * free);
    pose_ = {contact.x, contact.y, wrapped(pose_.heading + velocity.turning * seconds)};
    pressing = true;
  }
  if (pressing && !stalled_) {
    marks_.push_back({time_ + seconds, pose_, MarkKind::Stall});
  }
  stalled_ = pressing;
}

void World::note_path() {
  const Pose &last = path_.back().pose;
  if (length(pose_.position() - last.position()) >= kPathSpacing ||
      std::abs(wrapped(pose_.heading - last.heading)) >= kPathTurn) {
    path_.push_back({time_, pose_});
  }
}

void World::set_drive(const Drive &drive) {
  const std::lock_guard lock(mutex_);
  drive_ = drive;
  if (velocity_of(drive).speed == 0) {
    stalled_ = false;
  }
}

void World::set_infrared_power(std::uint8_t power) {
  const std::lock_guard lock(mutex_);
  infrared_power_ = power;
}

Pose World::pose() const {
  const std::lock_guard lock(mutex_);
  return pose_;
}

double World::time() const {
  const std::lock_guard lock(mutex_);
  return time_;
}

bool World::stalled() const {
  const std::lock_guard lock(mutex_);
  return stalled_;
}

Journey World::journey(std::size_t path_from) const {
  const std::lock_guard lock(mutex_);
  const std::size_t from = std::min(path_from, path_.size());
  Journey journey{
      std::vector<PathPoint>(path_.begin() + static_cast<std::ptrdiff_t>(from), path_.end()),
      path_.size(),
      marks_,
      pose_,
      stalled_,
      infrared_power_,
      drive_};
  if (path_.back().time < time_) {
    journey.path.push_back({time_, pose_});
  }
  return journey;
}

double World::distance_to_solid(Vec origin, Vec way, double limit) const {
  double nearest = limit;
  for (const Block &block : solids_) {
    if (const auto hit = cast(block.rect, origin, way)) {
      nearest = std::min(nearest, hit->distance);
    }
  }
  return nearest;
}

double World::cone_distance(const Pose &pose, Vec position, double direction, double half_angle,
                            double range) const {
  const Vec origin = pose.to_arena(position);
  double nearest = range;
  for (int i = 0; i < kRaysPerCone; ++i) {
    const double spread = half_angle * (2.0 * i / (kRaysPerCone - 1) - 1);
    nearest =
        std::min(nearest, distance_to_solid(origin, direction_of(pose, direction + spread), range));
  }
  return nearest;
}

double World::jitter(double spread) {
  if (!random_) {
    return 0;
  }
  return std::normal_distribution<double>(0, spread)(*random_);
}

std::array<std::uint16_t, 3> World::light() {
  const std::lock_guard lock(mutex_);
  std::array<std::uint16_t, 3> readings{};
  for (std::size_t i = 0; i < kLightSensors.size(); ++i) {
    const SensorPlace &sensor = kLightSensors[i];
    const Vec at = pose_.to_arena(sensor.position);
    const Vec looking = direction_of(pose_, sensor.direction);
    double illumination = kAmbientLight;
    for (const Lamp &lamp : arena_.lamps) {
      const Vec towards = lamp.position - at;
      const double distance = length(towards);
      const double facing = distance > 0 ? dot(towards, looking) / distance : 1;
      illumination += lamp.strength * (1 + facing) / 2 / (distance * distance + kLampNearness);
    }
    const double reading = kLightScale / illumination * (1 + jitter(0.01));
    readings[i] = static_cast<std::uint16_t>(std::clamp(std::lround(reading), 0L, 65535L));
  }
  return readings;
}

std::array<bool, 2> World::infrared() const {
  const std::lock_guard lock(mutex_);
  std::array<bool, 2> near{};
  for (std::size_t i = 0; i < kInfraredSensors.size(); ++i) {
    const SensorPlace &sensor = kInfraredSensors[i];
    near[i] = cone_distance(pose_, sensor.position, sensor.direction, sensor.half_angle,
                            sensor.range) < sensor.range;
  }
  return near;
}

std::array<bool, 2> World::line() const {
  const std::lock_guard lock(mutex_);
  std::array<bool, 2> dark{};
  for (std::size_t i = 0; i < kLineSensors.size(); ++i) {
    dark[i] = luma(floor_colour(arena_, pose_.to_arena(kLineSensors[i]))) < kDarkLuma;
  }
  return dark;
}

std::uint16_t World::obstacle(int side) {
  const std::lock_guard lock(mutex_);
  const SensorPlace &sensor = kObstacleSensors.at(static_cast<std::size_t>(side));
  const double range = sensor.range * infrared_power_ / 255.0;
  if (range <= 0) {
    return 0;
  }
  const double distance =
      cone_distance(pose_, sensor.position, sensor.direction, sensor.half_angle, range);
  if (distance >= range) {
    return 0;
  }
  const double reading = kObstacleClosest * (1 - distance / range) + jitter(20);
  return static_cast<std::uint16_t>(std::clamp(std::lround(reading), 1L, 65535L));
}

std::uint16_t World::battery() {
  const std::lock_guard lock(mutex_);
  const double drained = kFreshBattery - motor_use_ * kBatteryDrain;
  return static_cast<std::uint16_t>(std::max(0L, std::lround(drained)));
}

Pose World::take_picture() {
  const std::lock_guard lock(mutex_);
  marks_.push_back({time_, pose_, MarkKind::Picture});
  return pose_;
}

}  // namespace sim::world

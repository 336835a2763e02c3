/*
 * Turns a running world into JSON text for viewers: one arena message built at construction, then
 * a frame for each sample. sample brings the stored journeys up to date, extends each robot's
 * trail text, judges the goals when that is due and stores the part of the frame that is the same
 * for everyone. frame_for completes that part for one viewer with the trail pieces and goal states
 * its cursor has not had yet, so sample has to run before it. Robots appear in the same order in
 * the arena message, the frames and the trails, which lets them be matched by position.
 */
#include "observers/web/frame_hub.h"

#include <cmath>

#include "grading/goal_state.h"
#include "observers/top_view.h"
#include "observers/view_legend.h"
#include "wire/text.h"
#include "world/body.h"

namespace sim::web {
namespace {

using nlohmann::json;

// Counted in calls of sample: after a judging at sequence 10 the next comes at 15 at the earliest.
constexpr std::uint64_t kFramesBetweenJudgings = 5;

// Millimetres and tenths of a milliradian are finer than any screen shows.
double rounded(double value, double step) { return std::round(value / step) * step; }

json colour_json(world::Colour colour) { return {colour.red, colour.green, colour.blue}; }

json point_json(world::Vec point) { return {rounded(point.x, 1e-4), rounded(point.y, 1e-4)}; }

json pose_json(const world::Pose &pose) {
  return {rounded(pose.x, 1e-4), rounded(pose.y, 1e-4), rounded(pose.heading, 1e-4)};
}

// Names come from programs and may hold any bytes: those that are not UTF-8 are replaced.
std::string text_of(const json &value) {
  // The -1 keeps the text on one line. Without the replace handler, dump throws on bytes that are
  // not UTF-8.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

json block_json(const world::Block &block) {
  json corners = json::array();
  for (const world::Vec &corner : block.rect.corners()) {
    corners.push_back(point_json(corner));
  }
  return {
      {"kind", block.kind}, {"corners", std::move(corners)}, {"colour", colour_json(block.colour)}};
}

json line_json(const world::FloorLine &line) {
  json points = json::array();
  for (const world::Vec &point : line.line.points) {
    points.push_back(point_json(point));
  }
  return {{"points", std::move(points)},
          {"width", line.line.width},
          {"closed", line.line.closed},
          {"colour", colour_json(line.colour)}};
}

json region_json(const world::Region &region) {
  json shape = {{"at", point_json(region.centre)}};
  // A positive radius makes the region a circle, anything else a rectangle. The reader tells them
  // apart by which keys are present.
  if (region.radius > 0) {
    shape["radius"] = region.radius;
  } else {
    shape["width"] = region.width;
    shape["depth"] = region.depth;
  }
  return shape;
}

// Each goal's areas to draw (its regions, in order, or the point to picture) and its points
// for every robot it is for, as the standings give them.
json goals_json(const std::vector<grading::GoalStanding> &standings) {
  json goals = json::array();
  for (const grading::GoalStanding &standing : standings) {
    const world::Goal &goal = *standing.goal;
    json regions = json::array();
    for (const world::Region &region : goal.regions) {
      regions.push_back(region_json(region));
    }
    // Only a picture goal has a target; for the other kinds the key is still there, holding null.
    goals.push_back({{"name", goal.name},
                     {"kind", world::kind_name(goal.kind)},
                     {"points", standing.points},
                     {"regions", std::move(regions)},
                     {"target", goal.kind == world::GoalKind::Picture ? point_json(goal.target)
                                                                      : json(nullptr)}});
  }
  return goals;
}

// Where the camera is on the robot and what it takes in: a picture mark shows its view.
json camera_json() {
  return {{"at", point_json(world::kCameraPosition)},
          {"direction", world::kBoardDirection},
          {"field", world::kCameraFieldOfView},
          {"reach", world::kPictureDistance}};
}

std::string arena_text(const world::World &world, const std::vector<RobotFeed> &robots) {
  const world::Arena &arena = world.arena();
  json message = {{"type", "arena"},
                  {"width", arena.width},
                  {"depth", arena.depth},
                  {"floor", colour_json(arena.floor)},
                  {"body_radius", world::kBodyRadius}};
  // The reference points into message, so filling blocks fills the message itself.
  json &blocks = message["blocks"] = json::array();
  for (const world::Block &block : world.solids()) {
    blocks.push_back(block_json(block));
  }
  json &lamps = message["lamps"] = json::array();
  for (const world::Lamp &lamp : arena.lamps) {
    lamps.push_back({{"at", point_json(lamp.position)}, {"strength", lamp.strength}});
  }
  json &lines = message["lines"] = json::array();
  for (const world::FloorLine &line : arena.lines) {
    lines.push_back(line_json(line));
  }
  // The journeys are fetched from the world here because the hub's own copies are not filled until
  // the first sample. Only the fixed facts of each goal are taken from these standings; states and
  // earned points travel with the frames.
  message["goals"] = goals_json(grading::goal_standings(world, journeys(world), false));
  message["goal_colours"] = {{"met", colour_json(kGoalMet)},
                             {"pending", colour_json(kGoalPending)},
                             {"missed", colour_json(kGoalMissed)}};
  message["camera"] = camera_json();
  json &looks = message["robots"] = json::array();
  for (const RobotFeed &robot : robots) {
    // The start is the first point of the path, so each robot needs at least one recorded point by
    // now. An index outside arena.robots throws.
    looks.push_back({{"colour", colour_json(arena.robots.at(robot.index).colour)},
                     {"start", pose_json(world.journey(robot.index).path.front().pose)}});
  }
  return text_of(message);
}

// [kind, x, y, direction, half angle, range]: a cone from a sensor at (x, y) in the arena,
// its direction an arena angle. Light sensors have no range of their own: a short stroke
// shows where they look.
json cones_json(const world::Journey &journey) {
  json cones = json::array();
  const auto add = [&](const char *kind, const world::SensorPlace &sensor, double range) {
    // Sensor places are relative to the body, so the pose carries both position and direction over
    // into the arena. The summed angle is not wrapped to one turn.
    const world::Vec origin = journey.pose.to_arena(sensor.position);
    cones.push_back({kind, rounded(origin.x, 1e-4), rounded(origin.y, 1e-4),
                     rounded(journey.pose.heading + sensor.direction, 1e-4), sensor.half_angle,
                     rounded(range, 1e-4)});
  };
  for (const world::SensorPlace &sensor : world::kObstacleSensors) {
    // The reach shrinks in proportion to the infrared power: at 255 it is the sensor's full range,
    // at 51 a fifth of it.
    add("obstacle", sensor, sensor.range * journey.infrared_power / 255.0);
  }
  for (const world::SensorPlace &sensor : world::kInfraredSensors) {
    add("infrared", sensor, sensor.range);
  }
  for (const world::SensorPlace &sensor : world::kLightSensors) {
    add("light", sensor, 0.05);
  }
  return cones;
}

// Gives a ready piece of JSON such as [1.2346,0.5000,3.25], which is written once and then reused
// for every viewer.
std::string path_point(const world::PathPoint &point) {
  return format("[%.4f,%.4f,%.2f]", point.pose.x, point.pose.y, point.time);
}

std::string mark_text(const world::Mark &mark) {
  return format(R"([%s,%.4f,%.4f,%.4f,%.2f])",
                mark.kind == world::MarkKind::Picture ? "\"picture\"" : "\"stall\"", mark.pose.x,
                mark.pose.y, mark.pose.heading, mark.time);
}

}  // namespace

FrameHub::FrameHub(world::World &world, const std::vector<RobotFeed> &robots, WorldNow now)
    : world_(world), now_(std::move(now)) {
  arena_message_ = arena_text(world, robots);
  for (const RobotFeed &feed : robots) {
    robots_.push_back({feed, {}, {}});
  }
  // Sized for every robot in the world and indexed by robot index, while robots_ follows the order
  // of the feeds.
  journeys_.resize(world.robot_count());
}

void FrameHub::judge_goals(double now, std::uint64_t changes) {
  const std::vector<world::Goal> &goals = world_.arena().goals;
  // Nothing to do without goals, or when the world is unchanged since the last judging and no
  // deadline has passed in between. Time alone can change a goal's state, hence the second test.
  if (goals.empty() ||
      (judged_changes_ == changes && !grading::deadline_passed(goals, judged_time_, now))) {
    return;
  }
  // Judging reads every robot's whole path: while the robots move, a few times a second is
  // soon enough for a person watching.
  if (judged_changes_ && sequence_ < judged_sequence_ + kFramesBetweenJudgings) {
    return;
  }
  judged_changes_ = changes;
  judged_time_ = now;
  judged_sequence_ = sequence_;
  json standings = json::array();
  for (const grading::GoalStanding &standing : grading::goal_standings(world_, journeys_, false)) {
    standings.push_back({grading::state_name(standing.state), rounded(standing.earned, 1e-4)});
  }
  std::string text = standings.dump();
  // The version rises only when a state or the rounded points differ, so a judging with the same
  // result sends viewers nothing new.
  if (text != goals_text_) {
    goals_text_ = std::move(text);
    ++goals_version_;
  }
}

void FrameHub::sample() {
  const double now = now_();
  const std::uint64_t changes = world_.changes();  // before the journeys, so none is missed
  for (world::RobotIndex robot = 0; robot < journeys_.size(); ++robot) {
    // Asks only for what came after the last recorded point. Robots without a feed are brought up
    // to date as well, since the goals are judged on all journeys.
    catch_up(journeys_[robot], world_.journey(robot, journeys_[robot].recorded));
  }
  std::string robots_text;
  for (Tracked &robot : robots_) {
    if (!robots_text.empty()) {
      robots_text += ',';
    }
    robots_text += robot_frame(robot);
  }
  // Has to follow the loop above, because it judges the stored journeys, and comes before the
  // sequence number moves on.
  judge_goals(now, changes);
  ++sequence_;
  // The object is left open on purpose: frame_for adds the trails, perhaps the goals, and the
  // closing brace.
  frame_head_ = format(R"({"type":"frame","seq":%llu,"time":%.2f,"robots":[)",
                       static_cast<unsigned long long>(sequence_), now) +
                robots_text + "]";
}

std::string FrameHub::robot_frame(Tracked &robot) {
  const world::RobotIndex index = robot.feed.index;
  const world::Journey &journey = journeys_.at(index);
  // Only new points are turned into text: with 3 already stored and 5 in the journey, points 3 and
  // 4 are added. This relies on a journey's path and marks only growing at the end.
  for (std::size_t i = robot.path.size(); i < journey.path.size(); ++i) {
    robot.path.append(path_point(journey.path[i]));
  }
  for (std::size_t i = robot.marks.size(); i < journey.marks.size(); ++i) {
    robot.marks.append(mark_text(journey.marks[i]));
  }
  // Read from the world at this moment, unlike journey.readings, which holds what the client was
  // last given.
  const std::array<bool, 2> infrared = world_.infrared(index);
  const std::array<bool, 2> line = world_.line(index);
  // The JSON library reads a brace list as an object when every element is a pair that starts with
  // a string, otherwise as an array; the two sensor values therefore become arrays.
  const json frame = {
      {"pose", pose_json(journey.pose)},
      {"stalled", journey.stalled},
      {"under", {{"infrared", {infrared[0], infrared[1]}}, {"line", {line[0], line[1]}}}},
      {"cones", cones_json(journey)},
      {"notes", robot.feed.notes.snapshot()},
  };
  return text_of(frame);
}

std::string FrameHub::frame_for(ViewerCursor &cursor) const {
  // A new cursor gets zeros here and so receives the whole trail from its first point.
  cursor.path.resize(robots_.size(), 0);
  cursor.marks.resize(robots_.size(), 0);
  std::string message = frame_head_ + R"(,"trails":[)";
  for (std::size_t i = 0; i < robots_.size(); ++i) {
    const Tracked &robot = robots_[i];
    // path_from says where the piece belongs in the viewer's trail. A cursor at 3 with 5 points
    // stored gives path_from 3 and two points; with nothing new the array is empty.
    message += format(R"(%s{"path_from":%zu,"path":[)", i == 0 ? "" : ",", cursor.path[i]);
    message += robot.path.from(cursor.path[i]);
    message += format(R"(],"marks_from":%zu,"marks":[)", cursor.marks[i]);
    message += robot.marks.from(cursor.marks[i]);
    message += "]}";
    // The cursor moves on as soon as the text is built, so each message made here has to reach
    // that viewer, or its trail will have a gap.
    cursor.path[i] = robot.path.size();
    cursor.marks[i] = robot.marks.size();
  }
  message += ']';
  // The text holds the state of every goal, not just the changes, so a viewer that skipped some
  // versions is up to date after one message.
  if (cursor.goals != goals_version_) {
    message += R"(,"goals":)" + goals_text_;
    cursor.goals = goals_version_;
  }
  return message + '}';
}

}  // namespace sim::web

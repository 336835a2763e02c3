/*
 * Turns the JSON list of goals into Goal values, checking each against the arena and the goals
 * read before it. read_goals walks the list in order and hands GoalReader::goal the results so
 * far, so that "after" can only name an earlier goal. Within a goal the kind is settled first,
 * because the checks of "within" and "late_points" depend on it. The first problem found ends the
 * reading with a WorldError that carries the origin and the JSON path of the offending value.
 */
#include "world/goal_file.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "world/near_miss.h"
#include "world/world_file.h"

namespace sim::world {
namespace {

using nlohmann::json;

// goal() accepts these kinds' names as keys and kind() searches for them, so a kind left out here
// would be reported as an unknown key.
constexpr std::array<GoalKind, 7> kKinds{GoalKind::Reach,  GoalKind::Visit,      GoalKind::Stay,
                                         GoalKind::EndIn,  GoalKind::NeverStall, GoalKind::OnLine,
                                         GoalKind::Picture};

// The kinds that may have a deadline; goal() refuses "within" for the others.
bool has_time(GoalKind kind) {
  return kind == GoalKind::Reach || kind == GoalKind::Visit || kind == GoalKind::Picture;
}

std::string member(const std::string &path, const std::string &key) { return path + "/" + key; }

// Keeps nothing from one goal to the next: what a goal needs of the others is passed in as
// earlier.
class GoalReader {
 public:
  GoalReader(const Arena &arena, std::string origin) : arena_(arena), origin_(std::move(origin)) {}

  // Being noreturn, it lets callers carry on after a failed check as if the value were good, with
  // no return of their own.
  [[noreturn]] void fail(const std::string &path, const std::string &problem) const {
    throw WorldError(origin_ + ": " + path + ": " + problem);
  }

  // Refuses keys outside known, so that a misspelt optional field is reported instead of being
  // ignored. It also establishes that value is an object, which the readers of single fields rely
  // on.
  void only_keys(const json &value, const std::string &path,
                 const std::vector<std::string> &known) const {
    if (!value.is_object()) {
      fail(path, "must be an object");
    }
    for (const auto &[key, item] : value.items()) {
      if (std::find(known.begin(), known.end(), key) == known.end()) {
        std::string problem = "unknown key \"" + key + "\"";
        problem += did_you_mean(key, known);
        fail(member(path, key), problem);
      }
    }
  }

  // Whole numbers are accepted too and converted. The test for the key has to come first, as
  // operator[] on a const json must not be given a key that is absent.
  double number(const json &object, const std::string &path, const char *key) const {
    if (!object.contains(key)) {
      fail(path, std::string("missing field \"") + key + "\"");
    }
    if (!object[key].is_number()) {
      fail(path + "/" + key, "must be a number");
    }
    return object[key].get<double>();
  }

  double at_least_zero(const json &object, const std::string &path, const char *key) const {
    const double value = number(object, path, key);
    // Negated rather than written as value < 0, so that NaN would fail as well.
    if (!(value >= 0)) {
      fail(path + "/" + key, "must be 0 or more");
    }
    return value;
  }

  double positive(const json &object, const std::string &path, const char *key) const {
    const double value = number(object, path, key);
    if (!(value > 0)) {
      fail(path + "/" + key, "must be greater than 0");
    }
    return value;
  }

  Vec point(const json &value, const std::string &path) const {
    only_keys(value, path, {"x", "y"});
    return {number(value, path, "x"), number(value, path, "y")};
  }

  Region region(const json &value, const std::string &path) const {
    only_keys(value, path, {"x", "y", "radius", "width", "depth"});
    Region region;
    region.centre = {number(value, path, "x"), number(value, path, "y")};
    const bool circle = value.contains("radius");
    // Fails when both shapes are given and when neither is: "radius" with "width" makes both sides
    // true, "x" and "y" alone make both false. A "width" without a "depth" passes here and is
    // caught as a missing field below.
    if (circle == (value.contains("width") || value.contains("depth"))) {
      fail(path, R"(give either "radius" (a circle) or "width" and "depth" (a rectangle))");
    }
    if (circle) {
      region.radius = positive(value, path, "radius");
    } else {
      region.width = positive(value, path, "width");
      region.depth = positive(value, path, "depth");
    }
    // Only the centre is held to the arena, walls included; the region itself may reach beyond
    // them.
    if (region.centre.x < 0 || region.centre.y < 0 || region.centre.x > arena_.width ||
        region.centre.y > arena_.depth) {
      fail(path, "the region's centre lies outside the arena's walls");
    }
    return region;
  }

  // earlier: the goals before this one in the list.
  Goal goal(const json &value, const std::string &path, const std::vector<Goal> &earlier) const {
    // A goal's kind is itself a key, whose value holds the details, so the kinds' names join the
    // fixed keys.
    std::vector<std::string> known{"name", "robot", "within", "points", "late_points", "after"};
    for (const GoalKind kind : kKinds) {
      known.emplace_back(kind_name(kind));
    }
    only_keys(value, path, known);
    Goal goal;
    goal.where = path;
    if (!value.contains("name") || !value["name"].is_string() ||
        value["name"].get<std::string>().empty()) {
      // An empty name gets the same message as one that is not a text.
      fail(path, value.contains("name") ? "\"name\" must be a text" : "missing field \"name\"");
    }
    goal.name = value["name"].get<std::string>();
    goal.kind = kind(value, path);
    read_kind(goal, value, path);
    if (value.contains("within")) {
      if (!has_time(goal.kind)) {
        fail(path + "/within", std::string("a goal of the kind \"") + kind_name(goal.kind) +
                                   R"(" is judged over the whole run and takes no "within")");
      }
      goal.within = positive(value, path, "within");
    }
    if (value.contains("robot")) {
      goal.robot = robot(value["robot"], path + "/robot");
    }
    // Without "points" the goal keeps the default of 1.
    if (value.contains("points")) {
      goal.points = at_least_zero(value, path, "points");
    }
    read_late_points(goal, value, path);
    // The check compares robots, so goal.robot must be set by now.
    if (value.contains("after")) {
      goal.after = after(goal, value["after"], path + "/after", earlier);
    }
    return goal;
  }

 private:
  void read_late_points(Goal &goal, const json &value, const std::string &path) const {
    if (!value.contains("late_points")) {
      return;
    }
    // A picture can have a deadline but no late points. Without "within" nothing could count as
    // late.
    if ((goal.kind != GoalKind::Reach && goal.kind != GoalKind::Visit) || !goal.within) {
      fail(path + "/late_points",
           R"("late_points" is for a goal of the kind "reach" or "visit" with "within")");
    }
    goal.late_points = at_least_zero(value, path, "late_points");
    // Arriving late may earn as much as arriving in time but not more: with 2 points, 2 passes and
    // 2.5 fails.
    if (*goal.late_points > goal.points) {
      // A stream writes 2 as "2", where std::to_string would give "2.000000".
      std::ostringstream points;
      points << goal.points;
      fail(path + "/late_points", "must be at most the goal's points (" + points.str() + ")");
    }
  }

  // The goal named must come earlier and be judged for every robot this one is.
  std::string after(const Goal &goal, const json &value, const std::string &path,
                    const std::vector<Goal> &earlier) const {
    if (!value.is_string()) {
      fail(path, "must be a text");
    }
    const std::string name = value.get<std::string>();
    std::vector<std::string> names;
    names.reserve(earlier.size());
    for (const Goal &before : earlier) {
      names.push_back(before.name);
    }
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      fail(path,
           "there is no goal called \"" + name + "\" before this one" + did_you_mean(name, names));
    }
    // Nothing here refuses two goals of the same name, so it is enough that one of them is for
    // every robot or for this one.
    const auto for_robot = [&](const std::string &robot) {
      return std::any_of(earlier.begin(), earlier.end(), [&](const Goal &before) {
        return before.name == name && (!before.robot || *before.robot == robot);
      });
    };
    // With robots a and b, a goal for every robot cannot come after one for a alone: the loop
    // fails at b.
    for (const RobotStart &robot : arena_.robots) {
      const bool judged = !goal.robot || *goal.robot == robot.name;
      if (judged && !for_robot(robot.name)) {
        fail(path, "the goal \"" + name + "\" is not judged for the robot" +
                       (robot.name.empty() ? std::string() : " \"" + robot.name + "\""));
      }
    }
    return name;
  }

  GoalKind kind(const json &value, const std::string &path) const {
    std::vector<GoalKind> given;
    for (const GoalKind kind : kKinds) {
      if (value.contains(kind_name(kind))) {
        given.push_back(kind);
      }
    }
    // Exactly one kind must be present; its position among the keys does not matter.
    if (given.size() != 1) {
      fail(path, std::string(given.empty() ? "missing the goal's kind" : "more than one kind") +
                     ": give one of \"reach\", \"visit\", \"stay\", \"end_in\", "
                     "\"never_stall\", \"on_line\" or \"picture\"");
    }
    return given.front();
  }

  // Fills in the fields that belong to goal.kind, which must be set already: kind() has found its
  // key in value, so the lookup of body is valid.
  void read_kind(Goal &goal, const json &value, const std::string &path) const {
    const std::string at = path + "/" + kind_name(goal.kind);
    const json &body = value[kind_name(goal.kind)];
    switch (goal.kind) {
      case GoalKind::Reach:
      case GoalKind::Stay:
      case GoalKind::EndIn:
        goal.regions.push_back(region(body, at));
        break;
      case GoalKind::Visit:
        if (!body.is_array() || body.empty()) {
          fail(at, "must be a list of at least one region");
        }
        // The regions keep the order of the list, which is the order in which they must be
        // visited.
        for (std::size_t i = 0; i < body.size(); ++i) {
          goal.regions.push_back(region(body[i], at + "/" + std::to_string(i)));
        }
        break;
      case GoalKind::NeverStall:
        // true stands for the default distance and a number sets its own; false, 0 and negative
        // numbers are refused.
        if (body.is_boolean() && body.get<bool>()) {
          goal.moved = kNeverStallMoved;
        } else if (body.is_number() && body.get<double>() > 0) {
          goal.moved = body.get<double>();
        } else {
          fail(at, "must be true, or the metres to drive before it counts (more than 0)");
        }
        break;
      case GoalKind::OnLine:
        // Takes value rather than body, because positive looks the key up itself.
        goal.percent = positive(value, path, "on_line");
        if (goal.percent > 100) {
          fail(at, "must be a percentage from 0 to 100");
        }
        break;
      case GoalKind::Picture:
        goal.target = point(body, at);
        break;
    }
  }

  std::string robot(const json &value, const std::string &path) const {
    if (!value.is_string()) {
      fail(path, "must be a text");
    }
    std::string name = value.get<std::string>();
    // True when the arena's only robot has no name. No name is accepted then, not even the empty
    // one, which the search below would otherwise find.
    const bool named = arena_.robots.size() == 1 && arena_.robots.front().name.empty();
    std::vector<std::string> names;
    names.reserve(arena_.robots.size());
    for (const RobotStart &robot : arena_.robots) {
      names.push_back(robot.name);
    }
    if (named || std::find(names.begin(), names.end(), name) == names.end()) {
      fail(path,
           "there is no robot called \"" + name + R"(" in "robots")" + did_you_mean(name, names));
    }
    return name;
  }

  // Held by reference, so the arena must outlive the reader.
  const Arena &arena_;
  std::string origin_;
};

}  // namespace

std::vector<Goal> read_goals(const json &goals, const Arena &arena, const std::string &origin) {
  const GoalReader reader(arena, origin);
  if (!goals.is_array()) {
    reader.fail("/goals", "must be a list");
  }
  std::vector<Goal> result;
  result.reserve(goals.size());
  for (std::size_t i = 0; i < goals.size(); ++i) {
    // goal() has returned before push_back changes result, so it sees just the goals before this
    // one. Paths count from 0: the first goal is /goals/0.
    result.push_back(reader.goal(goals[i], "/goals/" + std::to_string(i), result));
  }
  return result;
}

}  // namespace sim::world

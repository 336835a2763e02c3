#include "world_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "body.h"
#include "goal_file.h"
#include "near_miss.h"

namespace sim::world {
namespace {

using nlohmann::json;

constexpr Colour kDefaultWallColour{170, 165, 155};
constexpr Colour kDefaultBoxColour{150, 110, 70};
constexpr Colour kDefaultLineColour{30, 30, 30};
constexpr Colour kDefaultFloor{225, 222, 210};
constexpr double kDefaultBoxHeight = 0.2;

double radians(double degrees) { return degrees * kPi / 180; }

// The path of key inside the object at path, for messages.
std::string member_path(const std::string &path, const std::string &key) {
  return path + "/" + key;
}

// Reads one JSON value, knowing its path for messages.
class Reader {
 public:
  explicit Reader(std::string origin) : origin_(std::move(origin)) {}

  const std::string &origin() const { return origin_; }

  [[noreturn]] void fail(const std::string &path, const std::string &problem) const {
    throw WorldError(origin_ + ": " + (path.empty() ? "/" : path) + ": " + problem);
  }

  // An object with only these keys, all of required present.
  void check_object(const json &value, const std::string &path,
                    std::initializer_list<const char *> required,
                    std::initializer_list<const char *> optional) const {
    if (!value.is_object()) {
      fail(path, "must be an object");
    }
    std::set<std::string> known(required.begin(), required.end());
    known.insert(optional.begin(), optional.end());
    for (const auto &[key, item] : value.items()) {
      if (known.count(key) == 0) {
        fail(member_path(path, key),
             "unknown key \"" + key + "\"" + did_you_mean(key, {known.begin(), known.end()}));
      }
    }
    for (const char *key : required) {
      if (!value.contains(key)) {
        fail(path, std::string("missing field \"") + key + "\"");
      }
    }
  }

  double number(const json &value, const std::string &path) const {
    if (!value.is_number()) {
      fail(path, "must be a number");
    }
    return value.get<double>();
  }

  double number(const json &object, const std::string &path, const char *key,
                double fallback) const {
    return object.contains(key) ? number(object[key], member_path(path, key)) : fallback;
  }

  double positive(const json &object, const std::string &path, const char *key) const {
    const double value = number(object.at(key), member_path(path, key));
    if (!(value > 0)) {
      fail(member_path(path, key), "must be greater than 0");
    }
    return value;
  }

  double positive(const json &object, const std::string &path, const char *key,
                  double fallback) const {
    return object.contains(key) ? positive(object, path, key) : fallback;
  }

  Colour colour(const json &object, const std::string &path, Colour fallback) const {
    if (!object.contains("colour")) {
      return fallback;
    }
    const json &value = object["colour"];
    const std::string at = path + "/colour";
    if (!value.is_array() || value.size() != 3) {
      fail(at, "must be [red, green, blue]");
    }
    int parts[3];
    for (int i = 0; i < 3; ++i) {
      if (!value[i].is_number_integer() || value[i].get<long>() < 0 || value[i].get<long>() > 255) {
        fail(at + "/" + std::to_string(i), "must be a whole number from 0 to 255");
      }
      parts[i] = value[i].get<int>();
    }
    return {parts[0], parts[1], parts[2]};
  }

  Vec point(const json &value, const std::string &path) const {
    if (!value.is_array() || value.size() != 2) {
      fail(path, "must be a point [x, y]");
    }
    return {number(value[0], path + "/0"), number(value[1], path + "/1")};
  }

  bool flag(const json &object, const std::string &path, const char *key) const {
    if (!object.contains(key)) {
      return false;
    }
    if (!object[key].is_boolean()) {
      fail(member_path(path, key), "must be true or false");
    }
    return object[key].get<bool>();
  }

  const json &list(const json &document, const char *key) const {
    static const json kEmpty = json::array();
    if (!document.contains(key)) {
      return kEmpty;
    }
    if (!document[key].is_array()) {
      fail(std::string("/") + key, "must be a list");
    }
    return document[key];
  }

 private:
  std::string origin_;
};

std::string item_path(const char *list, std::size_t index) {
  return std::string("/") + list + "/" + std::to_string(index);
}

Block read_block(const Reader &reader, const json &value, const std::string &path,
                 const char *kind) {
  reader.check_object(value, path, {"x", "y", "width", "depth"}, {"angle", "colour", "height"});
  const bool wall = std::string(kind) == "wall";
  Block block;
  block.kind = kind;
  block.where = path;
  block.rect.centre = {reader.number(value["x"], path + "/x"),
                       reader.number(value["y"], path + "/y")};
  block.rect.width = reader.positive(value, path, "width");
  block.rect.depth = reader.positive(value, path, "depth");
  block.rect.angle = radians(reader.number(value, path, "angle", 0));
  block.colour = reader.colour(value, path, wall ? kDefaultWallColour : kDefaultBoxColour);
  block.height = reader.positive(value, path, "height", wall ? kWallHeight : kDefaultBoxHeight);
  return block;
}

Lamp read_lamp(const Reader &reader, const json &value, const std::string &path) {
  reader.check_object(value, path, {"x", "y"}, {"strength", "solid"});
  Lamp lamp;
  lamp.position = {reader.number(value["x"], path + "/x"), reader.number(value["y"], path + "/y")};
  lamp.strength = reader.number(value, path, "strength", 10);
  if (lamp.strength < 0) {
    reader.fail(path + "/strength", "must not be negative");
  }
  lamp.solid = !value.contains("solid") || reader.flag(value, path, "solid");
  return lamp;
}

FloorLine read_line(const Reader &reader, const json &value, const std::string &path) {
  reader.check_object(value, path, {"points", "width"}, {"closed", "colour"});
  FloorLine line;
  const json &points = value["points"];
  if (!points.is_array() || points.size() < 2) {
    reader.fail(path + "/points", "must be a list of at least two points [x, y]");
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    line.line.points.push_back(reader.point(points[i], path + "/points/" + std::to_string(i)));
  }
  line.line.width = reader.positive(value, path, "width");
  line.line.closed = reader.flag(value, path, "closed");
  line.colour = reader.colour(value, path, kDefaultLineColour);
  return line;
}

void check_inside(const Reader &reader, const Arena &arena, Vec point, const std::string &path,
                  const char *what) {
  if (point.x < 0 || point.y < 0 || point.x > arena.width || point.y > arena.depth) {
    reader.fail(path, std::string(what) + " lies outside the arena's walls");
  }
}

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// A robot's name also stands in braces in a program's arguments, where {name} has a meaning of
// its own.
void check_robot_name(const Reader &reader, const std::string &name, const std::string &path,
                      const Arena &arena) {
  if (name.empty() || name.size() > 16 ||
      !std::all_of(name.begin(), name.end(), is_name_character)) {
    reader.fail(path, "must be 1 to 16 letters, digits, - or _");
  }
  if (name == "name") {
    reader.fail(path, "\"name\" cannot be a robot's name");
  }
  for (const RobotStart &other : arena.robots) {
    if (other.name == name) {
      reader.fail(path, "the name \"" + name + "\" is taken by " + other.where);
    }
  }
}

void check_start(const Reader &reader, const RobotStart &robot, const Arena &arena) {
  const Vec at = robot.pose.position();
  if (at.x < kBodyRadius || at.y < kBodyRadius || at.x > arena.width - kBodyRadius ||
      at.y > arena.depth - kBodyRadius) {
    reader.fail(robot.where,
                "the robot starts outside the walls (its body is a disc of radius 0.09 m)");
  }
  for (const Block &block : arena.blocks) {
    if (block.rect.distance_to(at) < kBodyRadius) {
      reader.fail(robot.where, "the robot starts inside the " + block.kind + " " + block.where);
    }
  }
  for (const RobotStart &other : arena.robots) {
    if (length(other.pose.position() - at) < 2 * kBodyRadius) {
      reader.fail(robot.where, "the robot starts inside the robot " + other.where);
    }
  }
}

RobotStart read_robot(const Reader &reader, const json &value, const std::string &path,
                      const Arena &arena, bool named) {
  if (named) {
    reader.check_object(value, path, {"name", "x", "y", "heading"}, {"fixed", "colour"});
  } else {
    reader.check_object(value, path, {"x", "y", "heading"}, {"fixed", "colour"});
  }
  RobotStart robot;
  robot.where = path;
  if (named) {
    if (!value["name"].is_string()) {
      reader.fail(path + "/name", "must be a text");
    }
    robot.name = value["name"].get<std::string>();
    check_robot_name(reader, robot.name, path + "/name", arena);
  }
  robot.pose.x = reader.number(value["x"], path + "/x");
  robot.pose.y = reader.number(value["y"], path + "/y");
  robot.pose.heading = wrapped(radians(reader.number(value["heading"], path + "/heading")));
  robot.fixed = reader.flag(value, path, "fixed");
  robot.colour = reader.colour(value, path, robot_colour(arena.robots.size()));
  check_start(reader, robot, arena);
  return robot;
}

void read_robots(const Reader &reader, const json &document, Arena &arena) {
  const bool one = document.contains("robot");
  const bool several = document.contains("robots");
  if (one == several) {
    reader.fail("",
                one ? R"(give either "robot" or "robots", not both)" : R"(missing field "robot")");
  }
  if (one) {
    arena.robots.push_back(read_robot(reader, document["robot"], "/robot", arena, false));
    return;
  }
  const json &robots = reader.list(document, "robots");
  if (robots.empty() || robots.size() > kMostRobots) {
    reader.fail("/robots", "must hold from 1 to 16 robots");
  }
  for (std::size_t i = 0; i < robots.size(); ++i) {
    arena.robots.push_back(read_robot(reader, robots[i], item_path("robots", i), arena, true));
  }
}

Arena read_document(const Reader &reader, const json &document) {
  reader.check_object(document, "", {"arena"},
                      {"robot", "robots", "floor", "walls", "boxes", "lamps", "lines", "goals",
                       "noise", "description"});
  Arena arena;
  reader.check_object(document["arena"], "/arena", {"width", "depth"}, {});
  arena.width = reader.positive(document["arena"], "/arena", "width");
  arena.depth = reader.positive(document["arena"], "/arena", "depth");
  arena.floor = kDefaultFloor;
  if (document.contains("floor")) {
    arena.floor = reader.colour(json{{"colour", document["floor"]}}, "", kDefaultFloor);
  }
  for (const char *kind : {"walls", "boxes"}) {
    const json &items = reader.list(document, kind);
    for (std::size_t i = 0; i < items.size(); ++i) {
      arena.blocks.push_back(read_block(reader, items[i], item_path(kind, i),
                                        std::string(kind) == "walls" ? "wall" : "box"));
    }
  }
  const json &lamps = reader.list(document, "lamps");
  for (std::size_t i = 0; i < lamps.size(); ++i) {
    arena.lamps.push_back(read_lamp(reader, lamps[i], item_path("lamps", i)));
    check_inside(reader, arena, arena.lamps.back().position, item_path("lamps", i), "the lamp");
  }
  const json &lines = reader.list(document, "lines");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    arena.lines.push_back(read_line(reader, lines[i], item_path("lines", i)));
  }
  read_robots(reader, document, arena);
  arena.noise = reader.flag(document, "", "noise");
  if (document.contains("description")) {
    if (!document["description"].is_string()) {
      reader.fail("/description", "must be a text");
    }
    arena.description = document["description"].get<std::string>();
  }
  if (document.contains("goals")) {
    arena.goals = read_goals(document["goals"], arena, reader.origin());
  }
  return arena;
}

// "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
// becomes "line 3, column 5: syntax error ...".
std::string parse_problem(const json::parse_error &error) {
  const std::string text = error.what();
  const std::string marker = "parse error at ";
  const std::size_t at = text.find(marker);
  return at == std::string::npos ? text : text.substr(at + marker.size());
}

}  // namespace

Arena parse_world(const std::string &text, const std::string &origin) {
  const Reader reader(origin);
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error &error) {
    throw WorldError(origin + ": " + parse_problem(error));
  }
  return read_document(reader, document);
}

Arena load_world_file(const std::string &path) {
  std::ifstream file(path);
  if (!file) {
    throw WorldError(path + ": cannot read the world file: " + std::strerror(errno));
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    throw WorldError(path + ": cannot read the world file");
  }
  return parse_world(text.str(), path);
}

}  // namespace sim::world

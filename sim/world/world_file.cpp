#include "world/world_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <initializer_list>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <nlohmann/json.hpp>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "world/body.h"
#include "world/goal_file.h"
#include "world/near_miss.h"

namespace sim::world {
namespace {

using nlohmann::json;

constexpr Colour kDefaultWallColour{170, 165, 155};
constexpr Colour kDefaultBoxColour{150, 110, 70};
constexpr Colour kDefaultLineColour{30, 30, 30};
constexpr Colour kDefaultFloor{225, 222, 210};
constexpr double kDefaultBoxHeight = 0.2;

// Far more than a world needs, and little enough that any world loads in a moment.
constexpr std::size_t kMostFileBytes = std::size_t{16} * 1024 * 1024;
constexpr int kDeepestNesting = 16;
constexpr double kLongestSide = 100;          // metres
constexpr std::size_t kMostObjects = 100000;  // walls, boxes, lamps and lines together
constexpr std::size_t kMostPoints = 100000;   // of all lines together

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
    return object.contains("colour") ? colour(object["colour"], path + "/colour") : fallback;
  }

  Colour colour(const json &value, const std::string &at) const {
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
    reader.fail("/robots", "must hold from 1 to " + std::to_string(kMostRobots) + " robots");
  }
  for (std::size_t i = 0; i < robots.size(); ++i) {
    arena.robots.push_back(read_robot(reader, robots[i], item_path("robots", i), arena, true));
  }
}

double side(const Reader &reader, const json &arena, const char *key) {
  const double length = reader.positive(arena, "/arena", key);
  if (length > kLongestSide) {
    reader.fail(member_path("/arena", key), "must be at most 100 (metres)");
  }
  return length;
}

std::size_t list_size(const json &document, const char *key) {
  return document.contains(key) && document[key].is_array() ? document[key].size() : 0;
}

// What the parse read of the walls or the boxes as it went: the list's items become blocks as
// soon as each is complete, and leave the tree, which would otherwise hold every one of them
// (most of a large world) until the whole file is read.
struct StreamedBlocks {
  std::size_t count = 0;
  std::vector<Block> blocks;
  std::exception_ptr problem;  // the first item's that could not be used
};

struct ParsedWorld {
  json document;  // without the walls' and the boxes' items
  StreamedBlocks walls, boxes;
};

void check_counts(const Reader &reader, const ParsedWorld &parsed) {
  const json &document = parsed.document;
  std::size_t objects = parsed.walls.count + parsed.boxes.count;
  for (const char *kind : {"lamps", "lines"}) {
    objects += list_size(document, kind);
  }
  if (objects > kMostObjects) {
    reader.fail("", "too many walls, boxes, lamps and lines (" + std::to_string(objects) +
                        "; at most " + std::to_string(kMostObjects) + ")");
  }
  std::size_t points = 0;
  if (list_size(document, "lines") > 0) {
    for (const json &line : document["lines"]) {
      if (line.is_object() && line.contains("points") && line["points"].is_array()) {
        points += line["points"].size();
      }
    }
  }
  if (points > kMostPoints) {
    reader.fail("/lines", "too many points (" + std::to_string(points) + "; at most " +
                              std::to_string(kMostPoints) + " in all lines together)");
  }
}

constexpr double kLongestMaxSeconds = 1e6;

// "noise": a level from 0 to kMostNoise, or true and false for 1 and 0.
double noise_level(const Reader &reader, const json &document) {
  if (!document.contains("noise")) {
    return 0;
  }
  const json &noise = document["noise"];
  if (noise.is_boolean()) {
    return noise.get<bool>() ? 1 : 0;
  }
  if (!noise.is_number()) {
    reader.fail("/noise",
                "must be a level from 0 to " + std::to_string(kMostNoise) + ", or true or false");
  }
  const double level = noise.get<double>();
  if (!(level >= 0 && level <= kMostNoise)) {
    reader.fail("/noise", "must be from 0 to " + std::to_string(kMostNoise));
  }
  return level;
}

Arena read_document(const Reader &reader, ParsedWorld &parsed) {
  const json &document = parsed.document;
  reader.check_object(document, "", {"arena"},
                      {"robot", "robots", "floor", "walls", "boxes", "lamps", "lines", "goals",
                       "noise", "description", "max_seconds"});
  Arena arena;
  reader.check_object(document["arena"], "/arena", {"width", "depth"}, {});
  arena.width = side(reader, document["arena"], "width");
  arena.depth = side(reader, document["arena"], "depth");
  check_counts(reader, parsed);
  arena.floor =
      document.contains("floor") ? reader.colour(document["floor"], "/floor") : kDefaultFloor;
  for (StreamedBlocks *streamed : {&parsed.walls, &parsed.boxes}) {
    reader.list(document, streamed == &parsed.walls ? "walls" : "boxes");
    if (streamed->problem) {
      std::rethrow_exception(streamed->problem);
    }
    arena.blocks.insert(arena.blocks.end(), std::make_move_iterator(streamed->blocks.begin()),
                        std::make_move_iterator(streamed->blocks.end()));
    streamed->blocks = {};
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
  arena.noise = noise_level(reader, document);
  if (document.contains("max_seconds")) {
    const double seconds = reader.positive(document, "", "max_seconds");
    if (seconds > kLongestMaxSeconds) {
      reader.fail("/max_seconds", "must be at most 1000000 (seconds)");
    }
    arena.max_seconds = seconds;
  }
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
std::string parse_problem(const std::exception &error) {
  const std::string text = error.what();
  const std::string marker = "parse error at ";
  const std::size_t at = text.find(marker);
  return at == std::string::npos ? text : text.substr(at + marker.size());
}

// "line L, column C" of the byte at offset, counted as the parser counts them.
std::string place_of(const std::string &text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

struct TooDeep {};

// Builds the tree as nlohmann's own parser does, in one pass that also refuses values nested
// too deep before they are built, but for the items of the walls and the boxes: each becomes a
// block when it is complete. A syntax error ends the pass with the parser's own message.
class WorldBuilder : public nlohmann::json_sax<json> {
 public:
  explicit WorldBuilder(const Reader &reader, ParsedWorld &parsed)
      : reader_(reader), parsed_(parsed) {}

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t &) override { return add(value); }
  bool string(string_t &value) override { return add(std::move(value)); }
  bool binary(binary_t &value) override { return add(json(std::move(value))); }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t &key) override {
    if (open_.size() == 1) {
      streaming_ = key == "walls" ? &parsed_.walls : key == "boxes" ? &parsed_.boxes : nullptr;
      if (streaming_ != nullptr) {
        *streaming_ = {};  // a key given twice: the last one holds, as in the tree
      }
      kind_ = key == "walls" ? "walls" : "boxes";
    }
    member_ = &(*open_.back())[key];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  [[noreturn]] bool parse_error(std::size_t, const std::string &,
                                const nlohmann::detail::exception &error) override {
    throw WorldError(reader_.origin() + ": " + parse_problem(error));
  }

 private:
  // The place for a new value: the document, the next item of a list or the member just keyed.
  json *place(json value) {
    if (open_.empty()) {
      parsed_.document = std::move(value);
      return &parsed_.document;
    }
    if (open_.back()->is_array()) {
      open_.back()->push_back(std::move(value));
      return &open_.back()->back();
    }
    *member_ = std::move(value);
    return member_;
  }
  bool add(json value) {
    place(std::move(value));
    item_done();
    return true;
  }
  bool open(json value) {
    if (static_cast<int>(open_.size()) >= kDeepestNesting) {
      throw TooDeep{};
    }
    open_.push_back(place(std::move(value)));
    return true;
  }
  bool close() {
    open_.pop_back();
    item_done();
    return true;
  }
  // Whether the value just completed is an item of the document's walls or boxes.
  void item_done() {
    if (streaming_ == nullptr || open_.size() != 2 || !open_.back()->is_array() ||
        open_.front()->is_array()) {
      return;
    }
    json &list = *open_.back();
    const std::size_t index = streaming_->count++;
    if (!streaming_->problem && streaming_->count <= kMostObjects) {
      try {
        streaming_->blocks.push_back(read_block(reader_, list.back(), item_path(kind_, index),
                                                streaming_ == &parsed_.walls ? "wall" : "box"));
      } catch (const WorldError &) {
        streaming_->problem = std::current_exception();
      }
    }
    list.erase(list.size() - 1);
  }

  const Reader &reader_;
  ParsedWorld &parsed_;
  std::vector<json *> open_;  // the objects and lists open, outermost first
  json *member_ = nullptr;
  StreamedBlocks *streaming_ = nullptr;  // the top-level member being read, when walls or boxes
  const char *kind_ = "walls";
};

// The parser takes a NUL byte for the end of the text, so the text is parsed only up to the
// first one, and a NUL that follows a complete value is refused as the syntax error it is.
void parse_document(const std::string &text, const Reader &reader, ParsedWorld &parsed) {
  const std::size_t nul = text.find('\0');
  const auto end =
      nul == std::string::npos ? text.end() : text.begin() + static_cast<std::ptrdiff_t>(nul);
  try {
    WorldBuilder builder(reader, parsed);
    json::sax_parse(text.begin(), end, &builder);
  } catch (const TooDeep &) {
    throw WorldError(reader.origin() + ": values nested more than " +
                     std::to_string(kDeepestNesting) + " deep");
  }
  if (nul != std::string::npos) {
    throw WorldError(reader.origin() + ": " + place_of(text, nul) +
                     ": syntax error - a NUL byte; expected end of input");
  }
}

std::string read_file(const std::string &path) {
  // Without blocking, so that a FIFO is found out rather than waited for.
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (file < 0) {
    throw WorldError(path + ": cannot read the world file: " + std::strerror(errno));
  }
  struct stat status {};
  std::string problem;
  if (fstat(file, &status) != 0) {
    problem = std::string("cannot read the world file: ") + std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    problem = "the world file is not a regular file";
  }
  std::string text;
  char chunk[65536];
  ssize_t count = 0;
  while (problem.empty() && (count = read(file, chunk, sizeof chunk)) > 0) {
    text.append(chunk, static_cast<std::size_t>(count));
    if (text.size() > kMostFileBytes) {
      problem = "the world file is larger than 16 MB";
    }
  }
  if (count < 0) {
    problem = std::string("cannot read the world file: ") + std::strerror(errno);
  }
  close(file);
  if (!problem.empty()) {
    throw WorldError(path + ": " + problem);
  }
  return text;
}

}  // namespace

Arena parse_world(const std::string &text, const std::string &origin) {
  const Reader reader(origin);
  ParsedWorld parsed;
  parse_document(text, reader, parsed);
  return read_document(reader, parsed);
}

// The walls and boxes never enter the parse tree, but what it holds besides (lamps, lines and
// their points) and the file's text are freed in small blocks that the allocator would keep:
// handed back to the system, since the sim runs on for long.
Arena load_world_file(const std::string &path) {
  Arena arena = parse_world(read_file(path), path);
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  return arena;
}

}  // namespace sim::world

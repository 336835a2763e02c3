/*
 * Turns the JSON text of a world into a checked Arena; the first problem a check finds ends the
 * load with a WorldError that names its place. Text is read whole from a regular file of bounded
 * size, scanned once for nesting depth, parsed into a tree, and then walked section by section
 * through a Reader, which holds the origin and words the messages. The order of the walk matters:
 * the arena's sides come first because positions are tested against them, blocks come before
 * robots so that a start can be tested against them, and goals come last because their reader is
 * given the filled arena.
 */
#include "world/world_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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
// Counts objects and arrays, with the document's own object as 1. A point of a floor line lies at
// 5: document, lines, line, points, point.
constexpr int kDeepestNesting = 16;
// The message in side() spells out 100, so the two must change together.
constexpr double kLongestSide = 100;          // metres
constexpr std::size_t kMostObjects = 100000;  // walls, boxes, lamps and lines together
constexpr std::size_t kMostPoints = 100000;   // of all lines together

double radians(double degrees) { return degrees * kPi / 180; }

// The path of key inside the object at path, for messages.
std::string member_path(const std::string &path, const std::string &key) {
  // The document itself has the empty path, so member_path("", "noise") gives "/noise".
  return path + "/" + key;
}

// Reads one JSON value, knowing its path for messages.
class Reader {
 public:
  explicit Reader(std::string origin) : origin_(std::move(origin)) {}

  const std::string &origin() const { return origin_; }

  // Never returns, so code after a failed check may rely on what was checked. An empty path is
  // shown as "/", as in: w.json: /: missing field "robot".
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
    // Unknown keys are looked for before missing ones, so a misspelt required key such as "widht"
    // is reported under the name the user wrote, not as a missing "width".
    for (const auto &[key, item] : value.items()) {
      if (known.count(key) == 0) {
        fail(member_path(path, key),
             "unknown key \"" + key + "\"" + did_you_mean(key, {known.begin(), known.end()}));
      }
    }
    // Callers index required keys with value["x"] afterwards. On a const json that operator needs
    // the key to exist, so this check has to come first.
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

  // Presence decides, not the value: a key given as null is not replaced by the fallback but
  // refused as not a number.
  double number(const json &object, const std::string &path, const char *key,
                double fallback) const {
    return object.contains(key) ? number(object[key], member_path(path, key)) : fallback;
  }

  // The key must be present, since at() otherwise throws the JSON library's own exception without
  // a path. Callers make sure through check_object's required keys or a contains() test.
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

  // Takes the colour value itself and its own path, whereas the overload above takes the object
  // that may hold a "colour". The floor, whose value is the colour, uses this one directly.
  Colour colour(const json &value, const std::string &at) const {
    if (!value.is_array() || value.size() != 3) {
      fail(at, "must be [red, green, blue]");
    }
    int parts[3];
    for (int i = 0; i < 3; ++i) {
      // The type is tested first because get<long>() would cut 0.5 down to 0. A number written
      // 255.0 is refused, since the library holds it as floating point.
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
    // Static because the function returns a reference, which has to outlive the call. For a list
    // that is present the reference points into document and is good only as long as document is.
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
  // Made a std::string so that == compares the characters; on two const char pointers it would
  // compare addresses.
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
  // A lamp is solid unless the file says otherwise. flag() answers false for a missing key, so
  // absence is handled before it is asked.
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

// The arena spans 0 to width and 0 to depth from a corner at the origin, and a point exactly on a
// wall counts as inside.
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
  // The robots held so far are those read earlier in the list, so of two equal names the later one
  // is refused and the message points to the first.
  for (const RobotStart &other : arena.robots) {
    if (other.name == name) {
      reader.fail(path, "the name \"" + name + "\" is taken by " + other.where);
    }
  }
}

void check_start(const Reader &reader, const RobotStart &robot, const Arena &arena) {
  const Vec at = robot.pose.position();
  // The whole disc must fit, not just its centre: with a radius of 0.09 m in an arena 2 m wide, x
  // may run from 0.09 to 1.91.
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
  // The new robot is not yet in arena.robots, so it is not compared with itself. Centres closer
  // than two radii, 0.18 m, mean that the discs overlap; exactly that far apart is allowed.
  for (const RobotStart &other : arena.robots) {
    if (length(other.pose.position() - at) < 2 * kBodyRadius) {
      reader.fail(robot.where, "the robot starts inside the robot " + other.where);
    }
  }
}

RobotStart read_robot(const Reader &reader, const json &value, const std::string &path,
                      const Arena &arena, bool named) {
  // A lone "robot" has no name, and giving it one is refused as an unknown key. In the "robots"
  // list the name is required.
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
  // The robot is appended only after this function returns, so the size is its own index: the
  // first robot gets robot_colour(0).
  robot.colour = reader.colour(value, path, robot_colour(arena.robots.size()));
  check_start(reader, robot, arena);
  return robot;
}

void read_robots(const Reader &reader, const json &document, Arena &arena) {
  const bool one = document.contains("robot");
  const bool several = document.contains("robots");
  // Equal means both keys or neither; the value of one then tells which message fits.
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
    // Appended one at a time, because the name and start checks of each robot look at those
    // already in the arena.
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

// Something that is not a list counts as 0 here; Reader::list reports the wrong type later.
std::size_t list_size(const json &document, const char *key) {
  return document.contains(key) && document[key].is_array() ? document[key].size() : 0;
}

// Runs on the parsed tree before blocks, lamps and lines are built, so that an oversized world is
// refused before work is spent on its objects.
void check_counts(const Reader &reader, const json &document) {
  std::size_t objects = 0;
  for (const char *kind : {"walls", "boxes", "lamps", "lines"}) {
    objects += list_size(document, kind);
  }
  if (objects > kMostObjects) {
    reader.fail("", "too many walls, boxes, lamps and lines (" + std::to_string(objects) +
                        "; at most " + std::to_string(kMostObjects) + ")");
  }
  std::size_t points = 0;
  if (list_size(document, "lines") > 0) {
    for (const json &line : document["lines"]) {
      // Malformed lines are passed over without a message, since read_line checks them later and
      // can name the exact path.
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

// In seconds. The message in read_document spells the number out, so both must change together.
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
  // Written as a negated range so that a NaN, for which every comparison is false, would be
  // refused too.
  if (!(level >= 0 && level <= kMostNoise)) {
    reader.fail("/noise", "must be from 0 to " + std::to_string(kMostNoise));
  }
  return level;
}

Arena read_document(const Reader &reader, const json &document) {
  reader.check_object(document, "", {"arena"},
                      {"robot", "robots", "floor", "walls", "boxes", "lamps", "lines", "goals",
                       "noise", "description", "max_seconds"});
  Arena arena;
  reader.check_object(document["arena"], "/arena", {"width", "depth"}, {});
  arena.width = side(reader, document["arena"], "width");
  arena.depth = side(reader, document["arena"], "depth");
  check_counts(reader, document);
  arena.floor =
      document.contains("floor") ? reader.colour(document["floor"], "/floor") : kDefaultFloor;
  // Both lists go into arena.blocks, walls before boxes. A block's kind tells them apart, and its
  // path, such as "/boxes/2", identifies it in later messages.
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
  // Must follow the blocks, because check_start goes through arena.blocks and would miss those
  // added later.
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
std::string parse_problem(const json::parse_error &error) {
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

// Carries nothing, because NestingCheck does not know the origin; parse_document catches it and
// words the message.
struct TooDeep {};

// Goes through the text without building it, only to refuse values nested too deep before the
// parser builds them. Syntax errors are left to the parser, which reports them.
class NestingCheck : public nlohmann::json_sax<json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t &) override { return true; }
  bool string(string_t &) override { return true; }
  bool binary(binary_t &) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t &) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  // False stops the scan without throwing. parse_document then parses the same text again, and
  // that pass throws the error with its position.
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
    return false;
  }

 private:
  bool enter() {
    // Raised before the test, so the 16th level still passes and the 17th throws.
    if (++depth_ > kDeepestNesting) {
      throw TooDeep{};
    }
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

// The parser takes a NUL byte for the end of the text, so the text is parsed only up to the
// first one, and a NUL that follows a complete value is refused as the syntax error it is.
json parse_document(const std::string &text, const std::string &origin) {
  const std::size_t nul = text.find('\0');
  const auto end =
      nul == std::string::npos ? text.end() : text.begin() + static_cast<std::ptrdiff_t>(nul);
  try {
    NestingCheck nesting;
    // The result is ignored on purpose: false means a syntax error, which json::parse on the next
    // line meets again and reports.
    json::sax_parse(text.begin(), end, &nesting);
    json document = json::parse(text.begin(), end);
    // Tested after the parse, so a syntax error before the NUL is reported in its place. This
    // WorldError passes both handlers below, which catch other types.
    if (nul != std::string::npos) {
      throw WorldError(origin + ": " + place_of(text, nul) +
                       ": syntax error - a NUL byte; expected end of input");
    }
    return document;
  } catch (const json::parse_error &error) {
    throw WorldError(origin + ": " + parse_problem(error));
  } catch (const TooDeep &) {
    throw WorldError(origin + ": values nested more than " + std::to_string(kDeepestNesting) +
                     " deep");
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
  // Asked of the open descriptor, not of the path, so the answer holds for the very file that is
  // read below.
  if (fstat(file, &status) != 0) {
    problem = std::string("cannot read the world file: ") + std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    problem = "the world file is not a regular file";
  }
  std::string text;
  char chunk[65536];
  ssize_t count = 0;
  // With a problem already set nothing is read and count stays 0, so the test after the loop
  // cannot overwrite that message.
  while (problem.empty() && (count = read(file, chunk, sizeof chunk)) > 0) {
    text.append(chunk, static_cast<std::size_t>(count));
    // Measured on the bytes received rather than on the size in status, so a file that grows
    // meanwhile is stopped too, at most one chunk past the limit.
    if (text.size() > kMostFileBytes) {
      problem = "the world file is larger than 16 MB";
    }
  }
  if (count < 0) {
    problem = std::string("cannot read the world file: ") + std::strerror(errno);
  }
  // Problems are collected rather than thrown at once so that the descriptor is closed first.
  // Their strerror text is already taken, since close may change errno.
  close(file);
  if (!problem.empty()) {
    throw WorldError(path + ": " + problem);
  }
  return text;
}

}  // namespace

Arena parse_world(const std::string &text, const std::string &origin) {
  const Reader reader(origin);
  // The parsed tree is a temporary that lives until this statement ends, so the references into it
  // held by read_document stay valid throughout.
  return read_document(reader, parse_document(text, origin));
}

// The parse tree of a large world is many small blocks, which the allocator keeps once freed
// (49 MB of 133 MB at 100,000 boxes): handed back to the system, since the sim runs on for long.
Arena load_world_file(const std::string &path) {
  // The text and the parse tree are both gone when this statement ends, which is why the trim
  // comes after it.
  Arena arena = parse_world(read_file(path), path);
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  return arena;
}

}  // namespace sim::world

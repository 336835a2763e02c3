/*
 * Builds the arena for a run and refuses options that contradict it. make_arena takes the world
 * file or a built-in world, settles the name of a lone unnamed robot, and only then runs the
 * cross-checks, which need the final names. link_path_for turns one path pattern into a path for a
 * given robot.
 */
#include "host/setup.h"

#include <algorithm>

#include "world/world_file.h"
#include "host/world_library.h"

namespace sim {
namespace {

constexpr char kNamePlaceholder[] = "{name}";

bool has_robot(const world::Arena &arena, const std::string &name) {
  return std::any_of(arena.robots.begin(), arena.robots.end(),
                     [&](const world::RobotStart &robot) { return robot.name == name; });
}

void check_against(const Options &options, const world::Arena &arena) {
  const bool several = arena.robots.size() > 1;
  if (several && options.name_given) {
    throw UsageError(
        "--name names the one robot; with several robots their names come from " +
        std::string(options.robots > 0 ? "--robots (robot1, robot2, ...)" : "the world file"));
  }
  // Without {name}, link_path_for would return the same path for every robot.
  if (several && options.link_path &&
      options.link_path->find(kNamePlaceholder) == std::string::npos) {
    throw UsageError(
        "--link needs {name} in its path with several robots, for example "
        "--link /tmp/robot-{name}");
  }
  for (const RunRequest &run : options.runs) {
    if (!has_robot(arena, run.robot)) {
      throw UsageError("--run " + run.robot + ": there is no robot of that name");
    }
  }
}

}  // namespace

world::Arena make_arena(const Options &options) {
  world::Arena arena;
  if (options.world_path) {
    if (options.robots > 0) {
      throw UsageError(
          "--robots places robots in the world built in; a world file lists its "
          "own robots under \"robots\"");
    }
    arena = world::load_world_file(world_file_for(*options.world_path));
  } else {
    arena = options.robots > 0 ? world::default_world(options.robots) : world::default_world();
  }
  // Done before check_against, so that --run can refer to the robot by its --name. A name the
  // arena already has is kept.
  if (arena.robots.size() == 1 && arena.robots.front().name.empty()) {
    arena.robots.front().name = options.name;
  }
  check_against(options, arena);
  return arena;
}

std::string link_path_for(const std::string &path, const std::string &robot_name) {
  std::string result = path;
  const std::string placeholder = kNamePlaceholder;
  // The search resumes after the inserted name, so a name that itself contains {name} is not
  // expanded again and the loop ends.
  for (std::size_t at = result.find(placeholder); at != std::string::npos;
       at = result.find(placeholder, at + robot_name.size())) {
    result.replace(at, placeholder.size(), robot_name);
  }
  return result;
}

}  // namespace sim
